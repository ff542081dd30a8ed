// The terminal as a serial device's keyboard (`--rx PORT=-` from a
// terminal): keystrokes as they are typed, and the terminal's settings put
// back whatever way the run ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace boardsim {

/// While started, the terminal on fd is in non-canonical mode without echo
/// (the board echoes, as a serial device does), without CR-to-LF translation
/// (Enter sends '\r', as a terminal program sends it) and without flow
/// control, so every key reaches the board; signals stay on, so Ctrl-C still
/// interrupts the run. Output settings are left alone. One console at a
/// time.
class Console {
 public:
  Console() = default;
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;
  ~Console() { stop(); }

  /// False with *error when fd is not a terminal or its settings cannot be
  /// changed (nothing changed then).
  bool start(int fd, std::string *error);
  /// The bytes typed since the last call, without waiting; empty when none.
  /// After the terminal is gone (a hang-up, a read error) always empty.
  std::vector<uint8_t> take();
  /// Puts the terminal's settings back (also done at exit and by
  /// restoreFromSignal).
  void stop();

  /// Puts the settings back from a signal handler: async-signal-safe.
  static void restoreFromSignal();

 private:
  bool started_ = false;
  bool gone_ = false;
};

}  // namespace boardsim
