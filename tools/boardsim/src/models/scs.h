// The Cortex-M4 system control space without SysTick: the NVIC's and the
// SCB's registers (CPUID, ICSR, VTOR, AIRCR, SCR, CCR, the handler
// priorities, SHCSR and the fault status registers), the MPU's, the
// coprocessor access and FPU context registers and DEMCR. The exception
// state itself (pending, active, priorities, the fault status) is the
// Nvic's (chip/nvic.h): these registers are its face.
#pragma once

#include <array>
#include <cstdint>

#include "chip/nvic.h"
#include "chip/registers.h"
#include "models/mpu_regions.h"

namespace boardsim {

/// The privileged-access bit of CPACR.CP10 and of CPACR.CP11.
constexpr uint32_t kCpacrFpuPrivileged = (1u << 20) | (1u << 22);
/// CPACR.CP10 and CP11 both full access (0b11).
constexpr uint32_t kCpacrFpuFull = 0xFu << 20;

class Scs : public TableModel<Scs> {
 public:
  explicit Scs(const ModelArgs &args);
  void reset() override;
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override;
  /// Unprivileged code reaches no register here but STIR, and STIR only
  /// when CCR.USERSETMPEND is set (a BusFault otherwise).
  bool mayRefuse() const override { return true; }
  bool refusesNow() const override { return !host_.privileged(); }
  bool refuses(uint32_t offset, unsigned size, bool write, uint64_t cycle) const override;

  /// The exception state these registers show.
  Nvic &nvic() { return nvic_; }
  const Nvic &nvic() const { return nvic_; }
  /// The MPU (its registers at 0xE000ED90).
  const MpuRegions &mpu() const { return mpu_; }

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
  /// SCR.SLEEPONEXIT: a return to thread mode sleeps as WFI would.
  bool sleepOnExit() const;
  /// SCR.SEVONPEND: an exception becoming pending is a wake-up event.
  bool sevOnPend() const;
  /// SCR.SLEEPDEEP: WFI and WFE enter the chip's deep sleep.
  bool sleepDeep() const;
  /// The FPU's context registers, which the exception model keeps up to
  /// date as the core stacks and restores floating-point state.
  uint32_t fpccr() const { return fpccr_; }
  void setFpccr(uint32_t value) { fpccr_ = value; }
  uint32_t fpcar() const { return fpcar_; }
  void setFpcar(uint32_t value) { fpcar_ = value; }
  uint32_t fpdscr() const { return fpdscr_; }

 private:
  friend struct RegisterTable<Scs>;
  // The register table's hooks.
  uint32_t nvicBitsRead(const RegisterAccess &a);
  void nvicBitsWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t priorityRead(const RegisterAccess &a);
  void priorityWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t icsrRead(const RegisterAccess &a);
  void icsrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t aircrRead(const RegisterAccess &a);
  void aircrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t shcsrRead(const RegisterAccess &a);
  void shcsrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t faultRead(const RegisterAccess &a);
  void faultWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void stirWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t mpuRead(const RegisterAccess &a);
  void mpuWritten(const RegisterAccess &a, uint32_t old, uint32_t written);

  Nvic nvic_;
  MpuRegions mpu_;
  uint32_t &vtor_, &scr_, &ccr_, &cpacr_, &demcr_, &fpccr_, &fpcar_, &fpdscr_;
};

}  // namespace boardsim
