// Each kind of step on the scenario probe image, passing and failing: the
// status it gives, and what the failure block says was seen. Timeouts are
// counted in simulated time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardsim/cli.h"
#include "boardsim/scenario.h"
#include "png_rgb.h"
#include "scenario_files.h"

namespace {

using boardsim::ScenarioResult;
using namespace scenario_test;

ScenarioResult run(const std::string &dir, const std::string &board, const std::string &steps) {
  boardsim::Scenario s;
  boardsim::ScenarioError e;
  if (!boardsim::loadScenarioText(probeScenario("case", board, steps), dir + "/case.yaml", "", &s, &e)) {
    ADD_FAILURE() << e.text() << " (build the firmware first)";
    return ScenarioResult{};
  }
  return boardsim::runScenario(s);
}

constexpr const char *kReady = "  - wait-serial: {port: USART1, text: probe ready, timeout: 5ms}\n";
// Bytes that arrive before the firmware starts its port are lost, as on the
// chip: a ping follows the banner.
const std::string kPing = std::string(kReady) + "  - write-serial: {port: USART1, text: \"ping\\r\"}\n";

struct Case {
  const char *what;
  std::string board;
  std::string steps;
  int status;
  const char *seen;  // in the failure block's "seen:" line; "" when it passes
};

const std::vector<Case> kCases = {
    // Serial.
    {"a text on USART1", "", kReady, boardsim::kExitLimit, ""},
    {"a whole line on USART2, at its own rate", "",
     "  - wait-serial: {port: USART2, line: second port, timeout: 30ms}\n", boardsim::kExitLimit, ""},
    {"a text that never comes", "", "  - wait-serial: {port: USART1, text: never, timeout: 30ms}\n",
     boardsim::kExitTimeout, "probe ready"},
    {"a regular expression", "", kPing + "  - wait-serial: {port: USART1, regex: '^pong [0-9]+$'}\n",
     boardsim::kExitLimit, ""},
    {"a regular expression no line matches", "",
     kPing + "  - wait-serial: {port: USART1, regex: '^pong [2-9]$', timeout: 5ms}\n", boardsim::kExitTimeout,
     "pong 1"},
    {"the next line is another one", "",
     std::string(kReady) + "  - write-serial: {port: USART1, text: \"hello\\r\"}\n" +
         "  - wait-serial: {port: USART1, line: pong 1, next: true, timeout: 5ms}\n",
     boardsim::kExitStepFailed, "echo: hello"},
    {"a line before its window", "", "  - wait-serial: {port: USART1, text: ready, between: [5ms, 10ms]}\n",
     boardsim::kExitStepFailed, "the line at 0.8"},
    {"a line inside its window", "", "  - wait-serial: {port: USART1, text: ready, between: [0.5ms, 2ms]}\n",
     boardsim::kExitLimit, ""},
    {"a line soon after the one before", "",
     kPing + "  - wait-serial: {port: USART1, line: pong 1, gap: [0.5ms, 5ms]}\n", boardsim::kExitLimit, ""},
    {"a line later than its gap allows", "",
     kPing + "  - wait-serial: {port: USART1, line: pong 1, gap: [0ms, 0.5ms]}\n", boardsim::kExitTimeout,
     "nothing new on USART1"},
    {"a gap with no line before it", "", "  - wait-serial: {port: USART1, text: ready, gap: [0ms, 5ms]}\n",
     boardsim::kExitStepFailed, "no line found on USART1 before"},
    {"the firmware's own time in its line", "",
     std::string(kReady) + "  - delay: 10ms\n  - write-serial: {port: USART1, text: \"millis\\r\"}\n" +
         "  - wait-serial: {port: USART1, regex: '^([0-9]+) ms$', stamp: ms, timeout: 5ms}\n",
     boardsim::kExitLimit, ""},
    {"the firmware's time read in the wrong unit", "",
     std::string(kReady) + "  - delay: 10ms\n  - write-serial: {port: USART1, text: \"millis\\r\"}\n" +
         "  - wait-serial: {port: USART1, regex: '^([0-9]+) ms$', stamp: us, timeout: 5ms}\n",
     boardsim::kExitStepFailed, "the firmware's time is 0.01"},
    {"bytes written", "",
     std::string(kReady) + "  - write-serial: {port: USART1, bytes: [0x6F, 0x66, 0x66, 0x73, 0x65, 0x74, 0x0D]}\n"
                           "  - wait-serial: {port: USART1, line: '-5', timeout: 5ms}\n",
     boardsim::kExitLimit, ""},
    {"a port read by a terminal at another rate", "  baud: USART2=115200\n",
     "  - wait-serial: {port: USART2, line: second port, timeout: 30ms}\n", boardsim::kExitTimeout, ""},
    {"quiet after the banner", "", std::string(kReady) + "  - expect-no-serial: {port: USART1, for: 20ms}\n",
     boardsim::kExitLimit, ""},
    {"not quiet after a ping", "", kPing + "  - expect-no-serial: {port: USART1, for: 20ms}\n",
     boardsim::kExitStepFailed, "a byte (0x70)"},
    // Pins and keys.
    {"K0 driven low", "",
     "  - set-pin: {pin: PE4, level: low}\n  - wait-serial: {port: USART1, line: key K0, timeout: 100ms}\n",
     boardsim::kExitLimit, ""},
    {"a drive let go before the debounce ends", "",
     std::string(kReady) + "  - set-pin: {pin: PE4, level: low}\n  - delay: 10ms\n  - release-pin: {pin: PE4}\n" +
         "  - expect-no-serial: {port: USART1, for: 150ms}\n",
     boardsim::kExitLimit, ""},
    {"K1 pressed and let go", "",
     "  - press: {key: K1}\n  - wait-serial: {port: USART1, line: key K1, timeout: 100ms}\n"
     "  - release: {key: K1}\n  - expect-pin: {pin: PE3, level: high}\n",
     boardsim::kExitLimit, ""},
    {"WK_UP pressed to 3.3 V", "",
     "  - press: {key: WK_UP}\n  - expect-pin: {pin: PA0, level: high}\n"
     "  - wait-serial: {port: USART1, line: key WK_UP, timeout: 100ms}\n",
     boardsim::kExitLimit, ""},
    {"a click", "", "  - click: {key: K0, hold: 100ms}\n  - wait-serial: {port: USART1, line: key K0, timeout: 1ms}\n",
     boardsim::kExitLimit, ""},
    {"a click too short for the debounce", "",
     std::string(kReady) + "  - click: {key: K0, hold: 30ms}\n  - expect-no-serial: {port: USART1, for: 100ms}\n",
     boardsim::kExitLimit, ""},
    {"a pin by name, pressed high", "",
     "  - click: {pin: PA0, level: high, hold: 100ms}\n  - wait-serial: {port: USART1, line: key WK_UP}\n",
     boardsim::kExitLimit, ""},
    {"a pin at its level", "", std::string(kReady) + "  - expect-pin: {pin: PC13, level: high}\n", boardsim::kExitLimit,
     ""},
    {"a pin at the other level", "", std::string(kReady) + "  - expect-pin: {pin: PC13, level: low}\n",
     boardsim::kExitStepFailed, "high"},
    {"a pin that follows a press", "",
     std::string(kReady) + "  - press: {key: K0}\n  - wait-pin: {pin: PC13, level: low, timeout: 10ms}\n",
     boardsim::kExitLimit, ""},
    {"a pin that never changes", "", std::string(kReady) + "  - wait-pin: {pin: PC13, level: low, timeout: 20ms}\n",
     boardsim::kExitTimeout, "high all along"},
    {"a pin that changes before its window", "",
     std::string(kReady) + "  - press: {key: K0}\n  - wait-pin: {pin: PC13, level: low, between: [20ms, 30ms]}\n",
     boardsim::kExitStepFailed, "low from"},
    {"the wave's frequency", "", std::string(kReady) + "  - expect-frequency: {pin: PA6, hz: 250, window: 40ms}\n",
     boardsim::kExitLimit, ""},
    {"a frequency the wave does not have", "",
     std::string(kReady) + "  - expect-frequency: {pin: PA6, hz: 300, tolerance: 10%, window: 40ms}\n",
     boardsim::kExitStepFailed, "Hz over 9 periods, duty 25.00 %"},
    {"the frequency of a pin that never changes", "",
     std::string(kReady) + "  - expect-frequency: {pin: PC13, hz: 250, window: 20ms}\n", boardsim::kExitStepFailed,
     "no full period"},
    {"the wave's frequency over a window in the past", "",
     std::string(kReady) + "  - delay: 60ms\n  - expect-frequency: {pin: PA6, hz: 250, from: 5ms, window: 40ms}\n",
     boardsim::kExitLimit, ""},
    {"the wave's duty", "", std::string(kReady) + "  - expect-duty: {pin: PA6, percent: 25, window: 40ms}\n",
     boardsim::kExitLimit, ""},
    {"a duty the wave does not have", "",
     std::string(kReady) + "  - expect-duty: {pin: PA6, percent: 50, tolerance: 5, window: 40ms}\n",
     boardsim::kExitStepFailed, "duty 25.00 %"},
    // Time.
    {"a delay, then a time after it", "", "  - delay: 20ms\n  - wait-until: 30ms\n", boardsim::kExitLimit, ""},
    {"a time already gone", "", "  - delay: 20ms\n  - wait-until: 10ms\n", boardsim::kExitStepFailed, "at 20.0"},
    {"the core reaches main", "", "  - wait-symbol: {symbol: main, timeout: 5ms}\n", boardsim::kExitLimit, ""},
    {"a function reached on a press", "",
     "  - press: {key: K0}\n  - wait-symbol: {symbol: keyPressed, timeout: 100ms}\n", boardsim::kExitLimit, ""},
    {"a function never reached", "", "  - wait-symbol: {symbol: keyPressed, timeout: 30ms}\n", boardsim::kExitTimeout,
     "not reached"},
    // Memory.
    {"USART1's divider for 115200 baud at 84 MHz", "",
     std::string(kReady) + "  - expect-memory: {address: 0x40011008, size: 4, value: 0x2D9}\n", boardsim::kExitLimit,
     ""},
    {"a divider the port does not have", "",
     std::string(kReady) + "  - expect-memory: {address: 0x40011008, value: 0x2DA}\n", boardsim::kExitStepFailed,
     "0x000002D9"},
    {"a counter after a ping", "",
     kPing + "  - wait-serial: {port: USART1, line: pong 1}\n  - expect-symbol: {symbol: g_pings, value: 1}\n",
     boardsim::kExitLimit, ""},
    {"a signed global", "", std::string(kReady) + "  - expect-symbol: {symbol: g_offset, value: -5}\n",
     boardsim::kExitLimit, ""},
    {"a signed global with another value", "",
     std::string(kReady) + "  - expect-symbol: {symbol: g_offset, value: 5}\n", boardsim::kExitStepFailed, "0xFFFB"},
    // The touch panel: a touch goes on for its hold, no less, no more; a
    // board without a touch controller cannot be touched.
    {"a touch of the panel, over at its hold's end", "",
     "  - touch: {x: 120, y: 160, hold: 20ms}\n  - wait-until: 20.001ms\n", boardsim::kExitLimit, ""},
    {"a touch of the panel, not over before", "", "  - touch: {x: 120, y: 160, hold: 20ms}\n  - wait-until: 19.999ms\n",
     boardsim::kExitStepFailed, "at 20.0"},
    {"a touch of a board without a touch controller", "  touch-pins: none\n", "  - touch: {x: 120, y: 160}\n",
     boardsim::kExitStepFailed, "the board has no touch controller"},
    // Reset and faults.
    // The reset button: RCC_CSR keeps the power-on flags (PORRSTF, PINRSTF,
    // BORRSTF: 0x0E000000) and gains no software reset's SFTRSTF.
    {"a reset starts the firmware again", "",
     kPing + "  - wait-serial: {port: USART1, line: pong 1}\n  - reset: {}\n"
             "  - wait-serial: {port: USART1, text: probe ready, timeout: 5ms}\n"
             "  - expect-symbol: {symbol: g_pings, value: 0}\n"
             "  - expect-memory: {address: 0x40023874, size: 4, value: 0x0E000000}\n",
     boardsim::kExitLimit, ""},
    {"a fault in the firmware", "",
     std::string(kReady) + "  - write-serial: {port: USART1, text: \"fault\\r\"}\n  - delay: 10ms\n",
     boardsim::kExitFault, "the core stopped"},
};

TEST(ScenarioSteps, EachKindPassesAndFails) {
  const std::string dir = freshFolder("steps");
  for (const Case &c : kCases) {
    const ScenarioResult r = run(dir, c.board, c.steps);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.block;
    if (c.status == boardsim::kExitLimit) {
      EXPECT_EQ(r.block, "") << c.what;
      continue;
    }
    const size_t seen = r.block.find("  seen:     ");
    ASSERT_NE(seen, std::string::npos) << c.what << "\n" << r.block;
    EXPECT_NE(r.block.find(c.seen, seen), std::string::npos) << c.what << "\n" << r.block;
  }
}

// The failure block: the step as written with its place, what it waited
// for, what came, the time; the one-line message names the step.
TEST(ScenarioSteps, FailureBlockNamesTheStepAndWhatWasSeen) {
  const std::string dir = freshFolder("block");
  const ScenarioResult r =
      run(dir, "", std::string(kReady) + "  - wait-serial: {port: USART1, text: never, timeout: 30ms}\n");
  EXPECT_EQ(r.status, boardsim::kExitTimeout);
  EXPECT_EQ(r.failed_step, 1);
  EXPECT_EQ(r.step_line, 5);
  EXPECT_EQ(r.message, "step 2 (line 5) wait-serial: timed out");
  EXPECT_NE(r.block.find("step 2 of 2, line 5: {wait-serial: {port: USART1, text: never, timeout: 30ms}}"),
            std::string::npos)
      << r.block;
  EXPECT_NE(r.block.find("expected: a line holding \"never\" on USART1 within 30.000 ms"), std::string::npos)
      << r.block;
  EXPECT_NE(r.block.find("nothing new on USART1"), std::string::npos) << r.block;
  // The banner's line ends at 1.95 ms, seen at the end of that slice.
  EXPECT_NE(r.block.find("at:       32.000 ms simulated"), std::string::npos) << r.block;
}

// A timeout is simulated time from the step's start, whatever the host
// takes: the run ends within a slice of it.
TEST(ScenarioSteps, TimeoutsAreSimulatedTime) {
  const std::string dir = freshFolder("timeouts");
  const struct {
    const char *timeout;
    double end_ms;  // after the 3 ms delay
  } cases[] = {{"7ms", 10}, {"250us", 3.25}, {"0.1s", 103}};
  for (const auto &c : cases) {
    const ScenarioResult r = run(
        dir, "", std::string("  - delay: 3ms\n  - wait-pin: {pin: PC13, level: low, timeout: ") + c.timeout + "}\n");
    EXPECT_EQ(r.status, boardsim::kExitTimeout) << c.timeout;
    EXPECT_GE(static_cast<double>(r.end_ps) / 1e9, c.end_ms) << c.timeout;
    EXPECT_LT(static_cast<double>(r.end_ps) / 1e9, c.end_ms + 0.01) << c.timeout;
  }
}

// The display: a picture of it, and one compared with pictures made here
// (the probe leaves the display dark, so the panel shows black).
TEST(ScenarioSteps, ScreenshotAndExpectScreen) {
  const std::string dir = freshFolder("screen");
  std::vector<uint8_t> black(3 * boardsim::kLcdWidth * boardsim::kLcdHeight, 0), marked = black;
  marked[3 * (10 * boardsim::kLcdWidth + 20)] = 200;  // one red pixel at (20, 10)
  ASSERT_EQ(tools::writePngRgb(dir + "/black.png", boardsim::kLcdWidth, boardsim::kLcdHeight, black.data()), "");
  ASSERT_EQ(tools::writePngRgb(dir + "/marked.png", boardsim::kLcdWidth, boardsim::kLcdHeight, marked.data()), "");
  ScenarioResult r = run(dir, "",
                         "  - delay: 5ms\n  - screenshot: {file: shot.png}\n"
                         "  - expect-screen: {file: black.png}\n");
  EXPECT_EQ(r.status, boardsim::kExitLimit) << r.block;
  int w = 0, h = 0;
  std::vector<uint8_t> shot;
  EXPECT_EQ(tools::readPngRgb(dir + "/shot.png", w, h, shot), "");
  EXPECT_EQ(shot, black);

  r = run(dir, "", "  - expect-screen: {file: marked.png, tolerance: 199}\n");
  EXPECT_EQ(r.status, boardsim::kExitStepFailed) << "a difference of 200 is above 199";
  r = run(dir, "", "  - expect-screen: {file: marked.png, tolerance: 200}\n");
  EXPECT_EQ(r.status, boardsim::kExitLimit) << r.block;
  r = run(dir, "", "  - expect-screen: {file: marked.png, diff: diff.png}\n");
  EXPECT_EQ(r.status, boardsim::kExitStepFailed);
  EXPECT_NE(r.block.find("1 pixels differ (by up to 200), the first at (20, 10): 000000 on the board, C80000"),
            std::string::npos)
      << r.block;
  // The board's picture dimmed (black stays black), the differing pixel red.
  std::vector<uint8_t> diff, want(marked.size(), 0);
  want[3 * (10 * boardsim::kLcdWidth + 20)] = 255;
  ASSERT_EQ(tools::readPngRgb(dir + "/diff.png", w, h, diff), "");
  EXPECT_EQ(diff, want);
}

// A real picture: the display demo's first page, complete at 750 ms, is its
// host golden image pixel for pixel (and not the next page's).
TEST(ScenarioSteps, TheDisplayDemosFirstPage) {
  const std::string dir = freshFolder("tft");
  const std::string golden = std::string(CANVAS_GOLDEN_DIR) + "/panel-shapes-rot";
  const std::string text = "name: display\nimage: " + std::string(TAMSEL_FIRMWARE_DIR) +
                           "/examples/tft/tft.elf\nsteps:\n  - wait-until: 750ms\n  - screenshot: page.png\n"
                           "  - expect-screen: {file: " +
                           golden + "0.png}\n  - expect-screen: {file: " + golden + "1.png, diff: diff.png}\n";
  boardsim::Scenario s;
  boardsim::ScenarioError e;
  ASSERT_TRUE(boardsim::loadScenarioText(text, dir + "/tft.yaml", "", &s, &e)) << e.text();
  const ScenarioResult r = boardsim::runScenario(s);
  EXPECT_EQ(r.status, boardsim::kExitStepFailed) << r.block;
  EXPECT_EQ(r.failed_step, 3) << r.block;
  EXPECT_NE(r.block.find("pixels differ"), std::string::npos) << r.block;
  int w = 0, h = 0;
  std::vector<uint8_t> page, want;
  ASSERT_EQ(tools::readPngRgb(dir + "/page.png", w, h, page), "");
  ASSERT_EQ(tools::readPngRgb(golden + "0.png", w, h, want), "");
  EXPECT_TRUE(page == want) << "the screenshot is the picture expect-screen passed";
  EXPECT_TRUE(std::filesystem::exists(dir + "/diff.png"));
}

}  // namespace
