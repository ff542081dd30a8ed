// Test image of a setting kept in flash: at each power-on it counts the
// words already programmed in sector 1 (a log of its boots), prints
// "boots N\r\n" on USART1 at 115200 baud (HSI), programs the next word with
// N through the flash interface (x32), and idles.
#include <stdint.h>

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
constexpr uint32_t kUsart1 = 0x40011000;
constexpr uint32_t kFlash = 0x40023C00, kKeyr = kFlash + 0x04, kSr = kFlash + 0x0C, kCr = kFlash + 0x10;
constexpr uint32_t kPg = 1u << 0, kPsizeWord = 2u << 8, kLock = 1u << 31, kBsy = 1u << 16;
constexpr uint32_t kLog = 0x08004000, kLogWords = 0x4000 / 4;

void put(char c) {
  while (!(reg(kUsart1) & (1u << 7))) {}
  reg(kUsart1 + 0x04) = static_cast<uint8_t>(c);
}
}  // namespace

extern "C" int main() {
  reg(0x40023844) |= 1u << 4;  // USART1 clock
  reg(kUsart1 + 0x08) = 0x8B;
  reg(kUsart1 + 0x0C) = (1u << 13) | (1u << 3);
  const volatile uint32_t *log = reinterpret_cast<const volatile uint32_t *>(kLog);
  uint32_t n = 0;
  while (n < kLogWords && log[n] != 0xFFFFFFFFu) ++n;
  for (const char *p = "boots "; *p; ++p) put(*p);
  char digits[10];
  int k = 0;
  uint32_t v = n;
  do {
    digits[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (k) put(digits[--k]);
  put('\r');
  put('\n');
  if (n < kLogWords) {
    reg(kKeyr) = 0x45670123;
    reg(kKeyr) = 0xCDEF89AB;
    reg(kCr) = kPg | kPsizeWord;
    *reinterpret_cast<volatile uint32_t *>(kLog + 4 * n) = n;
    while (reg(kSr) & kBsy) {}
    reg(kCr) = kLock;
  }
  while (!(reg(kUsart1) & (1u << 6))) {}
  for (;;) {}
}
