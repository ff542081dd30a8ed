// The embedded flash interface: ACR with the wait-state check, the unlock
// sequences of CR and OPTCR, the option control register at the factory
// values. Programming and erasing are not modelled: flash stays read-only to
// the core, and starting an operation warns.
#pragma once

#include <cstdint>

#include "chip/registers.h"

namespace boardsim {

class FlashInterface : public TableModel<FlashInterface> {
 public:
  explicit FlashInterface(const ModelArgs &args);
  void reset() override;
  /// Warns (once per frequency) when `hclk_hz` needs more wait states than
  /// ACR.LATENCY sets.
  void checkWaitStates(uint32_t hclk_hz);
  /// FLASH_ACR as stored (LATENCY, PRFTEN, ICEN, DCEN).
  uint32_t acr() const { return acr_; }
  /// The cache resets (ICRST, DCRST) written since the last call: they act
  /// on the write and are not kept in ACR.
  uint32_t takeCacheResets();

 private:
  friend struct RegisterTable<FlashInterface>;
  void acrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void keyrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void optkeyrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void crWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void optcrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);

  /// One unlock sequence: the keys written so far, and whether a wrong one
  /// has locked it until the next reset.
  struct Unlock {
    int step = 0;
    bool failed = false;
  };
  /// A register behind an unlock sequence (CR behind KEYR, OPTCR behind
  /// OPTKEYR): its lock bit, its keys, its start bit (flash_interface.cpp).
  struct Locked;
  static const Locked kCrLocked, kOptcrLocked;
  void keyWritten(const Locked &l, Unlock &unlock, uint32_t &locked_register, const RegisterAccess &a,
                  uint32_t written);
  void lockedWritten(const Locked &l, Unlock &unlock, bool &start_warned, uint32_t &locked_register, uint32_t old,
                     uint32_t written);

  uint32_t &acr_, &cr_, &optcr_;  // words of the table
  uint32_t cache_resets_ = 0;     // ICRST, DCRST written, until taken
  Unlock key_, optkey_;
  uint32_t warned_hz_ = 0;
  bool warned_erase_ = false, warned_option_program_ = false;
};

}  // namespace boardsim
