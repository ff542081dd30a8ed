// PWR (RM0090, power controller). Register fields by their RM0090 names.
//
// Simplified: the regulator's voltage scaling is kept without an effect on
// the flash's wait states; VOSRDY follows the main PLL's lock (the scaling
// is reached once the PLL runs); the PVD has no hysteresis; the WKUP pin's
// forced pull-down under EWUP is not modelled (the board's circuit decides
// its level).
#include "models/pwr.h"

#include "chip/chip.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { CR = 0x0, CSR = 0x4 };

namespace cr {
constexpr uint32_t LPDS = 1u << 0, PDDS = 1u << 1, CWUF = 1u << 2, CSBF = 1u << 3, PVDE = 1u << 4;
constexpr uint32_t PLS_POS = 5, PLS = 7u << PLS_POS, DBP = 1u << 8, FPDS = 1u << 9, VOS = 1u << 14;
// CWUF and CSBF always read 0 (they act on the write); bits 10..13 and
// 15..31 reserved.
constexpr uint32_t WRITABLE = LPDS | PDDS | PVDE | PLS | DBP | FPDS | VOS;
constexpr uint32_t RESET = VOS;  // scale 1 from reset
/// PLS: the PVD's threshold in millivolts.
constexpr uint32_t kPvdThresholdMv[8] = {2000, 2100, 2300, 2500, 2600, 2700, 2800, 2900};
}  // namespace cr

namespace csr {
constexpr uint32_t WUF = 1u << 0, SBF = 1u << 1, PVDO = 1u << 2, BRR = 1u << 3, EWUP = 1u << 8, BRE = 1u << 9,
                   VOSRDY = 1u << 14;
constexpr uint32_t WRITABLE = EWUP | BRE;  // the flags are read-only
// Kept by a system reset: the backup regulator lives in the backup domain.
constexpr uint32_t BACKUP = BRE | BRR;
}  // namespace csr

// The backup regulator's start-up, from BRE to BRR: the datasheet gives no
// figure the firmware can see beyond "wait for BRR"; 10 us at the 16 MHz the
// core runs on from reset.
constexpr uint64_t kBrrCycles = 160;

enum Signal : unsigned { kPvdOut, kRtcAlarm, kRtcWakeup, kRtcTampStamp, kSignalCount };
constexpr const char *kSignalNames[kSignalCount] = {"PVD_OUT", "RTC_ALARM", "RTC_WKUP", "RTC_TAMP_STAMP"};

constexpr Pin kWakeupPin{0, 0};  // WKUP: PA0

}  // namespace

template <>
struct RegisterTable<Pwr> {
  static constexpr Register<Pwr> kRows[] = {
      Register<Pwr>(CR, "CR").reset(cr::RESET).rw(cr::WRITABLE).onWrite(&Pwr::crWritten),
      Register<Pwr>(CSR, "CSR").rw(csr::WRITABLE).onRead(&Pwr::csrRead).onWrite(&Pwr::csrWritten),
  };
};

std::unique_ptr<Model> makePwr(const ModelArgs &args) {
  return makePart<Pwr>(args, [](ChipParts &p, Pwr &m) { p.pwr = &m; });
}

Pwr::Pwr(const ModelArgs &args)
    : TableModel(args), opt_(args.options), cr_(reg(CR)), csr_(reg(CSR)), vdd_mv_(args.options.vdd_mv) {
  powerOnReset();
}

void Pwr::reset() {
  const uint32_t keep = csr_ & (csr::SBF | csr::BACKUP | (standby_wakeup_ ? csr::WUF : 0u));
  const uint64_t brr_at = brr_at_;
  TableModel::reset();
  csr_ = keep;
  brr_at_ = brr_at;
  standby_ = standby_wakeup_ = false;
  host_.listenToPin(block_, kWakeupPin, false);
  updatePvd(0);
}

void Pwr::powerOnReset() {
  // The backup regulator keeps running on VBAT through a power cycle with
  // the coin cell fitted.
  const bool vbat = host_.resetCause() == ResetCause::PowerCycle && opt_.coin_cell;
  const uint32_t backup = vbat ? csr_ & csr::BACKUP : 0u;
  const uint64_t brr_at = vbat ? brr_at_ : kNever;
  csr_ = 0;
  standby_wakeup_ = false;
  regs_.forgetWarnings();
  reset();
  csr_ = backup;
  brr_at_ = brr_at;
}

void Pwr::backupDomainReset(uint64_t) {
  csr_ &= ~csr::BACKUP;
  brr_at_ = kNever;
}

void Pwr::advance(uint64_t cycle) {
  if (cycle < brr_at_) return;
  brr_at_ = kNever;
  if (csr_ & csr::BRE) csr_ |= csr::BRR;
}

SignalNames Pwr::signalNames() const { return {kSignalNames, kSignalCount}; }

void Pwr::crWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  // CWUF clears WUF, CSBF clears SBF; both read 0 (RM0090: "always read as 0").
  if (written & cr::CWUF) csr_ &= ~csr::WUF;
  if (written & cr::CSBF) csr_ &= ~csr::SBF;
  updatePvd(a.cycle);
}

void Pwr::csrWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  advance(a.cycle);
  if ((csr_ & csr::BRE) && !(old & csr::BRE)) brr_at_ = a.cycle + kBrrCycles;
  if (!(csr_ & csr::BRE)) {
    csr_ &= ~csr::BRR;
    brr_at_ = kNever;
  }
  if ((csr_ & csr::EWUP) && !(old & csr::EWUP) && host_.pinLevel(kWakeupPin)) {
    // RM0090: enabling the WKUP pin while it is already high is a wake-up
    // event of its own.
    wakeupEvent();
  }
  listenToWakeupPin();
}

uint32_t Pwr::csrRead(const RegisterAccess &a) {
  advance(a.cycle);
  return (csr_ & ~csr::VOSRDY) | (host_.pllLocked() ? csr::VOSRDY : 0u);
}

void Pwr::updatePvd(uint64_t cycle) {
  const bool low = (cr_ & cr::PVDE) && vdd_mv_ < cr::kPvdThresholdMv[(cr_ & cr::PLS) >> cr::PLS_POS];
  csr_ = low ? csr_ | csr::PVDO : csr_ & ~csr::PVDO;
  // The PVD output goes to EXTI line 16: its rising edge is VDD falling
  // below the threshold.
  host_.driveSignal(block_, kPvdOut, true, low, cycle);
}

void Pwr::setVdd(uint32_t millivolts, uint64_t cycle) {
  vdd_mv_ = millivolts;
  updatePvd(cycle);
}

void Pwr::listenToWakeupPin() { host_.listenToPin(block_, kWakeupPin, (csr_ & csr::EWUP) != 0); }

void Pwr::pinEdge(Pin pin, bool level, uint64_t) {
  // WKUP: a rising edge while EWUP is set.
  if (!(pin == kWakeupPin) || !level || !(csr_ & csr::EWUP)) return;
  wakeupEvent();
}

void Pwr::signalChanged(unsigned signal, bool level, uint64_t) {
  // The RTC's alarm, wake-up, tamper and time stamp interrupts wake the chip
  // from standby (RM0090, "Exiting Standby mode").
  if (signal == kPvdOut || !level) return;
  wakeupEvent();
}

void Pwr::wakeupEvent() {
  csr_ |= csr::WUF;
  if (!standby_) return;
  standby_wakeup_ = true;
  host_.requestSystemReset(ResetCause::StandbyWakeup);
}

DeepSleep Pwr::enterDeepSleep(uint64_t cycle) {
  if (!(cr_ & cr::PDDS)) {
    host_.stopClocks(cycle);
    return DeepSleep::Stop;
  }
  csr_ |= csr::SBF;
  standby_ = true;
  return DeepSleep::Standby;
}

bool Pwr::backupWritable() const { return (cr_ & cr::DBP) != 0; }
bool Pwr::backupRegulatorReady() const { return (csr_ & csr::BRR) != 0; }

}  // namespace boardsim
