// RCC: the oscillators with their start-up times, the main PLL and the I2S
// PLL, the system clock switch and the bus prescalers, the clock-enable and
// peripheral-reset registers of every bus, the reset flags, and the backup
// domain's control (the LSE, the RTC's clock, the backup domain reset).
#pragma once

#include <array>
#include <cstdint>

#include "models/timed_table_model.h"

namespace boardsim {

constexpr uint32_t kHsiHz = 16000000;

class Rcc : public TimedTableModel<Rcc> {
 public:
  explicit Rcc(const ModelArgs &args);
  /// System reset: the backup domain (BDCR) and CSR's reset flags stay.
  void reset() override;
  void powerOnReset() override;
  /// Sets the ready bits whose start-up time has passed by `cycle`.
  void advance(uint64_t cycle) override;
  uint64_t nextEvent() const override;
  /// RCC global interrupt: a ready flag of CIR whose enable is set.
  bool irqLevel(unsigned line) const override;

  uint32_t sysclkHz() const;
  uint32_t hclkHz() const;
  uint32_t pclk1Hz() const { return hclkHz() >> apbShift(1); }
  uint32_t pclk2Hz() const { return hclkHz() >> apbShift(2); }
  /// log2 of the HCLK / PCLKn ratio (bus 1 or 2).
  int apbShift(int bus) const;
  uint32_t pllHz() const;
  /// The clock-enable register of a bus (all ones for a bus without one).
  uint32_t enables(Bus bus) const { return *enables_[static_cast<int>(bus)]; }
  /// Sets the reset flags of a system reset from `cause` (CSR).
  void recordReset(ResetCause cause);
  /// RTCCLK: the source BDCR.RTCSEL selects while RTCEN is set and it runs
  /// (LSE 32768 Hz, LSI 32000 Hz, HSE / CFGR.RTCPRE); 0 otherwise.
  uint32_t rtcHz() const;
  /// CR.PLLRDY.
  bool pllLocked() const;
  /// Stop mode from `cycle`: the PLLs and the HSE off, the system on the HSI.
  void enterStop(uint64_t cycle);

 private:
  friend struct RegisterTable<Rcc>;
  void crWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void pllcfgrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void cfgrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void cirWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void resetWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void enableWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void csrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void bdcrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);

  void trySwitch();
  bool pllSourceReady() const;

  const BoardOptions &opt_;
  uint32_t &cr_, &pllcfgr_, &cfgr_, &cir_, &bdcr_, &csr_;  // words of the table
  // Each bus's enable register, or kAllOn for a bus RCC does not gate:
  // asked at every access to a block.
  std::array<const uint32_t *, kBusCount> enables_{};
  static constexpr uint32_t kAllOn = 0xFFFFFFFFu;
  uint64_t hsi_ready_at_ = kNever, hse_ready_at_ = kNever, pll_ready_at_ = kNever;
  uint64_t plli2s_ready_at_ = kNever, lsi_ready_at_ = kNever;
  uint64_t lse_ready_at_ = kNever;  // the backup domain's: a system reset keeps it
  bool bdcr_warned_ = false;
};

}  // namespace boardsim
