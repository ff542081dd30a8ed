// RNG (RM0090, random number generator): a new 32-bit number every 40 RNG
// clock periods while RNGEN is set, DRDY and its interrupt. The numbers come
// from the board's seeded stream, so a run repeats with its seed. The RNG
// clock (PLL48CLK) is not modelled apart: 40 of its periods are counted as
// the 140 core cycles they last with a 48 MHz RNG clock and the core at
// 168 MHz; the clock error check (CECS, PLL48CLK below HCLK / 16) and the
// seed error check (SECS) never fire.
#include "chip/memory_map.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { CR = 0x0, SR = 0x4, DR = 0x8 };

namespace cr {
constexpr uint32_t RNGEN = 1u << 2, IE = 1u << 3;
constexpr uint32_t WRITABLE = RNGEN | IE;  // bits 0, 1 and 4..31 reserved
}  // namespace cr
namespace sr {
constexpr uint32_t DRDY = 1u << 0, CECS = 1u << 1, SECS = 1u << 2, CEIS = 1u << 5, SEIS = 1u << 6;
constexpr uint32_t WRITE_CLEARED = CEIS | SEIS;  // rc_w0; DRDY, CECS, SECS read-only
static_assert((WRITE_CLEARED & (DRDY | CECS | SECS)) == 0);
}  // namespace sr

constexpr uint64_t kReadyCycles = 140;

class Rng : public Model {
 public:
  explicit Rng(const ModelArgs &args) : Model(args) { reset(); }

  void reset() override {
    cr_ = sr_ = dr_ = 0;
    ready_at_ = kNever;
  }
  bool decodes(uint32_t offset) const override { return (offset & ~3u) <= DR; }

  uint32_t read(uint32_t offset, unsigned size, uint64_t cycle) override {
    advance(cycle);
    switch (offset & ~3u) {
      case CR: return laneRead(cr_, offset, size);
      case SR: return laneRead(sr_, offset, size);
      default:
        // Reading the number starts the next one; until it is ready DR
        // keeps the one read.
        if (sr_ & sr::DRDY) {
          sr_ &= ~sr::DRDY;
          if (cr_ & cr::RNGEN) ready_at_ = cycle + kReadyCycles;
        }
        return laneRead(dr_, offset, size);
    }
  }

  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override {
    advance(cycle);
    switch (offset & ~3u) {
      case CR: {
        const bool was_on = cr_ & cr::RNGEN;
        cr_ = mergeLanes(cr_, offset, size, value, cr::WRITABLE);
        if ((cr_ & cr::RNGEN) && !was_on && !(sr_ & sr::DRDY)) ready_at_ = cycle + kReadyCycles;
        if (!(cr_ & cr::RNGEN)) ready_at_ = kNever;
        break;
      }
      case SR: sr_ &= laneValue(offset, value) | ~(sr::WRITE_CLEARED & laneMask(offset, size)); break;
      default: break;  // DR is read-only
    }
  }

  void advance(uint64_t cycle) override {
    if (cycle < ready_at_) return;
    ready_at_ = kNever;
    dr_ = static_cast<uint32_t>(host_.random());
    sr_ |= sr::DRDY;
  }
  uint64_t nextEvent() const override { return ready_at_; }
  /// HASH_RNG global interrupt: a number ready or an error, with IE.
  bool irqLevel(unsigned) const override { return (cr_ & cr::IE) && (sr_ & (sr::DRDY | sr::CEIS | sr::SEIS)); }

 private:
  uint32_t cr_ = 0, sr_ = 0, dr_ = 0;
  uint64_t ready_at_ = kNever;
};

}  // namespace

std::unique_ptr<Model> makeRng(const ModelArgs &args) { return makeModel<Rng>(args); }

}  // namespace boardsim
