// The template application (examples/app-template) on the simulated board,
// through the boardsim command as a user would run it: the image named by
// TEMPLATE_IMAGE, with key presses from a --script file and bytes arriving
// on USART2 from an --rx file, USART2 read by a terminal at 115200 baud
// (--baud: a port at another rate would show garbage), its lines and PA6's
// changes merged on standard output. Checked: the banner, the echo of every
// received line, each debounced key event at its time with the time it
// prints, and the LED's period.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Simulated time of the run, ms.
constexpr double kRunMs = 1100;

// The key K0 (PE4 to ground, released by the pin's pull-up), as boardsim's
// script reads it: a press that chatters for 10 ms and then holds, a 30 ms
// tap that the 60 ms debounce ignores, and a clean press.
constexpr const char *kScript =
    "# K0 on PE4\n"
    "300 drive PE4 low\n"
    "302 drive PE4 none\n"
    "305 drive PE4 low\n"
    "308 drive PE4 none\n"
    "310 press PE4 190\n"
    "700 press PE4 30\n"
    "800 press PE4 150\n";

// Lines received on USART2: a short one, and one longer than the 64-byte
// rings, which the loop echoes as it arrives.
const std::string kLong = [] {
  std::string s;
  for (int i = 0; i < 100; ++i) s.push_back(static_cast<char>('A' + i % 26));
  return s;
}();
const std::string kRx = "100 \"hello, tamsel\\r\\n\"\n600 \"" + kLong + "\\r\\n\"\n";

struct Expected {
  double ms;  // simulated time the line starts
  const char *text;
};
// A press registers 60 ms after its last first pressed reading (the chatter
// restarts the interval: 310 + 60), a release at once.
const std::vector<Expected> kEvents = {
    {370, "press"}, {500, "release"}, {860, "press"}, {950, "release"}};
// The 1 ms tick's phase puts an event up to a millisecond either side of its
// time; the line may start up to a line's transmission later.
constexpr double kEarly = 1.5, kLate = 3.0;

std::string tempFile(const std::string &name, const std::string &text) {
  const std::string path = ::testing::TempDir() + "template_run_" + name;
  std::ofstream(path) << text;
  return path;
}

struct Line {
  double ms;         // its stamp; -1 for a line without one (standard error's)
  std::string text;  // after the stamp and the space
  bool pin;          // a pin line
};

// The merged output's "[  1234.567] text" lines, a serial line cut by a pin
// line (" \" at its end, its rest on a "[  1234.567]+rest" line) joined
// again: only USART2 writes to standard output here.
std::vector<Line> parse(const std::string &out) {
  std::vector<Line> lines;
  int open = -1;  // the serial line that was cut
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.size() < 13 || l[0] != '[' || l[11] != ']') {
      lines.push_back({-1, l, false});
      continue;
    }
    const double ms = std::strtod(l.c_str() + 1, nullptr);
    std::string text = l.substr(13);
    if (l[12] == '+' && open >= 0) {
      lines[static_cast<size_t>(open)].text += text;
      text = lines[static_cast<size_t>(open)].text;
    } else if (text.rfind("PA6=", 0) == 0) {
      lines.push_back({ms, text, true});
      continue;
    } else {
      lines.push_back({ms, text, false});
      open = static_cast<int>(lines.size()) - 1;
    }
    Line &last = lines[static_cast<size_t>(open)];
    if (last.text.size() >= 2 && last.text.compare(last.text.size() - 2, 2, " \\") == 0) {
      last.text.erase(last.text.size() - 2);
    } else {
      open = -1;
    }
  }
  return lines;
}

class TemplateRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char *image = std::getenv("TEMPLATE_IMAGE");
    ASSERT_NE(image, nullptr) << "TEMPLATE_IMAGE names the image to run";
    const std::string command = "'" BOARDSIM_COMMAND "' --until-ms " + std::to_string(kRunMs) +
                                " --timestamps --serial USART1=none --serial USART2=- --baud USART2=115200 --pins PA6" +
                                " --script '" + tempFile("presses.txt", kScript) + "'" + " --rx USART2='" +
                                tempFile("rx.txt", kRx) + "' '" + image + "' 2>&1";
    std::FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    for (int c; (c = std::fgetc(p)) != EOF;) output_.push_back(static_cast<char>(c));
    const int st = pclose(p);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    lines_ = parse(output_);
  }
  void SetUp() override { ASSERT_EQ(status_, 0) << output_; }

  // USART2's lines, pin lines aside.
  static std::vector<Line> serial() {
    std::vector<Line> v;
    for (const Line &l : lines_)
      if (l.ms >= 0 && !l.pin) v.push_back(l);
    return v;
  }

  static std::string output_;
  static int status_;
  static std::vector<Line> lines_;
};
std::string TemplateRun::output_;
int TemplateRun::status_ = -1;
std::vector<Line> TemplateRun::lines_;

TEST_F(TemplateRun, BannerFromTheRaisedClock) {
  const auto s = serial();
  ASSERT_FALSE(s.empty()) << output_;
  EXPECT_EQ(s.front().text, "app-template: core at 168.0 MHz");
  EXPECT_LT(s.front().ms, 5.0);
}

TEST_F(TemplateRun, EchoesEveryReceivedLine) {
  std::vector<Line> echoes;
  for (const Line &l : serial())
    if (l.text == "hello, tamsel" || l.text == kLong) echoes.push_back(l);
  ASSERT_EQ(echoes.size(), 2u) << output_;
  EXPECT_EQ(echoes[0].text, "hello, tamsel");
  // Each byte goes back out as soon as it is in, one frame time (87 us)
  // later; the terminal has it 9.5 bit times (82 us) after that.
  EXPECT_GT(echoes[0].ms, 100.0);
  EXPECT_LT(echoes[0].ms, 100.5);
  EXPECT_EQ(echoes[1].text, kLong);
  EXPECT_GT(echoes[1].ms, 600.0);
  EXPECT_LT(echoes[1].ms, 600.5);
}

TEST_F(TemplateRun, KeyEventsAtTheirTimesWithTheTimeTheyPrint) {
  std::vector<Line> events;
  std::vector<double> printed;
  for (const Line &l : serial()) {
    const size_t sep = l.text.find(" s  ");
    if (sep == std::string::npos) continue;
    printed.push_back(std::strtod(l.text.c_str(), nullptr) * 1000.0);
    events.push_back({l.ms, l.text.substr(sep + 4), false});
  }
  ASSERT_EQ(events.size(), kEvents.size()) << output_;
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].text, kEvents[i].text) << "event " << i;
    EXPECT_GE(events[i].ms, kEvents[i].ms - kEarly) << events[i].text << " at " << events[i].ms;
    EXPECT_LE(events[i].ms, kEvents[i].ms + kLate) << events[i].text << " at " << events[i].ms;
    // The float it prints is millis() / 1000 with three decimals: the time
    // since the tick started, shortly after reset.
    EXPECT_NEAR(printed[i], events[i].ms, 2.0) << events[i].text;
  }
}

// Levels alternate from the high (LED off) the pin was built with, every
// 250 ms of millis(): a 500 ms period, the simulated clock's to the 10 us.
TEST_F(TemplateRun, LedTogglesEvery250Ms) {
  std::vector<Line> changes;
  for (const Line &l : lines_)
    if (l.pin) changes.push_back(l);
  ASSERT_EQ(changes.size(), 4u) << output_;
  EXPECT_NEAR(changes.front().ms, 250.0, 2.0) << "the first toggle, 250 ms after the tick started";
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].text, i % 2 == 0 ? "PA6=0" : "PA6=1") << "change " << i;
    if (i >= 1) {
      EXPECT_NEAR(changes[i].ms - changes[i - 1].ms, 250.0, 0.01) << "change " << i;
    }
    if (i >= 2) {
      EXPECT_NEAR(changes[i].ms - changes[i - 2].ms, 500.0, 0.01) << "period ending at " << changes[i].ms;
    }
  }
}

}  // namespace
