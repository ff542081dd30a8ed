// Pellory end to end: what its scenario files (tests/board/scenarios/) check
// by the line and by the millisecond, these check by the byte and by the
// edge: the bytes that frame each line, and the two indicators changing at
// one instant between the last line of a pass and the first of the next.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pellory_board.h"

using namespace boardsim;

namespace {

const Pin kPc6{2, 6}, kPc13{2, 13};

TEST(PelloryRun, EachLineIsOneDigitAndCrLf) {
  auto board = board_test::loadBoard();
  ASSERT_TRUE(board);
  board->runUntilMs(1010);
  const auto lines = board->uartLines(1);
  ASSERT_GE(lines.size(), 4u);
  const std::string text = board->uartText(1);
  EXPECT_EQ(text.substr(0, 12),
            lines[0].text + "\r\n" + lines[1].text + "\r\n" + lines[2].text + "\r\n" + lines[3].text + "\r\n");
}

TEST(PelloryRun, IndicatorsChangeAtOneInstantBetweenPasses) {
  auto board = board_test::loadBoard();
  ASSERT_TRUE(board);
  board->runUntilMs(3050);
  std::vector<PinChange> pc6, pc13;
  for (const PinChange &c : board->pinChanges()) {
    if (c.pin == kPc6) pc6.push_back(c);
    if (c.pin == kPc13) pc13.push_back(c);
  }
  // PC13 rises once at construction; then both toggle at ~1, 2 and 3 s.
  ASSERT_EQ(pc6.size(), 3u);
  ASSERT_EQ(pc13.size(), 4u);
  const auto lines = board->uartLines(1);
  for (size_t i = 0; i < pc6.size(); ++i) {
    const double ms6 = pc6[i].time_ps / 1e9, ms13 = pc13[i + 1].time_ps / 1e9;
    EXPECT_LT(std::fabs(ms13 - ms6), 0.01) << "pass " << i << ": within 10 us";
    // After the third line of the pass, before the first of the next.
    ASSERT_GT(lines.size(), 3 * i + 3);
    EXPECT_GT(ms6, lines[3 * i + 2].ms) << "pass " << i;
    EXPECT_LT(ms6, lines[3 * i + 3].ms) << "pass " << i;
  }
}

}  // namespace
