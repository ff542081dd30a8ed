// Faults and traps: a precise BusFault on a load (stacked PC, BFAR, CFSR),
// a handler that skips the faulting instruction entered once with the
// instructions before it run once, stacking and unstacking BusFaults
// (STKERR, UNSTKERR), unaligned LDRD/STRD/LDM/STM/LDREX/STREX (always
// UNALIGNED), CCR.UNALIGN_TRP and CCR.DIV_0_TRP, SHCSR's active bits in a
// fault handler, escalation to HardFault (FORCED).
//
// Manual sections: B1.5 "Fault behavior" (precise BusFaults, derived
// faults on stacking and unstacking), A3.2 "Alignment support" (which
// accesses are always aligned, UNALIGN_TRP), the SDIV and UDIV instruction
// pages (divide by zero gives 0 unless DIV_0_TRP), STREX and its
// ExclusiveMonitorsPass() pseudocode, B3.2 "Configurable Fault Status Register,
// CFSR", "HardFault Status Register, HFSR", "BusFault Address Register,
// BFAR", "Configuration and Control Register, CCR", "System Handler Control
// and State Register, SHCSR".
//
// The faulting address is 0x30000000: reserved on the STM32F407 and
// unmapped on the MPS2 boards. Stores to it are not probed: whether a store
// BusFault is precise is the implementation's choice (write buffer).
#include "probe.h"

using namespace probe;

namespace {

constexpr uint32_t kUnmapped = 0x30000000;
// CFSR bits.
constexpr uint32_t kUfsrUnaligned = 1u << 24;
constexpr uint32_t kCcrUnalignTrp = 1u << 3;
constexpr uint32_t kCcrDiv0Trp = 1u << 4;
constexpr uint32_t kShcsrMemFaultEna = 1u << 16;
constexpr uint32_t kShcsrBusFaultEna = 1u << 17;
constexpr uint32_t kShcsrUsgFaultEna = 1u << 18;

// What a fault handler does before returning.
enum class Action : uint32_t { kSkip, kRecover };
volatile Action g_action = Action::kSkip;

struct FaultView {
  uint32_t entries, ipsr, cfsr, bfar, pc, shcsr, exc_return, hfsr;
};
FaultView g_fault;

void reset_view() { g_fault = FaultView{}; }

// Length of the Thumb instruction at pc.
uint32_t thumb_length(uint32_t pc) {
  const uint32_t hw = *reinterpret_cast<const uint16_t*>(pc);
  return (hw >> 11) >= 0x1D ? 4 : 2;
}

// The thread context a recovering handler resumes: a basic frame on a
// spare stack whose PC is psp_resume (below), where the thread switches
// back to MSP.
alignas(8) uint32_t g_recover_stack[64];
extern "C" char psp_resume[];
void recover_to_psp_resume() {
  Frame* f = reinterpret_cast<Frame*>(&g_recover_stack[64]) - 1;
  *f = Frame{0, 0, 0, 0, 0, 0, reinterpret_cast<uint32_t>(psp_resume) & ~1u, 1u << 24};
  set_psp(reinterpret_cast<uint32_t>(f));
}

}  // namespace

// BusFault, UsageFault and HardFault share one recorder. In kSkip the
// stacked frame is valid and the faulting instruction is stepped over; in
// kRecover the frame is not (a stacking or unstacking fault) and the thread
// is resumed at psp_resume on a fresh frame.
extern "C" void fault_c(Frame* f, uint32_t exc_return) {
  ++g_fault.entries;
  g_fault.ipsr = ipsr();
  g_fault.cfsr = reg(kCfsr);
  g_fault.hfsr = reg(kHfsr);
  g_fault.bfar = (g_fault.cfsr & (1u << 15)) ? reg(kBfar) : 0;
  g_fault.shcsr = reg(kShcsr);
  g_fault.exc_return = exc_return;
  reg(kCfsr) = g_fault.cfsr;  // write one to clear
  reg(kHfsr) = g_fault.hfsr;
  if (g_action == Action::kSkip) {
    g_fault.pc = f->pc;
    f->pc += thumb_length(f->pc);
  } else {
    recover_to_psp_resume();
  }
}
PROBE_FRAME_HANDLER(BusFault_Handler, fault_c)
PROBE_FRAME_HANDLER(UsageFault_Handler, fault_c)
PROBE_FRAME_HANDLER(HardFault_Handler, fault_c)

// SVC: counts; with g_bad_psp set it points PSP there before returning, so
// the return's unstacking faults.
namespace {
uint32_t g_svc_entries;
uint32_t g_bad_psp;
}
extern "C" void SVC_Handler() {
  ++g_svc_entries;
  if (g_bad_psp != 0) set_psp(g_bad_psp);
}

// The probe sequences, each with a global label on the instruction that
// faults, so the stacked PC is compared with it.
extern "C" {
uint32_t load_after_count(uint32_t address, volatile uint32_t* counter);
uint32_t ldrd_at(uint32_t address);
void strd_at(uint32_t address);
uint32_t ldm_at(uint32_t address);
void stm_at(uint32_t address);
uint32_t ldrex_at(uint32_t address);
uint32_t strex_at(uint32_t address);
uint32_t ldr_at(uint32_t address);
uint32_t ldrh_at(uint32_t address);
uint32_t udiv_by(uint32_t n, uint32_t d);
uint32_t sdiv_by(uint32_t n, uint32_t d);
void udf_here();
void svc_on_psp(uint32_t psp);
extern char at_load[], at_ldrd[], at_strd[], at_ldm[], at_stm[], at_ldrex[], at_strex[];
extern char at_ldr[], at_ldrh[], at_udiv[], at_sdiv[], at_udf[];
}
asm(R"(
  .text
  .thumb
  .syntax unified
@ ++*counter, then the load: a handler that re-ran the increment shows.
  .thumb_func
  .global load_after_count
load_after_count:
  ldr r2, [r1]
  adds r2, r2, #1
  str r2, [r1]
  .global at_load
at_load:
  ldr r0, [r0]
  bx lr
  .thumb_func
  .global ldrd_at
ldrd_at:
  movs r2, #0
  movs r3, #0
  .global at_ldrd
at_ldrd:
  ldrd r2, r3, [r0]
  adds r0, r2, r3
  bx lr
  .thumb_func
  .global strd_at
strd_at:
  movs r2, #0
  movs r3, #0
  .global at_strd
at_strd:
  strd r2, r3, [r0]
  bx lr
  .thumb_func
  .global ldm_at
ldm_at:
  movs r2, #0
  movs r3, #0
  .global at_ldm
at_ldm:
  ldm r0, {r2, r3}
  adds r0, r2, r3
  bx lr
  .thumb_func
  .global stm_at
stm_at:
  movs r2, #0
  movs r3, #0
  .global at_stm
at_stm:
  stm r0, {r2, r3}
  bx lr
  .thumb_func
  .global ldrex_at
ldrex_at:
  mov r1, r0
  movs r0, #0
  .global at_ldrex
at_ldrex:
  ldrex r0, [r1]
  clrex
  bx lr
  .thumb_func
  .global strex_at
strex_at:
  mov r1, r0
  movs r0, #7
  movs r2, #0
  .global at_strex
at_strex:
  strex r0, r2, [r1]
  bx lr
  .thumb_func
  .global ldr_at
ldr_at:
  mov r1, r0
  movs r0, #0
  .global at_ldr
at_ldr:
  ldr r0, [r1]
  bx lr
  .thumb_func
  .global ldrh_at
ldrh_at:
  mov r1, r0
  movs r0, #0
  .global at_ldrh
at_ldrh:
  ldrh r0, [r1]
  bx lr
  .thumb_func
  .global udiv_by
udiv_by:
  mov r2, r0
  movs r0, #0x55
  .global at_udiv
at_udiv:
  udiv r0, r2, r1
  bx lr
  .thumb_func
  .global sdiv_by
sdiv_by:
  mov r2, r0
  movs r0, #0x55
  .global at_sdiv
at_sdiv:
  sdiv r0, r2, r1
  bx lr
  .thumb_func
  .global udf_here
udf_here:
  .global at_udf
at_udf:
  udf #0
  bx lr
@ SVC on the process stack at r0; a recovering fault handler resumes the
@ thread at psp_resume, as does a normal return.
  .thumb_func
  .global svc_on_psp
svc_on_psp:
  push {r4-r7, lr}
  msr psp, r0
  mrs r1, control
  orr r1, r1, #2
  msr control, r1
  isb
  svc #0
  .global psp_resume
psp_resume:
  mrs r1, control
  bic r1, r1, #2
  msr control, r1
  isb
  pop {r4-r7, pc}
)");

namespace {

alignas(8) uint32_t g_data[8] = {0x33221100, 0x77665544, 0xBBAA9988, 0xFFEEDDCC};
alignas(8) uint32_t g_psp_stack[128];

uint32_t data_at(uint32_t offset) { return reinterpret_cast<uint32_t>(g_data) + offset; }
uint32_t offset_of(const char* label) {
  return g_fault.pc - (reinterpret_cast<uint32_t>(label) & ~1u);
}

// Prints one fault's view: handler entries, which handler, CFSR, the
// stacked PC's offset from the expected instruction.
void print_fault(const char* what, const char* label) {
  char name[64];
  auto join = [&](const char* field) {
    uint32_t n = 0;
    for (const char* p = what; *p; ++p) name[n++] = *p;
    name[n++] = ':';
    name[n++] = ' ';
    for (const char* p = field; *p; ++p) name[n++] = *p;
    name[n] = '\0';
    return name;
  };
  print(join("fault entries"), g_fault.entries);
  print(join("ipsr"), g_fault.ipsr);
  print(join("cfsr"), g_fault.cfsr);
  if (label != nullptr) print(join("stacked pc - instruction"), offset_of(label));
}

}  // namespace

int main() {
  reg(kShcsr) = kShcsrBusFaultEna | kShcsrUsgFaultEna;

  // Precise BusFault on a load: stacked PC is the load, BFAR the address,
  // CFSR PRECISERR | BFARVALID; the count before it ran once.
  static volatile uint32_t counter = 0;
  reset_view();
  load_after_count(kUnmapped, &counter);
  print_fault("load from unmapped", at_load);
  print("load from unmapped: bfar", g_fault.bfar);
  print("load from unmapped: shcsr in handler", g_fault.shcsr);
  print("load from unmapped: instructions before ran", counter);
  print("after: shcsr", reg(kShcsr));

  // Always-aligned accesses at a halfword-aligned address: UNALIGNED with
  // UNALIGN_TRP clear; nothing transferred (the data is unchanged).
  // QEMU departs on STREX: with the exclusive monitor open it fails the
  // store (status 1) without the alignment check. The manual's
  // ExclusiveMonitorsPass() checks alignment first, whatever the monitor
  // holds, so the expected lines are a UsageFault with UNALIGNED.
  struct Case {
    const char* what;
    uint32_t (*run)(uint32_t);
    const char* label;
  };
  const Case always[] = {
      {"ldrd +2", ldrd_at, at_ldrd},
      {"strd +2", [](uint32_t a) { strd_at(a); return uint32_t{0}; }, at_strd},
      {"ldm +2", ldm_at, at_ldm},
      {"stm +2", [](uint32_t a) { stm_at(a); return uint32_t{0}; }, at_stm},
      {"ldrex +2", ldrex_at, at_ldrex},
      {"strex +2", strex_at, at_strex},
  };
  reg(kCcr) = reg(kCcr) & ~(kCcrUnalignTrp | kCcrDiv0Trp);
  for (const Case& c : always) {
    reset_view();
    c.run(data_at(2));
    print_fault(c.what, c.label);
  }
  print("data after always-aligned cases", g_data[0] ^ g_data[1] ^ g_data[2]);

  // Plain LDR/LDRH unaligned: allowed (little-endian bytes) unless
  // UNALIGN_TRP, then UNALIGNED.
  reset_view();
  print("ldr +1 untrapped", ldr_at(data_at(1)));
  print("ldrh +3 untrapped", ldrh_at(data_at(3)));
  print("untrapped: fault entries", g_fault.entries);
  reg(kCcr) = reg(kCcr) | kCcrUnalignTrp;
  reset_view();
  ldr_at(data_at(1));
  print_fault("ldr +1 trapped", at_ldr);
  reset_view();
  ldrh_at(data_at(3));
  print_fault("ldrh +3 trapped", at_ldrh);
  reset_view();
  print("ldrh +2 trapped (aligned)", ldrh_at(data_at(2)));
  print("ldrh +2 trapped: fault entries", g_fault.entries);
  reg(kCcr) = reg(kCcr) & ~kCcrUnalignTrp;

  // Divide by zero: 0 without DIV_0_TRP, DIVBYZERO with it.
  reset_view();
  print("udiv by 0 untrapped", udiv_by(100, 0));
  print("sdiv by 0 untrapped", sdiv_by(100, 0));
  print("div untrapped: fault entries", g_fault.entries);
  reg(kCcr) = reg(kCcr) | kCcrDiv0Trp;
  reset_view();
  udiv_by(100, 0);
  print_fault("udiv by 0 trapped", at_udiv);
  reset_view();
  sdiv_by(100, 0);
  print_fault("sdiv by 0 trapped", at_sdiv);
  reset_view();
  print("udiv 100/7 trapped", udiv_by(100, 7));
  print("udiv 100/7 trapped: fault entries", g_fault.entries);
  reg(kCcr) = reg(kCcr) & ~kCcrDiv0Trp;

  // UsageFault disabled: an undefined instruction escalates to HardFault
  // with HFSR.FORCED, CFSR still saying UNDEFINSTR.
  reg(kShcsr) = kShcsrBusFaultEna;
  reset_view();
  udf_here();
  print_fault("udf, usagefault disabled", at_udf);
  print("udf, usagefault disabled: hfsr", g_fault.hfsr);
  reg(kShcsr) = kShcsrBusFaultEna | kShcsrUsgFaultEna;

  // Stacking onto an unmapped PSP: BusFault with STKERR, BFAR not written
  // (BFARVALID 0); the handler moves the thread to a valid frame.
  reset_view();
  g_action = Action::kRecover;
  svc_on_psp(kUnmapped + 0x100);
  print_fault("svc stacking to unmapped psp", nullptr);
  print("svc stacking to unmapped psp: exc_return", g_fault.exc_return);
  // Unstacking from an unmapped PSP (the SVC handler moved it there).
  reset_view();
  g_svc_entries = 0;
  g_bad_psp = kUnmapped + 0x100;
  svc_on_psp(reinterpret_cast<uint32_t>(&g_psp_stack[128]));
  g_bad_psp = 0;
  print("svc before unstacking fault: entries", g_svc_entries);
  print_fault("unstacking from unmapped psp", nullptr);
  print("unstacking from unmapped psp: exc_return", g_fault.exc_return);
  g_action = Action::kSkip;
  print("thread again: control", control() & 3);
  (void)kUfsrUnaligned;
  (void)kShcsrMemFaultEna;
  return 0;
}
