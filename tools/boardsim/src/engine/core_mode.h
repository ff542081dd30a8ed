// The M-profile execution state that the exception model changes by hand:
// the mode (IPSR), CONTROL's nPRIV, SPSEL and FPCA, and the two banked stack
// pointers, kept consistent in the engine.
//
// The engine accepts these only within the architecture's own rules: CONTROL
// and the banked stack pointers are written as MSR would write them, so an
// unprivileged thread cannot change them, and SPSEL cannot be changed in
// handler mode; an IPSR change through xPSR moves the engine between MSP and
// PSP as CONTROL.SPSEL says. Exception entry and return need changes no MSR
// may make (a handler entered from an unprivileged thread on the process
// stack), so CoreMode::write() reaches the target through a privileged
// thread state: every step is one the engine permits, the banks stay right.
//
// The engine caches what a translation depends on (handler mode, privilege,
// the floating-point context state) when an instruction changes them; a
// change made here does not refresh that cache. The run loop therefore
// enters code through the synchronising trampoline after a write (see
// kSyncStubCode), whose MSR refreshes it before the first instruction of the
// new context is translated.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>

namespace boardsim {

/// IPSR and the architectural CONTROL bits of the M profile with an FPU.
struct CoreMode {
  uint32_t ipsr = 0;   // exception number, 0 in thread mode
  bool npriv = false;  // CONTROL.nPRIV: thread mode unprivileged
  bool spsel = false;  // CONTROL.SPSEL: thread mode on the process stack
  bool fpca = false;   // CONTROL.FPCA: a floating-point context is active

  bool operator==(const CoreMode &o) const {
    return ipsr == o.ipsr && npriv == o.npriv && spsel == o.spsel && fpca == o.fpca;
  }
  bool operator!=(const CoreMode &o) const { return !(*this == o); }
  /// CONTROL as MRS reads it (bit 0 nPRIV, 1 SPSEL, 2 FPCA).
  uint32_t control() const { return (npriv ? 1u : 0u) | (spsel ? 2u : 0u) | (fpca ? 4u : 0u); }
};

/// Reads and writes the mode and the banked stack pointers of an engine.
class CoreModeAccess {
 public:
  explicit CoreModeAccess(uc_engine *uc) : uc_(uc) {}

  CoreMode read() const;
  /// Moves the engine to `mode`, keeping MSP and PSP. Leaves the engine's
  /// translation cache to be refreshed (see the file comment).
  void write(const CoreMode &mode);

  /// The banked stack pointers, whatever the mode and privilege.
  uint32_t msp() const;
  uint32_t psp() const;
  void setMsp(uint32_t value);
  void setPsp(uint32_t value);

 private:
  uint32_t reg(int id) const;
  void setReg(int id, uint32_t value);
  void setIpsr(uint32_t ipsr);
  /// Privileged thread mode with the given SPSEL and FPCA, from any state.
  void toPrivilegedThread(bool spsel, bool fpca);

  uc_engine *uc_;
};

}  // namespace boardsim
