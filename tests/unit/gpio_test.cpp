// GPIO pin layer: final register values and, where the order matters on the
// chip, the order of the stores.
#include "host_chip.h"

namespace {

using tamsel::host::Access;
using tamsel::host::Op;

using Gpio = HostChip;

TEST_F(Gpio, LatchIsPresetBeforeTheModeMakesThePinAnOutput) {
  struct Case {
    bool edge;
    uint32_t bsrr;
    uint32_t odr_bit;
  };
  for (const Case c : {Case{true, 1u << 13, 1u}, Case{false, 1u << 29, 0u}}) {
    SetUp();
    _SetEdge(c.edge);
    _SetPin(GPIOC, GPIO_PIN_13, Output, No_Pull);

    const long latch = first_write(&GPIOC->BSRR, [&](uint32_t v) { return v == c.bsrr; });
    const long mode = first_write(&GPIOC->MODER, [](uint32_t v) { return ((v >> 26) & 3u) == 1u; });
    ASSERT_GE(latch, 0) << "edge " << c.edge;
    ASSERT_GE(mode, 0);
    EXPECT_LT(latch, mode) << "edge " << c.edge;
    EXPECT_EQ((GPIOC->ODR.peek() >> 13) & 1u, c.odr_bit);
    EXPECT_EQ(field(GPIOC->MODER.peek(), 13, 2), 1u);
  }
}

TEST_F(Gpio, FieldsAreClearedThenSetInTwoStores) {
  GPIOD->MODER.poke(3u << 4);  // pin 2 analog
  _SetPin(GPIOD, GPIO_PIN_2, Output, No_Pull);
  const auto moder = writes_in(addr(&GPIOD->MODER), addr(&GPIOD->MODER));
  ASSERT_EQ(moder.size(), 2u);
  EXPECT_EQ(moder[0].value, 0u);
  EXPECT_EQ(moder[1].value, 1u << 4);
}

TEST_F(Gpio, SpeedAndOutputTypeApplyToEveryModeButInput) {
  struct Case {
    uint8_t mode;
    bool applied;
  };
  for (const Case c : {Case{Input, false}, Case{Output, true}, Case{Analog, true}}) {
    SetUp();
    GPIOE->OSPEEDR.poke(2u << 10);  // pin 5 at high speed
    GPIOE->OTYPER.poke(0);
    _SetSpeed(Speed_WeryHigh);
    _SetTypeOut(Out_Open);
    _SetPin(GPIOE, GPIO_PIN_5, c.mode, No_Pull);
    EXPECT_EQ(field(GPIOE->OSPEEDR.peek(), 5, 2), c.applied ? 3u : 2u) << int(c.mode);
    EXPECT_EQ(field(GPIOE->OTYPER.peek(), 5, 1), c.applied ? 1u : 0u) << int(c.mode);
    EXPECT_EQ(field(GPIOE->MODER.peek(), 5, 2), c.mode);
    // Inputs get their latch preset too.
    EXPECT_EQ(first_write(&GPIOE->BSRR, [](uint32_t v) { return v == 1u << 21; }) >= 0, true);
  }
}

TEST_F(Gpio, PullArgument) {
  struct Case {
    uint8_t pull;
    uint32_t expected;
  };
  for (const Case c : {Case{No_Pull, 0u}, Case{Pull_Up, 1u}, Case{Pull_Down, 2u}, Case{3, 1u}, Case{200, 1u}}) {
    SetUp();
    GPIOB->PUPDR.poke(1u << 8);  // pin 4 pulled up
    _SetPin(GPIOB, GPIO_PIN_4, Input, c.pull);
    EXPECT_EQ(field(GPIOB->PUPDR.peek(), 4, 2), c.expected) << int(c.pull);
  }
}

TEST_F(Gpio, EmptyMaskOnlyEnablesTheClock) {
  _SetPin(GPIOA, 0, Output, No_Pull);
  const auto writes = writes_in(0, 0xFFFFFFFFu);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, addr(&RCC->AHB1ENR));
  EXPECT_EQ(RCC->AHB1ENR.peek(), 0x00100001u);
}

TEST_F(Gpio, EachPortEnablesItsOwnClockBit) {
  GPIO_TypeDef *const ports[] = {GPIOA, GPIOB, GPIOC, GPIOD, GPIOE, GPIOF, GPIOG, GPIOH};
  for (uint32_t i = 0; i < 8; ++i) {
    SetUp();
    _SetPinAlternate(ports[i], GPIO_PIN_0, 0);
    EXPECT_EQ(RCC->AHB1ENR.peek(), 0x00100000u | (1u << i)) << "port " << i;
  }
}

TEST_F(Gpio, PortWithoutEnableBitIsConfiguredWithoutClock) {
  _SetPin(GPIOI, GPIO_PIN_3, Output, No_Pull);
  EXPECT_EQ(RCC->AHB1ENR.peek(), 0x00100000u);
  EXPECT_TRUE(writes_in(addr(&RCC->AHB1ENR), addr(&RCC->AHB1ENR)).empty());
  EXPECT_EQ(field(GPIOI->MODER.peek(), 3, 2), 1u);
}

TEST_F(Gpio, SeveralPinsAreConfiguredLowestFirstAndOthersKept) {
  GPIOC->MODER.poke(0xFFFFFFFFu);
  _SetPin(GPIOC, GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_11, Output, No_Pull);
  EXPECT_EQ(GPIOC->MODER.peek(), 0xFF55FFFFu);
  std::vector<uint32_t> latch_order;
  for (const Access &a : writes_in(addr(&GPIOC->BSRR), addr(&GPIOC->BSRR))) {
    latch_order.push_back(a.value);
  }
  EXPECT_EQ(latch_order, (std::vector<uint32_t>{1u << 24, 1u << 25, 1u << 26, 1u << 27}));
}

TEST_F(Gpio, AlternateFunctionFieldsAndMode) {
  _SetPinAlternate(GPIOA, GPIO_PIN_9 | GPIO_PIN_10, GPIO_AF7_USART1);
  EXPECT_EQ(GPIOA->AFR[1].peek(), 0x00000770u);
  EXPECT_EQ(GPIOA->AFR[0].peek(), 0u);
  EXPECT_EQ(field(GPIOA->MODER.peek(), 9, 2), 2u);
  EXPECT_EQ(field(GPIOA->MODER.peek(), 10, 2), 2u);
  // No level is written for an alternate-function pin.
  EXPECT_TRUE(writes_in(addr(&GPIOA->BSRR), addr(&GPIOA->BSRR)).empty());

  _SetPinAlternate(GPIOB, GPIO_PIN_7 | GPIO_PIN_8, 0xC);
  EXPECT_EQ(GPIOB->AFR[0].peek(), 0xC0000000u);
  EXPECT_EQ(GPIOB->AFR[1].peek(), 0x0000000Cu);
}

TEST_F(Gpio, AlternatePinsTakeTheModulePull) {
  GPIOD->PUPDR.poke(2u << 10);  // pin 5 pulled down before
  _SetPull(Pull_Up);
  _SetSpeed(Speed_High);
  _SetPinAlternate(GPIOD, GPIO_PIN_5, 7);
  EXPECT_EQ(field(GPIOD->PUPDR.peek(), 5, 2), 1u);
  EXPECT_EQ(field(GPIOD->OSPEEDR.peek(), 5, 2), 2u);
}

TEST_F(Gpio, OutOfRangeSettingsStayInsideTheirField) {
  _SetSpeed(0xFF);
  _SetTypeOut(0xFF);
  _SetPinAlternate(GPIOC, GPIO_PIN_4, 0xFF);
  EXPECT_EQ(GPIOC->OSPEEDR.peek(), 3u << 8);
  EXPECT_EQ(GPIOC->OTYPER.peek(), 1u << 4);
  EXPECT_EQ(GPIOC->AFR[0].peek(), 0xFu << 16);
  EXPECT_EQ(GPIOC->MODER.peek(), 2u << 8);
}

TEST_F(Gpio, FieldWriteKeepsOtherBitsAndDropsDataOutsideTheMask) {
  // 0x13: bit 4 of the data lands on pin 12, outside the mask.
  for (uint16_t data : {uint16_t{0x3}, uint16_t{0x13}}) {
    SetUp();
    GPIOC->ODR.poke(0xF0A5u);
    _DigitalWrite(GPIOC, data, 8, 0x0F00);
    EXPECT_EQ(GPIOC->ODR.peek(), 0xF3A5u) << data;
    // Between the two stores every pin of the mask is low.
    const auto odr = writes_in(addr(&GPIOC->ODR), addr(&GPIOC->ODR));
    ASSERT_EQ(odr.size(), 2u);
    EXPECT_EQ(odr[0].value, 0xF0A5u & ~0x0F00u);
  }
}

TEST_F(Gpio, ShiftsPastThePortYieldZero) {
  for (uint8_t first : {uint8_t{16}, uint8_t{31}, uint8_t{32}, uint8_t{255}}) {
    SetUp();
    GPIOB->ODR.poke(0x1234u);
    _DigitalWrite(GPIOB, 0xFFFF, first, 0xFFFF);
    EXPECT_EQ(GPIOB->ODR.peek(), 0u) << int(first);
    tamsel::host::set_pin_inputs(1, 0xFFFF);
    EXPECT_EQ(_DigitalRead(GPIOB, first, 0xFFFF), 0u) << int(first);
  }
}

TEST_F(Gpio, ReadsFollowTheInputLevels) {
  tamsel::host::set_pin_inputs(2, 0x0C00);  // PC11..8 = 1100
  EXPECT_EQ(_DigitalRead(GPIOC, 8, 0x0F00), 0xCu);

  struct Case {
    uint16_t levels;
    bool expected;
  };
  for (const Case c : {Case{0x0000, false}, Case{0x0001, true}, Case{0x0002, true}, Case{0x0004, false}}) {
    tamsel::host::set_pin_inputs(3, c.levels);
    EXPECT_EQ(_DigitalReadBit(GPIOD, GPIO_PIN_0 | GPIO_PIN_1), c.expected) << c.levels;
  }
}

TEST_F(Gpio, BitWriteIsOneBsrrStore) {
  GPIOE->ODR.poke(0xFFFF);
  _DigitalWriteBit(GPIOE, GPIO_PIN_All, false);
  const auto writes = writes_in(0, 0xFFFFFFFFu);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, addr(&GPIOE->BSRR));
  EXPECT_EQ(writes[0].value, 0xFFFF0000u);
  EXPECT_EQ(GPIOE->ODR.peek(), 0u);
  EXPECT_EQ(tamsel::host::trace_in(addr(GPIOE), addr(GPIOE) + 0x3FF).size(), 1u) << "no register is read";
}

TEST(GpioMacros, MasksIndexesAndAlternateNumbers) {
  EXPECT_EQ(GPIO_PIN_0, 0x0001);
  EXPECT_EQ(GPIO_PIN_8, 0x0100);
  EXPECT_EQ(GPIO_PIN_13, 0x2000);
  EXPECT_EQ(GPIO_PIN_15, 0x8000);
  EXPECT_EQ(GPIO_PIN_All, 0xFFFF);
  EXPECT_EQ(GPIO_GET_INDEX(GPIOA), 0);
  EXPECT_EQ(GPIO_GET_INDEX(GPIOH), 7);
  EXPECT_EQ(GPIO_GET_INDEX(GPIOI), 8);
  for (unsigned af = 0; af < 20; ++af) {
    EXPECT_EQ(IS_GPIO_AF(af), af <= 13 || af == 15) << af;
  }
  EXPECT_EQ(GPIO_AF8_USART6, 8);
  EXPECT_EQ(GPIO_AF15_EVENTOUT, 15);
}

TEST(BitMacros, ReadSetClearToggleWrite) {
  uint32_t v = 0;
  bitSet(v, 31);
  EXPECT_EQ(v, 0x80000000u);
  EXPECT_EQ(bitRead(v, 31), 1u);
  bitToggle(v, 0);
  EXPECT_EQ(v, 0x80000001u);
  bitClear(v, 31);
  EXPECT_EQ(v, 1u);
  bitWrite(v, 4, 7);
  bitWrite(v, 0, 0);
  EXPECT_EQ(v, 0x10u);
}

}  // namespace
