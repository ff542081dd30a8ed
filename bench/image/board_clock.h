// The STM32F407's clock tree as the board-specific benchmark image sets it
// up: 168 MHz from the board's 8 MHz crystal through the main PLL, five
// flash wait states and the flash accelerator (prefetch, instruction and
// data caches) on, as RM0090 asks of a core at 168 MHz and 3.3 V. Written
// from the reference manual's register descriptions, no library: the image
// stays a bare one, like bench.elf.
#pragma once

/// Brings the core to 168 MHz: HSE on, main PLL (M 8, N 336, P 2, Q 7) from
/// it, FLASH_ACR LATENCY 5 with PRFTEN, ICEN and DCEN, AHB
/// at /1, APB1 /4, APB2 /2, then the system clock switched to the PLL. It
/// polls HSERDY, PLLRDY and SWS without a time-out: a board without a
/// crystal stays in it.
void boardClock168MHz();
