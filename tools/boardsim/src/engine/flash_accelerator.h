// The STM32F407's adaptive real-time memory accelerator in front of the
// flash, as a simple documented model: what an instruction fetch or a data
// read from flash costs in wait states.
//
// The flash is read in lines of 128 bits. A line read costs LATENCY wait
// states (FLASH_ACR.LATENCY, 0 to 7) on top of the cycle the core spends; the
// words of the line last read (the current line) come without waiting. With
// the prefetch buffer on (PRFTEN), the line after the current one is read
// while the core works through it: a sequential fetch of the next line comes
// without waiting. With the instruction cache on (ICEN), the 64 lines last
// read for instructions are kept; with the data cache on (DCEN), the 8 lines
// last read for data. A line found in the current line, the prefetched line
// or a cache costs nothing; otherwise it costs LATENCY. The caches replace the
// least recently used line.
//
// Simplified against the chip: a prefetch always completes in time (on the
// chip it needs the current line to take at least LATENCY + 1 cycles), the
// caches hold lines, not words as the reference manual's replacement describes,
// and data reads from flash other than literal-pool loads are not seen here
// (the run loop charges only what it knows statically: the literal loads of
// a block, at the block's start).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace boardsim {

class FlashAccelerator {
 public:
  static constexpr uint32_t kLineBytes = 16;
  static constexpr unsigned kInstructionLines = 64, kDataLines = 8;
  static constexpr uint32_t kLatencyMask = 0x7u, kCacheResets = 3u << 11;  // LATENCY; ICRST, DCRST

  /// FLASH_ACR's LATENCY (bits 2:0), PRFTEN (8), ICEN (9), DCEN (10); ICRST
  /// (11) and DCRST (12) empty the caches (the reference manual allows it
  /// only with the cache off; here it empties them regardless).
  void setAcr(uint32_t acr);
  void reset();

  /// Wait states of the instruction fetches of [address, address + size).
  uint32_t fetch(uint32_t address, uint32_t size);
  /// Wait states of the fetches of flash lines first..last (line numbers:
  /// byte offsets in flash / kLineBytes), as fetch() for the bytes they hold.
  uint32_t fetchLines(uint32_t first, uint32_t last) {
    uint32_t wait = 0;
    for (uint32_t line = first; line <= last; ++line) wait += fetchLine(line);
    return wait;
  }
  /// Wait states of a data read of the word at `address`.
  uint32_t readData(uint32_t address);

 private:
  /// N lines in least-recently-used order, exact, at a constant cost per
  /// hit: each slot carries the stamp of its last use, an index by line
  /// number points at the slot a line was put in, and only a miss scans the
  /// slots (for the line, then for the oldest stamp to replace).
  template <unsigned N>
  class Lru {
   public:
    /// Whether line n is held; a hit becomes the most recently used.
    bool find(uint32_t n) {
      uint8_t &hint = index_[n % kIndexLines];
      if (hint != kNoSlot && line_[hint] == n) {
        stamp_[hint] = ++clock_;
        return true;
      }
      return findInSlots(n, hint);
    }
    /// Adds line n, which is not held, in place of the least recently used
    /// when all N slots hold a line.
    void insert(uint32_t n);
    void clear();

   private:
    bool findInSlots(uint32_t n, uint8_t &hint);
    static_assert(N < 255, "slot numbers are bytes, 255 none");
    // 1 MB of flash in lines: two lines that share an index entry are a
    // multiple of 1 MB apart, so the index is a hint checked against the slot.
    static constexpr uint32_t kIndexLines = 1u << 16;
    static constexpr uint8_t kNoSlot = 255;
    std::array<uint32_t, N> line_{};
    std::array<uint64_t, N> stamp_{};  // last use, 1 on; 0 in none
    std::vector<uint8_t> index_ = std::vector<uint8_t>(kIndexLines, kNoSlot);
    uint64_t clock_ = 0;
    unsigned used_ = 0;
  };
  uint32_t fetchLine(uint32_t line) {
    if (line == current_) return 0;
    uint32_t wait = latency_;
    if (line == prefetched_ || (icache_ && instructions_.find(line))) wait = 0;
    if (wait != 0 && icache_) instructions_.insert(line);
    current_ = line;
    prefetched_ = prefetch_ ? line + 1 : kNoLine;
    return wait;
  }
  static constexpr uint32_t kNoLine = 0xFFFFFFFFu;

  uint32_t latency_ = 0;
  bool prefetch_ = false, icache_ = false, dcache_ = false;
  uint32_t current_ = 0xFFFFFFFFu;     // line in the fetch buffer
  uint32_t prefetched_ = 0xFFFFFFFFu;  // line the prefetch buffer holds
  Lru<kInstructionLines> instructions_;
  Lru<kDataLines> data_;
};

}  // namespace boardsim
