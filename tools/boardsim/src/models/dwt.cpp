// DWT: the control register and the cycle counter (ARMv7-M, the data
// watchpoint and trace unit). The comparators and the other profiling
// counters are not modelled: their offsets warn.
#include "chip/memory_map.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { CTRL = 0x000, CYCCNT = 0x004 };

namespace ctrl {
constexpr uint32_t CYCCNTENA = 1u << 0, NUMCOMP_POS = 28, NUMCOMP = 0xFu << NUMCOMP_POS;
constexpr uint32_t WRITABLE = ~NUMCOMP;        // NUMCOMP and the NO* feature bits are read-only
constexpr uint32_t RESET = 4u << NUMCOMP_POS;  // four comparators
}  // namespace ctrl

class Dwt : public Model {
 public:
  explicit Dwt(const ModelArgs &args) : Model(args) { reset(); }

  void reset() override {
    ctrl_ = ctrl::RESET;
    base_ = 0;
    frozen_ = 0;
  }
  bool decodes(uint32_t offset) const override { return (offset & ~3u) <= CYCCNT; }

  uint32_t read(uint32_t offset, unsigned, uint64_t cycle) override { return offset == CTRL ? ctrl_ : cyccnt(cycle); }

  void write(uint32_t offset, unsigned, uint32_t value, uint64_t cycle) override {
    if (offset == CTRL) {
      const uint32_t now = cyccnt(cycle);
      ctrl_ = (ctrl_ & ~ctrl::WRITABLE) | (value & ctrl::WRITABLE);
      frozen_ = now;
      base_ = cycle - now;
      return;
    }
    frozen_ = value;
    base_ = cycle - value;
  }

 private:
  /// CYCCNT counts core cycles while CYCCNTENA and DEMCR.TRCENA are set.
  uint32_t cyccnt(uint64_t cycle) const {
    if ((ctrl_ & ctrl::CYCCNTENA) && host_.traceEnabled()) return static_cast<uint32_t>(cycle - base_);
    return frozen_;
  }
  uint32_t ctrl_ = 0;
  uint64_t base_ = 0;    // cycle at which CYCCNT was 0 (when counting)
  uint32_t frozen_ = 0;  // its value while it does not count
};

}  // namespace

std::unique_ptr<Model> makeDwt(const ModelArgs &args) { return makeModel<Dwt>(args); }

}  // namespace boardsim
