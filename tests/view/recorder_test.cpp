// The recorder: a person's actions as a scenario file, each at its
// simulated time, in the file format the scenario runner reads.
#include <gtest/gtest.h>

#include "recorder.h"

namespace {

using boardsim::Pin;
using boardsim::view::ScenarioRecorder;
using boardsim::view::scenarioTime;
using boardsim::view::yamlQuoted;

constexpr uint64_t kMs = 1'000'000'000ull;

TEST(ViewRecorder, TimesKeepEveryPicosecondAndNoTrailingZero) {
  const std::pair<uint64_t, const char *> cases[] = {
      {0, "0ms"}, {1500 * kMs, "1500ms"}, {2 * kMs + 125, "2.000000125ms"}, {kMs / 2, "0.5ms"}, {1, "0.000000001ms"},
  };
  for (const auto &[ps, text] : cases) EXPECT_EQ(scenarioTime(ps), text) << ps;
}

TEST(ViewRecorder, QuotedTextEscapesWhatYamlWould) {
  EXPECT_EQ(yamlQuoted("hi\r\n"), R"("hi\r\n")");
  EXPECT_EQ(yamlQuoted("say \"x\" \\ \t"), R"("say \"x\" \\ \t")");
  EXPECT_EQ(yamlQuoted(std::string("\x01\x7f\xc3\xa9", 4)), R"("\x01\x7F\xC3\xA9")");
}

TEST(ViewRecorder, ActionsBecomeStepsAtTheirTimes) {
  ScenarioRecorder r;
  r.key(5 * kMs, "K0", true);  // not recording yet: ignored
  r.start("app.elf", {{"seed", "7"}, {"press", "PA0@1-2"}, {"no-crystal", "true"}, {"press", "PA0@5-6"}});
  EXPECT_TRUE(r.recording());
  r.serial(0, 2, {'h'});        // at time 0: no wait before it
  r.serial(0, 2, {'i', '\r'});  // the same time and port: the same step
  r.key(100 * kMs, "K0", true);
  r.force(100 * kMs, Pin{0, 0}, "low");  // the same time: one wait
  r.serial(100 * kMs, 1, {'x'});
  r.key(250 * kMs + 7, "K0", false);
  r.force(260 * kMs, Pin{0, 0}, "none");
  r.reset(300 * kMs);  // time starts again from 0
  r.key(0, "WK_UP", true);
  r.key(20 * kMs, "WK_UP", false);
  EXPECT_EQ(r.stop(40 * kMs), R"(# Recorded in boardsim --view on app.elf
name: "recorded session"
board:
  seed: "7"
  press:
    - "PA0@1-2"
    - "PA0@5-6"
  no-crystal: true
steps:
  - write-serial: {port: USART2, text: "hi\r"}
  - wait-until: 100ms
  - press: {key: K0}
  - set-pin: {pin: PA0, level: low}
  - write-serial: {port: USART1, text: "x"}
  - wait-until: 250.000000007ms
  - release: {key: K0}
  - wait-until: 260ms
  - release-pin: {pin: PA0}
  - wait-until: 300ms
  - reset: {}
  - press: {key: WK_UP}
  - wait-until: 20ms
  - release: {key: WK_UP}
  - wait-until: 40ms
)");
  EXPECT_FALSE(r.recording());
}

// A touch is one step at its press, its hold known at the release; one
// still held when the recording stops is held to the end.
TEST(ViewRecorder, ATouchIsOneStepWithItsHold) {
  ScenarioRecorder r;
  r.start("touch.elf", {});
  r.touchDown(50 * kMs, 10, 20);
  r.touchUp(80 * kMs);
  r.key(100 * kMs, "K0", true);
  r.touchDown(120 * kMs, 239, 319);
  EXPECT_EQ(r.stop(150 * kMs), R"(# Recorded in boardsim --view on touch.elf
name: "recorded session"
steps:
  - wait-until: 50ms
  - touch: {x: 10, y: 20, hold: 30ms}
  - wait-until: 100ms
  - press: {key: K0}
  - wait-until: 120ms
  - touch: {x: 239, y: 319, hold: 30ms}
)");
}

TEST(ViewRecorder, ANewRecordingForgetsTheLastOne) {
  ScenarioRecorder r;
  r.start("a.elf", {});
  r.serial(3 * kMs, 1, {'a'});
  r.stop(4 * kMs);
  r.start("a.elf", {});
  r.serial(3 * kMs, 1, {'b'});  // not joined to the step of the last recording
  EXPECT_EQ(r.stop(3 * kMs), R"(# Recorded in boardsim --view on a.elf
name: "recorded session"
steps:
  - wait-until: 3ms
  - write-serial: {port: USART1, text: "b"}
)");
}

}  // namespace
