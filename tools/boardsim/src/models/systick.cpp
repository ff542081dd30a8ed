// SysTick registers (ARMv7-M, the system timer).
#include "models/systick.h"

#include "chip/memory_map.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { CTRL = 0x0, LOAD = 0x4, VAL = 0x8, CALIB = 0xC };

namespace ctrl {
constexpr uint32_t ENABLE = 1u << 0, TICKINT = 1u << 1, CLKSOURCE = 1u << 2, COUNTFLAG = 1u << 16;
constexpr uint32_t WRITABLE = ENABLE | TICKINT | CLKSOURCE;  // COUNTFLAG read-only, the rest reserved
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

std::unique_ptr<Model> makeSysTick(const ModelArgs &args) { return makeModel<SysTick>(args); }

void SysTick::reset() {
  ctrl_ = 0;
  load_ = 0;
  val0_ = 0;
  base_ = 0;
  countflag_ = false;
}

bool SysTick::decodes(uint32_t offset) const { return (offset & ~3u) <= CALIB; }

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
  countflag_ = true;
  if (ctrl_ & ctrl::TICKINT) host_.pendException(16 + block_.irqs[0]);
}

uint64_t SysTick::nextEvent() const {
  if (!(ctrl_ & ctrl::ENABLE)) return kNever;
  if (val0_ > 0) return cycleOfTick(base_ + val0_);
  if (load_ > 0) return cycleOfTick(base_ + load_ + 1);
  return kNever;
}

uint32_t SysTick::read(uint32_t offset, unsigned size, uint64_t cycle) {
  advance(cycle);
  (void)size;  // word accesses only (the map line)
  switch (offset) {
    case CTRL: {
      const uint32_t v = ctrl_ | (countflag_ ? ctrl::COUNTFLAG : 0u);
      countflag_ = false;
      return v;
    }
    case LOAD: return load_;
    case VAL: return valueAt(cycle);
    case CALIB: return calib::VALUE;
    default: return 0;
  }
}

void SysTick::write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) {
  advance(cycle);
  (void)size;
  switch (offset) {
    case CTRL: {
      const uint32_t v = valueAt(cycle);
      ctrl_ = value & ctrl::WRITABLE;
      base_ = tickIndex(cycle);
      val0_ = v;
      break;
    }
    case LOAD: load_ = value & load::RELOAD; break;
    case VAL:
      base_ = tickIndex(cycle);
      val0_ = 0;
      countflag_ = false;
      break;
    default: break;
  }
}

}  // namespace boardsim
