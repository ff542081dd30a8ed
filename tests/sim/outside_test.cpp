// The outside world of a pin: presses over drives and pulls. Each scenario
// is given as command-line options and must come out the same through the
// command line's events in BoardOptions, through Board::schedulePin after
// construction, and through Board::schedulePress: the library behaves as
// the command line does.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/cli.h"

using namespace boardsim;

namespace {

constexpr Pin kPin{4, 7};  // PE7: the model image leaves it alone
constexpr double kEndMs = 6.0;

// Level changes of kPin after its set-up at reset: (ms, level).
using Changes = std::vector<std::pair<double, bool>>;

Changes changesOf(const Board &board) {
  Changes out;
  for (const PinChange &c : board.pinChanges())
    if (c.pin == kPin && c.time_ps > 500'000'000ull) out.emplace_back(static_cast<double>(c.time_ps) / 1e9, c.level);
  return out;
}

std::unique_ptr<Board> startBoard(BoardOptions options) {
  options.warnings_to_stderr = false;
  auto board = std::make_unique<Board>(options);
  std::string error;
  EXPECT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/model.elf", &error)) << error;
  return board;
}

Changes run(Board &board) {
  EXPECT_EQ(board.runUntilMs(kEndMs).reason, StopReason::CycleLimit);
  return changesOf(board);
}

std::string show(const Changes &c) {
  std::string s;
  for (const auto &[ms, level] : c) s += " " + std::to_string(ms) + (level ? ":1" : ":0");
  return s.empty() ? " (none)" : s;
}

bool same(const Changes &a, const Changes &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::fabs(a[i].first - b[i].first) > 0.001 || a[i].second != b[i].second) return false;
  return true;
}

struct Scenario {
  const char *name;
  std::vector<std::string> options;
  Changes expected;
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

class Outside : public ::testing::TestWithParam<Scenario> {};

TEST_P(Outside, SameThroughOptionsScheduleAndPress) {
  const Scenario &s = GetParam();
  std::vector<std::string> args{"boardsim"};
  args.insert(args.end(), s.options.begin(), s.options.end());
  args.push_back("x.elf");
  CliConfig config;
  std::string error;
  ASSERT_TRUE(parseCommandLine(args, &config, &error)) << error;

  auto from_options = startBoard(config.board);
  const Changes by_options = run(*from_options);
  EXPECT_TRUE(same(by_options, s.expected)) << "options:" << show(by_options) << "\nexpected:" << show(s.expected);

  BoardOptions plain;
  auto scheduled = startBoard(plain);
  for (const PinEvent &e : config.board.pin_events) scheduled->schedulePin(e);
  const Changes by_schedule = run(*scheduled);
  EXPECT_TRUE(same(by_schedule, s.expected)) << "schedulePin:" << show(by_schedule);

  // Presses again through schedulePress, the rest through schedulePin (the
  // command line lists each press's end right after its start).
  auto pressed = startBoard(plain);
  const std::vector<PinEvent> &events = config.board.pin_events;
  for (size_t i = 0; i < events.size(); ++i) {
    const PinEvent &e = events[i];
    if (e.kind == PinEvent::PressLow || e.kind == PinEvent::PressHigh) {
      ASSERT_LT(i + 1, events.size());
      pressed->schedulePress(e.pin, e.at_ms, events[++i].at_ms, e.kind == PinEvent::PressHigh);
    } else {
      pressed->schedulePin(e);
    }
  }
  const Changes by_press = run(*pressed);
  EXPECT_TRUE(same(by_press, s.expected)) << "schedulePress:" << show(by_press);
}

const Scenario kScenarios[] = {
    {"PressReturnsToTheDrive", {"--drive", "PE7=high", "--press", "PE7@1-2"}, {{1, false}, {2, true}}},
    {"PressHighReturnsToTheLowDrive", {"--drive", "PE7=low", "--press", "PE7@1-2=high"}, {{1, true}, {2, false}}},
    {"PressReturnsToThePull", {"--pull", "PE7=down", "--press", "PE7@1-2=high"}, {{1, true}, {2, false}}},
    {"OverlappingPressesHoldTheirUnion", {"--pull", "PE7=up", "--press", "PE7@1-3,2-4"}, {{1, false}, {4, true}}},
    {"OverlappingPressOptions", {"--pull", "PE7=up", "--press", "PE7@2-4", "--press", "PE7@1-3"},
     {{1, false}, {4, true}}},
    {"TouchingPressesHoldWithoutAGap", {"--pull", "PE7=up", "--press", "PE7@1-2,2-3"}, {{1, false}, {3, true}}},
    {"PressInsideAPress", {"--pull", "PE7=up", "--press", "PE7@1-5,2-3"}, {{1, false}, {5, true}}},
    // A drive set during a press shows once the press ends; none then
    // returns the pin to its pull.
    {"DriveChangedDuringAPress", {"--pull", "PE7=up", "--press", "PE7@1-3", "--drive", "PE7=low@2", "--drive", "PE7=none@4"},
     {{1, false}, {4, true}}},
    {"PressOverADriveThatEndsDuringIt", {"--drive", "PE7=high", "--drive", "PE7=none@2", "--pull", "PE7=down", "--press",
                                         "PE7@1-3=high", "--press", "PE7@4-5=high"},
     {{3, false}, {4, true}, {5, false}}},
};

INSTANTIATE_TEST_SUITE_P(Board, Outside, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

// Presses to both levels at once are refused on the command line; the
// library lets the level pressed most recently win, and the pin goes back
// to the earlier press, then to its pull.
TEST(OutsidePress, LevelPressedMostRecentlyWins) {
  BoardOptions plain;
  auto board = startBoard(plain);
  board->schedulePin(PinEvent{kPin, PinEvent::PullUp, 0});
  board->schedulePress(kPin, 1, 4);
  board->schedulePress(kPin, 2, 3, true);
  const Changes got = run(*board);
  const Changes want{{1, false}, {2, true}, {3, false}, {4, true}};
  EXPECT_TRUE(same(got, want)) << show(got);
}

// A press end without its press (a library caller's mistake) changes nothing.
TEST(OutsidePress, EndWithoutAPressIsIgnored) {
  BoardOptions plain;
  auto board = startBoard(plain);
  board->schedulePin(PinEvent{kPin, PinEvent::PullUp, 0});
  board->schedulePin(PinEvent{kPin, PinEvent::PressLowEnd, 1});
  board->schedulePress(kPin, 2, 3);
  const Changes got = run(*board);
  const Changes want{{2, false}, {3, true}};
  EXPECT_TRUE(same(got, want)) << show(got);
}

}  // namespace
