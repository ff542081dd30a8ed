// SysTick: a 24-bit down-counter on the core clock (or HCLK/8). Reaching 0
// sets COUNTFLAG and, with TICKINT, pends the SysTick exception; the next
// tick reloads LOAD, so the period is LOAD + 1 ticks. A write to VAL clears
// it and COUNTFLAG.
#pragma once

#include <cstdint>

#include "models/timed_table_model.h"

namespace boardsim {

class SysTick : public TimedTableModel<SysTick> {
 public:
  explicit SysTick(const ModelArgs &args);
  void reset() override;
  /// Counts up to `cycle`, pending the exception when it reached 0.
  void advance(uint64_t cycle) override;
  uint64_t nextEvent() const override;
  /// Privileged code only: an unprivileged access is a BusFault.
  bool mayRefuse() const override { return true; }
  bool refusesNow() const override { return !host_.privileged(); }
  bool refuses(uint32_t, unsigned, bool, uint64_t) const override { return !host_.privileged(); }

 private:
  friend struct RegisterTable<SysTick>;
  void ctrlWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t valRead(const RegisterAccess &a);
  void valWritten(const RegisterAccess &a, uint32_t old, uint32_t written);

  uint64_t tickIndex(uint64_t cycle) const;
  uint64_t cycleOfTick(uint64_t tick) const;
  uint32_t valueAt(uint64_t cycle) const;
  uint32_t &ctrl_, &load_;  // CTRL with COUNTFLAG, LOAD: words of the table
  uint32_t val0_ = 0;       // value at tick base_
  uint64_t base_ = 0;       // tick index where val0_ held
};

}  // namespace boardsim
