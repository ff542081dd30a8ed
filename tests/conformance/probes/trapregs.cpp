// The always-aligned accesses and the divide by zero, with every register
// an instruction may name: the 16-bit LDM/STM with bases r0..r7, the 32-bit
// LDM/STM (IA with and without writeback, DB), LDRD/STRD, LDREX/STREX and
// LDREXH/STREXH with bases r0..r12 and lr, SDIV/UDIV with divisors r0..r12
// and lr. S0..S31 hold values with both low bits set at each instruction, so
// a check that read an FP register in place of the instruction's own would
// trap an aligned access (or miss a zero divisor).
//
// Manual sections: A3.2.1 "Alignment behavior" (LDM, STM, LDRD, STRD, LDREX,
// STREX fault with UNALIGNED when their address is not word aligned, LDREXH
// and STREXH when it is not halfword aligned, whatever CCR.UNALIGN_TRP
// says), the SDIV and UDIV instruction pages (a zero divisor traps with
// DIVBYZERO under CCR.DIV_0_TRP), B3.2.15 "Configurable Fault Status
// Register".
//
// Each line is one instruction form at one alignment: the mask of the
// registers (bit n for rn, bit 14 for lr) for which exactly one UsageFault
// with exactly the expected CFSR bit was taken at that instruction. A last
// line counts faults of any other kind (expected none).
#include "probe.h"

using namespace probe;

namespace {

constexpr uint32_t kUnaligned = 1u << 24;  // CFSR.UNALIGNED
constexpr uint32_t kDivByZero = 1u << 25;  // CFSR.DIVBYZERO
constexpr uint32_t kCcrDiv0Trp = 1u << 4;
constexpr uint32_t kShcsrUsgFaultEna = 1u << 18;

struct FaultView {
  uint32_t entries, cfsr, pc;
};
FaultView g_fault;

uint32_t thumb_length(uint32_t pc) {
  const uint32_t hw = *reinterpret_cast<const uint16_t *>(pc);
  return (hw >> 11) >= 0x1D ? 4 : 2;
}

}  // namespace

// Records the fault and steps over the faulting instruction.
extern "C" void usage_c(Frame *f, uint32_t) {
  ++g_fault.entries;
  g_fault.cfsr = reg(kCfsr);
  g_fault.pc = f->pc;
  reg(kCfsr) = g_fault.cfsr;  // write one to clear
  f->pc += thumb_length(f->pc);
}
PROBE_FRAME_HANDLER(UsageFault_Handler, usage_c)

// S0..S31 from a table of values whose two low bits are set.
extern "C" {
alignas(8) uint32_t g_odd_s[32];
void fill_s_odd();
}

// One function per instruction form and register: `t_<form>_<reg>(address)`
// saves the callee-saved registers and lr, fills S0..S31, moves the address
// (for a divide: the divisor) into the register and runs the instruction at
// the label `i_<form>_<reg>`. The other registers an instruction names are
// two that differ from the one under test. lr is restored by the final pop.
asm(R"(
  .text
  .thumb
  .syntax unified
  .fpu fpv4-sp-d16

  .thumb_func
  .global fill_s_odd
fill_s_odd:
  ldr r12, =g_odd_s
  vldmia r12, {s0-s31}
  bx lr

.macro TEST form, reg, insn:vararg
  .thumb_func
  .global t_\form\()_\reg
t_\form\()_\reg:
  push {r4-r11, lr}
  mov r4, r0
  bl fill_s_odd
  mov \reg, r4
  .global i_\form\()_\reg
i_\form\()_\reg:
  \insn
  pop {r4-r11, pc}
.endm

@ 16-bit LDM and STM (writeback, the base not in the list): bases r0..r7.
.macro LOW reg, a, b
  TEST ldm16, \reg, ldmia.n \reg!, {\a, \b}
  TEST stm16, \reg, stmia.n \reg!, {\a, \b}
.endm
  LOW r0, r5, r6
  LOW r1, r5, r6
  LOW r2, r5, r6
  LOW r3, r5, r6
  LOW r4, r5, r6
  LOW r5, r1, r2
  LOW r6, r1, r2
  LOW r7, r1, r2

@ The 32-bit forms: bases (or divisors) r0..r12 and lr.
.macro WIDE reg, a, b
  TEST ldmia_wb, \reg, ldmia.w \reg!, {\a, \b}
  TEST stmia, \reg, stmia.w \reg, {\a, \b}
  TEST ldmdb, \reg, ldmdb \reg, {\a, \b}
  TEST stmdb_wb, \reg, stmdb \reg!, {\a, \b}
  TEST ldrd, \reg, ldrd \a, \b, [\reg]
  TEST strd, \reg, strd \a, \b, [\reg]
  TEST ldrex, \reg, ldrex \a, [\reg]
  TEST strex, \reg, strex \a, \b, [\reg]
  TEST ldrexh, \reg, ldrexh \a, [\reg]
  TEST strexh, \reg, strexh \a, \b, [\reg]
  TEST udiv, \reg, udiv \a, \b, \reg
  TEST sdiv, \reg, sdiv \a, \b, \reg
.endm
  WIDE r0, r8, r9
  WIDE r1, r8, r9
  WIDE r2, r8, r9
  WIDE r3, r8, r9
  WIDE r4, r8, r9
  WIDE r5, r8, r9
  WIDE r6, r8, r9
  WIDE r7, r8, r9
  WIDE r8, r2, r3
  WIDE r9, r2, r3
  WIDE r10, r8, r9
  WIDE r11, r8, r9
  WIDE r12, r8, r9
  WIDE lr, r8, r9
  .ltorg
)");

namespace {

using TestFn = void (*)(uint32_t);
constexpr int kRegs = 16;  // indexed by register number; unused ones null

struct Form {
  const char *name;
  TestFn fn[kRegs];
};

#define PROBE_DECLARE_LOW(form)                                                                                       \
  extern "C" void t_##form##_r0(uint32_t), t_##form##_r1(uint32_t), t_##form##_r2(uint32_t), t_##form##_r3(uint32_t), \
      t_##form##_r4(uint32_t), t_##form##_r5(uint32_t), t_##form##_r6(uint32_t), t_##form##_r7(uint32_t);
#define PROBE_DECLARE_WIDE(form)                                                              \
  PROBE_DECLARE_LOW(form)                                                                     \
  extern "C" void t_##form##_r8(uint32_t), t_##form##_r9(uint32_t), t_##form##_r10(uint32_t), \
      t_##form##_r11(uint32_t), t_##form##_r12(uint32_t), t_##form##_lr(uint32_t);
#define PROBE_LOW(form)                                                                                        \
  {                                                                                                            \
#form, {                                                                                                   \
      t_##form##_r0, t_##form##_r1, t_##form##_r2, t_##form##_r3, t_##form##_r4, t_##form##_r5, t_##form##_r6, \
          t_##form##_r7                                                                                        \
    }                                                                                                          \
  }
#define PROBE_WIDE(form)                                                                                        \
  {                                                                                                             \
#form, {                                                                                                    \
      t_##form##_r0, t_##form##_r1, t_##form##_r2, t_##form##_r3, t_##form##_r4, t_##form##_r5, t_##form##_r6,  \
          t_##form##_r7, t_##form##_r8, t_##form##_r9, t_##form##_r10, t_##form##_r11, t_##form##_r12, nullptr, \
          t_##form##_lr                                                                                         \
    }                                                                                                           \
  }

PROBE_DECLARE_LOW(ldm16)
PROBE_DECLARE_LOW(stm16)
PROBE_DECLARE_WIDE(ldmia_wb)
PROBE_DECLARE_WIDE(stmia)
PROBE_DECLARE_WIDE(ldmdb)
PROBE_DECLARE_WIDE(stmdb_wb)
PROBE_DECLARE_WIDE(ldrd)
PROBE_DECLARE_WIDE(strd)
PROBE_DECLARE_WIDE(ldrex)
PROBE_DECLARE_WIDE(strex)
PROBE_DECLARE_WIDE(ldrexh)
PROBE_DECLARE_WIDE(strexh)
PROBE_DECLARE_WIDE(udiv)
PROBE_DECLARE_WIDE(sdiv)

// The word accesses, then the halfword exclusives, then the divides.
const Form kWordForms[] = {PROBE_LOW(ldm16),  PROBE_LOW(stm16),     PROBE_WIDE(ldmia_wb), PROBE_WIDE(stmia),
                           PROBE_WIDE(ldmdb), PROBE_WIDE(stmdb_wb), PROBE_WIDE(ldrd),     PROBE_WIDE(strd),
                           PROBE_WIDE(ldrex), PROBE_WIDE(strex)};
const Form kHalfForms[] = {PROBE_WIDE(ldrexh), PROBE_WIDE(strexh)};
const Form kDivideForms[] = {PROBE_WIDE(udiv), PROBE_WIDE(sdiv)};

// Room around the data the accesses touch: DB forms reach 8 bytes below the
// address, writeback moves no further than the two words.
alignas(8) uint32_t g_data[16];
uint32_t g_other_faults;

// The mask of registers whose run of `form` at `arg` took exactly one fault
// with exactly `cfsr`; faults of any other shape are counted apart.
uint32_t trapped(const Form &form, uint32_t arg, uint32_t cfsr) {
  uint32_t mask = 0;
  for (int n = 0; n < kRegs; ++n) {
    if (!form.fn[n]) continue;
    g_fault = FaultView{};
    asm volatile("clrex" ::: "memory");
    form.fn[n](arg);
    if (g_fault.entries == 1 && g_fault.cfsr == cfsr) {
      mask |= 1u << n;
    } else if (g_fault.entries != 0) {
      ++g_other_faults;
    }
  }
  return mask;
}

void line(const char *form, const char *how, uint32_t mask) {
  char name[48];
  uint32_t n = 0;
  for (const char *p = form; *p; ++p) name[n++] = *p;
  name[n++] = ' ';
  for (const char *p = how; *p; ++p) name[n++] = *p;
  name[n] = '\0';
  print(name, mask);
}

}  // namespace

int main() {
  for (uint32_t i = 0; i < 32; ++i) g_odd_s[i] = 0x40000003u + 4u * i;
  reg(kShcsr) = kShcsrUsgFaultEna;
  reg(kCcr) = reg(kCcr) | kCcrDiv0Trp;
  const uint32_t data = reinterpret_cast<uint32_t>(&g_data[8]);
  for (const Form &f : kWordForms) {
    line(f.name, "aligned", trapped(f, data, kUnaligned));
    line(f.name, "+2", trapped(f, data + 2, kUnaligned));
  }
  for (const Form &f : kHalfForms) {
    line(f.name, "+2", trapped(f, data + 2, kUnaligned));
    line(f.name, "+1", trapped(f, data + 1, kUnaligned));
  }
  for (const Form &f : kDivideForms) {
    line(f.name, "by 7", trapped(f, 7, kDivByZero));
    line(f.name, "by 0", trapped(f, 0, kDivByZero));
  }
  print("other faults", g_other_faults);
  return 0;
}
