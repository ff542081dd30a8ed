// What the scenario's loader, its step table and its runner share: a checked
// step, the step table's entries and the runner the steps act through.
#pragma once

#include <regex.h>
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/cli.h"
#include "boardsim/pin_measure.h"
#include "boardsim/scenario.h"
#include "boardsim/uart_receiver.h"

namespace boardsim {
namespace scenario {

constexpr uint64_t kPsPerMs = 1000000000ull;
/// A waiting step without `timeout` (or `between`) waits this long.
constexpr uint64_t kDefaultTimeoutPs = 1000 * kPsPerMs;

/// "1500.000 ms" for messages.
std::string msText(uint64_t ps);

/// A tolerance: "1%" of the expected value, or a number in its unit.
struct Tolerance {
  double amount = 0;
  bool relative = false;
  double of(double expected) const { return relative ? expected * amount / 100.0 : amount; }
  std::string text() const;
};

struct StepKind;

/// One step as loaded and checked: the arguments its kind takes (the rest
/// keep their defaults).
struct Step {
  const StepKind *kind = nullptr;
  int line = 0, column = 0;  // of the step in its file
  std::string source;        // the step as written, in YAML's flow style
  int port = 0;
  // Serial: what a line must hold (`text` anywhere in it, the whole `line`,
  // or `regex` found in it) and the bytes to send.
  std::string text, whole_line, regex_text;
  std::shared_ptr<const regex_t> regex;  // POSIX extended, compiled from regex_text
  bool next = false;
  // A time the firmware prints in the line, captured by the regex's first
  // group, in this unit (0: none), at most stamp_lag_ps behind the line.
  uint64_t stamp_unit_ps = 0;
  uint64_t stamp_lag_ps = 2 * kPsPerMs;
  std::vector<uint8_t> bytes;
  // Pins and keys.
  Pin pin;
  bool level = false;  // the level expected or driven; for keys, the pressed one
  double volts = 0;    // the voltage an analog pin is set to
  // Times in picoseconds: timeout of a wait, the length of a delay, click,
  // window or quiet spell, the absolute time of wait-until.
  uint64_t timeout_ps = kDefaultTimeoutPs;
  uint64_t length_ps = 0;
  uint64_t at_ps = 0;
  std::optional<std::pair<uint64_t, uint64_t>> between;
  // wait-serial: the line's start after that of the line the previous
  // wait-serial of the port found.
  std::optional<std::pair<uint64_t, uint64_t>> gap;
  // Measures: over [from, from + length_ps), from now when not given.
  std::optional<uint64_t> from_ps;
  double expected = 0;
  Tolerance tolerance;
  // Memory.
  uint32_t address = 0;
  uint32_t size = 4;
  uint64_t value = 0;
  std::string symbol;
  int symbol_line = 0, symbol_column = 0;
  // Pictures: the file to write or compare with (absolute), its pixels, the
  // largest difference of a colour channel that still counts as equal, the
  // diff picture's file ("" for none).
  std::string file, diff;
  std::vector<uint8_t> golden;
  int channel_tolerance = 0;
  // A touch of the display's panel: its pixel (the picture's, upright).
  int x = 0, y = 0;
};

/// The keys of a step, read with the positions of their nodes: each getter
/// takes one key, checks its value and, when it is wrong, leaves the error
/// at that node.
class Args {
 public:
  /// args is the step's map, or a scalar standing for scalar_key's value.
  Args(const YAML::Node &args, const char *scalar_key, const YAML::Mark &step, const std::string &file,
       const std::string &base_dir);

  bool has(const std::string &key) const;
  /// The getters: false with error() set when the key is missing (and
  /// required) or its value is wrong; true and *out untouched when it is
  /// missing and optional.
  bool text(const std::string &key, std::string *out, bool required);
  bool duration(const std::string &key, uint64_t *ps, bool required);
  bool port(const std::string &key, int *out);
  bool pin(const std::string &key, Pin *out);
  bool level(const std::string &key, bool *out, bool required);
  bool number(const std::string &key, double *out, bool required);
  bool integer(const std::string &key, uint64_t *out, uint64_t max, bool required);
  bool boolean(const std::string &key, bool *out);
  bool tolerance(const std::string &key, Tolerance *out);
  bool bytes(const std::string &key, std::vector<uint8_t> *out);
  bool interval(const std::string &key, std::optional<std::pair<uint64_t, uint64_t>> *out);
  /// A file name, taken from the scenario's folder when relative.
  bool path(const std::string &key, std::string *out, bool required);
  /// Exactly one of the keys is given; its name in *which.
  bool oneOf(const std::vector<std::string> &keys, std::string *which);
  /// Refuses a key no getter took. Call last.
  bool finish();
  /// Fails at the step itself (or at key's node when it is given).
  bool fail(const std::string &message, const std::string &key = "");
  /// The position of a key's value (the step's when it is missing).
  std::pair<int, int> where(const std::string &key) const;

  const ScenarioError &error() const { return error_; }

 private:
  const YAML::Node *find(const std::string &key);
  bool failAt(const YAML::Mark &mark, const std::string &message);
  std::vector<std::pair<std::string, YAML::Node>> keys_;
  std::vector<bool> used_;
  YAML::Mark step_;
  std::string base_dir_;
  ScenarioError error_;
};

class Runner;

/// How a step ended.
struct Outcome {
  enum Verdict { Pass, Fail, Timeout, Stopped } verdict = Pass;
  std::string expected;  // what the step waited for or checked
  std::string seen;      // what the board showed instead
};

/// An entry of the step table: its name in a file, how its keys load, how it
/// runs. `unavailable` refuses the step at load time, for a kind whose part
/// of the board is not simulated yet (load and run are then unused).
struct StepKind {
  const char *name;
  const char *unavailable;
  /// The key a scalar argument stands for (`delay: 100ms` is `delay: {for:
  /// 100ms}`), or nullptr when the step takes a map only.
  const char *scalar_key;
  bool (*load)(Args &args, Step *step);
  Outcome (*run)(Runner &runner, const Step &step);
};

/// The step table; nullptr for an unknown name.
const StepKind *findStepKind(const std::string &name);
/// Every step name, for messages.
std::string stepNames();

/// A serial line as a step sees it: the bytes between line ends (CR and LF
/// removed), stamped with the start of its first byte.
struct SerialLine {
  uint64_t start_ps = 0;
  std::string text;
  bool complete = false;
};

/// The board during a run, and what the steps read of it: the serial lines
/// of each port (as its --baud receiver decodes them, when the scenario's
/// board has one), where the last wait-serial of each port stopped.
class Runner {
 public:
  Runner(Board &board, const CliConfig &config);

  Board &board() { return board_; }
  uint64_t now() const { return board_.timePs(); }

  enum class Run { Done, Deadline, Stopped };
  /// Runs until `done` holds (checked before each slice of at most
  /// kSlicePs) or the board's time reaches deadline_ps; Stopped when the
  /// core stopped (a handler loop, a lockup, an engine error, a
  /// semihosting exit): stop() says why.
  Run runUntil(uint64_t deadline_ps, const std::function<bool()> &done = nullptr);
  /// Applies what is scheduled for now (pin events, a reset) without
  /// running the core further than that.
  Run settle();
  const RunResult &stop() const { return stop_; }
  /// The Stopped outcome: what stopped the core (the last run's stop, or
  /// res, which becomes stop()).
  Outcome stoppedOutcome(const std::string &expected) const;
  Outcome stopped(const RunResult &res, const std::string &expected);

  const std::vector<SerialLine> &lines(int port) const { return lines_[static_cast<size_t>(port)]; }
  const std::vector<UartByte> &bytes(int port) const { return bytes_[static_cast<size_t>(port)]; }
  size_t &cursor(int port) { return cursor_[static_cast<size_t>(port)]; }
  /// Where the line the last wait-serial of a port found starts.
  std::optional<uint64_t> &lastFound(int port) { return last_found_[static_cast<size_t>(port)]; }
  /// The last lines of a port, for a failure's "seen".
  std::string recentLines(int port, size_t count) const;
  /// The pin's changes since reset, as edges.
  std::vector<Edge> edges(Pin pin) const;

  /// At the end of the run: every byte the receivers still hold.
  void finish();

  /// A slice of a run: waits are checked this often.
  static constexpr uint64_t kSlicePs = kPsPerMs;

 private:
  void received(int port, const UartByte &b);
  Board &board_;
  SerialTerminals terminals_;
  std::vector<std::vector<SerialLine>> lines_;
  std::vector<std::vector<UartByte>> bytes_;
  std::vector<size_t> cursor_;
  std::vector<std::optional<uint64_t>> last_found_;
  RunResult stop_;
};

}  // namespace scenario

/// A scenario as loaded: its steps, the board's options (through the
/// command line's parser), every output named absolutely.
struct LoadedScenario {
  std::string base_dir;
  CliConfig config;
  std::vector<scenario::Step> steps;
};

}  // namespace boardsim
