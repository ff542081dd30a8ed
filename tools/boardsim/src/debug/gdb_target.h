// What the GDB remote server needs of a debuggable board: registers in the
// numbering of the target description it sends, memory, breakpoints and
// watchpoints, resuming in slices, reset, time and monitor text. The
// simulator implements it; the tests implement it with a fake board.
//
// The server calls these from one thread, and only while the core is halted
// (every call but resume() itself happens between stops).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace boardsim::gdb {

/// Register numbers as the server's target description gives them to gdb:
/// the order of the `g` packet and the numbers of `p` and `P`.
///   0..12  r0..r12, 13 sp (the active stack pointer), 14 lr, 15 pc, 16 xpsr
///          (feature org.gnu.gdb.arm.m-profile)
///   17 msp, 18 psp (org.gnu.gdb.arm.m-system)
///   19 primask, 20 basepri, 21 faultmask, 22 control (same feature, extra
///          registers gdb shows by name)
///   23..38 d0..d15, 39 fpscr (org.gnu.gdb.arm.vfp; gdb derives s0..s31)
enum Reg : int {
  kRegR0 = 0,
  kRegSp = 13,
  kRegLr = 14,
  kRegPc = 15,
  kRegXpsr = 16,
  kRegMsp = 17,
  kRegPsp = 18,
  kRegPrimask = 19,
  kRegBasepri = 20,
  kRegFaultmask = 21,
  kRegControl = 22,
  kRegD0 = 23,
  kRegFpscr = 39,
  kRegCount = 40,
};

/// Size of a register in bytes: 8 for d0..d15, 4 for every other one, 0 for
/// a number outside 0..kRegCount-1.
constexpr size_t regSize(int reg) {
  return reg < 0 || reg >= kRegCount ? 0 : (reg >= kRegD0 && reg < kRegFpscr ? 8 : 4);
}

/// What a Z/z packet sets: Z0 software breakpoint, Z1 hardware breakpoint,
/// Z2 write, Z3 read, Z4 access (read or write) watchpoint. The values are
/// the packet's type digit.
enum class PointKind : int {
  kSoftware = 0,
  kHardware = 1,
  kWrite = 2,
  kRead = 3,
  kAccess = 4,
};

enum class ResumeMode {
  kContinue,  // run until a breakpoint, a watchpoint, a fault, the end of the run or a stop request
  kStep,      // execute one instruction (an exception taken at it ends the step in its handler)
  // No client is attached (after a detach or a disconnect): run as without
  // the server. Breakpoints and watchpoints are all removed by then; a fault
  // ends the run as it would without a debugger. Stops only at the end of
  // the run (kExited) or at a stop request (a new client: kInterrupted).
  kFree,
};

/// Why resume() returned.
struct Stop {
  enum Kind {
    kBreakpoint,   // the core is about to execute an instruction with a breakpoint (pc there)
    kStep,         // a kStep ended normally
    kWatchpoint,   // an access matched a watchpoint; pc at the accessing instruction (below)
    kInterrupted,  // stop_requested() said so; halted at an instruction boundary
    kFault,        // a fault locked the core or left it in a handler loop
    kExited,       // the run is over (its stop condition, the end of the image's run)
  };
  Stop() = default;
  explicit Stop(Kind k) : kind(k) {}

  Kind kind = kInterrupted;
  /// kWatchpoint: the data address accessed (inside the watched range) and
  /// which watchpoint kind matched (kWrite, kRead or kAccess). The core
  /// stops before the accessing instruction executes, memory unchanged:
  /// gdb treats ARM watchpoints as triggering before the access, so it
  /// removes its watchpoints, steps that instruction itself and then
  /// compares old and new values. (A target that can only stop after the
  /// access still works, but gdb then reports one instruction late.)
  uint32_t data_address = 0;
  PointKind watch = PointKind::kWrite;
  /// kExited: the run's exit status (0..255), as the command would exit.
  int exit_code = 0;
  /// kFault: one line naming the fault ("HardFault (FORCED, from BusFault
  /// PRECISERR, BFAR 0x40030000) at pc 0x08000212"); monitor output shows it.
  std::string description;
};

/// Asked between run slices; true when the core must halt now (the client
/// sent an interrupt, went away, or a new client wants the core). Cheap to
/// call: it looks at the socket at most once per millisecond of host time
/// and returns at once otherwise, so a target may ask every few thousand
/// instructions. Once it returned true it keeps returning true until
/// resume() returns.
using StopRequested = std::function<bool()>;

/// Simulated time since the last reset.
struct TargetTime {
  uint64_t picoseconds = 0;
  uint64_t cycles = 0;
  uint32_t core_hz = 0;  // the core clock now
};

class GdbTarget {
 public:
  virtual ~GdbTarget() = default;

  /// Reads register `reg` (numbering above) into *value, zero-extended.
  /// False for a number the target does not have.
  virtual bool readRegister(int reg, uint64_t *value) = 0;
  /// Writes register `reg` with the low regSize(reg) bytes of value, as the
  /// debugger may (sp writes the active stack pointer, msp and psp write
  /// sp too when active, xpsr keeps its reserved bits as the target likes).
  /// False when the register cannot be written; nothing changes then.
  virtual bool writeRegister(int reg, uint64_t value) = 0;

  /// Reads `length` bytes from `address` as the debugger sees memory: RAM and
  /// flash directly, peripheral registers through their models with their
  /// read side effects. The server hands over each request whole (never
  /// split), so the target may pick the access width from the address and
  /// length (a word-aligned multiple of 4: word accesses). Returns how many
  /// bytes from the start could be read (less than length at the first
  /// unreadable byte, 0 when none).
  virtual size_t readMemory(uint32_t address, uint8_t *out, size_t length) = 0;
  /// Writes `length` bytes at `address` as the debugger may: RAM,
  /// peripheral registers through their models, and flash (the debugger
  /// can write it, so gdb's `load` works). False when any byte cannot be
  /// written (what was written before it may stay).
  virtual bool writeMemory(uint32_t address, const uint8_t *data, size_t length) = 0;

  /// Inserts a breakpoint or watchpoint. For kSoftware and kHardware
  /// `length` is gdb's kind (2 a 16-bit Thumb instruction, 3 a 32-bit one,
  /// 4 an ARM one); for watchpoints the byte count watched from address.
  /// The same point may be inserted twice (gdb re-inserts after a reset);
  /// the target keeps it once. False when it cannot be set (no such
  /// memory, too many): gdb then reports it.
  virtual bool insertPoint(PointKind kind, uint32_t address, uint32_t length) = 0;
  /// Removes one; removing a point that is not set is not an error.
  virtual bool removePoint(PointKind kind, uint32_t address, uint32_t length) = 0;

  /// Runs the core from where it is halted. A kContinue that starts where
  /// the last resume stopped, on a breakpoint or on an instruction that
  /// accesses a watched range, executes that instruction first instead of
  /// stopping at once; on a breakpoint the core came to otherwise (a reset,
  /// a PC the client wrote) a target may stop at once, as a core's
  /// breakpoint unit does (the simulator's does, so that a breakpoint on the
  /// reset handler's first instruction is hit after a reset). A kStep
  /// whose instruction would access a watched range stops before it with
  /// kWatchpoint (gdb steps it again with its watchpoints removed).
  /// Between run slices it calls stop_requested() and halts at an
  /// instruction boundary when it says true. Simulated time stands still
  /// outside this call. After kExited the run is over: later calls return
  /// kExited again, until reset() starts it over.
  virtual Stop resume(ResumeMode mode, const StopRequested &stop_requested) = 0;

  /// Resets the board as at power-on (the image and the breakpoints and
  /// watchpoints stay; an ended run starts over): SP and PC from the vector
  /// table, time 0, and the core halted before the reset handler's first
  /// instruction, where the next resume starts. `halt` says whether the
  /// client asked for `reset halt`; in all-stop mode the core runs only
  /// inside resume() and time stands still outside it, so both forms leave
  /// the same state and a target may ignore the flag.
  virtual void reset(bool halt) = 0;

  /// Simulated time since reset.
  virtual TargetTime time() = 0;

  /// Target-specific monitor commands, after the server's own (help, reset,
  /// time, fault). `command` is the text after `monitor`, trimmed. Returns
  /// false when the target does not know it; otherwise fills *output (lines
  /// ending in '\n').
  virtual bool monitor(const std::string &command, std::string *output) {
    (void)command;
    (void)output;
    return false;
  }
  /// Lines for `monitor help` describing the commands monitor() knows, each
  /// "  name  what it does\n"; empty when none.
  virtual std::string monitorHelp() { return {}; }
};

}  // namespace boardsim::gdb
