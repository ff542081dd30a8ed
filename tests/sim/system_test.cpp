// The power controller, the external interrupts and SYSCFG, the backup
// domain with the LSE and the RTC, the watchdogs, stop and standby, and the
// resets from outside, against RM0090's numbers: register pokes through the
// bus where one register shows the fault, the probe image system.elf where
// a program's timing or a reset matters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/cli.h"

namespace {

using namespace boardsim;

constexpr uint32_t kRccCr = 0x40023800, kRccCfgr = 0x40023808, kRccAhb1enr = 0x40023830, kRccApb1enr = 0x40023840,
                   kRccApb2enr = 0x40023844, kRccBdcr = 0x40023870, kRccCsr = 0x40023874;
constexpr uint32_t kPwrCr = 0x40007000, kPwrCsr = 0x40007004;
constexpr uint32_t kExtiImr = 0x40013C00, kExtiRtsr = 0x40013C08, kExtiSwier = 0x40013C10, kExtiPr = 0x40013C14;
constexpr uint32_t kSyscfgMemrmp = 0x40013800, kSyscfgCmpcr = 0x40013820;
constexpr uint32_t kRtc = 0x40002800, kRtcWpr = kRtc + 0x24, kRtcIsr = kRtc + 0x0C, kRtcBkp0 = kRtc + 0x50;
constexpr uint32_t kWwdgCr = 0x40002C00, kWwdgCfr = 0x40002C04;
constexpr uint32_t kBackupSram = 0x40024000;
constexpr uint32_t kAircr = 0xE000ED0C, kIspr0 = 0xE000E200, kCyccnt = 0xE0001004;
constexpr uint32_t kPwren = 1u << 28, kDbp = 1u << 8;
constexpr uint32_t kPinrstf = 1u << 26, kPorrstf = 1u << 27, kSftrstf = 1u << 28, kIwdgrstf = 1u << 29,
                   kWwdgrstf = 1u << 30, kRmvf = 1u << 24;
constexpr Pin kPa0{0, 0}, kPa4{0, 4}, kPe4{4, 4};

// A vector table (SP at the top of SRAM, the reset handler at 0x08000008)
// and `b .`: for tests that only poke registers and let time pass.
void loadIdle(Board &board) {
  ASSERT_TRUE(board.loadBytes(0x08000000, {0x00, 0x00, 0x02, 0x20, 0x09, 0x00, 0x00, 0x08, 0xFE, 0xE7}));
  board.reset();
}

BoardOptions quiet() {
  BoardOptions o;
  o.warnings_to_stderr = false;
  o.lse_startup_ms = 2;  // short: the tests are not about the crystal's 2 s
  return o;
}

// A board on the probe image, at main with g_mode written.
class SystemImage : public ::testing::Test {
 protected:
  void start(uint32_t mode, BoardOptions options = quiet()) {
    board = std::make_unique<Board>(options);
    std::string error;
    ASSERT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/system.elf", &error)) << error;
    ASSERT_EQ(board->runUntilSymbol("main_ready", 100000).reason, StopReason::AddressReached);
    ASSERT_TRUE(board->write32(sym("g_mode"), mode));
    // CYCCNT counts core cycles from main's first lines: its value to the board's count.
    cyccnt_offset = board->cycles() - board->read32(kCyccnt);
  }
  uint32_t sym(const std::string &name) const { return board->symbol(name).value(); }
  uint32_t global(const std::string &name, unsigned k = 0) { return board->read32(sym(name) + 4 * k); }
  uint64_t recordCycle(unsigned k) { return global("g_cyccnt", k) + cyccnt_offset; }
  void toSymbol(const std::string &name, uint64_t max_cycles = 400'000'000) {
    ASSERT_EQ(board->runUntilSymbol(name, max_cycles).reason, StopReason::AddressReached) << name;
  }

  std::unique_ptr<Board> board;
  uint64_t cyccnt_offset = 0;
};

// ---------------------------------------------------------------- reset values

struct ResetValue {
  const char *name;
  uint32_t address;
  uint32_t value;
};

TEST(SystemRegisters, ResetValuesAreTheManuals) {
  Board board(quiet());
  board.write32(kRccApb1enr, kPwren | (1u << 11));  // PWR, WWDG
  board.write32(kRccApb2enr, 1u << 14);             // SYSCFG
  for (const ResetValue &r : {
           ResetValue{"PWR_CR (VOS: scale 1)", kPwrCr, 0x00004000},
           ResetValue{"PWR_CSR", kPwrCsr, 0},
           ResetValue{"EXTI_IMR", kExtiImr, 0},
           ResetValue{"EXTI_PR", kExtiPr, 0},
           ResetValue{"SYSCFG_MEMRMP (boot from flash)", kSyscfgMemrmp, 0},
           ResetValue{"SYSCFG_EXTICR1", 0x40013808, 0},
           ResetValue{"RTC_TR", kRtc + 0x00, 0},
           ResetValue{"RTC_DR (Monday 2000-01-01)", kRtc + 0x04, 0x00002101},
           ResetValue{"RTC_CR", kRtc + 0x08, 0},
           ResetValue{"RTC_ISR (ALRAWF, ALRBWF, WUTWF)", kRtcIsr, 0x00000007},
           ResetValue{"RTC_PRER", kRtc + 0x10, 0x007F00FF},
           ResetValue{"RTC_WUTR", kRtc + 0x14, 0x0000FFFF},
           ResetValue{"IWDG_PR", 0x40003004, 0},
           ResetValue{"IWDG_RLR", 0x40003008, 0x00000FFF},
           ResetValue{"IWDG_SR", 0x4000300C, 0},
           ResetValue{"WWDG_CR", kWwdgCr, 0x0000007F},
           ResetValue{"WWDG_CFR", kWwdgCfr, 0x0000007F},
           ResetValue{"RCC_BDCR", kRccBdcr, 0},
       })
    EXPECT_EQ(board.read32(r.address), r.value) << r.name;
  EXPECT_TRUE(board.warnings().empty()) << board.warnings().front();
}

// ---------------------------------------------------------------- the backup domain

class BackupDomain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(loadIdle(board));
    board.write32(kRccApb1enr, kPwren);
  }
  void allowWrites() { ASSERT_TRUE(board.write32(kPwrCr, board.read32(kPwrCr) | kDbp)); }
  void systemReset() {
    board.write32(kAircr, 0x05FA0004);  // SYSRESETREQ
    board.runCycles(100);
    board.write32(kRccApb1enr, kPwren);
  }
  Board board{quiet()};
};

TEST_F(BackupDomain, WritesNeedDbp) {
  // Before DBP: RCC_BDCR, the backup registers and the backup SRAM keep
  // their values, each warning once.
  board.write32(kRccAhb1enr, 1u << 18);  // BKPSRAMEN
  board.write32(kRccBdcr, 1u << 0);
  board.write32(kRtcBkp0, 0x1234);
  board.write32(kBackupSram, 0x5678);
  EXPECT_EQ(board.read32(kRccBdcr), 0u);
  EXPECT_EQ(board.read32(kRtcBkp0), 0u);
  EXPECT_NE(board.read32(kBackupSram), 0x5678u);
  EXPECT_EQ(board.warnings().size(), 3u);
  allowWrites();
  EXPECT_EQ(board.read32(kPwrCr) & kDbp, kDbp) << "DBP reads back";
  board.write32(kRtcBkp0, 0x1234);
  board.write32(kBackupSram, 0x5678);
  EXPECT_EQ(board.read32(kRtcBkp0), 0x1234u);
  EXPECT_EQ(board.read32(kBackupSram), 0x5678u);
}

TEST_F(BackupDomain, TheLseIsReadyAfterItsStartUpAndNeverWithoutTheCrystal) {
  for (bool fitted : {true, false}) {
    BoardOptions o = quiet();
    o.lse_fitted = fitted;
    Board b(o);
    ASSERT_NO_FATAL_FAILURE(loadIdle(b));
    b.write32(kRccApb1enr, kPwren);
    b.write32(kPwrCr, kDbp);
    b.write32(kRccBdcr, 1u << 0);  // LSEON
    // 2 ms at the 16 MHz HSI: 32000 cycles.
    b.runCycles(31000);
    EXPECT_EQ(b.read32(kRccBdcr) & 2u, 0u) << "LSERDY before the start-up ends";
    b.runCycles(2000);
    EXPECT_EQ(b.read32(kRccBdcr) & 2u, fitted ? 2u : 0u) << (fitted ? "crystal fitted" : "no crystal");
  }
}

TEST_F(BackupDomain, RtcselIsSetOnceUntilABackupDomainReset) {
  allowWrites();
  board.write32(kRccBdcr, 1u << 8);  // RTCSEL: LSE
  board.write32(kRccBdcr, 2u << 8);  // LSI: refused, RTCSEL stays
  EXPECT_EQ(board.read32(kRccBdcr) & (3u << 8), 1u << 8);
  board.write32(kRtcBkp0 + 4 * 19, 0xCAFE);
  board.write32(kRccBdcr, 1u << 16);  // BDRST
  board.write32(kRccBdcr, 0);
  EXPECT_EQ(board.read32(kRccBdcr), 0u);
  EXPECT_EQ(board.read32(kRtcBkp0 + 4 * 19), 0u) << "the backup registers go with the domain";
  board.write32(kRccBdcr, 2u << 8);
  EXPECT_EQ(board.read32(kRccBdcr) & (3u << 8), 2u << 8);
}

TEST_F(BackupDomain, BackupRegistersAndSramSurviveASystemReset) {
  allowWrites();
  board.write32(kRccAhb1enr, 1u << 18);
  for (unsigned k = 0; k < 20; ++k) board.write32(kRtcBkp0 + 4 * k, 0xB0000000u + k);
  board.write32(kBackupSram + 0xFFC, 0x5A5A1234);
  systemReset();
  EXPECT_EQ(board.read32(kRccCsr) & kSftrstf, kSftrstf);
  for (unsigned k = 0; k < 20; ++k) EXPECT_EQ(board.read32(kRtcBkp0 + 4 * k), 0xB0000000u + k) << "BKP" << k << "R";
  board.write32(kRccAhb1enr, 1u << 18);
  EXPECT_EQ(board.read32(kBackupSram + 0xFFC), 0x5A5A1234u);
}

// ---------------------------------------------------------------- the RTC's protection

TEST_F(BackupDomain, RtcRegistersNeedTheKeySequence) {
  allowWrites();
  const uint32_t kRtcCr = kRtc + 0x08;
  board.write32(kRtcCr, 1u << 6);  // FMT without the key: ignored
  EXPECT_EQ(board.read32(kRtcCr), 0u);
  for (uint32_t wrong : {0x53u, 0xCAu}) board.write32(kRtcWpr, wrong);  // in the wrong order
  board.write32(kRtcCr, 1u << 6);
  EXPECT_EQ(board.read32(kRtcCr), 0u) << "0x53 then 0xCA unlocks nothing";
  board.write32(kRtcWpr, 0xCA);
  board.write32(kRtcWpr, 0x53);
  board.write32(kRtcCr, 1u << 6);
  EXPECT_EQ(board.read32(kRtcCr), 1u << 6);
  board.write32(kRtcWpr, 0xFF);  // any other key locks again
  board.write32(kRtcCr, 0);
  EXPECT_EQ(board.read32(kRtcCr), 1u << 6);
  // INIT takes the key too; INITF follows it.
  board.write32(kRtcIsr, 1u << 7);
  EXPECT_EQ(board.read32(kRtcIsr) & (1u << 6), 0u);
  board.write32(kRtcWpr, 0xCA);
  board.write32(kRtcWpr, 0x53);
  board.write32(kRtcIsr, 1u << 7);
  EXPECT_EQ(board.read32(kRtcIsr) & (1u << 6), 1u << 6) << "INITF";
}

TEST_F(BackupDomain, TimeStampAndTamperComeFromTheirPin) {
  allowWrites();
  board.write32(kRccBdcr, 1u << 0);                             // LSEON
  board.runUntilMs(3);                                          // past its 2 ms
  board.write32(kRccBdcr, (1u << 0) | (1u << 8) | (1u << 15));  // RTCSEL LSE, RTCEN
  board.write32(kRtcWpr, 0xCA);
  board.write32(kRtcWpr, 0x53);
  board.write32(kRtc + 0x08, 1u << 11);  // TSE, rising edge
  board.write32(kRtcBkp0 + 4, 0xABCD);
  // PC13 (RTC_AF1) from low to high at 1.5 s: the time stamp; then the
  // tamper input on it, rising: TAMP1F, and the backup registers erased.
  ASSERT_TRUE(board.schedulePin(PinEvent{Pin{2, 13}, PinEvent::DriveLow, 4}));
  ASSERT_TRUE(board.schedulePin(PinEvent{Pin{2, 13}, PinEvent::DriveHigh, 1500}));
  board.runUntilMs(1600);
  EXPECT_EQ(board.read32(kRtcIsr) & (1u << 11), 1u << 11) << "TSF";
  EXPECT_EQ(board.read32(kRtc + 0x30), 0x000001u) << "TSTR: 00:00:01, a second after RTCEN";
  EXPECT_EQ(board.read32(kRtc + 0x34), 0x00002101u) << "TSDR: Monday, January 1";
  EXPECT_EQ(board.read32(kRtcBkp0 + 4), 0xABCDu);
  board.write32(kRtc + 0x40, 1u << 0);  // TAMP1E, rising edge
  ASSERT_TRUE(board.schedulePin(PinEvent{Pin{2, 13}, PinEvent::DriveLow, 1700}));
  ASSERT_TRUE(board.schedulePin(PinEvent{Pin{2, 13}, PinEvent::DriveHigh, 1800}));
  board.runUntilMs(1900);
  EXPECT_EQ(board.read32(kRtcIsr) & ((1u << 13) | (1u << 12)), (1u << 13) | (1u << 12))
      << "TAMP1F, and TSOVF: a second time stamp with TSF still set";
  EXPECT_EQ(board.read32(kRtcBkp0 + 4), 0u) << "a tamper erases the backup registers";
}

// ---------------------------------------------------------------- PWR

TEST(Pwr, PvdFollowsTheSupplyAndRaisesLine16) {
  Board board(quiet());
  ASSERT_NO_FATAL_FAILURE(loadIdle(board));
  board.write32(kRccApb1enr, kPwren);
  board.write32(kExtiRtsr, 1u << 16);
  board.write32(kExtiImr, 1u << 16);
  board.write32(kPwrCr, (7u << 5) | (1u << 4));  // PLS 2.9 V, PVDE
  EXPECT_EQ(board.read32(kPwrCsr) & 4u, 0u) << "3.3 V is above 2.9 V";
  ASSERT_TRUE(board.scheduleVdd(VddChange{1.0, 2850}));
  EXPECT_FALSE(board.scheduleVdd(VddChange{2.0, 6000})) << "above the board's 5 V";
  board.runUntilMs(1.5);
  EXPECT_EQ(board.read32(kPwrCsr) & 4u, 4u) << "PVDO below the threshold";
  EXPECT_EQ(board.read32(kExtiPr), 1u << 16) << "the PVD's rising output pends line 16";
  EXPECT_EQ(board.read32(kIspr0) & 2u, 2u) << "the PVD interrupt (IRQ 1)";
}

// ---------------------------------------------------------------- EXTI and SYSCFG

TEST(Exti, SoftwareTriggerPendsAnUnmaskedLineAndClearsWithIt) {
  Board board(quiet());
  board.write32(kExtiImr, 1u << 3);
  board.write32(kExtiSwier, (1u << 3) | (1u << 5));  // line 5 masked: nothing pends
  EXPECT_EQ(board.read32(kExtiPr), 1u << 3);
  EXPECT_EQ(board.read32(kIspr0) & ((1u << 9) | (1u << 23)), 1u << 9) << "EXTI3 (IRQ 9), not EXTI9_5";
  board.write32(kExtiPr, 1u << 3);  // rc_w1
  EXPECT_EQ(board.read32(kExtiPr), 0u);
  EXPECT_EQ(board.read32(kExtiSwier), 1u << 5) << "clearing PR3 clears SWIER3";
  board.write32(kExtiSwier, 1u << 5);  // already 1: no new trigger
  board.write32(kExtiImr, (1u << 3) | (1u << 5));
  EXPECT_EQ(board.read32(kExtiPr), 0u);
}

TEST(Syscfg, MemrmpShowsTheChosenMemoryAtZero) {
  Board board(quiet());
  ASSERT_NO_FATAL_FAILURE(loadIdle(board));
  board.write32(kRccApb2enr, 1u << 14);
  board.write32(0x20000100, 0x13572468);
  EXPECT_EQ(board.read32(0), 0x20020000u) << "main flash: the initial stack pointer";
  board.write32(kSyscfgMemrmp, 3);  // SRAM1
  EXPECT_EQ(board.read32(0x100), 0x13572468u);
  board.write32(kSyscfgMemrmp, 1);  // system memory
  EXPECT_EQ(board.read16(0), 0xE7FEu) << "the simulator's `b .` at the start of system memory";
  board.write32(kSyscfgMemrmp, 0);
  EXPECT_EQ(board.read32(4), 0x08000009u);
  board.write32(kSyscfgCmpcr, 1);
  EXPECT_EQ(board.read32(kSyscfgCmpcr), 0x101u) << "READY once CMP_PD powers the cell";
}

TEST_F(SystemImage, AButtonEdgeIsTakenWithinTheEntryLatencyOfItsCycle) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  // K0 (PE4 to ground, falling: EXTI4) and WK_UP (PA0 to VDD, rising:
  // EXTI0), at times spread over the loop's 43 cycles.
  struct Press {
    Pin pin;
    bool high;
    uint32_t line;
  };
  const Press presses[] = {{kPe4, false, 4}, {kPa0, true, 0},  {kPe4, false, 4},
                           {kPa0, true, 0},  {kPe4, false, 4}, {kPa0, true, 0}};
  std::vector<double> at;
  for (size_t k = 0; k < std::size(presses); ++k) {
    at.push_back(1.0 + 0.5 * static_cast<double>(k) + 0.0003 * static_cast<double>(k * k));
    ASSERT_TRUE(board->schedulePress(presses[k].pin, at[k], at[k] + 0.2, presses[k].high));
  }
  ASSERT_EQ(board->runUntilMs(5.0).reason, StopReason::CycleLimit);
  ASSERT_EQ(global("g_count"), std::size(presses)) << "the releases' edges are not selected";
  for (size_t k = 0; k < std::size(presses); ++k) {
    EXPECT_EQ(global("g_value", k), 1u << presses[k].line) << "press " << k;
    // 16 MHz: the edge at its cycle, pended there; the entry (12) after the
    // instruction under way (an addition, or the loop's branch: 1 + 2),
    // then the handler's literal load (2) before the read.
    const uint64_t edge = static_cast<uint64_t>(at[k] * 16000.0 + 0.999999);
    EXPECT_GE(recordCycle(k), edge + 12) << "press " << k;
    EXPECT_LE(recordCycle(k), edge + 12 + 3 + 2) << "press " << k;
  }
}

TEST_F(SystemImage, ExticrChoosesThePortOfALine) {
  ASSERT_NO_FATAL_FAILURE(start(2));  // line 4 on port A
  ASSERT_TRUE(board->schedulePin(PinEvent{kPa4, PinEvent::PullUp, board->ms()}));
  ASSERT_TRUE(board->schedulePress(kPe4, 1.0, 1.2));
  ASSERT_TRUE(board->schedulePress(kPa4, 2.0, 2.2));
  board->runUntilMs(1.5);
  EXPECT_EQ(global("g_count"), 0u) << "PE4 is not line 4's pin now";
  board->runUntilMs(3.0);
  ASSERT_EQ(global("g_count"), 1u);
  EXPECT_EQ(global("g_value"), 1u << 4);
}

TEST_F(SystemImage, AnEventLineWakesWfe) {
  ASSERT_NO_FATAL_FAILURE(start(3));
  const double at[] = {1.0, 2.5, 4.0};
  for (double ms : at) ASSERT_TRUE(board->schedulePress(kPa0, ms, ms + 0.2, true));
  board->runUntilMs(5.0);
  ASSERT_EQ(global("g_count"), 3u);
  for (unsigned k = 0; k < 3; ++k) {
    EXPECT_EQ(global("g_value", k), 0u) << "an event pends nothing";
    const uint64_t edge = static_cast<uint64_t>(at[k] * 16000.0 + 0.999999);
    EXPECT_GE(recordCycle(k), edge);
    EXPECT_LE(recordCycle(k), edge + 12) << "the core wakes at the edge, not later";
  }
}

// ---------------------------------------------------------------- stop and standby

TEST_F(SystemImage, StopWakesOnAnExtiLineWithTheCoreOnTheHsi) {
  ASSERT_NO_FATAL_FAILURE(start(4));
  ASSERT_TRUE(board->schedulePress(kPa0, 3.0, 3.2, true));
  board->runUntilMs(2.9);
  EXPECT_EQ(global("g_count"), 0u) << "asleep in stop";
  EXPECT_EQ(board->read32(kRccCr) & ((1u << 16) | (1u << 24)), 0u) << "HSE and PLL off in stop";
  ASSERT_NO_FATAL_FAILURE(toSymbol("scenario_done"));
  EXPECT_GE(board->ms(), 3.0);
  EXPECT_EQ(global("g_count"), 1u) << "EXTI0's handler ran";
  EXPECT_EQ(global("g_sws_after_stop"), 0u) << "SWS: the HSI";
  EXPECT_EQ(board->coreHz(), 16000000u);
}

TEST_F(SystemImage, StopIgnoresAnInterruptThatIsNotAnExtiLine) {
  ASSERT_NO_FATAL_FAILURE(start(4));
  board->runUntilMs(1.0);
  board->write32(0xE000E104, 1u << 5);  // USART1 (IRQ 37) enabled and pended: no EXTI line
  ASSERT_TRUE(board->pendIrq(37));
  EXPECT_EQ(board->runUntilMs(2.0).reason, StopReason::CycleLimit);
  EXPECT_EQ(board->activeException(), 0) << "still in stop: its handler (a loop) did not run";
  EXPECT_EQ(board->read32(kRccCr) & (1u << 16), 0u) << "the HSE stays off";
}

TEST_F(SystemImage, StandbyLosesRamKeepsTheBackupDomainAndResetsWithSbf) {
  ASSERT_NO_FATAL_FAILURE(start(5));
  ASSERT_NO_FATAL_FAILURE(toSymbol("scenario_done"));
  board->write32(0x20010000, 0x12345678);  // RAM the start-up leaves alone
  // WK_UP's button to VDD with the board's pull-down; K0 is no wake-up source.
  ASSERT_TRUE(board->schedulePin(PinEvent{kPa0, PinEvent::PullDown, board->ms()}));
  ASSERT_TRUE(board->schedulePress(kPe4, 2.0, 2.2));
  ASSERT_TRUE(board->schedulePress(kPa0, 4.0, 4.2, true));
  board->runUntilMs(3.0);
  EXPECT_EQ(board->read32(0x20010000), 0x12345678u) << "still in standby at 3 ms";
  ASSERT_NO_FATAL_FAILURE(toSymbol("main_ready"));
  EXPECT_GE(board->ms(), 4.0) << "woken by WKUP's rising edge";
  EXPECT_EQ(board->read32(0x20010000), 0xA5A5A5A5u) << "SRAM lost";
  board->write32(kRccApb1enr, kPwren);
  EXPECT_EQ(board->read32(kPwrCsr) & 3u, 3u) << "SBF and WUF";
  EXPECT_EQ(board->read32(kRtcBkp0), 0xB0DEu) << "the backup registers kept";
  EXPECT_EQ(board->read32(kRccCsr) & (kSftrstf | kIwdgrstf | kWwdgrstf), 0u);
  board->write32(kPwrCr, 1u << 3);  // CSBF
  EXPECT_EQ(board->read32(kPwrCsr) & 2u, 0u);
}

TEST_F(SystemImage, TheRtcWakeupTimerEndsStandby) {
  ASSERT_NO_FATAL_FAILURE(start(13));
  ASSERT_NO_FATAL_FAILURE(toSymbol("scenario_done"));
  const double slept = board->ms();
  ASSERT_NO_FATAL_FAILURE(toSymbol("main_ready"));
  // The wake-up comes at the calendar's next second, counted from RTCEN
  // after the LSE's 2 ms.
  EXPECT_GT(board->ms(), slept);
  EXPECT_LT(board->ms(), 1005.0);
  EXPECT_GT(board->ms(), 1000.0);
  board->write32(kRccApb1enr, kPwren);
  EXPECT_EQ(board->read32(kPwrCsr) & 3u, 3u) << "SBF and WUF";
  EXPECT_EQ(board->read32(kRtcBkp0), 0x57DBu);
  EXPECT_EQ(board->read32(kRtcIsr) & (1u << 10), 1u << 10) << "WUTF, which woke it, still set";
}

// ---------------------------------------------------------------- the vendor's start-up

TEST_F(SystemImage, AVendorStyleClockLseAndRtcStartUpSucceeds) {
  struct Case {
    bool lse_fitted;
    uint32_t status;  // the image's: 0 all well, 6 LSERDY timed out
  };
  for (const Case &c : {Case{true, 0}, Case{false, 6}}) {
    BoardOptions o = quiet();
    o.lse_fitted = c.lse_fitted;
    ASSERT_NO_FATAL_FAILURE(start(6, o));
    ASSERT_NO_FATAL_FAILURE(toSymbol("scenario_done"));
    EXPECT_EQ(global("g_status"), c.status) << (c.lse_fitted ? "with" : "without") << " the crystal";
    EXPECT_EQ(board->coreHz(), 168000000u);
    if (c.status != 0) continue;
    EXPECT_EQ(global("g_value"), 0x123456u) << "TR as set";
    EXPECT_EQ(global("g_value2"), 0x27B015u) << "DR: Friday 2027-10-15";
    EXPECT_TRUE(board->warnings().empty()) << board->warnings().front();
  }
}

// ---------------------------------------------------------------- the calendar

TEST_F(SystemImage, TheCalendarCountsAcrossMidnightMonthsAndLeapDays) {
  struct Case {
    const char *start;
    uint32_t tr[3], dr[3];  // read at the wake-ups one, two and three seconds on
  };
  const Case cases[] = {
      // Sunday 2027-01-03 -> Monday 2027-01-04 (WDU 7 -> 1).
      {"2027-01-03T23:59:59", {0x000000, 0x000001, 0x000002}, {0x272104, 0x272104, 0x272104}},
      // April has 30 days: Saturday 2027-05-01.
      {"2027-04-30T23:59:58", {0x235959, 0x000000, 0x000001}, {0x27A430, 0x27C501, 0x27C501}},
      // 2028 is a leap year: Tuesday 2028-02-29; 2027 is not: Monday 2027-03-01.
      {"2028-02-28T23:59:59", {0x000000, 0x000001, 0x000002}, {0x284229, 0x284229, 0x284229}},
      {"2027-02-28T23:59:59", {0x000000, 0x000001, 0x000002}, {0x272301, 0x272301, 0x272301}},
      // The year's end: Friday 2027-01-01.
      {"2026-12-31T23:59:59", {0x000000, 0x000001, 0x000002}, {0x27A101, 0x27A101, 0x27A101}},
  };
  for (const Case &c : cases) {
    BoardOptions o = quiet();
    o.rtc_start = CalendarTime::parse(c.start);
    ASSERT_TRUE(o.rtc_start) << c.start;
    ASSERT_NO_FATAL_FAILURE(start(7, o));
    board->runUntilMs(3500);
    ASSERT_GE(global("g_count"), 3u) << c.start;
    for (unsigned k = 0; k < 3; ++k) {
      EXPECT_EQ(global("g_value", k), c.tr[k]) << c.start << ", wake-up " << k;
      EXPECT_EQ(global("g_value2", k), c.dr[k]) << c.start << ", wake-up " << k;
    }
  }
}

TEST_F(SystemImage, TheWakeupTimerComesEverySecond) {
  ASSERT_NO_FATAL_FAILURE(start(7));
  board->runUntilMs(4500);
  ASSERT_GE(global("g_count"), 4u);
  // At 16 MHz a second is 16000000 cycles; the RTC counts 32768 ticks of
  // its own, so each wake-up's cycle rounds up from the tick's.
  for (unsigned k = 1; k < 4; ++k) {
    const int64_t d = static_cast<int64_t>(recordCycle(k) - recordCycle(k - 1));
    EXPECT_NEAR(static_cast<double>(d), 16000000.0, 2.0) << "wake-up " << k;
  }
}

TEST_F(SystemImage, AlarmAIsTakenThroughExtiLine17) {
  BoardOptions o = quiet();
  o.rtc_start = CalendarTime::parse("2027-01-03T12:00:00");
  ASSERT_NO_FATAL_FAILURE(start(8, o));
  board->runUntilMs(4900);
  EXPECT_EQ(global("g_count"), 0u) << "12:00:05 not yet";
  board->runUntilMs(6000);
  ASSERT_EQ(global("g_count"), 1u);
  EXPECT_EQ(global("g_value"), 0x120005u) << "TR at the alarm";
  EXPECT_EQ(global("g_value2"), 0x27E103u) << "DR: Sunday 2027-01-03";
}

// ---------------------------------------------------------------- the watchdogs

TEST_F(SystemImage, TheIwdgResetsOneSecondAfterTheLastRefresh) {
  ASSERT_NO_FATAL_FAILURE(start(11));
  ASSERT_NO_FATAL_FAILURE(toSymbol("iwdg_last_refresh"));
  const double refreshed = board->ms();
  ASSERT_NO_FATAL_FAILURE(toSymbol("main_ready"));
  // 1000 counts of 32 LSI periods at 32 kHz: 1 s, to a count's 1 ms.
  EXPECT_GE(board->ms() - refreshed, 1000.0);
  EXPECT_LE(board->ms() - refreshed, 1001.0);
  EXPECT_EQ(board->read32(kRccCsr) & (kIwdgrstf | kPinrstf | kSftrstf), kIwdgrstf | kPinrstf);
}

TEST_F(SystemImage, TheWwdgWakesEarlyThenResets) {
  ASSERT_NO_FATAL_FAILURE(start(12));
  ASSERT_NO_FATAL_FAILURE(toSymbol("main_ready"));  // after the reset
  ASSERT_GE(board->read32(kRccCsr) & kWwdgrstf, kWwdgrstf);
  // The records survive the reset until the start-up clears .bss: read
  // them from the run before instead, with a second board.
  ASSERT_NO_FATAL_FAILURE(start(12));
  // One count is 4096 * 8 cycles of PCLK1 (16 MHz): 0x7F to 0x40 is 63.
  constexpr uint64_t kCount = 4096 * 8;
  board->runUntilMs(3 * 63 * kCount / 16000.0 + 1.0);
  ASSERT_EQ(global("g_count"), 3u);
  for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(global("g_value", k), 0x40u) << "T at the early wake-up " << k;
  for (unsigned k = 1; k < 3; ++k) {
    const uint64_t d = recordCycle(k) - recordCycle(k - 1);
    EXPECT_GE(d, 63 * kCount) << "the refresh in the handler starts the next 63 counts";
    EXPECT_LE(d, 63 * kCount + 200);
  }
}

TEST(Iwdg, CountsFromItsStartKeyAfterAPowerOnToo) {
  Board board(quiet());
  ASSERT_NO_FATAL_FAILURE(loadIdle(board));
  board.write32(0x40003000, 0xCCCC);  // running, so that time passes in the idle loop
  board.runUntilMs(50);
  ASSERT_GE(board.ms(), 50.0);
  board.write32(0x40003000, 0xAAAA);  // a refresh at 50 ms
  board.reset();                      // time from 0 again
  board.write32(kRccCsr, kRmvf);
  board.write32(0x40003000, 0xCCCC);  // started with its reset values: /4, 0xFFF
  // 4096 counts of 4 LSI periods at 32 kHz: 512 ms.
  board.runUntilMs(511);
  EXPECT_EQ(board.read32(kRccCsr) & kIwdgrstf, 0u) << "not before 512 ms";
  board.runUntilMs(513);
  EXPECT_EQ(board.read32(kRccCsr) & kIwdgrstf, kIwdgrstf);
}

TEST(Wwdg, ARefreshAboveTheWindowResets) {
  struct Case {
    uint32_t window;
    bool resets;
  };
  for (const Case &c : {Case{0x50, true}, Case{0x7F, false}}) {
    Board board(quiet());
    ASSERT_NO_FATAL_FAILURE(loadIdle(board));
    board.write32(kRccApb1enr, 1u << 11);
    board.write32(kRccCsr, kRmvf);
    board.write32(kWwdgCfr, c.window);
    board.write32(kWwdgCr, 0xFF);  // WDGA, T 0x7F
    board.runCycles(1000);
    board.write32(kWwdgCr, 0xFF);  // T is 0x7F: above a window of 0x50
    board.runCycles(1000);
    EXPECT_EQ(board.read32(kRccCsr) & kWwdgrstf, c.resets ? kWwdgrstf : 0u) << "window " << c.window;
  }
}

// ---------------------------------------------------------------- resets from outside

TEST(OutsideReset, TheButtonAndAPowerCycleSetTheirFlagsAndKeepWhatTheyKeep) {
  struct Case {
    bool power_cycle, coin_cell;
    uint32_t flags;  // RCC_CSR's reset flags after it
    bool ram_kept, backup_kept;
  };
  const Case cases[] = {
      {false, false, kPinrstf, true, true},
      {true, false, kPorrstf | kPinrstf | (1u << 25), false, false},
      {true, true, kPorrstf | kPinrstf | (1u << 25), false, true},
  };
  for (const Case &c : cases) {
    BoardOptions o = quiet();
    o.coin_cell = c.coin_cell;
    o.outside_resets = {OutsideReset{2.0, c.power_cycle}};
    Board board(o);
    ASSERT_NO_FATAL_FAILURE(loadIdle(board));
    board.write32(kRccApb1enr, kPwren);
    board.write32(kPwrCr, kDbp);
    board.write32(kRtcBkp0, 0xC0FFEE);
    board.write32(kRccCsr, kRmvf);
    board.write32(0x20010000, 0x12345678);
    // PA13 and PA14 reset with their pull-up and pull-down (the debug port):
    // driven against them, they show whether the drives outlive the reset.
    ASSERT_TRUE(board.schedulePin(PinEvent{Pin{0, 13}, PinEvent::DriveLow, 1.0}));
    ASSERT_TRUE(board.schedulePin(PinEvent{Pin{0, 14}, PinEvent::DriveHigh, 1.0}));
    board.runUntilMs(3.0);
    const std::string what = c.power_cycle ? (c.coin_cell ? "power cycle on the coin cell" : "power cycle") : "button";
    EXPECT_EQ(board.read32(kRccCsr) & 0xFF000000u, c.flags) << what;
    EXPECT_EQ(board.read32(0x20010000) == 0x12345678u, c.ram_kept) << what;
    EXPECT_EQ(board.read32(kRtcBkp0) == 0xC0FFEEu, c.backup_kept) << what;
    EXPECT_GE(board.ms(), 3.0) << "time goes on through the reset";
    EXPECT_FALSE(board.pinLevel(Pin{0, 13})) << what << ": the board's drives stay";
    EXPECT_TRUE(board.pinLevel(Pin{0, 14})) << what << ": the board's drives stay";
  }
}

// ---------------------------------------------------------------- the command line

TEST(SystemOptions, TheBoardsOptionsAndTheirRefusals) {
  CliConfig c;
  std::string e;
  ASSERT_TRUE(parseCommandLine({"boardsim", "--no-lse", "--rtc-start", "2028-02-29T23:59", "--coin-cell", "--reset-at",
                                "10,20.5", "--power-cycle-at", "30", "--vdd", "2800@5", "x.elf"},
                               &c, &e))
      << e;
  EXPECT_FALSE(c.board.lse_fitted);
  ASSERT_TRUE(c.board.rtc_start);
  EXPECT_EQ(c.board.rtc_start->day, 29);
  EXPECT_EQ(c.board.rtc_start->minute, 59);
  EXPECT_TRUE(c.board.coin_cell);
  ASSERT_EQ(c.board.outside_resets.size(), 3u);
  EXPECT_DOUBLE_EQ(c.board.outside_resets[1].at_ms, 20.5);
  EXPECT_TRUE(c.board.outside_resets[2].power_cycle);
  ASSERT_EQ(c.board.vdd_changes.size(), 1u);
  EXPECT_EQ(c.board.vdd_changes[0].millivolts, 2800u);
  for (std::vector<std::string> args : {std::vector<std::string>{"--rtc-start", "2027-02-29T00:00:00"},
                                        {"--rtc-start", "1999-12-31T23:59:59"},
                                        {"--rtc-start", "2027-01-03 25:00"},
                                        {"--rtc-start", "tomorrow"},
                                        {"--reset-at", "-5"},
                                        {"--reset-at", "5,,6"},
                                        {"--vdd", "6000"},
                                        {"--vdd", "3300@x"}}) {
    CliConfig bad;
    args.insert(args.begin(), "boardsim");
    args.push_back("x.elf");
    EXPECT_FALSE(parseCommandLine(args, &bad, &e)) << args[1] << " " << args[2];
    EXPECT_FALSE(e.empty());
  }
}

}  // namespace
