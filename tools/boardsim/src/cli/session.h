// One `boardsim` run after its command line is parsed: configure (the image,
// the stop condition, the outputs and the callbacks that feed them as the
// run goes), run (in slices, or under the GDB server) and report (the
// outputs finished, the messages, the statistics, the exit status).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/cli.h"
#include "boardsim/merged_output.h"
#include "boardsim/pin_measure.h"
#include "boardsim/uart_receiver.h"
#include "boardsim/vcd.h"
#include "console.h"
#include "outputs.h"
#include "progress.h"

namespace boardsim {

class Session {
 public:
  /// config must outlive the session.
  explicit Session(const CliConfig &config);

  /// Loads the image, checks the stop condition against it, opens every
  /// output and starts the console. An exit status when the run cannot
  /// start (kExitLoad, kExitUsage), with its message printed; nullopt when
  /// it can.
  std::optional<int> configure();
  /// Runs to the stop condition, a write error or SIGINT/SIGTERM (the
  /// first ends the run after the current slice, a second one ends the
  /// process). An exit status when the command ends at once, without a
  /// report (the GDB server cannot listen: kExitDebugger, its message
  /// printed); nullopt otherwise.
  std::optional<int> run();
  /// Finishes the outputs, prints what the run ended on and --stats.
  /// Returns the exit status.
  int report();

 private:
  struct Sink {
    tools::OutputStream *out = nullptr;  // nullptr: discarded
    bool line_start = true;
  };
  struct FirstByte {
    double host_s = -1;  // < 0: none yet
    uint64_t cycles = 0, instructions = 0;
  };

  // A line "boardsim: text" on standard error, over the progress line.
  void say(const std::string &text);
  bool checkStopSymbol(std::string *error);
  bool openOutputs(std::string *error);
  void warnUnseenOptions();
  /// --spi-flash-file: the board's SPI flash loaded from the file (left
  /// erased when it does not exist yet); false with *error as for
  /// readMemoryFile.
  bool loadSpiFlash(std::string *error);
  void wireCallbacks();
  void serialByte(int port, const UartByte &b);
  void pinChange(const PinChange &c);
  void analogChange(const AnalogChange &c);
  /// A line of the pin log ("PC13=1", "PA4=1.650V") at its time.
  void pinLine(uint64_t time_ps, const std::string &text);
  void traceRecord(const TraceRecord &t);
  // Takes the --lcd-at pictures whose time has come; false on a write error.
  bool takePictures();
  // After each stretch of the run: held lines out, every output flushed and
  // checked, warnings shown, the progress line redrawn.
  void afterSlice();
  // The board's and the receivers' warnings not shown yet, when the
  // progress line holds them back.
  void showWarnings();
  void typeKeys();
  void runSlices();
  std::optional<int> runUnderDebugger();
  void printStats(double host_s) const;
  // --measure's lines, from the edges gathered as the run went.
  void printMeasures() const;
  double hostSeconds() const;

  const CliConfig &cfg_;
  Progress progress_;
  Board board_;
  // Per --measure: the pin's level at the start and its changes since.
  struct Measured {
    bool level_at_start = false;
    std::vector<Edge> edges;
  };
  std::vector<Measured> measured_;
  Outputs outputs_;
  std::vector<Sink> sinks_;
  tools::OutputStream *pin_file_ = nullptr, *vcd_file_ = nullptr, *trace_ = nullptr;
  std::optional<MergedOutput> merged_;
  std::optional<VcdWriter> vcd_;
  SerialTerminals terminals_;
  Console console_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  FirstByte first_byte_;
  std::string stop_symbol_;  // --until-symbol as the image names it
  uint64_t until_ps_ = UINT64_MAX;
  size_t next_picture_ = 0;
  bool spi_flash_file_new_ = false;  // --spi-flash-file names no file yet
  size_t warnings_shown_ = 0, terminal_warnings_shown_ = 0;
  RunResult result_;
  std::string write_error_;
  int debugger_status_ = -1;  // set when the debugger ended the run
  int interrupted_by_ = 0;    // the signal that ended the run, 0 none
};

}  // namespace boardsim
