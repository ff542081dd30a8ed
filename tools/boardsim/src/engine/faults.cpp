// Faults at the instruction that makes them: which instruction of a block
// made the access the engine failed.
#include <vector>

#include "engine/impl.h"
#include "engine/instruction_timing.h"

namespace boardsim {

uint32_t Board::Impl::faultingInstruction(uint32_t start, uint32_t end, uint32_t address) {
  // The engine fails an access before the instruction that makes it and
  // leaves the PC at the start of its block, with the registers as that
  // instruction sees them (the ones before it have run). The instruction is
  // the first of the block whose operands, with those registers, reach the
  // address; when none does (code the decoder does not know), the block's
  // start is the best there is.
  if (end <= start || end - start > kMaxBlockBytes) return start;
  std::vector<uint8_t> code(end - start);
  if (!hostRead(start, code.data(), code.size())) return start;
  if (!decoder) decoder = std::make_unique<InstructionDecoder>();
  uint32_t regs[16] = {};
  for (int i = 0; i < 13; ++i) regs[i] = r(UC_ARM_REG_R0 + i);
  regs[13] = r(UC_ARM_REG_SP);
  regs[14] = r(UC_ARM_REG_LR);
  for (const InstructionInfo &insn : decoder->decode(code.data(), code.size(), start)) {
    if (!insn.memory) continue;
    const std::optional<uint32_t> first = accessAddress(insn, regs);
    if (first && address - *first < accessBytes(insn)) return insn.address;
  }
  return start;
}

}  // namespace boardsim
