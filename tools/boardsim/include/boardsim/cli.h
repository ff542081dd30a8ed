// The `boardsim` command line: its options as a record, the parser and the
// RX/script file readers (in the library so they can be tested).
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "boardsim/types.h"

namespace boardsim {

/// Exit status of the command, by why the run ended.
enum ExitCode : int {
  kExitLimit = 0,       // --until-ms, --until-bytes or --until-symbol reached
  kExitInternal = 1,    // the engine failed in a way the model cannot handle
  kExitUsage = 2,       // bad command line or unreadable RX/script file
  kExitDefaultHandler = 3,  // an interrupt without a handler: core in a handler loop
  kExitFault = 4,       // a fault ended in a handler loop, or lockup
  kExitLoad = 5,        // the image could not be loaded
};

struct SerialSink {
  int port = 1;
  std::string file;  // "-" standard output, "" discard
};

struct CliConfig {
  std::string image;
  BoardOptions board;
  std::optional<double> until_ms;
  int until_bytes_port = 0;
  size_t until_bytes = 0;
  std::string until_symbol;
  bool timestamps = false;
  std::vector<SerialSink> serial;  // empty: USART1 to standard output
  std::vector<std::pair<int, uint32_t>> baud;  // --baud: port, receiver's rate
  std::vector<Pin> pins;           // --pins: log their changes
  std::string pins_log;            // --pins-log: their lines to this file; "" or "-"
                                   // merged with the serial lines on standard output
  std::string vcd;
  bool realtime = false;
  bool stats = false;
  std::string trace_file;
  std::vector<std::pair<uint32_t, uint32_t>> trace_ranges;
  bool help = false;
};

/// Parses argv (argv[0] is skipped). False with *error on bad input; reads
/// the files that --rx and --script name.
bool parseCommandLine(const std::vector<std::string> &args, CliConfig *config, std::string *error);

/// The --help text: every option.
std::string usageText();

/// RX file: one burst per line, "MS ITEM...", where MS is the simulated time
/// in milliseconds (decimals allowed) and each ITEM is hexadecimal bytes
/// ("48 65" or "4865") or a double-quoted string with \r \n \t \\ \" \xHH
/// escapes. Blank lines and lines starting with '#' are skipped. The bytes
/// of a line follow each other back to back.
bool parseRxFile(std::istream &in, int port, std::vector<RxBurst> *out, std::string *error);

/// Script file: lines "MS drive PIN high|low|none", "MS pull PIN up|down|none"
/// and "MS press PIN DURATION_MS" (driven low for that long); PIN may be a
/// range such as PC8-11. '#' starts a comment line.
bool parseScriptFile(std::istream &in, std::vector<PinEvent> *out, std::string *error);

}  // namespace boardsim
