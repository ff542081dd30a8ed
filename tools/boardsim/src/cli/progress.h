// The one-line sign of life of a long run on a terminal: simulated time and
// how fast it goes against the wall clock, redrawn in place on standard
// error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace boardsim {

class Progress {
 public:
  /// First drawn once the run has taken kAfterSeconds of host time, then at
  /// most every kEverySeconds.
  static constexpr double kAfterSeconds = 1.0, kEverySeconds = 0.5;

  /// Draws on out (standard error) only when enabled.
  Progress(std::FILE *out, bool enabled) : out_(out), enabled_(enabled) {}

  bool enabled() const { return enabled_; }
  /// After a stretch of the run: the line redrawn when it is due. time_ps
  /// is the board's time, host_s the host time since the run started.
  void update(uint64_t time_ps, double host_s);
  /// Erases the line, if shown: before any other text on out, and at the
  /// end of the run.
  void clear();
  /// The line for these figures: "simulated 12.345 s, 0.98 x real time".
  static std::string text(uint64_t time_ps, double factor);

 private:
  std::FILE *out_;
  bool enabled_;
  bool shown_ = false;
  double last_host_ = 0;
  uint64_t last_ps_ = 0;
};

}  // namespace boardsim
