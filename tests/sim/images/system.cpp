// Probe image of the power controller, the external interrupts, the RTC and
// the watchdogs, written from RM0090's register descriptions. The test
// runs to main, writes g_mode, and lets the image run that scenario:
//   1 EXTI: K0 (PE4, falling) and WK_UP (PA0, rising) as EXTI4 and EXTI0
//   2 the same with EXTICR2 selecting port A for line 4 (PA4 in place of PE4)
//   3 WFE woken by an event of line 0 (EMR), no interrupt
//   4 stop mode from the HSE, woken by EXTI0; the clock after it
//   5 standby with EWUP, BKP0R and a RAM marker written first
//   6 a vendor-style clock, LSE and RTC start-up: 168 MHz from the PLL,
//     VOSRDY, DBP, LSERDY, RTCSEL, INITF, the time set, RSF; g_status
//   7 the calendar read at every RTC wake-up (1 s, ck_spre) in WFI
//   8 alarm A (seconds = 05) through EXTI line 17 in WFI
//   9 stop mode woken by the RTC wake-up each second, counting wakes
//  10 the same second by second, polling WUTF without sleeping
//  11 the IWDG at 1 s (prescaler 32, reload 999), refreshed three times
//  12 the WWDG's early wake-up interrupt, refreshed twice, then left to reset
//  13 standby woken by the RTC's wake-up timer (1 s), BKP0R written first
// Handlers read DWT_CYCCNT first thing (it counts from main's first lines);
// records go to the g_ arrays, at most eight of each.
#include <stdint.h>

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }

constexpr uint32_t kRcc = 0x40023800, kPwr = 0x40007000, kExti = 0x40013C00, kSyscfg = 0x40013800;
constexpr uint32_t kRtc = 0x40002800, kIwdg = 0x40003000, kWwdg = 0x40002C00, kFlash = 0x40023C00;
constexpr uint32_t kGpioa = 0x40020000, kGpioe = 0x40021000;
constexpr uint32_t kScr = 0xE000ED10, kIser0 = 0xE000E100, kIser1 = 0xE000E104, kCyccnt = 0xE0001004;

// RCC
constexpr uint32_t kCr = 0x00, kPllcfgr = 0x04, kCfgr = 0x08, kAhb1enr = 0x30, kApb1enr = 0x40, kApb2enr = 0x44;
constexpr uint32_t kBdcr = 0x70;
constexpr uint32_t kHseon = 1u << 16, kHserdy = 1u << 17, kPllon = 1u << 24, kPllrdy = 1u << 25;
constexpr uint32_t kLseon = 1u << 0, kLserdy = 1u << 1, kRtcselLse = 1u << 8, kRtcen = 1u << 15;
constexpr uint32_t kPwren = 1u << 28, kWwdgen = 1u << 11, kSyscfgen = 1u << 14;
// PWR
constexpr uint32_t kPwrCr = 0x0, kPwrCsr = 0x4;
constexpr uint32_t kLpds = 1u << 0, kPdds = 1u << 1, kCwuf = 1u << 2, kDbp = 1u << 8, kVos = 1u << 14;
constexpr uint32_t kEwup = 1u << 8, kVosrdy = 1u << 14;
// EXTI
constexpr uint32_t kImr = 0x00, kEmr = 0x04, kRtsr = 0x08, kFtsr = 0x0C, kPr = 0x14;
// RTC
constexpr uint32_t kTr = 0x00, kDr = 0x04, kRtcCr = 0x08, kIsr = 0x0C, kPrer = 0x10, kWutr = 0x14, kAlrmar = 0x1C;
constexpr uint32_t kWpr = 0x24, kBkp0r = 0x50;
constexpr uint32_t kInit = 1u << 7, kInitf = 1u << 6, kRsf = 1u << 5, kWutwf = 1u << 2, kWutf = 1u << 10;
constexpr uint32_t kAlraf = 1u << 8;
constexpr uint32_t kWute = 1u << 10, kWutie = 1u << 14, kAlrae = 1u << 8, kAlraie = 1u << 12, kWucksel1Hz = 4;

enum Status : uint32_t {
  kOk = 0,
  kHseTimeout = 1,
  kPllTimeout,
  kVosTimeout,
  kSwitchTimeout,
  kDbpTimeout,
  kLseTimeout,
  kInitTimeout,
  kRsfTimeout,
};

// A vendor-style wait: true once `reg & mask` reads `want`, false after
// `tries` reads (each loop some ten cycles).
bool waitFor(uint32_t address, uint32_t mask, uint32_t want, uint32_t tries) {
  for (uint32_t i = 0; i < tries; ++i)
    if ((reg(address) & mask) == want) return true;
  return false;
}

void rtcUnlock() {
  reg(kRtc + kWpr) = 0xCA;
  reg(kRtc + kWpr) = 0x53;
}

// PWR clock, DBP, the LSE and the RTC on it: the steps every RTC set-up
// starts with.
uint32_t startLseRtc() {
  reg(kRcc + kApb1enr) |= kPwren;
  reg(kPwr + kPwrCr) |= kDbp;
  if (!waitFor(kPwr + kPwrCr, kDbp, kDbp, 1000)) return kDbpTimeout;
  reg(kRcc + kBdcr) |= kLseon;
  if (!waitFor(kRcc + kBdcr, kLserdy, kLserdy, 400000)) return kLseTimeout;
  reg(kRcc + kBdcr) |= kRtcselLse;
  reg(kRcc + kBdcr) |= kRtcen;
  return kOk;
}

void enableIrq(int n) { reg(n < 32 ? kIser0 : kIser1) = 1u << (n & 31); }

[[noreturn]] void sleepForever() {
  for (;;) asm volatile("wfi");
}
}  // namespace

extern "C" {
volatile uint32_t g_mode;
volatile uint32_t g_status;
volatile uint32_t g_count;
volatile uint32_t g_cyccnt[8];
volatile uint32_t g_value[8];
volatile uint32_t g_value2[8];
volatile uint32_t g_sws_after_stop;
volatile uint32_t g_marker;

__attribute__((noinline)) void main_ready() { asm volatile("" ::: "memory"); }
__attribute__((noinline)) void scenario_done() { asm volatile("" ::: "memory"); }
__attribute__((noinline)) void iwdg_last_refresh() { asm volatile("" ::: "memory"); }

void record(uint32_t cyccnt, uint32_t value, uint32_t value2) {
  const uint32_t n = g_count & 7u;
  g_cyccnt[n] = cyccnt;
  g_value[n] = value;
  g_value2[n] = value2;
  ++g_count;
}

void extiRecord(uint32_t cyccnt) {
  const uint32_t pending = reg(kExti + kPr);
  reg(kExti + kPr) = pending;  // rc_w1
  record(cyccnt, pending, 0);
}

void rtcRecord(uint32_t cyccnt, uint32_t isr_flag, uint32_t exti_line) {
  // RM0090: clear the RTC's flag, then the EXTI line.
  reg(kRtc + kIsr) = ~isr_flag;
  reg(kExti + kPr) = 1u << exti_line;
  const uint32_t tr = reg(kRtc + kTr), dr = reg(kRtc + kDr);  // TR first: it holds DR until DR is read
  record(cyccnt, tr, dr);
}
void rtcWakeupRecord(uint32_t cyccnt) { rtcRecord(cyccnt, kWutf, 22); }
void rtcAlarmRecord(uint32_t cyccnt) { rtcRecord(cyccnt, kAlraf, 17); }

void wwdgRecord(uint32_t cyccnt) {
  reg(kWwdg + 0x8) = 0;  // EWIF, rc_w0
  const uint32_t n = g_count;
  record(cyccnt, reg(kWwdg + 0x0) & 0x7Fu, 0);
  // Two refreshes, then the counter is left to run out.
  if (n < 2) reg(kWwdg + 0x0) = 0xFFu;
}
}

// The handlers read CYCCNT before anything else, then go on in C++:
// EXTI0 (IRQ 6), EXTI4 (IRQ 10), RTC_WKUP (IRQ 3, EXTI line 22), RTC_Alarm
// (IRQ 41, EXTI line 17), WWDG (IRQ 0).
asm(R"(
  .syntax unified
  .thumb
  .macro cyccnt_first handler, then
  .text
  .global \handler
  .thumb_func
  .type \handler, %function
\handler:
  ldr r1, =0xE0001004
  ldr r0, [r1]
  b \then
  .ltorg
  .endm
  cyccnt_first IRQ6_Handler, extiRecord
  cyccnt_first IRQ10_Handler, extiRecord
  cyccnt_first IRQ3_Handler, rtcWakeupRecord
  cyccnt_first IRQ41_Handler, rtcAlarmRecord
  cyccnt_first IRQ0_Handler, wwdgRecord
)");

extern "C" {
[[noreturn]] static void longLoop() {
  // A long block, so an edge falls inside it rather than at its end.
  for (;;) asm volatile(".rept 40\n adds r3, r3, #1\n .endr" ::: "r3", "cc");
}

static void extiButtons(uint32_t line4_port) {
  reg(kRcc + kAhb1enr) |= (1u << 0) | (1u << 4);  // GPIOA, GPIOE
  reg(kRcc + kApb2enr) |= kSyscfgen;
  reg(kGpioe + 0x0C) = (reg(kGpioe + 0x0C) & ~(3u << 8)) | (1u << 8);  // PE4 pull-up: K0 to ground
  reg(kGpioa + 0x0C) = (reg(kGpioa + 0x0C) & ~3u) | 2u;                // PA0 pull-down: WK_UP to VDD
  reg(kSyscfg + 0x0C) = line4_port;                                    // EXTICR2: EXTI4
  reg(kSyscfg + 0x08) = 0;                                             // EXTICR1: EXTI0 on PA0
  reg(kExti + kRtsr) = 1u << 0;
  reg(kExti + kFtsr) = 1u << 4;
  reg(kExti + kImr) = (1u << 0) | (1u << 4);
  enableIrq(6);
  enableIrq(10);
  longLoop();
}

static void wfeEvents() {
  reg(kRcc + kAhb1enr) |= 1u << 0;
  reg(kRcc + kApb2enr) |= kSyscfgen;
  reg(kGpioa + 0x0C) = (reg(kGpioa + 0x0C) & ~3u) | 2u;
  reg(kExti + kRtsr) = 1u << 0;
  reg(kExti + kEmr) = 1u << 0;
  asm volatile("sev\n wfe" ::: "memory");  // the event register starts clear
  for (;;) {
    asm volatile("wfe" ::: "memory");
    record(reg(kCyccnt), reg(kExti + kPr), 0);
  }
}

static void stopMode() {
  reg(kRcc + kCr) |= kHseon;
  if (!waitFor(kRcc + kCr, kHserdy, kHserdy, 100000)) {
    g_status = kHseTimeout;
    scenario_done();
  }
  reg(kRcc + kCfgr) = (reg(kRcc + kCfgr) & ~3u) | 1u;  // SW: HSE
  waitFor(kRcc + kCfgr, 0xCu, 0x4u, 1000);
  reg(kRcc + kAhb1enr) |= 1u << 0;
  reg(kRcc + kApb2enr) |= kSyscfgen;
  reg(kRcc + kApb1enr) |= kPwren;
  reg(kGpioa + 0x0C) = (reg(kGpioa + 0x0C) & ~3u) | 2u;
  reg(kExti + kRtsr) = 1u << 0;
  reg(kExti + kImr) = 1u << 0;
  enableIrq(6);
  reg(kPwr + kPwrCr) = (reg(kPwr + kPwrCr) & ~kPdds) | kLpds;
  reg(kScr) |= 1u << 2;  // SLEEPDEEP
  asm volatile("wfi" ::: "memory");
  reg(kScr) &= ~(1u << 2);
  g_sws_after_stop = reg(kRcc + kCfgr) & 0xCu;
  scenario_done();
  sleepForever();
}

static void standby() {
  reg(kRcc + kApb1enr) |= kPwren;
  reg(kPwr + kPwrCr) |= kDbp;
  reg(kRtc + kBkp0r) = 0xB0DE;
  g_marker = 0x600D;
  reg(kPwr + kPwrCsr) |= kEwup;
  reg(kPwr + kPwrCr) |= kCwuf | kPdds;
  reg(kScr) |= 1u << 2;
  scenario_done();
  asm volatile("wfi" ::: "memory");
  g_status = 0xDEAD;  // standby never returns here
  for (;;) {}
}

static void standbyUntilRtcWakeup() {
  g_status = startLseRtc();
  if (g_status != kOk) scenario_done();
  reg(kRtc + kBkp0r) = 0x57DB;
  rtcUnlock();
  reg(kRtc + kRtcCr) &= ~kWute;
  waitFor(kRtc + kIsr, kWutwf, kWutwf, 1000);
  reg(kRtc + kWutr) = 0;
  reg(kRtc + kRtcCr) = (reg(kRtc + kRtcCr) & ~7u) | kWucksel1Hz | kWute | kWutie;
  reg(kRtc + kWpr) = 0xFF;
  reg(kPwr + kPwrCr) |= kCwuf | kPdds;
  reg(kScr) |= 1u << 2;
  scenario_done();
  asm volatile("wfi" ::: "memory");
  g_status = 0xDEAD;
  for (;;) {}
}

static uint32_t vendorClockAndRtc() {
  reg(kRcc + kApb1enr) |= kPwren;
  reg(kPwr + kPwrCr) |= kVos;  // scale 1, as the vendor's clock set-up writes it
  reg(kRcc + kCr) |= kHseon;
  if (!waitFor(kRcc + kCr, kHserdy, kHserdy, 100000)) return kHseTimeout;
  // 8 MHz / 8 * 336 / 2 = 168 MHz, /7 = 48 MHz.
  reg(kRcc + kPllcfgr) = 8u | (336u << 6) | (0u << 16) | (1u << 22) | (7u << 24);
  reg(kRcc + kCr) |= kPllon;
  if (!waitFor(kRcc + kCr, kPllrdy, kPllrdy, 100000)) return kPllTimeout;
  if (!waitFor(kPwr + kPwrCsr, kVosrdy, kVosrdy, 100000)) return kVosTimeout;
  reg(kFlash + 0x0) = 0x705;                         // five wait states, prefetch and caches
  reg(kRcc + kCfgr) = (5u << 10) | (4u << 13) | 2u;  // APB1 /4, APB2 /2, SW: PLL
  if (!waitFor(kRcc + kCfgr, 0xCu, 0x8u, 100000)) return kSwitchTimeout;
  if (const uint32_t s = startLseRtc()) return s;
  rtcUnlock();
  reg(kRtc + kIsr) = kInit;
  if (!waitFor(kRtc + kIsr, kInitf, kInitf, 100000)) return kInitTimeout;
  reg(kRtc + kPrer) = 0x7Fu << 16 | 0xFFu;
  reg(kRtc + kPrer) = 0x7Fu << 16 | 0xFFu;
  reg(kRtc + kTr) = 0x123456;          // 12:34:56
  reg(kRtc + kDr) = 0x27B015;          // 2027, a Friday (WDU 5), October 15
  reg(kRtc + kRtcCr) &= ~(1u << 6);    // 24-hour format
  reg(kRtc + kIsr) = ~(kInit | kRsf);  // leave INIT, RSF cleared to wait for the first copy
  if (!waitFor(kRtc + kIsr, kRsf, kRsf, 100000)) return kRsfTimeout;
  reg(kRtc + kWpr) = 0xFF;  // locked again
  return kOk;
}

static void rtcWakeups(bool stop, bool poll) {
  g_status = startLseRtc();
  if (g_status != kOk) scenario_done();
  rtcUnlock();
  reg(kRtc + kRtcCr) &= ~kWute;
  waitFor(kRtc + kIsr, kWutwf, kWutwf, 1000);
  reg(kRtc + kWutr) = 0;  // every second
  reg(kRtc + kRtcCr) = (reg(kRtc + kRtcCr) & ~7u) | kWucksel1Hz | kWute | (poll ? 0u : kWutie);
  reg(kRtc + kWpr) = 0xFF;
  if (poll) {
    for (;;) {
      while (!(reg(kRtc + kIsr) & kWutf)) {}
      reg(kRtc + kIsr) = ~kWutf;
      ++g_count;
    }
  }
  reg(kExti + kRtsr) |= 1u << 22;
  reg(kExti + kImr) |= 1u << 22;
  enableIrq(3);
  if (stop) {
    reg(kPwr + kPwrCr) = (reg(kPwr + kPwrCr) & ~kPdds) | kLpds;
    reg(kScr) |= 1u << 2;
  }
  sleepForever();
}

static void rtcAlarm() {
  g_status = startLseRtc();
  if (g_status != kOk) scenario_done();
  rtcUnlock();
  reg(kRtc + kRtcCr) &= ~kAlrae;
  // Seconds 05 of every minute: MSK4, MSK3 and MSK2 set, MSK1 clear.
  reg(kRtc + kAlrmar) = (1u << 31) | (1u << 23) | (1u << 15) | 0x05u;
  reg(kRtc + kRtcCr) |= kAlrae | kAlraie;
  reg(kRtc + kWpr) = 0xFF;
  reg(kExti + kRtsr) |= 1u << 17;
  reg(kExti + kImr) |= 1u << 17;
  enableIrq(41);
  sleepForever();
}

static void iwdg() {
  reg(kIwdg + 0x0) = 0xCCCC;
  reg(kIwdg + 0x0) = 0x5555;
  reg(kIwdg + 0x4) = 3;    // /32: 1 ms a count on the 32 kHz LSI
  reg(kIwdg + 0x8) = 999;  // 1000 counts: 1 s
  while (reg(kIwdg + 0xC) != 0) {}
  for (int k = 0; k < 3; ++k) {
    reg(kIwdg + 0x0) = 0xAAAA;
    for (volatile int i = 0; i < 20000; ++i) {}
  }
  reg(kIwdg + 0x0) = 0xAAAA;
  iwdg_last_refresh();
  sleepForever();
}

static void wwdg() {
  reg(kRcc + kApb1enr) |= kWwdgen;
  // EWI, prescaler 8 (WDGTB 11), window 0x7F: 16 MHz / 4096 / 8 = 488 Hz.
  reg(kWwdg + 0x4) = (1u << 9) | (3u << 7) | 0x7Fu;
  reg(kWwdg + 0x0) = 0xFFu;  // WDGA, T = 0x7F
  enableIrq(0);
  sleepForever();
}

int main() {
  reg(0xE000EDFC) |= 1u << 24;  // DEMCR.TRCENA
  reg(0xE0001000) |= 1u;        // DWT_CTRL.CYCCNTENA
  main_ready();
  switch (g_mode) {
    case 1: extiButtons(4); break;  // EXTICR2 EXTI4 = 0100: PE4
    case 2: extiButtons(0); break;  // 0000: PA4
    case 3: wfeEvents(); break;
    case 4: stopMode(); break;
    case 5: standby(); break;
    case 6:
      g_status = vendorClockAndRtc();
      g_value[0] = reg(kRtc + kTr);
      g_value2[0] = reg(kRtc + kDr);
      scenario_done();
      break;
    case 7: rtcWakeups(false, false); break;
    case 8: rtcAlarm(); break;
    case 9: rtcWakeups(true, false); break;
    case 10: rtcWakeups(false, true); break;
    case 11: iwdg(); break;
    case 12: wwdg(); break;
    case 13: standbyUntilRtcWakeup(); break;
    default: break;
  }
  sleepForever();
}
}
