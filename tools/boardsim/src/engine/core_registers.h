// The core registers by the number an instruction gives them (0..12 R0..R12,
// 13 SP, 14 LR, 15 PC), as the engine and the instruction decoder name them.
// The one place that maps between the three numberings: in the engine's
// numbering SP, LR and PC do not follow R12 (UC_ARM_REG_R0 + 14 is an FP
// register), so arithmetic on register ids is never right.
#pragma once

#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <array>

namespace boardsim {

constexpr int kCoreRegisterCount = 16;

struct CoreRegisterIds {
  int engine;   // unicorn's UC_ARM_REG_*
  int decoder;  // capstone's ARM_REG_*
};

inline constexpr std::array<CoreRegisterIds, kCoreRegisterCount> kCoreRegisterIds = {{
    {UC_ARM_REG_R0, ARM_REG_R0},
    {UC_ARM_REG_R1, ARM_REG_R1},
    {UC_ARM_REG_R2, ARM_REG_R2},
    {UC_ARM_REG_R3, ARM_REG_R3},
    {UC_ARM_REG_R4, ARM_REG_R4},
    {UC_ARM_REG_R5, ARM_REG_R5},
    {UC_ARM_REG_R6, ARM_REG_R6},
    {UC_ARM_REG_R7, ARM_REG_R7},
    {UC_ARM_REG_R8, ARM_REG_R8},
    {UC_ARM_REG_R9, ARM_REG_R9},
    {UC_ARM_REG_R10, ARM_REG_R10},
    {UC_ARM_REG_R11, ARM_REG_R11},
    {UC_ARM_REG_R12, ARM_REG_R12},
    {UC_ARM_REG_SP, ARM_REG_SP},
    {UC_ARM_REG_LR, ARM_REG_LR},
    {UC_ARM_REG_PC, ARM_REG_PC},
}};

/// The engine's id of core register n (0..15); -1 for any other n.
constexpr int engineRegister(int n) {
  return n >= 0 && n < kCoreRegisterCount ? kCoreRegisterIds[static_cast<size_t>(n)].engine : -1;
}

/// The number (0..15) of a register as the decoder names it; -1 for one that
/// is not a core register (an FP or a special register).
constexpr int decodedRegisterNumber(unsigned decoder_id) {
  for (int n = 0; n < kCoreRegisterCount; ++n)
    if (kCoreRegisterIds[static_cast<size_t>(n)].decoder == static_cast<int>(decoder_id)) return n;
  return -1;
}

}  // namespace boardsim
