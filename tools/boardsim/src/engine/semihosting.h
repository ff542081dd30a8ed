// ARM semihosting, the calls a program makes through BKPT 0xAB with the
// operation in r0 and its parameter (a value or the address of a block of
// words) in r1; the result goes back in r0.
//
// Handled: console output (SYS_WRITEC, SYS_WRITE0, SYS_WRITE to the handles
// of ":tt"), console input (SYS_READC, SYS_READ from ":tt"), the ":tt"
// handles themselves (SYS_OPEN, SYS_CLOSE, SYS_ISTTY, SYS_FLEN, SYS_SEEK),
// SYS_ERRNO, time on the simulated clock (SYS_CLOCK in centiseconds,
// SYS_TIME, SYS_ELAPSED in microsecond ticks with SYS_TICKFREQ), the start-up
// queries of C runtimes (SYS_GET_CMDLINE, SYS_HEAPINFO), and the end of the
// program (SYS_EXIT, SYS_EXIT_EXTENDED). Files of the host are not opened: a
// program on the simulated board reaches only its console. Any other call
// returns -1 with SYS_ERRNO's value ENOSYS.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace boardsim {

/// The target's memory as a semihosting call sees it.
class SemihostingMemory {
 public:
  virtual ~SemihostingMemory() = default;
  virtual bool read(uint32_t address, void *out, size_t length) = 0;
  virtual bool write(uint32_t address, const void *data, size_t length) = 0;
};

/// Where the program's console goes.
class SemihostingConsole {
 public:
  virtual ~SemihostingConsole() = default;
  /// Writes to standard output (stream 1) or standard error (stream 2);
  /// false when it cannot.
  virtual bool write(int stream, const void *data, size_t length) = 0;
  /// Up to `length` bytes of input; 0 at its end.
  virtual size_t read(void *out, size_t length) = 0;
};

/// The console on C streams, flushed after every write (nullptr for input:
/// its end at once).
class FileConsole : public SemihostingConsole {
 public:
  FileConsole(std::FILE *out, std::FILE *err, std::FILE *in) : out_(out), err_(err), in_(in) {}
  bool write(int stream, const void *data, size_t length) override;
  size_t read(void *out, size_t length) override;

 private:
  std::FILE *out_, *err_, *in_;
};

/// The outcome of one call.
struct SemihostingResult {
  uint32_t r0 = 0;
  bool exit = false;         // the program asked to end
  int exit_status = 0;       // 0 for ADP_Stopped_ApplicationExit (or its code with SYS_EXIT_EXTENDED), else 1
  bool write_error = false;  // the console could not be written
};

/// The host side of semihosting. Not thread-safe; one per board.
class Semihosting {
 public:
  /// The console is not owned; it must outlive the calls.
  explicit Semihosting(SemihostingConsole &console) : console_(&console) {}
  void setConsole(SemihostingConsole &console) { console_ = &console; }

  /// Performs call `operation` with parameter `parameter`. `elapsed_us` is
  /// the simulated time since reset in microseconds; `heap_base`,
  /// `heap_limit`, `stack_base` and `stack_limit` answer SYS_HEAPINFO (0 for
  /// "unknown", which C runtimes take as their own defaults).
  SemihostingResult call(uint32_t operation, uint32_t parameter, SemihostingMemory &memory, uint64_t elapsed_us);

  struct HeapInfo {
    uint32_t heap_base = 0, heap_limit = 0, stack_base = 0, stack_limit = 0;
  };
  void setHeapInfo(const HeapInfo &info) { heap_ = info; }

 private:
  SemihostingResult fail(int error);

  SemihostingConsole *console_;
  HeapInfo heap_;
  uint32_t errno_ = 0;
};

}  // namespace boardsim
