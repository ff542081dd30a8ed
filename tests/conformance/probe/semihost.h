// The semihosting calls the probes use: the ARM convention, BKPT 0xAB in
// Thumb state with the operation in r0 and its parameter in r1, the result
// back in r0. A core with no debugger attached takes the BKPT as a
// HardFault (DEBUGEVT), so a probe image only runs where semihosting is on.
#pragma once

#include <cstdint>

namespace semihost {

constexpr uint32_t kSysWritec = 0x03;
constexpr uint32_t kSysWrite0 = 0x04;
constexpr uint32_t kSysExit = 0x18;
// SYS_EXIT reasons; on 32-bit ARM r1 holds the reason itself, not a block.
constexpr uint32_t kApplicationExit = 0x20026;
constexpr uint32_t kRunTimeErrorUnknown = 0x20023;

// One semihosting operation; returns r0 after the call. Changes no other
// register and no memory but what the operation itself writes.
inline uint32_t call(uint32_t op, const void* param) {
  register uint32_t r0 asm("r0") = op;
  register const void* r1 asm("r1") = param;
  asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
  return r0;
}

// Writes one character to the debugger's console.
inline void writec(char c) { call(kSysWritec, &c); }

// Writes a NUL-terminated string to the debugger's console.
inline void write0(const char* s) { call(kSysWrite0, s); }

// Ends the run with the given reason (kApplicationExit: success). Does not
// return; where the debugger resumes anyway, it waits forever.
[[noreturn]] inline void exit(uint32_t reason) {
  call(kSysExit, reinterpret_cast<const void*>(reason));
  for (;;) {
  }
}

}  // namespace semihost
