// Pellory end to end on the simulated board: the three lines of a pass with
// their timing, the indicators, readings changed by pins held or pulled from
// outside, and a board without a crystal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chip_regs.h"
#include "pellory_board.h"

using namespace boardsim;

namespace {

const Pin kPc6{2, 6}, kPc13{2, 13};

bool isHexDigit(const std::string &s) {
  return s.size() == 1 && ((s[0] >= '0' && s[0] <= '9') || (s[0] >= 'A' && s[0] <= 'F'));
}

std::vector<PinEvent> onPins(std::vector<uint8_t> pins, PinEvent::Kind kind) {
  std::vector<PinEvent> events;
  for (uint8_t pin : pins) events.push_back({Pin{2, pin}, kind, 0.0});
  return events;
}

struct Scenario {
  const char *name;
  BoardOptions options;
  std::vector<const char *> lines;  // nullptr: any one hex digit
  uint32_t brr;
};

std::vector<Scenario> scenarios() {
  BoardOptions plain;
  BoardOptions pc9_low;
  pc9_low.pin_events = onPins({9}, PinEvent::DriveLow);
  BoardOptions pulled_up;
  pulled_up.pin_events = onPins({8, 9, 10, 11}, PinEvent::PullUp);
  BoardOptions pulled_down;
  pulled_down.pin_events = onPins({8, 9, 10, 11}, PinEvent::PullDown);
  BoardOptions no_crystal;
  no_crystal.hse_hz = std::nullopt;
  return {
      {"nothing on the pins", plain, {"3", "C", nullptr, "3"}, 0x148},
      {"PC9 held low", pc9_low, {"1", "C", nullptr, "1"}, 0x148},
      {"inputs pulled up", pulled_up, {"3", "C", "F", "3"}, 0x148},
      {"inputs pulled down", pulled_down, {"3", "C", "0", "3"}, 0x148},
      {"no crystal: 16 MHz, no tick", no_crystal, {"3", "C", nullptr, "3"}, 0x3E},
  };
}

TEST(PelloryRun, LinesOfAPass) {
  for (const Scenario &s : scenarios()) {
    auto board = board_test::loadBoard(s.options);
    ASSERT_TRUE(board) << s.name;
    board->runUntilMs(1010);
    const auto lines = board->uartLines(1);
    ASSERT_GE(lines.size(), 4u) << s.name;
    for (size_t i = 0; i < s.lines.size(); ++i) {
      if (s.lines[i] != nullptr) {
        EXPECT_EQ(lines[i].text, s.lines[i]) << s.name << ", line " << i;
      } else {
        EXPECT_TRUE(isHexDigit(lines[i].text)) << s.name << ", line " << i << ": " << lines[i].text;
      }
    }
    // Each line is one digit and CR LF; nothing else is on the line.
    const std::string text = board->uartText(1);
    EXPECT_EQ(text.substr(0, 9), lines[0].text + "\r\n" + lines[1].text + "\r\n" + lines[2].text + "\r\n") << s.name;
    // The first line leaves right after init; the next two 500 ms apart
    // (delay(500) lasts more than 499 ms and at most 500 ms). Without a
    // crystal, init includes the crystal's time-out: 4098 polls of RCC_CR at
    // 16 MHz, about 9 cycles each by the core's instruction timing (2.3 ms).
    EXPECT_LT(lines[0].ms, s.options.hse_hz ? 2.0 : 3.0) << s.name;
    EXPECT_NEAR(lines[1].ms - lines[0].ms, 500.0, 1.0) << s.name;
    EXPECT_NEAR(lines[2].ms - lines[1].ms, 500.0, 1.0) << s.name;
    EXPECT_LT(lines[3].ms - lines[2].ms, 1.0) << s.name << ": no wait between passes";
    EXPECT_EQ(board->read32(board_test::kUsart1 + board_test::kBrr), s.brr) << s.name;
  }
}

// PC6 and PC13 change together at the end of each pass and are always in
// opposite states.
TEST(PelloryRun, IndicatorsToggleOncePerPassInOppositeStates) {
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
  EXPECT_TRUE(pc13[0].level);
  EXPECT_LT(pc13[0].time_ps, 1'000'000'000ull) << "before main's first millisecond";
  const auto lines = board->uartLines(1);
  for (size_t i = 0; i < pc6.size(); ++i) {
    const double ms6 = pc6[i].time_ps / 1e9, ms13 = pc13[i + 1].time_ps / 1e9;
    EXPECT_NEAR(ms6, 1000.0 * (i + 1), 3.0) << "pass " << i;
    EXPECT_LT(std::fabs(ms13 - ms6), 0.01) << "pass " << i;
    EXPECT_NE(pc6[i].level, pc13[i + 1].level) << "pass " << i;
    EXPECT_EQ(pc6[i].level, i % 2 == 0) << "pass " << i << ": PC6 high after odd passes";
    // Between the third line of the pass and the first of the next.
    ASSERT_GT(lines.size(), 3 * i + 3);
    EXPECT_GT(ms6, lines[3 * i + 2].ms) << "pass " << i;
    EXPECT_LT(ms6, lines[3 * i + 3].ms) << "pass " << i;
  }
  EXPECT_NE(board->pinLevel(kPc6), board->pinLevel(kPc13));
}

}  // namespace
