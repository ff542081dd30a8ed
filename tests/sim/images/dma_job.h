// One stream's job in the DMA test image (dma.cpp): what the host side
// writes into g_jobs (the controller, the stream, its registers' values)
// and what the image writes back when it has run it. Plain words, laid out
// alike on both sides (the image and the tests and figures on the host).
#ifndef SIM_IMAGES_DMA_JOB_H
#define SIM_IMAGES_DMA_JOB_H

#include <stdint.h>

struct DmaJob {
  uint32_t controller;  // 1 or 2
  uint32_t stream;      // 0..7
  uint32_t cr;          // DMA_SxCR without EN
  uint32_t ndtr, par, m0ar, m1ar, fcr;
  // Written by the image:
  uint32_t enabled_at;  // CYCCNT at the CR write that set EN
  uint32_t ended_at;    // CYCCNT right after the poll that saw the end
  uint32_t flags;       // the stream's flags then (bit 0 FEIF ... bit 5 TCIF)
  uint32_t ndtr_after, cr_after, fcr_after;
};

#endif  // SIM_IMAGES_DMA_JOB_H
