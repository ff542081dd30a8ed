// RTC (RM0090, real-time clock) and its 20 backup registers, in the backup
// domain: kept by a system reset and through standby, lost at a backup
// domain reset (RCC_BDCR.BDRST) and at a power cycle without the coin cell.
//
// RTCCLK (LSE, LSI or HSE / RTCPRE, as RCC selects) runs the asynchronous
// prescaler (PREDIV_A + 1) into ck_apre, which runs the synchronous one
// (PREDIV_S + 1, counted down in SSR) into the calendar's 1 Hz ck_spre. The
// calendar is kept as the count of ck_apre ticks since it last started, so
// nothing runs per tick: reads work the time out from the cycle, and the
// alarms and the wake-up timer are events at the cycle their tick comes.
// Registers by their RM0090 names; the calendar in BCD, 24 or 12 hours
// (CR.FMT), with the shadow registers' lock (reading SSR or TR holds DR
// until DR is read) and RSF after each copy (every two RTCCLK periods).
// Writes need PWR_CR.DBP, and all but ISR's flags, TAFCR and the backup
// registers need the key sequence 0xCA, 0x53 in WPR.
//
// Simplified: the smooth and coarse calibrations, the shift register, the
// reference clock input, the sub-second comparison of the alarms and the
// tamper filter and precharge are kept without an effect (each warns once);
// INITF and the alarm and wake-up timer write flags answer at once; the
// calendar counts again from the cycle INIT is cleared; tamper and time
// stamp take edges of their pins (PC13, or PI8 by TAMP1INSEL and TSINSEL),
// and the calibration and alarm outputs on PC13 are not driven.
#include <algorithm>

#include "models/timed_table_model.h"
#include "models/calendar.h"
#include "models/tick_clock.h"

namespace boardsim {
namespace {

enum Offset : uint32_t {
  TR = 0x00,
  DR = 0x04,
  CR = 0x08,
  ISR = 0x0C,
  PRER = 0x10,
  WUTR = 0x14,
  CALIBR = 0x18,
  ALRMAR = 0x1C,
  ALRMBR = 0x20,
  WPR = 0x24,
  SSR = 0x28,
  SHIFTR = 0x2C,
  TSTR = 0x30,
  TSDR = 0x34,
  TSSSR = 0x38,
  CALR = 0x3C,
  TAFCR = 0x40,
  ALRMASSR = 0x44,
  ALRMBSSR = 0x48,
  BKP0R = 0x50,
};
constexpr unsigned kBackupRegisters = 20;

namespace tr {
constexpr uint32_t SU = 0xFu, ST = 7u << 4, MNU = 0xFu << 8, MNT = 7u << 12, HU = 0xFu << 16, HT = 3u << 20,
                   PM = 1u << 22;
constexpr uint32_t WRITABLE = SU | ST | MNU | MNT | HU | HT | PM;  // bits 7, 15, 23..31 reserved
}  // namespace tr
namespace dr {
constexpr uint32_t DU = 0xFu, DT = 3u << 4, MU = 0xFu << 8, MT = 1u << 12, WDU_POS = 13, WDU = 7u << WDU_POS,
                   YU = 0xFu << 16, YT = 0xFu << 20;
constexpr uint32_t WRITABLE = DU | DT | MU | MT | WDU | YU | YT;  // bits 6, 7, 24..31 reserved
constexpr uint32_t RESET = 0x00002101;                            // Monday, 2000-01-01
constexpr uint32_t TIMESTAMP = DU | DT | MU | MT | WDU;           // TSDR has no year
}  // namespace dr
namespace cr {
constexpr uint32_t WUCKSEL = 7u << 0, TSEDGE = 1u << 3, REFCKON = 1u << 4, BYPSHAD = 1u << 5, FMT = 1u << 6,
                   DCE = 1u << 7, ALRAE = 1u << 8, ALRBE = 1u << 9, WUTE = 1u << 10, TSE = 1u << 11, ALRAIE = 1u << 12,
                   ALRBIE = 1u << 13, WUTIE = 1u << 14, TSIE = 1u << 15, ADD1H = 1u << 16, SUB1H = 1u << 17,
                   BKP = 1u << 18, COSEL = 1u << 19, POL = 1u << 20, OSEL = 3u << 21, COE = 1u << 23;
// ADD1H and SUB1H act on the write and read 0; bits 24..31 reserved.
constexpr uint32_t WRITABLE = WUCKSEL | TSEDGE | REFCKON | BYPSHAD | FMT | DCE | ALRAE | ALRBE | WUTE | TSE | ALRAIE |
                              ALRBIE | WUTIE | TSIE | BKP | COSEL | POL | OSEL | COE;
constexpr Field kUnmodelled[] = {{"REFCKON", REFCKON}, {"DCE", DCE}, {"COSEL", COSEL}, {"POL", POL},
                                 {"OSEL", OSEL},       {"COE", COE}, {nullptr, 0}};
/// WUCKSEL: the wake-up timer's clock (0..3 RTCCLK / 16, 8, 4, 2; 4 and 5
/// ck_spre; 6 and 7 ck_spre with 2^16 added to the count).
constexpr unsigned kWakeupRtcDivider[4] = {16, 8, 4, 2};
}  // namespace cr
namespace isr {
constexpr uint32_t ALRAWF = 1u << 0, ALRBWF = 1u << 1, WUTWF = 1u << 2, SHPF = 1u << 3, INITS = 1u << 4, RSF = 1u << 5,
                   INITF = 1u << 6, INIT = 1u << 7, ALRAF = 1u << 8, ALRBF = 1u << 9, WUTF = 1u << 10, TSF = 1u << 11,
                   TSOVF = 1u << 12, TAMP1F = 1u << 13, TAMP2F = 1u << 14, RECALPF = 1u << 16;
// Cleared by writing 0. ISR[13:8] need no key (RM0090, the RTC's write
// protection); RSF does.
constexpr uint32_t FLAGS = ALRAF | ALRBF | WUTF | TSF | TSOVF | TAMP1F | TAMP2F;
constexpr uint32_t OPEN_FLAGS = ALRAF | ALRBF | WUTF | TSF | TSOVF | TAMP1F;
constexpr uint32_t RESET = ALRAWF | ALRBWF | WUTWF;
// No shift and no recalibration is ever pending: both are kept without an
// effect.
constexpr uint32_t NEVER_SET = SHPF | RECALPF;
}  // namespace isr
namespace prer {
constexpr uint32_t PREDIV_S = 0x7FFFu, PREDIV_A_POS = 16, PREDIV_A = 0x7Fu << PREDIV_A_POS;
constexpr uint32_t WRITABLE = PREDIV_S | PREDIV_A;
constexpr uint32_t RESET = 0x007F00FF;  // 128 x 256: 1 Hz from 32.768 kHz
}  // namespace prer
namespace wutr {
constexpr uint32_t WUT = 0xFFFFu;
}
namespace alrm {
constexpr uint32_t MSK1 = 1u << 7, MSK2 = 1u << 15, MSK3 = 1u << 23, WDSEL = 1u << 30, MSK4 = 1u << 31;
constexpr uint32_t DATE = 0x3Fu << 24;  // DT and DU, or WDU with WDSEL
constexpr uint32_t DATE_POS = 24;
}  // namespace alrm
namespace wpr {
constexpr uint32_t KEY = 0xFFu;
constexpr uint32_t kKey1 = 0xCA, kKey2 = 0x53;
}  // namespace wpr
namespace calibr {
constexpr uint32_t WRITABLE = 0x9Fu;  // DCS, DC
constexpr Field kUnmodelled[] = {{"DC", 0x1Fu}, {"DCS", 1u << 7}, {nullptr, 0}};
}  // namespace calibr
namespace shiftr {
constexpr uint32_t WRITABLE = 0x80007FFFu;  // ADD1S, SUBFS
constexpr Field kUnmodelled[] = {{"SUBFS", 0x7FFFu}, {"ADD1S", 1u << 31}, {nullptr, 0}};
}  // namespace shiftr
namespace calr {
constexpr uint32_t WRITABLE = 0xE1FFu;  // CALP, CALW8, CALW16, CALM
constexpr Field kUnmodelled[] = {
    {"CALM", 0x1FFu}, {"CALW16", 1u << 13}, {"CALW8", 1u << 14}, {"CALP", 1u << 15}, {nullptr, 0}};
}  // namespace calr
namespace tafcr {
constexpr uint32_t TAMP1E = 1u << 0, TAMP1TRG = 1u << 1, TAMPIE = 1u << 2, TAMP2E = 1u << 3, TAMP2TRG = 1u << 4,
                   TAMPTS = 1u << 7, TAMPFREQ = 7u << 8, TAMPFLT = 3u << 11, TAMPPRCH = 3u << 13, TAMPPUDIS = 1u << 15,
                   TAMP1INSEL = 1u << 16, TSINSEL = 1u << 17, ALARMOUTTYPE = 1u << 18;
constexpr uint32_t WRITABLE = TAMP1E | TAMP1TRG | TAMPIE | TAMP2E | TAMP2TRG | TAMPTS | TAMPFREQ | TAMPFLT | TAMPPRCH |
                              TAMPPUDIS | TAMP1INSEL | TSINSEL | ALARMOUTTYPE;
constexpr Field kUnmodelled[] = {
    {"TAMPTS", TAMPTS},       {"TAMPFREQ", TAMPFREQ},         {"TAMPFLT", TAMPFLT}, {"TAMPPRCH", TAMPPRCH},
    {"TAMPPUDIS", TAMPPUDIS}, {"ALARMOUTTYPE", ALARMOUTTYPE}, {nullptr, 0}};
}  // namespace tafcr
namespace alrmssr {
constexpr uint32_t SS = 0x7FFFu, MASKSS = 0xFu << 24;
constexpr uint32_t WRITABLE = SS | MASKSS;
constexpr Field kUnmodelled[] = {{"MASKSS", MASKSS}, {"SS", SS}, {nullptr, 0}};
}  // namespace alrmssr

constexpr Pin kPc13{2, 13}, kPi8{8, 8};  // RTC_AF1 and RTC_AF2

// The RTC's interrupt outputs, to EXTI lines 17, 21 and 22 and to the power
// controller (they wake the chip from standby).
enum Signal : unsigned { kAlarm, kTampStamp, kWakeup, kSignalCount };
constexpr const char *kSignalNames[kSignalCount] = {"ALARM", "TAMP_STAMP", "WKUP"};

constexpr uint32_t bcd(int v) { return static_cast<uint32_t>((v / 10) << 4 | (v % 10)); }
constexpr int fromBcd(uint32_t v) { return static_cast<int>((v >> 4) * 10 + (v & 0xFu)); }

constexpr int64_t kSecondsPerDay = 86400;

/// A time of the calendar, broken down.
struct Fields {
  calendar::Date date;
  int weekday;  // 1..7
  int hour, minute, second;
};

class Rtc : public TimedTableModel<Rtc> {
 public:
  explicit Rtc(const ModelArgs &args);

  /// A system reset: only the shadow registers start again (RSF clear), and
  /// the key sequence has to be given again.
  void reset() override;
  void powerOnReset() override;
  void backupDomainReset(uint64_t cycle) override;
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override;
  void advance(uint64_t cycle) override;
  uint64_t nextEvent() const override { return std::min({alarm_at_[0], alarm_at_[1], wakeup_at_}); }
  void clockChanged(uint64_t cycle) override;
  SignalNames signalNames() const override { return {kSignalNames, kSignalCount}; }
  void pinEdge(Pin pin, bool level, uint64_t cycle) override;

 private:
  friend struct RegisterTable<Rtc>;

  // ---- time
  uint64_t ticks(uint64_t cycle) const { return clock_.ticksAt(cycle); }
  uint64_t apreTicks() const { return ((reg(PRER) & prer::PREDIV_A) >> prer::PREDIV_A_POS) + 1u; }
  uint64_t spreApre() const { return (reg(PRER) & prer::PREDIV_S) + 1u; }
  /// ck_apre ticks since the calendar last started counting (0 in INIT).
  uint64_t apreAt(uint64_t cycle) const {
    if (init_) return 0;
    const uint64_t t = ticks(cycle);
    return t > epoch_tick_ ? (t - epoch_tick_) / apreTicks() : 0;
  }
  /// Seconds since 2000-01-01 00:00:00 at `cycle`.
  int64_t secondsAt(uint64_t cycle) const { return base_ + static_cast<int64_t>(apreAt(cycle) / spreApre()); }
  /// SSR at `cycle`: the synchronous prescaler counting down.
  uint32_t subSecondsAt(uint64_t cycle) const {
    return static_cast<uint32_t>(spreApre() - 1 - apreAt(cycle) % spreApre());
  }
  /// RTCCLK ticks in a second of the calendar (ck_spre).
  uint64_t secondTicks() const { return spreApre() * apreTicks(); }
  /// The wake-up timer's period: WUT + 1 ticks of its clock (2^16 more with
  /// WUCKSEL 6 and 7), each that many RTCCLK ticks.
  uint64_t wakeupCount() const { return (reg(WUTR) & wutr::WUT) + 1u + ((cr_ & cr::WUCKSEL) >= 6 ? 0x10000u : 0u); }
  uint64_t wakeupClockTicks() const {
    const uint32_t sel = cr_ & cr::WUCKSEL;
    return sel < 4 ? cr::kWakeupRtcDivider[sel] : secondTicks();
  }
  /// The cycle the calendar reaches `seconds`; kNever when it does not run.
  uint64_t cycleOfSeconds(int64_t seconds) const;
  Fields fields(int64_t seconds) const;
  uint32_t timeWord(const Fields &f) const;
  uint32_t dateWord(const Fields &f) const;
  /// The calendar from TR and DR as written (INIT mode): base_ and the weekday.
  void loadCalendar(uint32_t time, uint32_t date);
  void setCalendar(const CalendarTime &t);

  // ---- events
  void scheduleAlarm(int which, uint64_t cycle);
  bool alarmMatches(uint32_t alarm, const Fields &f) const;
  void scheduleWakeup(uint64_t cycle);
  void updateOutputs(uint64_t cycle);
  void listenToPins();
  void timestamp(uint64_t cycle);

  // ---- hooks
  uint32_t trRead(const RegisterAccess &a);
  uint32_t drRead(const RegisterAccess &a);
  uint32_t ssrRead(const RegisterAccess &a);
  /// A read of SSR or TR: TR and DR held at `cycle`'s values until DR is read.
  void latchShadows(uint64_t cycle);
  uint32_t isrRead(const RegisterAccess &a);
  void crWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void isrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void prerWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void alarmWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void wutrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void wprWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void tafcrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  /// Whether a write to the register at `offset` needs the key.
  static bool keyProtected(uint32_t offset);

  const BoardOptions &opt_;
  uint32_t &cr_, &isr_;
  TickClock clock_;
  uint64_t last_cycle_ = 0;
  // The calendar: base_ seconds at epoch_tick_ (prescalers at 0 there).
  int64_t base_ = 0;
  int64_t weekday_day0_ = 1;  // the weekday 2000-01-01 has in this calendar (WDU is the firmware's)
  uint64_t epoch_tick_ = 0;
  bool init_ = false;
  uint64_t rsf_tick_ = 0;  // RSF reads 1 from this RTCCLK tick on
  // The shadow registers held by a read of SSR or TR until DR is read.
  bool locked_ = false;
  uint32_t locked_tr_ = 0, locked_dr_ = 0;
  int key_step_ = 0;  // of the WPR sequence: 2 unlocked
  bool warned_dbp_ = false, warned_key_ = false;
  uint64_t alarm_at_[2] = {kNever, kNever};
  int64_t alarm_second_[2] = {0, 0};
  uint64_t wakeup_at_ = kNever;
  uint64_t wakeup_tick_ = 0;  // RTCCLK tick of the next wake-up
  std::array<Pin, 2> listened_{kNoPin(), kNoPin()};
  static constexpr Pin kNoPin() { return Pin{0xFF, 0xFF}; }
};

}  // namespace

template <>
struct RegisterTable<Rtc> {
  static constexpr Register<Rtc> kRows[] = {
      Register<Rtc>(TR, "TR").rw(tr::WRITABLE).onRead(&Rtc::trRead),
      Register<Rtc>(DR, "DR").reset(dr::RESET).rw(dr::WRITABLE).onRead(&Rtc::drRead),
      Register<Rtc>(CR, "CR").rw(cr::WRITABLE).unmodelled(cr::kUnmodelled).onWrite(&Rtc::crWritten),
      Register<Rtc>(ISR, "ISR")
          .reset(isr::RESET)
          .rw(isr::INIT)
          .w0c(isr::FLAGS | isr::RSF)
          .onRead(&Rtc::isrRead)
          .onWrite(&Rtc::isrWritten),
      Register<Rtc>(PRER, "PRER").reset(prer::RESET).rw(prer::WRITABLE).onWrite(&Rtc::prerWritten),
      Register<Rtc>(WUTR, "WUTR").reset(wutr::WUT).rw(wutr::WUT).onWrite(&Rtc::wutrWritten),
      Register<Rtc>(CALIBR, "CALIBR").rw(calibr::WRITABLE).unmodelled(calibr::kUnmodelled),
      Register<Rtc>(ALRMAR, "ALRMAR").rw(0xFFFFFFFFu).onWrite(&Rtc::alarmWritten),
      Register<Rtc>(ALRMBR, "ALRMBR").rw(0xFFFFFFFFu).onWrite(&Rtc::alarmWritten),
      Register<Rtc>(WPR, "WPR").rw(wpr::KEY).onWrite(&Rtc::wprWritten),
      Register<Rtc>(SSR, "SSR").onRead(&Rtc::ssrRead),
      Register<Rtc>(SHIFTR, "SHIFTR").rw(shiftr::WRITABLE).unmodelled(shiftr::kUnmodelled),
      Register<Rtc>(TSTR, "TSTR"),
      Register<Rtc>(TSDR, "TSDR"),
      Register<Rtc>(TSSSR, "TSSSR"),
      Register<Rtc>(CALR, "CALR").rw(calr::WRITABLE).unmodelled(calr::kUnmodelled),
      Register<Rtc>(TAFCR, "TAFCR").rw(tafcr::WRITABLE).unmodelled(tafcr::kUnmodelled).onWrite(&Rtc::tafcrWritten),
      Register<Rtc>(ALRMASSR, "ALRMASSR").rw(alrmssr::WRITABLE).unmodelled(alrmssr::kUnmodelled),
      Register<Rtc>(ALRMBSSR, "ALRMBSSR").rw(alrmssr::WRITABLE).unmodelled(alrmssr::kUnmodelled),
      Register<Rtc>(BKP0R, "BKP#R").array(kBackupRegisters).rw(0xFFFFFFFFu),
  };
};

namespace {

Rtc::Rtc(const ModelArgs &args) : TimedTableModel(args), opt_(args.options), cr_(reg(CR)), isr_(reg(ISR)) {
  powerOnReset();
}

void Rtc::reset() {
  locked_ = false;
  key_step_ = 0;
  rsf_tick_ = ticks(last_cycle_) + 2;
}

void Rtc::powerOnReset() {
  // A power-on's warnings may be given again.
  regs_.forgetWarnings();
  warned_dbp_ = warned_key_ = false;
  // A power cycle with the coin cell keeps the RTC running on VBAT.
  if (host_.resetCause() == ResetCause::PowerCycle && opt_.coin_cell) {
    reset();
    return;
  }
  last_cycle_ = 0;
  backupDomainReset(0);
  if (opt_.rtc_start) setCalendar(*opt_.rtc_start);
}

void Rtc::backupDomainReset(uint64_t cycle) {
  TableModel::reset();
  last_cycle_ = std::max(last_cycle_, cycle);
  clock_.restart(last_cycle_);
  init_ = locked_ = false;
  key_step_ = 0;
  epoch_tick_ = rsf_tick_ = 0;
  loadCalendar(0, dr::RESET);
  alarm_at_[0] = alarm_at_[1] = wakeup_at_ = kNever;
  listenToPins();
  updateOutputs(last_cycle_);
}

void Rtc::setCalendar(const CalendarTime &t) {
  const Fields f{calendar::Date{t.year - 2000, t.month, t.day}, t.weekday(), t.hour, t.minute, t.second};
  loadCalendar(timeWord(f), dateWord(f));
}

// ------------------------------------------------------------------ time

Fields Rtc::fields(int64_t seconds) const {
  const int64_t days = seconds / kSecondsPerDay, in_day = seconds % kSecondsPerDay;
  Fields f{calendar::dateOf(days), static_cast<int>((weekday_day0_ - 1 + days) % 7) + 1,
           static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60)};
  return f;
}

uint32_t Rtc::timeWord(const Fields &f) const {
  int hour = f.hour;
  uint32_t pm = 0;
  if (cr_ & cr::FMT) {
    // 12-hour format: 12 AM is midnight, 12 PM noon.
    pm = hour >= 12 ? tr::PM : 0;
    hour = hour % 12 == 0 ? 12 : hour % 12;
  }
  return pm | bcd(hour) << 16 | bcd(f.minute) << 8 | bcd(f.second);
}

uint32_t Rtc::dateWord(const Fields &f) const {
  return bcd(f.date.year) << 16 | static_cast<uint32_t>(f.weekday) << dr::WDU_POS | bcd(f.date.month) << 8 |
         bcd(f.date.day);
}

void Rtc::loadCalendar(uint32_t time, uint32_t date) {
  int hour = fromBcd((time & (tr::HT | tr::HU)) >> 16);
  if (cr_ & cr::FMT) hour = hour % 12 + ((time & tr::PM) ? 12 : 0);
  const int minute = fromBcd((time & (tr::MNT | tr::MNU)) >> 8), second = fromBcd(time & (tr::ST | tr::SU));
  calendar::Date d{fromBcd((date & (dr::YT | dr::YU)) >> 16), fromBcd((date & (dr::MT | dr::MU)) >> 8),
                   fromBcd(date & (dr::DT | dr::DU))};
  // Fields out of range are the firmware's fault; they are kept inside the
  // calendar's ranges so that it still counts.
  d.month = std::clamp(d.month, 1, 12);
  d.day = std::clamp(d.day, 1, calendar::daysInMonth(d.year, d.month));
  const int64_t days = calendar::daysOf(d);
  base_ = days * kSecondsPerDay + std::clamp(hour, 0, 23) * 3600 + std::clamp(minute, 0, 59) * 60 +
          std::clamp(second, 0, 59);
  const int64_t wdu = std::clamp<int64_t>((date & dr::WDU) >> dr::WDU_POS, 1, 7);
  weekday_day0_ = ((wdu - 1 - days % 7) % 7 + 7) % 7 + 1;
  reg(TR) = time & tr::WRITABLE;
  reg(DR) = date & dr::WRITABLE;
  // INITS: the year is not 0 (RM0090).
  isr_ = (date & (dr::YT | dr::YU)) ? isr_ | isr::INITS : isr_ & ~isr::INITS;
}

uint64_t Rtc::cycleOfSeconds(int64_t seconds) const {
  if (init_ || seconds <= base_) return kNever;
  const uint64_t tick = epoch_tick_ + static_cast<uint64_t>(seconds - base_) * secondTicks();
  return clock_.cycleOfTick(tick);
}

void Rtc::clockChanged(uint64_t cycle) {
  advance(cycle);
  clock_.rebase(cycle, host_.rtcClockHz(), host_.coreHz());
  scheduleAlarm(0, cycle);
  scheduleAlarm(1, cycle);
  // The wake-up timer keeps its next tick; its cycle follows the new rates.
  if (cr_ & cr::WUTE) wakeup_at_ = clock_.cycleOfTick(wakeup_tick_);
}

void Rtc::advance(uint64_t cycle) {
  last_cycle_ = std::max(last_cycle_, cycle);
  bool changed = false;
  for (int k = 0; k < 2; ++k) {
    if (cycle < alarm_at_[k]) continue;
    isr_ |= k == 0 ? isr::ALRAF : isr::ALRBF;
    changed = true;
    scheduleAlarm(k, alarm_at_[k]);
  }
  while (cycle >= wakeup_at_) {
    isr_ |= isr::WUTF;
    changed = true;
    wakeup_tick_ += wakeupCount() * wakeupClockTicks();
    wakeup_at_ = clock_.cycleOfTick(wakeup_tick_);
  }
  if (changed) updateOutputs(cycle);
}

void Rtc::scheduleAlarm(int k, uint64_t cycle) {
  const uint32_t enable = k == 0 ? cr::ALRAE : cr::ALRBE;
  alarm_at_[k] = kNever;
  if (!(cr_ & enable) || init_ || !clock_.running()) return;
  const uint32_t alarm = reg(k == 0 ? ALRMAR : ALRMBR);
  const bool seconds_masked = alarm & alrm::MSK1;
  // The next second after the one under way at `cycle` whose fields match,
  // searched minute by minute over a little more than a month (a date alarm
  // matches once in any 31 days).
  const int64_t from = secondsAt(cycle) + 1;
  const int64_t first_minute = from - from % 60;
  for (int64_t minute = first_minute; minute < first_minute + (32 * 1440 + 1) * int64_t{60}; minute += 60) {
    const Fields f = fields(minute);
    if (!alarmMatches(alarm, f)) continue;
    int64_t at = seconds_masked ? std::max(minute, from) : minute + fromBcd(alarm & (tr::ST | tr::SU));
    if (at < from) continue;
    alarm_second_[k] = at;
    alarm_at_[k] = cycleOfSeconds(at);
    return;
  }
}

bool Rtc::alarmMatches(uint32_t alarm, const Fields &f) const {
  if (!(alarm & alrm::MSK2) && fromBcd((alarm & (tr::MNT | tr::MNU)) >> 8) != f.minute) return false;
  if (!(alarm & alrm::MSK3)) {
    int hour = fromBcd((alarm & (tr::HT | tr::HU)) >> 16);
    if (cr_ & cr::FMT) hour = hour % 12 + ((alarm & tr::PM) ? 12 : 0);
    if (hour != f.hour) return false;
  }
  if (!(alarm & alrm::MSK4)) {
    const uint32_t date = (alarm & alrm::DATE) >> alrm::DATE_POS;
    if (alarm & alrm::WDSEL) {
      if (static_cast<int>(date & 0xFu) != f.weekday) return false;
    } else if (fromBcd(date) != f.date.day) {
      return false;
    }
  }
  return true;
}

void Rtc::scheduleWakeup(uint64_t cycle) {
  wakeup_at_ = kNever;
  if (!(cr_ & cr::WUTE) || !clock_.running()) return;
  const uint64_t now = ticks(cycle), per = wakeupClockTicks();
  if ((cr_ & cr::WUCKSEL) < 4) {
    wakeup_tick_ = now + wakeupCount() * per;
  } else {
    // ck_spre: the count runs from the calendar's next second.
    const uint64_t since = now > epoch_tick_ ? (now - epoch_tick_) % per : 0;
    wakeup_tick_ = now + (per - since) + (wakeupCount() - 1) * per;
  }
  wakeup_at_ = clock_.cycleOfTick(wakeup_tick_);
}

void Rtc::updateOutputs(uint64_t cycle) {
  const bool alarm = ((isr_ & isr::ALRAF) && (cr_ & cr::ALRAIE)) || ((isr_ & isr::ALRBF) && (cr_ & cr::ALRBIE));
  const bool stamp = ((isr_ & (isr::TSF | isr::TSOVF)) && (cr_ & cr::TSIE)) ||
                     ((isr_ & (isr::TAMP1F | isr::TAMP2F)) && (reg(TAFCR) & tafcr::TAMPIE));
  const bool wakeup = (isr_ & isr::WUTF) && (cr_ & cr::WUTIE);
  host_.driveSignal(block_, kAlarm, true, alarm, cycle);
  host_.driveSignal(block_, kTampStamp, true, stamp, cycle);
  host_.driveSignal(block_, kWakeup, true, wakeup, cycle);
}

// ------------------------------------------------------------------ tamper, time stamp

void Rtc::listenToPins() {
  const uint32_t t = reg(TAFCR);
  // Tamper 1 and the time stamp on PC13 or PI8 (TAMP1INSEL, TSINSEL),
  // tamper 2 on PI8.
  const Pin tamp1 = (t & tafcr::TAMP1INSEL) ? kPi8 : kPc13, stamp = (t & tafcr::TSINSEL) ? kPi8 : kPc13;
  std::array<Pin, 2> want{kNoPin(), kNoPin()};
  if ((t & tafcr::TAMP1E && tamp1 == kPc13) || ((cr_ & cr::TSE) && stamp == kPc13)) want[0] = kPc13;
  if ((t & tafcr::TAMP1E && tamp1 == kPi8) || (t & tafcr::TAMP2E) || ((cr_ & cr::TSE) && stamp == kPi8)) want[1] = kPi8;
  for (size_t k = 0; k < want.size(); ++k) {
    if (want[k] == listened_[k]) continue;
    if (!(listened_[k] == kNoPin())) host_.listenToPin(block_, listened_[k], false);
    listened_[k] = want[k];
    if (!(want[k] == kNoPin())) host_.listenToPin(block_, want[k], true);
  }
}

void Rtc::pinEdge(Pin pin, bool level, uint64_t cycle) {
  advance(cycle);
  const uint32_t t = reg(TAFCR);
  const Pin tamp1 = (t & tafcr::TAMP1INSEL) ? kPi8 : kPc13, stamp = (t & tafcr::TSINSEL) ? kPi8 : kPc13;
  // With the filter off a tamper input takes the edge TAMPxTRG selects
  // (0 rising); the time stamp the one TSEDGE selects (0 rising).
  bool tampered = false;
  if ((t & tafcr::TAMP1E) && pin == tamp1 && level == !(t & tafcr::TAMP1TRG)) {
    isr_ |= isr::TAMP1F;
    tampered = true;
  }
  if ((t & tafcr::TAMP2E) && pin == kPi8 && level == !(t & tafcr::TAMP2TRG)) {
    isr_ |= isr::TAMP2F;
    tampered = true;
  }
  if (tampered) {
    // A tamper event erases the backup registers (RM0090).
    for (unsigned k = 0; k < kBackupRegisters; ++k) reg(BKP0R + 4 * k) = 0;
  }
  if ((cr_ & cr::TSE) && pin == stamp && level == !(cr_ & cr::TSEDGE)) timestamp(cycle);
  updateOutputs(cycle);
}

void Rtc::timestamp(uint64_t cycle) {
  if (isr_ & isr::TSF) {
    isr_ |= isr::TSOVF;  // a second event before TSF was cleared
    return;
  }
  const Fields f = fields(secondsAt(cycle));
  reg(TSTR) = timeWord(f);
  reg(TSDR) = dateWord(f) & dr::TIMESTAMP;
  reg(TSSSR) = subSecondsAt(cycle);
  isr_ |= isr::TSF;
}

// ------------------------------------------------------------------ the bus

bool Rtc::keyProtected(uint32_t offset) {
  return offset != WPR && offset != TAFCR && offset != TSTR && offset != TSDR && offset != TSSSR && offset < BKP0R;
}

void Rtc::write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) {
  advance(cycle);
  const uint32_t at = offset & ~3u;
  if (!host_.backupWritable()) {
    if (!warned_dbp_)
      warnRegister("a write to " + regs_.name(at) +
                   " is ignored: the backup domain is write-protected (PWR_CR.DBP is clear); warned once");
    warned_dbp_ = true;
    return;
  }
  if (keyProtected(at) && key_step_ != 2) {
    if (at == ISR) {
      // Without the key only ISR[13:8], the event flags, can be cleared.
      const uint32_t cleared = ~laneValue(offset, value) & laneMask(offset, size) & isr::OPEN_FLAGS;
      isr_ &= ~cleared;
      updateOutputs(cycle);
      return;
    }
    if (!warned_key_)
      warnRegister("a write to " + regs_.name(at) +
                   " is ignored: the RTC's registers are write-protected until 0xCA, 0x53 are written to WPR; "
                   "warned once");
    warned_key_ = true;
    return;
  }
  TableModel::write(offset, size, value, cycle);
  updateOutputs(cycle);
}

void Rtc::latchShadows(uint64_t cycle) {
  const Fields f = fields(secondsAt(cycle));
  locked_tr_ = timeWord(f);
  locked_dr_ = dateWord(f);
  locked_ = true;
}

uint32_t Rtc::trRead(const RegisterAccess &a) {
  if (init_) return reg(TR);
  if ((cr_ & cr::BYPSHAD)) return timeWord(fields(secondsAt(a.cycle)));
  if (!locked_) latchShadows(a.cycle);
  return locked_tr_;
}

uint32_t Rtc::drRead(const RegisterAccess &a) {
  if (init_) return reg(DR);
  if (cr_ & cr::BYPSHAD) return dateWord(fields(secondsAt(a.cycle)));
  // DR read after TR or SSR gives the date of that moment, and frees them.
  const uint32_t value = locked_ ? locked_dr_ : dateWord(fields(secondsAt(a.cycle)));
  locked_ = false;
  return value;
}

uint32_t Rtc::ssrRead(const RegisterAccess &a) {
  const uint32_t ss = subSecondsAt(a.cycle);
  if (init_ || (cr_ & cr::BYPSHAD)) return init_ ? static_cast<uint32_t>(spreApre() - 1) : ss;
  latchShadows(a.cycle);
  return ss;
}

uint32_t Rtc::isrRead(const RegisterAccess &a) {
  uint32_t v = isr_ & ~(isr::ALRAWF | isr::ALRBWF | isr::WUTWF | isr::RSF | isr::INITF | isr::NEVER_SET);
  if (!(cr_ & cr::ALRAE) || init_) v |= isr::ALRAWF;
  if (!(cr_ & cr::ALRBE) || init_) v |= isr::ALRBWF;
  if (!(cr_ & cr::WUTE) || init_) v |= isr::WUTWF;
  if (init_) v |= isr::INITF;
  // RSF: the shadow registers are copied every two RTCCLK periods, not in
  // INIT mode nor with BYPSHAD.
  if (!init_ && !(cr_ & cr::BYPSHAD) && clock_.running() && ticks(a.cycle) >= rsf_tick_) v |= isr::RSF;
  return v;
}

void Rtc::isrWritten(const RegisterAccess &a, uint32_t old, uint32_t written) {
  if ((a.lanes & isr::RSF) && !(written & isr::RSF)) rsf_tick_ = ticks(a.cycle) + 2;
  const bool init = isr_ & isr::INIT;
  if (init && !init_) {
    // INIT mode: the calendar stops at its present value, TR, DR and PRER
    // take writes.
    const Fields f = fields(secondsAt(a.cycle));
    init_ = true;
    reg(TR) = timeWord(f);
    reg(DR) = dateWord(f);
    alarm_at_[0] = alarm_at_[1] = kNever;
  } else if (!init && init_) {
    // Counting starts again from the values written, the prescalers at 0.
    init_ = false;
    epoch_tick_ = ticks(a.cycle);
    loadCalendar(reg(TR), reg(DR));
    rsf_tick_ = epoch_tick_ + 2;
    scheduleAlarm(0, a.cycle);
    scheduleAlarm(1, a.cycle);
  }
  (void)old;
}

void Rtc::crWritten(const RegisterAccess &a, uint32_t old, uint32_t written) {
  // The daylight saving bits move the calendar by an hour, outside INIT.
  if (!init_ && (written & (cr::ADD1H | cr::SUB1H))) {
    const int64_t now = secondsAt(a.cycle);
    if (written & cr::ADD1H) base_ += 3600;
    if ((written & cr::SUB1H) && fields(now).hour > 0) base_ -= 3600;
  }
  // The alarms and the wake-up timer take their registers as they are
  // when enabled.
  if ((old ^ cr_) & (cr::ALRAE | cr::FMT)) scheduleAlarm(0, a.cycle);
  if ((old ^ cr_) & (cr::ALRBE | cr::FMT)) scheduleAlarm(1, a.cycle);
  if ((old ^ cr_) & (cr::WUTE | cr::WUCKSEL)) scheduleWakeup(a.cycle);
  if ((old ^ cr_) & cr::TSE) listenToPins();
}

void Rtc::prerWritten(const RegisterAccess &, uint32_t old, uint32_t) {
  // The prescalers take writes in INIT mode only.
  if (!init_) reg(PRER) = old;
}

void Rtc::alarmWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  // An alarm's register takes writes while the alarm is off (its write
  // flag set) or in INIT mode.
  const uint32_t enable = a.offset == ALRMAR ? cr::ALRAE : cr::ALRBE;
  if ((cr_ & enable) && !init_) reg(a.offset) = old;
}

void Rtc::wutrWritten(const RegisterAccess &, uint32_t old, uint32_t) {
  if ((cr_ & cr::WUTE) && !init_) reg(WUTR) = old;
}

void Rtc::wprWritten(const RegisterAccess &, uint32_t, uint32_t) {
  const uint32_t key = reg(WPR) & wpr::KEY;
  // 0xCA then 0x53 unlocks; any other write locks again.
  if (key == wpr::kKey1) {
    key_step_ = 1;
  } else if (key == wpr::kKey2 && key_step_ == 1) {
    key_step_ = 2;
  } else {
    key_step_ = 0;
  }
  reg(WPR) = 0;  // write-only
}

void Rtc::tafcrWritten(const RegisterAccess &, uint32_t, uint32_t) { listenToPins(); }

}  // namespace

std::unique_ptr<Model> makeRtc(const ModelArgs &args) { return makeModel<Rtc>(args); }

}  // namespace boardsim
