// The ADC against RM0090 on a chip of the analog blocks alone
// (analog_bench.h): conversion times in ADC clock cycles, the moment the
// input is sampled, sequences, the injected group, external triggers, DMA
// requests and DDS, overrun, the watchdog, alignment, the internal channels
// and the pads' voltages; the outside sources over time; the errors.
//
// Expected codes are the manual's transfer function worked out by hand for
// VDDA = 3.3 V: code = the nearest integer to V / 3.3 x 2^bits.
#include <cmath>
#include <numeric>

#include "analog_bench.h"
#include "chip/analog_sources.h"
#include "models/gpio.h"

using namespace analog_test;

namespace {

// ---------------------------------------------------------------- timing

TEST(AdcTiming, AConversionLastsItsSampleTimePlusItsBitsInAdcClocks) {
  struct Case {
    unsigned smp, samples, res_code, bits, adcpre_code;
  };
  const Case cases[] = {{0, 3, 0, 12, 0},  {1, 15, 1, 10, 0},  {2, 28, 2, 8, 1},   {3, 56, 3, 6, 2},
                        {4, 84, 0, 12, 3}, {5, 112, 1, 10, 1}, {6, 144, 0, 12, 0}, {7, 480, 3, 6, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE("SMP " + std::to_string(c.smp) + ", " + std::to_string(c.bits) + " bits, ADCPRE " +
                 std::to_string(c.adcpre_code));
    Bench b(withSources({{kPa1, 1.0}}));
    b.write(kAdcCommon + CCR, adcpre(c.adcpre_code));
    b.write(kAdc1 + SMPR2, c.smp << 3);  // SMP1
    b.write(kAdc1 + CR1, res(c.res_code));
    b.write(kAdc1 + SQR3, 1);
    b.powerUp(kAdc1);
    const uint64_t start = b.now;
    b.write(kAdc1 + CR2, ADON | SWSTART);
    EXPECT_EQ(b.read(kAdc1 + SR), STRT) << "started, not done";
    EXPECT_EQ(b.read(kAdc1 + CR2) & SWSTART, 0u) << "SWSTART clears as the conversion starts";
    const uint64_t end = start + conversionCycles(c.samples, c.bits, c.adcpre_code);
    b.at(end - 1);
    EXPECT_EQ(b.read(kAdc1 + SR) & EOC, 0u);
    b.at(end);
    EXPECT_EQ(b.read(kAdc1 + SR) & EOC, EOC);
  }
}

TEST(AdcTiming, AStartBeforeTheStabilisationTimeWaitsForIt) {
  Bench b(withSources({{kPa1, 1.0}}));
  b.write(kAdc1 + SQR3, 1);
  b.at(100);
  b.write(kAdc1 + CR2, ADON);
  b.write(kAdc1 + CR2, ADON | SWSTART);
  EXPECT_EQ(b.read(kAdc1 + CR2) & SWSTART, SWSTART) << "set until the conversion starts";
  EXPECT_EQ(b.read(kAdc1 + SR) & STRT, 0u);
  b.at(100 + kStab);
  EXPECT_EQ(b.read(kAdc1 + SR) & STRT, STRT);
  b.at(100 + kStab + conversionCycles(3, 12) - 1);
  EXPECT_EQ(b.read(kAdc1 + SR) & EOC, 0u);
  b.at(100 + kStab + conversionCycles(3, 12));
  EXPECT_EQ(b.read(kAdc1 + SR) & EOC, EOC);
  EXPECT_EQ(b.read(kAdc1 + DR), 1241u);
}

TEST(AdcTiming, AStartWhileTheAdcIsOffIsNotLaunched) {
  Bench b(withSources({{kPa1, 1.0}}));
  b.write(kAdc1 + CR2, SWSTART);
  EXPECT_EQ(b.read(kAdc1 + CR2), 0u) << "SWSTART can be set only while ADON is";
  b.at(10000);
  EXPECT_EQ(b.read(kAdc1 + SR), 0u);
}

TEST(AdcTiming, TheInputIsSampledAtTheEndOfTheSampleTime) {
  // 480 ADC clocks of sampling (960 cycles), then 24 of conversion: a step
  // of the source up to the sample's end is converted, one after it not.
  for (const uint64_t step_after : {uint64_t{500}, uint64_t{959}, uint64_t{960}, uint64_t{970}}) {
    Bench b(withSources({{kPa1, 1.0}}));
    b.write(kAdc1 + SMPR2, 7u << 3);
    b.write(kAdc1 + SQR3, 1);
    b.powerUp(kAdc1);
    const uint64_t start = b.now;
    b.chip().analogSources().set(kPa1, (start + step_after) * 62500, 2.0);
    b.write(kAdc1 + CR2, ADON | SWSTART);
    b.at(start + conversionCycles(480, 12));
    EXPECT_EQ(b.read(kAdc1 + DR), step_after <= 960 ? 2482u : 1241u) << "a step " << step_after << " cycles in";
  }
}

// ---------------------------------------------------------------- sequences

TEST(AdcSequence, ScanConvertsTheRanksInOrderWithEocEachTimeUnderEocs) {
  Bench b(withSources({{kPa0, 0.5}, {kPa1, 1.0}, {kPa2, 1.5}, {kPa3, 2.0}}));
  b.write(kAdc1 + CR1, SCAN);
  b.write(kAdc1 + SQR1, 2u << 20);  // L = 2: three ranks
  b.write(kAdc1 + SQR3, sq({3, 0, 2}));
  b.powerUp(kAdc1, EOCS);
  b.write(kAdc1 + CR2, ADON | EOCS | SWSTART);
  const uint64_t t = conversionCycles(3, 12);
  const uint32_t expected[] = {2482, 621, 1862};
  for (unsigned k = 0; k < 3; ++k) {
    b.at(b.now + t);
    EXPECT_EQ(b.read(kAdc1 + SR) & EOC, EOC) << "rank " << k;
    EXPECT_EQ(b.read(kAdc1 + DR), expected[k]) << "rank " << k;
    EXPECT_EQ(b.read(kAdc1 + SR) & EOC, 0u) << "reading DR clears EOC";
  }
  b.at(b.now + 10 * t);
  EXPECT_EQ(b.read(kAdc1 + SR) & STRT, STRT);
  EXPECT_EQ(b.read(kAdc1 + SR) & EOC, 0u) << "single mode: one pass";
}

TEST(AdcSequence, WithoutEocsEocMarksTheEndOfTheSequence) {
  Bench b(withSources({{kPa0, 0.5}, {kPa1, 1.0}, {kPa2, 1.5}}));
  b.write(kAdc1 + CR1, SCAN);
  b.write(kAdc1 + SQR1, 2u << 20);
  b.write(kAdc1 + SQR3, sq({0, 1, 2}));
  b.powerUp(kAdc1);
  const uint64_t start = b.now, t = conversionCycles(3, 12);
  b.write(kAdc1 + CR2, ADON | SWSTART);
  b.at(start + 3 * t - 1);
  EXPECT_EQ(b.read(kAdc1 + SR) & EOC, 0u);
  b.at(start + 3 * t);
  EXPECT_EQ(b.read(kAdc1 + SR) & EOC, EOC);
  EXPECT_EQ(b.read(kAdc1 + DR), 1862u) << "the last rank's";
}

TEST(AdcSequence, WithoutScanOnlyTheFirstRankIsConverted) {
  Bench b(withSources({{kPa0, 0.5}, {kPa1, 1.0}}));
  b.write(kAdc1 + SQR1, 1u << 20);  // L = 1, ignored without SCAN
  b.write(kAdc1 + SQR3, sq({1, 0}));
  b.powerUp(kAdc1);
  const uint64_t start = b.now, t = conversionCycles(3, 12);
  b.write(kAdc1 + CR2, ADON | SWSTART);
  b.at(start + t);
  EXPECT_EQ(b.read(kAdc1 + DR), 1241u);
  b.write(kAdc1 + SR, 0);
  b.at(start + 5 * t);
  EXPECT_EQ(b.read(kAdc1 + SR), 0u) << "nothing more";
}

TEST(AdcSequence, ContinuousModeConvertsBackToBackAndFollowsTheInput) {
  Bench b(withSources({{kPa1, 1.0}}));
  b.write(kAdc1 + SQR3, 1);
  b.powerUp(kAdc1, CONT);
  const uint64_t start = b.now, t = conversionCycles(3, 12);
  b.write(kAdc1 + CR2, ADON | CONT | SWSTART);
  b.chip().analogSources().set(kPa1, (start + 3 * t + 1) * 62500, 2.0);
  for (unsigned k = 1; k <= 6; ++k) {
    b.at(start + k * t);
    EXPECT_EQ(b.read(kAdc1 + DR), k <= 3 ? 1241u : 2482u) << "conversion " << k;
  }
}

TEST(AdcSequence, DiscontinuousModeConvertsSubgroupsTriggerByTrigger) {
  // Five ranks, two a trigger: 1-2, 3-4, 5 (the end: EOC), then 1-2 again;
  // DR holds the last of each subgroup.
  Bench b(withSources({{kPa0, 0.5}, {kPa1, 1.0}, {kPa2, 1.5}, {kPa3, 2.0}, {kPc0, 2.5}}));
  b.write(kAdc1 + CR1, SCAN | DISCEN | discnum(2));
  b.write(kAdc1 + SQR1, 4u << 20);
  b.write(kAdc1 + SQR3, sq({0, 1, 2, 3, 10}));
  b.powerUp(kAdc1);
  const uint64_t t = conversionCycles(3, 12);
  const unsigned sizes[] = {2, 2, 1, 2};
  const uint32_t last[] = {1241, 2482, 3103, 1241};
  for (size_t g = 0; g < std::size(sizes); ++g) {
    SCOPED_TRACE("trigger " + std::to_string(g + 1));
    const uint64_t start = b.now;
    b.write(kAdc1 + CR2, ADON | SWSTART);
    b.at(start + sizes[g] * t - 1);
    EXPECT_EQ(b.read(kAdc1 + SR) & EOC, 0u);
    b.at(start + sizes[g] * t);
    EXPECT_EQ((b.read(kAdc1 + SR) & EOC) != 0, g == 2) << "EOC at the sequence's end only";
    b.at(start + 10 * t);
    EXPECT_EQ(b.read(kAdc1 + DR), last[g]);
    b.write(kAdc1 + SR, 0);
  }
}

// ---------------------------------------------------------------- the injected group

TEST(AdcInjected, AShortSequenceIsTheLastRanksOfJsqrWithTheirOffsets) {
  // JL = 1: JSQ3 then JSQ4, into JDR1 and JDR2, less JOFR1 and JOFR2.
  Bench b(withSources({{kPa1, 1.0}, {kPa2, 1.5}}));
  b.write(kAdc1 + CR1, SCAN);
  b.write(kAdc1 + JSQR, 1u << 20 | 1u << 10 | 2u << 15 | 3u << 0);  // JSQ1 = 3 is not converted
  b.write(kAdc1 + JOFR1, 241);
  b.write(kAdc1 + JOFR1 + 4, 2000);
  b.powerUp(kAdc1);
  const uint64_t start = b.now;
  b.write(kAdc1 + CR2, ADON | JSWSTART);
  EXPECT_EQ(b.read(kAdc1 + SR), JSTRT);
  b.at(start + 2 * conversionCycles(3, 12) - 1);
  EXPECT_EQ(b.read(kAdc1 + SR) & JEOC, 0u);
  b.at(start + 2 * conversionCycles(3, 12));
  EXPECT_EQ(b.read(kAdc1 + SR) & JEOC, JEOC) << "at the end of the group";
  EXPECT_EQ(b.read(kAdc1 + JDR1), 1000u);
  EXPECT_EQ(b.read(kAdc1 + JDR1 + 4), 0xFFFFu & static_cast<uint32_t>(1862 - 2000)) << "negative: sign extended";
}

TEST(AdcInjected, ATriggerInterruptsARegularConversionWhichIsDoneAgainAfter) {
  Bench b(withSources({{kPa1, 1.0}, {kPa2, 1.5}}));
  b.write(kAdc1 + SMPR2, 7u << 3);  // channel 1: 480 cycles
  b.write(kAdc1 + SQR3, 1);
  b.write(kAdc1 + JSQR, 2u << 15);  // JL = 0: JSQ4 = channel 2
  b.powerUp(kAdc1);
  const uint64_t start = b.now, regular = conversionCycles(480, 12), injected = conversionCycles(3, 12);
  b.write(kAdc1 + CR2, ADON | SWSTART);
  b.at(start + 100);
  b.write(kAdc1 + CR2, ADON | JSWSTART);
  b.at(start + 100 + injected);
  EXPECT_EQ(b.read(kAdc1 + SR) & (JEOC | EOC), JEOC);
  EXPECT_EQ(b.read(kAdc1 + JDR1), 1862u);
  b.at(start + regular);
  EXPECT_EQ(b.read(kAdc1 + SR) & EOC, 0u) << "the regular conversion started again";
  b.at(start + 100 + injected + regular);
  EXPECT_EQ(b.read(kAdc1 + SR) & EOC, EOC);
  EXPECT_EQ(b.read(kAdc1 + DR), 1241u);
}

TEST(AdcInjected, JautoConvertsTheInjectedGroupAfterTheRegularOne) {
  Bench b(withSources({{kPa1, 1.0}, {kPa2, 1.5}}));
  b.write(kAdc1 + CR1, JAUTO);
  b.write(kAdc1 + SQR3, 1);
  b.write(kAdc1 + JSQR, 2u << 15);
  b.powerUp(kAdc1);
  const uint64_t start = b.now, t = conversionCycles(3, 12);
  b.write(kAdc1 + CR2, ADON | JSWSTART);
  EXPECT_EQ(b.read(kAdc1 + SR), 0u) << "the injected group takes no trigger of its own";
  b.write(kAdc1 + CR2, ADON | SWSTART);
  b.at(start + 2 * t - 1);
  EXPECT_EQ(b.read(kAdc1 + SR) & (EOC | JEOC), EOC);
  b.at(start + 2 * t);
  EXPECT_EQ(b.read(kAdc1 + SR) & (EOC | JEOC), EOC | JEOC);
  EXPECT_EQ(b.read(kAdc1 + JDR1), 1862u);
}

TEST(AdcInjected, DiscontinuousInjectedModeConvertsOneRankATrigger) {
  Bench b(withSources({{kPa1, 1.0}, {kPa2, 1.5}}));
  b.write(kAdc1 + CR1, SCAN | JDISCEN);
  b.write(kAdc1 + JSQR, 1u << 20 | 1u << 10 | 2u << 15);
  b.powerUp(kAdc1);
  b.write(kAdc1 + CR2, ADON | JSWSTART);
  b.at(b.now + 10 * conversionCycles(3, 12));
  EXPECT_EQ(b.read(kAdc1 + JDR1), 1241u);
  EXPECT_EQ(b.read(kAdc1 + JDR1 + 4), 0u);
  EXPECT_EQ(b.read(kAdc1 + SR) & JEOC, 0u);
  b.write(kAdc1 + CR2, ADON | JSWSTART);
  b.at(b.now + 10 * conversionCycles(3, 12));
  EXPECT_EQ(b.read(kAdc1 + JDR1 + 4), 1862u);
  EXPECT_EQ(b.read(kAdc1 + SR) & JEOC, JEOC);
}

// ---------------------------------------------------------------- alignment

TEST(AdcAlignment, DataAreRightOrLeftAlignedAtEachResolution) {
  struct Case {
    unsigned res_code;
    bool left;
    uint32_t regular, injected;  // 1.0 V; the injected one less an offset of 50 codes at 12 bits... of 20
  };
  // 1.0 V is 1241, 310, 78 and 19 at 12, 10, 8 and 6 bits; the injected
  // channel has JOFR1 = 1300 (at 12 bits -59; at the lower resolutions the
  // offset goes beyond the code: negative too).
  const Case cases[] = {
      {0, false, 1241, 0xFFFFu & static_cast<uint32_t>(1241 - 1300)},
      {0, true, 1241u << 4, 0xFFFFu & static_cast<uint32_t>((1241 - 1300) * 8)},
      {1, false, 310, 0xFFFFu & static_cast<uint32_t>(310 - 1300)},
      {1, true, 310u << 6, 0xFFFFu & static_cast<uint32_t>((310 - 1300) * 32)},
      {2, false, 78, 0xFFFFu & static_cast<uint32_t>(78 - 1300)},
      {2, true, 78u << 8, 0xFFFFu & static_cast<uint32_t>((78 - 1300) * 128)},
      {3, false, 19, 0xFFFFu & static_cast<uint32_t>(19 - 1300)},
      {3, true, 19u << 2, 0xFFFFu & static_cast<uint32_t>((19 - 1300) * 2)},  // 6 bits: a byte's alignment
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("RES " + std::to_string(c.res_code) + (c.left ? " left" : " right"));
    Bench b(withSources({{kPa1, 1.0}}));
    b.write(kAdc1 + CR1, res(c.res_code));
    b.write(kAdc1 + SQR3, 1);
    b.write(kAdc1 + JSQR, 1u << 15);
    b.write(kAdc1 + JOFR1, 1300);
    const uint32_t align = c.left ? ALIGN : 0;
    b.powerUp(kAdc1, align);
    b.write(kAdc1 + CR2, ADON | align | SWSTART);
    b.at(b.now + 100);
    b.write(kAdc1 + CR2, ADON | align | JSWSTART);
    b.at(b.now + 100);
    EXPECT_EQ(b.read(kAdc1 + DR), c.regular);
    EXPECT_EQ(b.read(kAdc1 + JDR1), c.injected);
  }
}

// ---------------------------------------------------------------- triggers

TEST(AdcTriggers, TheEdgesExtenSelectsStartAConversion) {
  // TIM2_TRGO (EXTSEL 0110, JEXTSEL 0011) as a level that rises, then
  // falls, then pulses; the conversions each edge starts.
  struct Case {
    unsigned exten;
    unsigned rise, fall, pulse;
  };
  const Case cases[] = {{kRising, 1, 0, 1}, {kFalling, 0, 1, 1}, {kBoth, 1, 1, 1}};
  for (const bool injected : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(injected ? "injected" : "regular") + ", EXTEN " + std::to_string(c.exten));
      Bench b(withSources({{kPa1, 1.0}}));
      b.write(kAdc1 + SQR3, 1);
      b.write(kAdc1 + JSQR, 1u << 15);
      const uint32_t cr2 = ADON | (injected ? jextsel(3, c.exten) : extsel(6, c.exten));
      b.powerUp(kAdc1, cr2);
      const uint32_t started = injected ? JSTRT : STRT;
      auto after = [&](uint32_t reg, uint32_t v) {
        b.write(kAdc1 + SR, 0);
        b.write(kTim2 + reg, v);
        const bool s = b.read(kAdc1 + SR) & started;
        b.at(b.now + 100);
        return s ? 1u : 0u;
      };
      EXPECT_EQ(after(0x04, 1u << 4), c.rise) << "rising";
      EXPECT_EQ(after(0x04, 0), c.fall) << "falling";
      EXPECT_EQ(after(0x00, 1u << 4), c.pulse) << "a pulse";
    }
  }
}

TEST(AdcTriggers, OnlyTheSelectedSourceTriggers) {
  struct Case {
    uint32_t block, bit;  // a stand-in and its output (FakeTriggers::kNames)
    uint32_t cr2;
    uint32_t started;
  };
  const Case cases[] = {
      {kTim2, 1u << 1, extsel(3, kRising), STRT},     // TIM2_CC2
      {kTim2, 1u << 4, extsel(3, kRising), 0},        // TIM2_TRGO while CC2 is selected
      {kExti, 1u << 6, extsel(15, kRising), STRT},    // EXTI line 11
      {kTim2, 1u << 0, jextsel(2, kRising), JSTRT},   // TIM2_CC1
      {kExti, 1u << 7, jextsel(15, kRising), JSTRT},  // EXTI line 15
      {kExti, 1u << 6, jextsel(15, kRising), 0},      // line 11 is not the injected group's
      {kTim2, 1u << 4, extsel(6, 0), 0},              // EXTEN 00: triggers disabled
  };
  for (const Case &c : cases) {
    Bench b(withSources({{kPa1, 1.0}}));
    b.write(kAdc1 + SQR3, 1);
    b.write(kAdc1 + JSQR, 1u << 15);
    b.powerUp(kAdc1, c.cr2);
    b.write(c.block + 0x00, c.bit);
    EXPECT_EQ(b.read(kAdc1 + SR) & (STRT | JSTRT), c.started)
        << std::hex << "CR2 0x" << c.cr2 << ", output 0x" << c.bit;
  }
}

TEST(AdcTriggers, OnlyTheSelectedTriggerIsWatchedAndStartingToLookIsNoEdge) {
  // TIM2's OC2REF (TIM2_CC2, EXTSEL 0011) and TRGO (EXTSEL 0110): a source
  // makes its edges only while the ADC looks at it, and the level a source
  // had all along is not an edge when the ADC starts to look.
  constexpr uint32_t kOc2Ref = 1u << 1, kTrgo = 1u << 4;
  Bench b(withSources({{kPa1, 1.0}}));
  b.write(kAdc1 + SQR3, 1);
  b.powerUp(kAdc1);
  EXPECT_EQ(b.read(kTim2 + FakeTriggers::kWatched) & (kOc2Ref | kTrgo), 0u) << "nothing selected";
  b.write(kTim2 + FakeTriggers::kLazy, kTrgo);  // TRGO high, not driven yet
  const unsigned before = b.model<FakeTriggers>("TIM2").watch_changes;
  b.write(kAdc1 + CR2, ADON | extsel(6, kRising));
  EXPECT_EQ(b.read(kTim2 + FakeTriggers::kWatched) & (kOc2Ref | kTrgo), kTrgo);
  EXPECT_GT(b.model<FakeTriggers>("TIM2").watch_changes, before) << "the source is told";
  EXPECT_EQ(b.read(kAdc1 + SR) & STRT, 0u) << "TRGO high from before is no rising edge";
  b.write(kTim2 + 0x04, 0);
  b.write(kTim2 + 0x04, kTrgo);
  EXPECT_EQ(b.read(kAdc1 + SR) & STRT, STRT) << "a rising edge seen while looking";
  b.write(kAdc1 + CR2, ADON | extsel(3, kBoth) | jextsel(3, kRising));  // CC2, and TRGO for the injected group
  EXPECT_EQ(b.read(kTim2 + FakeTriggers::kWatched) & (kOc2Ref | kTrgo), kOc2Ref | kTrgo);
  b.write(kAdc1 + CR2, ADON);
  EXPECT_EQ(b.read(kTim2 + FakeTriggers::kWatched) & (kOc2Ref | kTrgo), 0u) << "EXTEN 00: no longer";
}

// ---------------------------------------------------------------- DMA

struct DmaRun {
  uint32_t cr2;
  bool serve;
  uint32_t ndtr;
};

// Three ranks in continuous mode for 20 conversion times.
Bench &scanWithDma(Bench &b, const DmaRun &run) {
  b.write(kDma2 + FakeDma::kServe, run.serve);
  b.write(kDma2 + FakeDma::kNdtr, run.ndtr);
  b.write(kAdc1 + CR1, SCAN | OVRIE);
  b.write(kAdc1 + SQR1, 2u << 20);
  b.write(kAdc1 + SQR3, sq({0, 1, 2}));
  b.powerUp(kAdc1, run.cr2);
  b.write(kAdc1 + CR2, run.cr2 | SWSTART);
  b.at(b.now + 20 * conversionCycles(3, 12));
  return b;
}

TEST(AdcDma, EachRegularConversionRequestsAndDdsKeepsRequesting) {
  Bench b(withSources({{kPa0, 0.5}, {kPa1, 1.0}, {kPa2, 1.5}}));
  const uint64_t start = b.now + kStab;
  scanWithDma(b, {ADON | CONT | DMA | DDS, true, 3});
  ASSERT_EQ(b.dma().values.size(), 20u);
  constexpr uint32_t kCodes[] = {621, 1241, 1862};
  for (size_t k = 0; k < 20; ++k) {
    EXPECT_EQ(b.dma().values[k], kCodes[k % 3]) << "transfer " << k;
    EXPECT_EQ(b.dma().cycles[k], start + (k + 1) * conversionCycles(3, 12)) << "at the conversion's end, " << k;
  }
  EXPECT_EQ(b.read(kAdc1 + SR) & OVR, 0u);
}

TEST(AdcDma, WithoutDdsTheStreamsLastTransferEndsTheRequests) {
  Bench b(withSources({{kPa0, 0.5}, {kPa1, 1.0}, {kPa2, 1.5}}));
  scanWithDma(b, {ADON | CONT | DMA, true, 3});
  EXPECT_EQ(b.dma().values.size(), 3u);
  EXPECT_EQ(b.read(kAdc1 + SR) & OVR, 0u) << "no overrun: without EOCS and DMA nothing detects one";
  // DMA written 0 then 1 starts a new transfer; the results since, unread,
  // are given up by clearing EOC.
  b.write(kAdc1 + CR2, ADON | CONT);
  b.write(kAdc1 + SR, ~EOC);
  b.write(kAdc1 + CR2, ADON | CONT | DMA);
  b.at(b.now + 10 * conversionCycles(3, 12));
  EXPECT_EQ(b.dma().values.size(), 6u);
}

TEST(AdcDma, AnUnservedRequestEndsInAnOverrunThatStopsTheGroup) {
  Bench b(withSources({{kPa0, 0.5}, {kPa1, 1.0}, {kPa2, 1.5}}));
  scanWithDma(b, {ADON | CONT | DMA | DDS, false, 3});
  EXPECT_EQ(b.read(kAdc1 + SR) & OVR, OVR);
  EXPECT_TRUE(b.irq(kAdcIrq)) << "OVRIE";
  EXPECT_EQ(b.read(kAdc1 + DR), 621u) << "the first result stays; the second is lost";
  b.write(kAdc1 + SR, ~STRT);
  b.at(b.now + 10 * conversionCycles(3, 12));
  EXPECT_EQ(b.read(kAdc1 + SR) & STRT, 0u) << "no conversion after the overrun";
  b.write(kAdc1 + CR2, ADON | CONT | DMA | DDS | SWSTART);
  EXPECT_EQ(b.read(kAdc1 + SR) & STRT, 0u) << "triggers ignored while OVR stands";
  b.write(kAdc1 + SR, ~OVR);
  EXPECT_FALSE(b.irq(kAdcIrq));
  b.write(kAdc1 + CR2, ADON | CONT | DMA | DDS | SWSTART);
  EXPECT_EQ(b.read(kAdc1 + SR) & STRT, STRT);
}

TEST(AdcOverrun, EocsDetectsAnUnreadResultWithoutDma) {
  Bench b(withSources({{kPa1, 1.0}, {kPa2, 2.0}}));
  b.write(kAdc1 + CR1, SCAN);
  b.write(kAdc1 + SQR1, 1u << 20);
  b.write(kAdc1 + SQR3, sq({1, 2}));
  b.powerUp(kAdc1, EOCS);
  const uint64_t t = conversionCycles(3, 12);
  b.write(kAdc1 + CR2, ADON | EOCS | SWSTART);
  b.at(b.now + 2 * t);
  EXPECT_EQ(b.read(kAdc1 + SR) & (EOC | OVR), EOC | OVR);
  EXPECT_EQ(b.read(kAdc1 + DR), 1241u);
}

// ---------------------------------------------------------------- the analog watchdog

TEST(AdcWatchdog, AwdSetsOutsideTheThresholdsOnTheChannelsItGuards) {
  struct Case {
    double volts;
    uint32_t cr1;
    bool injected;
    bool awd;
  };
  // LTR 1000, HTR 3000; the conversion is channel 1.
  const Case cases[] = {
      {1.0, AWDEN, false, false},               // 1241: inside
      {3.0, AWDEN, false, true},                // 3724: above
      {0.5, AWDEN, false, true},                // 621: below
      {0.8059, AWDEN, false, false},            // 1000: on the low threshold
      {3.0, AWDEN | AWDSGL | 2, false, false},  // guarding channel 2 only
      {3.0, AWDEN | AWDSGL | 1, false, true},   // guarding channel 1
      {3.0, AWDEN, true, false},                // AWDEN guards the regular group only
      {3.0, JAWDEN, true, true},                // JAWDEN the injected one
      {3.0, JAWDEN, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.volts) + " V, CR1 0x" + std::to_string(c.cr1) + (c.injected ? " injected" : ""));
    Bench b(withSources({{kPa1, c.volts}}));
    b.write(kAdc1 + CR1, c.cr1 | AWDIE);
    b.write(kAdc1 + LTR, 1000);
    b.write(kAdc1 + HTR, 3000);
    b.write(kAdc1 + SQR3, 1);
    b.write(kAdc1 + JSQR, 1u << 15);
    b.powerUp(kAdc1);
    b.write(kAdc1 + CR2, ADON | (c.injected ? JSWSTART : SWSTART));
    b.at(b.now + 100);
    EXPECT_EQ((b.read(kAdc1 + SR) & AWD) != 0, c.awd);
    EXPECT_EQ(b.irq(kAdcIrq), c.awd) << "AWDIE";
  }
}

// ---------------------------------------------------------------- inputs

TEST(AdcInputs, InternalChannelsAreAdc1sAndNeedTheirSwitches) {
  struct Case {
    uint32_t adc;
    unsigned channel;
    uint32_t ccr;
    double celsius, vbat;
    uint32_t code;
  };
  const Case cases[] = {
      {kAdc1, 17, TSVREFE, 25, 3.3, 1502},  // VREFINT 1.21 V: VREFINT_CAL at VDDA 3.3 V
      {kAdc1, 17, 0, 25, 3.3, 0},           {kAdc1, 16, TSVREFE, 25, 3.3, 943},  // V25 = 0.76 V
      {kAdc1, 16, TSVREFE, 30, 3.3, 959},                                        // TS_CAL1's temperature
      {kAdc1, 16, TSVREFE, 110, 3.3, 1207},                                      // TS_CAL2's
      {kAdc1, 16, VBATE, 25, 3.3, 0},       {kAdc1, 18, VBATE, 25, 3.3, 2048},   // VBAT / 2 = 1.65 V
      {kAdc1, 18, VBATE, 25, 2.0, 1241},    {kAdc1, 18, TSVREFE, 25, 3.3, 0},
      {kAdc2, 17, TSVREFE, 25, 3.3, 0},  // ADC2 and ADC3 have no internal channels
      {kAdc3, 18, VBATE, 25, 3.3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("channel " + std::to_string(c.channel) + " of the ADC at 0x" + std::to_string(c.adc) + ", " +
                 std::to_string(c.celsius) + " C, VBAT " + std::to_string(c.vbat));
    BoardOptions o;
    o.temperature_c = c.celsius;
    o.vbat = c.vbat;
    Bench b(o);
    b.write(kAdcCommon + CCR, c.ccr);
    b.write(c.adc + SMPR1, 7u << (3 * (c.channel - 10)));
    b.write(c.adc + SQR3, c.channel);
    b.powerUp(c.adc);
    b.write(c.adc + CR2, ADON | SWSTART);
    b.at(b.now + conversionCycles(480, 12));
    EXPECT_EQ(b.read(c.adc + DR), c.code);
  }
}

TEST(AdcInputs, APadCarriesItsStrongestSource) {
  struct Case {
    const char *what;
    uint32_t moder, odr, pupdr;  // PA1's fields
    std::optional<double> source;
    std::optional<PinEvent::Kind> outside;
    uint32_t code;
  };
  const Case cases[] = {
      {"analog mode, a source", 3, 0, 0, 1.0, std::nullopt, 1241},
      {"an output driving high beats the source", 1, 1, 0, 1.0, std::nullopt, 4095},
      {"an output driving low", 1, 0, 0, 1.0, std::nullopt, 0},
      {"open drain released: the source", 1, 1, 0, 1.0, std::nullopt, 1241},
      {"an input pulled up, no source", 0, 0, 1, std::nullopt, std::nullopt, 4095},
      {"a source beats the pull", 0, 0, 1, 1.0, std::nullopt, 1241},
      {"an outside drive beats all", 3, 0, 0, 1.0, PinEvent::DriveLow, 0},
      {"an outside pull, no source", 3, 0, 0, std::nullopt, PinEvent::PullUp, 4095},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bench b(c.source ? withSources({{kPa1, *c.source}}) : BoardOptions{});
    const bool open_drain = std::string(c.what).find("open drain") != std::string::npos;
    b.write(kGpioa + 0x04, open_drain ? 1u << 1 : 0u);  // OTYPER
    b.write(kGpioa + 0x14, c.odr << 1);
    b.write(kGpioa + 0x0C, c.pupdr << 2);
    b.write(kGpioa + 0x00, c.moder << 2);
    if (c.outside) b.chip().outsidePin(PinEvent{kPa1, *c.outside, 0}, b.now);
    b.write(kAdc1 + SQR3, 1);
    b.powerUp(kAdc1);
    b.write(kAdc1 + CR2, ADON | SWSTART);
    b.at(b.now + 100);
    EXPECT_EQ(b.read(kAdc1 + DR), c.code);
  }
}

TEST(AdcInputs, AFloatingPadReadsTheLevelItFloatsAtAndWarnsOnce) {
  Bench b;
  b.write(kGpioa + 0x00, 3u << 2);  // PA1 analog, nothing on it
  b.write(kAdc1 + SQR3, 1);
  b.powerUp(kAdc1, CONT);
  b.write(kAdc1 + CR2, ADON | CONT | SWSTART);
  b.at(b.now + 1000);
  const bool high = b.model<GpioPort>("GPIOA").level(1);
  EXPECT_EQ(b.read(kAdc1 + DR), high ? 4095u : 0u);
  size_t warned = 0;
  for (const std::string &w : b.host.warnings) warned += w.find("PA1") != std::string::npos;
  EXPECT_EQ(warned, 1u) << "once over many conversions";
}

TEST(AdcInputs, AChannelWithoutAPinOnThePackageReadsZero) {
  // ADC3's IN4 is PF6, not bonded on the LQFP100; ADC1's IN4 is PA4.
  Bench b(withSources({{kPa4, 1.0}}));
  for (uint32_t adc : {kAdc1, kAdc3}) {
    b.write(adc + SQR3, 4);
    b.powerUp(adc);
    b.write(adc + CR2, ADON | SWSTART);
    b.at(b.now + 100);
  }
  EXPECT_EQ(b.read(kAdc1 + DR), 1241u);
  EXPECT_EQ(b.read(kAdc3 + DR), 0u);
}

TEST(AdcCommon, CsrMirrorsTheThreeStatusRegisters) {
  Bench b(withSources({{kPa1, 1.0}}));
  for (uint32_t adc : {kAdc2, kAdc3}) {
    b.write(adc + SQR3, 1);
    b.write(adc + JSQR, 1u << 15);
    b.powerUp(adc);
  }
  b.write(kAdc2 + CR2, ADON | SWSTART);
  b.write(kAdc3 + CR2, ADON | JSWSTART);
  b.at(b.now + 100);
  const uint32_t sr2 = b.read(kAdc2 + SR), sr3 = b.read(kAdc3 + SR);
  EXPECT_EQ(sr2, EOC | STRT);
  EXPECT_EQ(sr3, JEOC | JSTRT);
  EXPECT_EQ(b.read(kAdcCommon + CSR), sr2 << 8 | sr3 << 16);
  b.read(kAdc2 + DR);  // clears EOC
  EXPECT_EQ(b.read(kAdcCommon + CSR), STRT << 8 | sr3 << 16);
}

// ---------------------------------------------------------------- errors

TEST(AdcErrors, OffsetAndGainAreAddedOnTheTwelveBitScale) {
  struct Case {
    double offset, gain;
    double volts;
    unsigned res_code;
    uint32_t code;
  };
  const Case cases[] = {
      {2, 0, 1.0, 0, 1243},                          // 1241.2 + 2
      {-3, 0, 1.0, 0, 1238}, {0, 8, 1.65, 0, 2052},  // 2048 + 8 x 2048 / 4096
      {0, 8, 3.3, 0, 4095},                          // clipped at full scale
      {-2, 0, 0.0, 0, 0},                            // and at 0
      {16, 0, 1.0, 2, 79},                           // 8 bits: (1241.2 + 16) / 16; 78 without
  };
  for (const Case &c : cases) {
    BoardOptions o = withSources({{kPa1, c.volts}});
    o.adc_errors = AdcErrors{c.offset, c.gain, 0};
    Bench b(o);
    b.write(kAdc1 + CR1, res(c.res_code));
    b.write(kAdc1 + SQR3, 1);
    b.powerUp(kAdc1);
    b.write(kAdc1 + CR2, ADON | SWSTART);
    b.at(b.now + 100);
    EXPECT_EQ(b.read(kAdc1 + DR), c.code) << "offset " << c.offset << ", gain " << c.gain << ", " << c.volts << " V";
  }
}

// Conversions of 1.65 V (2048 exactly) with noise of the given RMS, the
// random stream starting at `seed`.
std::vector<int> noisyCodes(double noise, uint64_t seed, size_t n) {
  BoardOptions o = withSources({{kPa1, 1.65}});
  o.adc_errors.noise_lsb = noise;
  Bench b(o);
  b.host.state = seed;
  b.write(kAdc1 + SQR3, 1);
  b.powerUp(kAdc1);
  std::vector<int> codes;
  for (size_t k = 0; k < n; ++k) {
    b.write(kAdc1 + CR2, ADON | SWSTART);
    b.at(b.now + 100);
    codes.push_back(static_cast<int>(b.read(kAdc1 + DR)));
  }
  return codes;
}

TEST(AdcErrors, NoiseComesFromTheSeededStreamWithItsRms) {
  const std::vector<int> a = noisyCodes(2.0, 7, 2000), again = noisyCodes(2.0, 7, 2000),
                         other = noisyCodes(2.0, 8, 2000);
  EXPECT_EQ(a, again) << "the same seed, the same noise";
  EXPECT_NE(a, other);
  const double mean = std::accumulate(a.begin(), a.end(), 0.0) / a.size();
  double var = 0;
  for (int c : a) var += (c - mean) * (c - mean);
  const double rms = std::sqrt(var / a.size());
  EXPECT_NEAR(mean, 2048.0, 0.3);
  // Rounding to codes adds 1/12 LSB^2 to the 4 of the noise.
  EXPECT_NEAR(rms, std::sqrt(4.0 + 1.0 / 12), 0.15);
  EXPECT_EQ(noisyCodes(0.0, 7, 50), std::vector<int>(50, 2048)) << "no noise: exact";
}

// ---------------------------------------------------------------- outside sources

TEST(AnalogSources, AVoltageIsLinearBetweenPointsAndStepsWhereTwoMeet) {
  constexpr uint64_t ms = 1'000'000'000;
  AnalogSources s({AnalogSource{kPa1, {{1.0, 0.0}, {2.0, 2.0}, {2.0, 3.0}, {4.0, 1.0}}}});
  struct Case {
    uint64_t ps;
    double volts;
  };
  const Case cases[] = {{0, 0.0},      {ms, 0.0},     {ms + ms / 4, 0.5}, {2 * ms - 1, 2.0},
                        {2 * ms, 3.0}, {3 * ms, 2.0}, {4 * ms, 1.0},      {100 * ms, 1.0}};
  for (const Case &c : cases) EXPECT_NEAR(s.at(kPa1, c.ps).value(), c.volts, 1e-6) << c.ps << " ps";
  EXPECT_FALSE(s.at(kPa2, 0).has_value()) << "no source";
  EXPECT_FALSE(s.at(Pin{9, 0}, 0).has_value()) << "no such pin";
  // A setting at 3 ms: what held before stays, the later points go.
  s.set(kPa1, 3 * ms, 0.25);
  EXPECT_NEAR(s.at(kPa1, 2 * ms + ms / 2).value(), 2.5, 1e-6);
  EXPECT_NEAR(s.at(kPa1, 3 * ms - 1).value(), 2.0, 1e-6);
  EXPECT_NEAR(s.at(kPa1, 3 * ms).value(), 0.25, 1e-6);
  EXPECT_NEAR(s.at(kPa1, 10 * ms).value(), 0.25, 1e-6);
  s.set(kPa2, 0, 1.5);
  EXPECT_NEAR(s.at(kPa2, 5 * ms).value(), 1.5, 1e-6) << "a new source";
}

}  // namespace
