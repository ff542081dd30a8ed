// Test image of the command line: prints "hello\r\n" on USART1 at 115200
// baud (HSI), then, by the level of PA0, runs into an undefined instruction
// (PA0 high) or into an interrupt without handler (PA0 low or floating low).
#include <stdint.h>

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
constexpr uint32_t kUsart1 = 0x40011000;
}  // namespace

extern "C" int main() {
  reg(0x40023830) |= 1u;       // GPIOA clock
  reg(0x4002000C) |= 2u;       // PA0 pull-down: low unless driven
  reg(0x40023844) |= 1u << 4;  // USART1 clock
  reg(kUsart1 + 0x08) = 0x8B;
  reg(kUsart1 + 0x0C) = (1u << 13) | (1u << 3);
  for (const char *p = "hello\r\n"; *p; ++p) {
    while (!(reg(kUsart1) & (1u << 7))) {}
    reg(kUsart1 + 0x04) = static_cast<uint8_t>(*p);
  }
  while (!(reg(kUsart1) & (1u << 6))) {}
  if (reg(0x40020010) & 1u) __asm volatile("udf #1");
  reg(0xE000E104) = 1u << 8;  // IRQ 40 enabled
  reg(0xE000E204) = 1u << 8;  // and pending: no handler
  for (;;) {}
}
