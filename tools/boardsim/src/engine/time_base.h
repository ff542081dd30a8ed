// Simulated time: core cycles turned into picoseconds and back, stretch by
// stretch as the core frequency changes (RCC's switches and prescalers).
#pragma once

#include <cstdint>
#include <vector>

#include "boardsim/types.h"  // msToPs

namespace boardsim {

class TimeBase {
 public:
  /// Time 0 at cycle 0, at `hz`.
  void reset(uint32_t hz);
  /// The core runs at `hz` from `cycle` on (no earlier than the last change).
  void change(uint64_t cycle, uint32_t hz);
  /// The core frequency now (of the last stretch).
  uint32_t hz() const { return stretches_.back().hz; }
  /// Picoseconds since reset at `cycle`.
  uint64_t psAt(uint64_t cycle) const;
  /// The first cycle at which time `ps` has come, past or future (the
  /// frequency of each stretch; the current one beyond).
  uint64_t cycleOfPs(uint64_t ps) const;
  /// The same, but no earlier than `now` (a deadline: a time past is now).
  uint64_t cycleAtPs(uint64_t ps, uint64_t now) const;

 private:
  struct Stretch {
    uint64_t cycle, ps;
    uint32_t hz;
  };
  std::vector<Stretch> stretches_{Stretch{0, 0, 16000000}};
};

}  // namespace boardsim
