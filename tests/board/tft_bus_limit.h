// The display's bus limit, shared by the display figures (tft_figures.cpp)
// and the DMA figures (dma_figures.cpp): the least time the bus needs for a
// drawing operation,
//   (pixels + 11 x runs) x the write cycles the driver programs
// where the pixels are those the controller stored, a run is a memory write
// command (each run needs a window set-up: 2Ah and its four parameters, 2Bh
// and its four, 2Ch), and the write cycles come from the FSMC's registers
// as its model charges them (BWTR1 with EXTMOD: ADDSET + DATAST + 1 +
// BUSTURN, and ADDHLD in mode D).
#ifndef TESTS_BOARD_TFT_BUS_LIMIT_H
#define TESTS_BOARD_TFT_BUS_LIMIT_H

#include <cstdint>

#include "boardsim/board.h"

namespace tftlimit {

constexpr uint32_t kBcr1 = 0xA0000000, kBtr1 = 0xA0000004, kBwtr1 = 0xA0000104;
constexpr uint32_t kExtmod = 1u << 14;
/// The controller's command address (register select low) and its memory
/// write command, which starts a run.
constexpr uint32_t kCommandAddress = 0x60000000, kMemoryWrite = 0x2C;
/// The writes of a window's set-up: 2Ah, SC, EC; 2Bh, SP, EP; 2Ch.
constexpr uint64_t kSetupWrites = 1 + 4 + 1 + 4 + 1;

/// HCLK cycles of one write to the display as the FSMC's timing registers
/// program it.
inline uint64_t writeCycles(boardsim::Board &b) {
  const uint32_t t = (b.read32(kBcr1) & kExtmod) ? b.read32(kBwtr1) : b.read32(kBtr1);
  const uint32_t addset = t & 0xFu, addhld = (t >> 4) & 0xFu, datast = (t >> 8) & 0xFFu, busturn = (t >> 16) & 0xFu;
  const bool mode_d = (b.read32(kBcr1) & kExtmod) && ((t >> 28) & 3u) == 3u;
  return addset + (mode_d ? addhld : 0) + datast + 1 + busturn;
}

/// The bus limit of `pixels` stored in `runs` windows, in HCLK cycles.
inline uint64_t busLimit(uint64_t pixels, uint64_t runs, uint64_t write_cycles) {
  return (pixels + kSetupWrites * runs) * write_cycles;
}

/// The memory write commands among the trace's writes to the command
/// address (the board traces that address alone).
inline uint64_t runsIn(const boardsim::Board &b) {
  uint64_t runs = 0;
  for (const boardsim::TraceRecord &t : b.trace()) runs += t.write && (t.value & 0xFFu) == kMemoryWrite;
  return runs;
}

}  // namespace tftlimit

#endif  // TESTS_BOARD_TFT_BUS_LIMIT_H
