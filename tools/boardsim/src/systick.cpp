// SysTick: a 24-bit down-counter on the core clock (or HCLK/8). Reaching 0
// sets COUNTFLAG and requests the exception; the next tick reloads LOAD, so
// the period is LOAD + 1 ticks. A write to VAL clears it and COUNTFLAG.
#include "models.h"

namespace boardsim {
namespace {
constexpr uint32_t kCtrl = 0x0, kLoad = 0x4, kVal = 0x8, kCalib = 0xC;
constexpr uint32_t kEnable = 1u, kTickint = 2u;
}  // namespace

void SysTick::reset() {
  ctrl_ = 0;  // STK_CTRL resets to 0: CLKSOURCE selects HCLK/8
  load_ = 0;
  val0_ = 0;
  base_ = 0;
  countflag_ = false;
}

uint32_t SysTick::valueAt(uint64_t now) const {
  if (!(ctrl_ & kEnable)) return val0_;
  const uint64_t k = tickIndex(now) - base_;
  if (k <= val0_) return static_cast<uint32_t>(val0_ - k);
  if (load_ == 0) return 0;
  const uint64_t period = uint64_t{load_} + 1;
  return static_cast<uint32_t>(load_ - (k - val0_ - 1) % period);
}

bool SysTick::advance(uint64_t now) {
  if (!(ctrl_ & kEnable)) return false;
  const uint64_t k = tickIndex(now) - base_;
  // Zero is reached at k = val0 (if val0 > 0) and then every LOAD + 1 ticks.
  bool reached = false;
  if (val0_ > 0 && k >= val0_) reached = true;
  if (load_ > 0 && k >= uint64_t{val0_} + load_ + 1) reached = true;
  const uint32_t v = valueAt(now);
  base_ = tickIndex(now);
  val0_ = v;
  if (!reached) return false;
  countflag_ = true;
  return (ctrl_ & kTickint) != 0;
}

uint64_t SysTick::nextEvent() const {
  if (!(ctrl_ & kEnable)) return kNever;
  if (val0_ > 0) return cycleOfTick(base_ + val0_);
  if (load_ > 0) return cycleOfTick(base_ + load_ + 1);
  return kNever;
}

uint32_t SysTick::read(uint32_t offset, uint64_t now) {
  switch (offset) {
    case kCtrl: {
      const uint32_t v = ctrl_ | (countflag_ ? 1u << 16 : 0u);
      countflag_ = false;
      return v;
    }
    case kLoad: return load_;
    case kVal: return valueAt(now);
    case kCalib: return 0x40000000u | 21000u;  // no exact 10 ms reference, 168 MHz / 8
    default: return 0;
  }
}

void SysTick::write(uint32_t offset, uint32_t value, uint64_t now) {
  switch (offset) {
    case kCtrl: {
      const uint32_t v = valueAt(now);
      ctrl_ = value & 7u;
      base_ = tickIndex(now);
      val0_ = v;
      break;
    }
    case kLoad: load_ = value & 0xFFFFFFu; break;
    case kVal:
      base_ = tickIndex(now);
      val0_ = 0;
      countflag_ = false;
      break;
    default: break;
  }
}

}  // namespace boardsim
