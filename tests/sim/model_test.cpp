// The simulator's models against reference-manual facts, on the model test
// image: each test calls small functions of the image through Board::call
// or pokes registers through the models as the core would see them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "boardsim/board.h"
#include "boardsim/vcd.h"
#include "image_call.h"

using namespace boardsim;

namespace {

constexpr uint32_t kRccCr = 0x40023800, kRccPllcfgr = 0x40023804, kRccCfgr = 0x40023808;
constexpr uint32_t kRccAhb1enr = 0x40023830, kRccApb1enr = 0x40023840, kRccApb2enr = 0x40023844;
constexpr uint32_t kHseOn = 1u << 16, kHseRdy = 1u << 17, kPllOn = 1u << 24, kPllRdy = 1u << 25;
constexpr uint32_t kUsart1 = 0x40011000;
constexpr uint32_t kSysTickCtrl = 0xE000E010, kSysTickVal = 0xE000E018;
constexpr uint32_t kCfsr = 0xE000ED28, kHfsr = 0xE000ED2C, kBfar = 0xE000ED38;
constexpr uint64_t kCallLimit = 20'000'000;

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override { start(BoardOptions{}); }

  void start(BoardOptions options) {
    options.warnings_to_stderr = false;
    board = std::make_unique<Board>(options);
    std::string error;
    ASSERT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/model.elf", &error)) << error;
    // Reset_Handler, then main returns into the idle loop.
    ASSERT_EQ(board->runUntilSymbol("Idle", 1'000'000).reason, StopReason::AddressReached);
  }

  uint32_t call(const std::string &fn, std::vector<uint32_t> args = {}) {
    return test_support::callImage(*board, fn, args, kCallLimit).value_or(0);
  }

  uint32_t global(const std::string &name) {
    auto a = board->symbol(name);
    EXPECT_TRUE(a.has_value()) << name;
    return a ? board->read32(*a) : 0;
  }

  std::unique_ptr<Board> board;
};

// ---------------------------------------------------------------- start-up

TEST_F(ModelTest, ResetLoadsStackAndEntryFromTheVectorTableAndStartupPreparesRam) {
  EXPECT_EQ(board->reg(13), 0x20020000u);
  EXPECT_EQ(global("g_initialised"), 0x12345678u);    // copied from flash
  EXPECT_EQ(global("g_zeroed"), 0u);                  // RAM starts filled, .bss cleared
  EXPECT_EQ(board->read32(0x20010000), 0xA5A5A5A5u);  // untouched RAM keeps the fill
  EXPECT_EQ(board->coreHz(), 16000000u);
}

TEST(BoardLoad, RefusesWhatIsNotAnArmImage) {
  Board board;
  std::string error;
  EXPECT_FALSE(board.loadElf("/no/such/image.elf", &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  EXPECT_FALSE(board.loadElf(std::string(SIM_IMAGE_DIR) + "/../CTestTestfile.cmake", &error));
  EXPECT_NE(error.find("not an ELF"), std::string::npos) << error;
  // An ELF header of a 64-bit x86 program: refused by its class and machine
  // before anything else is read.
  const std::string host_elf = ::testing::TempDir() + "/x86_64_header.elf";
  {
    unsigned char header[64] = {0x7F, 'E', 'L', 'F', 2 /* ELFCLASS64 */, 1 /* little-endian */, 1 /* EV_CURRENT */};
    header[16] = 2;     // ET_EXEC
    header[18] = 0x3E;  // EM_X86_64
    header[20] = 1;     // EV_CURRENT
    std::FILE *f = std::fopen(host_elf.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(header, 1, sizeof header, f), sizeof header);
    ASSERT_EQ(std::fclose(f), 0);
  }
  EXPECT_FALSE(board.loadElf(host_elf, &error));
  EXPECT_NE(error.find("not a 32-bit little-endian ARM image"), std::string::npos) << error;
  std::remove(host_elf.c_str());
  EXPECT_EQ(board.runCycles(10).reason, StopReason::Error) << "nothing to run";
}

struct ResetValue {
  const char *name;
  uint32_t address;
  uint32_t value;
};

class ResetValueTest : public ModelTest, public ::testing::WithParamInterface<ResetValue> {};

TEST_P(ResetValueTest, RegisterHoldsItsReferenceManualResetValue) {
  board->write32(kRccAhb1enr, 0x001001FFu);  // every GPIO port clocked
  EXPECT_EQ(board->read32(GetParam().address), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Reset, ResetValueTest,
    ::testing::Values(ResetValue{"RccCr", kRccCr, 0x00000083}, ResetValue{"RccPllcfgr", kRccPllcfgr, 0x24003010},
                      ResetValue{"RccCfgr", kRccCfgr, 0}, ResetValue{"GpioaModer", 0x40020000, 0xA8000000},
                      ResetValue{"GpioaOspeedr", 0x40020008, 0x0C000000},
                      ResetValue{"GpioaPupdr", 0x4002000C, 0x64000000},
                      ResetValue{"GpiobModer", 0x40020400, 0x00000280},
                      ResetValue{"GpiobOspeedr", 0x40020408, 0x000000C0},
                      ResetValue{"GpiobPupdr", 0x4002040C, 0x00000100}, ResetValue{"GpiohModer", 0x40021C00, 0},
                      ResetValue{"FlashAcr", 0x40023C00, 0}, ResetValue{"SysTickCtrl", kSysTickCtrl, 0},
                      ResetValue{"Cpuid", 0xE000ED00, 0x410FC241}, ResetValue{"Vtor", 0xE000ED08, 0},
                      ResetValue{"Ccr", 0xE000ED14, 0x200}, ResetValue{"Cpacr", 0xE000ED88, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- USART

struct FrameCase {
  const char *name;
  bool pll;
  uint32_t brr;
  uint64_t frame_cycles;  // 10 bit times in core cycles
  double frame_ns;
};

class UartFrameTest : public ModelTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(UartFrameTest, FramesLastTenBitTimesOfBrrBusClocks) {
  const FrameCase &c = GetParam();
  if (c.pll) {
    ASSERT_EQ(call("clock_168"), 0u);
  }
  ASSERT_EQ(call("uart1_send", {c.brr, 4}), 4u);
  const auto &tx = board->uartTx(1);
  ASSERT_EQ(tx.size(), 4u);
  EXPECT_EQ(board->uartText(1), "ABCD");
  for (size_t i = 1; i < tx.size(); ++i) {
    EXPECT_EQ(tx[i].cycle - tx[i - 1].cycle, c.frame_cycles) << "frame " << i;
    EXPECT_NEAR(static_cast<double>(tx[i].time_ps - tx[i - 1].time_ps) / 1000.0, c.frame_ns, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, UartFrameTest,
                         ::testing::Values(
                             // HSI 16 MHz, APB2 = 16 MHz: 115200 baud -> BRR 0x8B, 139 clocks a bit.
                             FrameCase{"Hsi16MHz115200", false, 0x8B, 1390, 86875.0},
                             // 168 MHz core, APB2 84 MHz: 256000 baud -> BRR 0x148, 2 core cycles per bus clock.
                             FrameCase{"Apb2At84MHz256000", true, 0x148, 6560, 39047.6},
                             FrameCase{"Apb2At84MHz9600", true, 0x222E, 175000, 1041666.7}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModelTest, ReceiverSetsRxneThenOverrunKeepsTheUnreadByte) {
  board->write32(kRccApb2enr, 1u << 4);
  board->write32(kUsart1 + 0x08, 0x8B);
  board->write32(kUsart1 + 0x0C, (1u << 13) | (1u << 2));  // UE, RE
  board->scheduleRx(RxBurst{1, board->ms(), {0x41, 0x42, 0x43}});
  board->runCycles(1390 + 1);
  EXPECT_EQ(board->read32(kUsart1) & 0x28u, 0x20u) << "RXNE set, ORE clear after one frame";
  board->runCycles(1390);
  EXPECT_EQ(board->read32(kUsart1) & 0x28u, 0x28u) << "a second frame with RXNE still set overruns";
  EXPECT_EQ(board->read32(kUsart1 + 4), 0x41u) << "DR keeps the first byte";
  EXPECT_EQ(board->read32(kUsart1) & 0x28u, 0u) << "reading SR then DR clears ORE and RXNE";
  board->runCycles(1390);
  EXPECT_EQ(board->read32(kUsart1 + 4), 0x43u);
}

TEST_F(ModelTest, StatusRegisterResetsWithTxeAndTc) {
  board->write32(kRccApb2enr, 1u << 4);
  EXPECT_EQ(board->read32(kUsart1), 0xC0u);
}

// ---------------------------------------------------------------- SysTick

TEST_F(ModelTest, SysTickCountsCoreCyclesAndReloadsFromLoad) {
  call("systick_start", {999, 5});  // enabled, processor clock, no interrupt
  const uint32_t v0 = board->read32(kSysTickVal);
  ASSERT_LE(v0, 999u);
  struct Step {
    uint64_t cycles;
  };
  uint64_t elapsed = 0;
  for (const Step s : {Step{1}, Step{v0 - 1}, Step{1}, Step{1}, Step{1000}, Step{2345}}) {
    board->runCycles(s.cycles);
    elapsed += s.cycles;
    // v0 counts down to 0, then 999 again: period LOAD + 1.
    const uint64_t expected = elapsed <= v0 ? v0 - elapsed : 999 - (elapsed - v0 - 1) % 1000;
    EXPECT_EQ(board->read32(kSysTickVal), expected) << "after " << elapsed << " cycles";
  }
}

TEST_F(ModelTest, SysTickOnTheExternalClockCountsEveryEighthCycle) {
  call("systick_start", {999, 1});  // enabled, CLKSOURCE 0: HCLK / 8
  const uint32_t v0 = board->read32(kSysTickVal);
  ASSERT_GE(v0, 100u);
  board->runCycles(8 * 100);
  EXPECT_EQ(board->read32(kSysTickVal), v0 - 100);
}

TEST_F(ModelTest, CountFlagSetsAtZeroAndClearsOnReadOrValWrite) {
  call("systick_start", {999, 5});
  EXPECT_EQ(board->read32(kSysTickCtrl) & (1u << 16), 0u);
  board->runCycles(1000);
  EXPECT_NE(board->read32(kSysTickCtrl) & (1u << 16), 0u);
  EXPECT_EQ(board->read32(kSysTickCtrl) & (1u << 16), 0u) << "reading CTRL clears COUNTFLAG";
  board->runCycles(1000);
  board->write32(kSysTickVal, 12345);
  EXPECT_EQ(board->read32(kSysTickCtrl) & (1u << 16), 0u) << "writing VAL clears COUNTFLAG";
  EXPECT_EQ(board->read32(kSysTickVal), 0u) << "any write clears VAL";
}

TEST_F(ModelTest, SysTickInterruptEveryLoadPlusOneCycles) {
  call("systick_start", {999, 7});
  ASSERT_EQ(board->runUntilSymbol("SysTick_Handler", 2000).reason, StopReason::AddressReached);
  EXPECT_EQ(board->activeException(), 15);
  uint64_t last = board->cycles();
  const uint32_t ticks = global("g_ticks");
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(board->runUntilSymbol("SysTick_Handler", 2000).reason, StopReason::AddressReached);
    EXPECT_EQ(board->cycles() - last, 1000u) << "entry " << i;
    last = board->cycles();
  }
  EXPECT_EQ(global("g_ticks") - ticks, 5u);
}

// ---------------------------------------------------------------- RCC

TEST_F(ModelTest, HseReadyAfterItsStartupDelay) {
  board->write32(kRccCr, board->read32(kRccCr) | kHseOn);
  board->runCycles(BoardOptions{}.hse_startup_cycles - 1);
  EXPECT_EQ(board->read32(kRccCr) & kHseRdy, 0u);
  board->runCycles(1);
  EXPECT_NE(board->read32(kRccCr) & kHseRdy, 0u);
}

TEST_F(ModelTest, PllLocksAfterItsDelayAndTheSwitchWaitsForIt) {
  EXPECT_EQ(board->read32(kRccPllcfgr), 0x24003010u);
  board->write32(kRccCr, board->read32(kRccCr) | kHseOn);
  board->runCycles(BoardOptions{}.hse_startup_cycles);
  board->write32(kRccPllcfgr, 0x07402A04u | (1u << 22));
  board->write32(kRccCr, board->read32(kRccCr) | kPllOn);
  board->write32(kRccCfgr, 0x9402u);  // SW = PLL before it locked
  EXPECT_EQ(board->read32(kRccCfgr) & 0xCu, 0u) << "SWS stays on HSI";
  board->runCycles(BoardOptions{}.pll_lock_cycles - 1);
  EXPECT_EQ(board->read32(kRccCr) & kPllRdy, 0u);
  board->runCycles(1);
  EXPECT_NE(board->read32(kRccCr) & kPllRdy, 0u);
  EXPECT_EQ(board->read32(kRccCfgr) & 0xCu, 0x8u) << "switched once the PLL is ready";
  EXPECT_EQ(board->coreHz(), 168000000u);
  EXPECT_EQ(board->pclk1Hz(), 42000000u);
  EXPECT_EQ(board->pclk2Hz(), 84000000u);
  EXPECT_FALSE(board->warnings().empty()) << "168 MHz with 0 wait states deserves a warning";
}

struct ClockFailure {
  const char *name;
  bool no_crystal;
  bool pll_never_locks;
  uint32_t result;
};

class ClockFailureTest : public ModelTest, public ::testing::WithParamInterface<ClockFailure> {};

TEST_P(ClockFailureTest, ReadyBitNeverSetsAndTheCoreStaysOnHsi) {
  BoardOptions o;
  if (GetParam().no_crystal) o.hse_hz.reset();
  o.pll_never_locks = GetParam().pll_never_locks;
  start(o);
  EXPECT_EQ(call("clock_168"), GetParam().result);
  EXPECT_EQ(board->coreHz(), 16000000u);
}

INSTANTIATE_TEST_SUITE_P(Rcc, ClockFailureTest,
                         ::testing::Values(ClockFailure{"NoCrystal", true, false, 1},
                                           ClockFailure{"PllNeverLocks", false, true, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModelTest, ClockSetupReachesTheFullSpeedAndTheRightWaitStates) {
  ASSERT_EQ(call("clock_168"), 0u);
  EXPECT_EQ(board->coreHz(), 168000000u);
  EXPECT_TRUE(board->warnings().empty()) << board->warnings().front();
}

// ---------------------------------------------------------------- clock gating

struct GatedRegister {
  const char *name;
  uint32_t enable_register, enable_bit;
  uint32_t address, value;
};

class ClockGateTest : public ModelTest, public ::testing::WithParamInterface<GatedRegister> {};

TEST_P(ClockGateTest, UnclockedPeripheralIgnoresWritesAndReadsZero) {
  const GatedRegister &g = GetParam();
  call("poke", {g.address, g.value});
  EXPECT_EQ(call("peek", {g.address}), 0u) << "clock off";
  call("poke", {g.enable_register, call("peek", {g.enable_register}) | g.enable_bit});
  EXPECT_EQ(call("peek", {g.address}), 0u) << "the earlier write was lost";
  call("poke", {g.address, g.value});
  EXPECT_EQ(call("peek", {g.address}), g.value);
}

INSTANTIATE_TEST_SUITE_P(Rcc, ClockGateTest,
                         ::testing::Values(GatedRegister{"GpiodModer", kRccAhb1enr, 1u << 3, 0x40020C00, 0x55},
                                           GatedRegister{"GpioiOdr", kRccAhb1enr, 1u << 8, 0x40022014, 0x8001},
                                           GatedRegister{"Usart2Brr", kRccApb1enr, 1u << 17, 0x40004408, 0x16C},
                                           GatedRegister{"Usart6Brr", kRccApb2enr, 1u << 5, 0x40011408, 0x148}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- NVIC

struct PreemptCase {
  const char *name;
  uint32_t first_prio, second_prio;
  uint32_t order[3];
};

class PreemptionTest : public ModelTest, public ::testing::WithParamInterface<PreemptCase> {};

TEST_P(PreemptionTest, OnlyAHigherPriorityPreempts) {
  const PreemptCase &c = GetParam();
  call("set_priority", {28, c.first_prio});
  call("set_priority", {29, c.second_prio});
  call("enable_irq", {28});
  call("enable_irq", {29});
  call("pend_irq", {28});
  board->runCycles(2000);
  ASSERT_EQ(global("g_log_n"), 3u);
  const uint32_t log = *board->symbol("g_log");
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(board->read32(log + 4 * i), c.order[i]) << "entry " << i;
  EXPECT_EQ(board->activeException(), 0);
}

INSTANTIATE_TEST_SUITE_P(Nvic, PreemptionTest,
                         ::testing::Values(PreemptCase{"Priority0PreemptsPriority15", 15, 0, {1, 2, 3}},
                                           PreemptCase{"Priority15Waits", 0, 15, {1, 3, 2}},
                                           PreemptCase{"EqualPriorityWaits", 7, 7, {1, 3, 2}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModelTest, PrimaskDefersAnInterruptUntilItClears) {
  EXPECT_EQ(call("primask_defers"), 0b10u);
  EXPECT_FALSE(board->primask());
}

TEST_F(ModelTest, HintsThatDoNotSleepRunThrough) {
  const std::optional<int> id = board->watchSpan("hints");
  ASSERT_TRUE(id);
  EXPECT_EQ(call("hints"), 7u);
  EXPECT_EQ(board->spanStats(*id)->last, 6u);
}

TEST_F(ModelTest, SvcRunsItsHandlerWhichSeesTheCallersFrame) { EXPECT_EQ(call("svc_increment", {41}), 42u); }

TEST_F(ModelTest, HandlerOfProcessStackCodeRunsOnTheMainStack) {
  call("enable_irq", {31});
  const uint32_t flag = *board->symbol("g_flag");
  board->write32(flag, 0);
  const uint32_t msp = board->reg(13);
  const uint32_t psp_top = 0x20018000;
  // The frame went onto the process stack and came off it again.
  EXPECT_EQ(call("on_process_stack", {psp_top, 31}), psp_top);
  EXPECT_EQ(board->read32(flag), 1u);
  EXPECT_EQ(board->reg(13), msp);
  EXPECT_NE(board->read32(psp_top - 32 + 24), 0xA5A5A5A5u) << "return address stacked on the PSP";
}

TEST_F(ModelTest, EnabledInterruptWithoutHandlerStopsInTheDefaultHandler) {
  call("enable_irq", {40});
  board->pendIrq(40);
  const RunResult r = board->runCycles(10'000);
  EXPECT_EQ(r.reason, StopReason::HandlerLoop) << r.detail;
  EXPECT_EQ(r.exception, 16 + 40);
  EXPECT_TRUE(board->inHandlerLoop());
  EXPECT_EQ(board->handlerLoopException(), 56);
  EXPECT_EQ(board->reg(15), *board->symbol("Default_Handler"));
}

// ---------------------------------------------------------------- faults

TEST_F(ModelTest, FpuInstructionFaultsWhileCpacrDeniesIt) {
  RunResult r;
  EXPECT_FALSE(board->call("fp_add_bits", {0x3FC00000u, 0x40100000u}, kCallLimit, &r).has_value());
  EXPECT_EQ(r.reason, StopReason::HandlerLoop);
  EXPECT_EQ(r.exception, 3) << "UsageFault is disabled: escalated to HardFault";
  EXPECT_NE(board->read32(kCfsr) & (1u << 19), 0u) << "NOCP";
  EXPECT_NE(board->read32(kHfsr) & (1u << 30), 0u) << "FORCED";
}

TEST_F(ModelTest, FpuFaultInTheMiddleOfABlockStacksTheFpInstruction) {
  const uint32_t flag = *board->symbol("g_flag");
  board->write32(flag, 0);
  RunResult r;
  EXPECT_FALSE(board->call("fp_after_store", {0x1234, flag}, kCallLimit, &r).has_value());
  EXPECT_EQ(r.exception, 3);
  EXPECT_EQ(board->read32(flag), 0x1234u) << "the store before the FP instruction ran";
  // Basic frame on the handler's stack: r0-r3, r12, lr, return address, xPSR.
  EXPECT_EQ(board->read32(board->reg(13) + 24), *board->symbol("fp_after_store_vmov"));
  EXPECT_EQ(board->read32(board->reg(13)), 0x1235u) << "stacked r0 after the adds";
  EXPECT_EQ(board->reg(14), 0xFFFFFFF9u) << "EXC_RETURN: thread mode, main stack";
}

TEST_F(ModelTest, FpuFaultTakesUsageFaultWhenEnabled) {
  call("enable_usage_fault");
  RunResult r;
  EXPECT_FALSE(board->call("fp_add_bits", {0x3FC00000u, 0x40100000u}, kCallLimit, &r).has_value());
  EXPECT_EQ(r.exception, 6);
  EXPECT_EQ(board->read32(kHfsr) & (1u << 30), 0u);
}

TEST_F(ModelTest, FpuWorksOnceEnabledAndSurvivesAnInterrupt) {
  call("enable_fpu");
  EXPECT_EQ(call("fp_add_bits", {0x3FC00000u, 0x40100000u}), 0x40700000u);  // 1.5 + 2.25 = 3.75
  call("enable_irq", {30});
  EXPECT_EQ(call("fp_keep_across_irq", {0x40490FDBu, 30}), 0x40490FDBu);
  EXPECT_GE(board->stats().exceptions, 1u);
}

struct FaultCase {
  const char *name;
  const char *function;
  uint32_t arg;
  uint32_t cfsr_bits;
};

class FaultTest : public ModelTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, EscalatesToHardFaultWithItsStatus) {
  RunResult r;
  EXPECT_FALSE(board->call(GetParam().function, {GetParam().arg}, kCallLimit, &r).has_value());
  EXPECT_EQ(r.reason, StopReason::HandlerLoop);
  EXPECT_EQ(r.exception, 3);
  EXPECT_EQ(board->read32(kCfsr) & GetParam().cfsr_bits, GetParam().cfsr_bits);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(FaultCase{"Undefined", "undefined_instruction", 0, 1u << 16},
                                           FaultCase{"UnmappedRead", "read_address", 0x30000000u,
                                                     (1u << 9) | (1u << 15)},
                                           FaultCase{"UnmappedWrite", "poke", 0x30000000u, (1u << 9) | (1u << 15)}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModelTest, BusFaultRecordsTheAddress) {
  RunResult r;
  board->call("read_address", {0x30000010u}, kCallLimit, &r);
  EXPECT_EQ(board->read32(kBfar), 0x30000010u);
}

TEST_F(ModelTest, UnmodelledPeripheralReadsZeroWithoutFaulting) {
  EXPECT_EQ(call("peek", {0x40006400u}), 0u);  // CAN1
  EXPECT_EQ(call("peek", {0xE0000000u}), 0u);  // ITM
  EXPECT_EQ(board->warnings().size(), 2u) << "each warns";
}

// ---------------------------------------------------------------- GPIO

TEST_F(ModelTest, PinLevelsFollowOutputsDrivesAndPulls) {
  const Pin pc8{2, 8};
  call("poke", {kRccAhb1enr, call("peek", {kRccAhb1enr}) | 4u});
  call("poke", {0x4002080C, 1u << 16});  // PC8 pull-up
  EXPECT_TRUE(board->pinLevel(pc8));
  call("poke", {0x40020800, 1u << 16});  // PC8 output, latch 0
  EXPECT_FALSE(board->pinLevel(pc8));
  EXPECT_EQ(call("peek", {0x40020810}) & 0x100u, 0u);
  call("poke", {0x40020804, 1u << 8});  // open-drain
  call("poke", {0x40020818, 1u << 8});  // BSRR set: released, the pull-up wins
  EXPECT_TRUE(board->pinLevel(pc8));
  board->schedulePin(PinEvent{pc8, PinEvent::DriveLow, board->ms()});
  board->runCycles(10);
  EXPECT_FALSE(board->pinLevel(pc8)) << "an outside drive beats the pin";
  EXPECT_EQ(call("peek", {0x40020818}), 0u) << "BSRR reads 0";
  ASSERT_FALSE(board->pinChanges().empty());
  EXPECT_EQ(board->pinChanges().back().pin, pc8);
  EXPECT_FALSE(board->pinChanges().back().level);
}

TEST_F(ModelTest, BranchIntoSystemMemoryIdlesThere) {
  // Outside a call the return trampoline is just a loop of system memory.
  board->setReg(15, 0x1FFF0000);
  EXPECT_EQ(board->runCycles(1000).reason, StopReason::CycleLimit);
  EXPECT_EQ(board->reg(15), 0x1FFF0000u);
  EXPECT_EQ(call("six_instructions", {1}), 2u) << "calls still return";
}

TEST_F(ModelTest, OutOfRangeRequestsAreRefusedOrIgnored) {
  EXPECT_FALSE(board->schedulePin(PinEvent{Pin{12, 3}, PinEvent::DriveHigh, 0}));  // no port M
  EXPECT_NE(board->lastError().find("no pin PM3"), std::string::npos) << board->lastError();
  EXPECT_FALSE(board->scheduleRx(RxBurst{9, 0, {1, 2}}));  // no port 9
  EXPECT_NE(board->lastError().find("no serial port 9"), std::string::npos) << board->lastError();
  EXPECT_EQ(board->runUntilMs(std::nan("")).reason, StopReason::CycleLimit);
  EXPECT_EQ(board->runUntilUartBytes(7, 1, 10).reason, StopReason::Error);
  EXPECT_FALSE(board->pinLevel(Pin{12, 3}));
  EXPECT_TRUE(board->uartTx(0).empty());
  EXPECT_FALSE(board->spanStats(99)) << "no such span";
  EXPECT_EQ(board->reg(16), 0u);
  EXPECT_FALSE(board->write32(0x30000000, 1)) << "unmapped";
  EXPECT_EQ(board->read32(0x30000000), 0u);
}

TEST_F(ModelTest, PinEventAtACycleCountTakesEffectThere) {
  const Pin pc8{2, 8};
  call("poke", {kRccAhb1enr, call("peek", {kRccAhb1enr}) | 4u});
  call("poke", {0x4002080C, 1u << 16});  // PC8 pull-up
  const uint64_t at = board->cycles() + 100;
  board->schedulePinAtCycle(PinEvent{pc8, PinEvent::DriveLow, 0}, at);
  board->runCycles(99);
  EXPECT_TRUE(board->pinLevel(pc8));
  board->runCycles(1);
  EXPECT_FALSE(board->pinLevel(pc8));
  ASSERT_FALSE(board->pinChanges().empty());
  EXPECT_EQ(board->pinChanges().back().cycle, at);
}

TEST_F(ModelTest, FloatingInputsFollowTheSeed) {
  auto levels = [&](uint64_t seed) {
    BoardOptions o;
    o.seed = seed;
    start(o);
    call("poke", {kRccAhb1enr, call("peek", {kRccAhb1enr}) | 4u});
    return call("peek", {0x40020810});  // GPIOC IDR, all floating inputs
  };
  const uint32_t a = levels(1);
  EXPECT_EQ(levels(1), a) << "same seed, same levels";
  bool differs = false;
  for (uint64_t seed = 2; seed < 10 && !differs; ++seed) differs = levels(seed) != a;
  EXPECT_TRUE(differs);
}

// ---------------------------------------------------------------- measurements

TEST_F(ModelTest, SpanCountsTheInstructionsFromEntryToReturn) {
  const std::optional<int> id = board->watchSpan("six_instructions");
  ASSERT_TRUE(id);
  EXPECT_EQ(call("six_instructions", {41}), 42u);
  EXPECT_EQ(call("six_instructions", {1}), 2u);
  const SpanStats s = board->spanStats(*id).value();
  EXPECT_EQ(s.calls, 2u);
  EXPECT_EQ(s.last, 6u);
  EXPECT_EQ(s.max, 6u);
  EXPECT_EQ(s.total, 12u);
}

TEST_F(ModelTest, SpanBetweenTwoAddressesCountsWhatRunsBetweenThem) {
  const std::optional<int> id = board->watchSpan("six_instructions", "Idle");
  ASSERT_TRUE(id);
  EXPECT_FALSE(board->watchSpan("six_instructions", "no_such_symbol"));
  EXPECT_NE(board->lastError().find("no_such_symbol"), std::string::npos) << board->lastError();
  board->setReg(14, *board->symbol("Idle") | 1u);
  board->setReg(15, *board->symbol("six_instructions"));
  ASSERT_EQ(board->runUntilSymbol("Idle", 100).reason, StopReason::AddressReached);
  EXPECT_EQ(board->spanStats(*id)->calls, 1u);
  EXPECT_EQ(board->spanStats(*id)->last, 6u);
}

TEST_F(ModelTest, HandlerSpanEndsAtExceptionReturn) {
  const std::optional<int> id = board->watchSpan("IRQ31_Handler");
  ASSERT_TRUE(id);
  call("enable_irq", {31});
  call("pend_irq", {31});
  board->runCycles(1000);
  const SpanStats s = board->spanStats(*id).value();
  EXPECT_EQ(s.calls, 1u);
  EXPECT_GT(s.last, 0u);
  EXPECT_LT(s.last, 10u);
}

TEST_F(ModelTest, RunUntilAnAddressInsideABlockStopsBeforeIt) {
  const uint32_t adds = *board->symbol("six_instructions") + 4;  // third instruction
  board->setReg(0, 5);
  board->setReg(14, *board->symbol("Idle") | 1u);
  board->setReg(15, *board->symbol("six_instructions"));
  const uint64_t before = board->instructions();
  ASSERT_EQ(board->runUntilAddress(adds, 100).reason, StopReason::AddressReached);
  EXPECT_EQ(board->reg(15), adds);
  EXPECT_EQ(board->reg(0), 5u) << "the adds has not run";
  EXPECT_EQ(board->instructions() - before, 2u);
  // From the target itself, the next arrival counts: here none comes.
  EXPECT_EQ(board->runUntilAddress(adds, 100).reason, StopReason::CycleLimit);
  EXPECT_EQ(board->reg(0), 6u);
}

TEST_F(ModelTest, StackLowWaterFollowsTheDeepestCall) {
  const uint32_t before = board->stackUsed();
  call("uses_stack");
  EXPECT_GE(board->stackUsed(), before + 256 + 20);
  EXPECT_EQ(board->stackLowWater(), 0x20020000u - board->stackUsed());
}

TEST_F(ModelTest, TraceRecordsTheCoresRegisterAccessesInOrder) {
  board->setTrace(true);
  board->setTraceFilter({{0x40023830, 0x40023833}});
  call("poke", {kRccAhb1enr, 0x00100008u});
  call("peek", {kRccAhb1enr});
  call("peek", {kRccApb1enr});  // outside the filter
  const auto &t = board->trace();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_TRUE(t[0].write);
  EXPECT_EQ(t[0].address, kRccAhb1enr);
  EXPECT_EQ(t[0].value, 0x00100008u);
  EXPECT_FALSE(t[1].write);
  EXPECT_EQ(t[1].value, 0x00100008u);
  EXPECT_LT(t[0].cycle, t[1].cycle);
}

// Each log kept in memory stops at BoardOptions::log_limit with one warning,
// while its callback sees every entry and the serial byte count goes on; a
// limit of 0 keeps nothing and warns nothing (a caller that streams).
TEST_F(ModelTest, LogsStopAtTheirLimitWhileCallbacksSeeEverything) {
  constexpr uint32_t kGpioaModer = 0x40020000, kGpioaOdr = 0x40020014;
  for (size_t limit : {size_t{2}, size_t{0}}) {
    BoardOptions o;
    o.log_limit = limit;
    start(o);
    board->setTrace(true);
    size_t traced = 0, sent = 0, changes = 0;
    board->onTraceRecord([&](const TraceRecord &) { ++traced; });
    board->onUartByte([&](int, const UartByte &) { ++sent; });
    board->onPinChange([&](const PinChange &) { ++changes; });
    call("poke", {kRccAhb1enr, 0x00100001u});
    call("poke", {kGpioaModer, 0xA8000001u});  // PA0 an output
    for (uint32_t level : {1u, 0u, 1u}) call("poke", {kGpioaOdr, level});
    ASSERT_EQ(call("uart1_send", {0x8B, 5}), 5u);  // 115200 baud at 16 MHz
    EXPECT_EQ(sent, 5u);
    EXPECT_GE(changes, 3u);  // and PA0 may have floated high before it drove low
    EXPECT_GT(traced, 5u);
    EXPECT_EQ(board->trace().size(), std::min(limit, traced)) << limit;
    EXPECT_EQ(board->uartTx(1).size(), std::min<size_t>(limit, 5)) << limit;
    EXPECT_EQ(board->pinChanges().size(), std::min(limit, changes)) << limit;
    size_t full = 0;
    for (const std::string &w : board->warnings()) full += w.find(" full at ") != std::string::npos;
    EXPECT_EQ(full, limit ? 3u : 0u) << limit;
    EXPECT_EQ(board->runUntilUartBytes(1, 5, 1000).reason, StopReason::BytesReached) << "every byte counts";
    board->clearTrace();
    call("poke", {kRccAhb1enr, 0x00100001u});
    EXPECT_EQ(board->trace().size(), std::min<size_t>(limit, 1)) << "a fresh trace after clearTrace";
  }
}

TEST_F(ModelTest, SameImageAndOptionsGiveTheSameRun) {
  ASSERT_EQ(call("clock_168"), 0u);
  call("uart1_send", {0x148, 3});
  const auto first = board->uartTx(1);
  const uint64_t cycles = board->cycles();
  start(BoardOptions{});
  ASSERT_EQ(call("clock_168"), 0u);
  call("uart1_send", {0x148, 3});
  ASSERT_EQ(board->uartTx(1).size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(board->uartTx(1)[i].cycle, first[i].cycle);
  EXPECT_EQ(board->cycles(), cycles);
}

// The dump as the run goes: fed by the board's callbacks, the TX line's
// edges held until the board's time has passed them.
TEST_F(ModelTest, VcdHasTheTxLineBitsAndThePins) {
  std::string vcd;
  VcdWriter writer([&](const char *text, size_t size) { vcd.append(text, size); }, *board, {Pin{2, 13}});
  board->onPinChange([&](const PinChange &c) { writer.pinChange(c); });
  board->onUartByte([&](int port, const UartByte &b) { writer.uartByte(port, b); });
  call("uart1_send", {0x8B, 1});  // 'A' = 0x41: start 0, bits 1000 0010, stop 1
  call("poke", {kRccAhb1enr, call("peek", {kRccAhb1enr}) | 4u});
  call("poke", {0x40020800, 1u << 26});  // PC13 output, low
  call("poke", {0x40020818, 1u << 13});  // then high
  writer.advanceTo(board->timePs());
  writer.finish(board->timePs());
  EXPECT_NE(vcd.find("$var wire 1 ! PC13 $end"), std::string::npos) << vcd;
  EXPECT_NE(vcd.find("$var wire 1 \" USART1_TX $end"), std::string::npos) << vcd;
  EXPECT_NE(vcd.find("$var wire 1 ' USART6_TX $end"), std::string::npos) << vcd;
  // The TX line changes at the start bit, bit 0 (1), bit 1 (0), bit 6 (1),
  // bit 7 (0) and the stop bit (1): six edges; each one a line "0\"" or "1\"",
  // at their bit times (8.68 us at 115200 baud), times never going back.
  std::vector<uint64_t> edge_ns;
  uint64_t now = 0, last = 0;
  std::istringstream lines(vcd.substr(vcd.find("$end\n", vcd.find("$dumpvars")) + 5));
  for (std::string l; std::getline(lines, l);) {
    if (l[0] == '#') {
      now = std::stoull(l.substr(1));
      EXPECT_GE(now, last) << l;
      last = now;
    } else if (l == "0\"" || l == "1\"") {
      edge_ns.push_back(now);
    }
  }
  ASSERT_EQ(edge_ns.size(), 6u) << vcd;
  const double bit_ns = 1e9 / (16e6 / 0x8B);
  for (size_t k = 1; k < edge_ns.size(); ++k) {
    const double bits = static_cast<double>(edge_ns[k] - edge_ns[0]) / bit_ns;
    EXPECT_NEAR(bits, std::round(bits), 0.01) << "edge " << k;
  }
  EXPECT_NEAR(static_cast<double>(edge_ns[5] - edge_ns[0]) / bit_ns, 9.0, 0.01) << "the stop bit";
  const size_t dump_end = vcd.find("$end\n", vcd.find("$dumpvars"));
  EXPECT_NE(vcd.find("\n1!\n", dump_end), std::string::npos) << "PC13 going high";
}

// Without pins named, every pin of the chip is in the dump: the header
// cannot wait to see which pins change.
TEST_F(ModelTest, VcdOfEveryPin) {
  std::string vcd;
  VcdWriter writer([&](const char *text, size_t size) { vcd.append(text, size); }, *board, {});
  size_t vars = 0;
  for (size_t at = 0; (at = vcd.find("$var wire", at)) != std::string::npos; ++at) ++vars;
  EXPECT_EQ(vars, static_cast<size_t>(kPortCount * 16 + kUartCount));
  EXPECT_NE(vcd.find(" PI15 $end"), std::string::npos);
}

TEST_F(ModelTest, CallRejectsMoreThanFourArgumentsAndUnknownSymbols) {
  RunResult r;
  EXPECT_FALSE(board->call("poke", {1, 2, 3, 4, 5}, kCallLimit, &r).has_value());
  EXPECT_EQ(r.reason, StopReason::Error);
  EXPECT_FALSE(board->call("no_such_function", {}, kCallLimit, &r).has_value());
  EXPECT_EQ(r.reason, StopReason::Error);
  EXPECT_EQ(board->runUntilSymbol("no_such_function", 10).reason, StopReason::Error);
}

}  // namespace
