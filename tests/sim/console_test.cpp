// The simulator on a terminal, through a pseudo-terminal: `--rx PORT=-` is a
// console (each key reaches the template application as it is typed, and
// its echo comes back; the terminal's settings return when Ctrl-C ends the
// run), and a long run shows its progress line where nothing else writes to
// the terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

// The simulator on the slave side of a fresh pseudo-terminal, as a shell
// starts it: its own session, the terminal its controlling one, so that a
// Ctrl-C typed there is its SIGINT.
class OnTerminal {
 public:
  explicit OnTerminal(const std::vector<std::string> &args) : child_(forkpty(&master_, nullptr, nullptr, nullptr)) {
    if (child_.pid() == 0) {
      std::vector<std::string> argv{BOARDSIM_COMMAND};
      argv.insert(argv.end(), args.begin(), args.end());
      test_support::execInChild(argv);
    }
  }
  ~OnTerminal() {
    if (master_ >= 0) close(master_);
  }
  bool started() const { return child_.pid() > 0 && master_ >= 0; }

  // Reads what the terminal shows until it holds `text` or seconds pass.
  bool waitFor(const std::string &text, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (screen_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count())))
        return screen_.find(text) != std::string::npos;
    }
    return true;
  }
  void type(const std::string &keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  // The settings the program left on the terminal (the master reports the
  // slave's).
  struct termios settings() const {
    struct termios t {};
    tcgetattr(master_, &t);
    return t;
  }
  // Waits for the program to end, reading what it still shows; its exit
  // status, -1 if it did not exit within seconds.
  int end(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (child_.ended()) {
        while (readSome(50)) {}
        return child_.status();
      }
      readSome(50);
    }
    return -1;
  }
  const std::string &screen() const { return screen_; }

 private:
  bool readSome(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO once the slave side is closed
    screen_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;  // before child_: forkpty sets it as child_ is made
  test_support::ChildProcess child_;
  std::string screen_;
};

TEST(Console, KeysReachTheBoardAndItsEchoComesBack) {
  OnTerminal t({"--serial", "USART1=none", "--serial", "USART2=-", "--rx", "USART2=-", TEMPLATE_IMAGE});
  ASSERT_TRUE(t.started());
  const struct termios before = t.settings();
  ASSERT_TRUE(before.c_lflag & ICANON) << "a fresh terminal is in canonical mode";
  ASSERT_TRUE(t.waitFor("app-template: core at 168.0 MHz", 60)) << t.screen();
  const struct termios during = t.settings();
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << "keys go one by one, echoed by the board only";
  EXPECT_FALSE(during.c_iflag & ICRNL) << "Enter sends CR, as a terminal program sends it";
  EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl-C still interrupts";
  t.type("hi there\r");
  // No line end reaches the terminal's own line discipline: "there\r" can
  // only come back from the board, which received it byte by byte.
  EXPECT_TRUE(t.waitFor("hi there\r", 30)) << t.screen();
  t.type("\x03");  // Ctrl-C
  EXPECT_EQ(t.end(30), 130) << t.screen();
  EXPECT_NE(t.screen().find("interrupted by SIGINT at "), std::string::npos) << t.screen();
  const struct termios after = t.settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal's settings were not put back";
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// The progress line: drawn in place on a terminal that nothing else writes
// to, never with --quiet nor over the serial output on the same terminal.
TEST(Console, ProgressLineOnlyWhereItTearsNothing) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    bool shown;
  };
  const Case cases[] = {
      {"SerialNowhere", {"--serial", "USART1=none"}, true},
      {"Quiet", {"--serial", "USART1=none", "--quiet"}, false},
      {"SerialOnTheTerminal", {}, false},
  };
  // Side by side: each run long enough (seconds of host time) for the line
  // to be due.
  std::vector<std::unique_ptr<OnTerminal>> runs;
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--until-ms", "6000", PELLORY_IMAGE});
    runs.emplace_back(new OnTerminal(args));
    ASSERT_TRUE(runs.back()->started());
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    OnTerminal &t = *runs[i];
    EXPECT_EQ(t.end(120), 0) << t.screen();
    const std::string &s = t.screen();
    const bool shown = s.find("\rboardsim: simulated ") != std::string::npos;
    EXPECT_EQ(shown, c.shown) << s;
    if (shown) {
      EXPECT_NE(s.find(" x real time\x1b[K"), std::string::npos) << s;
      EXPECT_EQ(s.substr(s.size() - 4), "\r\x1b[K") << "the line is erased at the end";
    }
  }
}

}  // namespace
