// Test image of the SPI blocks and the board's SPI devices, on the 16 MHz
// HSI (APB1 and APB2 at 16 MHz): small functions the tests call through
// Board::call, on the transfer and flash instructions of spi_bus.h.
#include "probe_clock.h"
#include "spi_bus.h"

extern "C" {
volatile uint32_t g_irq_count, g_irq_last;

// n transfers of 0 from a count of 0 in S16: what S16 holds after them.
uint32_t count_transfers(uint32_t base, uint32_t n) {
  asm volatile("vmov s16, %0" ::"r"(0u));
  for (uint32_t i = 0; i < n; ++i) xfer(base, 0);
  uint32_t count;
  asm volatile("vmov %0, s16" : "=r"(count));
  return count;
}

int main() {
  reg(0xE000EDFC) |= 1u << 24;    // DEMCR.TRCENA
  reg(0xE0001000) |= 1u;          // DWT_CTRL.CYCCNTENA
  reg(0xE000ED88) |= 0xFu << 20;  // CPACR: the FPU, for the count in S16
  asm volatile("dsb\n isb");
  reg(kRccAhb1enr) |= 7u;                       // GPIOA, GPIOB, GPIOC
  reg(kRccApb2enr) |= 1u << 12;                 // SPI1
  reg(kRccApb1enr) |= (1u << 14) | (1u << 15);  // SPI2, SPI3
  // The chip selects high, the pen line an input with its pull-up.
  reg(kGpiob + kBsrr) = (1u << kFlashCs) | (1u << kTouchCs);
  pinMode(kGpiob, kFlashCs, 1, 0);
  pinMode(kGpiob, kTouchCs, 1, 0);
  pinMode(kGpioc, 5, 0, 0);
  reg(kGpioc + kPupdr) |= 1u << 10;
  return 0;
}

// The buses' pins: 0 SPI1 on PB3/PB4/PB5 (AF5), 1 SPI1 on PA5/PA6/PA7 (AF5)
// with PB3..PB5 inputs, 2 SPI3 on PB3/PB4/PB5 (AF6), 3 SPI2 on
// PB13/PB14/PB15 (AF5), 4 SPI2's NSS on PB12 (AF5), 5 PB12 a GPIO output
// again.
void route(uint32_t which) {
  switch (which) {
    case 0:
      for (uint32_t p = 3; p <= 5; ++p) pinMode(kGpiob, p, 2, 5);
      break;
    case 1:
      for (uint32_t p = 3; p <= 5; ++p) pinMode(kGpiob, p, 0, 0);
      for (uint32_t p = 5; p <= 7; ++p) pinMode(kGpioa, p, 2, 5);
      break;
    case 2:
      for (uint32_t p = 3; p <= 5; ++p) pinMode(kGpiob, p, 2, 6);
      break;
    case 3:
      for (uint32_t p = 13; p <= 15; ++p) pinMode(kGpiob, p, 2, 5);
      break;
    case 4: pinMode(kGpiob, kTouchCs, 2, 5); break;
    default: pinMode(kGpiob, kTouchCs, 1, 0); break;
  }
}

void spi_open(uint32_t base, uint32_t cr1, uint32_t cr2) {
  reg(base + kCr2) = cr2;
  reg(base + kCr1) = cr1 & ~kSpe;
  reg(base + kCr1) = cr1;
}

void spi_close(uint32_t base) {
  while (reg(base + kSr) & kBsy) {}
  reg(base + kCr1) = 0;
}

uint32_t spi_sr(uint32_t base) { return reg(base + kSr); }
uint32_t spi_dr(uint32_t base) { return reg(base + kDr); }
uint32_t spi_cr1(uint32_t base) { return reg(base + kCr1); }
void spi_write_dr(uint32_t base, uint32_t v) { reg(base + kDr) = v; }
void spi_write_cr1(uint32_t base, uint32_t v) { reg(base + kCr1) = v; }
uint32_t spi_crcs(uint32_t base) { return (reg(base + kTxcrcr) << 16) | (reg(base + kRxcrcr) & 0xFFFFu); }

uint32_t pen() { return (reg(kGpioc + kIdr) >> 5) & 1u; }

// Core cycles from a DR write to BSY clear for one frame of `value`.
uint32_t frame_cycles(uint32_t base, uint32_t value) {
  while (!(reg(base + kSr) & kTxe)) {}
  const uint32_t t0 = reg(kCyccnt);
  reg(base + kDr) = value;
  while (!(reg(base + kSr) & kRxne)) {}
  while (reg(base + kSr) & kBsy) {}
  const uint32_t t1 = reg(kCyccnt);
  readOnly(base + kDr);
  return t1 - t0;
}

// 03h with its address sent full duplex, then the data by RXONLY: the
// clock runs on its own, one frame after another, until SPE is cleared.
// n bytes into g_buf.
void flash_read_rxonly(uint32_t base, uint32_t address, uint32_t n) {
  constexpr uint32_t kRxonly = 1u << 10;
  cs(kFlashCs, 0);
  flash_address(base, 0x03, address);
  while (reg(base + kSr) & kBsy) {}
  const uint32_t cr1 = reg(base + kCr1);
  reg(base + kCr1) = cr1 & ~kSpe;
  reg(base + kCr1) = (cr1 & ~kSpe) | kRxonly;
  reg(base + kCr1) = cr1 | kRxonly;
  for (uint32_t i = 0; i < n; ++i) {
    while (!(reg(base + kSr) & kRxne)) {}
    g_buf[i] = static_cast<uint8_t>(reg(base + kDr));
  }
  reg(base + kCr1) = cr1 & ~kSpe;  // the frame under way is cut
  cs(kFlashCs, 1);
  reg(base + kCr1) = cr1;
}

// ---- the touch controller behind chip select PB12 (or SPI2's NSS)

// A control byte and its 16 result clocks: the reading, 12 or 8 bits.
uint32_t touch_read(uint32_t base, uint32_t control, uint32_t chip_select) {
  if (chip_select) cs(kTouchCs, 0);
  xfer(base, control);
  const uint32_t hi = xfer(base, 0) & 0xFFu, lo = xfer(base, 0) & 0xFFu;
  if (chip_select) cs(kTouchCs, 1);
  const uint32_t bits = ((hi << 8) | lo);
  return (control & 0x08u) ? bits >> 7 : bits >> 3;
}

// X, Y, X again in the 16-clocks-per-conversion order: each next control
// byte with the result's last byte. Packed 12 bits each, X low.
uint32_t touch_read_overlapped(uint32_t base) {
  cs(kTouchCs, 0);
  xfer(base, 0xD0);
  uint32_t hi = xfer(base, 0) & 0xFFu;
  uint32_t lo = xfer(base, 0x90) & 0xFFu;
  const uint32_t x = ((hi << 8) | lo) >> 3;
  hi = xfer(base, 0) & 0xFFu;
  lo = xfer(base, 0xD0) & 0xFFu;
  const uint32_t y = ((hi << 8) | lo) >> 3;
  hi = xfer(base, 0) & 0xFFu;
  lo = xfer(base, 0) & 0xFFu;
  const uint32_t x2 = ((hi << 8) | lo) >> 3;
  cs(kTouchCs, 1);
  return x | (y << 12) | ((x2 == x) << 24);
}

// ---- the interrupt: SPI1 (IRQ 35) with RXNEIE counts the frames it sees.
void IRQ35_Handler() {
  g_irq_last = reg(0x40013000 + kDr);
  g_irq_count = g_irq_count + 1;
}
void enable_irq(uint32_t irq) { reg(0xE000E100 + 4 * (irq / 32)) = 1u << (irq % 32); }

// ---- the pen line's interrupt: EXTI line 5 from PC5's falling edge
// (EXTI9_5, IRQ 23); its handler's first instruction reads CYCCNT.
volatile uint32_t g_pen_count, g_pen_cyccnt;
void penRecord(uint32_t cyccnt) {
  reg(0x40013C14) = 1u << 5;  // EXTI_PR: cleared by writing 1
  g_pen_cyccnt = cyccnt;
  g_pen_count = g_pen_count + 1;
}
__attribute__((naked)) void IRQ23_Handler() {
  asm volatile(
      "ldr r1, =0xE0001004\n"
      "ldr r0, [r1]\n"
      "b penRecord\n");
}
void pen_interrupt() {
  reg(kRccApb2enr) |= 1u << 14;                                        // SYSCFG
  reg(0x40013800 + 0x0C) = (reg(0x40013800 + 0x0C) & ~0xF0u) | 0x20u;  // EXTICR2: EXTI5 from port C
  reg(0x40013C0C) |= 1u << 5;                                          // EXTI_FTSR
  reg(0x40013C00) |= 1u << 5;                                          // EXTI_IMR
  enable_irq(23);
}
}
