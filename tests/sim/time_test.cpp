// The simulator's time and the engine underneath it: code in RAM that
// changes under the engine (the store path workaround must keep the engine's
// invalidation of translated code), on the model test image.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "engine/store_path.h"

using namespace boardsim;

namespace {

constexpr uint64_t kCallLimit = 1'000'000;
// Free SRAM in the model image (its data sits far below).
constexpr uint32_t kCode = 0x20018000;
// Thumb encodings.
constexpr uint16_t kBxLr = 0x4770;
constexpr uint16_t movsR0(uint8_t imm) { return static_cast<uint16_t>(0x2000u | imm); }
constexpr uint16_t kStrhR1AtR0 = 0x8001;  // strh r1, [r0]

class CodeInRam : public ::testing::Test {
 protected:
  void SetUp() override {
    BoardOptions options;
    options.warnings_to_stderr = false;
    board = std::make_unique<Board>(options);
    std::string error;
    ASSERT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/model.elf", &error)) << error;
    ASSERT_EQ(board->runUntilSymbol("Idle", 1'000'000).reason, StopReason::AddressReached);
    // value(): movs r0, #1; bx lr.  patch(at, halfword): strh r1, [r0]; bx lr.
    const uint16_t code[] = {movsR0(1), kBxLr, kStrhR1AtR0, kBxLr};
    ASSERT_TRUE(board->writeBlock(kCode, code, sizeof code));
  }

  // value() a few times, so its translation is cached and chained.
  uint32_t value() {
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
      RunResult r;
      const auto got = board->call(kCode, {}, kCallLimit, &r);
      EXPECT_TRUE(got.has_value()) << stopReasonName(r.reason) << " " << r.detail;
      v = got.value_or(0xFFFFFFFFu);
    }
    return v;
  }

  std::unique_ptr<Board> board;
};

TEST_F(CodeInRam, AGuestStoreIntoRunningCodeIsSeenOnTheNextCall) {
  ASSERT_EQ(value(), 1u);
  const uint64_t locks_before = storePathWorkaroundCalls();
  RunResult r;
  ASSERT_TRUE(board->call(kCode + 4, {kCode, movsR0(2)}, kCallLimit, &r).has_value()) << r.detail;
  EXPECT_EQ(board->read16(kCode), movsR0(2));
  EXPECT_EQ(value(), 2u) << "the engine ran its stale translation of the patched code";
  // The store into a page of code went through the engine's invalidation
  // path, with the replacement lock in place when this build has it.
  if (kStorePathWorkaround) {
    EXPECT_GT(storePathWorkaroundCalls(), locks_before);
  }
}

TEST_F(CodeInRam, CodeTheSimulatorWritesIsSeenOnTheNextCall) {
  ASSERT_EQ(value(), 1u);
  ASSERT_TRUE(board->write16(kCode, movsR0(3)));
  EXPECT_EQ(value(), 3u);
  const uint16_t block[] = {movsR0(4)};
  ASSERT_TRUE(board->writeBlock(kCode, block, sizeof block));
  EXPECT_EQ(value(), 4u);
}

}  // namespace
