// The probe images' full speed: the 8 MHz crystal through the PLL to
// 168 MHz, APB1 at /4 (42 MHz), APB2 at /2 (84 MHz), five flash wait states
// (RM0090, RCC and the flash interface). Included by one file of an image.
#pragma once

#include <stdint.h>

namespace probe_clock {
inline volatile uint32_t &word(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
constexpr uint32_t kRccCr = 0x40023800, kRccPllcfgr = 0x40023804, kRccCfgr = 0x40023808, kFlashAcr = 0x40023C00;
constexpr uint32_t kHseOn = 1u << 16, kHseRdy = 1u << 17, kPllOn = 1u << 24, kPllRdy = 1u << 25;
constexpr uint32_t kPll168 = 0x07402A04u | (1u << 22);  // M 4, N 168, P 2, Q 7, from the HSE
constexpr uint32_t kApb1By4Apb2By2 = (5u << 10) | (4u << 13), kSwPll = 2u, kSwsMask = 0xCu, kSwsPll = 0x8u;
constexpr uint32_t kWaits = 100000;
}  // namespace probe_clock

// 0 on success, 1 when the crystal, 2 when the PLL did not come up.
extern "C" uint32_t clock_168() {
  using namespace probe_clock;
  word(kRccCr) |= kHseOn;
  for (uint32_t n = 0; !(word(kRccCr) & kHseRdy); ++n)
    if (n > kWaits) return 1;
  word(kRccPllcfgr) = kPll168;
  word(kRccCr) |= kPllOn;
  for (uint32_t n = 0; !(word(kRccCr) & kPllRdy); ++n)
    if (n > kWaits) return 2;
  word(kFlashAcr) = 5;
  word(kRccCfgr) |= kApb1By4Apb2By2;
  word(kRccCfgr) |= kSwPll;
  while ((word(kRccCfgr) & kSwsMask) != kSwsPll) {}
  return 0;
}
