// DMA figures (make figures-dma), in simulated cycles by the cycle model:
//  - a 64 KB copy from flash to SRAM at 16 MHz (no flash wait state) by
//    DMA2 memory to memory (words, the FIFO full, bursts of four on both
//    ports), against the core's copy loops (a word per LDR/STR; four per
//    LDM/STM), beside the bus limit: each word read once and written once,
//    an AHB cycle each (2 cycles a word);
//  - USART1 sending 4 KB through DMA2 stream 7 at 1 Mbaud: the line's use
//    from the first start bit to the end of the last stop bit (100 % when
//    each frame starts as the last ends);
//  - the display probe's fillScreen on the DMA bus (tft_dma_probe, 168 MHz)
//    against its bus limit (tft_bus_limit.h), beside the core's.
//
// Prints "figure: NAME = VALUE UNIT" lines for bench/run.sh. Exit status 1
// when an image cannot be loaded or a call does not return.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "dma_job.h"
#include "figure_board.h"
#include "tft_bus_limit.h"
#include "tft_ops.h"

using namespace boardsim;

namespace {

constexpr uint64_t kCallLimit = 400'000'000;
constexpr uint32_t kCopyBytes = 64 * 1024, kCopyWords = kCopyBytes / 4;
constexpr uint32_t kFlash = 0x08000000, kSram = 0x20004000;
// DMA_SxCR and DMA_SxFCR fields of the copy.
constexpr uint32_t kM2m = 2u << 6, kPinc = 1u << 9, kMinc = 1u << 10, kWords = (2u << 11) | (2u << 13),
                   kBursts4 = (1u << 21) | (1u << 23), kFifoFull = (1u << 2) | 3u;
constexpr uint32_t kTcif = 1u << 5;

bool fail(const std::string &what, const RunResult &r) { return figures::fail("dma_figures", what, r); }

// The image at `path`, run to `symbol`; nullptr (with the reason on
// standard error) when it does not load or get there.
std::unique_ptr<Board> bootFor(const std::string &path, const std::string &symbol) {
  return figures::boot("dma_figures", path, symbol, 2'000'000);
}

bool copyFigures(const std::string &images) {
  auto board = bootFor(images + "/dma.elf", "Idle");
  RunResult r;
  if (!board) return false;
  const DmaJob job{2, 0, kM2m | kPinc | kMinc | kWords | kBursts4, kCopyWords, kFlash, kSram, 0, kFifoFull, 0, 0, 0, 0,
                   0, 0};
  const uint32_t jobs = board->symbol("g_jobs").value();
  board->writeBlock(jobs, &job, sizeof job);
  if (!board->call("dma_run", {1, 1}, kCallLimit, &r)) return fail("dma_run", r);
  DmaJob done{};
  board->readBlock(jobs, &done, sizeof done);
  if (!(done.flags & kTcif)) return fail("the copy ended without TCIF", r);
  const auto word_loop = board->call("core_copy", {kSram, kFlash, kCopyWords}, kCallLimit, &r);
  if (!word_loop) return fail("core_copy", r);
  const auto block_loop = board->call("core_copy_blocks", {kSram, kFlash, kCopyWords}, kCallLimit, &r);
  if (!block_loop) return fail("core_copy_blocks", r);
  const uint32_t dma = done.ended_at - done.enabled_at, limit = 2 * kCopyWords;
  std::printf("figure: dma copy 64 KB flash to SRAM by DMA2 = %u cycles\n", dma);
  std::printf("figure: dma copy 64 KB bus limit = %u cycles\n", limit);
  std::printf("figure: dma copy 64 KB by DMA2 vs bus limit = %.3f x (budget <= 1.05)\n",
              static_cast<double>(dma) / limit);
  std::printf("figure: dma copy 64 KB by the core, LDR/STR = %u cycles\n", *word_loop);
  std::printf("figure: dma copy 64 KB by the core, LDM/STM of 4 = %u cycles\n", *block_loop);
  std::printf("figure: dma copy 64 KB core LDM/STM vs DMA2 = %.2f x\n", static_cast<double>(*block_loop) / dma);
  return true;
}

bool serialFigure(const std::string &images) {
  auto board = bootFor(images + "/usart_dma.elf", "Idle");
  RunResult r;
  if (!board) return false;
  constexpr uint32_t kBytes = 4096, kBuffer = 0x20008000, kMinc8 = 1u << 10;
  std::vector<uint8_t> data(kBytes);
  for (uint32_t i = 0; i < kBytes; ++i) data[i] = static_cast<uint8_t>(i * 7);
  board->writeBlock(kBuffer, data.data(), data.size());
  if (!board->call("tx_dma", {kBuffer, kBytes, kMinc8, 0}, kCallLimit, &r)) return fail("tx_dma", r);
  const std::vector<UartByte> &tx = board->uartTx(1);
  if (tx.size() != kBytes) return fail("the USART sent " + std::to_string(tx.size()) + " bytes", r);
  uint64_t busy = 0;
  for (const UartByte &b : tx) busy += b.frame_cycles;
  const uint64_t span = tx.back().cycle + tx.back().frame_cycles - tx.front().cycle;
  std::printf("figure: dma USART1 4 KB through DMA2 line use = %.2f %% (budget >= 99.9)\n",
              100.0 * static_cast<double>(busy) / static_cast<double>(span));
  return true;
}

bool displayFigure(const std::string &firmware) {
  auto board = bootFor(firmware + "/tests/board/images/tft_probe/tft_dma_probe.elf", "main");
  RunResult r;
  if (!board) return false;
  if (board->call("tft_start", {}, kCallLimit, &r).value_or(0) != 0x9341u)
    return fail("the DMA display probe did not start the display", r);
  board->setTraceFilter({{tftlimit::kCommandAddress, tftlimit::kCommandAddress + 1}});
  board->setTrace(true);
  const uint64_t pixels_before = board->lcdCounters().pixels, cycles_before = board->cycles();
  if (!board->call("tft_op", {tftprobe::kFillScreen}, kCallLimit, &r)) return fail("fillScreen", r);
  const uint64_t cycles = board->cycles() - cycles_before, pixels = board->lcdCounters().pixels - pixels_before;
  const uint64_t limit = tftlimit::busLimit(pixels, tftlimit::runsIn(*board), tftlimit::writeCycles(*board));
  const double mhz = board->coreHz() / 1e6;
  std::printf("figure: dma tft fillScreen 320x240 by DMA2 = %.1f us\n", static_cast<double>(cycles) / mhz);
  std::printf("figure: dma tft fillScreen bus limit = %.1f us\n", static_cast<double>(limit) / mhz);
  std::printf("figure: dma tft fillScreen by DMA2 vs bus limit = %.3f x (budget <= 1.05)\n",
              static_cast<double>(cycles) / static_cast<double>(limit));
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string firmware = argc > 1 ? argv[1] : TAMSEL_FIRMWARE_DIR;
  const std::string images = argc > 2 ? argv[2] : SIM_IMAGE_DIR;
  const bool ok = copyFigures(images) && serialFigure(images) && displayFigure(firmware);
  return ok ? 0 : 1;
}
