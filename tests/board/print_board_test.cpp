// print(double, digits) on the target, where unsigned long is 32 bits and
// doubles are library arithmetic: the table of ties, near-ties and limits,
// then random values against the exact decimal (the host tests' reference,
// at 32 bits).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "../unit/float_text.h"
#include "pellory_board.h"

using namespace board_test;

namespace {

class PrintFloatOnTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    board = loadBoard({}, firmwareImage("tests/board/images/print_probe/print_probe.elf"));
    ASSERT_TRUE(board);
    const auto r = board->runUntilSymbol("main", 2'000'000);
    ASSERT_EQ(r.reason, boardsim::StopReason::AddressReached) << r.detail;
  }

  /// print(value, digits) on the target: the text, and whether the count it
  /// returned is the text's length.
  std::string print(double value, unsigned digits, bool *count_matches) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    boardsim::RunResult r;
    const auto n = board->call("probe_print_double",
                               {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), digits}, 5'000'000, &r);
    EXPECT_TRUE(n.has_value()) << boardsim::stopReasonName(r.reason) << " " << r.detail;
    char text[272] = {};
    board->readBlock(*board->symbol("probe_text"), text, sizeof text - 1);
    *count_matches = n.value_or(0) == std::strlen(text);
    return text;
  }

  board_test::BoardPtr board;
};

TEST_F(PrintFloatOnTarget, TiesNearTiesAndLimits) {
  for (const float_text::Case &c : float_text::cases()) {
    bool count_matches = false;
    EXPECT_EQ(print(c.value, c.digits, &count_matches), c.text(32)) << c.what;
    EXPECT_TRUE(count_matches) << c.what;
  }
}

TEST_F(PrintFloatOnTarget, RandomValuesAreTheExactDecimalRounded) {
  constexpr uint64_t kSeed = 7;
  std::mt19937_64 rng(kSeed);
  int failures = 0;
  for (int i = 0; i < 400 && failures < 10; ++i) {
    const float_text::Draw d = float_text::randomCase(rng);
    bool count_matches = false;
    const std::string got = print(d.value, d.digits, &count_matches);
    const std::string want = float_text::reference(d.value, d.digits, 32);
    if (got != want || !count_matches) {
      ++failures;
      ADD_FAILURE() << "case " << i << " of seed " << kSeed << ": " << std::hexfloat << d.value << " at " << d.digits
                    << " digits: got " << got << ", want " << want << (count_matches ? "" : " (count differs)");
    }
  }
}

}  // namespace
