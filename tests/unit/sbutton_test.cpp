// SButton on a fake millisecond clock with a tick every 10 ms (unless a
// scenario says otherwise). Every scenario is data: the levels the button
// sees, the queries polled at every tick, and the answers expected at given
// times. Each runs twice: with millis() starting at 0, and with millis()
// starting just below 2^32 so that the counter wraps at the scenario's
// `wrap_at`, inside the interval it exercises.
#include "host_chip.h"
#include "sbutton.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

// The button sits on PB3.
constexpr unsigned kPortIndex = 1;
constexpr uint16_t kPin = GPIO_PIN_3;
constexpr unsigned kPinNumber = 3;

// What advances the machine at each tick time.
enum class Driver : uint8_t {
  Loop,      // the harness drives the pin's outside level and calls tick()
  Queries,   // the harness drives the pin; only the AUTO queries tick
  External,  // the harness calls tick(level); the pin stays low throughout
};

enum Query : uint8_t {
  Press,
  Release,
  Click,
  Holded,
  Hold,
  State,
  Single,
  Double,
  Triple,
  HasClicks,
  GetClicks,
  GetHoldClicks,
  Step0,
  Step1,
  Reset,
};

const char *name_of(Query q) {
  static const char *const names[] = {
      "isPress",  "isRelease", "isClick",   "isHolded",      "isHold",    "state",     "isSingle",    "isDouble",
      "isTriple", "hasClicks", "getClicks", "getHoldClicks", "isStep(0)", "isStep(1)", "resetStates",
  };
  return names[q];
}

int ask(SButton &b, Query q) {
  switch (q) {
    case Press: return b.isPress();
    case Release: return b.isRelease();
    case Click: return b.isClick();
    case Holded: return b.isHolded();
    case Hold: return b.isHold();
    case State: return b.state();
    case Single: return b.isSingle();
    case Double: return b.isDouble();
    case Triple: return b.isTriple();
    case HasClicks: return b.hasClicks();
    case GetClicks: return b.getClicks();
    case GetHoldClicks: return b.getHoldClicks();
    case Step0: return b.isStep(0);
    case Step1: return b.isStep(1);
    case Reset: b.resetStates(); return 0;
  }
  return -1;
}

constexpr bool L = false;  // pin low, or tick(false)
constexpr bool H = true;   // pin high, or tick(true)

struct Button {
  bool type;
  bool dir;
  bool tick_mode;
  Driver driver;
  int set_direction;  // -1: none; else setDirection(it) after construction
};

// Pressed = pin low; queries tick first (the defaults of the class).
constexpr Button kUpOpen{HIGH_PULL, NORM_OPEN, AUTO, Driver::Loop, -1};
// The same, with no tick but the queries' own.
constexpr Button kUpOpenQueries{HIGH_PULL, NORM_OPEN, AUTO, Driver::Queries, -1};
constexpr Button kUpOpenManual{HIGH_PULL, NORM_OPEN, MANUAL, Driver::Loop, -1};

constexpr int kKeep = -1;  // leave the class's default
struct Timing {
  int debounce = kKeep;
  int timeout = kKeep;
  int click_timeout = kKeep;
  int step_timeout = kKeep;
  int tick_ms = 10;
};

struct Edge {
  int t;
  bool level;
};

struct Event {
  int t;
  Query q;
  int result;
};

struct Scenario {
  const char *name;
  Button button;
  Timing timing;
  int end;                  // last tick, ms
  int wrap_at;              // scenario time of millis() going from 2^32 - 1 to 0
  std::vector<Edge> edges;  // the first at time 0; each holds until the next
  // Asked every tick, first and in this order: 0 unless an event of the
  // same query at that time says otherwise.
  std::vector<Query> polled;
  // The others, asked at their time after the polled ones, in this order.
  std::vector<Event> events;
};

// Times below are counted from the first pressed reading, as in the
// narrative of each case.
const std::vector<Scenario> kScenarios = {
    {"BouncingSingleClick",
     kUpOpenQueries,
     {},
     800,
     50,
     {{0, L}, {10, H}, {20, L}, {200, H}},
     {Press, Release, Click},
     {{0, State, 1},
      {10, State, 0},
      {20, State, 1},
      {80, Press, 1},  // 60 after the restart at 20, not after 0
      {200, Release, 1},
      {200, Click, 1},
      {690, HasClicks, 0},
      {700, Single, 1},
      {700, GetClicks, 1},  // getClicks does not tick: still there
      {710, HasClicks, 0},
      {710, GetClicks, 0}}},

    {"DoubleClick",
     kUpOpen,
     {},
     1000,
     700,
     {{0, L}, {150, H}, {300, L}, {450, H}},
     {Press, Release},
     {{60, Press, 1},
      {150, Release, 1},
      {360, Press, 1},
      {450, Release, 1},
      {460, Click, 1},
      {470, Click, 0},  // two clicks before the query read as one
      {940, HasClicks, 0},
      {950, Single, 0},
      {950, Triple, 0},
      {950, Double, 1}}},

    {"PressOnTheSeriesEndTickJoinsTheSeries",
     kUpOpen,
     {},
     1400,
     400,
     {{0, L}, {150, H}, {650, L}, {800, H}},
     {Press},
     {{60, Press, 1},
      {650, HasClicks, 0},
      {710, Press, 1},
      {1290, HasClicks, 0},
      {1300, HasClicks, 1},
      {1300, GetClicks, 2}}},

    {"PressOneTickLaterStartsANewSeries",
     kUpOpen,
     {},
     1400,
     400,
     {{0, L}, {150, H}, {660, L}, {800, H}},
     {Press},
     {{60, Press, 1},
      {640, HasClicks, 0},
      {650, Single, 1},
      {660, HasClicks, 0},
      {720, Press, 1},
      {1290, HasClicks, 0},
      {1300, Single, 1}}},

    {"TripleClick",
     kUpOpenManual,
     {},
     1400,
     900,
     {{0, L}, {100, H}, {200, L}, {300, H}, {400, L}, {500, H}},
     {Click},
     {{100, Click, 1},
      {300, Click, 1},
      {500, Click, 1},
      {990, HasClicks, 0},
      {1000, Double, 0},
      {1000, Triple, 1},
      {1000, GetClicks, 3},
      {1010, HasClicks, 0}}},

    // Released just when the fourth step is due: isStep ticks first and
    // sees the release.
    {"HoldWithSteps",
     kUpOpenQueries,
     {},
     2700,
     1100,
     {{0, L}, {2100, H}},
     {Step0, Step1, Press, Release, Click, Holded},
     {{60, Press, 1},
      {490, Hold, 0},
      {500, Holded, 1},
      {500, Hold, 1},
      {500, GetHoldClicks, 0},
      {900, Step0, 1},
      {1300, Step0, 1},
      {1700, Step0, 1},
      {2100, Release, 1},
      {2100, Hold, 0},
      {2700, HasClicks, 0},
      {2700, GetClicks, 0}}},

    {"ClickThenHold",
     kUpOpen,
     {},
     2400,
     700,
     {{0, L}, {150, H}, {400, L}, {1800, H}},
     {Step0, Step1, Press, Click, Holded},
     {{60, Press, 1},
      {150, Click, 1},
      {460, Press, 1},
      {890, Hold, 0},
      {900, Holded, 1},
      {900, GetHoldClicks, 1},
      {1300, Step1, 1},
      {1700, Step1, 1},
      {2300, HasClicks, 0},
      {2400, HasClicks, 0},
      {2400, GetClicks, 0}}},

    // Ticks 500 ms apart: the debounce completes at the hold time.
    {"SparseTicksPressAndHoldInOneTick",
     kUpOpen,
     {kKeep, kKeep, kKeep, kKeep, 500},
     2000,
     250,
     {{0, L}, {1200, H}},
     {Press, Release, Click, Holded, Step0},
     {{500, Press, 1}, {500, Holded, 1}, {1000, Step0, 1}, {1500, Release, 1}, {2000, HasClicks, 0}}},

    {"HoldTimeBelowDebouncePressAndHoldInOneTick",
     kUpOpen,
     {kKeep, 40},
     400,
     30,
     {{0, L}, {300, H}},
     {Press, Release, Click, Holded},
     {{60, Press, 1}, {60, Holded, 1}, {300, Release, 1}}},

    {"ZeroClickTimeoutEndsEachSeriesAtItsRelease",
     kUpOpen,
     {kKeep, kKeep, 0},
     600,
     400,
     {{0, L}, {150, H}, {300, L}, {450, H}},
     {HasClicks},
     {{150, HasClicks, 1}, {150, GetClicks, 1}, {450, HasClicks, 1}, {450, GetClicks, 1}}},

    // The series finished at 650 is never taken; the hold's release clears
    // its count but not its flag.
    {"SeriesLeftUntakenBeforeAHold",
     kUpOpen,
     {},
     1600,
     1000,
     {{0, L}, {150, H}, {700, L}, {1500, H}},
     {Press, Holded},
     {{60, Press, 1},
      {760, Press, 1},
      {1200, Holded, 1},
      {1200, GetHoldClicks, 0},
      {1510, Single, 0},
      {1510, HasClicks, 1},
      {1510, GetClicks, 0},
      {1520, HasClicks, 0}}},

    {"AutoSecondSeriesQueryTicksAndFindsItForgotten",
     kUpOpenQueries,
     {},
     700,
     300,
     {{0, L}, {150, H}},
     {Press},
     {{60, Press, 1},
      {640, HasClicks, 0},
      {650, Single, 1},
      {650, GetClicks, 1},
      {650, Double, 0},
      {650, GetClicks, 0}}},

    {"ManualSeriesStaysUntilTheNextTick",
     kUpOpenManual,
     {},
     700,
     300,
     {{0, L}, {150, H}},
     {},
     {{640, HasClicks, 0},
      {650, Single, 1},
      {650, Double, 0},
      {650, HasClicks, 1},
      {650, GetClicks, 1},
      {660, HasClicks, 0},
      {660, GetClicks, 0}}},

    // resetStates clears the pending click and the held level, but not the
    // hold itself nor the count of the click before it: after the release
    // that click finishes as a series.
    {"ResetStatesClearsEventsAndTheHeldLevel",
     kUpOpen,
     {},
     2700,
     1600,
     {{0, L}, {150, H}, {300, L}, {1400, H}, {2000, L}, {2100, H}},
     {Step1},
     {{160, Reset, 0},
      {170, Press, 0},
      {170, Click, 0},
      {170, Release, 0},
      {370, Press, 1},
      {800, Hold, 1},
      {810, Reset, 0},
      {810, Hold, 0},
      {810, Holded, 0},
      {810, GetHoldClicks, 0},
      {1400, Release, 1},
      {1400, Click, 0},
      {1890, HasClicks, 0},
      {1900, Single, 1},
      {2600, Reset, 0},
      {2610, HasClicks, 0},
      {2610, GetClicks, 0}}},

    // No tick but the one each query makes before it looks: every answer
    // below needs the tick of its own call.
    {"AutoQueriesTickBeforeTheyLook",
     kUpOpenQueries,
     {},
     1800,
     750,
     {{0, L}, {150, H}, {300, L}, {1000, H}, {1100, L}, {1200, H}},
     {},
     {{0, State, 1},
      {100, State, 1},
      {150, State, 0},
      {300, State, 1},
      {400, State, 1},
      {800, GetHoldClicks, 1},  // the hold, 500 after 300, begins in this call
      {1000, Hold, 0},          // released in this call
      {1100, State, 1},
      {1180, State, 1},
      {1200, State, 0},
      {1700, Single, 1},       // the series ends in this call
      {1710, HasClicks, 0}}},  // and is forgotten in this one

    {"AutoEventQueriesTickBeforeTheyLook",
     kUpOpenQueries,
     {},
     2000,
     1200,
     {{0, L}, {150, H}, {300, L}, {900, H}, {1000, L}, {1100, H}, {1200, L}, {1300, H}, {1400, L}, {1500, H}},
     {},
     {{0, State, 1},
      {100, State, 1},
      {150, Release, 1},  // released in this call
      {300, State, 1},
      {400, State, 1},
      {800, Holded, 1},  // the hold begins in this call
      {900, State, 0},
      {1000, State, 1},
      {1080, State, 1},
      {1100, Click, 1},  // released in this call
      {1200, State, 1},
      {1280, State, 1},
      {1300, State, 0},
      {1400, State, 1},
      {1480, State, 1},
      {1500, State, 0},
      {2000, Triple, 1}}},  // the series ends in this call

    // Every interval set away from its default.
    {"ChangedTimings",
     kUpOpen,
     {20, 300, 200, 100},
     1100,
     450,
     {{0, L}, {50, H}, {100, L}, {650, H}, {800, L}, {850, H}},
     {Press, Holded, Step1},
     {{20, Press, 1},
      {120, Press, 1},
      {400, Holded, 1},
      {400, GetHoldClicks, 1},
      {500, Step1, 1},
      {600, Step1, 1},
      {820, Press, 1},
      {1040, HasClicks, 0},
      {1050, Single, 1}}},

    // External state: true is pressed with NORM_OPEN whatever the pull type.
    {"ExternalStateLowPullNormOpen",
     {LOW_PULL, NORM_OPEN, MANUAL, Driver::External, -1},
     {},
     800,
     50,
     {{0, H}, {10, L}, {20, H}, {200, L}},
     {Press, Release, Click},
     {{0, State, 1},
      {10, State, 0},
      {80, Press, 1},
      {200, Release, 1},
      {200, Click, 1},
      {690, HasClicks, 0},
      {700, Single, 1}}},

    // ...and false is pressed with NORM_CLOSE.
    {"ExternalStateHighPullNormClose",
     {HIGH_PULL, NORM_CLOSE, MANUAL, Driver::External, -1},
     {},
     800,
     100,
     {{0, L}, {150, H}},
     {Press, Release, Click},
     {{0, State, 1}, {60, Press, 1}, {150, State, 0}, {150, Release, 1}, {150, Click, 1}, {650, Single, 1}}},

    // Pressed = pin high from then on; the pull-up stays (the harness checks).
    {"SetDirectionNormCloseAfterConstruction",
     {HIGH_PULL, NORM_OPEN, AUTO, Driver::Loop, NORM_CLOSE},
     {},
     700,
     40,
     {{0, H}, {150, L}},
     {Press, Release, Click},
     {{0, State, 1}, {60, Press, 1}, {150, Release, 1}, {150, Click, 1}, {650, Single, 1}}},

    {"LowPullNormOpenPressedWhenHigh",
     {LOW_PULL, NORM_OPEN, AUTO, Driver::Loop, -1},
     {},
     700,
     40,
     {{0, H}, {150, L}},
     {Press, Release, Click},
     {{0, State, 1}, {60, Press, 1}, {150, State, 0}, {150, Release, 1}, {150, Click, 1}, {650, Single, 1}}},

    {"LowPullNormClosePressedWhenLow",
     {LOW_PULL, NORM_CLOSE, AUTO, Driver::Loop, -1},
     {},
     700,
     40,
     {{0, L}, {150, H}},
     {Press, Release, Click},
     {{0, State, 1}, {60, Press, 1}, {150, State, 0}, {150, Release, 1}, {150, Click, 1}, {650, Single, 1}}},
};

bool level_at(const std::vector<Edge> &edges, int t) {
  bool level = edges.front().level;
  for (const Edge &e : edges) {
    if (e.t <= t) {
      level = e.level;
    }
  }
  return level;
}

struct Run {
  const Scenario *scenario;
  bool wrapped;
};

// Failure messages name the scenario instead of dumping its bytes.
void PrintTo(const Run &r, std::ostream *os) { *os << r.scenario->name << (r.wrapped ? " (wrapped)" : ""); }

std::string run_name(const ::testing::TestParamInfo<Run> &info) {
  return std::string(info.param.scenario->name) + (info.param.wrapped ? "_Wrapped" : "_FromZero");
}

std::vector<Run> all_runs() {
  std::vector<Run> runs;
  for (const Scenario &s : kScenarios) {
    runs.push_back({&s, false});
    runs.push_back({&s, true});
  }
  return runs;
}

class ButtonScenario : public HostChip, public ::testing::WithParamInterface<Run> {
 protected:
  static uint32_t pin_field(uint32_t reg) { return (reg >> (2 * kPinNumber)) & 3u; }

  // An input with the pull that the wiring calls for, before and after the run.
  static void expect_input_with_pull(bool type, const char *when) {
    EXPECT_EQ(pin_field(GPIOB->MODER.peek()), static_cast<uint32_t>(Input)) << when;
    EXPECT_EQ(pin_field(GPIOB->PUPDR.peek()), static_cast<uint32_t>(type == LOW_PULL ? Pull_Down : Pull_Up)) << when;
  }

  static void apply(SButton &b, const Timing &t) {
    if (t.debounce != kKeep) b.setDebounce(static_cast<uint16_t>(t.debounce));
    if (t.timeout != kKeep) b.setTimeout(static_cast<uint16_t>(t.timeout));
    if (t.click_timeout != kKeep) b.setClickTimeout(static_cast<uint16_t>(t.click_timeout));
    if (t.step_timeout != kKeep) b.setStepTimeout(static_cast<uint16_t>(t.step_timeout));
  }
};

TEST_P(ButtonScenario, EventsAtTheirTimes) {
  const Scenario &s = *GetParam().scenario;
  const uint32_t base = GetParam().wrapped ? 0u - static_cast<uint32_t>(s.wrap_at) : 0u;
  ASSERT_FALSE(s.edges.empty());
  ASSERT_EQ(s.edges.front().t, 0) << "a scenario starts with its level at time 0";
  ASSERT_TRUE(s.button.driver != Driver::Queries || s.button.tick_mode == AUTO)
      << "only AUTO queries can drive the machine";
  if (GetParam().wrapped) {
    ASSERT_GT(s.wrap_at, 0);
    ASSERT_LE(s.wrap_at, s.end) << "the wrap must fall inside the scenario";
  }

  SButton b(GPIOB, kPin, s.button.type, s.button.dir);
  expect_input_with_pull(s.button.type, "after construction");
  if (s.button.set_direction >= 0) {
    b.setDirection(s.button.set_direction != 0);
  }
  if (s.button.tick_mode != AUTO) {
    b.setTickMode(s.button.tick_mode);
  }
  apply(b, s.timing);
  tamsel::host::trace().clear();

  std::vector<bool> asked(s.events.size(), false);
  for (int t = 0; t <= s.end; t += s.timing.tick_ms) {
    const bool level = level_at(s.edges, t);
    tamsel::host::set_millis(base + static_cast<uint32_t>(t));
    switch (s.button.driver) {
      case Driver::Loop:
        tamsel::host::set_pin_inputs(kPortIndex, level ? kPin : 0);
        b.tick();
        break;
      case Driver::Queries: tamsel::host::set_pin_inputs(kPortIndex, level ? kPin : 0); break;
      case Driver::External: b.tick(level); break;
    }

    for (Query q : s.polled) {
      int expected = 0;
      for (size_t i = 0; i < s.events.size(); ++i) {
        if (s.events[i].t == t && s.events[i].q == q) {
          expected = s.events[i].result;
          asked[i] = true;
        }
      }
      EXPECT_EQ(ask(b, q), expected) << name_of(q) << " at " << t << " ms";
    }
    for (size_t i = 0; i < s.events.size(); ++i) {
      const Event &e = s.events[i];
      if (e.t == t && !asked[i]) {
        EXPECT_EQ(ask(b, e.q), e.result) << name_of(e.q) << " at " << t << " ms";
        asked[i] = true;
      }
    }
  }

  for (size_t i = 0; i < s.events.size(); ++i) {
    EXPECT_TRUE(asked[i]) << name_of(s.events[i].q) << " at " << s.events[i].t
                          << " ms falls on no tick of the scenario";
  }
  expect_input_with_pull(s.button.type, "after the run");
  if (s.button.driver == Driver::External) {
    EXPECT_TRUE(tamsel::host::trace_in(addr(&GPIOB->IDR), addr(&GPIOB->IDR)).empty())
        << "tick(bool) must not read the pin";
  }
}

INSTANTIATE_TEST_SUITE_P(SButton, ButtonScenario, ::testing::ValuesIn(all_runs()), run_name);

// A button fed from outside now and then still reads its pin on a plain tick.
using ButtonTick = HostChip;

TEST_F(ButtonTick, PlainTickReadsThePinAgainAfterAnExternalOne) {
  SButton b(GPIOB, kPin, HIGH_PULL, NORM_OPEN);
  b.setTickMode(MANUAL);
  tamsel::host::set_pin_inputs(kPortIndex, kPin);  // released
  b.tick(true);
  EXPECT_TRUE(b.state());
  b.tick();
  EXPECT_FALSE(b.state());
}

}  // namespace
