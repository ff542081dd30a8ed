// Clock tree: SystemCoreClockUpdate for each clock source and AHB prescaler,
// and SystemClock_Config's register values, order of writes and failures.
#include <algorithm>
#include <vector>

#include "core_model.h"
#include "host_chip.h"

namespace {

using tamsel::host::Access;
using tamsel::host::Op;

class Clock : public HostChip {
 protected:
  void SetUp() override {
    HostChip::SetUp();
    HSE_Value = 0;
    SystemCoreClock = HSI_VALUE;
    model.install();
  }
  void TearDown() override {
    HSE_Value = 0;
    SystemCoreClock = HSI_VALUE;
    HostChip::TearDown();
  }

  // Values written to one register, in order.
  static std::vector<uint32_t> written(const volatile void *reg) {
    std::vector<uint32_t> out;
    for (const Access &a : writes_in(addr(reg), addr(reg))) {
      out.push_back(a.value);
    }
    return out;
  }

  CoreModel model;
};

TEST_F(Clock, CoreClockFromEachSource) {
  tamsel::host::set_read_hook(nullptr);  // SWS set by hand below
  struct Case {
    const char *what;
    uint32_t cfgr;
    uint32_t pllcfgr;
    uint32_t hse;
    uint32_t expected;
  };
  const Case cases[] = {
      {"HSI, whatever HSE_Value holds", 0x0, 0x07402A04, 8000000, 16000000},
      {"HSE before any set-up", 0x4, 0x07402A04, 0, 0},
      {"HSE", 0x4, 0x07402A04, 12000000, 12000000},
      {"PLL from an 8 MHz crystal", 0x8, 0x07402A04, 8000000, 168000000},
      {"PLL from a 24 MHz crystal", 0x8, 0x0740200C | (168u << 6), 24000000, 168000000},
      {"PLL from the HSI", 0x8, 0x07002A08, 8000000, 168000000},
      {"PLLP code 1 divides by 4", 0x8, 0x07412A04, 8000000, 84000000},
      {"PLLP code 3 divides by 8", 0x8, 0x07432A04, 8000000, 42000000},
      {"input division truncates first", 0x8, 0x07400003 | (100u << 6), 8000000, 2666666 * 100 / 2},
      {"reserved SWS code", 0xC, 0x07402A04, 8000000, 16000000},
      {"PLL with HPRE code 8 halves", 0x8 | (8u << 4), 0x07402A04, 8000000, 84000000},
      {"PLL with HPRE code 12 divides by 64", 0x8 | (12u << 4), 0x07402A04, 8000000, 2625000},
      {"forbidden PLLM 0 gives no clock", 0x8, 0x07402A00, 8000000, 0},
  };
  for (const Case &c : cases) {
    RCC->CFGR.poke(c.cfgr);
    RCC->PLLCFGR.poke(c.pllcfgr);
    HSE_Value = c.hse;
    SystemCoreClockUpdate();
    EXPECT_EQ(SystemCoreClock, c.expected) << c.what;
  }
}

TEST_F(Clock, EveryAhbPrescalerCode) {
  tamsel::host::set_read_hook(nullptr);
  const uint32_t divisor[16] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 4, 8, 16, 64, 128, 256, 512};
  for (uint32_t code = 0; code < 16; ++code) {
    RCC->CFGR.poke(code << 4);  // HSI
    SystemCoreClockUpdate();
    EXPECT_EQ(SystemCoreClock, 16000000u / divisor[code]) << "HPRE " << code;
  }
}

TEST_F(Clock, Quartz8GivesTheDocumentedRegisters) {
  SystemClock_Config(Quartz_8);
  EXPECT_EQ(RCC->PLLCFGR.peek(), 0x07402A04u);
  EXPECT_EQ(RCC->CFGR, 0x940Au);  // read through the model: SWS shows the PLL
  EXPECT_EQ(FLASH->ACR.peek() & FLASH_ACR_LATENCY_Msk, 5u);
  EXPECT_EQ(HSE_Value, 8000000u);
  EXPECT_EQ(SystemCoreClock, 168000000u);
  EXPECT_EQ(SysTick->LOAD.peek(), 167999u);
  EXPECT_EQ(SCB->SHP[11].peek(), 0xF0u);
  EXPECT_EQ(SysTick->CTRL.peek(), 7u);
  EXPECT_EQ(RCC->APB1ENR.peek() & RCC_APB1ENR_PWREN, RCC_APB1ENR_PWREN);
  EXPECT_EQ(RCC->APB2ENR.peek() & RCC_APB2ENR_SYSCFGEN, RCC_APB2ENR_SYSCFGEN);
  EXPECT_EQ(RCC->CR.peek() & (RCC_CR_HSEON | RCC_CR_PLLON), RCC_CR_HSEON | RCC_CR_PLLON);
}

TEST_F(Clock, PllConfigurationIsBuiltFieldByFieldFromZero) {
  RCC->PLLCFGR.poke(0x24003010u);
  SystemClock_Config(Quartz_8);
  const std::vector<uint32_t> expected = {0x0, 0x4, 0x07000004, 0x07002A04, 0x07002A04, 0x07402A04};
  EXPECT_EQ(written(&RCC->PLLCFGR), expected);
}

TEST_F(Clock, StepsComeInTheirOrder) {
  SystemClock_Config(Quartz_8);
  const auto at = [&](const volatile void *reg, uint32_t mask, uint32_t value) {
    return first_write(reg, [=](uint32_t v) { return (v & mask) == value; });
  };
  const long pwr = at(&RCC->APB1ENR, RCC_APB1ENR_PWREN, RCC_APB1ENR_PWREN);
  const long syscfg = at(&RCC->APB2ENR, RCC_APB2ENR_SYSCFGEN, RCC_APB2ENR_SYSCFGEN);
  const long hse_on = at(&RCC->CR, RCC_CR_HSEON, RCC_CR_HSEON);
  const long pll_cfg = at(&RCC->PLLCFGR, 0xFFFFFFFFu, 0u);
  const long pll_on = at(&RCC->CR, RCC_CR_PLLON, RCC_CR_PLLON);
  const long latency = at(&FLASH->ACR, FLASH_ACR_LATENCY_Msk, 5u);
  const long prescalers = at(&RCC->CFGR, 0xFC00u, 0x9400u);
  const long switch_pll = at(&RCC->CFGR, RCC_CFGR_SW_Msk, RCC_CFGR_SW_PLL);
  const long tick = at(&SysTick->CTRL, 7u, 7u);
  const std::vector<long> order = {pwr, syscfg, hse_on, pll_cfg, pll_on, latency, prescalers, switch_pll, tick};
  for (size_t i = 0; i < order.size(); ++i) {
    ASSERT_GE(order[i], 0) << "step " << i << " missing";
    if (i > 0) {
      EXPECT_LT(order[i - 1], order[i]) << "step " << i;
    }
  }
  // The prescaler write leaves HPRE at 0 and the switch is a separate store.
  EXPECT_EQ(written(&RCC->CFGR), (std::vector<uint32_t>{0x9400u, 0x9402u}));
}

TEST_F(Clock, EachQuartzDiffersOnlyInCrystalAndDivider) {
  for (const uint8_t q : {Quartz_4, Quartz_6, Quartz_8, Quartz_10, Quartz_12, Quartz_16, Quartz_20, Quartz_25}) {
    SetUp();
    SystemClock_Config(q);
    EXPECT_EQ(RCC->PLLCFGR.peek(), 0x07402A00u + q / 2u) << int(q);
    EXPECT_EQ(HSE_Value, q * 1000000u) << int(q);
    EXPECT_EQ(SystemCoreClock, 168000000u) << int(q);
    EXPECT_EQ(RCC->CFGR.peek(), 0x9402u) << int(q);
  }
}

TEST_F(Clock, NoCrystalGivesUpAfter4098Reads) {
  model.crystal = false;
  SystemClock_Config(Quartz_8);
  // Polls: the reads of RCC->CR between the store that sets HSEON and
  // the one that clears it again (its own read-modify-write read aside).
  const auto cr_accesses = tamsel::host::trace_in(addr(&RCC->CR), addr(&RCC->CR));
  std::vector<Op> ops;
  for (const Access &a : cr_accesses) ops.push_back(a.op);
  ASSERT_EQ(ops.size(), 1u + 1u + 4098u + 1u + 1u);
  EXPECT_EQ(ops[1], Op::Write);
  EXPECT_EQ(std::count(ops.begin() + 2, ops.end() - 1, Op::Read), 4098 + 1);
  const auto cr = written(&RCC->CR);
  ASSERT_EQ(cr.size(), 2u);
  EXPECT_EQ(cr[0] & RCC_CR_HSEON, RCC_CR_HSEON);
  EXPECT_EQ(cr[1] & RCC_CR_HSEON, 0u);
  EXPECT_EQ(RCC->PLLCFGR.peek(), 0x24003010u);
  EXPECT_TRUE(written(&RCC->PLLCFGR).empty());
  EXPECT_EQ(HSE_Value, 0u);
  EXPECT_EQ(SystemCoreClock, 16000000u);
  EXPECT_EQ(SysTick->CTRL.peek(), 0u);
  EXPECT_EQ(FLASH->ACR.peek(), 0u);
  EXPECT_EQ(RCC->CFGR.peek(), 0u);
}

TEST_F(Clock, CrystalReadyOnTheLastPollIsAccepted) {
  // HSERDY appears exactly at the 4098th read: the set-up goes on.
  model.crystal = false;
  tamsel::host::set_read_hook([&](uint32_t a, uint32_t &v) {
    if (a == RCC_BASE && (v & RCC_CR_HSEON)) {
      ++model.cr_reads;
      if (model.cr_reads >= 4098) v |= RCC_CR_HSERDY;
      if (v & RCC_CR_PLLON) v |= RCC_CR_PLLRDY;
    }
    if (a == RCC_BASE + 8) v |= (v & 3u) << 2;
    return true;
  });
  SystemClock_Config(Quartz_8);
  EXPECT_EQ(HSE_Value, 8000000u);
  EXPECT_EQ(RCC->PLLCFGR.peek(), 0x07402A04u);
}

TEST_F(Clock, PllThatNeverLocksSwitchesBothOscillatorsOff) {
  model.pll_locks = false;
  SystemClock_Config(Quartz_8);
  const auto cr = written(&RCC->CR);
  ASSERT_EQ(cr.size(), 4u);
  // The enable bits of each store (the ready flags read back are ignored
  // by the chip).
  constexpr uint32_t kOn = RCC_CR_HSEON | RCC_CR_PLLON;
  EXPECT_EQ(cr[0] & kOn, RCC_CR_HSEON);
  EXPECT_EQ(cr[1] & kOn, kOn);
  EXPECT_EQ(cr[2] & kOn, RCC_CR_PLLON);      // HSEON first
  EXPECT_EQ(cr[3] & kOn, 0u);                // then PLLON
  EXPECT_EQ(RCC->CR.peek() & 0xFFu, 0x83u);  // the HSI untouched
  EXPECT_EQ(RCC->PLLCFGR.peek(), 0x07402A04u);
  EXPECT_EQ(HSE_Value, 8000000u);
  EXPECT_EQ(SystemCoreClock, 16000000u);
  EXPECT_EQ(SysTick->CTRL.peek(), 0u);
  EXPECT_EQ(FLASH->ACR.peek(), 0u);
}

TEST_F(Clock, UnknownQuartzFailsWithoutStartingAnything) {
  for (const uint8_t q : {0, 2, 5, 7, 25, 31, 32, 200, 255}) {
    SetUp();
    SystemClock_Config(q);
    const auto writes = writes_in(0, 0xFFFFFFFFu);
    ASSERT_EQ(writes.size(), 2u) << int(q);
    EXPECT_EQ(writes[0].address, addr(&RCC->APB1ENR)) << int(q);
    EXPECT_EQ(writes[1].address, addr(&RCC->APB2ENR)) << int(q);
    EXPECT_EQ(HSE_Value, 0u) << int(q);
    EXPECT_EQ(SystemCoreClock, 16000000u) << int(q);
    EXPECT_EQ(model.cr_reads, 0u) << int(q);
  }
}

}  // namespace
