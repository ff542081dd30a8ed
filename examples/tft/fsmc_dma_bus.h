// FsmcDmaBus: the display's bus of fsmc_bus.h with one more way to write:
// a run of one colour pushed to the data address by DMA2, memory to memory,
// while the core only starts the stream and waits for its end. The driver
// (ili9341_tft.h) takes it for fillScreen when its bus offers fill(); every
// other write goes through the core as on FsmcBus.
//
// The stream reads a word in SRAM holding the colour twice (not
// incremented, 32 bits at a time) and writes the data address (not
// incremented, 16 bits at a time), through the FIFO, so one read feeds two
// pixels and the FSMC's write cycles set the pace.
#ifndef TFT_FSMC_DMA_BUS_H
#define TFT_FSMC_DMA_BUS_H

#include <cstdint>

#include "fsmc_bus.h"

struct FsmcDmaBus : FsmcBus {
  /// FsmcBus::init, then DMA2's clock on. Call once, after
  /// SystemClock_Config.
  static void init();

  /// `count` data writes of `word` (register select high), in streams of at
  /// most 131070 pixels (NDTR's 65535 words of two); an odd count's last
  /// pixel written by the core. Returns once every pixel has been written
  /// (it busy-waits on the stream's TCIF). Uses DMA2 stream 0, which
  /// nothing else may use meanwhile; a transfer error ends the run early.
  void fill(uint16_t word, uint32_t count) const;
};

#endif  // TFT_FSMC_DMA_BUS_H
