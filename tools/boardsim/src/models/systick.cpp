// SysTick registers (ARMv7-M, the system timer).
#include "models/systick.h"

#include "chip/memory_map.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { CTRL = 0x0, LOAD = 0x4, VAL = 0x8, CALIB = 0xC };

namespace ctrl {
constexpr uint32_t ENABLE = 1u << 0, TICKINT = 1u << 1, CLKSOURCE = 1u << 2, COUNTFLAG = 1u << 16;
constexpr uint32_t WRITABLE = ENABLE | TICKINT | CLKSOURCE;  // the rest reserved
// COUNTFLAG: set when the counter reaches 0, cleared by a read of CTRL (and
// by a write to VAL).
constexpr uint32_t READ_CLEARED = COUNTFLAG;
}  // namespace ctrl
namespace load {
constexpr uint32_t RELOAD = 0x00FFFFFFu;
}
namespace calib {
constexpr uint32_t NOREF = 1u << 31, SKEW = 1u << 30, TENMS = 0x00FFFFFFu;
// The reference clock is there; 1 ms at HCLK / 8 = 21 MHz (168 MHz core) is
// 21000 ticks, not an exact 10 ms: SKEW.
constexpr uint32_t VALUE = SKEW | (21000u & TENMS);
static_assert((VALUE & NOREF) == 0, "the reference clock is there");
}  // namespace calib

// CLKSOURCE 0: the external reference, HCLK / 8.
constexpr unsigned kExternalClockShift = 3;

}  // namespace

// VAL's stored word is not used: its value follows from the time (valueAt).
template <>
struct RegisterTable<SysTick> {
  static constexpr Register<SysTick> kRows[] = {
      Register<SysTick>(CTRL, "CTRL").rw(ctrl::WRITABLE).clearOnRead(ctrl::READ_CLEARED).onWrite(&SysTick::ctrlWritten),
      Register<SysTick>(LOAD, "LOAD").rw(load::RELOAD),
      Register<SysTick>(VAL, "VAL").onRead(&SysTick::valRead).onWrite(&SysTick::valWritten),
      Register<SysTick>(CALIB, "CALIB").reset(calib::VALUE),
  };
};

std::unique_ptr<Model> makeSysTick(const ModelArgs &args) { return makeModel<SysTick>(args); }

SysTick::SysTick(const ModelArgs &args) : TimedTableModel(args), ctrl_(reg(CTRL)), load_(reg(LOAD)) { reset(); }

void SysTick::reset() {
  TableModel::reset();
  val0_ = 0;
  base_ = 0;
}

uint64_t SysTick::tickIndex(uint64_t cycle) const {
  return (ctrl_ & ctrl::CLKSOURCE) ? cycle : cycle >> kExternalClockShift;
}
uint64_t SysTick::cycleOfTick(uint64_t tick) const {
  return (ctrl_ & ctrl::CLKSOURCE) ? tick : tick << kExternalClockShift;
}

uint32_t SysTick::valueAt(uint64_t cycle) const {
  if (!(ctrl_ & ctrl::ENABLE)) return val0_;
  const uint64_t k = tickIndex(cycle) - base_;
  if (k <= val0_) return static_cast<uint32_t>(val0_ - k);
  if (load_ == 0) return 0;
  const uint64_t period = uint64_t{load_} + 1;
  return static_cast<uint32_t>(load_ - (k - val0_ - 1) % period);
}

void SysTick::advance(uint64_t cycle) {
  if (!(ctrl_ & ctrl::ENABLE)) return;
  const uint64_t k = tickIndex(cycle) - base_;
  // Zero is reached at k = val0 (if val0 > 0) and then every LOAD + 1 ticks.
  bool reached = false;
  if (val0_ > 0 && k >= val0_) reached = true;
  if (load_ > 0 && k >= uint64_t{val0_} + load_ + 1) reached = true;
  const uint32_t v = valueAt(cycle);
  base_ = tickIndex(cycle);
  val0_ = v;
  if (!reached) return;
  ctrl_ |= ctrl::COUNTFLAG;
  if (ctrl_ & ctrl::TICKINT) host_.pendException(16 + block_.irqs[0]);
}

uint64_t SysTick::nextEvent() const {
  if (!(ctrl_ & ctrl::ENABLE)) return kNever;
  if (val0_ > 0) return cycleOfTick(base_ + val0_);
  if (load_ > 0) return cycleOfTick(base_ + load_ + 1);
  return kNever;
}

// advance() has brought val0_ to the value at this cycle under the old
// settings; a new CLKSOURCE counts on from it in ticks of the new clock.
void SysTick::ctrlWritten(const RegisterAccess &a, uint32_t, uint32_t) { base_ = tickIndex(a.cycle); }

uint32_t SysTick::valRead(const RegisterAccess &a) { return valueAt(a.cycle); }

// Any write clears the counter and COUNTFLAG; the next tick reloads LOAD.
void SysTick::valWritten(const RegisterAccess &a, uint32_t, uint32_t) {
  base_ = tickIndex(a.cycle);
  val0_ = 0;
  ctrl_ &= ~ctrl::COUNTFLAG;
}

}  // namespace boardsim
