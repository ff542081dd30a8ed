// Frequency and duty over a window from a pin's edges: whole periods only,
// whatever the window's phase; edges outside it set only its first level.
#include <gtest/gtest.h>

#include <vector>

#include "boardsim/pin_measure.h"

namespace {

using boardsim::Edge;
using boardsim::measureEdges;

constexpr uint64_t kUs = 1000000;  // picoseconds

// A square wave from `start`: high for `high` us of every `period` us.
std::vector<Edge> wave(uint64_t start, uint64_t period, uint64_t high, int cycles) {
  std::vector<Edge> e;
  for (int i = 0; i < cycles; ++i) {
    const uint64_t t = start + static_cast<uint64_t>(i) * period * kUs;
    e.push_back({t, true});
    e.push_back({t + high * kUs, false});
  }
  return e;
}

struct Case {
  const char *what;
  std::vector<Edge> edges;
  bool level_before;
  uint64_t from_us, to_us;
  uint32_t periods;
  double hz, duty;
  uint32_t changes;
};

TEST(PinMeasure, WholePeriodsInTheWindow) {
  std::vector<Edge> repeated = wave(0, 1000, 250, 10);
  // A write of the level the pin has is no edge.
  repeated.insert(repeated.begin() + 1, Edge{100 * kUs, true});
  const std::vector<Case> cases = {
      // A rising edge at the window's start is its first level, not a change.
      {"1 kHz, 25 %, the window from a rising edge", wave(0, 1000, 250, 10), false, 0, 10000, 8, 1000, 25, 19},
      {"1 kHz, 25 %, the window around the edges", wave(1000, 1000, 250, 9), false, 0, 10000, 8, 1000, 25, 18},
      {"the window cuts a period at each end", wave(0, 1000, 250, 10), false, 500, 9700, 8, 1000, 25, 18},
      {"the level before the window counts, not its edges", wave(0, 1000, 750, 10), false, 5100, 10000, 3, 1000, 75, 9},
      {"a repeated level is not an edge", repeated, false, 0, 10000, 8, 1000, 25, 19},
      {"one rising edge: no period, the high time of the window", {{2000 * kUs, true}}, false, 0, 4000, 0, 0, 50, 1},
      {"never changes, high", {}, true, 0, 1000, 0, 0, 100, 0},
      {"never changes, low", {}, false, 0, 1000, 0, 0, 0, 0},
      {"an empty window", wave(0, 1000, 250, 3), false, 500, 500, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    const auto m = measureEdges(c.edges, c.level_before, c.from_us * kUs, c.to_us * kUs);
    EXPECT_EQ(m.periods, c.periods) << c.what;
    EXPECT_NEAR(m.frequency_hz, c.hz, 1e-6) << c.what;
    EXPECT_NEAR(m.duty_percent, c.duty, 1e-9) << c.what;
    EXPECT_EQ(m.changes, c.changes) << c.what;
  }
}

TEST(PinMeasure, LevelAtTheStartOfTheWindow) {
  const std::vector<Edge> e = wave(0, 1000, 250, 3);
  EXPECT_TRUE(measureEdges(e, false, 100 * kUs, 900 * kUs).level_at_start);
  EXPECT_FALSE(measureEdges(e, false, 300 * kUs, 900 * kUs).level_at_start);
  // An edge exactly at the window's start belongs to the level at its start.
  EXPECT_TRUE(measureEdges(e, false, 1000 * kUs, 1100 * kUs).level_at_start);
}

}  // namespace
