// Test image of the chip's wiring, on the 16 MHz HSI:
//  - USART1's TX on PA9 (AF7) sends 0x55, then PA9 becomes a GPIO output
//    driven low, then AF7 again and 0x41 goes out: the pin's source at each
//    time (`wiring_switches` counts the steps, at labels the test runs to);
//  - then the receiver with RXNEIE: its handler's first instruction reads
//    DWT_CYCCNT, which goes to g_rx_cyccnt[g_rx_count], the byte to
//    g_rx_bytes[g_rx_count] (up to eight). CYCCNT counts from
//    its enabling, the first thing main does; `cyccnt_ready` follows it.
//    The core waits in a loop of forty one-cycle instructions.
#include <stdint.h>

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
constexpr uint32_t kUsart1 = 0x40011000, kGpioa = 0x40020000;
constexpr uint32_t kSr = 0x00, kDr = 0x04, kBrr = 0x08, kCr1 = 0x0C;
constexpr uint32_t kTxe = 1u << 7, kTc = 1u << 6;
constexpr uint32_t kUe = 1u << 13, kTe = 1u << 3, kRe = 1u << 2, kRxneie = 1u << 5;
constexpr uint32_t kModer = 0x00, kOdr = 0x14, kAfrh = 0x24;

void send(uint8_t byte) {
  while (!(reg(kUsart1 + kSr) & kTxe)) {}
  reg(kUsart1 + kDr) = byte;
  while (!(reg(kUsart1 + kSr) & kTc)) {}
}

void pa9Mode(uint32_t mode) { reg(kGpioa + kModer) = (reg(kGpioa + kModer) & ~(3u << 18)) | (mode << 18); }
}  // namespace

extern "C" {
volatile uint32_t g_rx_cyccnt[8];
volatile uint32_t g_rx_bytes[8];
volatile uint32_t g_rx_count;
volatile uint32_t wiring_switches;
__attribute__((noinline)) void cyccnt_ready() { asm volatile("" ::: "memory"); }
__attribute__((noinline)) void step() { ++wiring_switches; }

void rxRecord(uint32_t cyccnt) {
  const uint32_t n = g_rx_count & 7u;
  g_rx_cyccnt[n] = cyccnt;
  g_rx_bytes[n] = reg(kUsart1 + kDr);
  ++g_rx_count;
}

// USART1_IRQHandler (IRQ 37): CYCCNT before anything else.
__attribute__((naked)) void IRQ37_Handler() {
  asm volatile(
      "ldr r1, =0xE0001004\n"
      "ldr r0, [r1]\n"
      "b rxRecord\n");
}

int main() {
  reg(0xE000EDFC) |= 1u << 24;  // DEMCR.TRCENA
  reg(0xE0001000) |= 1u;        // DWT_CTRL.CYCCNTENA
  cyccnt_ready();
  reg(0x40023830) |= 1u << 0;                                              // GPIOA clock
  reg(0x40023844) |= 1u << 4;                                              // USART1 clock
  reg(kGpioa + kAfrh) = (reg(kGpioa + kAfrh) & ~(0xFu << 4)) | (7u << 4);  // PA9: AF7
  pa9Mode(2);
  reg(kUsart1 + kBrr) = 0x8B;  // 115200 baud from 16 MHz
  reg(kUsart1 + kCr1) = kUe | kTe | kRe;
  send(0x55);
  step();
  reg(kGpioa + kOdr) &= ~(1u << 9);
  pa9Mode(1);  // a GPIO output, low
  for (volatile int i = 0; i < 200; ++i) {}
  step();
  pa9Mode(2);  // USART1 again
  send(0x41);
  step();
  reg(0xE000E104) = 1u << (37 - 32);  // NVIC: USART1
  reg(kUsart1 + kCr1) = kUe | kTe | kRe | kRxneie;
  // A long block, so a frame's end falls inside it, not at its end.
  for (;;) asm volatile(".rept 40\n adds r3, r3, #1\n .endr" ::: "r3", "cc");
}
}
