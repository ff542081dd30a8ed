// The touch controller on SPI2 and its pen line on EXTI line 5 (see
// touch_panel.h): RM0090's SPI, SYSCFG and EXTI registers, the converter's
// control bytes.
#include "touch_panel.h"

#include "STM32.h"

namespace {

volatile uint32_t &reg(uint32_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }

constexpr uint32_t kSpi2 = 0x40003800u, kSyscfg = 0x40013800u, kExti = 0x40013C00u;
constexpr uint32_t kSpiCr1 = kSpi2 + 0x00, kSpiSr = kSpi2 + 0x08, kSpiDr = kSpi2 + 0x0C;
constexpr uint32_t kSyscfgExticr2 = kSyscfg + 0x0C;
constexpr uint32_t kExtiImr = kExti + 0x00, kExtiFtsr = kExti + 0x0C, kExtiPr = kExti + 0x14;

// SPI_CR1: master, BR = 100 (f_PCLK / 32), SPE, software NSS held high.
constexpr uint32_t kMstr = 1u << 2, kBrDiv32 = 4u << 3, kSpe = 1u << 6, kSsi = 1u << 8, kSsm = 1u << 9;
constexpr uint32_t kRxne = 1u << 0, kTxe = 1u << 1;
constexpr uint32_t kSpi2En = 1u << 14, kSyscfgEn = 1u << 14;  // RCC_APB1ENR, RCC_APB2ENR
constexpr uint32_t kLine5 = 1u << 5;
constexpr uint32_t kExti5PortC = 2u << 4;  // EXTICR2's EXTI5 field: port C

// Control bytes: start bit, channel (X 101, Y 001), 12-bit, differential,
// PD1..PD0 = 00 (powered down between conversions, PENIRQ enabled).
constexpr uint8_t kReadX = 0xD0, kReadY = 0x90;

volatile bool g_pen_event = false;

uint8_t transfer(uint8_t out) {
  while (!(reg(kSpiSr) & kTxe)) {}
  reg(kSpiDr) = out;
  while (!(reg(kSpiSr) & kRxne)) {}
  return static_cast<uint8_t>(reg(kSpiDr));
}

// A control byte and the 16 clocks of its result: busy bit, D11..D0, zeros.
int32_t convert(uint8_t control) {
  transfer(control);
  const uint32_t hi = transfer(0), lo = transfer(0);
  return static_cast<int32_t>(((hi << 8) | lo) >> 3);
}

int16_t toPixel(int32_t raw, int32_t pixels) {
  // The inverse of the panel's straight line, rounded up: a reading of the
  // line's own kind gives back its pixel exactly.
  const int32_t span = TouchPanel::kRawMax - TouchPanel::kRawMin;
  int32_t p = ((raw - TouchPanel::kRawMin) * (pixels - 1) + span - 1) / span;
  if (p < 0) p = 0;
  if (p > pixels - 1) p = pixels - 1;
  return static_cast<int16_t>(p);
}

}  // namespace

extern "C" void EXTI9_5_IRQHandler() {
  if (reg(kExtiPr) & kLine5) {
    reg(kExtiPr) = kLine5;  // write 1 to clear
    g_pen_event = true;
  }
}

void TouchPanel::init() {
  _SetPull(No_Pull);
  _SetPinAlternate(GPIOB, GPIO_PIN_13 | GPIO_PIN_14 | GPIO_PIN_15, GPIO_AF5_SPI2);
  _SetEdge(true);
  _SetPin(GPIOB, GPIO_PIN_12, Output, No_Pull);  // chip select, high from the start
  _SetEdge(false);
  _SetPin(GPIOC, GPIO_PIN_5, Input, Pull_Up);  // PENIRQ: open drain, low while touched
  RCC->APB1ENR |= kSpi2En;
  RCC->APB2ENR |= kSyscfgEn;
  reg(kSpiCr1) = kMstr | kBrDiv32 | kSsm | kSsi;
  reg(kSpiCr1) = kMstr | kBrDiv32 | kSsm | kSsi | kSpe;
  reg(kSyscfgExticr2) = (reg(kSyscfgExticr2) & ~(0xFu << 4)) | kExti5PortC;
  reg(kExtiFtsr) |= kLine5;
  reg(kExtiPr) = kLine5;
  reg(kExtiImr) |= kLine5;
  __NVIC_EnableIRQ(EXTI9_5_IRQn);
}

bool TouchPanel::penDown() { return !_DigitalReadBit(GPIOC, GPIO_PIN_5); }

bool TouchPanel::takePenEvent() {
  if (!g_pen_event) return false;
  g_pen_event = false;
  return true;
}

TouchPanel::Point TouchPanel::read() {
  _DigitalWriteBit(GPIOB, GPIO_PIN_12, false);
  const int32_t x = convert(kReadX), y = convert(kReadY);
  _DigitalWriteBit(GPIOB, GPIO_PIN_12, true);
  return Point{toPixel(x, kWidth), toPixel(y, kHeight)};
}
