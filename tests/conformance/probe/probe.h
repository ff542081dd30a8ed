// What every conformance probe shares: one observation per line through
// semihosting, the System Control Space registers by address, and the
// special registers through MRS/MSR. Architecture references are to the
// ARMv7-M Architecture Reference Manual (chapter B3 "System Address Map" for
// the registers below).
#pragma once

#include <cstdint>

#include "semihost.h"

namespace probe {

// Prints "name: 0x<value in hex>" and a newline as one semihosting write.
// name must be short (the line is cut at 95 characters).
void print(const char* name, uint32_t value);

// Ends the run as a failure after printing "probe failed: <why>"; for a
// probe that cannot go on (the runner then reports the missing lines).
[[noreturn]] void fail(const char* why);

// A 32-bit memory-mapped register.
inline volatile uint32_t& reg(uint32_t address) {
  return *reinterpret_cast<volatile uint32_t*>(address);
}
inline volatile uint8_t& reg8(uint32_t address) {
  return *reinterpret_cast<volatile uint8_t*>(address);
}

// System Control Block (B3.2) and its neighbours in the SCS.
constexpr uint32_t kIcsr = 0xE000ED04;
constexpr uint32_t kVtor = 0xE000ED08;
constexpr uint32_t kAircr = 0xE000ED0C;
constexpr uint32_t kScr = 0xE000ED10;
constexpr uint32_t kCcr = 0xE000ED14;
constexpr uint32_t kShpr1 = 0xE000ED18;
constexpr uint32_t kShpr2 = 0xE000ED1C;
constexpr uint32_t kShpr3 = 0xE000ED20;
constexpr uint32_t kShcsr = 0xE000ED24;
constexpr uint32_t kCfsr = 0xE000ED28;
constexpr uint32_t kHfsr = 0xE000ED2C;
constexpr uint32_t kMmfar = 0xE000ED34;
constexpr uint32_t kBfar = 0xE000ED38;
constexpr uint32_t kCpacr = 0xE000ED88;
constexpr uint32_t kStir = 0xE000EF00;
constexpr uint32_t kFpccr = 0xE000EF34;
constexpr uint32_t kFpcar = 0xE000EF38;
constexpr uint32_t kFpdscr = 0xE000EF3C;
// SysTick (B3.3).
constexpr uint32_t kSystCsr = 0xE000E010;
constexpr uint32_t kSystRvr = 0xE000E014;
constexpr uint32_t kSystCvr = 0xE000E018;
// NVIC (B3.4): one bit per interrupt, 32 a word; IPR one byte each.
constexpr uint32_t kNvicIser = 0xE000E100;
constexpr uint32_t kNvicIcer = 0xE000E180;
constexpr uint32_t kNvicIspr = 0xE000E200;
constexpr uint32_t kNvicIcpr = 0xE000E280;
constexpr uint32_t kNvicIabr = 0xE000E300;
constexpr uint32_t kNvicIpr = 0xE000E400;
// MPU (B3.5).
constexpr uint32_t kMpuType = 0xE000ED90;
constexpr uint32_t kMpuCtrl = 0xE000ED94;
constexpr uint32_t kMpuRnr = 0xE000ED98;
constexpr uint32_t kMpuRbar = 0xE000ED9C;
constexpr uint32_t kMpuRasr = 0xE000EDA0;

// AIRCR writes need the key in the top half.
constexpr uint32_t kAircrKey = 0x05FA0000;

// Exception numbers (B1.5.2) and the first device interrupt.
constexpr uint32_t kExcHardFault = 3;
constexpr uint32_t kExcMemManage = 4;
constexpr uint32_t kExcBusFault = 5;
constexpr uint32_t kExcUsageFault = 6;
constexpr uint32_t kExcSvc = 11;
constexpr uint32_t kExcPendSv = 14;
constexpr uint32_t kExcSysTick = 15;
constexpr uint32_t kExcIrq0 = 16;

// Special registers (B5.2.2 MRS, B5.2.3 MSR).
#define PROBE_SPECIAL(name)                                      \
  inline uint32_t name() {                                       \
    uint32_t v;                                                  \
    asm volatile("mrs %0, " #name : "=r"(v)::"memory");          \
    return v;                                                    \
  }                                                              \
  inline void set_##name(uint32_t v) {                           \
    asm volatile("msr " #name ", %0\n isb" ::"r"(v) : "memory"); \
  }
PROBE_SPECIAL(control)
PROBE_SPECIAL(primask)
PROBE_SPECIAL(basepri)
PROBE_SPECIAL(basepri_max)
PROBE_SPECIAL(faultmask)
PROBE_SPECIAL(msp)
PROBE_SPECIAL(psp)
PROBE_SPECIAL(ipsr)
PROBE_SPECIAL(xpsr)
#undef PROBE_SPECIAL

inline void dsb_isb() { asm volatile("dsb\n isb" ::: "memory"); }

// NVIC helpers for device interrupt n (0..31).
inline void irq_enable(uint32_t n) { reg(kNvicIser) = 1u << n; }
inline void irq_disable(uint32_t n) { reg(kNvicIcer) = 1u << n; }
inline void irq_pend(uint32_t n) { reg(kNvicIspr) = 1u << n; }
inline void irq_unpend(uint32_t n) { reg(kNvicIcpr) = 1u << n; }
inline void irq_priority(uint32_t n, uint8_t p) { reg8(kNvicIpr + n) = p; }

// Sets PRIGROUP (AIRCR[10:8]); the other writable fields are reset
// requests, written 0.
inline void set_prigroup(uint32_t g) { reg(kAircr) = kAircrKey | ((g & 7u) << 8); }

// The implemented priority bits: an IPR byte written 0xFF reads back with
// the unimplemented low bits zero (B1.5.4 "Exception priorities and
// preemption"). Leaves IRQ n's priority 0.
inline uint8_t priority_mask(uint32_t n) {
  irq_priority(n, 0xFF);
  uint8_t m = reg8(kNvicIpr + n);
  irq_priority(n, 0);
  return m;
}

// The basic exception frame (B1.5.6 "Exception entry behavior").
struct Frame {
  uint32_t r0, r1, r2, r3, r12, lr, pc, xpsr;
};

}  // namespace probe

// Defines exception handler `name` that calls
//   extern "C" void cfunc(probe::Frame* frame, uint32_t exc_return)
// with the frame the exception stacked (on MSP or PSP, as EXC_RETURN bit 2
// says) and the EXC_RETURN value. The C function may change the frame's
// words; they are unstacked on return.
#define PROBE_FRAME_HANDLER(name, cfunc)                 \
  extern "C" __attribute__((naked)) void name() {        \
    asm volatile(                                        \
        "tst lr, #4\n"                                   \
        "ite eq\n"                                       \
        "mrseq r0, msp\n"                                \
        "mrsne r0, psp\n"                                \
        "mov r1, lr\n"                                   \
        "push {r4, lr}\n"                                \
        "bl " #cfunc "\n"                                \
        "pop {r4, pc}\n");                               \
  }
