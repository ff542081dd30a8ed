// The timers on a small chip of their own: the real map lines of a few
// timers, two GPIO ports and the SCS, no RCC, so every timer counts at the
// core clock (one timer clock per cycle) and each count is easy to follow.
// Against RM0090's timer chapters: the time base (prescaler, auto-reload
// preload, directions, repetition, one-pulse, UG, URS, UDIS), the compare
// outputs on the pins with their complementary pair and dead time, input
// capture, the encoder, and timers driving each other through TRGO.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/cli.h"
#include "boardsim/scenario.h"
#include "chip/chip.h"
#include "chip/memory_map.h"
#include "models/scs.h"
#include "quiet_host.h"

using namespace boardsim;

namespace {

constexpr uint32_t kTim2 = 0x40000000, kTim3 = 0x40000400, kTim4 = 0x40000800, kTim6 = 0x40001000, kTim1 = 0x40010000,
                   kTim9 = 0x40014000, kTim10 = 0x40014400, kGpioa = 0x40020000, kGpiob = 0x40020400;
// Register offsets (RM0090's timer register maps).
constexpr uint32_t CR1 = 0x00, CR2 = 0x04, SMCR = 0x08, DIER = 0x0C, SR = 0x10, EGR = 0x14, CCMR1 = 0x18, CCER = 0x20,
                   CNT = 0x24, PSC = 0x28, ARR = 0x2C, RCR = 0x30, CCR1 = 0x34, CCR2 = 0x38, BDTR = 0x44;
constexpr uint32_t CEN = 1u << 0, UDIS = 1u << 1, URS = 1u << 2, OPM = 1u << 3, DIR = 1u << 4, ARPE = 1u << 7;
constexpr uint32_t UIF = 1u << 0, CC1IF = 1u << 1, CC2IF = 1u << 2, TIF = 1u << 6, BIF = 1u << 7, CC1OF = 1u << 9;
constexpr uint32_t UG = 1u << 0;
constexpr uint32_t kCms3 = 3u << 5, kCms1 = 1u << 5;
constexpr uint32_t kPwm1 = 6u << 4, kPwm2 = 7u << 4, kToggle = 3u << 4, kInput = 1u;  // CCMR's low byte
constexpr uint32_t MOE = 1u << 15;

constexpr Block kBench[] = {
    map::lineAt(kTim2), map::lineAt(kTim3),  map::lineAt(kTim4),  map::lineAt(kTim6),  map::lineAt(kTim1),
    map::lineAt(kTim9), map::lineAt(kTim10), map::lineAt(kGpioa), map::lineAt(kGpiob), map::lineAt(kScsBase),
};

// The quiet host, with a pin log and a set of watched pins.
class PinHost : public test_support::QuietHost {
 public:
  void pinChanged(const PinChange &c) override { changes.push_back(c); }
  bool pinWatched(Pin pin) const override { return watched.count(pin.port * 16 + pin.index) != 0; }

  std::set<int> watched;
  std::vector<PinChange> changes;
};

class TimerBench : public ::testing::Test {
 protected:
  void SetUp() override { build(); }
  void build() {
    chip = std::make_unique<Chip>(host, options, kBench, std::size(kBench));
    chip->reset(true);
  }
  void w(uint32_t address, uint32_t value, uint64_t cycle) {
    chip->advance(cycle);
    ASSERT_TRUE(chip->write(address, 4, value, Access{cycle, 0, true}));
  }
  uint32_t r(uint32_t address, uint64_t cycle) {
    chip->advance(cycle);
    uint32_t v = 0;
    EXPECT_TRUE(chip->read(address, 4, Access{cycle, 0, true}, &v));
    return v;
  }
  /// Pin `pin` of port A or B in alternate function `af`.
  void alternate(uint32_t port, int pin, uint32_t af) {
    const uint32_t moder = r(port + 0x00, 0), afr = r(port + (pin < 8 ? 0x20 : 0x24), 0);
    w(port + 0x00, (moder & ~(3u << (2 * pin))) | (2u << (2 * pin)), 0);
    const int shift = 4 * (pin % 8);
    w(port + (pin < 8 ? 0x20 : 0x24), (afr & ~(0xFu << shift)) | (af << shift), 0);
  }
  std::vector<PinChange> edges(Pin pin) const {
    std::vector<PinChange> out;
    for (const PinChange &c : host.changes)
      if (c.pin == pin) out.push_back(c);
    return out;
  }
  bool irq(int n) const { return chip->scs()->nvic().level(n); }

  PinHost host;
  BoardOptions options;
  std::unique_ptr<Chip> chip;
};

constexpr Pin kPa0{0, 0}, kPa6{0, 6}, kPa7{0, 7}, kPa8{0, 8};

// ---------------------------------------------------------------- time base

TEST_F(TimerBench, CounterStepsEveryPscPlusOneClocksAndWrapsAtArr) {
  w(kTim6 + PSC, 9, 0);
  w(kTim6 + ARR, 99, 0);
  w(kTim6 + EGR, UG, 0);  // PSC is loaded at an update event
  w(kTim6 + SR, 0, 0);
  w(kTim6 + DIER, 1, 0);
  w(kTim6 + CR1, CEN, 100);
  EXPECT_EQ(r(kTim6 + CNT, 100 + 555), 55u);
  EXPECT_EQ(r(kTim6 + SR, 100 + 999), 0u);
  EXPECT_FALSE(irq(54));
  // (ARR + 1) x (PSC + 1) clocks: the overflow at the 100th step.
  EXPECT_EQ(chip->nextEvent(), 100u + 1000u) << "the update interrupt is an event";
  EXPECT_EQ(r(kTim6 + SR, 100 + 1000), UIF);
  EXPECT_TRUE(irq(54)) << "TIM6_DAC";
  EXPECT_EQ(r(kTim6 + CNT, 100 + 1000), 0u);
  w(kTim6 + SR, 0, 1200);
  EXPECT_FALSE(irq(54));
  EXPECT_EQ(chip->nextEvent(), 100u + 2000u);
}

TEST_F(TimerBench, PreloadedRegistersWaitForTheUpdateEvent) {
  struct Case {
    const char *what;
    uint32_t cr1;
    uint32_t reg, value;
    uint32_t first_period, second_period;
  };
  // Periods of 100 steps, the new value written 10 cycles in.
  const Case cases[] = {
      {"ARR without ARPE: at once", 0, ARR, 49, 50, 50},
      {"ARR with ARPE: from the next period", ARPE, ARR, 49, 100, 50},
      {"PSC: always from the next period", 0, PSC, 1, 100, 200},
  };
  for (const Case &c : cases) {
    build();
    w(kTim3 + ARR, 99, 0);
    w(kTim3 + DIER, 1, 0);
    w(kTim3 + CR1, c.cr1 | CEN, 0);
    w(kTim3 + c.reg, c.value, 10);
    EXPECT_EQ(chip->nextEvent(), c.first_period) << c.what;
    w(kTim3 + SR, 0, c.first_period);
    EXPECT_EQ(chip->nextEvent(), c.first_period + c.second_period) << c.what;
  }
}

TEST_F(TimerBench, UpdateGenerationFollowsUrsAndUdis) {
  struct Case {
    uint32_t cr1;
    bool uif;       // UG sets UIF
    bool reloaded;  // the counter restarts
    bool loaded;    // the preloads are taken
  };
  const Case cases[] = {{0, true, true, true}, {URS, false, true, true}, {UDIS, false, true, false}};
  for (const Case &c : cases) {
    build();
    w(kTim3 + ARR, 999, 0);
    w(kTim3 + CR1, ARPE | c.cr1 | CEN, 0);
    w(kTim3 + ARR, 9, 100);  // preloaded
    w(kTim3 + EGR, UG, 500);
    EXPECT_EQ((r(kTim3 + SR, 500) & UIF) != 0, c.uif) << c.cr1;
    EXPECT_EQ(r(kTim3 + CNT, 500) == 0, c.reloaded) << c.cr1;
    // 15 steps on: through a period of 10 with the new ARR, or not yet at the old one.
    EXPECT_EQ(r(kTim3 + CNT, 515), c.loaded ? 5u : 15u) << c.cr1;
  }
}

TEST_F(TimerBench, CountingDownReloadsFromArr) {
  w(kTim3 + ARR, 9, 0);
  w(kTim3 + CR1, DIR, 0);
  w(kTim3 + EGR, UG, 0);
  EXPECT_EQ(r(kTim3 + CNT, 0), 9u) << "UG counting down starts at ARR";
  w(kTim3 + SR, 0, 0);
  w(kTim3 + DIER, 1, 0);
  w(kTim3 + CR1, DIR | CEN, 0);
  EXPECT_EQ(r(kTim3 + CNT, 4), 5u);
  EXPECT_EQ(chip->nextEvent(), 10u) << "the underflow after 0";
  EXPECT_EQ(r(kTim3 + CNT, 10), 9u);
  EXPECT_EQ(r(kTim3 + SR, 10) & UIF, UIF);
}

TEST_F(TimerBench, CentreAlignedCountsUpAndDownWithAnUpdateAtEachEnd) {
  // ARR 10: 0..9 up, the overflow at 10, down to 1, the underflow at 0.
  w(kTim3 + ARR, 10, 0);
  w(kTim3 + CCR1, 4, 0);
  w(kTim3 + DIER, 1, 0);
  w(kTim3 + CR1, kCms1 | CEN, 0);  // CC1IF only counting down
  EXPECT_EQ(chip->nextEvent(), 10u);
  EXPECT_EQ(r(kTim3 + SR, 4) & CC1IF, 0u) << "CMS 1: no flag on the match counting up";
  EXPECT_EQ(r(kTim3 + SR, 10) & (UIF | CC1IF), UIF);
  EXPECT_EQ(r(kTim3 + CR1, 10) & DIR, DIR) << "DIR reads the direction";
  EXPECT_EQ(r(kTim3 + CNT, 13), 7u);
  w(kTim3 + SR, 0, 13);
  EXPECT_EQ(r(kTim3 + SR, 16), CC1IF) << "the match counting down";
  EXPECT_EQ(chip->nextEvent(), 20u);
  // Channels 2 to 4, frozen with CCR 0, match at the underflow too.
  EXPECT_EQ(r(kTim3 + SR, 20), UIF | CC1IF | CC2IF | (CC2IF << 1) | (CC2IF << 2));
  EXPECT_EQ(r(kTim3 + CR1, 20) & DIR, 0u);
}

TEST_F(TimerBench, RepetitionCounterSpacesTheUpdates) {
  w(kTim1 + ARR, 99, 0);
  w(kTim1 + RCR, 2, 0);
  w(kTim1 + EGR, UG, 0);  // RCR loaded
  w(kTim1 + SR, 0, 0);
  w(kTim1 + DIER, 1, 0);
  w(kTim1 + CR1, CEN, 0);
  EXPECT_EQ(chip->nextEvent(), 300u) << "three overflows, one update";
  EXPECT_TRUE(r(kTim1 + SR, 300) & UIF);
  EXPECT_TRUE(irq(25)) << "TIM1_UP_TIM10";
  EXPECT_FALSE(irq(24) || irq(26) || irq(27));
}

TEST_F(TimerBench, OnePulseModeStopsAtTheUpdate) {
  w(kTim9 + ARR, 49, 0);
  w(kTim9 + CR1, OPM | CEN, 0);
  EXPECT_EQ(chip->nextEvent(), 50u);
  EXPECT_EQ(r(kTim9 + CR1, 60) & CEN, 0u);
  EXPECT_EQ(r(kTim9 + CNT, 500), 0u);
  EXPECT_EQ(r(kTim9 + SR, 500), UIF | CC1IF | CC2IF) << "the channels' CCR 0 matched at the wrap";
}

TEST_F(TimerBench, ARunningTimerNobodyWaitsOnMakesNoEvents) {
  w(kTim2 + ARR, 6, 0);
  w(kTim2 + CCR1, 3, 0);
  w(kTim2 + CCMR1, kToggle, 0);
  w(kTim2 + CR1, CEN, 0);
  EXPECT_EQ(chip->nextEvent(), kNever);
  // A billion cycles later, in periods of 7: the count and the flags as if
  // each step had been made.
  const uint64_t later = 1'000'000'003;
  EXPECT_EQ(r(kTim2 + CNT, later), static_cast<uint32_t>(later % 7));
  // Channels 2 to 4 are outputs (frozen) with CCR 0: they match at each wrap.
  EXPECT_EQ(r(kTim2 + SR, later), UIF | CC1IF | CC2IF | (CC2IF << 1) | (CC2IF << 2));
}

// ---------------------------------------------------------------- outputs on pins

class TimerPins : public TimerBench {
 protected:
  void watch(Pin p) {
    host.watched.insert(p.port * 16 + p.index);
    chip->watchedPinsChanged(0);
  }
};

TEST_F(TimerPins, PwmModesOnTheirPinAtTheirCycles) {
  struct Case {
    uint32_t mode, ccer;
    bool high_first;
  };
  // PWM 1 active below CCR, PWM 2 the inverse, CC1P inverting either.
  const Case cases[] = {{kPwm1, 1, true}, {kPwm2, 1, false}, {kPwm1, 3, false}};
  for (const Case &c : cases) {
    build();
    watch(kPa6);
    alternate(kGpioa, 6, 2);  // TIM3_CH1
    w(kTim3 + ARR, 99, 0);
    w(kTim3 + CCR1, 25, 0);
    w(kTim3 + CCMR1, c.mode, 0);
    w(kTim3 + CCER, c.ccer, 0);
    w(kTim3 + CR1, CEN, 1000);
    host.changes.clear();
    chip->advance(1000 + 100 * 3);
    const std::vector<PinChange> e = edges(kPa6);
    ASSERT_EQ(e.size(), 6u) << c.mode;
    for (size_t k = 0; k < e.size(); ++k) {
      // Falling at CNT = 25 (25 steps in), rising at the wrap (100).
      const uint64_t at = 1000 + (k / 2) * 100 + (k % 2 ? 100 : 25);
      EXPECT_EQ(e[k].cycle, at) << c.mode << " edge " << k;
      EXPECT_EQ(e[k].level, (k % 2 == 1) == c.high_first) << c.mode << " edge " << k;
    }
  }
}

TEST_F(TimerPins, AnUnwatchedPwmPinReadsItsLevelWithoutEdges) {
  alternate(kGpioa, 6, 2);
  w(kTim3 + ARR, 99, 0);
  w(kTim3 + CCR1, 25, 0);
  w(kTim3 + CCMR1, kPwm1, 0);
  w(kTim3 + CCER, 1, 0);
  w(kTim3 + CR1, CEN, 0);
  EXPECT_EQ(chip->nextEvent(), kNever);
  host.changes.clear();
  for (uint64_t t : {10u, 24u, 25u, 99u, 100u, 124u, 125u, 12345u}) {
    const bool high = (t % 100) < 25;
    EXPECT_EQ((r(kGpioa + 0x10, t) >> 6) & 1u, high ? 1u : 0u) << "IDR at " << t;
  }
  EXPECT_TRUE(edges(kPa6).empty());
}

TEST_F(TimerPins, ComplementaryPairWithDeadTime) {
  watch(kPa8);
  watch(kPa7);
  alternate(kGpioa, 8, 1);  // TIM1_CH1
  alternate(kGpioa, 7, 1);  // TIM1_CH1N
  w(kTim1 + ARR, 99, 0);
  w(kTim1 + CCR1, 40, 0);
  w(kTim1 + CCMR1, kPwm1, 0);
  w(kTim1 + CCER, 0x5, 0);       // CC1E, CC1NE
  w(kTim1 + BDTR, MOE | 10, 0);  // dead time 10 t_DTS
  host.changes.clear();
  w(kTim1 + CR1, CEN, 1000);
  chip->advance(1000 + 200);
  // OCxREF high for 40 steps from each wrap: CH1 rises 10 after it, falls
  // with it; CH1N the other way round.
  const std::vector<PinChange> ch = edges(kPa8), chn = edges(kPa7);
  ASSERT_GE(ch.size(), 3u);
  ASSERT_GE(chn.size(), 3u);
  EXPECT_EQ(ch[0].cycle, 1040u);
  EXPECT_FALSE(ch[0].level);
  EXPECT_EQ(chn[0].cycle, 1050u);
  EXPECT_TRUE(chn[0].level);
  EXPECT_EQ(chn[1].cycle, 1100u);
  EXPECT_FALSE(chn[1].level);
  EXPECT_EQ(ch[1].cycle, 1110u);
  EXPECT_TRUE(ch[1].level);
}

TEST_F(TimerPins, ABreakDropsTheOutputsToTheirIdleLevels) {
  watch(kPa8);
  alternate(kGpioa, 8, 1);
  alternate(kGpioa, 6, 1);       // TIM1_BKIN
  w(kTim1 + CCMR1, 5u << 4, 0);  // forced active
  w(kTim1 + CCER, 1, 0);
  w(kTim1 + CR2, 0, 0);                               // OIS1 low
  w(kTim1 + BDTR, MOE | (1u << 10) | (1u << 12), 0);  // OSSI, BKE, BKP low: active low
  EXPECT_TRUE(chip->pinLevel(kPa8));
  chip->outsidePin(PinEvent{kPa6, PinEvent::DriveHigh, 0}, 10);
  EXPECT_TRUE(chip->pinLevel(kPa8));
  chip->outsidePin(PinEvent{kPa6, PinEvent::DriveLow, 0}, 20);
  EXPECT_FALSE(chip->pinLevel(kPa8)) << "at OIS1";
  EXPECT_EQ(r(kTim1 + BDTR, 20) & MOE, 0u);
  EXPECT_EQ(r(kTim1 + SR, 20) & BIF, BIF);
}

// ---------------------------------------------------------------- inputs from pins

TEST_F(TimerPins, InputCaptureTakesTheCountAtTheEdge) {
  alternate(kGpioa, 0, 1);  // TIM2_CH1
  w(kTim2 + CCMR1, kInput, 0);
  w(kTim2 + CCER, 1, 0);  // rising edges
  w(kTim2 + CR1, CEN, 0);
  chip->outsidePin(PinEvent{kPa0, PinEvent::DriveHigh, 0}, 1234);
  EXPECT_EQ(r(kTim2 + SR, 1300), CC1IF);
  chip->outsidePin(PinEvent{kPa0, PinEvent::DriveLow, 0}, 1400);
  EXPECT_EQ(r(kTim2 + SR, 1500), CC1IF) << "a falling edge is not captured";
  chip->outsidePin(PinEvent{kPa0, PinEvent::DriveHigh, 0}, 2000);
  EXPECT_EQ(r(kTim2 + SR, 2001), CC1IF | CC1OF) << "captured again before CCR1 was read";
  EXPECT_EQ(r(kTim2 + CCR1, 2001), 2000u);
  EXPECT_EQ(r(kTim2 + SR, 2001), CC1OF) << "reading CCR1 clears CC1IF";
}

TEST_F(TimerPins, InputFilterDropsShortPulses) {
  alternate(kGpioa, 0, 1);
  w(kTim2 + CCMR1, kInput | (3u << 4), 0);  // IC1F 0011: f_CK_INT, N = 8
  w(kTim2 + CCER, 1, 0);
  w(kTim2 + CR1, CEN, 0);
  chip->outsidePin(PinEvent{kPa0, PinEvent::DriveHigh, 0}, 100);
  chip->outsidePin(PinEvent{kPa0, PinEvent::DriveLow, 0}, 105);  // 5 samples: a glitch
  EXPECT_EQ(r(kTim2 + SR, 200), 0u);
  chip->outsidePin(PinEvent{kPa0, PinEvent::DriveHigh, 0}, 300);
  EXPECT_EQ(r(kTim2 + SR, 307), 0u);
  EXPECT_EQ(r(kTim2 + SR, 308), CC1IF) << "taken at the eighth sample";
  EXPECT_EQ(r(kTim2 + CCR1, 308), 308u);
}

TEST_F(TimerPins, PwmInputMeasuresPeriodAndDuty) {
  // CC1 rising on TI1, CC2 falling on TI1, reset mode on TI1FP1.
  alternate(kGpioa, 0, 1);
  w(kTim2 + CCMR1, kInput | (2u << 8), 0);
  w(kTim2 + CCER, 0x1 | 0x30, 0);  // CC1E; CC2E, CC2P
  w(kTim2 + SMCR, (5u << 4) | 4u, 0);
  w(kTim2 + CR1, CEN, 0);
  for (uint64_t k = 0; k < 4; ++k) {
    chip->outsidePin(PinEvent{kPa0, PinEvent::DriveHigh, 0}, 1000 + 700 * k);
    chip->outsidePin(PinEvent{kPa0, PinEvent::DriveLow, 0}, 1000 + 700 * k + 250);
  }
  EXPECT_EQ(r(kTim2 + CCR1, 5000), 700u) << "the period, captured before the reset";
  EXPECT_EQ(r(kTim2 + CCR2, 5000), 250u) << "the high time";
}

TEST_F(TimerPins, ExternalClockModeTwoThroughEtrsPrescalerAndFilter) {
  // TIM2_ETR on PA0, ECE. The prescaler comes before the filter (RM0090's
  // ETR path): ETPS /4 and ETF 0010 (f_CK_INT, N = 4) count one in four
  // rising edges; with ETPS /1 the filter drops pulses shorter than N.
  alternate(kGpioa, 0, 1);
  w(kTim2 + SMCR, (1u << 14) | (2u << 12) | (2u << 8), 0);
  w(kTim2 + CR1, CEN, 0);
  uint64_t t = 100;
  auto pulse = [&](uint64_t high) {
    chip->outsidePin(PinEvent{kPa0, PinEvent::DriveHigh, 0}, t);
    chip->outsidePin(PinEvent{kPa0, PinEvent::DriveLow, 0}, t + high);
    t += 100;
  };
  for (int k = 0; k < 12; ++k) pulse(50);
  EXPECT_EQ(r(kTim2 + CNT, t), 3u) << "twelve edges over four";
  w(kTim2 + SMCR, (1u << 14) | (2u << 8), t);
  for (int k = 0; k < 8; ++k) pulse(3);
  EXPECT_EQ(r(kTim2 + CNT, t), 3u) << "pulses of three samples";
  for (int k = 0; k < 8; ++k) pulse(4);
  EXPECT_EQ(r(kTim2 + CNT, t), 11u) << "pulses of four";
}

TEST_F(TimerPins, HallSensorInputsXoredIntoTi1) {
  // TI1S: TI1 = CH1 xor CH2 xor CH3 (PA6, PA7, PB0 on TIM3); CC1 captures
  // both edges of it: one capture per change of any line.
  alternate(kGpioa, 6, 2);
  alternate(kGpioa, 7, 2);
  alternate(kGpiob, 0, 2);
  w(kTim3 + CR2, 1u << 7, 0);
  w(kTim3 + CCMR1, kInput | (kInput << 8), 0);
  w(kTim3 + 0x1C, kInput, 0);           // CCMR2: CC3 an input
  w(kTim3 + CCER, 0x1 | 0x2 | 0x8, 0);  // CC1E, both edges
  w(kTim3 + CR1, CEN, 0);
  const Pin pb0{1, 0};
  const Pin lines[] = {kPa6, kPa7, pb0, kPa6, kPa7, pb0};
  uint64_t t = 100;
  for (size_t k = 0; k < std::size(lines); ++k) {
    chip->outsidePin(PinEvent{lines[k], k < 3 ? PinEvent::DriveHigh : PinEvent::DriveLow, 0}, t);
    EXPECT_EQ(r(kTim3 + CCR1, t + 1), t) << "change " << k;
    t += 100;
  }
}

TEST_F(TimerPins, EncoderCountsBothWays) {
  alternate(kGpioa, 6, 2);  // TIM3_CH1
  alternate(kGpioa, 7, 2);  // TIM3_CH2
  w(kTim3 + CCMR1, kInput | (kInput << 8), 0);
  w(kTim3 + SMCR, 3, 0);  // encoder mode 3: both inputs' edges
  w(kTim3 + ARR, 0xFFFF, 0);
  w(kTim3 + CR1, CEN, 0);
  uint64_t t = 100;
  auto quadrature = [&](int cycles, bool forward) {
    // TI1 leading TI2 counts up (RM0090's encoder table).
    const Pin first = forward ? kPa6 : kPa7, second = forward ? kPa7 : kPa6;
    for (int k = 0; k < cycles; ++k) {
      chip->outsidePin(PinEvent{first, PinEvent::DriveHigh, 0}, t += 10);
      chip->outsidePin(PinEvent{second, PinEvent::DriveHigh, 0}, t += 10);
      chip->outsidePin(PinEvent{first, PinEvent::DriveLow, 0}, t += 10);
      chip->outsidePin(PinEvent{second, PinEvent::DriveLow, 0}, t += 10);
    }
  };
  quadrature(5, true);
  EXPECT_EQ(r(kTim3 + CNT, t), 20u) << "four counts a cycle";
  EXPECT_EQ(r(kTim3 + CR1, t) & DIR, 0u);
  quadrature(7, false);
  EXPECT_EQ(r(kTim3 + CNT, t), 0xFFFFu - 7) << "down through 0, wrapping at ARR";
  EXPECT_EQ(r(kTim3 + CR1, t) & DIR, DIR);
  EXPECT_EQ(r(kTim3 + SR, t) & UIF, UIF);
}

// ---------------------------------------------------------------- timers together

TEST_F(TimerBench, GatedByAnotherTimersOutputCompareReference) {
  // TIM2's OC1REF (high 30 of every 100 steps) as TRGO gates TIM3 (ITR1).
  w(kTim2 + ARR, 99, 0);
  w(kTim2 + CCR1, 30, 0);
  w(kTim2 + CCMR1, kPwm1, 0);
  w(kTim2 + CR2, 4u << 4, 0);          // MMS: OC1REF
  w(kTim3 + SMCR, (1u << 4) | 5u, 0);  // TS ITR1, gated
  w(kTim3 + CR1, CEN, 0);
  w(kTim2 + CR1, CEN, 0);
  EXPECT_EQ(r(kTim3 + CNT, 1000), 300u) << "30 of every 100 cycles for ten periods";
  EXPECT_EQ(r(kTim3 + CNT, 1015), 315u);
  EXPECT_EQ(r(kTim3 + CNT, 1050), 330u);
  EXPECT_EQ(r(kTim3 + SR, 1050) & TIF, TIF);
}

TEST_F(TimerBench, AnUpdatePulseOnTheGateCountsNothing) {
  // TRGO as the update is a pulse of one clock: the gate it opens closes
  // before the gated counter counts (TIF at each edge all the same).
  w(kTim2 + ARR, 9, 0);
  w(kTim2 + CR2, 2u << 4, 0);          // MMS: update
  w(kTim3 + SMCR, (1u << 4) | 5u, 0);  // TS ITR1, gated
  w(kTim3 + CR1, CEN, 0);
  w(kTim2 + CR1, CEN, 0);
  EXPECT_EQ(r(kTim3 + CNT, 1000), 0u);
  EXPECT_EQ(r(kTim3 + SR, 1000) & TIF, TIF);
}

TEST_F(TimerBench, TwoChainedTimersMakeAThirtyTwoBitCounter) {
  // TIM3's update as TRGO clocks TIM4 (ITR2, external clock mode 1).
  w(kTim3 + CR2, 2u << 4, 0);          // MMS: update
  w(kTim4 + SMCR, (2u << 4) | 7u, 0);  // TS ITR2, external clock
  w(kTim4 + CR1, CEN, 0);
  w(kTim3 + CR1, CEN, 0);
  for (uint64_t t : {65'535ull, 65'536ull, 1'000'000ull, 123'456'789ull}) {
    const uint32_t high = r(kTim4 + CNT, t), low = r(kTim3 + CNT, t);
    EXPECT_EQ((uint64_t{high} << 16) | low, t) << t;
  }
}

TEST_F(TimerBench, TriggerModeStartsTheCounter) {
  // TIM10's OC1REF reaches TIM9's ITR2; TIM9 starts at its rising edge.
  w(kTim10 + ARR, 999, 0);
  w(kTim10 + CCR1, 100, 0);
  w(kTim10 + CCMR1, kPwm2, 0);  // low for 100 steps, then high
  w(kTim9 + SMCR, (2u << 4) | 6u, 0);
  w(kTim10 + CR1, CEN, 0);
  EXPECT_EQ(r(kTim9 + CR1, 99) & CEN, 0u);
  EXPECT_EQ(r(kTim9 + CR1, 100) & CEN, CEN);
  EXPECT_EQ(r(kTim9 + CNT, 150), 50u);
  EXPECT_EQ(r(kTim9 + SR, 150), TIF);
}

}  // namespace

// ---------------------------------------------------------------- on the whole chip

namespace {

constexpr uint64_t kCallCycles = 5'000'000;
constexpr uint32_t kDwtCyccnt = 0xE0001004;

class TimerImage : public ::testing::Test {
 protected:
  void start(std::vector<Pin> watch = {}) {
    BoardOptions o;
    o.warnings_to_stderr = false;
    o.watch_pins = std::move(watch);
    board = std::make_unique<Board>(o);
    std::string error;
    ASSERT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/timers.elf", &error)) << error;
    ASSERT_EQ(board->runUntilSymbol("Idle", 1'000'000).reason, StopReason::AddressReached);
  }
  uint32_t call(const std::string &fn, std::vector<uint32_t> args = {}) {
    RunResult r;
    const auto v = board->call(fn, args, kCallCycles, &r);
    EXPECT_TRUE(v.has_value()) << fn << ": " << stopReasonName(r.reason) << " " << r.detail;
    return v.value_or(0xDEADBEEFu);
  }
  uint32_t sym(const std::string &name) { return board->read32(*board->symbol(name)); }
  uint32_t at(const std::string &array, unsigned k) { return board->read32(*board->symbol(array) + 4 * k); }
  /// CYCCNT as the board's cycle count (CYCCNT counts from main's start).
  uint64_t cyccntOffset() { return board->cycles() - board->read32(kDwtCyccnt); }
  std::vector<PinChange> edges(Pin pin, uint64_t from) const {
    std::vector<PinChange> out;
    for (const PinChange &c : board->pinChanges())
      if (c.pin == pin && c.cycle >= from) out.push_back(c);
    return out;
  }

  std::unique_ptr<Board> board;
};

TEST_F(TimerImage, UpdateInterruptsAtTheRateOfTheClockTree) {
  struct Case {
    const char *what;
    bool pll;  // 168 MHz, APB1 at /4, APB2 at /2; else the 16 MHz HSI, no bus prescaler
    uint32_t timer, psc, arr, rcr;
    uint64_t period;  // core cycles between updates
  };
  // The timer clock is the APB clock, twice it when the APB prescaler is
  // not 1: 84 MHz on APB1 and 168 MHz on APB2 at 168 MHz; 16 MHz at 16 MHz.
  const Case cases[] = {
      {"TIM2 at 168 MHz: 84 MHz / 84 / 1000", true, 2, 83, 999, 0, 168'000},
      {"TIM2 at 16 MHz: 16 MHz / 16 / 1000", false, 2, 15, 999, 0, 16'000},
      {"TIM5 (32-bit ARR) at 168 MHz", true, 5, 0, 167'999, 0, 336'000},
      {"TIM3 at 168 MHz", true, 3, 1, 41'999, 0, 168'000},
      {"TIM6 at 168 MHz", true, 6, 8'399, 9, 0, 168'000},
      {"TIM7 at 16 MHz", false, 7, 0, 4'999, 0, 5'000},
      {"TIM1 on APB2 at 168 MHz: 168 MHz / 168 / 1000", true, 1, 167, 999, 0, 168'000},
      {"TIM1 with the repetition counter", true, 1, 167, 999, 2, 504'000},
      {"TIM8 on the TIM8_UP_TIM13 line", true, 8, 0, 9'999, 0, 10'000},
      {"TIM9 on the TIM1_BRK_TIM9 line", true, 9, 1'679, 99, 0, 168'000},
      {"TIM11 on the TIM1_TRG_COM_TIM11 line", true, 11, 0, 59'999, 0, 60'000},
      {"TIM12 on APB1 at 168 MHz", true, 12, 0, 41'999, 0, 84'000},
      {"TIM14 at 16 MHz", false, 14, 3, 999, 0, 4'000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(start());
    if (c.pll) {
      ASSERT_EQ(call("clock_168"), 0u);
    }
    call("tick_start", {c.timer, c.psc, c.arr, c.rcr});
    board->runCycles(4 * c.period + c.period / 2);
    ASSERT_EQ(sym("g_tick_count"), 4u);
    for (unsigned k = 1; k < 4; ++k) EXPECT_EQ(at("g_ticks_at", k) - at("g_ticks_at", k - 1), c.period) << k;
  }
}

TEST_F(TimerImage, UpdateToHandlerLatency) {
  // TIM1 at 168 MHz counts core cycles: CNT read now tells the update's
  // cycle, the handler's arrival the latency (RM0090's 12 cycles of the
  // exception entry, and the flash wait states of its first fetch).
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(call("clock_168"), 0u);
  const uint32_t base = call("tick_start", {1, 0, 9'999, 0});
  board->runCycles(100);
  const uint64_t update = board->cycles() + (9'999 - board->read32(base + 0x24)) + 1;
  ASSERT_EQ(board->runUntilSymbol("timer_irq", 20'000).reason, StopReason::AddressReached);
  const uint64_t latency = board->cycles() - update;
  EXPECT_GE(latency, 12u);
  EXPECT_LE(latency, 12u + 6u);
  // make figures-timers reports it.
  std::printf(
      "figure: timers: update event to the handler's first instruction, TIM1 at 168 MHz, 5 wait states = "
      "%llu cycles (budget <= 18)\n",
      static_cast<unsigned long long>(latency));
}

TEST_F(TimerImage, PwmModesOnThePinLog) {
  // 20 kHz from the 84 MHz APB1 timer clock; 25 % on PA6 (PWM 1), 75 % on
  // PA7 (PWM 2 of the same compare value).
  const Pin pa6{0, 6}, pa7{0, 7};
  ASSERT_NO_FATAL_FAILURE(start({pa6, pa7}));
  ASSERT_EQ(call("clock_168"), 0u);
  call("pwm_tim3", {0, 4'199, 1'050});
  const uint64_t from = board->cycles();
  board->runCycles(10 * 8'400);
  for (const Pin &p : {pa6, pa7}) {
    const std::vector<PinChange> e = edges(p, from);
    ASSERT_GE(e.size(), 18u) << p.name();
    for (size_t k = 2; k < e.size(); ++k) EXPECT_EQ(e[k].cycle - e[k - 2].cycle, 8'400u) << p.name() << " " << k;
    for (size_t k = 1; k < e.size(); ++k) {
      const uint64_t len = e[k].cycle - e[k - 1].cycle;
      const bool high_before = e[k - 1].level;
      const bool pwm1 = p == pa6;
      EXPECT_EQ(len, high_before == pwm1 ? 2'100u : 6'300u) << p.name() << " " << k;
    }
  }
}

TEST_F(TimerImage, OnePulse) {
  const Pin pb6{1, 6};
  ASSERT_NO_FATAL_FAILURE(start({pb6}));
  ASSERT_EQ(call("clock_168"), 0u);
  const uint64_t from = board->cycles();
  call("one_pulse_tim4", {1'000, 2'000});
  board->runCycles(50'000);
  const std::vector<PinChange> e = edges(pb6, from);
  ASSERT_EQ(e.size(), 3u) << "the pin becomes the timer's (low), one pulse";
  EXPECT_FALSE(e[0].level);
  EXPECT_TRUE(e[1].level);
  EXPECT_EQ(e[2].cycle - e[1].cycle, 4'000u) << "2000 clocks at 84 MHz";
  EXPECT_EQ(board->read32(0x40000800) & 1u, 0u) << "CEN cleared";
}

TEST_F(TimerImage, CentreAlignedUpdatesAndCompares) {
  const Pin pa8{0, 8};
  ASSERT_NO_FATAL_FAILURE(start({pa8}));
  ASSERT_EQ(call("clock_168"), 0u);
  call("centre_tim1", {1'000, 250});
  const uint64_t from = board->cycles();
  board->runCycles(10'500);
  // An update at each end of the count (every ARR clocks); OCxREF high
  // while the count is below 250, both ways: 500 of every 2000.
  ASSERT_GE(sym("g_tick_count"), 9u);
  for (unsigned k = 1; k < 9; ++k) EXPECT_EQ(at("g_ticks_at", k) - at("g_ticks_at", k - 1), 1'000u) << k;
  const std::vector<PinChange> e = edges(pa8, from + 100);
  ASSERT_GE(e.size(), 8u);
  for (size_t k = 1; k < e.size(); ++k) EXPECT_EQ(e[k].cycle - e[k - 1].cycle, e[k - 1].level ? 500u : 1'500u) << k;
}

TEST_F(TimerImage, InputCaptureOfADrivenSquareWaveToTheCycle) {
  // On the 16 MHz HSI with no bus prescaler TIM5 counts core cycles: each
  // capture is the count at its edge's own cycle.
  ASSERT_NO_FATAL_FAILURE(start());
  call("capture_tim5");
  const uint64_t now = board->cycles();
  const uint32_t cnt = board->read32(0x40000C24);
  constexpr uint64_t kPeriod = 10'001, kHigh = 3'000;
  std::vector<uint64_t> rising;
  for (uint64_t k = 0; k < 6; ++k) {
    rising.push_back(now + 5'000 + kPeriod * k);
    ASSERT_TRUE(board->schedulePinAtCycle(PinEvent{Pin{0, 0}, PinEvent::DriveHigh, 0}, rising.back()));
    ASSERT_TRUE(board->schedulePinAtCycle(PinEvent{Pin{0, 0}, PinEvent::DriveLow, 0}, rising.back() + kHigh));
  }
  board->runCycles(70'000);
  ASSERT_EQ(sym("g_capture_count"), 6u);
  for (unsigned k = 0; k < 6; ++k) EXPECT_EQ(at("g_captures", k), cnt + (rising[k] - now)) << k;
}

TEST_F(TimerImage, EncoderFromTwoDrivenPins) {
  ASSERT_NO_FATAL_FAILURE(start());
  call("encoder_tim4");
  const Pin a{1, 6}, b{1, 7};
  uint64_t t = board->cycles() + 100;
  auto turn = [&](int steps, bool forward) {
    const Pin first = forward ? a : b, second = forward ? b : a;
    for (int k = 0; k < steps; ++k) {
      ASSERT_TRUE(board->schedulePinAtCycle(PinEvent{first, PinEvent::DriveHigh, 0}, t += 50));
      ASSERT_TRUE(board->schedulePinAtCycle(PinEvent{second, PinEvent::DriveHigh, 0}, t += 50));
      ASSERT_TRUE(board->schedulePinAtCycle(PinEvent{first, PinEvent::DriveLow, 0}, t += 50));
      ASSERT_TRUE(board->schedulePinAtCycle(PinEvent{second, PinEvent::DriveLow, 0}, t += 50));
    }
  };
  turn(10, true);
  board->runCycles(t + 100 - board->cycles());
  EXPECT_EQ(board->read32(0x40000824), 1'040u) << "four counts a turn, up";
  t = board->cycles() + 100;
  turn(3, false);
  board->runCycles(t + 100 - board->cycles());
  EXPECT_EQ(board->read32(0x40000824), 1'028u) << "and down";
}

TEST_F(TimerImage, Tim3GatedByTim2Trgo) {
  // Both at 84 MHz: while TIM2's OC1REF is high (CNT below 300) TIM3 moves
  // exactly as TIM2 does, while it is low not at all.
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(call("clock_168"), 0u);
  call("gated_tim3_by_tim2", {999, 300});
  constexpr uint32_t kTim2Cnt = 0x40000024, kTim3Cnt = 0x40000424;
  board->runCycles(50'000);
  struct Window {
    uint32_t from, to;  // TIM2's count
    bool open;
  };
  for (const Window &w : {Window{20, 150, true}, Window{400, 700, false}, Window{20, 150, true}}) {
    for (int guard = 0; guard < 100; ++guard) {
      const uint32_t c = board->read32(kTim2Cnt);
      if (c >= w.from && c < w.to) break;
      board->runCycles(97);
    }
    const uint32_t tim2 = board->read32(kTim2Cnt), tim3 = board->read32(kTim3Cnt);
    ASSERT_TRUE(tim2 >= w.from && tim2 < w.to) << tim2;
    board->runCycles(200);
    const uint32_t d2 = board->read32(kTim2Cnt) - tim2, d3 = board->read32(kTim3Cnt) - tim3;
    ASSERT_LT(tim2 + d2, 1000u) << "still in TIM2's period";
    EXPECT_EQ(d3, w.open ? d2 : 0u) << "TIM2 from " << tim2;
  }
}

TEST_F(TimerImage, ThirtyTwoBitCountFromTim3ChainedToTim4) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(call("clock_168"), 0u);
  call("chain_tim3_tim4");
  const uint64_t from = board->cycles();
  board->runCycles(20'000'000);
  const uint32_t count = call("chained_count");
  // 84 MHz: one count every two core cycles, past TIM3's 16 bits.
  const uint64_t expected = (board->cycles() - from) / 2;
  EXPECT_GT(count, 0x10000u * 100);
  EXPECT_NEAR(static_cast<double>(count), static_cast<double>(expected), 200.0);
}

TEST_F(TimerImage, AHalTimeBaseOnTim6LetsTheDelayReturn) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint64_t from = board->cycles();
  EXPECT_EQ(call("hal_delay", {25}), 25u);
  const double ms = board->cyclesToSeconds(board->cycles() - from) * 1e3;
  EXPECT_GT(ms, 24.0);
  EXPECT_LT(ms, 27.0);
}

}  // namespace

// ---------------------------------------------------------------- measured from outside

namespace {

// bench/image/pwm.cpp: TIM3 CH1 on PA6 at 20 kHz, 25 %, nothing else
// watching the pin: a scenario's measures watch it themselves.
TEST(TimerMeasure, AScenarioMeasuresATimersPwm) {
  const std::string image = std::string(TAMSEL_FIRMWARE_DIR) + "/bench/image/pwm_on.elf";
  struct Case {
    const char *step;
    int status;
  };
  const Case cases[] = {
      {"expect-frequency: {pin: PA6, hz: 20000, tolerance: 0.01%, window: 20ms}", kExitLimit},
      {"expect-duty: {pin: PA6, percent: 25, tolerance: 0.01, window: 20ms}", kExitLimit},
      {"expect-frequency: {pin: PA6, hz: 19900, tolerance: 0.1%, window: 20ms}", kExitStepFailed},
      {"expect-duty: {pin: PA6, percent: 75, tolerance: 1, window: 20ms}", kExitStepFailed},
  };
  for (const Case &c : cases) {
    const std::string text = "name: timer pwm\nimage: " + image + "\nsteps:\n  - delay: 5ms\n  - " + c.step + "\n";
    Scenario s;
    ScenarioError e;
    ASSERT_TRUE(loadScenarioText(text, "/tmp/timer-pwm.yaml", "", &s, &e)) << e.text() << " (build the firmware)";
    const ScenarioResult r = runScenario(s);
    EXPECT_EQ(r.status, c.status) << c.step << "\n" << r.block;
  }
}

}  // namespace
