// The outside world's events: pin drives, pulls and presses, bytes on
// serial RX lines, the reset button, power cycles, the supply's level and
// touches of the display's panel, at simulated times (from the board's options, and
// scheduled through the board: those survive a reset), and pin events at
// core cycle counts. Delivered to the chip at their own cycles, in time
// order with the chip's own events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "boardsim/types.h"

namespace boardsim {

class Chip;
class TimeBase;

class OutsideEvents {
 public:
  /// Back to time 0: the options' events and those scheduled through the
  /// board; events at cycle counts are dropped.
  void restart(const BoardOptions &options);
  /// A pin event at event.at_ms, or bytes at burst.at_ms (no check of the
  /// time: the board refuses the past).
  void schedule(const PinEvent &event);
  void schedule(const RxBurst &burst);
  /// A reset from outside at reset.at_ms, VDD from change.at_ms on.
  void schedule(const OutsideReset &reset);
  void schedule(const VddChange &change);
  /// A touch: pressed at touch.at_ms, released touch.duration_ms later.
  void schedule(const TouchEvent &touch);
  /// Its press alone (down) or its release alone, at touch.at_ms.
  void scheduleTouchEdge(const TouchEvent &touch, bool down);
  /// A pin event at core cycle `cycle`.
  void scheduleAtCycle(const PinEvent &event, uint64_t cycle);
  /// The cycle of the earliest event not yet delivered, no earlier than
  /// `now`; kNever with none.
  uint64_t next(const TimeBase &time, uint64_t now) const;
  /// Delivers to the chip every event due by cycle `t`, each at its own
  /// cycle, earliest first; the chip's models are brought up to each
  /// event's cycle before it.
  void deliver(uint64_t t, const TimeBase &time, Chip &chip);

 private:
  struct Timed {
    uint64_t at;  // picoseconds, or a cycle count in at_cycle_
    uint64_t seq;
    bool is_pin;
    PinEvent pin;
    RxBurst rx;
    // Neither a pin nor serial bytes: the board's reset button or a power
    // cycle, the supply's new level, or the touch panel pressed or released.
    enum class Other : uint8_t { None, Reset, Vdd, TouchDown, TouchUp } other = Other::None;
    OutsideReset reset{};
    uint32_t millivolts = 0;
    TouchEvent touch{};
  };
  static Timed resetEvent(const OutsideReset &reset, uint64_t seq);
  static Timed vddEvent(const VddChange &change, uint64_t seq);
  /// The touch's press and its release.
  static std::vector<Timed> touchEdges(const TouchEvent &touch, uint64_t seq);
  /// Queue order: by time, press ends and touch releases after every other
  /// event of the same time (so touching presses hold the pin, and touches
  /// the panel, without a gap), then as added.
  static bool before(const Timed &x, const Timed &y);
  /// Inserts into a queue sorted by before(), after every event not later
  /// than `t`, at or after position `from` (events before it have run).
  static void insert(std::vector<Timed> &queue, size_t from, const Timed &t);
  /// A time event scheduled through the board: queued now, and kept for
  /// every restart.
  void keep(const Timed &t);

  std::vector<Timed> timed_;  // sorted by before(), then seq
  size_t next_timed_ = 0;
  uint64_t seq_ = 0;
  std::vector<Timed> scheduled_;  // added through the board, kept for the next restart
  std::vector<Timed> at_cycle_;   // sorted
  size_t next_at_cycle_ = 0;
};

}  // namespace boardsim
