// Test image of the SPI flash's contents across runs, on the 16 MHz HSI: it
// counts its starts in the flash. The byte at kCounter (0xFF erased: none
// yet) is printed on USART1 at 115200 baud as "boots N", then its sector
// is erased and N + 1 programmed in its place, each polled to its end.
#include "spi_bus.h"

namespace {
constexpr uint32_t kSpi1 = 0x40013000, kUsart1 = 0x40011000;
constexpr uint32_t kCounter = 0x01F000;

void print(const char *text) {
  for (; *text; ++text) {
    while (!(reg(kUsart1 + 0x00) & (1u << 7))) {}  // TXE
    reg(kUsart1 + 0x04) = static_cast<uint8_t>(*text);
  }
  while (!(reg(kUsart1 + 0x00) & (1u << 6))) {}  // TC
}
}  // namespace

extern "C" int main() {
  reg(0xE000EDFC) |= 1u << 24;  // DEMCR.TRCENA: flash_wait times by CYCCNT
  reg(0xE0001000) |= 1u;
  reg(0xE000ED88) |= 0xFu << 20;  // CPACR: the FPU, for the transfer's count in S16
  asm volatile("dsb\n isb");
  reg(kRccAhb1enr) |= 3u;                      // GPIOA, GPIOB
  reg(kRccApb2enr) |= (1u << 12) | (1u << 4);  // SPI1, USART1
  pinMode(kGpioa, 9, 2, 7);                    // USART1 TX
  reg(kUsart1 + 0x08) = 0x8B;                  // 115200 baud from 16 MHz
  reg(kUsart1 + 0x0C) = (1u << 13) | (1u << 3);
  reg(kGpiob + kBsrr) = 1u << kFlashCs;
  pinMode(kGpiob, kFlashCs, 1, 0);
  for (uint32_t p = 3; p <= 5; ++p) pinMode(kGpiob, p, 2, 5);
  reg(kSpi1 + kCr1) = (1u << 2) | (1u << 9) | (1u << 8) | kSpe;  // master, software NSS

  flash_read(kSpi1, kCounter, 1, 0);
  const uint32_t boots = g_buf[0] == 0xFF ? 0 : g_buf[0];
  char line[] = "boots 0\r\n";
  line[6] = static_cast<char>('0' + boots % 10);
  print(line);
  flash_erase(kSpi1, 0x20, kCounter);
  flash_wait(kSpi1);
  flash_program(kSpi1, kCounter, 1, boots + 1);  // one byte: the next count
  flash_wait(kSpi1);
  print("saved\r\n");
  return 0;
}
