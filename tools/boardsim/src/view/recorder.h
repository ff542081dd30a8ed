// What a person does on the view's page, written as a scenario file
// (README, "Seeing the board"): each action becomes a step at the
// simulated time it took effect, so replaying the file on the same image
// and board options does what the person did, at the same times.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "boardsim/types.h"

namespace boardsim::view {

class ScenarioRecorder {
 public:
  /// Starts a recording of a run on `image`, with the board options as
  /// the command line gave them (name without "--", value; "true" for a
  /// flag), in their order; an option given twice becomes a list.
  void start(std::string image, std::vector<std::pair<std::string, std::string>> board_options);
  bool recording() const { return on_; }

  /// The actions, each at the board's time when it took effect. Ignored
  /// while not recording. Serial bytes right after others to the same port
  /// at the same time join their step.
  void key(uint64_t time_ps, const std::string &key, bool down);
  void force(uint64_t time_ps, Pin pin, const char *level);  // "high", "low", "none"
  void serial(uint64_t time_ps, int port, const std::vector<uint8_t> &bytes);
  /// The touch panel pressed at (x, y), and let go: one `touch` step at
  /// the press, its hold the time to the release (or to the end). Its
  /// replay waits out the hold, so an action made while touching replays
  /// after it.
  void touchDown(uint64_t time_ps, int x, int y);
  void touchUp(uint64_t time_ps);
  /// The board powered off and on: its time starts again from 0.
  void reset(uint64_t time_ps);

  /// Ends the recording at end_ps (the board's time: the file waits until
  /// then, so its replay runs as long as the session did) and returns it
  /// as YAML. Without any action the steps are that one wait.
  std::string stop(uint64_t end_ps);

 private:
  void at(uint64_t time_ps);

  bool on_ = false;
  std::string image_;
  std::vector<std::pair<std::string, std::string>> options_;
  std::vector<std::string> steps_;
  uint64_t last_ps_ = 0;  // time of the last wait written
  bool waited_ = false;   // since the start or the last reset
  // The last write-serial step (its place in steps_ + 1, 0 for none), its
  // port, time and text, which bytes of the same port at the same time extend.
  size_t serial_step_ = 0;
  int serial_port_ = 0;
  uint64_t serial_ps_ = 0;
  std::string serial_text_;
  // The touch being held: its step (place in steps_ + 1, 0 for none), pixel
  // and time of the press.
  size_t touch_step_ = 0;
  int touch_x_ = 0, touch_y_ = 0;
  uint64_t touch_ps_ = 0;
};

/// A time as the scenario files write it: milliseconds with as many
/// decimals as picoseconds need and no trailing zeros ("1500ms",
/// "2.000000125ms").
std::string scenarioTime(uint64_t time_ps);

/// A YAML scalar in double quotes with the escapes YAML knows (\" \\ \r \n
/// \t \xHH for other control bytes and bytes above 0x7E).
std::string yamlQuoted(const std::string &text);

}  // namespace boardsim::view
