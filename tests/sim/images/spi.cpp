// Test image of the SPI blocks and the board's SPI devices, on the 16 MHz
// HSI (APB1 and APB2 at 16 MHz): small functions the tests call through
// Board::call. The byte transfer is hand-written: the block's base in R12
// and then in LR, the data in R8..R11, a count of transfers in S16 that
// the compiler's code never touches (a callee-saved FP register).
#include <stdint.h>

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
// A read for its side effect (clearing a flag).
inline void readOnly(uint32_t a) {
  const uint32_t v = reg(a);
  (void)v;
}

constexpr uint32_t kRccAhb1enr = 0x40023830, kRccApb1enr = 0x40023840, kRccApb2enr = 0x40023844;
constexpr uint32_t kGpioa = 0x40020000, kGpiob = 0x40020400, kGpioc = 0x40020800;
constexpr uint32_t kModer = 0x00, kPupdr = 0x0C, kIdr = 0x10, kBsrr = 0x18, kAfrl = 0x20, kAfrh = 0x24;
constexpr uint32_t kCr1 = 0x00, kCr2 = 0x04, kSr = 0x08, kDr = 0x0C, kTxcrcr = 0x18, kRxcrcr = 0x14;
constexpr uint32_t kTxe = 1u << 1, kRxne = 1u << 0, kBsy = 1u << 7, kSpe = 1u << 6;
constexpr uint32_t kCyccnt = 0xE0001004;
constexpr uint32_t kFlashCs = 0, kTouchCs = 12;  // PB0, PB12

// One pin of a port to a mode (0 input, 1 output, 2 alternate function)
// with alternate function af.
void pinMode(uint32_t port, uint32_t pin, uint32_t mode, uint32_t af) {
  reg(port + kModer) = (reg(port + kModer) & ~(3u << (2 * pin))) | (mode << (2 * pin));
  const uint32_t afr = port + (pin < 8 ? kAfrl : kAfrh), shift = 4 * (pin % 8);
  reg(afr) = (reg(afr) & ~(0xFu << shift)) | (af << shift);
}
}  // namespace

extern "C" {
volatile uint8_t g_buf[4096];
volatile uint32_t g_irq_count, g_irq_last;

uint32_t xfer(uint32_t base, uint32_t value);
asm(R"(
  .thumb_func
  .global xfer
xfer:
  push {r4-r11, lr}
  mov r12, r0
  mov r8, r1
1:
  ldr r9, [r12, #8]
  tst r9, #2
  beq 1b
  str r8, [r12, #12]
  mov lr, r12
2:
  ldr r10, [lr, #8]
  tst r10, #1
  beq 2b
  ldr r11, [lr, #12]
  vmov r9, s16
  add r9, r9, #1
  vmov s16, r9
  mov r0, r11
  pop {r4-r11, pc}
)");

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

void cs(uint32_t pin, uint32_t high) { reg(kGpiob + kBsrr) = high ? 1u << pin : 1u << (pin + 16); }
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

// ---- the W25Q16 behind chip select PB0

// The JEDEC ID by instruction `op` (9Fh; F9h is 9Fh on the wire least
// significant bit first).
uint32_t flash_jedec(uint32_t base, uint32_t op) {
  cs(kFlashCs, 0);
  xfer(base, op);
  uint32_t id = 0;
  for (int i = 0; i < 3; ++i) id = (id << 8) | (xfer(base, 0) & 0xFFu);
  cs(kFlashCs, 1);
  return id;
}

// A one-byte instruction (06h, 04h, B9h, ABh, C7h, 66h, 99h).
void flash_simple(uint32_t base, uint32_t op) {
  cs(kFlashCs, 0);
  xfer(base, op);
  cs(kFlashCs, 1);
}

uint32_t flash_status(uint32_t base) {
  cs(kFlashCs, 0);
  xfer(base, 0x05);
  const uint32_t s = xfer(base, 0) & 0xFFu;
  cs(kFlashCs, 1);
  return s;
}

// Polls status register 1 until BUSY clears: the core cycles it took.
uint32_t flash_wait(uint32_t base) {
  const uint32_t t0 = reg(kCyccnt);
  cs(kFlashCs, 0);
  xfer(base, 0x05);
  while (xfer(base, 0) & 1u) {}
  cs(kFlashCs, 1);
  return reg(kCyccnt) - t0;
}

void flash_address(uint32_t base, uint32_t op, uint32_t address) {
  xfer(base, op);
  xfer(base, (address >> 16) & 0xFFu);
  xfer(base, (address >> 8) & 0xFFu);
  xfer(base, address & 0xFFu);
}

// n bytes seed, seed + 7, seed + 14, ... at address; WREN first unless `no_wren`.
void flash_program(uint32_t base, uint32_t address, uint32_t n, uint32_t seed_and_flags) {
  const uint32_t seed = seed_and_flags & 0xFFu;
  if (!(seed_and_flags & 0x100u)) flash_simple(base, 0x06);
  cs(kFlashCs, 0);
  flash_address(base, 0x02, address);
  for (uint32_t i = 0; i < n; ++i) xfer(base, (seed + 7 * i) & 0xFFu);
  cs(kFlashCs, 1);
}

// An erase instruction (20h, 52h, D8h) at address, after WREN.
void flash_erase(uint32_t base, uint32_t op, uint32_t address) {
  flash_simple(base, 0x06);
  cs(kFlashCs, 0);
  flash_address(base, op, address);
  cs(kFlashCs, 1);
}

// n bytes from address into g_buf by 03h, or 0Bh with its dummy byte.
void flash_read(uint32_t base, uint32_t address, uint32_t n, uint32_t fast) {
  cs(kFlashCs, 0);
  flash_address(base, fast ? 0x0B : 0x03, address);
  if (fast) xfer(base, 0);
  for (uint32_t i = 0; i < n && i < sizeof g_buf; ++i) g_buf[i] = static_cast<uint8_t>(xfer(base, 0));
  cs(kFlashCs, 1);
}

// The same with frames written back to back: the next byte goes into DR
// while the one before is on the bus (TXE before RXNE).
void flash_read_streamed(uint32_t base, uint32_t address, uint32_t n) {
  cs(kFlashCs, 0);
  flash_address(base, 0x03, address);
  reg(base + kDr) = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (i + 1 < n) {
      while (!(reg(base + kSr) & kTxe)) {}
      reg(base + kDr) = 0;
    }
    while (!(reg(base + kSr) & kRxne)) {}
    g_buf[i] = static_cast<uint8_t>(reg(base + kDr));
  }
  while (reg(base + kSr) & kBsy) {}
  cs(kFlashCs, 1);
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
}
