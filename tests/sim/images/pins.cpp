// Test image of the merged output: two lines on USART1 at 115200 baud (HSI),
// PC13 set while the first line is on the wire (after its first byte has
// started, before its second does) and cleared between the lines, then an
// idle loop. All of it within the first millisecond.
#include <stdint.h>

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
constexpr uint32_t kUsart1 = 0x40011000, kGpiocBsrr = 0x40020818;
constexpr uint32_t kPc13High = 1u << 13, kPc13Low = 1u << (13 + 16);

void send(const char *p) {
  for (; *p; ++p) {
    while (!(reg(kUsart1) & (1u << 7))) {}
    reg(kUsart1 + 0x04) = static_cast<uint8_t>(*p);
  }
}

void waitSent() {
  while (!(reg(kUsart1) & (1u << 6))) {}
}
}  // namespace

extern "C" int main() {
  reg(0x40023830) |= 1u << 2;  // GPIOC clock
  reg(0x40023844) |= 1u << 4;  // USART1 clock
  reg(kGpiocBsrr) = kPc13Low;
  reg(0x40020800) |= 1u << 26;  // PC13 a push-pull output
  reg(kUsart1 + 0x08) = 0x8B;
  reg(kUsart1 + 0x0C) = (1u << 13) | (1u << 3);
  send("ab");  // returns once 'a' has started and 'b' waits in DR
  reg(kGpiocBsrr) = kPc13High;
  send("c\r\n");
  waitSent();
  reg(kGpiocBsrr) = kPc13Low;
  send("d\r\n");
  waitSent();
  for (;;) {}
}
