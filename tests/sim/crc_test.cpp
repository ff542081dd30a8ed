// The CRC calculation unit against RM0090's definition: the CRC-32
// polynomial 0x04C11DB7 over whole 32-bit words, most significant bit
// first, from 0xFFFFFFFF after CR.RESET; IDR kept across RESET; the
// 4-cycle computation stalling the next access to DR.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "crc_reference.h"
#include "image_call.h"

using namespace boardsim;

namespace {

constexpr uint64_t kCallLimit = 1'000'000;
constexpr uint32_t kCrcDr = 0x40023000, kCrcIdr = 0x40023004;
constexpr uint32_t kScratch = 0x20010000;  // above the image's data

using test_support::referenceCrc;

class CrcUnit : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(board = test_support::bootImage(std::string(SIM_IMAGE_DIR) + "/crc.elf")); }
  uint32_t call(const std::string &fn, std::vector<uint32_t> args) {
    return test_support::callImage(*board, fn, args, kCallLimit).value_or(0xDEADBEEFu);
  }
  uint32_t crcOf(const std::vector<uint32_t> &words) {
    if (!words.empty()) {
      EXPECT_TRUE(board->writeBlock(kScratch, words.data(), words.size() * 4));
    }
    return call("crc_of", {kScratch, static_cast<uint32_t>(words.size())});
  }
  std::unique_ptr<Board> board;
};

TEST_F(CrcUnit, WordsCombineAsTheManualDefinesIt) {
  // The known vector first (this unit's algorithm on one word), then words
  // whose bits reach every path of the shift: none set, all set, the top
  // and bottom bits alone, and a longer run.
  EXPECT_EQ(crcOf({0x12345678u}), 0xDF8A8A2Bu);
  const std::vector<std::vector<uint32_t>> cases = {
      {},
      {0x00000000u},
      {0xFFFFFFFFu},
      {0x80000000u},
      {0x00000001u},
      {0x12345678u, 0x9ABCDEF0u},
      {0xDEADBEEFu, 0x00000000u, 0xFFFFFFFFu, 0x04C11DB7u, 0x55AA55AAu, 0x01020304u},
  };
  for (const auto &words : cases) EXPECT_EQ(crcOf(words), referenceCrc(words)) << words.size() << " words";
}

TEST_F(CrcUnit, ResetStartsAgainAndLeavesIdrAlone) {
  // IDR keeps a byte (bits 8..31 reserved); RESET reloads DR only.
  EXPECT_EQ(call("crc_then_idr", {0x12345678u, 0x1A5u}), 0xDF8A8A2Bu);
  EXPECT_EQ(board->read32(board->symbol("g_idr").value()), 0xA5u);
  EXPECT_EQ(board->read32(kCrcIdr), 0xA5u);
  // A byte or halfword access is not taken: the registers are words only.
  const uint32_t before = board->read32(kCrcDr);
  board->write8(kCrcDr, 0x12);
  board->write16(kCrcDr, 0x1234);
  EXPECT_EQ(board->read32(kCrcDr), before);
}

TEST_F(CrcUnit, AnAccessToDrWaitsForTheComputation) {
  // The store pipelines after the load before it (1 cycle), so the next
  // access comes 1 cycle into the 4-cycle computation: it waits 3. The
  // same pair of accesses to IDR computes nothing and waits for nothing.
  for (const char *pair : {"store_load_cycles", "store_store_cycles"}) {
    const uint32_t plain = call(pair, {kCrcIdr, 0x5Au});
    const uint32_t computing = call(pair, {kCrcDr, 0x5Au});
    EXPECT_EQ(computing, plain + 3) << pair;
  }
}

}  // namespace
