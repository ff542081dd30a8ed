// The DAC against RM0090 on the chip of the analog blocks (analog_bench.h):
// its holding registers, the delays from a write or a trigger to DOR, the
// triangle and noise waves, the DMA underrun, the output voltage on the pad
// (read by the ADC too) and as the board sees it.
#include <set>

#include "analog_bench.h"

using namespace analog_test;

namespace {

constexpr uint32_t DAC_CR = 0x00, SWTRIGR = 0x04, DHR12R1 = 0x08, DHR12L1 = 0x0C, DHR8R1 = 0x10, DHR12R2 = 0x14,
                   DHR12L2 = 0x18, DHR8R2 = 0x1C, DHR12RD = 0x20, DHR12LD = 0x24, DHR8RD = 0x28, DOR1 = 0x2C,
                   DOR2 = 0x30, DAC_SR = 0x34;
constexpr uint32_t EN1 = 1u << 0, BOFF1 = 1u << 1, TEN1 = 1u << 2, DMAEN1 = 1u << 12, DMAUDRIE1 = 1u << 13,
                   EN2 = 1u << 16, DMAUDR1 = 1u << 13;
constexpr uint32_t tsel1(unsigned sel) { return sel << 3; }
constexpr uint32_t wave1(unsigned w, unsigned mamp) { return w << 6 | mamp << 8; }
constexpr unsigned kSoftware = 7, kTselTim6 = 0, kNoise = 1, kTriangle = 2;

TEST(DacHoldingRegisters, EachAlignmentReachesTheChannelsDataOutput) {
  struct Case {
    uint32_t offset, value;
    uint32_t dor1, dor2;
  };
  const Case cases[] = {
      {DHR12R1, 0xF123, 0x123, 0},         {DHR12L1, 0xABC5, 0xABC, 0},         {DHR8R1, 0x1AB, 0xAB0, 0},
      {DHR12R2, 0x0456, 0, 0x456},         {DHR12L2, 0x4560, 0, 0x456},         {DHR8R2, 0x45, 0, 0x450},
      {DHR12RD, 0x07890123, 0x123, 0x789}, {DHR12LD, 0x78901230, 0x123, 0x789}, {DHR8RD, 0x9A12, 0x120, 0x9A0},
  };
  for (const Case &c : cases) {
    Bench b;
    b.write(kDac + c.offset, c.value);
    b.at(b.now + 1);
    EXPECT_EQ(b.read(kDac + DOR1), c.dor1) << "offset 0x" << std::hex << c.offset;
    EXPECT_EQ(b.read(kDac + DOR2), c.dor2) << "offset 0x" << std::hex << c.offset;
  }
}

TEST(DacHoldingRegisters, TheRegistersAreViewsOfOneHoldingRegisterPerChannel) {
  Bench b;
  b.write(kDac + DHR12R1, 0xABC);
  b.write(kDac + DHR12R2, 0x123);
  EXPECT_EQ(b.read(kDac + DHR12L1), 0xABC0u);
  EXPECT_EQ(b.read(kDac + DHR8R1), 0xABu);
  EXPECT_EQ(b.read(kDac + DHR12RD), 0x01230ABCu);
  EXPECT_EQ(b.read(kDac + DHR12LD), 0x1230ABC0u);
  EXPECT_EQ(b.read(kDac + DHR8RD), 0x12ABu);
}

TEST(DacTiming, DataReachDorOneApbClockAfterAWriteAndThreeAfterATrigger) {
  Bench b;
  b.at(10);
  b.write(kDac + DHR12R1, 100);
  EXPECT_EQ(b.read(kDac + DOR1), 0u);
  b.at(11);
  EXPECT_EQ(b.read(kDac + DOR1), 100u);

  b.write(kDac + DAC_CR, TEN1 | tsel1(kSoftware));
  b.write(kDac + DHR12R1, 200);
  b.at(50);
  EXPECT_EQ(b.read(kDac + DOR1), 100u) << "TEN: DHR waits for its trigger";
  b.write(kDac + SWTRIGR, 1);
  EXPECT_EQ(b.read(kDac + SWTRIGR), 1u);
  b.at(52);
  EXPECT_EQ(b.read(kDac + DOR1), 100u);
  b.at(53);
  EXPECT_EQ(b.read(kDac + DOR1), 200u);
  EXPECT_EQ(b.read(kDac + SWTRIGR), 0u) << "SWTRIG1 clears once DHR reached DOR";

  b.write(kDac + DAC_CR, TEN1 | tsel1(kTselTim6));
  b.write(kDac + DHR12R1, 300);
  b.write(kDac + SWTRIGR, 1);
  b.at(100);
  EXPECT_EQ(b.read(kDac + DOR1), 200u) << "SWTRIG1 does not trigger a channel on TIM6's TRGO";
  b.write(kTim6 + 0x00, 1u << 4);  // TRGO pulse
  b.at(103);
  EXPECT_EQ(b.read(kDac + DOR1), 300u);
}

TEST(DacTiming, OnlyTheSelectedTriggerIsWatched) {
  constexpr uint32_t kTrgo = 1u << 4;
  Bench b;
  EXPECT_EQ(b.read(kTim6 + FakeTriggers::kWatched) & kTrgo, 0u);
  b.write(kDac + DAC_CR, tsel1(kTselTim6));
  EXPECT_EQ(b.read(kTim6 + FakeTriggers::kWatched) & kTrgo, 0u) << "without TEN the DAC takes no trigger";
  b.write(kDac + DAC_CR, TEN1 | tsel1(kTselTim6));
  EXPECT_EQ(b.read(kTim6 + FakeTriggers::kWatched) & kTrgo, kTrgo);
  b.write(kDac + DAC_CR, TEN1 | tsel1(kSoftware));
  EXPECT_EQ(b.read(kTim6 + FakeTriggers::kWatched) & kTrgo, 0u);
}

// DOR after each of `n` software triggers with DHR at `dhr`.
std::vector<uint32_t> waveAfterTriggers(unsigned wave, unsigned mamp, uint32_t dhr, size_t n) {
  Bench b;
  b.write(kDac + DAC_CR, TEN1 | tsel1(kSoftware) | wave1(wave, mamp));
  b.write(kDac + DHR12R1, dhr);
  std::vector<uint32_t> out;
  for (size_t k = 0; k < n; ++k) {
    b.write(kDac + SWTRIGR, 1);
    b.at(b.now + 3);
    out.push_back(b.read(kDac + DOR1));
  }
  return out;
}

TEST(DacWaves, TheTriangleCountsUpToItsAmplitudeAndBackAddedToDhr) {
  // MAMP 2: amplitude 7.
  const std::vector<uint32_t> expected = {101, 102, 103, 104, 105, 106, 107, 106, 105,
                                          104, 103, 102, 101, 100, 101, 102, 103};
  EXPECT_EQ(waveAfterTriggers(kTriangle, 2, 100, expected.size()), expected);
  // Without overflow: the sum stops at 4095.
  const std::vector<uint32_t> top = {4093, 4094, 4095, 4095, 4095, 4095, 4095,
                                     4095, 4095, 4095, 4095, 4094, 4093, 4092};
  EXPECT_EQ(waveAfterTriggers(kTriangle, 2, 4092, top.size()), top);
}

TEST(DacWaves, TheNoiseRegisterRunsThroughEveryNonZeroValue) {
  // MAMP 11 unmasks all twelve bits: DOR is the register itself, which
  // comes back after 4095 steps and never holds 0.
  const std::vector<uint32_t> values = waveAfterTriggers(kNoise, 11, 0, 4096);
  const std::set<uint32_t> distinct(values.begin(), values.begin() + 4095);
  EXPECT_EQ(distinct.size(), 4095u);
  EXPECT_EQ(distinct.count(0), 0u);
  EXPECT_EQ(values[4095], values[0]);
  // MAMP 3 keeps four bits of it.
  for (uint32_t v : waveAfterTriggers(kNoise, 3, 1000, 64)) EXPECT_LE(v - 1000, 15u);
}

TEST(DacDma, ATriggerBeforeTheLastRequestWasServedIsAnUnderrun) {
  Bench b;
  b.write(kDac + DAC_CR, EN1 | TEN1 | tsel1(kTselTim6) | DMAEN1 | DMAUDRIE1);
  b.write(kTim6 + 0x00, 1u << 4);
  b.at(b.now + 10);
  b.write(kDac + DHR12R1, 5);  // the DMA's write serves the request
  b.write(kTim6 + 0x00, 1u << 4);
  b.at(b.now + 10);
  EXPECT_EQ(b.read(kDac + DAC_SR), 0u);
  EXPECT_EQ(b.read(kDac + DOR1), 5u);
  b.write(kTim6 + 0x00, 1u << 4);  // no write since: underrun
  b.at(b.now + 10);
  EXPECT_EQ(b.read(kDac + DAC_SR), DMAUDR1);
  EXPECT_TRUE(b.irq(kDacIrq));
  EXPECT_EQ(b.read(kDac + DOR1), 5u) << "the channel goes on with the old data";
  b.write(kDac + DAC_SR, DMAUDR1);
  EXPECT_FALSE(b.irq(kDacIrq));
}

TEST(DacOutput, ThePadCarriesVddaTimesDorOver4095WithinTheBuffersRange) {
  struct Case {
    uint32_t cr;
    uint32_t dor;
    double volts;
  };
  const Case cases[] = {
      {EN1 | BOFF1, 0, 0.0}, {EN1 | BOFF1, 4095, 3.3}, {EN1 | BOFF1, 2048, 3.3 * 2048 / 4095},
      {EN1, 0, 0.2},         {EN1, 4095, 3.1},         {EN1, 2048, 3.3 * 2048 / 4095},
  };
  for (const Case &c : cases) {
    Bench b;
    b.write(kDac + DHR12R1, c.dor);
    b.write(kDac + DAC_CR, c.cr);
    b.at(b.now + 1);
    ASSERT_FALSE(b.host.analog.empty());
    const AnalogChange &last = b.host.analog.back();
    EXPECT_TRUE(last.pin == kPa4);
    EXPECT_TRUE(last.driven);
    EXPECT_NEAR(last.volts, c.volts, 1e-9) << "CR 0x" << std::hex << c.cr << ", DOR " << std::dec << c.dor;
    EXPECT_NEAR(b.chip().padVoltage(kPa4, b.now).value(), c.volts, 1e-9);
  }
}

TEST(DacOutput, AnEnabledChannelDrivesItsPinAndADisabledOneReleasesIt) {
  Bench b(withSources({{kPa5, 1.0}}));
  b.write(kDac + DHR12R2, 3000);
  b.write(kDac + DAC_CR, EN2);
  b.at(b.now + 1);
  ASSERT_EQ(b.host.analog.size(), 2u) << "enabled at DOR 0, then DOR 3000";
  EXPECT_TRUE(b.host.analog[0].pin == kPa5);
  // The ADC converts the DAC's output (over the outside source).
  b.write(kAdc1 + SQR3, 5);
  b.powerUp(kAdc1);
  b.write(kAdc1 + CR2, ADON | SWSTART);
  b.at(b.now + 100);
  EXPECT_EQ(b.read(kAdc1 + DR), 3001u) << "3000 / 4095 of VDDA on 4096 codes";
  b.write(kDac + DAC_CR, 0);
  EXPECT_FALSE(b.host.analog.back().driven);
  EXPECT_NEAR(b.chip().padVoltage(kPa5, b.now).value(), 1.0, 1e-9) << "the outside source again";
}

}  // namespace
