// Board tests as files: `boardsim --scenario FILE.yaml`. A scenario names a
// firmware image, the board's options (the command line's own, without the
// leading "--") and a list of steps (wait for a serial line, press a key,
// expect a pin, compare the display with a picture, ...) run one after the
// other in simulated time. README, "Testing your firmware with scenarios",
// has the step table.
//
// A scenario file is refused as a whole, before anything runs, when any part
// of it is wrong: its YAML, an unknown step or key, a value of the wrong
// kind, a missing field, a timeout of zero, a port or pin that does not
// exist, a picture that cannot be read, a symbol the image lacks. The
// refusal names the file, line and column.
//
// A run is the same, byte for byte, every time: no host time enters it (the
// only host time written anywhere is the JUnit report's `time` attribute).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace boardsim {

/// Why a scenario file was refused: where (1-based line and column of the
/// node at fault; 0 when the fault is the file as a whole) and what.
struct ScenarioError {
  std::string file;
  int line = 0;
  int column = 0;
  std::string message;
  /// "FILE:LINE:COLUMN: MESSAGE" (without the position when it is 0).
  std::string text() const;
};

struct LoadedScenario;  // the checked steps, board and image

/// A scenario ready to run.
struct Scenario {
  std::string name;   // its `name:`
  std::string file;   // the file as named
  std::string image;  // the image it runs (its `image:`, else the command line's)
  std::shared_ptr<const LoadedScenario> loaded;
};

/// Loads and checks a scenario file. `default_image` is the command line's
/// image ("" for none): used when the file names none, and then required.
/// Relative paths in the file (image, pictures, the board's files) are taken
/// from the file's folder. False with *error; a scenario whose image cannot
/// be read is refused as well (error->message says so, and
/// *image_unreadable is set when given, for its own exit status).
bool loadScenario(const std::string &path, const std::string &default_image, Scenario *out, ScenarioError *error,
                  bool *image_unreadable = nullptr);

/// The same from text, as if it were the file `path` (which need not exist;
/// its folder is the base of relative paths).
bool loadScenarioText(const std::string &text, const std::string &path, const std::string &default_image, Scenario *out,
                      ScenarioError *error, bool *image_unreadable = nullptr);

/// How a scenario ended.
struct ScenarioResult {
  std::string name;
  std::string file;
  /// The command's exit status for it: kExitLimit (0) every step passed,
  /// kExitStepFailed, kExitTimeout, kExitDefaultHandler or kExitFault when
  /// the core stopped in a handler loop or locked up during a step,
  /// kExitOutput when an output could not be written, kExitInternal when the
  /// engine failed (include/boardsim/cli.h).
  int status = 0;
  /// The step that failed (0-based; -1 when every step passed or the fault
  /// is not a step's), with its place in the file.
  int failed_step = -1;
  int step_line = 0;
  /// One line: what failed ("step 4 (line 9) wait-serial: timed out after
  /// 500 ms"); "" when it passed.
  std::string message;
  /// The failure block: the step as written, what it expected, what was
  /// seen, the simulated time. "" when it passed.
  std::string block;
  /// Simulated time at the end of the run, in picoseconds.
  uint64_t end_ps = 0;
  /// Host time the run took (the JUnit report's `time`).
  double host_seconds = 0;
  /// What the waiting steps that passed found, and when: "step 3 (line 7)
  /// wait-serial: \"ready\" at 0.821 ms" (the JUnit report's system-out).
  std::vector<std::string> found;
  /// The board's warnings during the run, in order.
  std::vector<std::string> warnings;
  /// The run's lcov tracefile records (test name: the scenario's name),
  /// when runScenario was asked for them; "" otherwise.
  std::string coverage;
};

/// Runs every step from a power-on reset, writes the board's outputs named
/// in the scenario (serial files, pin log, VCD, trace, the display's
/// picture, profile, coverage) at the end, passed or failed. With
/// `coverage`, the run's coverage is kept in the result too.
ScenarioResult runScenario(const Scenario &scenario, bool coverage = false);

/// The result line of `--scenario` ("pass  NAME  (FILE)  at 1500.000 ms",
/// "FAIL  NAME  (FILE)  at ...: MESSAGE") and, for a failure, its block
/// after it; ends with a newline.
std::string resultText(const ScenarioResult &result);

/// A JUnit XML report: one test suite "boardsim scenarios", one test case
/// per result (its name, the file as class name, the host time), a failure
/// (type "failed" or "timeout", or "error" for a fault or an output) with
/// the message, the simulated time and the block.
std::string junitXml(const std::vector<ScenarioResult> &results);

/// Whether args (argv[0] first) ask for scenarios: a "--scenario" among them.
bool isScenarioCommand(const std::vector<std::string> &args);

/// `boardsim --scenario PATH... [IMAGE.elf] [-j N] [--junit FILE.xml]
/// [--coverage FILE.info]`:
/// PATH a scenario file (.yaml or .yml) or a folder of them (searched in
/// name order, with its sub-folders); any other positional argument is the
/// image for scenarios that name none. Every file is loaded and checked
/// first (kExitBadScenario, nothing run, when one is refused); then they run,
/// each in a process of its own, up to N at once (default 1), one result line
/// each in the order given. Returns the exit status: 0 when all passed,
/// otherwise the status of the first scenario (in that order) that did not;
/// kExitUsage for a bad command line, kExitLoad for an image that cannot be
/// read, kExitOutput when the report cannot be written. --coverage writes
/// every scenario's coverage into one lcov tracefile, a test per scenario.
int scenarioCommand(const std::vector<std::string> &args);

/// The --help text of the scenario command.
std::string scenarioUsageText();

}  // namespace boardsim
