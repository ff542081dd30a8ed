#include "console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace boardsim {
namespace {

// The settings to put back, where a signal handler and atexit find them.
struct termios g_saved;
volatile std::sig_atomic_t g_saved_fd = -1;

void restoreSaved() {
  const int fd = g_saved_fd;
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &g_saved);
}

}  // namespace

bool Console::start(int fd, std::string *error) {
  if (started_) return true;
  struct termios t;
  if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) {
    *error = std::string("standard input is not a terminal whose settings can be read: ") + std::strerror(errno);
    return false;
  }
  g_saved = t;
  g_saved_fd = fd;
  static bool at_exit = false;
  if (!at_exit) at_exit = std::atexit(restoreSaved) == 0;
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
  t.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP));
  t.c_cc[VMIN] = 0;  // a read returns what is there, at once
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    *error = std::string("cannot set up the terminal: ") + std::strerror(errno);
    g_saved_fd = -1;
    return false;
  }
  started_ = true;
  gone_ = false;
  return true;
}

std::vector<uint8_t> Console::take() {
  std::vector<uint8_t> bytes;
  if (!started_ || gone_) return bytes;
  uint8_t buf[256];
  for (;;) {
    const ssize_t n = ::read(g_saved_fd, buf, sizeof buf);
    if (n > 0) {
      bytes.insert(bytes.end(), buf, buf + n);
      if (static_cast<size_t>(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // 0 is "nothing typed" with VMIN 0; a hang-up reads 0 for ever too,
    // which does no harm. An error ends the input.
    if (n < 0 && errno != EAGAIN) gone_ = true;
    break;
  }
  return bytes;
}

void Console::stop() {
  if (!started_) return;
  restoreSaved();
  g_saved_fd = -1;
  started_ = false;
}

void Console::restoreFromSignal() { restoreSaved(); }

}  // namespace boardsim
