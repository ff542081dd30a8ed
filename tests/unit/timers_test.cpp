// Tick and delays on the host, with the SysTick counter of CoreModel: the
// tick's configuration, the calibration and its masking, the microsecond
// delay's reload handling, micros() at a tick boundary and delay() without
// a tick.
#include <cstdlib>
#include <utility>
#include <vector>

#include "core_model.h"
#include "host_chip.h"

namespace {

class Timers : public HostChip {
 protected:
  void SetUp() override {
    HostChip::SetUp();
    model.install();
    tamsel::host::set_millis(0);
  }
  void TearDown() override {
    SystemCoreClock = HSI_VALUE;
    HSE_Value = 0;
    HostChip::TearDown();
  }

  // The RCC registers of a finished 168 MHz set-up, then the tick.
  void startAt168MHz() {
    RCC->PLLCFGR.poke(0x07402A04u);
    RCC->CFGR.poke(0x9402u);
    HSE_Value = 8000000;
    SysTickConfig();
  }
  // A core clock below 1 MHz leaves no whole cycle per microsecond: the
  // state before the first SysTickConfig.
  void startBelow1MHz() {
    RCC->CFGR.poke(15u << 4);  // HSI / 512
    SysTickConfig();
  }

  // Model cycles a call of delayMicroseconds(us) takes.
  uint64_t lasts(uint16_t us) {
    const uint64_t before = model.now;
    delayMicroseconds(us);
    return model.now - before;
  }

  CoreModel model;
};

TEST_F(Timers, TickConfigurationAt168MHz) {
  std::vector<uint32_t> primask_at_calibration;
  model.on_store = [&](uint32_t a, uint32_t v) {
    if (a == SysTick_BASE + 4 && v == SysTick_LOAD_RELOAD_Msk) {
      primask_at_calibration.push_back(tamsel::host::primask());
    }
  };
  startAt168MHz();
  EXPECT_EQ(SystemCoreClock, 168000000u);
  EXPECT_EQ(SysTick->LOAD.peek(), 167999u);  // restored after the calibration
  EXPECT_EQ(SCB->SHP[11].peek(), 0xF0u);
  EXPECT_EQ(SysTick->CTRL.peek(), 7u);
  EXPECT_EQ(primask_at_calibration, std::vector<uint32_t>{1u});
  EXPECT_EQ(tamsel::host::primask(), 0u);
  // SysTick_Config's VAL store, the calibration's, then the restart of the
  // tick period, which comes after LOAD got its 1 ms value back.
  const auto stores = writes_in(SysTick_BASE + 4, SysTick_BASE + 8);
  std::vector<std::pair<uint32_t, uint32_t>> seq;
  for (const auto &a : stores) seq.emplace_back(a.address - SysTick_BASE, a.value);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{4, 167999}, {8, 0},      {4, SysTick_LOAD_RELOAD_Msk},
                                                               {8, 0},      {4, 167999}, {8, 0}};
  EXPECT_EQ(seq, expected);
}

TEST_F(Timers, CalibrationLeavesTheMaskAsItFoundIt) {
  for (const uint32_t mask : {0u, 1u}) {
    SetUp();
    tamsel::host::set_primask(mask);
    startAt168MHz();
    EXPECT_EQ(tamsel::host::primask(), mask);
    usCalibr();
    EXPECT_EQ(tamsel::host::primask(), mask);
  }
}

// After calibration a delay lasts its nominal cycles, within a couple of
// counter polls, for short and long waits and across several reloads.
TEST_F(Timers, CalibratedDelayLastsItsNominalLength) {
  for (const uint32_t step : {3u, 7u, 11u}) {
    SetUp();
    model.cycles_per_read = step;
    startAt168MHz();
    for (const uint16_t us : {1, 10, 100, 1000, 2000, 5000, 65535}) {
      const int64_t nominal = int64_t{us} * 168;
      const int64_t took = static_cast<int64_t>(lasts(us));
      EXPECT_LE(std::llabs(took - nominal), int64_t{2} * step) << us << " us, step " << step;
    }
  }
}

TEST_F(Timers, RepeatedCalibrationGivesTheSameCorrection) {
  startAt168MHz();
  const uint64_t first = lasts(500);
  usCalibr();
  const uint64_t second = lasts(500);
  usCalibr();
  usCalibr();
  EXPECT_EQ(lasts(500), first);
  EXPECT_EQ(second, first);
}

TEST_F(Timers, ShortOrUnconfiguredDelaysReturnAtOnce) {
  startBelow1MHz();
  for (const uint16_t us : {0, 1, 1000, 65535}) {
    EXPECT_LE(lasts(us), model.cycles_per_read) << us << " us before the tick has a microsecond";
  }
  SetUp();
  startAt168MHz();
  EXPECT_LE(lasts(0), model.cycles_per_read);
}

// A delay seen from the counter: with the reload at 167999 two reloads lie
// inside 2000 us; each must be counted once, from the LOAD of that moment.
TEST_F(Timers, DelayAcrossTwoReloadsCountsEachOnce) {
  startAt168MHz();
  model.cycles_per_read = 1000;  // coarse polls land on either side of a reload
  const uint64_t took = lasts(2000);
  EXPECT_GE(took, 2000u * 168 - 2000u);
  EXPECT_LE(took, 2000u * 168 + 2000u);
}

TEST_F(Timers, HandlerCountsTicksAndClearsTheFlag) {
  tamsel::host::set_millis(0xFFFFFFFEu);
  SysTick_Handler();
  EXPECT_EQ(millis(), 0xFFFFFFFFu);
  SysTick_Handler();
  EXPECT_EQ(millis(), 0u);
  const auto reads = tamsel::host::trace_in(SysTick_BASE, SysTick_BASE);
  EXPECT_EQ(reads.size(), 2u);  // one CTRL read per entry, nothing written
  EXPECT_TRUE(writes_in(SysTick_BASE, SysTick_BASE + 0xF).empty());
}

TEST_F(Timers, MicrosFollowsMillisAndTheCounter) {
  startAt168MHz();
  struct Case {
    const char *what;
    uint32_t ms;
    uint32_t val_first;   // counter at the first read
    bool pending;         // a wrap not yet counted by the handler
    uint32_t val_second;  // counter at the re-read, when pending
    uint32_t expected;
  };
  const Case cases[] = {
      {"start of a period", 5, 167999, false, 0, 5000},
      {"middle of a period", 5, 167999 - 168 * 250, false, 0, 5250},
      {"end of a period", 5, 0, false, 0, 5999},
      {"wrap pending, read before it", 5, 3, true, 167999 - 168 * 2, 6002},
      {"wrap pending, read after it", 5, 167999 - 10, true, 167999 - 168 * 3, 6003},
      {"count at the 32-bit wrap", 0xFFFFFFFFu, 167999, false, 0, 0xFFFFFFFFu * 1000u},
  };
  for (const Case &c : cases) {
    tamsel::host::set_millis(c.ms);
    int reads = 0;
    tamsel::host::set_read_hook([&](uint32_t a, uint32_t &v) {
      if (a == SysTick_BASE + 8) v = reads++ == 0 ? c.val_first : c.val_second;
      if (a == SCB_BASE + 4) v = c.pending ? 1u << 26 : 0u;
      return true;
    });
    EXPECT_EQ(micros(), c.expected) << c.what;
    EXPECT_EQ(reads, c.pending ? 2 : 1) << c.what;
    EXPECT_EQ(tamsel::host::primask(), 0u) << c.what;
  }
}

// A run of readings over a tick boundary, the handler late by a few polls
// (masked): the readings never go back and end consistent with millis().
TEST_F(Timers, MicrosIsMonotonicAcrossALateTick) {
  startAt168MHz();
  uint64_t handled = 0;
  model.systick_pending = [&] { return model.wraps() > handled; };
  uint32_t previous = 0;
  for (const int late_by : {0, 1, 5, 40}) {
    int late = 0;
    for (int i = 0; i < 4000; ++i) {
      if (model.wraps() > handled && ++late > late_by) {
        SysTick_Handler();
        ++handled;
        late = 0;
      }
      const uint32_t us = micros();
      ASSERT_GE(us, previous) << "late by " << late_by << ", reading " << i;
      EXPECT_EQ(us / 1000u, millis() + (model.wraps() > handled ? 1u : 0u));
      previous = us;
      model.now += 97;
    }
  }
  EXPECT_GE(millis(), 8u);
}

TEST_F(Timers, MicrosIsZeroBeforeTheTick) { EXPECT_EQ(micros(), 0u); }

// After a failed clock set-up there is no tick; delay still waits MS
// periods of 1 ms, timed by the free-running counter at the core clock.
TEST_F(Timers, DelayWithoutTickCountsCounterWraps) {
  SystemCoreClock = 16000000;
  for (const uint16_t ms : {1, 3, 20}) {
    SetUp();
    const uint64_t before = model.now;
    delay(ms);
    const uint64_t took = model.now - before;
    EXPECT_GE(took, uint64_t{ms} * 16000) << ms;
    EXPECT_LE(took, uint64_t{ms} * 16000 + 3 * model.cycles_per_read) << ms;
    EXPECT_EQ(SysTick->LOAD.peek(), 15999u);
    EXPECT_EQ(SysTick->CTRL.peek(), SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_ENABLE_Msk) << "no interrupt";
    EXPECT_EQ(millis(), 0u);
  }
}

TEST_F(Timers, DelayWithoutTickAndWithoutAUsablePeriodReturns) {
  for (const uint32_t hz : {999u, 0u}) {
    SetUp();
    SystemCoreClock = hz;
    delay(1000);  // must return: no period of 1 ms fits the counter
    EXPECT_EQ(SysTick->CTRL.peek(), 0u) << hz;
  }
}

TEST_F(Timers, DelayZeroReturnsAtOnceEitherWay) {
  delay(0);
  startAt168MHz();
  tamsel::host::set_millis(0xFFFFFFFFu);
  delay(0);
  EXPECT_EQ(millis(), 0xFFFFFFFFu);
}

}  // namespace
