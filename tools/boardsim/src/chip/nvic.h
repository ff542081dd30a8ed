// The exception state of ARMv7-M (B1.5 "The ARMv7-M exception model"), in
// one owner: which exceptions are pending and which active (one stack of
// activations, innermost last), the device interrupts' enables, levels and
// priorities, the system handlers' priorities and fault enables, PRIGROUP,
// escalation to HardFault, and the fault status registers (CFSR, HFSR, BFAR,
// MMFAR). The system control space's registers are its face; the core
// acknowledges an exception as it enters its handler and completes it as it
// returns, and reports its faults here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace boardsim {

constexpr int kIrqCount = 82;
constexpr int kExceptionCount = 16 + kIrqCount;

/// The fault status bits (ARMv7-M: CFSR is MMFSR, BFSR and UFSR side by
/// side; HFSR).
namespace cfsr {
constexpr uint32_t IACCVIOL = 1u << 0, DACCVIOL = 1u << 1, MUNSTKERR = 1u << 3, MSTKERR = 1u << 4, MLSPERR = 1u << 5,
                   MMARVALID = 1u << 7;
constexpr uint32_t IBUSERR = 1u << 8, PRECISERR = 1u << 9, UNSTKERR = 1u << 11, STKERR = 1u << 12, LSPERR = 1u << 13,
                   BFARVALID = 1u << 15;
constexpr uint32_t UNDEFINSTR = 1u << 16, INVSTATE = 1u << 17, INVPC = 1u << 18, NOCP = 1u << 19, UNALIGNED = 1u << 24,
                   DIVBYZERO = 1u << 25;
}  // namespace cfsr
namespace hfsr {
constexpr uint32_t VECTTBL = 1u << 1, FORCED = 1u << 30, DEBUGEVT = 1u << 31;
}

/// Exception numbers the core and the fault handling name.
constexpr int kNmi = 2, kHardFault = 3, kMemManage = 4, kBusFault = 5, kUsageFault = 6, kSvCall = 11,
              kDebugMonitor = 12, kPendSv = 14, kSysTick = 15;

class Nvic {
 public:
  /// The implemented priority bits of a priority byte (the top four).
  static constexpr uint32_t kImplementedPriority = 0xF0u;
  /// Execution priority with no exception active: below every exception.
  static constexpr int kThreadPriority = 256;

  /// One exception entered and not yet returned from; `tag` is the core's
  /// (its instruction count at the entry).
  struct Activation {
    int exception;
    uint64_t tag;
  };

  /// Every exception inactive and not pending, interrupts disabled, every
  /// priority 0, PRIGROUP 0, the fault status clear.
  void reset();

  // ---- configuration (through the SCS registers)
  void enable(int irq, bool on) { enabled_[irq] = on; }
  bool enabled(int irq) const { return enabled_[irq]; }
  /// The priority byte of exception 4..97 (its implemented bits kept);
  /// exceptions 1..3 have fixed priorities and ignore this.
  void setPriorityByte(int exception, uint8_t value);
  uint8_t priorityByte(int exception) const;
  /// AIRCR.PRIGROUP.
  void setPrigroup(uint32_t group) { prigroup_ = group & 7u; }
  uint32_t prigroup() const { return prigroup_; }
  /// SHCSR's MEMFAULTENA, BUSFAULTENA, USGFAULTENA, by exception (4, 5, 6).
  void enableFault(int exception, bool on);
  /// A configurable fault's enable; true for every other exception.
  bool faultEnabled(int exception) const;

  // ---- priorities
  /// Group priority of an exception (-3 reset, -2 NMI, -1 HardFault); the
  /// bits below PRIGROUP + 1 are sub-priority and never preempt.
  int priority(int exception) const;
  /// The group priority of a priority value, as BASEPRI counts.
  int groupPriority(uint32_t value) const { return static_cast<int>(value & groupMask()); }
  /// The priority of the innermost of the active exceptions, or
  /// kThreadPriority with none (the masks are the core's to apply).
  int activePriority() const;

  // ---- pending
  /// Pends an exception (a device interrupt pended as by ISPR).
  void pend(int exception);
  void clearPending(int exception) {
    if (pending_[exception]) --pending_now_;
    pending_[exception] = false;
  }
  /// Pended by software or by an edge (not counting a line held high).
  bool pendingBit(int exception) const { return pending_[exception]; }
  /// Pending as the NVIC sees it: pended, or a device line held high while
  /// its exception is not active.
  bool pending(int exception) const {
    if (exception < 16) return pending_[exception];
    return pending_[exception] || (level_[exception - 16] && !active(exception));
  }
  /// The level of device interrupt line `irq`, from the chip's blocks.
  void setLevel(int irq, bool level) {
    if (level_[irq] != level) levels_high_ += level ? 1 : -1;
    level_[irq] = level;
  }
  bool level(int irq) const { return level_[irq]; }
  /// Pending and enabled exception that would run first (by group priority,
  /// then full priority, then number), and its group priority; 0 when none.
  int highestPending(int *prio) const;
  /// How many times an exception has gone from not pending to pending,
  /// enabled or not (the wake-up events SEVONPEND counts).
  uint64_t pendCount() const { return pend_count_; }

  // ---- the core enters and leaves handlers
  /// Exception `exception` taken: no longer pending, active, innermost.
  void acknowledge(int exception, uint64_t tag);
  /// The return from the innermost active exception: it is inactive.
  /// Only with an exception active.
  Activation complete();
  bool active(int exception) const { return active_count_[exception] != 0; }
  /// The active exceptions, outermost first.
  const std::vector<Activation> &activations() const { return stack_; }
  int activeCount() const { return static_cast<int>(stack_.size()); }
  /// The exception being handled (ICSR.VECTACTIVE, IPSR), 0 in thread mode.
  int current() const { return stack_.empty() ? 0 : stack_.back().exception; }

  // ---- faults
  /// The exception a fault is taken as from a context at
  /// `context_priority`: itself, or HardFault when it is disabled or cannot
  /// preempt (HFSR.FORCED set); 0 when even HardFault cannot preempt (a
  /// lockup).
  int escalate(int fault, int context_priority);
  /// Fault status bits set by the core (CFSR: MMFSR, BFSR and UFSR; HFSR).
  void recordFault(uint32_t cfsr_bits) { cfsr_ |= cfsr_bits; }
  void recordHardFault(uint32_t hfsr_bits) { hfsr_ |= hfsr_bits; }
  void setBusFaultAddress(uint32_t address) { bfar_ = address; }
  void setMemManageAddress(uint32_t address) { mmfar_ = address; }
  uint32_t cfsr() const { return cfsr_; }
  uint32_t hfsr() const { return hfsr_; }
  uint32_t bfar() const { return bfar_; }
  uint32_t mmfar() const { return mmfar_; }
  /// The registers' write-one-to-clear.
  void clearCfsr(uint32_t bits) { cfsr_ &= ~bits; }
  void clearHfsr(uint32_t bits) { hfsr_ &= ~bits; }

 private:
  uint32_t groupMask() const { return (0xFFu << (prigroup_ + 1)) & 0xFFu; }

  std::array<bool, kExceptionCount> pending_{};
  std::array<uint8_t, kExceptionCount> active_count_{};  // activations per exception (at most one each)
  std::array<bool, kIrqCount> enabled_{};
  std::array<bool, kIrqCount> level_{};
  std::array<uint8_t, kExceptionCount> priority_{};  // bytes of exceptions 4..97
  std::array<bool, 3> fault_enabled_{};              // MemManage, BusFault, UsageFault
  uint32_t prigroup_ = 0;
  std::vector<Activation> stack_;
  uint64_t pend_count_ = 0;
  // How many exceptions are pended and how many lines are high: with
  // neither, nothing can be pending (the common case, asked before every
  // slice).
  int pending_now_ = 0, levels_high_ = 0;
  uint32_t cfsr_ = 0, hfsr_ = 0, bfar_ = 0, mmfar_ = 0;
};

}  // namespace boardsim
