// Test image of flash programming (RM0090, embedded flash memory
// interface), on the 16 MHz HSI; the image's own code lives in sector 0,
// the tests write sectors 1 to 3. Called through Board::call:
//  - flash_unlock(): the KEYR sequence; SR's flags cleared;
//  - flash_erase(snb, psize): a sector erase, BSY polled from flash (where
//    each fetch waits for the end); SR returned, the CYCCNT from STRT to
//    the poll that saw BSY clear in g_cycles;
//  - flash_program(address, value, size, psize): PG with PSIZE, one store
//    of `size` bytes (1, 2, 4; 8 as STRD of value and ~value), BSY polled;
//    SR returned, its time in g_cycles (a word's store has LR as its base
//    and S20 live across it: g_fp_kept, which should be the value);
//  - flash_store(address, value): a word stored into flash as it is, CR
//    left as it is;
//  - flash_program_polled_from_sram(address, value): one word programmed
//    at x32 while code in SRAM counts the turns of its BSY poll
//    (g_sram_turns): the core is not held while it touches no flash;
//  - flash_install(which, address): the function `which` (0 or 1) copied
//    word by word into flash at address; then run_installed(address)
//    calls it there;
//  - flash_options(optcr): OPTCR unlocked, written with OPTSTRT, BSY
//    polled; SR returned;
//  - flash_program_irq(address, value): a word programmed with EOPIE and
//    the FLASH interrupt enabled; returns how often its handler ran.
#include <stdint.h>

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
constexpr uint32_t kFlash = 0x40023C00, kKeyr = kFlash + 0x04, kOptkeyr = kFlash + 0x08, kSr = kFlash + 0x0C,
                   kCr = kFlash + 0x10, kOptcr = kFlash + 0x14;
constexpr uint32_t kPg = 1u << 0, kSer = 1u << 1, kStrt = 1u << 16, kEopie = 1u << 24, kLock = 1u << 31;
constexpr uint32_t kBsy = 1u << 16, kFlags = 0xF3u;  // EOP, OPERR, WRPERR, PGAERR, PGPERR, PGSERR
constexpr uint32_t kOptlock = 1u << 0, kOptstrt = 1u << 1;
constexpr uint32_t kCyccnt = 0xE0001004;
uint32_t psizeBits(uint32_t psize) { return psize << 8; }
}  // namespace

extern "C" {
volatile uint32_t g_cycles, g_sram_turns, g_eop_irqs, g_fp_kept;

int main() {
  reg(0xE000ED88) |= 0xFu << 20;  // CPACR: the FPU on
  reg(0xE000EDFC) |= 1u << 24;    // DEMCR.TRCENA
  reg(0xE0001000) |= 1u;          // DWT_CTRL.CYCCNTENA
  return 0;
}

void flash_unlock() {
  reg(kKeyr) = 0x45670123;
  reg(kKeyr) = 0xCDEF89AB;
  reg(kSr) = kFlags;
}

uint32_t waitNotBusy(uint32_t started) {
  while (reg(kSr) & kBsy) {}
  g_cycles = reg(kCyccnt) - started;
  return reg(kSr);
}

uint32_t flash_erase(uint32_t snb, uint32_t psize) {
  reg(kCr) = kSer | (snb << 3) | psizeBits(psize);
  const uint32_t started = reg(kCyccnt);
  reg(kCr) = kSer | (snb << 3) | psizeBits(psize) | kStrt;
  const uint32_t sr = waitNotBusy(started);
  reg(kCr) = 0;
  return sr;
}

uint32_t flash_program(uint32_t address, uint32_t value, uint32_t size, uint32_t psize) {
  reg(kCr) = kPg | psizeBits(psize);
  const uint32_t started = reg(kCyccnt);
  if (size == 1) *reinterpret_cast<volatile uint8_t *>(address) = static_cast<uint8_t>(value);
  if (size == 2) *reinterpret_cast<volatile uint16_t *>(address) = static_cast<uint16_t>(value);
  if (size == 4) {
    // LR as the store's base, and an FP register live across it: the
    // store runs again alone in the simulator, which must keep both.
    uint32_t kept = 0;
    asm volatile(
        "vmov s20, %2\n"
        "push {lr}\n"
        "mov lr, %1\n"
        "str %2, [lr]\n"
        "pop {lr}\n"
        "vmov %0, s20\n"
        : "=r"(kept)
        : "r"(address), "r"(value)
        : "s20", "memory");
    g_fp_kept = kept;
  }
  if (size == 8) {
    // A double word in one instruction, the base a high register.
    asm volatile(
        "mov r8, %0\n"
        "strd %1, %2, [r8]\n"
        :
        : "r"(address), "r"(value), "r"(~value)
        : "r8", "memory");
  }
  const uint32_t sr = waitNotBusy(started);
  reg(kCr) = 0;
  return sr;
}

void flash_store(uint32_t address, uint32_t value) { *reinterpret_cast<volatile uint32_t *>(address) = value; }

// Runs from SRAM (in .data, copied there by the start-up): PG at x32, the
// word stored, then the turns of its BSY poll counted, touching no flash.
// Its base registers are high ones (r8 for CR, r9 for SR).
asm(".section .data.sram_code, \"awx\"\n"
    ".align 2\n"
    ".thumb_func\n"
    ".global pollFromSram\n"
    "pollFromSram:\n"
    "  push {r8, r9}\n"
    "  ldr r8, =0x40023C10\n"
    "  ldr r9, =0x40023C0C\n"
    "  movw r3, #0x201\n"
    "  str r3, [r8]\n"
    "  str r1, [r0]\n"
    "  movs r0, #0\n"
    "1:\n"
    "  ldr r3, [r9]\n"
    "  tst r3, #0x10000\n"
    "  beq 2f\n"
    "  adds r0, r0, #1\n"
    "  b 1b\n"
    "2:\n"
    "  movs r3, #0\n"
    "  str r3, [r8]\n"
    "  pop {r8, r9}\n"
    "  bx lr\n"
    ".ltorg\n"
    ".previous\n");
__attribute__((long_call)) uint32_t pollFromSram(uint32_t address, uint32_t value);

uint32_t flash_program_polled_from_sram(uint32_t address, uint32_t value) {
  g_sram_turns = pollFromSram(address, value);
  return reg(kSr);
}

// Two leaf functions of the same size, each returning its own number
// (position-independent: copied into flash and run there).
__attribute__((naked, aligned(4))) uint32_t first_function() {
  asm volatile(
      "movw r0, #0x1111\n"
      "movt r0, #0x00F1\n"
      "bx lr\n"
      "nop\n");
}
__attribute__((naked, aligned(4))) uint32_t second_function() {
  asm volatile(
      "movw r0, #0x2222\n"
      "movt r0, #0x00F2\n"
      "bx lr\n"
      "nop\n");
}
constexpr uint32_t kFunctionWords = 3;

uint32_t flash_install(uint32_t which, uint32_t address) {
  const uint32_t *from =
      reinterpret_cast<const uint32_t *>(reinterpret_cast<uint32_t>(which ? &second_function : &first_function) & ~1u);
  uint32_t sr = 0;
  for (uint32_t i = 0; i < kFunctionWords; ++i) sr |= flash_program(address + 4 * i, from[i], 4, 2);
  return sr;
}

uint32_t run_installed(uint32_t address) { return reinterpret_cast<uint32_t (*)()>(address | 1u)(); }

uint32_t flash_options(uint32_t optcr) {
  reg(kOptkeyr) = 0x08192A3B;
  reg(kOptkeyr) = 0x4C5D6E7F;
  reg(kOptcr) = optcr & ~(kOptlock | kOptstrt);
  const uint32_t started = reg(kCyccnt);
  reg(kOptcr) = (optcr & ~kOptlock) | kOptstrt;
  const uint32_t sr = waitNotBusy(started);
  reg(kOptcr) = reg(kOptcr) | kOptlock;
  return sr;
}

// FLASH global interrupt (IRQ 4): the end of an operation.
void IRQ4_Handler() {
  reg(kSr) = 1u;  // EOP written 1: cleared
  g_eop_irqs = g_eop_irqs + 1;
}

uint32_t flash_program_irq(uint32_t address, uint32_t value) {
  g_eop_irqs = 0;
  reg(0xE000E100) = 1u << 4;  // NVIC: FLASH
  reg(kCr) = kPg | psizeBits(2) | kEopie;
  *reinterpret_cast<volatile uint32_t *>(address) = value;
  while (reg(kSr) & kBsy) {}
  for (volatile int i = 0; i < 10; i = i + 1) {}
  reg(kCr) = 0;
  reg(kCr) = kLock;
  return g_eop_irqs;
}
}
