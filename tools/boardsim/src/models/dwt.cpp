// DWT: the control register and the cycle counter (ARMv7-M, the data
// watchpoint and trace unit). The comparators and the other profiling
// counters are not modelled: their offsets warn.
#include "chip/memory_map.h"
#include "chip/registers.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { CTRL = 0x000, CYCCNT = 0x004 };

namespace ctrl {
constexpr uint32_t CYCCNTENA = 1u << 0, POSTPRESET = 0xFu << 1, POSTINIT = 0xFu << 5, CYCTAP = 1u << 9,
                   SYNCTAP = 3u << 10, PCSAMPLENA = 1u << 12, EXCTRCENA = 1u << 16, CPIEVTENA = 1u << 17,
                   EXCEVTENA = 1u << 18, SLEEPEVTENA = 1u << 19, LSUEVTENA = 1u << 20, FOLDEVTENA = 1u << 21,
                   CYCEVTENA = 1u << 22;
constexpr uint32_t NUMCOMP_POS = 28;
// NUMCOMP and the NOTRCPKT, NOEXTTRIG, NOCYCCNT and NOPRFCNT feature bits
// (24..31) are read-only; bits 13..15 and 23 reserved.
constexpr uint32_t WRITABLE = CYCCNTENA | POSTPRESET | POSTINIT | CYCTAP | SYNCTAP | PCSAMPLENA | EXCTRCENA |
                              CPIEVTENA | EXCEVTENA | SLEEPEVTENA | LSUEVTENA | FOLDEVTENA | CYCEVTENA;
// Four comparators; trace packets, the external match signals, the cycle
// counter and the profiling counters all there (the NO* bits 0).
constexpr uint32_t RESET = 4u << NUMCOMP_POS;
// No trace or event packets are made and the counters but CYCCNT are not
// kept: a field that asks for them has no effect.
constexpr Field kUnmodelled[] = {{"POSTPRESET", POSTPRESET},
                                 {"POSTINIT", POSTINIT},
                                 {"CYCTAP", CYCTAP},
                                 {"SYNCTAP", SYNCTAP},
                                 {"PCSAMPLENA", PCSAMPLENA},
                                 {"EXCTRCENA", EXCTRCENA},
                                 {"CPIEVTENA", CPIEVTENA},
                                 {"EXCEVTENA", EXCEVTENA},
                                 {"SLEEPEVTENA", SLEEPEVTENA},
                                 {"LSUEVTENA", LSUEVTENA},
                                 {"FOLDEVTENA", FOLDEVTENA},
                                 {"CYCEVTENA", CYCEVTENA},
                                 {nullptr, 0}};
}  // namespace ctrl

class Dwt : public TableModel<Dwt> {
 public:
  explicit Dwt(const ModelArgs &args) : TableModel(args), ctrl_(reg(CTRL)) { reset(); }

  void reset() override {
    TableModel::reset();
    base_ = 0;
    frozen_ = 0;
  }

 private:
  friend struct RegisterTable<Dwt>;

  // CYCCNT goes on from the value it had under the old CYCCNTENA.
  void ctrlWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
    const uint32_t now = cyccnt(old, a.cycle);
    frozen_ = now;
    base_ = a.cycle - now;
  }
  uint32_t cyccntRead(const RegisterAccess &a) { return cyccnt(ctrl_, a.cycle); }
  void cyccntWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
    frozen_ = written;
    base_ = a.cycle - written;
  }

  /// CYCCNT counts core cycles while CYCCNTENA (of `ctrl`) and DEMCR.TRCENA
  /// are set.
  uint32_t cyccnt(uint32_t ctrl, uint64_t cycle) const {
    if ((ctrl & ctrl::CYCCNTENA) && host_.traceEnabled()) return static_cast<uint32_t>(cycle - base_);
    return frozen_;
  }

  uint32_t &ctrl_;
  uint64_t base_ = 0;    // cycle at which CYCCNT was 0 (when counting)
  uint32_t frozen_ = 0;  // its value while it does not count
};

}  // namespace

// CYCCNT's stored word is not used: its value follows from the time.
template <>
struct RegisterTable<Dwt> {
  static constexpr Register<Dwt> kRows[] = {
      Register<Dwt>(CTRL, "CTRL")
          .reset(ctrl::RESET)
          .rw(ctrl::WRITABLE)
          .unmodelled(ctrl::kUnmodelled)
          .onWrite(&Dwt::ctrlWritten),
      Register<Dwt>(CYCCNT, "CYCCNT").onRead(&Dwt::cyccntRead).onWrite(&Dwt::cyccntWritten),
  };
};

std::unique_ptr<Model> makeDwt(const ModelArgs &args) { return makeModel<Dwt>(args); }

}  // namespace boardsim
