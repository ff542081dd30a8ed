// The CRC calculation unit's arithmetic as RM0090 defines it, bit by bit,
// for the tests to check the unit (and the DMA feeding it) against.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

/// CRC-32 with the polynomial 0x04C11DB7 over whole words from 0xFFFFFFFF:
/// each word enters from bit 31, and each bit shifted out of bit 31 that
/// differs from the data bit brings the polynomial in.
inline uint32_t referenceCrc(const std::vector<uint32_t> &words) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t w : words)
    for (int bit = 31; bit >= 0; --bit) {
      const bool feedback = ((crc >> 31) ^ (w >> bit)) & 1u;
      crc = (crc << 1) ^ (feedback ? 0x04C11DB7u : 0u);
    }
  return crc;
}

}  // namespace test_support
