// Flash programming against RM0090 and the datasheet's typical times: the
// erase of a sector at each parallelism, programs of each size at its own
// PSIZE, only 1s becoming 0s, each error flag from what sets it, code run
// from a sector, rewritten and run again, write protection by the option
// bytes, the return from read protection level 1, EOP's interrupt, and the
// core held by BSY only while it fetches from flash.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "image_call.h"

using namespace boardsim;

namespace {

constexpr uint64_t kCallLimit = 200'000'000;
constexpr uint32_t kFlashSr = 0x40023C0C, kFlashCr = 0x40023C10, kFlashOptcr = 0x40023C14;
constexpr uint32_t kSector1 = 0x08004000, kSector2 = 0x08008000, kSector3 = 0x0800C000;
constexpr uint32_t kSectorBytes = 0x4000;
constexpr uint32_t kCyclesPerUs = 16;  // HSI

namespace sr {
constexpr uint32_t EOP = 1u << 0, WRPERR = 1u << 4, PGAERR = 1u << 5, PGPERR = 1u << 6, PGSERR = 1u << 7,
                   BSY = 1u << 16;
constexpr uint32_t ERRORS = WRPERR | PGAERR | PGPERR | PGSERR | (1u << 1);
}  // namespace sr
constexpr uint32_t kFactoryOptions = 0x0FFFAAEC;

class FlashImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board = test_support::bootImage(std::string(SIM_IMAGE_DIR) + "/flash.elf"));
    call("flash_unlock");
  }
  uint32_t call(const std::string &fn, std::vector<uint32_t> args = {}) {
    return test_support::callImage(*board, fn, args, kCallLimit).value_or(0xDEADBEEFu);
  }
  uint32_t cycles() { return board->read32(board->symbol("g_cycles").value()); }
  uint32_t word(uint32_t address) { return board->read32(address); }
  bool erased(uint32_t address, uint32_t bytes) {
    std::vector<uint8_t> v(bytes);
    EXPECT_TRUE(board->readBlock(address, v.data(), bytes));
    for (uint8_t b : v)
      if (b != 0xFF) return false;
    return true;
  }
  std::unique_ptr<Board> board;
};

TEST_F(FlashImage, ASectorEraseTakesTheTypicalTimeOfItsParallelism) {
  // The 16 KB sectors at x8, x16, x32 (x64 timed as x32): 400, 300, 250 ms.
  // The poll runs from flash, so it waits out the whole erase at its first
  // fetch; the words around the sector keep what they held.
  const uint32_t ms[4] = {400, 300, 250, 250};
  ASSERT_EQ(call("flash_program", {kSector1 + kSectorBytes - 4, 0x12345678u, 4, 2}), 0u);
  ASSERT_EQ(call("flash_program", {kSector3, 0x9ABCDEF0u, 4, 2}), 0u);
  for (uint32_t psize = 0; psize < 4; ++psize) {
    SCOPED_TRACE("PSIZE " + std::to_string(psize));
    ASSERT_EQ(call("flash_program", {kSector2 + 0x100, 0, 4, 2}), 0u);
    EXPECT_EQ(call("flash_erase", {2, psize}), 0u);
    EXPECT_GE(cycles(), ms[psize] * 1000 * kCyclesPerUs);
    EXPECT_LE(cycles(), ms[psize] * 1000 * kCyclesPerUs + 60);
    EXPECT_TRUE(erased(kSector2, kSectorBytes));
  }
  EXPECT_EQ(word(kSector1 + kSectorBytes - 4), 0x12345678u);
  EXPECT_EQ(word(kSector3), 0x9ABCDEF0u);
}

TEST_F(FlashImage, EachSizeProgramsAtItsOwnParallelism) {
  // A byte at x8, a halfword at x16, a word at x32, a double word (STRD)
  // at x64: each 16 us, SR clean (no EOP without EOPIE).
  struct Case {
    uint32_t size, psize, address, value;
  };
  const Case cases[] = {{1, 0, kSector2 + 0x11, 0xA5},
                        {2, 1, kSector2 + 0x22, 0xBEEF},
                        {4, 2, kSector2 + 0x44, 0xCAFEF00D},
                        {8, 3, kSector2 + 0x88, 0x13579BDF}};
  for (const Case &c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    EXPECT_EQ(call("flash_program", {c.address, c.value, c.size, c.psize}), 0u);
    EXPECT_GE(cycles(), 16 * kCyclesPerUs);
    EXPECT_LE(cycles(), 16 * kCyclesPerUs + 40);
    std::vector<uint8_t> got(c.size);
    ASSERT_TRUE(board->readBlock(c.address, got.data(), c.size));
    for (uint32_t i = 0; i < c.size; ++i) {
      const uint32_t expected = i < 4 ? c.value >> (8 * i) : ~c.value >> (8 * (i - 4));
      EXPECT_EQ(got[i], static_cast<uint8_t>(expected)) << i;
    }
    if (c.size == 4) {
      EXPECT_EQ(board->read32(board->symbol("g_fp_kept").value()), c.value) << "S20 across the store";
    }
    EXPECT_EQ(board->read8(c.address - 1), 0xFF) << "the byte before is untouched";
    EXPECT_EQ(board->read8(c.address + c.size), 0xFF) << "the byte after";
  }
}

TEST_F(FlashImage, ProgrammingOnlyClearsBits) {
  // Without an erase between, a second program leaves every 0 the first
  // made: the word is the AND of the two.
  EXPECT_EQ(call("flash_program", {kSector2, 0xFFFF00FFu, 4, 2}), 0u);
  EXPECT_EQ(call("flash_program", {kSector2, 0x0F0F0F0Fu, 4, 2}), 0u);
  EXPECT_EQ(word(kSector2), 0x0F0F000Fu);
  EXPECT_EQ(call("flash_erase", {2, 2}), 0u);
  EXPECT_EQ(call("flash_program", {kSector2, 0x0F0F0F0Fu, 4, 2}), 0u);
  EXPECT_EQ(word(kSector2), 0x0F0F0F0Fu) << "after the erase, as written";
}

TEST_F(FlashImage, WhatTheManualForbidsSetsItsErrorFlag) {
  // Each leaves the flash as it was and takes no exception.
  struct Case {
    const char *what, *function;
    std::vector<uint32_t> args;
    uint32_t flag;
  };
  const Case cases[] = {
      {"a store without PG", "flash_store", {kSector2, 0}, sr::PGSERR},
      {"a word at x8", "flash_program", {kSector2, 0, 4, 0}, sr::PGPERR},
      {"a byte at x32", "flash_program", {kSector2, 0, 1, 2}, sr::PGPERR},
      {"a word at x64", "flash_program", {kSector2, 0, 4, 3}, sr::PGPERR},
      {"an unaligned word in a row", "flash_program", {kSector2 + 2, 0, 4, 2}, sr::PGPERR},
      {"a word across a 128-bit row", "flash_program", {kSector2 + 14, 0, 4, 2}, sr::PGAERR},
      {"an erase of sector 8, which this chip has not", "flash_erase", {8, 2}, sr::PGSERR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    board->write32(kFlashSr, sr::ERRORS | sr::EOP);
    const uint32_t r = test_support::callImage(*board, c.function, c.args, kCallLimit).value_or(0xDEADBEEF);
    if (std::string(c.function) != "flash_store") {
      EXPECT_EQ(r & sr::ERRORS, c.flag);
    }
    EXPECT_EQ(board->read32(kFlashSr) & sr::ERRORS, c.flag);
    EXPECT_TRUE(erased(kSector2, 32));
  }
  // SER and MER together: neither erase is performed.
  board->write32(kFlashSr, sr::ERRORS);
  ASSERT_EQ(call("flash_program", {kSector3, 0, 4, 2}), 0u);
  board->write32(kFlashSr, sr::ERRORS);
  board->write32(kFlashCr, (1u << 1) | (1u << 2) | (3u << 3) | (2u << 8) | (1u << 16));
  EXPECT_EQ(board->read32(kFlashSr) & (sr::ERRORS | sr::BSY), sr::PGSERR);
  EXPECT_EQ(word(kSector3), 0u);
}

TEST_F(FlashImage, CodeRewrittenInFlashRunsAsRewritten) {
  // The engine's translations of a sector go with its erase and program.
  EXPECT_EQ(call("flash_erase", {1, 2}), 0u);
  EXPECT_EQ(call("flash_install", {0, kSector1}), 0u);
  EXPECT_EQ(call("run_installed", {kSector1}), 0x00F11111u);
  EXPECT_EQ(call("run_installed", {kSector1}), 0x00F11111u) << "run again, from its translation";
  EXPECT_EQ(call("flash_erase", {1, 2}), 0u);
  EXPECT_EQ(call("flash_install", {1, kSector1}), 0u);
  EXPECT_EQ(call("run_installed", {kSector1}), 0x00F22222u);
  // Erased, the sector holds no function any more (0xFFFF is no
  // instruction): the call faults instead of running a stale translation.
  EXPECT_EQ(call("flash_erase", {1, 2}), 0u);
  RunResult r;
  EXPECT_FALSE(board->call("run_installed", {kSector1}, kCallLimit, &r).has_value());
  EXPECT_EQ(r.reason, StopReason::HandlerLoop);
}

TEST_F(FlashImage, OptionBytesProtectASectorAcrossResets) {
  // nWRP2 cleared through OPTSTRT: sector 2 refuses its erase and its
  // programs (WRPERR) and keeps its content; sector 3 does not. The option
  // bytes stay programmed through a reset, as the chip keeps them.
  ASSERT_EQ(call("flash_program", {kSector2, 0x11223344u, 4, 2}), 0u);
  EXPECT_EQ(call("flash_options", {kFactoryOptions & ~(1u << (16 + 2))}), 0u);
  EXPECT_GE(cycles(), 250 * 1000 * kCyclesPerUs) << "as long as a 16 KB erase";
  EXPECT_EQ(call("flash_erase", {2, 2}) & sr::ERRORS, sr::WRPERR);
  EXPECT_EQ(word(kSector2), 0x11223344u);
  board->write32(kFlashSr, sr::ERRORS);
  EXPECT_EQ(call("flash_program", {kSector2 + 4, 0, 4, 2}) & sr::ERRORS, sr::WRPERR);
  EXPECT_EQ(word(kSector2 + 4), 0xFFFFFFFFu);
  board->write32(kFlashSr, sr::ERRORS);
  EXPECT_EQ(call("flash_erase", {3, 2}), 0u);
  board->reset();
  EXPECT_EQ(board->read32(kFlashOptcr) & (0xFFFu << 16), 0xFFBu << 16);
  ASSERT_EQ(board->runUntilSymbol("Idle", 1'000'000).reason, StopReason::AddressReached);
  call("flash_unlock");
  EXPECT_EQ(call("flash_erase", {2, 2}) & sr::ERRORS, sr::WRPERR);
}

TEST_F(FlashImage, LeavingReadProtectionLevelOneErasesTheFlash) {
  // Level 1 (RDP neither 0xAA nor 0xCC) keeps the flash; back to level 0 it
  // is mass-erased, the image with it: the call never returns.
  EXPECT_EQ(call("flash_options", {(kFactoryOptions & ~0xFF00u) | 0xBB00u}), 0u);
  EXPECT_EQ((board->read32(kFlashOptcr) >> 8) & 0xFFu, 0xBBu);
  EXPECT_FALSE(erased(0x08000000, 64));
  RunResult r;
  EXPECT_FALSE(board->call("flash_options", {kFactoryOptions}, kCallLimit, &r).has_value());
  EXPECT_TRUE(erased(0x08000000, 512 * 1024));
  EXPECT_EQ((board->read32(kFlashOptcr) >> 8) & 0xFFu, 0xAAu);
}

TEST_F(FlashImage, TheEndOfAnOperationInterruptsWithEopie) {
  EXPECT_EQ(call("flash_program_irq", {kSector2, 0x5A5A5A5Au}), 1u);
  EXPECT_EQ(word(kSector2), 0x5A5A5A5Au);
  EXPECT_EQ(board->read32(kFlashSr) & sr::EOP, 0u) << "the handler cleared it";
}

TEST_F(FlashImage, BsyHoldsTheCoreOnlyAtAFlashAccess) {
  // Polling from SRAM the core goes on (about 30 turns of its loop in the
  // 16 us), where from flash its first fetch waits for the end.
  EXPECT_EQ(call("flash_program_polled_from_sram", {kSector2, 0x600DF00Du}) & sr::ERRORS, 0u);
  EXPECT_GE(board->read32(board->symbol("g_sram_turns").value()), 10u);
  EXPECT_EQ(word(kSector2), 0x600DF00Du);
}

TEST_F(FlashImage, StrtReadsOneWhileItsEraseRuns) {
  // Started by writes alone, the core idle: STRT and BSY until the end.
  ASSERT_EQ(call("flash_program", {kSector3, 0, 4, 2}), 0u);
  const uint32_t cr = (1u << 1) | (3u << 3) | (2u << 8);
  board->write32(kFlashCr, cr | (1u << 16));
  EXPECT_EQ(board->read32(kFlashCr), cr | (1u << 16));
  EXPECT_NE(board->read32(kFlashSr) & sr::BSY, 0u);
  board->runCycles(250 * 1000 * kCyclesPerUs - 100);
  EXPECT_NE(board->read32(kFlashSr) & sr::BSY, 0u) << "not yet";
  board->runCycles(200);
  EXPECT_EQ(board->read32(kFlashSr) & sr::BSY, 0u);
  EXPECT_EQ(board->read32(kFlashCr), cr);
  EXPECT_TRUE(erased(kSector3, kSectorBytes));
}

}  // namespace
