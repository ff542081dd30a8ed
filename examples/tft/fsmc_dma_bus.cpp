// DMA2 stream 0 pushing one colour to the display (see fsmc_dma_bus.h).
#include "fsmc_dma_bus.h"

namespace {

volatile uint32_t &reg(uint32_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }

// DMA2's registers: the low interrupt status and clear registers, stream 0.
constexpr uint32_t kDma2 = 0x40026400u;
constexpr uint32_t kLisr = kDma2 + 0x00, kLifcr = kDma2 + 0x08;
constexpr uint32_t kS0Cr = kDma2 + 0x10, kS0Ndtr = kDma2 + 0x14, kS0Par = kDma2 + 0x18, kS0M0ar = kDma2 + 0x1C,
                   kS0Fcr = kDma2 + 0x24;
// DMA_SxCR: memory to memory (DIR 10), a word read (PSIZE 10) and a
// halfword written (MSIZE 01), neither address incremented, channel 0.
constexpr uint32_t kEn = 1u << 0, kDirMemoryToMemory = 2u << 6, kPsizeWord = 2u << 11, kMsizeHalf = 1u << 13;
// DMA_SxFCR: the FIFO (memory to memory needs it), drained when full.
constexpr uint32_t kDmdis = 1u << 2, kFthFull = 3u << 0;
// Stream 0's flags in LISR and LIFCR: FEIF, DMEIF, TEIF, HTIF, TCIF.
constexpr uint32_t kTcif0 = 1u << 5, kTeif0 = 1u << 3, kFeif0 = 1u << 0, kStream0Flags = 0x3Du;
constexpr uint32_t kDma2En = 1u << 22;   // RCC AHB1ENR
constexpr uint32_t kMaxWords = 0xFFFFu;  // NDTR

// The stream's source: the colour in both halves.
volatile uint32_t fill_word;

}  // namespace

void FsmcDmaBus::init() {
  FsmcBus::init();
  RCC->AHB1ENR |= kDma2En;
  (void)RCC->AHB1ENR;  // the clock reaches DMA2 before its first register write
}

void FsmcDmaBus::fill(uint16_t word, uint32_t count) const {
  fill_word = word | static_cast<uint32_t>(word) << 16;
  while (count >= 2) {
    const uint32_t words = count / 2 < kMaxWords ? count / 2 : kMaxWords;
    reg(kLifcr) = kStream0Flags;
    reg(kS0Par) = reinterpret_cast<uint32_t>(&fill_word);
    reg(kS0M0ar) = kDataAddress;
    reg(kS0Ndtr) = words;
    reg(kS0Fcr) = kDmdis | kFthFull;
    reg(kS0Cr) = kDirMemoryToMemory | kPsizeWord | kMsizeHalf | kEn;
    uint32_t flags = 0;
    while (!((flags = reg(kLisr)) & (kTcif0 | kTeif0 | kFeif0))) {}
    if (!(flags & kTcif0)) return;
    count -= 2 * words;
  }
  if (count != 0) data(word);
}
