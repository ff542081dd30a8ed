// The Thumb instructions the profile and the coverage tell apart, from
// their encodings in the ARMv7-M architecture manual (A7.7): the calls that
// set LR (BL, BLX with a register) and the conditional branches (B<c> in
// encodings T1 and T3, CBZ, CBNZ) with their targets.
#pragma once

#include <cstdint>

namespace boardsim {
namespace thumb {

/// Whether a halfword starts a 32-bit instruction (0b11101, 0b11110, 0b11111).
constexpr bool is32Bit(uint16_t first_half) { return (first_half >> 11) >= 0x1D; }

struct Branch {
  enum Kind : uint8_t { kOther, kCall, kConditional } kind = kOther;
  uint32_t target = 0;  // of a conditional branch
};

/// The instruction at `address` (its halfwords hw1, hw2; hw2 unused for a
/// 16-bit one).
constexpr Branch classify(uint16_t hw1, uint16_t hw2, uint32_t address) {
  const uint32_t pc = address + 4;  // the PC a branch offset is added to
  if (!is32Bit(hw1)) {
    // BLX <Rm>: 0100 0111 1 Rm 000.
    if ((hw1 & 0xFF87u) == 0x4780u) return Branch{Branch::kCall, 0};
    // B<c> T1: 1101 cond imm8, cond 1110 (UDF) and 1111 (SVC) excluded.
    if ((hw1 & 0xF000u) == 0xD000u && ((hw1 >> 8) & 0xFu) < 0xEu) {
      const int32_t offset = static_cast<int8_t>(hw1 & 0xFFu) * 2;
      return Branch{Branch::kConditional, static_cast<uint32_t>(static_cast<int32_t>(pc) + offset)};
    }
    // CBZ, CBNZ: 1011 op 0 i 1 imm5 Rn, a forward offset i:imm5:0.
    if ((hw1 & 0xF500u) == 0xB100u) {
      const uint32_t offset = ((hw1 >> 9) & 1u) << 6 | ((hw1 >> 3) & 0x1Fu) << 1;
      return Branch{Branch::kConditional, pc + offset};
    }
    return Branch{};
  }
  // BL: 11110 S imm10, 11 J1 1 J2 imm11.
  if ((hw1 & 0xF800u) == 0xF000u && (hw2 & 0xD000u) == 0xD000u) return Branch{Branch::kCall, 0};
  // B<c> T3: 11110 S cond imm6, 10 J1 0 J2 imm11; offset S:J2:J1:imm6:imm11:0.
  if ((hw1 & 0xF800u) == 0xF000u && (hw2 & 0xD000u) == 0x8000u && ((hw1 >> 6) & 0xFu) < 0xEu) {
    const uint32_t s = (hw1 >> 10) & 1u, j1 = (hw2 >> 13) & 1u, j2 = (hw2 >> 11) & 1u;
    uint32_t offset = s << 20 | j2 << 19 | j1 << 18 | (hw1 & 0x3Fu) << 12 | (hw2 & 0x7FFu) << 1;
    if (s) offset |= 0xFFE00000u;  // sign-extended from 21 bits
    return Branch{Branch::kConditional, pc + offset};
  }
  return Branch{};
}

}  // namespace thumb
}  // namespace boardsim
