// Clock tree and tick on the simulated board: the registers after a
// successful set-up, the bounded waits without a crystal and with a PLL that
// never locks, and the delays measured in core cycles.
#include <gtest/gtest.h>

#include <cmath>

#include "probe_board.h"

using namespace board_test;

namespace {

TEST(ClockBoard, Quartz8GivesTheDocumentedRegisters) {
  Probe p;
  ASSERT_TRUE(p);
  p.start168MHz();
  auto &b = *p.board;
  EXPECT_EQ(b.read32(kRccPllcfgr), 0x07402A04u);
  EXPECT_EQ(b.read32(kRccCfgr), 0x940Au);
  EXPECT_EQ(b.read32(kFlashAcr) & 7u, 5u);
  EXPECT_EQ(p.call("probe_core_clock"), 168000000u);
  EXPECT_EQ(b.read32(kSysTickLoad), 167999u);
  EXPECT_EQ(b.read8(kSysTickPriority), 0xF0u);
  EXPECT_EQ(b.read32(kSysTickCtrl) & 0xFFFFu, 7u);
  EXPECT_EQ(b.pclk1Hz(), 42000000u);
  EXPECT_EQ(b.pclk2Hz(), 84000000u);
}

// Reads of RCC->CR between the store that sets HSEON and the one that
// clears it: the polls plus the read of the clearing read-modify-write.
TEST(ClockBoard, NoCrystalGivesUpAfter4098PollsAndStaysOnTheHsi) {
  boardsim::BoardOptions o;
  o.hse_hz = std::nullopt;
  Probe p(o);
  ASSERT_TRUE(p);
  auto &b = *p.board;
  b.setTraceFilter({{kRccCr, kRccCr}});
  b.setTrace(true);
  p.call("probe_clock", {8});
  b.setTrace(false);
  const auto &t = b.trace();
  std::vector<size_t> writes;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].write) writes.push_back(i);
  }
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_NE(t[writes[0]].value & (1u << 16), 0u);
  EXPECT_EQ(t[writes[1]].value & (1u << 16), 0u);
  EXPECT_EQ(writes[1] - writes[0] - 1, 4098u + 1u);
  EXPECT_EQ(b.read32(kRccCr) & (1u << 16), 0u);
  EXPECT_EQ(p.call("probe_core_clock"), 16000000u);
  EXPECT_EQ(b.coreHz(), 16000000u);
  EXPECT_EQ(b.read32(kSysTickCtrl) & 3u, 0u) << "no tick";
  b.runUntilMs(b.ms() + 20);
  EXPECT_EQ(p.call("probe_millis"), 0u);
}

TEST(ClockBoard, PllThatNeverLocksClearsHseonThenPllon) {
  boardsim::BoardOptions o;
  o.pll_never_locks = true;
  Probe p(o);
  ASSERT_TRUE(p);
  auto &b = *p.board;
  b.setTraceFilter({{kRccCr, kRccCr}});
  b.setTrace(true);
  p.call("probe_clock", {8});
  std::vector<uint32_t> writes;
  for (const auto &r : b.trace()) {
    if (r.write) writes.push_back(r.value & ((1u << 16) | (1u << 24)));
  }
  const std::vector<uint32_t> expected = {1u << 16, (1u << 16) | (1u << 24), 1u << 24, 0u};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(b.read32(kRccPllcfgr), 0x07402A04u);
  EXPECT_EQ(p.call("probe_core_clock"), 16000000u);
  EXPECT_EQ(b.read32(kSysTickCtrl) & 3u, 0u);
}

class DelayBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p);
    p.start168MHz();
    p.board->runUntilMs(p.board->ms() + 3.3);  // off any tick boundary
  }
  double msOf(const char *probe, uint32_t arg) { return p.cyclesOf(probe, {arg}) / 168000.0; }
  Probe p;
};

TEST_F(DelayBoard, MillisecondDelays) {
  EXPECT_LT(msOf("probe_delay", 0), 0.01);
  const double one = msOf("probe_delay", 1);
  EXPECT_GT(one, 0.0);
  EXPECT_LE(one, 1.01);
  const double five_hundred = msOf("probe_delay", 500);
  EXPECT_GT(five_hundred, 499.0);
  EXPECT_LE(five_hundred, 500.01);
}

// 2000 us spans two reloads of the 1 ms period; each is counted once.
TEST_F(DelayBoard, MicrosecondDelayAcrossTwoReloads) {
  for (int phase = 0; phase < 4; ++phase) {
    p.board->runCycles(41'000);  // move the call across the tick period
    const double us = p.cyclesOf("probe_delay_us", {2000}) / 168.0;
    EXPECT_NEAR(us, 2000.0, 1.0) << "phase " << phase;
  }
}

TEST_F(DelayBoard, DelayAcrossTheCounterWrapWaitsItsFullCount) {
  const uint32_t counter = p.sym("_ZN12_GLOBAL__N_115_SysTickCounterE");
  for (const uint32_t start : {0xFFFFFFFFu - 3u, 0xFFFFFFFFu, 0xFFFFFFF0u}) {
    p.board->write32(counter, start);
    const double ms = msOf("probe_delay", 10);
    EXPECT_GT(ms, 9.0) << std::hex << start;
    EXPECT_LE(ms, 10.01) << std::hex << start;
    EXPECT_EQ(p.call("probe_millis") - start, 10u) << std::hex << start;
  }
}

TEST_F(DelayBoard, MicrosAgreesWithMillis) {
  for (int i = 0; i < 50; ++i) {
    p.board->runCycles(17'011);
    const uint32_t ms = p.call("probe_millis");
    const uint32_t us = p.call("probe_micros");
    EXPECT_TRUE(us / 1000 == ms || us / 1000 == ms + 1) << us << " " << ms;
  }
}

// With interrupts masked the tick falls due without being counted; micros()
// sees it pending and still moves on by the time that passed.
TEST_F(DelayBoard, MicrosAcrossATickHeldOffByTheMask) {
  // Under one period in all, so at most one wrap is held off.
  for (const uint32_t us : {300u, 700u, 990u}) {
    for (int phase = 0; phase < 3; ++phase) {
      p.board->runCycles(55'333);
      const int32_t moved = static_cast<int32_t>(p.call("probe_micros_masked", {us}));
      EXPECT_GE(moved, static_cast<int32_t>(us) - 1) << us << " us, phase " << phase;
      EXPECT_LE(moved, static_cast<int32_t>(us) + 1) << us << " us, phase " << phase;
    }
  }
}

// Without a crystal there is no tick; delay still lasts its milliseconds,
// on the 16 MHz HSI.
TEST(ClockBoard, DelayWithoutTickKeepsItsLength) {
  boardsim::BoardOptions o;
  o.hse_hz = std::nullopt;
  Probe p(o);
  ASSERT_TRUE(p);
  p.call("probe_clock", {8});
  const double ms = p.cyclesOf("probe_delay", {500}) / 16000.0;
  EXPECT_NEAR(ms, 500.0, 0.01);
  EXPECT_EQ(p.call("probe_millis"), 0u);
}

}  // namespace
