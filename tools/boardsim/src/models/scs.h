// The Cortex-M4 system control space without SysTick: the NVIC (enables,
// pendings, actives, priorities), the SCB (CPUID, ICSR, VTOR, AIRCR, SCR,
// CCR, the handler priorities, SHCSR and the fault status registers), the
// coprocessor access and FPU context registers and DEMCR. It holds the
// exception state the engine's exception model works on.
#pragma once

#include <array>
#include <cstdint>

#include "chip/model.h"
#include "models/mpu_regions.h"

namespace boardsim {

constexpr int kIrqCount = 82;
constexpr int kExceptionCount = 16 + kIrqCount;

/// The privileged-access bit of CPACR.CP10 and of CPACR.CP11.
constexpr uint32_t kCpacrFpuPrivileged = (1u << 20) | (1u << 22);
/// CPACR.CP10 and CP11 both full access (0b11).
constexpr uint32_t kCpacrFpuFull = 0xFu << 20;

class Scs : public Model {
 public:
  explicit Scs(const ModelArgs &args) : Model(args) { reset(); }
  void reset() override;
  uint32_t read(uint32_t offset, unsigned size, uint64_t cycle) override;
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override;
  bool decodes(uint32_t offset) const override;
  /// Unprivileged code reaches no register here but STIR, and STIR only
  /// when CCR.USERSETMPEND is set (a BusFault otherwise).
  bool mayRefuse() const override { return true; }
  bool refusesNow() const override { return !host_.privileged(); }
  bool refuses(uint32_t offset, unsigned size, bool write, uint64_t cycle) const override;

  /// The MPU (its registers at 0xE000ED90).
  const MpuRegions &mpu() const { return mpu_; }

  /// Group priority of an exception (-3 reset, -2 NMI, -1 HardFault).
  int priority(int exception) const;
  /// The group priority of a priority value (the bits above AIRCR.PRIGROUP
  /// + 1; the bits below are sub-priority and never preempt), as BASEPRI's
  /// value counts for the execution priority.
  int groupPriority(uint32_t value) const { return static_cast<int>(value & groupMask()); }
  /// The implemented priority bits of a priority byte (the top four).
  static constexpr uint32_t kImplementedPriority = 0xF0u;
  /// Exceptions active now.
  int activeCount() const;
  /// Pending and enabled exception that would run first, and its priority;
  /// 0 when none.
  int highestPending(int *prio) const;
  void setPending(int exception) { pend(exception); }
  void clearPending(int exception) { pending_[exception] = false; }
  bool pending(int exception) const { return pending_[exception]; }
  bool enabled(int irq) const { return enabled_[irq]; }
  /// The level of a device interrupt line (0..kIrqCount-1).
  void setLevel(int irq, bool level) { level_[irq] = level; }
  bool level(int irq) const { return level_[irq]; }
  void activate(int exception) {
    active_[exception] = true;
    pending_[exception] = false;
  }
  void deactivate(int exception) { active_[exception] = false; }
  bool active(int exception) const { return active_[exception]; }
  /// Configurable fault enabled in SHCSR (4 MemManage, 5 BusFault, 6 UsageFault).
  bool faultEnabled(int exception) const;

  uint32_t vtor() const { return vtor_; }
  /// CPACR lets privileged code use CP10 and CP11 (the core runs
  /// privileged). Asked at every translation block that holds a
  /// floating-point instruction: inline.
  bool fpuAllowed() const { return (cpacr_ & kCpacrFpuPrivileged) == kCpacrFpuPrivileged; }
  /// The same for unprivileged code: CP10 and CP11 full access.
  bool fpuAllowedUnprivileged() const { return (cpacr_ & kCpacrFpuFull) == kCpacrFpuFull; }
  /// DEMCR.TRCENA.
  bool traceEnabled() const;
  /// DEMCR.MON_EN: the DebugMonitor exception is enabled.
  bool monitorEnabled() const;
  uint32_t ccr() const { return ccr_; }
  uint32_t scr() const { return scr_; }
  /// SCR.SLEEPONEXIT: a return to thread mode sleeps as WFI would.
  bool sleepOnExit() const;
  /// SCR.SLEEPDEEP: WFI and WFE enter the chip's deep sleep (stop or standby).
  bool sleepDeep() const;
  /// SCR.SEVONPEND: an exception becoming pending is a wake-up event.
  bool sevOnPend() const;
  /// How many times an exception has gone from not pending to pending,
  /// enabled or not (the wake-up events SEVONPEND counts).
  uint64_t pendCount() const { return pend_count_; }
  /// The FPU's context registers, which the exception model keeps up to
  /// date as the core stacks and restores floating-point state.
  uint32_t fpccr() const { return fpccr_; }
  void setFpccr(uint32_t value) { fpccr_ = value; }
  uint32_t fpcar() const { return fpcar_; }
  void setFpcar(uint32_t value) { fpcar_ = value; }
  uint32_t fpdscr() const { return fpdscr_; }
  void setVectActive(int exception) { vectactive_ = exception; }

  // Fault status, set by the exception model.
  uint32_t cfsr = 0, hfsr = 0, bfar = 0, mmfar = 0;

 private:
  uint32_t word(uint32_t offset) const;
  void writeWord(uint32_t offset, uint32_t value);
  uint8_t priorityByte(int exception) const;
  void pend(int exception) {
    if (!pending_[exception]) ++pend_count_;
    pending_[exception] = true;
  }
  uint32_t groupMask() const { return (0xFFu << (prigroup_ + 1)) & 0xFFu; }

  std::array<bool, kExceptionCount> pending_{};
  std::array<bool, kExceptionCount> active_{};
  std::array<bool, kIrqCount> enabled_{};
  std::array<bool, kIrqCount> level_{};
  std::array<uint8_t, kIrqCount> ip_{};
  std::array<uint8_t, 12> shp_{};  // exceptions 4..15
  uint32_t vtor_ = 0, prigroup_ = 0, scr_ = 0, ccr_ = 0, shcsr_ = 0, cpacr_ = 0, demcr_ = 0;
  uint32_t fpccr_ = 0, fpcar_ = 0, fpdscr_ = 0;
  int vectactive_ = 0;
  uint64_t pend_count_ = 0;
  MpuRegions mpu_;
};

}  // namespace boardsim
