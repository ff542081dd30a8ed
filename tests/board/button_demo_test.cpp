// The button demo image on the simulated board, pressed as its script says:
// every event line it prints, in order, at the simulated time the script
// calls for, stamped with a millis() that follows the simulated clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/cli.h"

namespace {

const std::string kImage = std::string(TAMSEL_FIRMWARE_DIR) + "/examples/button/button.elf";
// The presses that `make button-demo` uses too, beside the demo's source.
std::string script_path() {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind("/tests/board/")) + "/examples/button/presses.txt";
}
constexpr double kRunMs = 6000;

struct Expected {
  double ms;  // simulated time of the line
  const char *text;
};

// From the script, with the defaults: a press registers 60 ms after its
// last first pressed reading (the chatter restarts the interval), a release
// at once, a series 500 ms after its last release, a hold 500 ms after the
// first pressed reading, steps 400 ms apart from the hold on.
const std::vector<Expected> kEvents = {
    {170, "press"},
    {250, "release"},
    {250, "click"},
    {750, "single series, 1 click"},
    {860, "press"},
    {900, "release"},
    {900, "click"},
    {1060, "press"},
    {1100, "release"},
    {1100, "click"},
    {1600, "double series, 2 clicks"},
    {1710, "press"},
    {1730, "release"},
    {1730, "click"},
    {1860, "press"},
    {1880, "release"},
    {1880, "click"},
    {2010, "press"},
    {2030, "release"},
    {2030, "click"},
    {2530, "triple series, 3 clicks"},
    {2660, "press"},
    {3100, "hold after 0 clicks"},
    {3500, "step 1 of the hold"},
    {3900, "step 2 of the hold"},
    {4000, "release"},
    {4160, "press"},
    {4200, "release"},
    {4200, "click"},
    {4410, "press"},
    {4850, "hold after 1 click"},
    {5250, "step 1 of the hold"},
    {5450, "release"},
};

// The 1 ms tick's phase puts an event up to a millisecond either side of
// its nominal time; a line queued behind another one starts up to a line's
// transmission (under 1 ms at 256000 baud) later.
constexpr double kEarly = 1.5;
constexpr double kLate = 3.0;

struct EventLine {
  double sim_ms;
  long printed_ms;
  std::string text;
};

// "<ms> ms  <event>" lines, the banner aside.
std::vector<EventLine> event_lines(const std::vector<boardsim::UartLine> &lines) {
  std::vector<EventLine> out;
  for (const auto &l : lines) {
    const size_t sep = l.text.find(" ms  ");
    if (sep != std::string::npos) {
      out.push_back({l.ms, std::strtol(l.text.c_str(), nullptr, 10), l.text.substr(sep + 5)});
    }
  }
  return out;
}

// One run of several simulated seconds serves every check.
TEST(ButtonDemo, PrintsEveryScriptedEventAtItsTime) {
  std::ifstream script(script_path());
  ASSERT_TRUE(script) << script_path();
  boardsim::BoardOptions options;
  std::string error;
  ASSERT_TRUE(boardsim::parseScriptFile(script, &options.pin_events, &error)) << error;
  boardsim::Board board(options);
  ASSERT_TRUE(board.loadElf(kImage, &error)) << error << " (build the firmware first)";
  const boardsim::RunResult r = board.runUntilMs(kRunMs);
  ASSERT_EQ(r.reason, boardsim::StopReason::CycleLimit) << r.detail;
  const std::vector<boardsim::UartLine> lines = board.uartLines(1);

  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().text, "button demo: PA0 to ground");
  EXPECT_LT(lines.front().ms, 100.0);

  const std::vector<EventLine> got = event_lines(lines);
  EXPECT_EQ(lines.size(), got.size() + 1) << "nothing but the banner and the events";
  EXPECT_EQ(got.size(), kEvents.size());
  for (size_t i = 0; i < std::min(got.size(), kEvents.size()); ++i) {
    EXPECT_EQ(got[i].text, kEvents[i].text) << "line " << i << " at " << got[i].sim_ms << " ms";
    EXPECT_GE(got[i].sim_ms, kEvents[i].ms - kEarly) << got[i].text;
    EXPECT_LE(got[i].sim_ms, kEvents[i].ms + kLate) << got[i].text;
  }

  // millis() starts with the tick, shortly after reset: it runs behind
  // the simulated clock by a small, constant amount.
  ASSERT_FALSE(got.empty());
  const double lag = got.front().sim_ms - static_cast<double>(got.front().printed_ms);
  EXPECT_GE(lag, 0.0);
  EXPECT_LT(lag, 5.0);
  for (const EventLine &e : got) {
    EXPECT_NEAR(e.sim_ms - static_cast<double>(e.printed_ms), lag, 2.0) << e.text << " at " << e.sim_ms;
  }
}

}  // namespace
