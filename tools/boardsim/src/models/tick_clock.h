// A clock of a block's own (the LSE or LSI behind the RTC and the IWDG, a
// bus clock divided down for the WWDG) counted against core cycles. Core
// cycles are the chip's only time, and their rate follows RCC: the count is
// re-based at every change of either clock, keeping the fraction of a tick
// under way, so a long run loses nothing to rounding.
#pragma once

#include <cstdint>

#include "chip/model.h"

namespace boardsim {

class TickClock {
 public:
  /// From `cycle` on the clock runs at `hz` (0: stopped) against a core at
  /// `core_hz`; the ticks up to `cycle` count at the rates before. `cycle`
  /// must not be before the last re-base.
  void rebase(uint64_t cycle, uint64_t hz, uint64_t core_hz) {
    const unsigned __int128 done = elapsed(cycle);
    ticks_ += static_cast<uint64_t>(done / core_hz_);
    const uint64_t frac = static_cast<uint64_t>(done % core_hz_);
    // The fraction of a tick under way, in units of the new core clock.
    frac_ = core_hz == 0 ? 0 : static_cast<uint64_t>(static_cast<unsigned __int128>(frac) * core_hz / core_hz_);
    cycle_ = cycle;
    hz_ = hz;
    core_hz_ = core_hz == 0 ? 1 : core_hz;
  }
  /// Starts again at `cycle` with no tick counted and the clock stopped.
  void restart(uint64_t cycle) {
    ticks_ = frac_ = hz_ = 0;
    core_hz_ = 1;
    cycle_ = cycle;
  }
  /// Ticks counted by `cycle` (at or after the last re-base).
  uint64_t ticksAt(uint64_t cycle) const { return ticks_ + static_cast<uint64_t>(elapsed(cycle) / core_hz_); }
  /// The first cycle at which `ticks` have been counted (at the earliest the
  /// last re-base); kNever while the clock is stopped.
  uint64_t cycleOfTick(uint64_t ticks) const {
    if (ticks <= ticks_) return cycle_;
    if (hz_ == 0) return kNever;
    const unsigned __int128 need = static_cast<unsigned __int128>(ticks - ticks_) * core_hz_ - frac_;
    const unsigned __int128 cycles = (need + hz_ - 1) / hz_;
    const unsigned __int128 at = cycles + cycle_;
    return at >= kNever ? kNever : static_cast<uint64_t>(at);
  }
  uint64_t hz() const { return hz_; }
  bool running() const { return hz_ != 0; }

 private:
  // Tick fractions (in units of 1 / core_hz_ of a tick) since cycle_.
  unsigned __int128 elapsed(uint64_t cycle) const {
    const uint64_t d = cycle > cycle_ ? cycle - cycle_ : 0;
    return static_cast<unsigned __int128>(d) * hz_ + frac_;
  }

  uint64_t cycle_ = 0;    // of the last re-base
  uint64_t ticks_ = 0;    // whole ticks by then
  uint64_t frac_ = 0;     // and the fraction of the next, in 1 / core_hz_
  uint64_t hz_ = 0;       // the clock's rate since
  uint64_t core_hz_ = 1;  // the core's rate since
};

}  // namespace boardsim
