// The MPU (PMSAv7): MPU_TYPE, CTRL (ENABLE, HFNMIENA, PRIVDEFENA), regions
// programmed through RNR/RBAR/RASR with sizes, subregions, access
// permissions by privilege and XN, and the MemManage faults they raise:
// DACCVIOL with MMFAR for data accesses, IACCVIOL for an instruction fetch,
// MSTKERR for exception stacking, and a task stack overflowing onto a guard
// region, by a store and by stacking.
//
// Manual sections: B3.5 "Protected Memory System Architecture, PMSAv7"
// (region priority, subregions, the background region, HFNMIENA), its
// register pages "MPU Type Register", "MPU Control Register", "MPU Region
// Base Address Register", "MPU Region Attribute and Size Register", B3.2
// "MemManage Status Register" and "MemManage Fault Address Register",
// B1.5.6 "Exception entry behavior" (stacking checked by the MPU).
//
// MPU_TYPE is the Cortex-M4's with its MPU: 8 unified regions (both boards).
#include "probe.h"

using namespace probe;

namespace {

// RASR fields.
constexpr uint32_t kEnable = 1u;
constexpr uint32_t size(uint32_t log2_bytes) { return (log2_bytes - 1) << 1; }
constexpr uint32_t srd(uint32_t mask) { return mask << 8; }
constexpr uint32_t ap(uint32_t v) { return v << 24; }
constexpr uint32_t kXn = 1u << 28;
constexpr uint32_t kNormal = (1u << 17);  // C: normal memory, write-through
// AP values: 000 no access, 001 privileged RW, 010 privileged RW and
// unprivileged RO, 011 full access, 110 read-only for both.
constexpr uint32_t kApNone = 0, kApPriv = 1, kApUserRo = 2, kApFull = 3, kApRo = 6;
// CTRL bits.
constexpr uint32_t kCtrlEnable = 1u, kCtrlHfnmiena = 2u, kCtrlPrivdefena = 4u;

constexpr uint32_t kUncovered = 0x00040000;  // code memory on both boards, in no region

alignas(256) volatile uint32_t g_sub[64];       // region 3: 256 bytes, 8 subregions
alignas(32) volatile uint32_t g_priv[8];        // region 2: privileged only
alignas(32) volatile uint32_t g_user_ro[8];     // region 4: unprivileged read-only
alignas(32) volatile uint32_t g_ro[8];          // region 6: read-only for both
alignas(32) uint16_t g_code_x[16];              // region 5: executable SRAM
alignas(32) uint16_t g_code_xn[16];             // in region 1 only: XN
alignas(32) uint32_t g_task_stack[64];          // region 7: its first 32 bytes a guard

void region(uint32_t n, uint32_t base, uint32_t rasr) {
  reg(kMpuRnr) = n;
  reg(kMpuRbar) = base;
  reg(kMpuRasr) = rasr;
}
template <typename T>
uint32_t addr(T* p) {
  return reinterpret_cast<uint32_t>(p);
}

struct View {
  uint32_t entries, cfsr, mmfar, pc, exc_return;
};
View g_view;
enum class Action : uint32_t { kSkip, kReturnToLr, kRecover };
volatile Action g_action = Action::kSkip;

uint32_t thumb_length(uint32_t pc) {
  const uint32_t hw = *reinterpret_cast<const uint16_t*>(pc);
  return (hw >> 11) >= 0x1D ? 4 : 2;
}

alignas(8) uint32_t g_recover_stack[64];
extern "C" char psp_resume[];

}  // namespace

extern "C" void memmanage_c(Frame* f, uint32_t exc_return) {
  ++g_view.entries;
  g_view.cfsr = reg(kCfsr);
  g_view.mmfar = (g_view.cfsr & (1u << 7)) ? reg(kMmfar) : 0;
  g_view.exc_return = exc_return;
  reg(kCfsr) = g_view.cfsr;
  switch (g_action) {
    case Action::kSkip:
      g_view.pc = f->pc;
      f->pc += thumb_length(f->pc);
      break;
    case Action::kReturnToLr:  // a call into non-executable memory
      g_view.pc = f->pc;
      f->pc = f->lr & ~1u;
      break;
    case Action::kRecover: {  // the frame is not trustworthy: resume afresh
      Frame* fresh = reinterpret_cast<Frame*>(&g_recover_stack[64]) - 1;
      *fresh = Frame{0, 0, 0, 0, 0, 0, reinterpret_cast<uint32_t>(psp_resume) & ~1u, 1u << 24};
      set_psp(reinterpret_cast<uint32_t>(fresh));
      break;
    }
  }
}
PROBE_FRAME_HANDLER(MemManage_Handler, memmanage_c)

// SVC from the unprivileged thread: back to privileged.
extern "C" void SVC_Handler() { set_control(control() & ~1u); }

extern "C" {
void svc_on_psp(uint32_t psp);
void store_on_psp(uint32_t psp, uint32_t address);
}
asm(R"(
  .text
  .thumb
  .syntax unified
@ Thread mode on the process stack at r0 (privileged), then SVC: a stack
@ that leaves no room for the frame overflows onto what lies below.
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
  bic r1, r1, #3
  msr control, r1
  isb
  pop {r4-r7, pc}
)");

namespace {

// Unprivileged accesses, each run by a task on the process stack.
struct Access {
  const char* what;
  uint32_t address;
  bool write;
};
Access g_access;
alignas(8) uint32_t g_user_stack[128];

extern "C" void user_task() {
  if (g_access.write) {
    *reinterpret_cast<volatile uint32_t*>(g_access.address) = 0x5A5A5A5A;
  } else {
    (void)*reinterpret_cast<volatile uint32_t*>(g_access.address);
  }
  asm volatile("dsb\n svc #0" ::: "memory");
}

void run_user(const Access& a) {
  g_access = a;
  g_view = View{};
  set_psp(addr(&g_user_stack[128]));
  asm volatile(
      "mov r4, sp\n"
      "movs r0, #3\n"
      "msr control, r0\n"
      "isb\n"
      "bl user_task\n"
      "movs r0, #0\n"
      "msr control, r0\n"
      "isb\n"
      "mov sp, r4\n" ::
          : "r0", "r1", "r2", "r3", "r4", "r12", "lr", "memory");
}

void print_view(const char* what, bool with_mmfar_base, uint32_t base) {
  char name[80];
  auto join = [&](const char* field) {
    uint32_t n = 0;
    for (const char* p = what; *p; ++p) name[n++] = *p;
    name[n++] = ':';
    name[n++] = ' ';
    for (const char* p = field; *p; ++p) name[n++] = *p;
    name[n] = '\0';
    return name;
  };
  print(join("memmanage entries"), g_view.entries);
  print(join("mmfsr"), g_view.cfsr & 0xFF);
  if (with_mmfar_base) print(join("mmfar - address"), g_view.mmfar - base);
}

void privileged_read(const char* what, uint32_t address) {
  g_view = View{};
  (void)*reinterpret_cast<volatile uint32_t*>(address);
  dsb_isb();
  print_view(what, g_view.entries != 0, address);
}
void privileged_write(const char* what, uint32_t address) {
  g_view = View{};
  *reinterpret_cast<volatile uint32_t*>(address) = 0xA5A5A5A5;
  dsb_isb();
  print_view(what, g_view.entries != 0, address);
}
void user(const char* what, uint32_t address, bool write) {
  run_user(Access{what, address, write});
  print_view(what, g_view.entries != 0, address);
}

}  // namespace

int main() {
  print("mpu type", reg(kMpuType));
  print("mpu ctrl at reset", reg(kMpuCtrl));

  // Region registers read back: RBAR gives the region number in REGION,
  // RASR as written; RBAR with VALID selects the region itself.
  region(0, 0x00000000, kEnable | size(18) | ap(kApRo) | kNormal);              // code, 256 KB
  region(1, 0x20000000, kEnable | size(17) | ap(kApFull) | kNormal | kXn);      // SRAM, 128 KB
  region(2, addr(g_priv), kEnable | size(5) | ap(kApPriv) | kNormal | kXn);
  region(3, addr(g_sub), kEnable | size(8) | srd(1u << 2) | ap(kApNone) | kNormal);
  region(4, addr(g_user_ro), kEnable | size(5) | ap(kApUserRo) | kNormal | kXn);
  region(5, addr(g_code_x), kEnable | size(5) | ap(kApFull) | kNormal);
  region(6, addr(g_ro), kEnable | size(5) | ap(kApRo) | kNormal | kXn);
  reg(kMpuRbar) = addr(g_task_stack) | (1u << 4) | 7;  // VALID, region 7
  reg(kMpuRasr) = kEnable | size(5) | ap(kApNone) | kNormal | kXn;
  print("rnr after rbar.valid write", reg(kMpuRnr));
  reg(kMpuRnr) = 3;
  print("region 3 rbar - base", reg(kMpuRbar) - addr(g_sub));
  print("region 3 rasr", reg(kMpuRasr));
  reg(kMpuRnr) = 0;
  print("region 0 rbar", reg(kMpuRbar));
  print("region 0 rasr", reg(kMpuRasr));

  // Code for the fetch tests: MOVS r0, #42; BX LR.
  g_code_x[0] = g_code_xn[0] = 0x202A;
  g_code_x[1] = g_code_xn[1] = 0x4770;
  dsb_isb();

  reg(kShcsr) = 1u << 16;  // MEMFAULTENA
  reg(kMpuCtrl) = kCtrlEnable | kCtrlPrivdefena;
  dsb_isb();
  print("mpu ctrl", reg(kMpuCtrl));

  // Privileged data accesses.
  privileged_read("priv read, priv-only region", addr(&g_priv[1]));
  privileged_write("priv write, unpriv-ro region", addr(&g_user_ro[2]));
  privileged_write("priv write, read-only region", addr(&g_ro[3]));
  privileged_read("priv read, read-only region", addr(&g_ro[3]));
  privileged_read("priv read, no-access subregion 1", addr(&g_sub[8]));
  privileged_read("priv read, disabled subregion 2", addr(&g_sub[16]));
  privileged_read("priv read, no-access subregion 7", addr(&g_sub[63]));
  privileged_read("priv read, no region, privdefena 1", kUncovered);
  // Unprivileged data accesses.
  user("user read, priv-only region", addr(&g_priv[1]), false);
  user("user read, unpriv-ro region", addr(&g_user_ro[2]), false);
  user("user write, unpriv-ro region", addr(&g_user_ro[2]), true);
  user("user write, full-access sram", addr(&g_user_stack[4]), true);
  user("user read, no region, privdefena 1", kUncovered, false);
  print("unpriv-ro word after user write", g_user_ro[2] == 0x5A5A5A5A);

  // PRIVDEFENA 0: no background region for privileged code either.
  reg(kMpuCtrl) = kCtrlEnable;
  dsb_isb();
  privileged_read("priv read, no region, privdefena 0", kUncovered);
  // HFNMIENA 0: under FAULTMASK (priority -1) the MPU is not used.
  g_view = View{};
  asm volatile("cpsid f" ::: "memory");
  (void)g_sub[8];
  (void)*reinterpret_cast<volatile uint32_t*>(kUncovered);
  asm volatile("cpsie f" ::: "memory");
  print("under faultmask, hfnmiena 0: memmanage entries", g_view.entries);
  reg(kMpuCtrl) = kCtrlEnable | kCtrlPrivdefena | kCtrlHfnmiena;
  dsb_isb();
  print("mpu ctrl with hfnmiena", reg(kMpuCtrl));
  reg(kMpuCtrl) = kCtrlEnable | kCtrlPrivdefena;
  dsb_isb();

  // Instruction fetch: from the executable region, then from XN SRAM
  // (IACCVIOL, stacked PC the fetched address, MMFAR not written).
  using Fn = uint32_t (*)();
  g_view = View{};
  print("call into executable sram", reinterpret_cast<Fn>(addr(g_code_x) | 1)());
  print("call into executable sram: memmanage entries", g_view.entries);
  g_action = Action::kReturnToLr;
  g_view = View{};
  reinterpret_cast<Fn>(addr(g_code_xn) | 1)();
  print("call into xn sram: memmanage entries", g_view.entries);
  print("call into xn sram: mmfsr", g_view.cfsr & 0xFF);
  print("call into xn sram: stacked pc - code", g_view.pc - addr(g_code_xn));
  // A fetch from a region without read access faults the same way: the
  // no-access subregion's first word.
  g_view = View{};
  reinterpret_cast<Fn>(addr(&g_sub[8]) | 1)();
  print("call into no-access region: memmanage entries", g_view.entries);
  print("call into no-access region: mmfsr", g_view.cfsr & 0xFF);
  print("call into no-access region: stacked pc - code", g_view.pc - addr(&g_sub[8]));

  // The task stack overflowing onto its guard (region 7, the stack's
  // first 32 bytes). A store: DACCVIOL, MMFAR the guard word.
  g_action = Action::kSkip;
  const uint32_t guard = addr(g_task_stack);
  privileged_write("store onto the guard", guard + 28);
  // Stacking: PSP 16 bytes above the guard, so the 32-byte frame's lower
  // half lands in it: MSTKERR, MMFAR not written (MMARVALID 0).
  g_action = Action::kRecover;
  g_view = View{};
  svc_on_psp(guard + 32 + 16);
  print("stacking onto the guard: memmanage entries", g_view.entries);
  print("stacking onto the guard: mmfsr", g_view.cfsr & 0xFF);
  print("stacking onto the guard: exc_return", g_view.exc_return);
  g_action = Action::kSkip;
  print("thread again: control", control() & 3);

  reg(kMpuCtrl) = 0;
  dsb_isb();
  return 0;
}
