// Test image of the I2C blocks and an EEPROM attached to I2C1, on the 16 MHz
// HSI (APB1 at 16 MHz) or at 168 MHz after clock_168: the manual's master sequences as small functions the
// tests call through Board::call. Every wait is bounded: a wait that runs
// out returns kTimeout, so a sequence the block never completes shows as
// such instead of hanging. I2C1 is on PB6 (SCL) and PB7 (SDA), AF4, open
// drain.
#include <stdint.h>

#include "probe_clock.h"

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
// A read for its side effect (clearing a flag).
inline void readOnly(uint32_t a) {
  const uint32_t v = reg(a);
  (void)v;
}

constexpr uint32_t kRccAhb1enr = 0x40023830, kRccApb1enr = 0x40023840;
constexpr uint32_t kGpiob = 0x40020400, kModer = 0x00, kOtyper = 0x04, kAfrl = 0x20;
constexpr uint32_t kI2c1 = 0x40005400;
constexpr uint32_t kCr1 = 0x00, kCr2 = 0x04, kDr = 0x10, kSr1 = 0x14, kSr2 = 0x18, kCcr = 0x1C, kTrise = 0x20;
constexpr uint32_t kPe = 1u << 0, kStart = 1u << 8, kStop = 1u << 9, kAck = 1u << 10, kPos = 1u << 11;
constexpr uint32_t kSb = 1u << 0, kAddr = 1u << 1, kBtf = 1u << 2, kRxne = 1u << 6, kTxe = 1u << 7, kAf = 1u << 10;
constexpr uint32_t kBusy = 1u << 1;
constexpr uint32_t kCyccnt = 0xE0001004;
constexpr uint32_t kTimeout = 0xFFFFFFFFu, kNack = 0xFFFFFFFEu;
constexpr uint32_t kWaitLimit = 200000;

// Waits until SR1 has one of `bits`; false when it never comes.
bool waitSr1(uint32_t bits) {
  for (uint32_t n = 0; n < kWaitLimit; ++n)
    if (reg(kI2c1 + kSr1) & bits) return true;
  return false;
}
}  // namespace

extern "C" {
volatile uint8_t g_buf[4096];
volatile uint8_t g_found[128];
volatile uint32_t g_dr_cycle;

int main() {
  reg(0xE000EDFC) |= 1u << 24;   // DEMCR.TRCENA
  reg(0xE0001000) |= 1u;         // DWT_CTRL.CYCCNTENA
  reg(kRccAhb1enr) |= 1u << 1;   // GPIOB
  reg(kRccApb1enr) |= 1u << 21;  // I2C1
  reg(kGpiob + kAfrl) = (reg(kGpiob + kAfrl) & ~0xFF000000u) | 0x44000000u;
  reg(kGpiob + kOtyper) |= (1u << 6) | (1u << 7);
  reg(kGpiob + kModer) = (reg(kGpiob + kModer) & ~0xF000u) | 0xA000u;
  return 0;
}

// FREQ (PCLK1 in MHz), CCR and TRISE as given, then PE.
void i2c_open(uint32_t ccr, uint32_t trise, uint32_t freq_mhz) {
  reg(kI2c1 + kCr1) = 0;
  reg(kI2c1 + kCr2) = (reg(kI2c1 + kCr2) & ~0x3Fu) | freq_mhz;
  reg(kI2c1 + kCcr) = ccr;
  reg(kI2c1 + kTrise) = trise;
  reg(kI2c1 + kCr1) = kPe;
}
uint32_t i2c_sr1() { return reg(kI2c1 + kSr1); }
uint32_t i2c_sr2() { return reg(kI2c1 + kSr2); }
void i2c_write_cr2(uint32_t v) { reg(kI2c1 + kCr2) = v; }
void i2c_clear_errors() { reg(kI2c1 + kSr1) = 0; }

// START, then the address byte: 0 at ADDR (left set), kNack on AF,
// kTimeout when SB or the address's end never comes.
uint32_t addressPhase(uint32_t address_byte) {
  reg(kI2c1 + kCr1) |= kStart;
  if (!waitSr1(kSb)) return kTimeout;
  g_dr_cycle = reg(kCyccnt);
  reg(kI2c1 + kDr) = address_byte;
  if (!waitSr1(kAddr | kAf)) return kTimeout;
  return (reg(kI2c1 + kSr1) & kAf) ? kNack : 0;
}

// The same with ADDR cleared (SR1 then SR2 read).
uint32_t start(uint32_t address_byte) {
  const uint32_t r = addressPhase(address_byte);
  if (r == 0) readOnly(kI2c1 + kSr2);
  return r;
}

// START and the address written, without waiting for its end.
uint32_t start_no_wait(uint32_t address_byte) {
  reg(kI2c1 + kCr1) |= kStart;
  if (!waitSr1(kSb)) return kTimeout;
  g_dr_cycle = reg(kCyccnt);
  reg(kI2c1 + kDr) = address_byte;
  return reg(kCyccnt);
}
// Then the address's end: SR1 as it stands at ADDR, AF or an error.
uint32_t finish_address() {
  waitSr1(kAddr | kAf | (1u << 8) | (1u << 9));
  return reg(kI2c1 + kSr1);
}

// Waits for the bus to be free (BUSY clear): 0, or kTimeout.
uint32_t waitIdle() {
  for (uint32_t n = 0; n < kWaitLimit; ++n)
    if (!(reg(kI2c1 + kSr2) & kBusy)) return 0;
  return kTimeout;
}

uint32_t stop() {
  reg(kI2c1 + kCr1) |= kStop;
  return waitIdle();
}

// Every address from 0x08 to 0x77: g_found[a] 1 acknowledged, 0 AF, 2 a
// wait ran out. Returns how many acknowledged.
uint32_t scan() {
  uint32_t n = 0;
  for (uint32_t a = 0x08; a <= 0x77; ++a) {
    const uint32_t r = start(a << 1);
    g_found[a] = r == 0 ? 1 : r == kNack ? 0 : 2;
    n += r == 0;
    reg(kI2c1 + kSr1) = ~kAf;
    stop();
  }
  return n;
}

// A byte written: TXE, then BTF after the last.
uint32_t send(uint32_t byte) {
  if (!waitSr1(kTxe | kAf)) return kTimeout;
  if (reg(kI2c1 + kSr1) & kAf) return kNack;
  reg(kI2c1 + kDr) = byte;
  return 0;
}
uint32_t send_done() {
  if (!waitSr1(kBtf | kAf)) return kTimeout;
  return reg(kI2c1 + kSr1) & kAf ? kNack : 0;
}

// The EEPROM at `device`: n bytes seed, seed + 3, ... from `address`.
uint32_t ee_write(uint32_t device, uint32_t address, uint32_t n, uint32_t seed) {
  uint32_t r = start(device << 1);
  if (r) {
    reg(kI2c1 + kSr1) = ~kAf;
    stop();
    return r;
  }
  send(address >> 8);
  send(address & 0xFFu);
  for (uint32_t i = 0; i < n; ++i)
    if ((r = send((seed + 3 * i) & 0xFFu))) break;
  if (!r) r = send_done();
  stop();
  return r;
}

// Acknowledge polling: its address until it acknowledges; the core cycles
// from the call to the acknowledge.
uint32_t ee_poll(uint32_t device) {
  const uint32_t t0 = reg(kCyccnt);
  for (uint32_t tries = 0; tries < 10000; ++tries) {
    const uint32_t r = start(device << 1);
    reg(kI2c1 + kSr1) = ~kAf;
    stop();
    if (r == 0) return reg(kCyccnt) - t0;
    if (r == kTimeout) return kTimeout;
  }
  return kTimeout;
}

// n bytes into g_buf from the address counter, by RM0090's master receiver
// sequences: one byte (ACK cleared before ADDR is), two (POS), or more (the
// last three through BTF). The STOP is the sequence's.
uint32_t receive(uint32_t device, uint32_t n) {
  if (n == 2)
    reg(kI2c1 + kCr1) |= kAck | kPos;
  else if (n == 1)
    reg(kI2c1 + kCr1) &= ~kAck;
  else
    reg(kI2c1 + kCr1) |= kAck;
  const uint32_t r = addressPhase((device << 1) | 1u);
  if (r) return r;
  if (n == 1) {
    readOnly(kI2c1 + kSr2);
    reg(kI2c1 + kCr1) |= kStop;
    if (!waitSr1(kRxne)) return kTimeout;
    g_buf[0] = static_cast<uint8_t>(reg(kI2c1 + kDr));
  } else if (n == 2) {
    readOnly(kI2c1 + kSr2);
    reg(kI2c1 + kCr1) &= ~kAck;
    if (!waitSr1(kBtf)) return kTimeout;
    reg(kI2c1 + kCr1) |= kStop;
    g_buf[0] = static_cast<uint8_t>(reg(kI2c1 + kDr));
    g_buf[1] = static_cast<uint8_t>(reg(kI2c1 + kDr));
    reg(kI2c1 + kCr1) &= ~kPos;
  } else {
    readOnly(kI2c1 + kSr2);
    uint32_t i = 0;
    for (; i + 3 < n; ++i) {
      if (!waitSr1(kRxne)) return kTimeout;
      g_buf[i] = static_cast<uint8_t>(reg(kI2c1 + kDr));
    }
    if (!waitSr1(kBtf)) return kTimeout;  // N-2 in DR, N-1 in the shift register
    reg(kI2c1 + kCr1) &= ~kAck;
    g_buf[i++] = static_cast<uint8_t>(reg(kI2c1 + kDr));
    reg(kI2c1 + kCr1) |= kStop;
    g_buf[i++] = static_cast<uint8_t>(reg(kI2c1 + kDr));
    if (!waitSr1(kRxne)) return kTimeout;
    g_buf[i] = static_cast<uint8_t>(reg(kI2c1 + kDr));
  }
  return waitIdle();
}

// n bytes into g_buf from the address counter with DMA1 stream 0 channel 1
// (I2C1_RX) and LAST: the DMA's EOT_1 makes the last byte go without an
// acknowledge, and its transfer-complete flag brings the STOP (RM0090,
// master receiver with DMA).
uint32_t receive_dma(uint32_t device, uint32_t n) {
  constexpr uint32_t kDma1 = 0x40026000, kS0cr = kDma1 + 0x10, kS0ndtr = kDma1 + 0x14, kS0par = kDma1 + 0x18,
                     kS0m0ar = kDma1 + 0x1C, kLisr = kDma1 + 0x00, kLifcr = kDma1 + 0x08;
  constexpr uint32_t kTcif0 = 1u << 5, kDmaen = 1u << 11, kLast = 1u << 12;
  reg(kRccAhb1enr) |= 1u << 21;  // DMA1
  reg(kLifcr) = 0x3Du;
  reg(kS0cr) = 0;
  reg(kS0par) = kI2c1 + kDr;
  reg(kS0m0ar) = reinterpret_cast<uint32_t>(g_buf);
  reg(kS0ndtr) = n;
  reg(kS0cr) = (1u << 25) | (1u << 10) | 1u;  // channel 1, MINC, EN
  reg(kI2c1 + kCr2) |= kDmaen | kLast;
  reg(kI2c1 + kCr1) |= kAck;
  const uint32_t r = addressPhase((device << 1) | 1u);
  if (r) return r;
  readOnly(kI2c1 + kSr2);
  // The whole transfer's time: n bytes of nine bits (4 KB at 400 kHz are
  // 92 ms, 16 M cycles at 168 MHz).
  uint32_t k = 0;
  while (!(reg(kLisr) & kTcif0))
    if (++k > kWaitLimit * (n + 1)) return kTimeout;
  reg(kI2c1 + kCr1) |= kStop;
  reg(kI2c1 + kCr2) &= ~(kDmaen | kLast);
  return waitIdle();
}

// A random read's first half: the address written, SCL then held for the
// repeated START (0, or why not).
uint32_t ee_address(uint32_t device, uint32_t address) {
  const uint32_t r = start(device << 1);
  if (r) return r;
  send(address >> 8);
  send(address & 0xFFu);
  return send_done();
}

// A random read: the address written, then a repeated START and n bytes,
// by the core or by DMA.
uint32_t ee_read(uint32_t device, uint32_t address, uint32_t n) {
  const uint32_t r = ee_address(device, address);
  return r ? r : receive(device, n);
}
uint32_t ee_read_dma(uint32_t device, uint32_t address, uint32_t n) {
  const uint32_t r = ee_address(device, address);
  return r ? r : receive_dma(device, n);
}
}
