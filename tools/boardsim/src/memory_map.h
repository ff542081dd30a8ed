// The STM32F407VE memory map the board models, shared by the board and by
// the ELF reader (which refuses an image that does not fit it).
#pragma once

#include <cstdint>

namespace boardsim {

constexpr uint32_t kFlashBase = 0x08000000, kFlashSize = 512 * 1024;
constexpr uint32_t kSramBase = 0x20000000, kSramSize = 128 * 1024;
constexpr uint32_t kCcmBase = 0x10000000, kCcmSize = 64 * 1024;
constexpr uint32_t kSysMemBase = 0x1FFF0000, kSysMemSize = 4096;
constexpr uint32_t kPeriphBase = 0x40000000, kPeriphSize = 0x20000000;
constexpr uint32_t kPpbBase = 0xE0000000, kPpbSize = 0x00100000;
constexpr uint32_t kSramBitBand = 0x22000000, kBitBandSize = 0x02000000;

/// A memory an image may occupy. Flash also appears at address 0 (the boot
/// alias); `alias_of` then gives the address it stands for.
struct MemoryRegion {
  const char *name;
  uint32_t base;
  uint32_t size;
  uint32_t alias_of;
};

constexpr MemoryRegion kImageRegions[] = {
    {"flash", kFlashBase, kFlashSize, kFlashBase},
    {"flash (boot alias at 0)", 0, kFlashSize, kFlashBase},
    {"SRAM", kSramBase, kSramSize, kSramBase},
    {"CCM RAM", kCcmBase, kCcmSize, kCcmBase},
};

}  // namespace boardsim
