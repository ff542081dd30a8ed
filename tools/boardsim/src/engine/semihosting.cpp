// Semihosting calls on the simulated board (see semihosting.h).
#include "engine/semihosting.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace boardsim {
namespace {

// Operation numbers of the ARM semihosting interface.
constexpr uint32_t kSysOpen = 0x01, kSysClose = 0x02, kSysWritec = 0x03, kSysWrite0 = 0x04, kSysWrite = 0x05,
                   kSysRead = 0x06, kSysReadc = 0x07, kSysIstty = 0x09, kSysSeek = 0x0A, kSysFlen = 0x0C,
                   kSysClock = 0x10, kSysTime = 0x11, kSysErrno = 0x13, kSysGetCmdline = 0x15, kSysHeapinfo = 0x16,
                   kSysExit = 0x18, kSysExitExtended = 0x20, kSysElapsed = 0x30, kSysTickfreq = 0x31;
constexpr uint32_t kAdpStoppedApplicationExit = 0x20026;
constexpr uint32_t kFailed = 0xFFFFFFFFu;  // -1
constexpr uint64_t kTicksPerSecond = 1000000;
// The handles of ":tt": input, output, error, as SYS_OPEN hands them out by
// mode (0-3 read, 4-7 write, 8-11 append).
constexpr uint32_t kHandleIn = 0, kHandleOut = 1, kHandleErr = 2;
// A string argument longer than this is refused (a missing terminator).
constexpr size_t kMaxString = 4096;
// SYS_WRITE and SYS_READ move at most this much per call.
constexpr uint32_t kMaxTransfer = 1u << 20;

bool readWords(SemihostingMemory &memory, uint32_t address, uint32_t *words, size_t count) {
  return memory.read(address, words, count * 4);
}

bool readString(SemihostingMemory &memory, uint32_t address, std::string *out) {
  out->clear();
  for (size_t i = 0; i < kMaxString; ++i) {
    char c = 0;
    if (!memory.read(address + static_cast<uint32_t>(i), &c, 1)) return false;
    if (c == '\0') return true;
    out->push_back(c);
  }
  return false;
}

}  // namespace

bool FileConsole::write(int stream, const void *data, size_t length) {
  std::FILE *f = stream == 2 ? err_ : out_;
  return f != nullptr && std::fwrite(data, 1, length, f) == length && std::fflush(f) == 0;
}

size_t FileConsole::read(void *out, size_t length) { return in_ != nullptr ? std::fread(out, 1, length, in_) : 0; }

SemihostingResult Semihosting::fail(int error) {
  errno_ = static_cast<uint32_t>(error);
  SemihostingResult r;
  r.r0 = kFailed;
  return r;
}

SemihostingResult Semihosting::call(uint32_t operation, uint32_t parameter, SemihostingMemory &memory,
                                    uint64_t elapsed_us) {
  SemihostingResult r;
  uint32_t block[4] = {};
  auto writeOut = [&](int stream, const void *data, size_t n) {
    if (!console_->write(stream, data, n)) r.write_error = true;
  };
  switch (operation) {
    case kSysWritec: {
      char c = 0;
      if (!memory.read(parameter, &c, 1)) return fail(EFAULT);
      writeOut(1, &c, 1);
      return r;
    }
    case kSysWrite0: {
      std::string text;
      if (!readString(memory, parameter, &text)) return fail(EFAULT);
      writeOut(1, text.data(), text.size());
      return r;
    }
    case kSysWrite: {
      if (!readWords(memory, parameter, block, 3)) return fail(EFAULT);
      if (block[0] != kHandleOut && block[0] != kHandleErr) return fail(EBADF);
      const uint32_t length = std::min(block[2], kMaxTransfer);
      std::vector<uint8_t> bytes(length);
      if (!memory.read(block[1], bytes.data(), length)) return fail(EFAULT);
      writeOut(block[0] == kHandleErr ? 2 : 1, bytes.data(), length);
      r.r0 = block[2] - length;  // bytes not written
      return r;
    }
    case kSysRead: {
      if (!readWords(memory, parameter, block, 3)) return fail(EFAULT);
      if (block[0] != kHandleIn) return fail(EBADF);
      const uint32_t length = std::min(block[2], kMaxTransfer);
      std::vector<uint8_t> bytes(length);
      const size_t got = console_->read(bytes.data(), length);
      if (got > 0 && !memory.write(block[1], bytes.data(), got)) return fail(EFAULT);
      r.r0 = block[2] - static_cast<uint32_t>(got);  // bytes not read
      return r;
    }
    case kSysReadc: {
      uint8_t c = 0;
      r.r0 = console_->read(&c, 1) == 1 ? c : kFailed;
      return r;
    }
    case kSysOpen: {
      if (!readWords(memory, parameter, block, 3)) return fail(EFAULT);
      std::string name;
      if (!readString(memory, block[0], &name)) return fail(EFAULT);
      if (name != ":tt" || block[1] > 11) return fail(ENOENT);  // the console only
      r.r0 = block[1] < 4 ? kHandleIn : block[1] < 8 ? kHandleOut : kHandleErr;
      return r;
    }
    case kSysClose:
    case kSysIstty: {
      if (!readWords(memory, parameter, block, 1)) return fail(EFAULT);
      if (block[0] > kHandleErr) return fail(EBADF);
      r.r0 = operation == kSysIstty ? 1 : 0;
      return r;
    }
    case kSysSeek:
    case kSysFlen: return fail(ESPIPE);  // a console has neither position nor length
    case kSysClock: r.r0 = static_cast<uint32_t>(elapsed_us / 10000); return r;
    case kSysTime: r.r0 = static_cast<uint32_t>(elapsed_us / kTicksPerSecond); return r;
    case kSysErrno: r.r0 = errno_; return r;
    case kSysGetCmdline: {
      // An empty command line: the buffer gets its terminator, the length 0.
      if (!readWords(memory, parameter, block, 2)) return fail(EFAULT);
      const char nul = '\0';
      const uint32_t zero = 0;
      if (block[1] == 0 || !memory.write(block[0], &nul, 1) || !memory.write(parameter + 4, &zero, 4))
        return fail(EFAULT);
      return r;
    }
    case kSysHeapinfo: {
      uint32_t where = 0;
      if (!memory.read(parameter, &where, 4)) return fail(EFAULT);
      const uint32_t info[4] = {heap_.heap_base, heap_.heap_limit, heap_.stack_base, heap_.stack_limit};
      if (!memory.write(where, info, sizeof info)) return fail(EFAULT);
      return r;
    }
    case kSysExit:
      // On 32-bit targets the parameter is the reason code itself.
      r.exit = true;
      r.exit_status = parameter == kAdpStoppedApplicationExit ? 0 : 1;
      return r;
    case kSysExitExtended:
      if (!readWords(memory, parameter, block, 2)) return fail(EFAULT);
      r.exit = true;
      r.exit_status = block[0] == kAdpStoppedApplicationExit ? static_cast<int>(block[1]) : 1;
      return r;
    case kSysElapsed: {
      const uint64_t ticks = elapsed_us;  // microsecond ticks, see SYS_TICKFREQ
      const uint32_t words[2] = {static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
      if (!memory.write(parameter, words, sizeof words)) return fail(EFAULT);
      return r;
    }
    case kSysTickfreq: r.r0 = static_cast<uint32_t>(kTicksPerSecond); return r;
    default: return fail(ENOSYS);
  }
}

}  // namespace boardsim
