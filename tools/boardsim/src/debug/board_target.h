// The simulated board as the GDB server's target: registers in the target
// description's numbering, memory through the board (peripheral registers
// through their models, flash writable), breakpoints as the engine's exit
// addresses, watchpoints as memory hooks on the watched bytes, steps of one
// instruction, and the run's own end (the command line's stop condition,
// a semihosting exit) as the end of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "boardsim/board.h"
#include "gdb_target.h"

namespace boardsim::gdb {

/// When the run is over, as the command line says (without a debugger the
/// same options end the same run).
struct RunEnd {
  uint64_t until_ps = UINT64_MAX;         // --until-ms
  std::optional<uint32_t> until_address;  // --until-symbol's function
  int until_bytes_port = 0;               // --until-bytes
  size_t until_bytes = 0;
};

class BoardTarget : public GdbTarget {
 public:
  /// Serves `board` (its image loaded, halted at reset). `exit_status` maps
  /// the RunResult that ended the run to the command's exit status;
  /// `after_slice` is called after every run slice (the command's outputs).
  /// Both may be empty.
  BoardTarget(Board &board, RunEnd end, std::function<int(const RunResult &)> exit_status = {},
              std::function<void()> after_slice = {});

  bool readRegister(int reg, uint64_t *value) override;
  bool writeRegister(int reg, uint64_t value) override;
  size_t readMemory(uint32_t address, uint8_t *out, size_t length) override;
  bool writeMemory(uint32_t address, const uint8_t *data, size_t length) override;
  /// Breakpoints (kSoftware and kHardware alike, at most kMaxBreakpoints
  /// addresses, in flash or RAM) and watchpoints (at most
  /// Board::kMaxWatches, RAM, flash or peripheral registers).
  bool insertPoint(PointKind kind, uint32_t address, uint32_t length) override;
  bool removePoint(PointKind kind, uint32_t address, uint32_t length) override;
  /// See GdbTarget::resume. A kContinue that starts where the last resume
  /// stopped runs that instruction first (a breakpoint or watchpoint there
  /// has been reported); one that starts elsewhere (after a reset or a PC
  /// written by the client) stops at once on a breakpoint there, so a
  /// breakpoint on the reset handler's first instruction is hit.
  Stop resume(ResumeMode mode, const StopRequested &stop_requested) override;
  void reset(bool halt) override;
  TargetTime time() override;
  bool monitor(const std::string &command, std::string *output) override;
  std::string monitorHelp() override;

  /// The RunResult that ended the run (valid once resume returned kExited).
  const RunResult &endResult() const { return end_result_; }
  bool exited() const { return exited_; }

  static constexpr size_t kMaxBreakpoints = 64;
  /// Cycles per run slice between two looks at stop_requested().
  static constexpr uint64_t kSliceCycles = 1000000;

 private:
  void applyBreakpoints();
  Stop finishRun(const RunResult &result);
  Stop stopFor(const RunResult &result, bool step);

  Board &board_;
  RunEnd end_;
  std::function<int(const RunResult &)> exit_status_;
  std::function<void()> after_slice_;
  // Each point as gdb set it; one address may carry several.
  std::multiset<uint32_t> breakpoints_;
  struct WatchKey {
    PointKind kind;
    uint32_t address, length;
    bool operator<(const WatchKey &o) const {
      return std::tie(kind, address, length) < std::tie(o.kind, o.address, o.length);
    }
  };
  std::map<WatchKey, int> watches_;     // -> the board's watch id
  std::optional<uint32_t> stopped_pc_;  // where the last resume stopped, until a reset or PC write
  bool exited_ = false;
  RunResult end_result_;
  int exit_code_ = 0;
  std::string last_fault_;
};

}  // namespace boardsim::gdb
