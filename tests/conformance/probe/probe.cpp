// The probes' shared run time: line output and the default handler.
#include "probe.h"

#include <cstddef>

namespace probe {

void print(const char* name, uint32_t value) {
  char line[96];
  size_t n = 0;
  while (*name != '\0' && n < sizeof line - 16) line[n++] = *name++;
  line[n++] = ':';
  line[n++] = ' ';
  line[n++] = '0';
  line[n++] = 'x';
  int shift = 28;
  while (shift > 0 && ((value >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) line[n++] = "0123456789abcdef"[(value >> shift) & 0xF];
  line[n++] = '\n';
  line[n] = '\0';
  semihost::write0(line);
}

void fail(const char* why) {
  semihost::write0("probe failed: ");
  semihost::write0(why);
  semihost::write0("\n");
  semihost::exit(semihost::kRunTimeErrorUnknown);
}

}  // namespace probe

// Every exception a probe does not bind ends the run: its number and the
// stacked PC's offset are no part of any expectation, so the comparison
// fails on the lines that never came.
extern "C" void Default_Handler() noexcept {
  probe::print("unexpected exception", probe::ipsr() & 0x1FF);
  probe::print("cfsr", probe::reg(probe::kCfsr));
  probe::print("hfsr", probe::reg(probe::kHfsr));
  semihost::exit(semihost::kRunTimeErrorUnknown);
}

// The weak handlers of the vector table (startup.s).
#define PROBE_WEAK(name) extern "C" void name() noexcept __attribute__((weak, alias("Default_Handler")));
PROBE_WEAK(NMI_Handler)
PROBE_WEAK(HardFault_Handler)
PROBE_WEAK(MemManage_Handler)
PROBE_WEAK(BusFault_Handler)
PROBE_WEAK(UsageFault_Handler)
PROBE_WEAK(SVC_Handler)
PROBE_WEAK(DebugMon_Handler)
PROBE_WEAK(PendSV_Handler)
PROBE_WEAK(SysTick_Handler)
#define PROBE_WEAK_IRQS(a, b, c, d) \
  PROBE_WEAK(IRQ##a##_Handler) PROBE_WEAK(IRQ##b##_Handler) PROBE_WEAK(IRQ##c##_Handler) PROBE_WEAK(IRQ##d##_Handler)
PROBE_WEAK_IRQS(0, 1, 2, 3)
PROBE_WEAK_IRQS(4, 5, 6, 7)
PROBE_WEAK_IRQS(8, 9, 10, 11)
PROBE_WEAK_IRQS(12, 13, 14, 15)
PROBE_WEAK_IRQS(16, 17, 18, 19)
PROBE_WEAK_IRQS(20, 21, 22, 23)
PROBE_WEAK_IRQS(24, 25, 26, 27)
PROBE_WEAK_IRQS(28, 29, 30, 31)

// The compiler may call these for block copies and clears.
extern "C" void* memset(void* d, int c, size_t n) {
  auto* p = static_cast<unsigned char*>(d);
  while (n-- > 0) *p++ = static_cast<unsigned char>(c);
  return d;
}
extern "C" void* memcpy(void* d, const void* s, size_t n) {
  auto* p = static_cast<unsigned char*>(d);
  auto* q = static_cast<const unsigned char*>(s);
  while (n-- > 0) *p++ = *q++;
  return d;
}
