// The System Control Space's privilege rules: an unprivileged access to the
// NVIC, the SCB, SysTick or the MPU is a BusFault and a write does not take
// effect; STIR is the exception, open to unprivileged writes when
// CCR.USERSETMPEND is set.
//
// Manual sections: B3.2 "About the System Control Space" and its register
// table (privileged access only, except STIR with USERSETMPEND), B3.2
// "Configuration and Control Register, CCR" (USERSETMPEND), "Software
// Triggered Interrupt Register, STIR", B3.2 "BusFault Address Register,
// BFAR".
//
// The PPB is Strongly-ordered: the Cortex-M4 does not buffer writes to it,
// so the BusFault of a store is precise (stacked PC the store, BFAR valid)
// as it is for a load.
#include "probe.h"

using namespace probe;

namespace {

constexpr uint32_t kCcrUserSetMPend = 1u << 1;

struct Access {
  const char* what;
  uint32_t address;
  bool write;
  uint32_t value;
};
// Each access of the unprivileged thread, in order.
constexpr Access kAccesses[] = {
    {"nvic iser read", kNvicIser, false, 0},
    {"nvic iser write", kNvicIser, true, 1u << 13},
    {"nvic ipr write", kNvicIpr + 13, true, 0x80},
    {"scb icsr read", kIcsr, false, 0},
    {"scb shpr3 write", kShpr3, true, 0x40u << 16},
    {"scb ccr read", kCcr, false, 0},
    {"systick rvr write", kSystRvr, true, 0x1234},
    {"systick csr read", kSystCsr, false, 0},
    {"mpu rnr write", kMpuRnr, true, 3},
    {"mpu type read", kMpuType, false, 0},
    {"stir write, usersetmpend 0", kStir, true, 14},
};
constexpr uint32_t kCount = sizeof kAccesses / sizeof kAccesses[0];

struct View {
  uint32_t entries, cfsr, bfar, pc_is_access;
};
View g_view[kCount + 1];
volatile uint32_t g_step;  // index of the access under way
volatile uint32_t g_access_pc;

uint32_t thumb_length(uint32_t pc) {
  const uint32_t hw = *reinterpret_cast<const uint16_t*>(pc);
  return (hw >> 11) >= 0x1D ? 4 : 2;
}

uint32_t g_irq14;

}  // namespace

extern "C" void busfault_c(Frame* f, uint32_t) {
  View& v = g_view[g_step];
  ++v.entries;
  v.cfsr = reg(kCfsr);
  v.bfar = (v.cfsr & (1u << 15)) ? reg(kBfar) : 0;
  reg(kCfsr) = v.cfsr;
  // The faulting access is the one load or store the access routine does;
  // skip it.
  v.pc_is_access = f->pc == g_access_pc;
  f->pc += thumb_length(f->pc);
}
PROBE_FRAME_HANDLER(BusFault_Handler, busfault_c)

extern "C" void IRQ14_Handler() { ++g_irq14; }

// SVC from the unprivileged thread: back to privileged.
extern "C" void SVC_Handler() { set_control(control() & ~1u); }

extern "C" {
// One access: r0 address, r1 value, r2 nonzero for a write. The load or
// store is at the global label scs_load or scs_store (its address goes to
// g_access_pc before the access).
void scs_access(uint32_t address, uint32_t value, uint32_t write);
extern char scs_load[], scs_store[];
}
asm(R"(
  .text
  .thumb
  .syntax unified
  .thumb_func
  .global scs_access
scs_access:
  cbz r2, 1f
  .global scs_store
scs_store:
  str r1, [r0]
  dsb
  isb
  bx lr
1:
  .global scs_load
scs_load:
  ldr r1, [r0]
  dsb
  isb
  bx lr
)");

namespace {

alignas(8) uint32_t g_task_stack[256];

extern "C" void unprivileged_task() {
  for (uint32_t i = 0; i < kCount; ++i) {
    g_step = i;
    g_access_pc = reinterpret_cast<uint32_t>(kAccesses[i].write ? scs_store : scs_load) & ~1u;
    scs_access(kAccesses[i].address, kAccesses[i].value, kAccesses[i].write);
  }
  asm volatile("svc #0" ::: "memory");
}

extern "C" void usersetmpend_task() {
  g_step = kCount;
  g_access_pc = reinterpret_cast<uint32_t>(scs_store) & ~1u;
  scs_access(kStir, 14, 1);
  asm volatile("svc #0" ::: "memory");
}

void run_unprivileged(void (*fn)()) {
  set_psp(reinterpret_cast<uint32_t>(&g_task_stack[256]));
  asm volatile(
      "mov r4, sp\n"
      "movs r0, #3\n"
      "msr control, r0\n"
      "isb\n"
      "blx %0\n"
      "movs r0, #0\n"
      "msr control, r0\n"
      "isb\n"
      "mov sp, r4\n" ::"r"(fn)
      : "r0", "r1", "r2", "r3", "r4", "r12", "lr", "memory");
}

}  // namespace

int main() {
  reg(kShcsr) = 1u << 17;  // BUSFAULTENA
  irq_priority(14, 0x80);
  irq_enable(14);
  const uint32_t shpr3 = reg(kShpr3), rvr = reg(kSystRvr), rnr = reg(kMpuRnr);
  reg(kCcr) = reg(kCcr) & ~kCcrUserSetMPend;
  dsb_isb();
  run_unprivileged(unprivileged_task);
  for (uint32_t i = 0; i < kCount; ++i) {
    char name[64];
    auto join = [&](const char* field) {
      uint32_t n = 0;
      for (const char* p = kAccesses[i].what; *p; ++p) name[n++] = *p;
      name[n++] = ':';
      name[n++] = ' ';
      for (const char* p = field; *p; ++p) name[n++] = *p;
      name[n] = '\0';
      return name;
    };
    print(join("busfault entries"), g_view[i].entries);
    print(join("cfsr"), g_view[i].cfsr);
    print(join("bfar"), g_view[i].bfar);
    print(join("stacked pc is the access"), g_view[i].pc_is_access);
  }
  // The writes did nothing.
  print("iser bit 13 after unprivileged write", (reg(kNvicIser) >> 13) & 1);
  print("ipr 13 after unprivileged write", reg8(kNvicIpr + 13));
  print("shpr3 unchanged", reg(kShpr3) == shpr3);
  print("systick rvr unchanged", reg(kSystRvr) == rvr);
  print("mpu rnr unchanged", reg(kMpuRnr) == rnr);
  print("irq 14 taken after stir without usersetmpend", g_irq14);
  print("irq 14 pending after stir without usersetmpend", (reg(kNvicIspr) >> 14) & 1);

  // With USERSETMPEND the unprivileged STIR write pends the interrupt.
  g_view[kCount] = View{};
  reg(kCcr) = reg(kCcr) | kCcrUserSetMPend;
  dsb_isb();
  run_unprivileged(usersetmpend_task);
  print("stir write, usersetmpend 1: busfault entries", g_view[kCount].entries);
  print("stir write, usersetmpend 1: irq 14 taken", g_irq14);
  reg(kCcr) = reg(kCcr) & ~kCcrUserSetMPend;
  print("back: control", control());
  return 0;
}
