// Start-up of the real Pellory image on the simulated board: RAM prepared
// before the constructors, the FPU usable in them, the globals built in
// declaration order before main, PC13 high from its first instant as an
// output, and an unserved interrupt ending in Default_Handler.
#include <gtest/gtest.h>

#include <vector>

#include "chip_regs.h"
#include "pellory_board.h"

using namespace boardsim;

namespace {

constexpr uint64_t kStartupCycles = 2'000'000;  // far more than reset to main takes
using board_test::kCpacr, board_test::kGpiocBsrr, board_test::kGpiocModer, board_test::kGpiocOdr;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board = board_test::loadBoard();
    ASSERT_TRUE(board);
  }

  uint32_t sym(const char *name) {
    auto a = board->symbol(name);
    EXPECT_TRUE(a.has_value()) << name;
    return a.value_or(0);
  }

  /// The entries of .init_array, in the order the start-up runs them.
  std::vector<uint32_t> initArray() {
    std::vector<uint32_t> entries;
    const auto array = board->section(".init_array");
    EXPECT_TRUE(array.has_value()) << "no .init_array";
    if (!array) return entries;
    for (uint32_t a = array->first; a < array->first + array->second; a += 4) entries.push_back(board->read32(a) & ~1u);
    return entries;
  }

  /// The initialiser of main's globals: the one that constructs Led01.
  uint32_t mainInitialiser() {
    auto a = board->symbol("_GLOBAL__sub_I_Led01");
    if (a) return *a;
    const auto entries = initArray();
    return entries.empty() ? 0 : entries.back();
  }

  void runTo(uint32_t address) {
    const RunResult r = board->runUntilAddress(address, kStartupCycles);
    ASSERT_EQ(r.reason, StopReason::AddressReached) << r.detail;
  }

  board_test::BoardPtr board;
};

TEST_F(StartupTest, DataCopiedAndBssClearedBeforeTheFirstConstructor) {
  const auto entries = initArray();
  ASSERT_FALSE(entries.empty());
  // RAM is filled with a pattern at reset, so zeros here were written.
  ASSERT_NE(board->read32(sym("_sbss")), 0u);
  runTo(entries.front());
  const uint32_t sidata = sym("_sidata");
  for (uint32_t a = sym("_sdata"); a < sym("_edata"); a += 4)
    EXPECT_EQ(board->read32(a), board->read32(sidata + (a - sym("_sdata")))) << std::hex << a;
  for (uint32_t a = sym("_sbss"); a < sym("_ebss"); a += 4) EXPECT_EQ(board->read32(a), 0u) << std::hex << a;
  if (auto clock = board->symbol("SystemCoreClock")) {
    EXPECT_EQ(board->read32(*clock), 16000000u);
  }
  if (auto hse = board->symbol("HSE_Value")) {
    EXPECT_EQ(board->read32(*hse), 0u);
  }
  EXPECT_EQ(board->coreHz(), 16000000u) << "constructors run on the HSI";
}

TEST_F(StartupTest, FpuUsableInAConstructor) {
  runTo(mainInitialiser());
  EXPECT_EQ(board->read32(kCpacr) & 0x00F00000u, 0x00F00000u);
  // Run floating-point code from the constructor's context: a scratch
  // routine in RAM far below the stack, 1.5 + 2.25.
  const uint32_t scratch = (sym("_ebss") + 0x400u) & ~3u;
  const std::vector<uint8_t> code = {0x00, 0xEE, 0x10, 0x0A, 0x00, 0xEE, 0x90, 0x1A, 0x30,
                                     0xEE, 0x20, 0x0A, 0x10, 0xEE, 0x10, 0x0A, 0x70, 0x47};
  ASSERT_TRUE(board->writeBlock(scratch, code.data(), code.size()));
  RunResult r;
  const auto sum = board->call(scratch, {0x3FC00000u, 0x40100000u}, 1000, &r);
  ASSERT_TRUE(sum.has_value()) << r.detail;
  EXPECT_EQ(*sum, 0x40700000u);
  // And the start-up goes on to main without a fault.
  runTo(sym("main"));
}

TEST_F(StartupTest, GlobalsConstructedInDeclarationOrderBeforeMain) {
  board->setTrace(true);
  board->setTraceFilter({{kGpiocModer, kGpiocModer + 3}});
  runTo(sym("main"));
  const uint64_t main_cycle = board->cycles();
  // The cycle at which each pin's MODER field first became 01 (output).
  struct Output {
    const char *object;
    int pin;
    uint64_t cycle = 0;
    bool seen = false;
  };
  std::vector<Output> outputs = {{"Led01", 6}, {"Led08", 13}, {"Parallel", 8}, {"Parallel", 11}};
  for (const TraceRecord &t : board->trace()) {
    if (!t.write) continue;
    for (Output &o : outputs)
      if (!o.seen && ((t.value >> (2 * o.pin)) & 3u) == 1u) {
        o.seen = true;
        o.cycle = t.cycle;
      }
  }
  for (const Output &o : outputs) {
    ASSERT_TRUE(o.seen) << o.object << " never made PC" << o.pin << " an output";
    EXPECT_LT(o.cycle, main_cycle) << o.object;
  }
  EXPECT_LT(outputs[0].cycle, outputs[1].cycle) << "Led01 before Led08";
  EXPECT_LT(outputs[1].cycle, outputs[2].cycle) << "Led08 before Parallel";
  EXPECT_LE(outputs[2].cycle, outputs[3].cycle);
}

TEST_F(StartupTest, Pc13DrivesHighFromItsFirstInstantAsAnOutput) {
  board->setTrace(true);
  board->setTraceFilter({{kGpiocModer, kGpiocModer + 3}, {kGpiocOdr, kGpiocBsrr + 3}});
  runTo(sym("main"));
  // Replay the writes: when PC13's mode turns to output, its latch is 1.
  uint32_t odr = 0, moder = 0;
  bool became_output = false;
  for (const TraceRecord &t : board->trace()) {
    if (!t.write) continue;
    if (t.address == kGpiocOdr) odr = t.value;
    if (t.address == kGpiocBsrr) odr = (odr & ~(t.value >> 16)) | (t.value & 0xFFFFu);
    if (t.address == kGpiocModer) {
      const bool was_output = ((moder >> 26) & 3u) == 1u;
      moder = t.value;
      if (!was_output && ((moder >> 26) & 3u) == 1u) {
        became_output = true;
        EXPECT_TRUE(odr & (1u << 13)) << "latch of PC13 low when it became an output, cycle " << t.cycle;
      }
    }
    if (became_output && ((moder >> 26) & 3u) == 1u) {
      EXPECT_TRUE(odr & (1u << 13)) << "cycle " << t.cycle;
    }
  }
  EXPECT_TRUE(became_output);
  // And outside the chip no low level appears on PC13 once it drives.
  EXPECT_TRUE(board->pinLevel(Pin{2, 13}));
  for (const PinChange &c : board->pinChanges()) {
    if (c.pin == Pin{2, 13}) {
      EXPECT_TRUE(c.level) << "PC13 went low at cycle " << c.cycle;
    }
  }
}

TEST_F(StartupTest, UnservedInterruptStopsTheCoreInDefaultHandler) {
  runTo(sym("main"));
  constexpr int kTim2 = 28;  // no TIM2_IRQHandler in the system
  board->write32(board_test::kNvicIser, 1u << kTim2);
  board->pendIrq(kTim2);
  const RunResult r = board->runCycles(100'000);
  ASSERT_EQ(r.reason, StopReason::HandlerLoop) << r.detail;
  EXPECT_EQ(r.exception, 16 + kTim2);
  EXPECT_TRUE(board->inHandlerLoop());
  EXPECT_EQ(board->reg(15), sym("Default_Handler"));
  // It stays there.
  EXPECT_EQ(board->runCycles(100'000).reason, StopReason::HandlerLoop);
  EXPECT_EQ(board->activeException(), 16 + kTim2);
}

}  // namespace
