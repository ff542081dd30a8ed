// Digital IO object: construction, bus arithmetic and the operations, on
// the host register map.
#include "host_chip.h"
#include "io_digital.h"

namespace {

using IoDigital = HostChip;

TEST_F(IoDigital, SinglePinOutputDrivesLowWithDefaults) {
  GPIOC->ODR.poke(1u << 6);
  IO_Digital led(GPIOC, GPIO_PIN_6, true, No_Pull);
  EXPECT_EQ(field(GPIOC->MODER.peek(), 6, 2), 1u);
  EXPECT_EQ(field(GPIOC->OTYPER.peek(), 6, 1), 0u);
  EXPECT_EQ(field(GPIOC->OSPEEDR.peek(), 6, 2), 0u);
  EXPECT_EQ(field(GPIOC->PUPDR.peek(), 6, 2), 0u);
  EXPECT_EQ(GPIOC->ODR.peek(), 0u);
  EXPECT_EQ(RCC->AHB1ENR.peek() & 0x4u, 0x4u);
}

TEST_F(IoDigital, SinglePinObjectHasNoBus) {
  IO_Digital led(GPIOC, GPIO_PIN_6, true, No_Pull);
  GPIOC->ODR.poke(0x5A5Au);
  const uint32_t moder = GPIOC->MODER.peek();
  tamsel::host::trace().clear();

  led.digitalWriteByte(0xFFFF);
  EXPECT_EQ(GPIOC->ODR.peek(), 0x5A5Au);
  EXPECT_EQ(led.digitalReadByte(), 0u);
  led.setInput();
  led.setOutput();
  EXPECT_EQ(GPIOC->MODER.peek(), moder);
  // The direction changes only enable the port clock again.
  for (const auto &w : writes_in(addr(GPIOC), addr(GPIOC) + 0x3FF)) {
    EXPECT_EQ(w.address, addr(&GPIOC->ODR)) << "only the two no-op ODR stores";
  }
  EXPECT_EQ(writes_in(addr(&RCC->AHB1ENR), addr(&RCC->AHB1ENR)).size(), 2u);
}

TEST_F(IoDigital, StartingLevelDrivesFromTheFirstInstantAndEndsTheSettingLow) {
  _SetEdge(true);
  IO_Digital led(GPIOC, GPIO_PIN_13, true);
  const long latch = first_write(&GPIOC->BSRR, [](uint32_t v) { return v == 1u << 13; });
  const long mode = first_write(&GPIOC->MODER, [](uint32_t v) { return ((v >> 26) & 3u) == 1u; });
  ASSERT_GE(latch, 0);
  EXPECT_LT(latch, mode);
  EXPECT_EQ(GPIOC->ODR.peek(), 1u << 13);
  EXPECT_TRUE(led.digitalRead());

  // The setting is low again: the next pin configured starts low.
  GPIOC->ODR.poke(0xFFFF);
  IO_Digital other(GPIOC, GPIO_PIN_0, true, No_Pull);
  EXPECT_EQ(GPIOC->ODR.peek() & 1u, 0u);
}

TEST_F(IoDigital, FourPinBusOnPc8) {
  IO_Digital bus(GPIOC, GPIO_PIN_8, 4, true, No_Pull);
  EXPECT_EQ(GPIOC->MODER.peek(), 0x00550000u);

  struct Case {
    uint16_t data;
    uint32_t odr;
    uint16_t read;
  };
  for (const Case c : {Case{3, 0x0300, 3}, Case{12, 0x0C00, 0xC}, Case{0x1F, 0x0F00, 0xF}, Case{0, 0, 0}}) {
    bus.digitalWriteByte(c.data);
    EXPECT_EQ(GPIOC->ODR.peek(), c.odr) << c.data;
    EXPECT_EQ(bus.digitalReadByte(), c.read) << c.data;
  }
}

TEST_F(IoDigital, BusDirectionChangesClearTheLatches) {
  IO_Digital bus(GPIOC, GPIO_PIN_8, 4, true, No_Pull);
  bus.digitalWriteByte(0xF);
  bus.setInput();
  EXPECT_EQ(GPIOC->MODER.peek(), 0u);
  EXPECT_EQ(GPIOC->PUPDR.peek(), 0u);
  EXPECT_EQ(GPIOC->ODR.peek(), 0u);
  tamsel::host::set_pin_inputs(2, 0x0500);
  EXPECT_EQ(bus.digitalReadByte(), 0x5u);
  bus.setOutput();
  EXPECT_EQ(GPIOC->MODER.peek(), 0x00550000u);
  EXPECT_EQ(bus.digitalReadByte(), 0u);
}

TEST_F(IoDigital, BusKeepsItsPullThroughDirectionChanges) {
  IO_Digital bus(GPIOC, GPIO_PIN_8, 4, true, Pull_Up);
  EXPECT_EQ(GPIOC->PUPDR.peek(), 0x00550000u);
  bus.setInput();
  EXPECT_EQ(GPIOC->PUPDR.peek(), 0x00550000u);
  bus.setOutput();
  EXPECT_EQ(GPIOC->PUPDR.peek(), 0x00550000u);
}

TEST_F(IoDigital, BusArithmetic) {
  struct Case {
    uint16_t pin;
    uint8_t size;
    uint16_t data;
    uint32_t odr;  // after digitalWriteByte(data), from ODR 0
    uint32_t moder;
  };
  const Case cases[] = {
      {GPIO_PIN_14, 4, 0xF, 0xC000, 0x50000000u},              // cut off above pin 15
      {GPIO_PIN_0, 16, 0xFFFF, 0xFFFF, 0x55555555u},           // the whole port
      {GPIO_PIN_5, 0, 0xFF, 0, 0},                             // no pin
      {0, 4, 0xFFFF, 0, 0},                                    // no pin, first pin wraps to 255
      {GPIO_PIN_1 | GPIO_PIN_3, 2, 0x3, 0x0018, 0x00000154u},  // mask 0x1E, shift by the highest bit
  };
  for (const Case &c : cases) {
    SetUp();
    GPIOB->MODER.poke(0);
    IO_Digital bus(GPIOB, c.pin, c.size, true, No_Pull);
    EXPECT_EQ(GPIOB->MODER.peek(), c.moder) << c.pin << "/" << int(c.size);
    bus.digitalWriteByte(c.data);
    EXPECT_EQ(GPIOB->ODR.peek(), c.odr) << c.pin << "/" << int(c.size);
    EXPECT_EQ(RCC->AHB1ENR.peek() & 0x2u, 0x2u);
  }
}

TEST_F(IoDigital, EmptyBusReadsZero) {
  IO_Digital bus(GPIOB, 0, 4, false, No_Pull);
  tamsel::host::set_pin_inputs(1, 0xFFFF);
  EXPECT_EQ(bus.digitalReadByte(), 0u);
}

TEST_F(IoDigital, BusSinglePinOperationsActOnAllBusPins) {
  IO_Digital bus(GPIOC, GPIO_PIN_8, 4, true, No_Pull);
  bus.digitalWrite(true);
  EXPECT_EQ(GPIOC->ODR.peek(), 0x0F00u);
  tamsel::host::trace().clear();
  bus.digitalWrite(false);
  const auto w = writes_in(0, 0xFFFFFFFFu);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].value, 0x0F000000u);

  bus.digitalWriteByte(0x4);
  EXPECT_TRUE(bus.digitalRead());
  bus.digitalTogglePin();  // one pin high: all low
  EXPECT_EQ(GPIOC->ODR.peek(), 0u);
  bus.digitalTogglePin();  // none high: all high
  EXPECT_EQ(GPIOC->ODR.peek(), 0x0F00u);
}

TEST_F(IoDigital, ToggleDecidesFromThePinNotTheLatch) {
  _SetTypeOut(Out_Open);
  IO_Digital pin(GPIOA, GPIO_PIN_3, true, No_Pull);
  _SetTypeOut(Out_Normal);
  tamsel::host::set_pin_inputs(0, 0);  // held low from outside
  for (int i = 0; i < 3; ++i) {
    pin.digitalTogglePin();
    EXPECT_EQ((GPIOA->ODR.peek() >> 3) & 1u, 1u) << "call " << i;
  }
  tamsel::host::set_pin_inputs(0, 1u << 3);  // released: the open drain now reads high
  pin.digitalTogglePin();
  EXPECT_EQ((GPIOA->ODR.peek() >> 3) & 1u, 0u);
}

}  // namespace
