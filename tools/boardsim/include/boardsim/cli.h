// The `boardsim` command line: its options as a record, the parser and the
// RX/script file readers (in the library so they can be tested; none of it
// needs the engine, so the fuzz build links it alone).
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boardsim/types.h"

namespace boardsim {

/// Exit status of the command, by why the run ended.
enum ExitCode : int {
  kExitLimit = 0,           // --until-ms, --until-bytes or --until-symbol reached
  kExitInternal = 1,        // the engine failed in a way the model cannot handle
  kExitUsage = 2,           // bad command line, unreadable RX/script file, a stop
                            // condition the image cannot meet, an output that
                            // cannot be opened (all found before the run)
  kExitDefaultHandler = 3,  // an interrupt without a handler: core in a handler loop
  kExitFault = 4,           // a fault ended in a handler loop, or lockup
  kExitLoad = 5,            // the image could not be loaded
  kExitOutput = 6,          // an output could not be written to the end (full
                            // disk, closed pipe); wins over every other status
  kExitDebugger = 7,        // --gdb: cannot listen, the client killed the run,
                            // or it went away with --gdb-end-on-disconnect
  kExitStepFailed = 8,      // --scenario: a step's expectation failed
  kExitTimeout = 9,         // --scenario: a waiting step's timeout passed
  kExitBadScenario = 10,    // --scenario: a scenario file was refused (before the run)
  kExitView = 11,           // --view: the address cannot be listened on
  kExitInterrupted = 130,   // SIGINT ended the run (128 + its number, as shells say)
  kExitTerminated = 143,    // SIGTERM ended the run
};

/// Shortest --until-ms: one cycle of the 16 MHz clock the core runs on
/// from reset (62.5 ns). A shorter run would end before its first cycle.
constexpr double kMinUntilMs = 1.0 / 16000.0;

struct SerialSink {
  int port = 1;
  std::string file;  // "-" standard output, "" discard ("none")
};

struct CliConfig {
  std::string image;
  BoardOptions board;
  std::optional<double> until_ms;
  int until_bytes_port = 0;
  size_t until_bytes = 0;
  std::string until_symbol;
  bool timestamps = false;
  std::vector<SerialSink> serial;              // empty: USART1 to standard output; one per port
  std::vector<std::pair<int, uint32_t>> baud;  // --baud: port, receiver's rate; one per port
  std::vector<Pin> pins;                       // --pins: log their changes (each pin once)
  std::string pins_log;                        // --pins-log: their lines to this file; "" or "-"
                                               // merged with the serial lines on standard output
  std::string vcd;
  /// --measure PIN[@MS-MS]: the pin's frequency and duty over the window
  /// (the whole run without one), reported on standard error at the end.
  struct Measure {
    Pin pin;
    double from_ms = 0;
    std::optional<double> to_ms;
  };
  std::vector<Measure> measures;
  bool realtime = false;
  bool stats = false;
  std::string trace_file;
  std::vector<std::pair<uint32_t, uint32_t>> trace_ranges;
  std::vector<std::string> inputs;  // files --rx and --script read, "-" included
  // Set before parsing: standard input is a terminal. `--rx PORT=-` then
  // reads keystrokes as they are typed (console_port) instead of a file.
  bool stdin_terminal = false;
  int console_port = 0;        // the port keystrokes go to, 0 none
  std::string lcd;             // --lcd: the display's picture at the end (FILE.png)
  std::vector<double> lcd_at;  // --lcd-at: and at these times (ms, ascending, each once)
  std::string profile;         // --profile: folded stacks here, the callgrind profile beside it
  std::string coverage;        // --coverage: the lcov tracefile
  // --gdb[=[ADDR:]PORT]: serve the GDB remote protocol there, halted at reset.
  bool gdb = false;
  std::string gdb_host = "127.0.0.1";
  uint16_t gdb_port = 3333;
  bool gdb_end_on_disconnect = false;  // --gdb-end-on-disconnect
  // --view[=[ADDR:]PORT]: serve the board's page there (README, "Seeing the board").
  bool view = false;
  std::string view_host = "127.0.0.1";
  uint16_t view_port = 8407;
  bool quiet = false;          // --quiet: no progress line, no notices
  std::string flash_file;      // --flash-file: the flash kept here between runs
  bool keep_flash = false;     // --keep-flash: the image's flash segments not loaded over it
  std::string spi_flash_file;  // --spi-flash-file: the board's SPI flash kept here between runs
  bool help = false;
  // Every option as given, in order: its name without "--" and its value
  // ("true" for a flag), for what writes them back (the view's recorder).
  std::vector<std::pair<std::string, std::string>> given;
};

/// A --lcd-at time as it appears in a picture's name: whole milliseconds
/// without decimals ("750"), others with up to six ("0.25").
std::string lcdTimeText(double ms);
/// The name of the picture --lcd-at takes at `ms`: "FILE.png" ->
/// "FILE-750.png". `lcd` ends in ".png", as --lcd requires.
std::string lcdPictureAt(const std::string &lcd, double ms);
/// The callgrind profile --profile writes beside its folded stacks:
/// "FILE" -> "FILE.callgrind".
std::string callgrindPath(const std::string &profile);
/// Every file the config's outputs write, with the option that names it
/// ("--serial USART2", "--lcd-at 750", "--profile" for each of its two
/// files): the serial ports' and the pin log's files (standard output left
/// out), the VCD, the trace, the pictures, the profile, the coverage, the
/// flash files, in that order.
std::vector<std::pair<std::string, std::string>> outputFiles(const CliConfig &config);
/// Rows of the table --profile prints on standard error.
constexpr size_t kProfileTableRows = 20;

/// Reads the file an option names ("-": standard input) into *text; false
/// with *error naming the file.
using FileReader = std::function<bool(const std::string &path, std::string *text, std::string *error)>;

/// The reader parseCommandLine uses by default: a regular file or "-", at
/// most tools::kTextFileLimit bytes (16 MiB); folders, FIFOs and devices
/// are refused before anything is read.
bool readOptionFile(const std::string &path, std::string *text, std::string *error);

/// How an option takes its value.
enum class OptionValue : uint8_t {
  kNone,    // a flag: "--strict"
  kNext,    // the next argument: "--seed 7"
  kJoined,  // optional, joined by '=': "--gdb" or "--gdb=4444"
};

/// The sections of --help, in their order.
enum class OptionGroup : uint8_t { kStopping, kSerial, kBoard, kDebugging, kView, kOutput, kOther };

/// One option of the command line as the table holds it: what the parser
/// accepts and what --help says of it.
struct OptionInfo {
  const char *name;      // "--seed"
  const char *alias;     // another spelling ("-h"), or nullptr
  const char *argument;  // its value's shape in --help ("N", "PORT=FILE"); "" for a flag
  OptionValue value;
  OptionGroup group;
  const char *help;  // wrapped by --help: '\n' starts a new line, a tab is a space never broken
};

/// Every option, in the order --help lists them. Names are unique and start
/// with "--".
const std::vector<OptionInfo> &commandLineOptions();

/// Builds a CliConfig one option at a time, with the checks and messages of
/// the command line: parseCommandLine is a loop over its arguments. Options
/// from elsewhere (a scenario file's board settings) go through apply()
/// too, so they mean there what they mean on the command line.
class OptionSetter {
 public:
  /// config and read must outlive the setter; files --rx and --script name
  /// are read through read as their options are applied.
  explicit OptionSetter(CliConfig *config, const FileReader &read = readOptionFile);
  ~OptionSetter();
  OptionSetter(const OptionSetter &) = delete;
  OptionSetter &operator=(const OptionSetter &) = delete;

  /// Applies the option `name` (its name or alias, "--seed") with `value`:
  /// nullopt for an option given without one (a flag, or "--gdb" alone).
  /// False with *error ("--seed x: 'x' is not a number ...") for an unknown
  /// name, a flag given a value, a missing value, a bad value, or a
  /// single-valued option given before with another value; the config is
  /// then as it was before this option, but for the fields of an option
  /// that adds (pins, pin events, RX bursts) when its value was partly read.
  bool apply(const std::string &name, const std::optional<std::string> &value, std::string *error);
  /// The image to run; false with *error for an empty name or a second image.
  bool setImage(const std::string &path, std::string *error);
  /// The checks between options once the last one is applied (see
  /// parseCommandLine). False with *error. Not needed after --help.
  bool finish(std::string *error) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

/// Parses argv (argv[0] is skipped), reading the files --rx and --script
/// name through read. False with *error ("OPTION VALUE: what is wrong") on
/// bad input, which includes, whatever the order of the options: a
/// single-valued option given twice with different values; --no-crystal with
/// --hse-hz or --hse-startup-cycles; --pll-no-lock with --pll-lock-cycles;
/// --until-symbol with --until-bytes; --keep-flash without --flash-file;
/// contradictory pin events
/// (pinEventConflict); an --analog voltage above VDDA (--vdda, given before
/// or after); standard input read twice; an output file (the
/// flash file among them) named by two options or naming the image; --pins-log without --pins; --lcd-at without --lcd
/// or with a time after --until-ms; --gdb-end-on-disconnect without --gdb; --gdb with
/// --realtime; --view with --gdb or with an output or stop option other than
/// --until-ms (the page shows the outputs); live keystrokes
/// (CliConfig::stdin_terminal) with --gdb; no image. Checks that need the
/// image (the --until-symbol target) and the outputs' files are left to the
/// caller.
bool parseCommandLine(const std::vector<std::string> &args, CliConfig *config, std::string *error,
                      const FileReader &read = readOptionFile);

/// The --help text: every option of commandLineOptions() by its group, lines
/// of at most 79 columns.
std::string usageText();

/// RX file: one burst per line, "MS ITEM...", where MS is the simulated time
/// in milliseconds (decimals allowed) and each ITEM is hexadecimal bytes
/// ("48 65" or "4865") or a double-quoted string with \r \n \t \\ \" \xHH
/// escapes. Blank lines and lines starting with '#' are skipped, and a '#'
/// that starts a word outside a string begins a comment to the line's end.
/// The bytes of a line follow each other back to back. Lines are at most
/// tools::kLineLimit bytes of text (no control bytes but tabs). Errors name
/// the line ("line 3: ...") and show no raw bytes.
bool parseRxFile(std::istream &in, int port, std::vector<RxBurst> *out, std::string *error);

/// Script file: lines "MS drive PIN high|low|none", "MS pull PIN up|down|none"
/// and "MS press PIN DURATION_MS" (held low for that long, over whatever
/// drive or pull the pin has; see PinEvent); PIN may be a range such as
/// PC8-11. '#' starts a comment, on a line of its own or after the words;
/// anything else after the value is refused. Limits and errors as for RX
/// files. With lines, the line number of each event added is appended there.
bool parseScriptFile(std::istream &in, std::vector<PinEvent> *out, std::string *error,
                     std::vector<size_t> *lines = nullptr);

/// Analog source file (--analog PIN=FILE): lines "MS VOLTS", MS the time in
/// ms, VOLTS the pin's voltage then (1.65 or 1.65V, 0 to 3.6), in time order
/// (a time may repeat: a step). '#' comments and limits as in script files;
/// errors name the line. The voltages are checked against VDDA later (it may
/// be given after).
bool parseAnalogFile(std::istream &in, std::vector<AnalogPoint> *out, std::string *error);

/// VDDA's range, the datasheet's (--vdda).
constexpr double kMinVdda = 1.8, kMaxVdda = 3.6;

}  // namespace boardsim
