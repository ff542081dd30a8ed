// The STM32F407's clock tree as the board-specific benchmark images set it
// up, and the register access and cycle counter they share: 168 MHz from
// the board's 8 MHz crystal through the main PLL, five flash wait states
// and the flash accelerator (prefetch, instruction and data caches) on, as
// RM0090 asks of a core at 168 MHz and 3.3 V. Written from the reference
// manual's register descriptions, no library: the image stays a bare one,
// like bench.elf.
#pragma once

#include <cstdint>

/// The core's clock once boardClock168MHz has returned, in cycles a second.
constexpr uint32_t kCoreHz = 168'000'000;

/// The 32-bit register at `address` of the memory map.
inline volatile uint32_t &reg(uint32_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }

/// Brings the core to 168 MHz: HSE on, main PLL (M 8, N 336, P 2, Q 7) from
/// it, FLASH_ACR LATENCY 5 with PRFTEN, ICEN and DCEN, AHB
/// at /1, APB1 /4, APB2 /2, then the system clock switched to the PLL. It
/// polls HSERDY, PLLRDY and SWS without a time-out: a board without a
/// crystal stays in it.
void boardClock168MHz();

/// DWT's cycle counter, the clock the images time their simulated second
/// by: started from 0 (DEMCR.TRCENA, then DWT_CTRL.CYCCNTENA), and read.
inline constexpr uint32_t kDemcr = 0xE000EDFC, kDwtCtrl = 0xE0001000, kDwtCyccnt = 0xE0001004;
inline void startCycleCounter() {
  reg(kDemcr) = reg(kDemcr) | (1u << 24);
  reg(kDwtCyccnt) = 0;
  reg(kDwtCtrl) = reg(kDwtCtrl) | 1u;
}
inline uint32_t cycleCount() { return reg(kDwtCyccnt); }
