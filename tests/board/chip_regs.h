// Register addresses the board-level tests read and write, from the
// STM32F407 memory map and the Cortex-M4 system control space.
#pragma once

#include <cstdint>

namespace board_test {

constexpr uint32_t kRccCr = 0x40023800, kRccPllcfgr = 0x40023804, kRccCfgr = 0x40023808;
constexpr uint32_t kRccApb2enr = 0x40023844;
constexpr uint32_t kFlashAcr = 0x40023C00;
constexpr uint32_t kGpiocModer = 0x40020800, kGpiocOdr = 0x40020814, kGpiocBsrr = 0x40020818;
constexpr uint32_t kUsart1 = 0x40011000, kUsart2 = 0x40004400, kUsart6 = 0x40011400;
constexpr uint32_t kSr = 0x0, kDr = 0x4, kBrr = 0x8, kCr1 = 0xC;  // USART register offsets
constexpr uint32_t kSysTickCtrl = 0xE000E010, kSysTickLoad = 0xE000E014, kSysTickVal = 0xE000E018;
constexpr uint32_t kNvicIser = 0xE000E100;  // ISER0; ISERn at + 4n
constexpr uint32_t kIcsr = 0xE000ED04;
constexpr uint32_t kSysTickPriority = 0xE000ED23;  // SHPR3, byte of exception 15
constexpr uint32_t kCpacr = 0xE000ED88;

}  // namespace board_test
