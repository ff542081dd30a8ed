// The DMA controllers against RM0090: memory-to-memory on DMA2 with every
// data size and packing, bursts against the FIFO threshold (the manual's
// table of threshold configurations), the flags and interrupts, NDTR and EN
// at the end, a software stop, the protected registers, transfer errors
// where a port cannot reach, priorities between streams, and the time of a
// transfer from the bus's cycles (SRAM, flash wait states, the CRC unit's
// computation).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "crc_reference.h"
#include "dma_job.h"
#include "image_call.h"

using namespace boardsim;

namespace {

constexpr uint64_t kCallLimit = 20'000'000;
constexpr uint32_t kSource = 0x20008000, kDestination = 0x20010000;
constexpr uint32_t kDma1 = 0x40026000, kDma2 = 0x40026400;
constexpr uint32_t kCrcDr = 0x40023000;

// DMA_SxCR and DMA_SxFCR fields, and a stream's flags (as the image
// returns them: LISR's bits of stream 0).
namespace cr {
constexpr uint32_t TCIE = 1u << 4, HTIE = 1u << 3, TEIE = 1u << 2, M2M = 2u << 6, CIRC = 1u << 8, PINC = 1u << 9,
                   MINC = 1u << 10, EN = 1u << 0;
constexpr uint32_t psize(uint32_t n) { return n << 11; }
constexpr uint32_t msize(uint32_t n) { return n << 13; }
constexpr uint32_t pl(uint32_t n) { return n << 16; }
constexpr uint32_t pburst(uint32_t n) { return n << 21; }
constexpr uint32_t mburst(uint32_t n) { return n << 23; }
constexpr uint32_t MSIZE = 3u << 13;
}  // namespace cr
namespace fcr {
constexpr uint32_t DMDIS = 1u << 2;
constexpr uint32_t fth(uint32_t n) { return n; }  // 0 1/4, 1 1/2, 2 3/4, 3 full
}  // namespace fcr
namespace flag {
constexpr uint32_t FEIF = 1u << 0, TEIF = 1u << 3, HTIF = 1u << 4, TCIF = 1u << 5;
}

// A job as the test gives it: DMA2 stream 0, the FIFO on at its full
// threshold unless a case says otherwise.
struct Job {
  uint32_t controller = 2, stream = 0, cr = 0, ndtr = 0, par = 0, m0ar = 0, m1ar = 0, fcr = fcr::DMDIS | fcr::fth(3);
};

struct Result {
  uint32_t cycles, flags, ndtr, cr, fcr;
};

class DmaImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board = test_support::bootImage(std::string(SIM_IMAGE_DIR) + "/dma.elf"));
    jobs = board->symbol("g_jobs").value();
  }
  uint32_t call(const std::string &fn, std::vector<uint32_t> args = {}) {
    return test_support::callImage(*board, fn, args, kCallLimit).value_or(0xDEADBEEFu);
  }
  DmaJob job(unsigned index) {
    DmaJob j{};
    EXPECT_TRUE(board->readBlock(jobs + index * sizeof(DmaJob), &j, sizeof j));
    return j;
  }
  void put(unsigned index, const Job &j) {
    const DmaJob d{j.controller, j.stream, j.cr, j.ndtr, j.par, j.m0ar, j.m1ar, j.fcr, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(board->writeBlock(jobs + index * sizeof(DmaJob), &d, sizeof d));
  }
  Result result(unsigned index) {
    const DmaJob j = job(index);
    return Result{j.ended_at - j.enabled_at, j.flags, j.ndtr_after, j.cr_after, j.fcr_after};
  }
  Result run(const Job &j) {
    put(0, j);
    call("dma_run", {1, 1});
    return result(0);
  }
  void fill(uint32_t address, size_t bytes, uint8_t first) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(first + 7 * i);
    ASSERT_TRUE(board->writeBlock(address, v.data(), v.size()));
  }
  void fillWith(uint32_t address, size_t bytes, uint8_t value) {
    const std::vector<uint8_t> v(bytes, value);
    ASSERT_TRUE(board->writeBlock(address, v.data(), v.size()));
  }
  std::vector<uint8_t> bytesAt(uint32_t address, size_t n) {
    std::vector<uint8_t> v(n);
    EXPECT_TRUE(board->readBlock(address, v.data(), n));
    return v;
  }
  bool warned(const std::string &text) const {
    for (const std::string &w : board->warnings())
      if (w.find(text) != std::string::npos) return true;
    return false;
  }
  // A memory-to-memory job of `bytes` from kSource to kDestination, items
  // of 1 << psize bytes on the source side.
  static Job copy(uint32_t psize, uint32_t msize, uint32_t bytes, uint32_t extra = 0) {
    Job j;
    j.cr = cr::M2M | cr::PINC | cr::MINC | cr::psize(psize) | cr::msize(msize) | extra;
    j.ndtr = bytes >> psize;
    j.par = kSource;
    j.m0ar = kDestination;
    return j;
  }

  std::unique_ptr<Board> board;
  uint32_t jobs = 0;
};

TEST_F(DmaImage, EveryDataSizeAndPackingMovesTheBytesInOrder) {
  // Packing and unpacking are little-endian through the FIFO: whatever the
  // two sizes, the destination holds the source's bytes in order, NDTR
  // counted the source's items down to 0 and EN is clear.
  struct Case {
    uint32_t psize, msize, bursts, fth;
  };
  const Case cases[] = {
      {0, 0, 0, 3},
      {0, 1, 0, 3},
      {0, 2, 0, 3},
      {1, 0, 0, 3},
      {1, 1, 0, 3},
      {1, 2, 0, 3},
      {2, 0, 0, 3},
      {2, 1, 0, 3},
      {2, 2, 0, 3},
      // Bursts of four on both ports, with thresholds that hold them.
      {2, 2, cr::pburst(1) | cr::mburst(1), 3},
      {0, 2, cr::pburst(1) | cr::mburst(1), 3},
      {2, 0, cr::pburst(1) | cr::mburst(1), 0},
      {1, 1, cr::pburst(2) | cr::mburst(1), 1},
  };
  constexpr uint32_t kBytes = 96;
  for (const Case &c : cases) {
    SCOPED_TRACE("PSIZE " + std::to_string(c.psize) + " MSIZE " + std::to_string(c.msize) + " bursts " +
                 std::to_string(c.bursts));
    fill(kSource, kBytes, static_cast<uint8_t>(c.psize * 3 + c.msize));
    fillWith(kDestination, kBytes + 4, 0xEE);
    const std::vector<uint8_t> after = bytesAt(kDestination + kBytes, 4);
    Job j = copy(c.psize, c.msize, kBytes, c.bursts);
    j.fcr = fcr::DMDIS | fcr::fth(c.fth);
    const Result r = run(j);
    EXPECT_EQ(r.flags, flag::TCIF | flag::HTIF);
    EXPECT_EQ(r.ndtr, 0u);
    EXPECT_EQ(r.cr & cr::EN, 0u) << "EN cleared at the end of a non-circular transfer";
    EXPECT_EQ(bytesAt(kDestination, kBytes), bytesAt(kSource, kBytes));
    EXPECT_EQ(bytesAt(kDestination + kBytes, 4), after) << "nothing past the end";
  }
}

TEST_F(DmaImage, FixedAddressesRepeatAnItemOrKeepTheLast) {
  fill(kSource, 64, 1);
  fillWith(kDestination, 64, 0xEE);
  // A fixed source (PINC clear) fills the destination with its one item.
  Job j = copy(2, 2, 64);
  j.cr &= ~cr::PINC;
  run(j);
  const std::vector<uint8_t> first = bytesAt(kSource, 4);
  for (uint32_t a = 0; a < 64; a += 4) EXPECT_EQ(bytesAt(kDestination + a, 4), first) << a;
  // A fixed destination (MINC clear) is left with the last item.
  fillWith(kDestination, 64, 0xEE);
  j = copy(1, 1, 64);
  j.cr &= ~cr::MINC;
  run(j);
  EXPECT_EQ(bytesAt(kDestination, 2), bytesAt(kSource + 62, 2));
  EXPECT_EQ(bytesAt(kDestination + 2, 2), (std::vector<uint8_t>{0xEE, 0xEE}));
}

TEST_F(DmaImage, MemoryToMemoryTakesTheFifoWhateverDmdisSays) {
  // DMDIS is forced to 1 once the stream is enabled: direct mode is not
  // allowed memory to memory.
  fill(kSource, 32, 5);
  Job j = copy(0, 2, 32);
  j.fcr = fcr::fth(3);
  const Result r = run(j);
  EXPECT_EQ(r.flags, flag::TCIF | flag::HTIF);
  EXPECT_NE(r.fcr & fcr::DMDIS, 0u);
  EXPECT_EQ(bytesAt(kDestination, 32), bytesAt(kSource, 32));
}

TEST_F(DmaImage, AnNdtrShortOfWholeMemoryItemsLeavesTheLastOneOut) {
  // The manual requires NDTR x PSIZE to be a multiple of MSIZE: bytes to
  // words with NDTR 62 moves 15 whole words, and says so.
  fill(kSource, 64, 9);
  fillWith(kDestination, 64, 0xEE);
  const Result r = run(copy(0, 2, 62));
  EXPECT_EQ(r.flags & flag::TCIF, flag::TCIF);
  EXPECT_EQ(bytesAt(kDestination, 60), bytesAt(kSource, 60));
  EXPECT_EQ(bytesAt(kDestination + 60, 4), (std::vector<uint8_t>(4, 0xEE)));
  EXPECT_TRUE(warned("NDTR is not a multiple of MSIZE / PSIZE"));
}

TEST_F(DmaImage, TheFifoThresholdMustHoldWholeMemoryBursts) {
  // RM0090's table of FIFO threshold configurations: per MSIZE (byte, half,
  // word) and MBURST (4, 8, 16 beats), the thresholds (1/4, 1/2, 3/4, full)
  // allowed. Any other is a FIFO error when EN is set: FEIF, and the stream
  // does not start.
  const bool allowed[3][3][4] = {
      {{true, true, true, true}, {false, true, false, true}, {false, false, false, true}},
      {{false, true, false, true}, {false, false, false, true}, {false, false, false, false}},
      {{false, false, false, true}, {false, false, false, false}, {false, false, false, false}},
  };
  for (uint32_t size = 0; size < 3; ++size)
    for (uint32_t burst = 1; burst <= 3; ++burst)
      for (uint32_t fth = 0; fth < 4; ++fth) {
        SCOPED_TRACE("MSIZE " + std::to_string(size) + " MBURST " + std::to_string(burst) + " FTH " +
                     std::to_string(fth));
        fill(kSource, 64, static_cast<uint8_t>(size + burst + fth));
        fillWith(kDestination, 64, 0xEE);
        Job j = copy(size, size, 64, cr::mburst(burst));
        j.fcr = fcr::DMDIS | fcr::fth(fth);
        const Result r = run(j);
        EXPECT_EQ(r.cr & cr::EN, 0u);
        if (allowed[size][burst - 1][fth]) {
          EXPECT_EQ(r.flags, flag::TCIF | flag::HTIF);
          EXPECT_EQ(bytesAt(kDestination, 64), bytesAt(kSource, 64));
        } else {
          EXPECT_EQ(r.flags, flag::FEIF);
          EXPECT_EQ(r.ndtr, 64u >> size) << "nothing moved";
          EXPECT_EQ(bytesAt(kDestination, 4), (std::vector<uint8_t>(4, 0xEE)));
        }
      }
}

TEST_F(DmaImage, AnAddressOutOfReachIsATransferError) {
  // TEIF and EN cleared, no TCIF: CCM RAM and the core's private bus are
  // the core's alone, reserved space and flash take no write, and DMA1's
  // peripheral port (the source memory to memory) reaches only APB1. A
  // source that fails counts nothing; a destination fails once the FIFO
  // has read its items.
  struct Case {
    const char *what;
    uint32_t controller, source, destination;
  };
  const Case cases[] = {
      {"CCM RAM destination", 2, kSource, 0x10000000},
      {"CCM RAM source", 2, 0x10000000, kDestination},
      {"reserved source", 2, 0x40007800, kDestination},
      {"flash destination", 2, kSource, 0x08010000},
      {"private peripheral bus source", 2, 0xE000E000, kDestination},
      {"DMA1 memory to memory", 1, kSource, kDestination},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fillWith(kDestination, 16, 0xEE);
    Job j = copy(2, 2, 16);
    j.controller = c.controller;
    j.par = c.source;
    j.m0ar = c.destination;
    const Result r = run(j);
    EXPECT_EQ(r.flags & (flag::TEIF | flag::TCIF), flag::TEIF);
    EXPECT_EQ(r.cr & cr::EN, 0u);
    if (c.destination == kDestination) {
      EXPECT_EQ(r.ndtr, 4u) << "the failed item is not counted";
      EXPECT_EQ(bytesAt(kDestination, 16), (std::vector<uint8_t>(16, 0xEE)));
    }
  }
  EXPECT_TRUE(
      warned("DMA1: stream 0: transfer error: read from 0x20008000 (DMA1's peripheral port reaches only the "
             "APB1 peripherals)"));
}

TEST_F(DmaImage, HalfAndFullTransferInterruptsInOrder) {
  // 64 words at 2 cycles each: HTIF 64 cycles after EN, TCIF at 128; the
  // first interrupt taken at its flag (entry 12 cycles, the handler's first
  // instructions a few more).
  fill(kSource, 256, 3);
  Job j = copy(2, 2, 256, cr::TCIE | cr::HTIE);
  put(0, j);
  ASSERT_EQ(call("dma_irq_run", {1'000'000}), 2u);
  const uint32_t log_flags = board->symbol("g_log_flags").value(), log_ndtr = board->symbol("g_log_ndtr").value(),
                 log_at = board->symbol("g_log_cyccnt").value();
  const uint32_t enabled = job(0).enabled_at;
  EXPECT_EQ(board->read32(log_flags), flag::HTIF);
  EXPECT_LE(board->read32(log_ndtr), 32u) << "half of 64 words gone";
  const uint32_t half_at = board->read32(log_at) - enabled, full_at = board->read32(log_at + 4) - enabled;
  EXPECT_GE(half_at, 64u + 12);
  EXPECT_LE(half_at, 64u + 30);
  EXPECT_EQ(board->read32(log_flags + 4), flag::TCIF);
  EXPECT_EQ(board->read32(log_ndtr + 4), 0u);
  // TCIF comes while the half-way handler runs: the second entry follows
  // it at once (tail-chained).
  EXPECT_GE(full_at, 128u + 6) << "the last word written";
  EXPECT_LE(full_at, half_at + 250);
  EXPECT_EQ(bytesAt(kDestination, 256), bytesAt(kSource, 256));
  // With TCIE alone the half-way point sets HTIF and interrupts nothing.
  j.cr &= ~cr::HTIE;
  put(0, j);
  ASSERT_EQ(call("dma_irq_run", {1'000'000}), 1u);
  EXPECT_EQ(board->read32(log_flags), flag::TCIF | flag::HTIF);
}

TEST_F(DmaImage, ClearingEnStopsTheTransferWithWhatItMoved) {
  // Disabled by software: the items read are written out of the FIFO, TCIF
  // is set and NDTR keeps what was left.
  fill(kSource, 4096, 1);
  fillWith(kDestination, 4096, 0xEE);
  put(0, copy(2, 2, 4096));
  const uint32_t flags = call("dma_start_then_stop", {4});
  const Result r = result(0);
  EXPECT_EQ(flags, flag::TCIF);
  EXPECT_EQ(r.cr & cr::EN, 0u);
  ASSERT_GT(r.ndtr, 0u);
  ASSERT_LT(r.ndtr, 1024u);
  const uint32_t moved = 4 * (1024 - r.ndtr);
  EXPECT_EQ(bytesAt(kDestination, moved), bytesAt(kSource, moved));
  EXPECT_EQ(bytesAt(kDestination + moved, 4), (std::vector<uint8_t>(4, 0xEE)));
}

TEST_F(DmaImage, AnEnabledStreamKeepsItsConfiguration) {
  // While EN reads 1 the configuration, NDTR and the addresses take no
  // write; the interrupt enables and EN do.
  fill(kSource, 0x8000, 1);
  put(0, copy(2, 2, 0x8000));
  call("dma_run", {1, 0});
  const uint32_t s0 = kDma2 + 0x10;
  ASSERT_NE(board->read32(s0) & cr::EN, 0u);
  board->write32(s0 + 0x4, 5);  // NDTR
  EXPECT_NE(board->read32(s0 + 0x4), 5u);
  board->write32(s0 + 0xC, kSource);  // M0AR
  EXPECT_EQ(board->read32(s0 + 0xC), kDestination);
  const uint32_t before = board->read32(s0);
  board->write32(s0, (before & ~cr::MSIZE) | cr::msize(0) | cr::TCIE);
  EXPECT_EQ(board->read32(s0) & cr::MSIZE, before & cr::MSIZE);
  EXPECT_NE(board->read32(s0) & cr::TCIE, 0u);
  EXPECT_TRUE(warned("S0NDTR written while the stream is enabled"));
}

TEST_F(DmaImage, TheHigherPriorityStreamFinishesFirst) {
  // Two copies enabled one after the other: the arbiter serves the higher
  // PL, or on equal PL the lower stream number, the other waiting for it.
  struct Case {
    uint32_t stream_a, pl_a, stream_b, pl_b;
    bool a_first;
  };
  const Case cases[] = {{0, 0, 1, 3, false}, {0, 2, 1, 2, true}, {3, 1, 1, 1, false}, {5, 3, 2, 0, true}};
  constexpr uint32_t kWords = 512;
  for (const Case &c : cases) {
    SCOPED_TRACE("streams " + std::to_string(c.stream_a) + " and " + std::to_string(c.stream_b));
    Job a = copy(2, 2, 4 * kWords, cr::pl(c.pl_a)), b = copy(2, 2, 4 * kWords, cr::pl(c.pl_b));
    a.stream = c.stream_a;
    b.stream = c.stream_b;
    b.par = kSource + 4 * kWords;
    b.m0ar = kDestination + 4 * kWords;
    put(0, a);
    put(1, b);
    call("dma_run", {2, 1});
    const DmaJob done_a = job(0), done_b = job(1);
    const uint32_t end_a = done_a.ended_at, end_b = done_b.ended_at;
    EXPECT_EQ(done_a.flags & flag::TCIF, flag::TCIF);
    EXPECT_EQ(done_b.flags & flag::TCIF, flag::TCIF);
    EXPECT_EQ(end_a < end_b, c.a_first) << end_a << " " << end_b;
    // The second waits for about the whole of the first: 2 cycles a word.
    const uint32_t gap = c.a_first ? end_b - end_a : end_a - end_b;
    EXPECT_GE(gap, 2 * kWords - 64);
  }
}

TEST_F(DmaImage, EachBeatCostsItsBusCycles) {
  // From the EN write to the poll that sees TCIF: a word read and a word
  // written per item, SRAM 1 cycle each, a flash read 1 + LATENCY (the
  // DMA's reads do not go through the core's accelerator), a write to the
  // CRC unit waiting for its 4-cycle computation. The poll loop adds less
  // than its period.
  struct Case {
    const char *what;
    uint32_t source, latency, destination;
    bool fixed_destination;
    uint32_t per_word;
  };
  const Case cases[] = {
      {"SRAM to SRAM", kSource, 0, kDestination, false, 2},
      {"flash to SRAM, no wait state", 0x08000000, 0, kDestination, false, 2},
      {"flash to SRAM, 5 wait states", 0x08000000, 5, kDestination, false, 7},
      // One word at a time (threshold 1/4): each write waits for the
      // computation of the last, 4 cycles a word in all.
      {"SRAM to the CRC unit", kSource, 0, kCrcDr, true, 4},
  };
  constexpr uint32_t kWords = 1024;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    call("set_latency", {c.latency});
    Job j = copy(2, 2, 4 * kWords);
    j.par = c.source;
    j.m0ar = c.destination;
    if (c.fixed_destination) {
      j.cr &= ~cr::MINC;
      j.fcr = fcr::DMDIS | fcr::fth(0);
    }
    const Result r = run(j);
    ASSERT_EQ(r.flags & flag::TCIF, flag::TCIF);
    EXPECT_GE(r.cycles, c.per_word * kWords);
    EXPECT_LE(r.cycles, c.per_word * kWords + 60);
  }
  call("set_latency", {0});
}

TEST_F(DmaImage, ATimersUpdateRequestIsServedOncePerUpdate) {
  // The stream's acknowledge drops the timer's request: 8 reads of CNT, one
  // after each update 100 cycles apart (a request left standing would have
  // them all at the first), each a few counts past 0.
  constexpr uint32_t kReads = 8;
  fillWith(kDestination, 4 * kReads, 0xEE);
  const uint32_t took = call("tim6_update_dma", {kDestination, kReads});
  EXPECT_GE(took, 100 * kReads - 20);
  EXPECT_LE(took, 100 * kReads + 60);
  for (uint32_t i = 0; i < kReads; ++i) EXPECT_LT(board->read32(kDestination + 4 * i), 10u) << i;
}

TEST_F(DmaImage, TheCrcOfABufferByDmaIsTheCoresCrc) {
  // The CRC unit as the destination of a memory-to-memory stream: the same
  // words through DR as the core would write them.
  std::vector<uint32_t> words(256);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(0x9E3779B9u * (i + 1));
  ASSERT_TRUE(board->writeBlock(kSource, words.data(), words.size() * 4));
  board->write32(kCrcDr + 8, 1);  // CR.RESET
  Job j = copy(2, 2, 4 * 256);
  j.cr &= ~cr::MINC;
  j.m0ar = kCrcDr;
  ASSERT_EQ(run(j).flags & flag::TCIF, flag::TCIF);
  EXPECT_EQ(board->read32(kCrcDr), test_support::referenceCrc(words));
}

}  // namespace

// ---------------------------------------------------------------- a serial port's requests

class UsartDma : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(board = test_support::bootImage(std::string(SIM_IMAGE_DIR) + "/usart_dma.elf")); }
  uint32_t symbol(const std::string &name) { return board->symbol(name).value(); }
  std::vector<uint8_t> received() {
    std::vector<uint8_t> v(board->read32(symbol("g_out_count")));
    EXPECT_TRUE(v.empty() || board->readBlock(symbol("g_out"), v.data(), v.size()));
    return v;
  }
  std::unique_ptr<Board> board;
};

TEST_F(UsartDma, AStreamFeedsTheTransmitterWithTheLineBusyAllTheWay) {
  // TXE with DMAT requests a byte; the stream writes DR at once, so each
  // frame starts where the last one ends. The stream's TCIF comes with the
  // last byte written, the USART's TC when its frame has gone. Direct mode,
  // and the FIFO unpacking words (singly, and in bursts of four).
  struct Case {
    const char *what;
    uint32_t port, cr, fcr;
  };
  const Case cases[] = {
      {"USART1, direct", 1, cr::MINC, 0},
      {"USART1, words through the FIFO", 1, cr::MINC | cr::msize(2), fcr::DMDIS | fcr::fth(3)},
      {"USART1, bursts of four words", 1, cr::MINC | cr::msize(2) | cr::mburst(1), fcr::DMDIS | fcr::fth(3)},
      {"USART2 on DMA1", 2, cr::MINC, 0},
  };
  constexpr uint32_t kBytes = 4096, kBuffer = 0x20008000;
  std::vector<uint8_t> data(kBytes);
  for (uint32_t i = 0; i < kBytes; ++i) data[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  ASSERT_TRUE(board->writeBlock(kBuffer, data.data(), data.size()));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(board->write32(symbol("g_tx_port"), c.port));
    const size_t before = board->uartTx(static_cast<int>(c.port)).size();
    const uint32_t offset = static_cast<uint32_t>(board->cycles()) - board->read32(0xE0001004);
    const uint32_t cr_after =
        test_support::callImage(*board, "tx_dma", {kBuffer, kBytes, c.cr, c.fcr}, kCallLimit).value_or(0xFFFFFFFFu);
    EXPECT_EQ(cr_after & cr::EN, 0u);
    const std::vector<UartByte> &tx = board->uartTx(static_cast<int>(c.port));
    ASSERT_EQ(tx.size() - before, kBytes);
    bool back_to_back = true;
    for (uint32_t i = 0; i < kBytes; ++i) {
      const UartByte &b = tx[before + i];
      EXPECT_EQ(b.byte, data[i]) << i;
      if (i > 0) back_to_back = back_to_back && b.cycle == tx[before + i - 1].cycle + tx[before + i - 1].frame_cycles;
    }
    EXPECT_TRUE(back_to_back);
    const UartByte &last = tx.back();
    const uint64_t dma_done = board->read32(symbol("g_tx_dma_done")) + uint64_t{offset};
    const uint64_t line_done = board->read32(symbol("g_tx_line_done")) + uint64_t{offset};
    EXPECT_LT(dma_done, last.cycle + last.frame_cycles) << "TCIF while the last frame is on the line";
    EXPECT_GE(line_done, last.cycle + last.frame_cycles) << "TC once it has gone";
    EXPECT_LT(line_done, last.cycle + last.frame_cycles + 40);
  }
}

TEST_F(UsartDma, ACircularBufferTakesBurstsWithTheIdleLine) {
  // RXNE with DMAR requests a read of DR: every byte lands in the ring in
  // order; the handlers of the idle line and of the half and full points
  // take what came, the ring lapping more than once.
  ASSERT_NE(test_support::callImage(*board, "rx_ring_start", {0}, kCallLimit).value_or(0) & cr::EN, 0u);
  std::vector<uint8_t> sent;
  const size_t bursts[] = {10, 50, 30, 150};
  double at_ms = 0.5;
  for (size_t n : bursts) {
    RxBurst b{1, at_ms, {}};
    for (size_t i = 0; i < n; ++i) b.bytes.push_back(static_cast<uint8_t>(sent.size() + i * 3 + 1));
    sent.insert(sent.end(), b.bytes.begin(), b.bytes.end());
    ASSERT_TRUE(board->scheduleRx(b));
    at_ms += 2.0;
  }
  board->runUntilMs(at_ms + 1);
  EXPECT_EQ(received(), sent);
  EXPECT_EQ(board->read32(symbol("g_idle_count")), std::size(bursts));
  EXPECT_EQ(board->read32(0x40011000) & (1u << 3), 0u) << "no overrun";
  EXPECT_GE(board->read32(symbol("g_dma_irqs")), 2 * 240u / 64) << "the half and full points of each lap";
}

TEST_F(UsartDma, DoubleBufferingAlternatesTheMemories) {
  // Each full buffer toggles CT and the stream goes on in the other; the
  // address of the memory not in use may change, that of the one in use
  // may not (a transfer error).
  ASSERT_NE(test_support::callImage(*board, "rx_ring_start", {1}, kCallLimit).value_or(0) & cr::EN, 0u);
  std::vector<uint8_t> sent;
  RxBurst first{1, 0.5, {}}, second{1, 2.0, {}};
  for (int i = 0; i < 96; ++i) first.bytes.push_back(static_cast<uint8_t>(0x40 + i));
  for (int i = 0; i < 8; ++i) second.bytes.push_back(static_cast<uint8_t>(0xA0 + i));
  sent = first.bytes;
  sent.insert(sent.end(), second.bytes.begin(), second.bytes.end());
  ASSERT_TRUE(board->scheduleRx(first));
  ASSERT_TRUE(board->scheduleRx(second));
  board->runUntilMs(3.0);
  EXPECT_EQ(received(), sent);
  const uint32_t targets = symbol("g_targets");
  EXPECT_EQ(board->read32(targets), 1u) << "memory 1 after the first buffer";
  EXPECT_EQ(board->read32(targets + 4), 0u);
  EXPECT_EQ(board->read32(targets + 8), 1u);

  const uint32_t s2 = kDma2 + 0x10 + 2 * 0x18, lisr = kDma2;
  ASSERT_NE(board->read32(s2) & (1u << 19), 0u) << "CT: memory 1 in use";
  board->write32(s2 + 0xC, 0x20001000);  // M0AR, not in use
  EXPECT_EQ(board->read32(s2 + 0xC), 0x20001000u);
  EXPECT_NE(board->read32(s2) & cr::EN, 0u);
  board->write32(s2 + 0x10, 0x20001000);  // M1AR, in use
  EXPECT_EQ(board->read32(s2) & cr::EN, 0u);
  EXPECT_NE(board->read32(lisr) & (flag::TEIF << 16), 0u);
}
