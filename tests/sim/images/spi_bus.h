// What the SPI probe images share: register access, pin set-up, the byte
// transfer (hand-written: the block's base in R12 and then in LR, the data
// in R8..R11, a count of transfers in S16 that the compiler's code never
// touches, a callee-saved FP register) and the W25Q16's instructions
// behind chip select PB0. Included by one file of each image.
#pragma once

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
volatile uint32_t g_query_a0;  // flash_query's last skipped byte for 90h: A7..A0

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

void cs(uint32_t pin, uint32_t high) { reg(kGpiob + kBsrr) = high ? 1u << pin : 1u << (pin + 16); }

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

// Instruction `op`, `skip` bytes of 0 (an address, dummy bytes), then n
// bytes read back (at most four, the first in the top byte).
uint32_t flash_query(uint32_t base, uint32_t op, uint32_t skip, uint32_t n) {
  cs(kFlashCs, 0);
  xfer(base, op);
  for (uint32_t i = 0; i < skip; ++i) xfer(base, i + 1 == skip ? (op == 0x90 ? g_query_a0 : 0) : 0);
  uint32_t v = 0;
  for (uint32_t i = 0; i < n && i < 4; ++i) v = (v << 8) | (xfer(base, 0) & 0xFFu);
  cs(kFlashCs, 1);
  return v;
}

// n bytes from address into g_buf by 03h, or 0Bh with its dummy byte.
void flash_read(uint32_t base, uint32_t address, uint32_t n, uint32_t fast) {
  cs(kFlashCs, 0);
  flash_address(base, fast ? 0x0B : 0x03, address);
  if (fast) xfer(base, 0);
  for (uint32_t i = 0; i < n && i < sizeof g_buf; ++i) g_buf[i] = static_cast<uint8_t>(xfer(base, 0));
  cs(kFlashCs, 1);
}
// 03h as flash_read, with frames written back to back: the next byte goes
// into DR while the one before is on the bus (TXE before RXNE). The core
// cycles from chip select's fall to its rise.
uint32_t flash_read_streamed(uint32_t base, uint32_t address, uint32_t n) {
  const uint32_t t0 = reg(kCyccnt);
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
  return reg(kCyccnt) - t0;
}

// ---- DMA2: SPI1's requests, RX on stream 0 and TX on stream 3, channel 3
// (RM0090, DMA2 request mapping).
namespace dma {
constexpr uint32_t kDma2 = 0x40026400, kLisr = 0x00, kLifcr = 0x08;
constexpr uint32_t kStream = 0x10, kStride = 0x18, kCr = 0x00, kNdtr = 0x04, kPar = 0x08, kM0ar = 0x0C;
constexpr uint32_t kEn = 1u << 0, kToPeripheral = 1u << 6, kMinc = 1u << 10, kChannel3 = 3u << 25;
constexpr uint32_t kTcif0 = 1u << 5, kTcif3 = 1u << 27;
void start(uint32_t stream, uint32_t cr, uint32_t par, uint32_t m0ar, uint32_t n) {
  const uint32_t at = kDma2 + kStream + stream * kStride;
  reg(at + kCr) = 0;
  reg(at + kPar) = par;
  reg(at + kM0ar) = m0ar;
  reg(at + kNdtr) = n;
  reg(at + kCr) = cr | kEn;
}
}  // namespace dma

// n bytes from address into g_buf by 03h, the data phase moved by DMA2
// (TX sending one zero byte n times, RX filling g_buf): the core cycles
// from chip select's fall to its rise, 0 when the TX stream did not end.
uint32_t flash_read_dma(uint32_t base, uint32_t address, uint32_t n) {
  static const uint8_t zero = 0;
  reg(kRccAhb1enr) |= 1u << 22;  // DMA2
  reg(dma::kDma2 + dma::kLifcr) = 0x0F7D0F7Du;
  const uint32_t t0 = reg(kCyccnt);
  cs(kFlashCs, 0);
  flash_address(base, 0x03, address);
  dma::start(0, dma::kChannel3 | dma::kMinc, base + kDr, reinterpret_cast<uint32_t>(g_buf), n);
  dma::start(3, dma::kChannel3 | dma::kToPeripheral, base + kDr, reinterpret_cast<uint32_t>(&zero), n);
  reg(base + kCr2) = 3u;  // RXDMAEN, TXDMAEN
  while (!(reg(dma::kDma2 + dma::kLisr) & dma::kTcif0)) {}
  while (reg(base + kSr) & kBsy) {}
  cs(kFlashCs, 1);
  const uint32_t took = reg(kCyccnt) - t0;
  reg(base + kCr2) = 0;
  return (reg(dma::kDma2 + dma::kLisr) & dma::kTcif3) ? took : 0;
}
}
