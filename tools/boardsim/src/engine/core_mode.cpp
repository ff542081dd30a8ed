// CoreModeAccess: mode, CONTROL and banked stack pointers through the steps
// the engine permits (see core_mode.h).
#include "engine/core_mode.h"

namespace boardsim {
namespace {

constexpr uint32_t kIpsrMask = 0x1FFu;
// CONTROL bits of ARMv7-M with the FP extension.
constexpr uint32_t kControlNpriv = 1u << 0, kControlSpsel = 1u << 1, kControlFpca = 1u << 2;
// Any exception number gives handler mode's privilege for a moment.
constexpr uint32_t kScratchIpsr = 1;

}  // namespace

uint32_t CoreModeAccess::reg(int id) const {
  uint32_t v = 0;
  uc_reg_read(uc_, id, &v);
  return v;
}

void CoreModeAccess::setReg(int id, uint32_t value) { uc_reg_write(uc_, id, &value); }

// The IPSR field alone; the engine switches between MSP and PSP when the
// mode changes, as CONTROL.SPSEL says.
void CoreModeAccess::setIpsr(uint32_t ipsr) { setReg(UC_ARM_REG_IPSR, ipsr & kIpsrMask); }

CoreMode CoreModeAccess::read() const {
  CoreMode m;
  m.ipsr = reg(UC_ARM_REG_IPSR) & kIpsrMask;
  const uint32_t control = reg(UC_ARM_REG_CONTROL);
  m.npriv = control & kControlNpriv;
  m.spsel = control & kControlSpsel;
  m.fpca = control & kControlFpca;
  return m;
}

void CoreModeAccess::toPrivilegedThread(bool spsel, bool fpca) {
  const CoreMode now = read();
  if (now.ipsr == 0 && now.npriv) setIpsr(kScratchIpsr);  // privileged for a moment
  if (read().ipsr != 0) {
    // Handler mode: nPRIV and FPCA take a write, SPSEL does not.
    setReg(UC_ARM_REG_CONTROL, (now.spsel ? kControlSpsel : 0u) | (fpca ? kControlFpca : 0u));
    setIpsr(0);
  }
  // A privileged thread: SPSEL moves the engine to the other stack.
  setReg(UC_ARM_REG_CONTROL, (spsel ? kControlSpsel : 0u) | (fpca ? kControlFpca : 0u));
}

void CoreModeAccess::write(const CoreMode &mode) {
  if (read() == mode) return;
  if (mode.ipsr != 0) {
    // Handlers run on the main stack, and SPSEL reads 0 there.
    toPrivilegedThread(false, mode.fpca);
    setIpsr(mode.ipsr);
    if (mode.npriv) setReg(UC_ARM_REG_CONTROL, kControlNpriv | (mode.fpca ? kControlFpca : 0u));
    return;
  }
  toPrivilegedThread(mode.spsel, mode.fpca);
  if (mode.npriv) setReg(UC_ARM_REG_CONTROL, mode.control());
}

uint32_t CoreModeAccess::msp() const {
  const CoreMode m = read();
  if (m.ipsr != 0 || !m.npriv) return reg(UC_ARM_REG_MSP);
  if (!m.spsel) return reg(UC_ARM_REG_SP);
  // An unprivileged thread on PSP cannot read MSP: read it from handler mode.
  auto &self = const_cast<CoreModeAccess &>(*this);
  self.setIpsr(kScratchIpsr);
  const uint32_t v = reg(UC_ARM_REG_MSP);
  self.setIpsr(0);
  return v;
}

uint32_t CoreModeAccess::psp() const {
  const CoreMode m = read();
  if (m.ipsr != 0 || !m.npriv) return reg(UC_ARM_REG_PSP);
  if (m.spsel) return reg(UC_ARM_REG_SP);
  auto &self = const_cast<CoreModeAccess &>(*this);
  self.setIpsr(kScratchIpsr);
  const uint32_t v = reg(UC_ARM_REG_PSP);
  self.setIpsr(0);
  return v;
}

void CoreModeAccess::setMsp(uint32_t value) {
  const CoreMode m = read();
  const bool unprivileged = m.ipsr == 0 && m.npriv;
  if (unprivileged) setIpsr(kScratchIpsr);
  setReg(UC_ARM_REG_MSP, value);
  if (unprivileged) setIpsr(0);
}

void CoreModeAccess::setPsp(uint32_t value) {
  const CoreMode m = read();
  const bool unprivileged = m.ipsr == 0 && m.npriv;
  if (unprivileged) setIpsr(kScratchIpsr);
  setReg(UC_ARM_REG_PSP, value);
  if (unprivileged) setIpsr(0);
}

}  // namespace boardsim
