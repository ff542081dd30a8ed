// PWR (RM0090, power controller): the voltage regulator's scaling, the
// backup domain's write protection (DBP) and its regulator (BRE, BRR), the
// programmable voltage detector on a supply the board sets, the wake-up pin
// and the flags of standby (SBF, WUF). The engine asks it which low-power
// mode a WFI or WFE with SCB_SCR.SLEEPDEEP enters.
#pragma once

#include <cstdint>

#include "chip/registers.h"

namespace boardsim {

/// The mode a sleep with SLEEPDEEP enters, by PWR_CR.PDDS.
enum class DeepSleep : uint8_t { Stop, Standby };

class Pwr : public TableModel<Pwr> {
 public:
  explicit Pwr(const ModelArgs &args);
  /// A system reset: CR and CSR to their reset values, but SBF (cleared only
  /// at a power-on or by CSBF), BRE and BRR (the backup domain's) stay, and
  /// WUF stays across standby's own wake-up.
  void reset() override;
  void powerOnReset() override;
  void backupDomainReset(uint64_t cycle) override;
  void advance(uint64_t cycle) override;
  uint64_t nextEvent() const override { return brr_at_; }

  SignalNames signalNames() const override;
  /// The RTC's wake-up sources (wired from its interrupt outputs).
  void signalChanged(unsigned signal, bool level, uint64_t cycle) override;
  /// The WKUP pin (PA0), listened to while EWUP is set.
  void pinEdge(Pin pin, bool level, uint64_t cycle) override;

  /// The core sleeps with SLEEPDEEP from `cycle`: stop (the clocks off, RCC
  /// told) or standby (SBF set; a wake-up source resets the chip).
  DeepSleep enterDeepSleep(uint64_t cycle);
  /// Whether the chip is in standby (from enterDeepSleep until the reset).
  bool inStandby() const { return standby_; }
  /// DBP: the backup domain takes writes.
  bool backupWritable() const;
  /// BRR.
  bool backupRegulatorReady() const;
  /// The supply VDD, in millivolts, from `cycle` on: the PVD compares it
  /// with PLS's threshold while PVDE is set.
  void setVdd(uint32_t millivolts, uint64_t cycle);

 private:
  friend struct RegisterTable<Pwr>;
  void crWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void csrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t csrRead(const RegisterAccess &a);
  /// PVDO from the supply and PLS, and the PVD's output to EXTI line 16.
  void updatePvd(uint64_t cycle);
  void listenToWakeupPin();
  /// A wake-up event (WKUP, the RTC): WUF, and from standby the reset that
  /// leaves it.
  void wakeupEvent();

  const BoardOptions &opt_;
  uint32_t &cr_, &csr_;
  uint32_t vdd_mv_;
  bool standby_ = false;
  bool standby_wakeup_ = false;  // the reset under way is standby's own wake-up
  uint64_t brr_at_ = kNever;     // BRE set: BRR from then on
};

}  // namespace boardsim
