// The exception state (B1.5): pending and active exceptions, priorities,
// escalation and the fault status.
#include "chip/nvic.h"

#include <algorithm>

namespace boardsim {

void Nvic::reset() {
  pending_.fill(false);
  active_count_.fill(0);
  enabled_.fill(false);
  level_.fill(false);
  priority_.fill(0);
  fault_enabled_.fill(false);
  prigroup_ = 0;
  stack_.clear();
  pending_now_ = levels_high_ = 0;
  cfsr_ = hfsr_ = bfar_ = mmfar_ = 0;
}

void Nvic::setPriorityByte(int exception, uint8_t value) {
  if (exception >= 4 && exception < kExceptionCount)
    priority_[static_cast<size_t>(exception)] = static_cast<uint8_t>(value & kImplementedPriority);
}

uint8_t Nvic::priorityByte(int exception) const {
  return exception >= 4 && exception < kExceptionCount ? priority_[static_cast<size_t>(exception)] : 0;
}

void Nvic::enableFault(int exception, bool on) {
  if (exception >= kMemManage && exception <= kUsageFault) fault_enabled_[static_cast<size_t>(exception - 4)] = on;
}

bool Nvic::faultEnabled(int exception) const {
  if (exception >= kMemManage && exception <= kUsageFault) return fault_enabled_[static_cast<size_t>(exception - 4)];
  return true;
}

int Nvic::priority(int exception) const {
  if (exception == 1) return -3;
  if (exception == kNmi) return -2;
  if (exception == kHardFault) return -1;
  return groupPriority(priorityByte(exception));
}

int Nvic::activePriority() const {
  int p = kThreadPriority;
  for (const Activation &a : stack_) p = std::min(p, priority(a.exception));
  return p;
}

void Nvic::pend(int exception) {
  if (!pending_[exception]) {
    ++pend_count_;
    ++pending_now_;
  }
  pending_[exception] = true;
}

int Nvic::highestPending(int *prio) const {
  int best = 0, best_group = 1000, best_full = 1000;
  if (pending_now_ == 0 && levels_high_ == 0) {
    if (prio) *prio = best_group;
    return 0;
  }
  for (int e = kNmi; e < kExceptionCount; ++e) {
    if (!pending(e) || (e >= 16 && !enabled_[e - 16])) continue;
    const int group = priority(e);
    const int full = e < 4 ? group : priorityByte(e);
    if (group < best_group || (group == best_group && full < best_full)) {
      best = e;
      best_group = group;
      best_full = full;
    }
  }
  if (prio) *prio = best_group;
  return best;
}

void Nvic::acknowledge(int exception, uint64_t tag) {
  clearPending(exception);
  ++active_count_[exception];
  stack_.push_back(Activation{exception, tag});
}

Nvic::Activation Nvic::complete() {
  const Activation a = stack_.back();
  stack_.pop_back();
  --active_count_[a.exception];
  return a;
}

int Nvic::escalate(int fault, int context_priority) {
  // A configurable fault that is disabled or cannot preempt escalates to
  // HardFault (HFSR.FORCED); a HardFault that cannot preempt either is a
  // lockup (B1.5.15).
  int target = fault;
  if (fault != kHardFault && (!faultEnabled(fault) || priority(fault) >= context_priority)) {
    target = kHardFault;
    hfsr_ |= hfsr::FORCED;
  }
  return target == kHardFault && context_priority <= -1 ? 0 : target;
}

}  // namespace boardsim
