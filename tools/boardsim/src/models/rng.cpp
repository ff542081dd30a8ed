// RNG (RM0090, random number generator): a new 32-bit number every 40 RNG
// clock periods while RNGEN is set, DRDY and its interrupt. The numbers come
// from the board's seeded stream, so a run repeats with its seed. The RNG
// clock (PLL48CLK) is not modelled apart: 40 of its periods are counted as
// the 140 core cycles they last with a 48 MHz RNG clock and the core at
// 168 MHz; the clock error check (CECS, PLL48CLK below HCLK / 16) and the
// seed error check (SECS) never fire.
#include "chip/memory_map.h"
#include "models/timed_table_model.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { CR = 0x0, SR = 0x4, DR = 0x8 };

namespace cr {
constexpr uint32_t RNGEN = 1u << 2, IE = 1u << 3;
constexpr uint32_t WRITABLE = RNGEN | IE;  // bits 0, 1 and 4..31 reserved
}  // namespace cr
namespace sr {
constexpr uint32_t DRDY = 1u << 0, CECS = 1u << 1, SECS = 1u << 2, CEIS = 1u << 5, SEIS = 1u << 6;
constexpr uint32_t WRITE_CLEARED = CEIS | SEIS;  // rc_w0
constexpr uint32_t READ_ONLY = DRDY | CECS | SECS;
static_assert((READ_ONLY & WRITE_CLEARED) == 0, "a write leaves the status flags alone");
}  // namespace sr

constexpr uint64_t kReadyCycles = 140;

class Rng : public TimedTableModel<Rng> {
 public:
  explicit Rng(const ModelArgs &args);

  void reset() override {
    TableModel::reset();
    ready_at_ = kNever;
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
  friend struct RegisterTable<Rng>;

  void crWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
    if ((cr_ & cr::RNGEN) && !(old & cr::RNGEN) && !(sr_ & sr::DRDY)) ready_at_ = a.cycle + kReadyCycles;
    if (!(cr_ & cr::RNGEN)) ready_at_ = kNever;
  }
  // Reading the number starts the next one; until it is ready DR keeps the
  // one read.
  uint32_t drRead(const RegisterAccess &a) {
    if (sr_ & sr::DRDY) {
      sr_ &= ~sr::DRDY;
      if (cr_ & cr::RNGEN) ready_at_ = a.cycle + kReadyCycles;
    }
    return dr_;
  }

  uint32_t &cr_, &sr_, &dr_;
  uint64_t ready_at_ = kNever;
};

}  // namespace

template <>
struct RegisterTable<Rng> {
  static constexpr Register<Rng> kRows[] = {
      Register<Rng>(CR, "CR").rw(cr::WRITABLE).onWrite(&Rng::crWritten),
      Register<Rng>(SR, "SR").w0c(sr::WRITE_CLEARED),
      Register<Rng>(DR, "DR").onRead(&Rng::drRead),
  };
};

namespace {
Rng::Rng(const ModelArgs &args) : TimedTableModel(args), cr_(reg(CR)), sr_(reg(SR)), dr_(reg(DR)) { reset(); }
}  // namespace

std::unique_ptr<Model> makeRng(const ModelArgs &args) { return makeModel<Rng>(args); }

}  // namespace boardsim
