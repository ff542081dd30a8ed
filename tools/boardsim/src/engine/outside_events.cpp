// The outside world's events and their delivery at their own cycles.
#include "engine/outside_events.h"

#include <algorithm>

#include "boardsim/board.h"
#include "chip/chip.h"
#include "engine/time_base.h"

namespace boardsim {

bool OutsideEvents::before(const Timed &x, const Timed &y) {
  auto late = [](const Timed &t) {
    return (t.is_pin && (t.pin.kind == PinEvent::PressLowEnd || t.pin.kind == PinEvent::PressHighEnd)) ||
           t.other == Timed::Other::TouchUp;
  };
  return x.at != y.at ? x.at < y.at : late(x) < late(y);
}

void OutsideEvents::insert(std::vector<Timed> &queue, size_t from, const Timed &t) {
  auto pos = std::upper_bound(queue.begin() + static_cast<long>(from), queue.end(), t, before);
  queue.insert(pos, t);
}

void OutsideEvents::restart(const BoardOptions &options) {
  timed_.clear();
  at_cycle_.clear();
  next_timed_ = next_at_cycle_ = 0;
  uint64_t seq = 0;
  for (const auto &p : options.pin_events) timed_.push_back(Timed{msToPs(p.at_ms), seq++, true, p, {}});
  for (const auto &x : options.rx) timed_.push_back(Timed{msToPs(x.at_ms), seq++, false, {}, x});
  for (const auto &r : options.outside_resets) timed_.push_back(resetEvent(r, seq++));
  for (const auto &v : options.vdd_changes) timed_.push_back(vddEvent(v, seq++));
  for (const auto &t : options.buses.touches)
    for (const Timed &edge : touchEdges(t, seq++)) timed_.push_back(edge);
  for (Timed t : scheduled_) {
    t.seq = seq++;
    timed_.push_back(t);
  }
  std::stable_sort(timed_.begin(), timed_.end(), before);
  seq_ = seq;
}

void OutsideEvents::keep(const Timed &t) {
  scheduled_.push_back(t);
  insert(timed_, next_timed_, t);
}

void OutsideEvents::schedule(const PinEvent &event) { keep(Timed{msToPs(event.at_ms), seq_++, true, event, {}}); }

void OutsideEvents::schedule(const RxBurst &burst) { keep(Timed{msToPs(burst.at_ms), seq_++, false, {}, burst}); }

OutsideEvents::Timed OutsideEvents::resetEvent(const OutsideReset &reset, uint64_t seq) {
  Timed t{msToPs(reset.at_ms), seq, false, {}, {}};
  t.other = Timed::Other::Reset;
  t.reset = reset;
  return t;
}

OutsideEvents::Timed OutsideEvents::vddEvent(const VddChange &change, uint64_t seq) {
  Timed t{msToPs(change.at_ms), seq, false, {}, {}};
  t.other = Timed::Other::Vdd;
  t.millivolts = change.millivolts;
  return t;
}

std::vector<OutsideEvents::Timed> OutsideEvents::touchEdges(const TouchEvent &touch, uint64_t seq) {
  Timed down{msToPs(touch.at_ms), seq, false, {}, {}};
  down.other = Timed::Other::TouchDown;
  down.touch = touch;
  Timed up = down;
  up.at = msToPs(touch.at_ms + touch.duration_ms);
  up.other = Timed::Other::TouchUp;
  return {down, up};
}

void OutsideEvents::schedule(const TouchEvent &touch) {
  for (const Timed &t : touchEdges(touch, seq_++)) keep(t);
}

void OutsideEvents::scheduleTouchEdge(const TouchEvent &touch, bool down) {
  Timed t = touchEdges(touch, seq_++)[down ? 0 : 1];
  t.at = msToPs(touch.at_ms);
  keep(t);
}

void OutsideEvents::schedule(const OutsideReset &reset) { keep(resetEvent(reset, seq_++)); }

void OutsideEvents::schedule(const VddChange &change) { keep(vddEvent(change, seq_++)); }

void OutsideEvents::scheduleAtCycle(const PinEvent &event, uint64_t cycle) {
  insert(at_cycle_, next_at_cycle_, Timed{cycle, seq_++, true, event, {}});
}

uint64_t OutsideEvents::next(const TimeBase &time, uint64_t now) const {
  uint64_t d = kNever;
  if (next_timed_ < timed_.size()) d = time.cycleAtPs(timed_[next_timed_].at, now);
  if (next_at_cycle_ < at_cycle_.size()) d = std::min(d, at_cycle_[next_at_cycle_].at);
  return d;
}

void OutsideEvents::deliver(uint64_t t, const TimeBase &time, Chip &chip) {
  for (;;) {
    uint64_t at = kNever;
    bool timed = false;
    if (next_at_cycle_ < at_cycle_.size() && at_cycle_[next_at_cycle_].at <= t) at = at_cycle_[next_at_cycle_].at;
    if (next_timed_ < timed_.size()) {
      const uint64_t c = time.cycleOfPs(timed_[next_timed_].at);
      if (c <= t && c < at) {
        at = c;
        timed = true;
      }
    }
    if (at == kNever) return;
    chip.advance(at);
    const Timed &ev = timed ? timed_[next_timed_++] : at_cycle_[next_at_cycle_++];
    if (ev.is_pin) {
      chip.outsidePin(ev.pin, at);
    } else if (ev.other == Timed::Other::Reset) {
      chip.outsideReset(ev.reset.power_cycle);
    } else if (ev.other == Timed::Other::Vdd) {
      chip.outsideVdd(ev.millivolts, at);
    } else if (ev.other == Timed::Other::TouchDown || ev.other == Timed::Other::TouchUp) {
      chip.outsideTouch(ev.touch, ev.other == Timed::Other::TouchDown, at);
    } else {
      chip.outsideSerial(ev.rx.port, ev.rx.bytes, at);
    }
  }
}

}  // namespace boardsim
