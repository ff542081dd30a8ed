// Test image of the CRC unit (RM0090, CRC calculation unit), called through
// Board::call:
//  - crc_of(words, n): the unit reset, then n words written to DR from
//    `words`, DR returned;
//  - crc_then_idr(word, byte): IDR written, CR.RESET, one word; DR
//    returned, IDR read back into g_idr;
//  - stall cycles: a word written and DR read back at once, timed by
//    CYCCNT, against the same pair of accesses to IDR (no computation).
#include <stdint.h>

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
constexpr uint32_t kRccAhb1enr = 0x40023830, kCrcEn = 1u << 12;
constexpr uint32_t kCrc = 0x40023000, kDr = kCrc + 0x0, kIdr = kCrc + 0x4, kCr = kCrc + 0x8, kReset = 1u << 0;
}  // namespace

extern "C" {
volatile uint32_t g_idr;

int main() {
  reg(kRccAhb1enr) |= kCrcEn;
  reg(0xE000EDFC) |= 1u << 24;  // DEMCR.TRCENA
  reg(0xE0001000) |= 1u;        // DWT_CTRL.CYCCNTENA
  return 0;
}

uint32_t crc_of(const uint32_t *words, uint32_t n) {
  reg(kCr) = kReset;
  for (uint32_t i = 0; i < n; ++i) reg(kDr) = words[i];
  return reg(kDr);
}

uint32_t crc_then_idr(uint32_t word, uint32_t byte) {
  reg(kIdr) = byte;
  reg(kCr) = kReset;
  reg(kDr) = word;
  g_idr = reg(kIdr);
  return reg(kDr);
}

// CYCCNT across `str r1, [r8]; ldr r11, [r8]`, r8 the address given in r0
// and r1 the value: the block's own timing plus any stall of the second
// access. The base in a high register, the count kept in r10 and r12.
__attribute__((naked)) uint32_t store_load_cycles(uint32_t, uint32_t) {
  asm volatile(
      "push {r8-r11}\n"
      "mov r8, r0\n"
      "ldr r9, =0xE0001004\n"
      "ldr r10, [r9]\n"
      "str r1, [r8]\n"
      "ldr r11, [r8]\n"
      "ldr r12, [r9]\n"
      "sub r0, r12, r10\n"
      "pop {r8-r11}\n"
      "bx lr\n");
}

// The same across two stores in a row.
__attribute__((naked)) uint32_t store_store_cycles(uint32_t, uint32_t) {
  asm volatile(
      "push {r8-r11}\n"
      "mov r8, r0\n"
      "ldr r9, =0xE0001004\n"
      "ldr r10, [r9]\n"
      "str r1, [r8]\n"
      "str r1, [r8]\n"
      "ldr r12, [r9]\n"
      "sub r0, r12, r10\n"
      "pop {r8-r11}\n"
      "bx lr\n");
}
}
