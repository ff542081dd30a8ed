// Instruction timing of the Cortex-M4: classes of the decoded instructions
// and their cycles (see instruction_timing.h for the values chosen).
#include "engine/instruction_timing.h"

#include <capstone/capstone.h>

#include <cstring>

#include "engine/core_registers.h"

namespace boardsim {
namespace {

csh handleOf(size_t h) { return static_cast<csh>(h); }

// A 32-bit Thumb-2 instruction begins with 0b11101, 0b11110 or 0b11111.
bool is32Bit(uint16_t first_half) { return (first_half >> 11) >= 0x1D; }

// Coprocessor 10 and 11 (the FPU): the first halfword 0b111x11xx xxxxxxxx,
// bits 11:9 of the second 0b101.
bool isFloatingPoint(uint16_t hw1, uint16_t hw2) { return (hw1 & 0xEC00u) == 0xEC00u && ((hw2 >> 9) & 7u) == 5u; }

bool listHasPc(const cs_arm &a) {
  for (uint8_t i = 0; i < a.op_count; ++i)
    if (a.operands[i].type == ARM_OP_REG && a.operands[i].reg == ARM_REG_PC) return true;
  return false;
}

uint8_t registerCount(const cs_arm &a, uint8_t first) {
  uint8_t n = 0;
  for (uint8_t i = first; i < a.op_count; ++i)
    if (a.operands[i].type == ARM_OP_REG) ++n;
  return n;
}

enum class Kind { Alu, LoadSingle, StoreSingle, Other };

// Cycles of one decoded instruction before the neighbours' effects, and its
// flags. `kind` tells the pipelining of the next instruction.
uint8_t classify(const cs_insn &insn, InstructionInfo *info, Kind *kind) {
  const cs_arm &a = insn.detail->arm;
  const auto writes = [&](unsigned reg) {
    return a.op_count > 0 && a.operands[0].type == ARM_OP_REG && static_cast<unsigned>(a.operands[0].reg) == reg;
  };
  *kind = Kind::Alu;
  switch (insn.id) {
    case ARM_INS_LDR:
    case ARM_INS_LDRB:
    case ARM_INS_LDRH:
    case ARM_INS_LDRSB:
    case ARM_INS_LDRSH:
    case ARM_INS_LDRT:
    case ARM_INS_LDRBT:
    case ARM_INS_LDRHT:
    case ARM_INS_LDRSBT:
    case ARM_INS_LDRSHT:
      info->memory = true;
      if (writes(ARM_REG_PC)) {
        info->writes_pc = true;
        *kind = Kind::Other;
        return 2;
      }
      *kind = Kind::LoadSingle;
      return 2;
    case ARM_INS_STR:
    case ARM_INS_STRB:
    case ARM_INS_STRH:
    case ARM_INS_STRT:
    case ARM_INS_STRBT:
    case ARM_INS_STRHT:
      info->memory = true;
      *kind = Kind::StoreSingle;
      return 2;
    case ARM_INS_LDREX:
    case ARM_INS_LDREXB:
    case ARM_INS_LDREXH:
    case ARM_INS_STREX:
    case ARM_INS_STREXB:
    case ARM_INS_STREXH:
      info->memory = true;
      *kind = Kind::Other;
      return 2;
    case ARM_INS_LDRD:
    case ARM_INS_STRD:
      info->memory = true;
      *kind = Kind::Other;
      return 3;
    case ARM_INS_LDM:
    case ARM_INS_LDMDB:
    case ARM_INS_POP: {
      info->memory = true;
      *kind = Kind::Other;
      // LDM's first operand is the base register; POP lists registers only.
      const uint8_t n = registerCount(a, insn.id == ARM_INS_POP ? 0 : 1);
      info->writes_pc = listHasPc(a);
      return static_cast<uint8_t>(1 + n);
    }
    case ARM_INS_STM:
    case ARM_INS_STMDB:
    case ARM_INS_PUSH: {
      info->memory = true;
      *kind = Kind::Other;
      return static_cast<uint8_t>(1 + registerCount(a, insn.id == ARM_INS_PUSH ? 0 : 1));
    }
    case ARM_INS_VLDR:
    case ARM_INS_VSTR:
      info->memory = true;
      *kind = Kind::Other;
      return 2;
    case ARM_INS_VLDMIA:
    case ARM_INS_VLDMDB:
    case ARM_INS_VSTMIA:
    case ARM_INS_VSTMDB:
    case ARM_INS_VPUSH:
    case ARM_INS_VPOP: {
      info->memory = true;
      *kind = Kind::Other;
      const bool push_pop = insn.id == ARM_INS_VPUSH || insn.id == ARM_INS_VPOP;
      uint8_t n = 0;
      for (uint8_t i = push_pop ? 0 : 1; i < a.op_count; ++i) {
        if (a.operands[i].type != ARM_OP_REG) continue;
        // A double register moves two words.
        n = static_cast<uint8_t>(n + (a.operands[i].reg >= ARM_REG_D0 && a.operands[i].reg <= ARM_REG_D31 ? 2 : 1));
      }
      return static_cast<uint8_t>(1 + n);
    }
    case ARM_INS_B:
    case ARM_INS_BL:
    case ARM_INS_BX:
    case ARM_INS_BLX:
    case ARM_INS_CBZ:
    case ARM_INS_CBNZ:
      info->writes_pc = true;
      *kind = Kind::Other;
      return 1;
    case ARM_INS_TBB:
    case ARM_INS_TBH:
      info->writes_pc = true;
      info->memory = true;
      *kind = Kind::Other;
      return 2;
    case ARM_INS_UDIV:
    case ARM_INS_SDIV:
      info->divide = true;
      info->signed_divide = insn.id == ARM_INS_SDIV;
      if (a.op_count >= 3) {
        info->divide_rn = static_cast<uint8_t>(decodedRegisterNumber(a.operands[1].reg));
        info->divide_rm = static_cast<uint8_t>(decodedRegisterNumber(a.operands[2].reg));
      }
      return 2;  // the rest at run time, from the operands
    case ARM_INS_MLA:
    case ARM_INS_MLS: return 2;
    case ARM_INS_VDIV:
    case ARM_INS_VSQRT: return 14;
    case ARM_INS_VMLA:
    case ARM_INS_VMLS:
    case ARM_INS_VNMLA:
    case ARM_INS_VNMLS:
    case ARM_INS_VFMA:
    case ARM_INS_VFMS:
    case ARM_INS_VFNMA:
    case ARM_INS_VFNMS: return 3;
    case ARM_INS_ISB: *kind = Kind::Other; return 1 + kRefillCycles;
    case ARM_INS_WFI:
    case ARM_INS_WFE:
      info->sleep = true;
      *kind = Kind::Other;
      return 1;
    default: break;
  }
  // ALU instructions writing the PC (MOV PC, Rm; ADD PC, Rm) branch.
  if (writes(ARM_REG_PC)) {
    info->writes_pc = true;
    *kind = Kind::Other;
  }
  return 1;
}

// Element size of an access in bytes, by instruction.
uint8_t elementBytes(const cs_insn &insn) {
  switch (insn.id) {
    case ARM_INS_LDRB:
    case ARM_INS_STRB:
    case ARM_INS_LDRSB:
    case ARM_INS_LDRBT:
    case ARM_INS_STRBT:
    case ARM_INS_LDRSBT:
    case ARM_INS_LDREXB:
    case ARM_INS_STREXB:
    case ARM_INS_TBB: return 1;
    case ARM_INS_LDRH:
    case ARM_INS_STRH:
    case ARM_INS_LDRSH:
    case ARM_INS_LDRHT:
    case ARM_INS_STRHT:
    case ARM_INS_LDRSHT:
    case ARM_INS_LDREXH:
    case ARM_INS_STREXH:
    case ARM_INS_TBH: return 2;
    default: return 4;
  }
}

MemoryOperand memoryOperand(const cs_insn &insn) {
  const cs_arm &a = insn.detail->arm;
  MemoryOperand m;
  m.bytes = elementBytes(insn);
  switch (insn.id) {
    case ARM_INS_PUSH:
    case ARM_INS_POP:
    case ARM_INS_VPUSH:
    case ARM_INS_VPOP:
    case ARM_INS_LDM:
    case ARM_INS_LDMDB:
    case ARM_INS_STM:
    case ARM_INS_STMDB:
    case ARM_INS_VLDMIA:
    case ARM_INS_VLDMDB:
    case ARM_INS_VSTMIA:
    case ARM_INS_VSTMDB: {
      // A register list: the base is SP for PUSH and POP, else operand 0.
      const bool stack =
          insn.id == ARM_INS_PUSH || insn.id == ARM_INS_POP || insn.id == ARM_INS_VPUSH || insn.id == ARM_INS_VPOP;
      m.base = static_cast<int8_t>(stack ? 13 : decodedRegisterNumber(a.operands[0].reg));
      m.decrement_before = insn.id == ARM_INS_PUSH || insn.id == ARM_INS_VPUSH || insn.id == ARM_INS_LDMDB ||
                           insn.id == ARM_INS_STMDB || insn.id == ARM_INS_VLDMDB || insn.id == ARM_INS_VSTMDB;
      unsigned words = 0;
      for (uint8_t i = stack ? 0 : 1; i < a.op_count; ++i)
        if (a.operands[i].type == ARM_OP_REG)
          words += a.operands[i].reg >= ARM_REG_D0 && a.operands[i].reg <= ARM_REG_D31 ? 2 : 1;
      m.count = static_cast<uint8_t>(words);
      return m;
    }
    default: break;
  }
  for (uint8_t i = 0; i < a.op_count; ++i) {
    const cs_arm_op &op = a.operands[i];
    if (op.type == ARM_OP_REG && op.reg >= ARM_REG_D0 && op.reg <= ARM_REG_D31) m.bytes = 8;  // VLDR Dn
    if (op.type != ARM_OP_MEM) continue;
    m.base = static_cast<int8_t>(decodedRegisterNumber(op.mem.base));
    m.index = static_cast<int8_t>(op.mem.index != ARM_REG_INVALID ? decodedRegisterNumber(op.mem.index) : -1);
    m.shift = static_cast<uint8_t>(op.shift.type == ARM_SFT_LSL ? op.shift.value : 0);
    m.subtract = op.subtracted;
    m.offset = op.mem.disp;
    m.post_index = i + 1 < a.op_count;  // an offset operand after the brackets
  }
  if (insn.id == ARM_INS_LDRD || insn.id == ARM_INS_STRD) m.count = 2;
  return m;
}

uint16_t writtenRegisters(csh handle, const cs_insn &insn) {
  cs_regs read, written;
  uint8_t reads = 0, writes = 0;
  if (cs_regs_access(handle, &insn, read, &reads, written, &writes) != CS_ERR_OK) return 0xFFFFu;  // assume all
  uint16_t mask = 0;
  for (uint8_t i = 0; i < writes; ++i) {
    const int n = decodedRegisterNumber(written[i]);
    if (n >= 0) mask = static_cast<uint16_t>(mask | 1u << n);
  }
  return mask;
}

bool readsPcAsData(const cs_insn &insn) {
  if (insn.id == ARM_INS_ADR) return true;
  // A PC in a register list is loaded, not read.
  if (insn.id == ARM_INS_POP || insn.id == ARM_INS_LDM || insn.id == ARM_INS_LDMDB) return false;
  const cs_arm &a = insn.detail->arm;
  // Operand 0 of these is the destination; a PC there is a branch, not data.
  for (uint8_t i = 1; i < a.op_count; ++i)
    if (a.operands[i].type == ARM_OP_REG && a.operands[i].reg == ARM_REG_PC) return true;
  return false;
}

}  // namespace

InstructionDecoder::InstructionDecoder() {
  csh h = 0;
  if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &h) == CS_ERR_OK) {
    cs_option(h, CS_OPT_DETAIL, CS_OPT_ON);
    handle_ = static_cast<size_t>(h);
  }
}

InstructionDecoder::~InstructionDecoder() {
  if (handle_ != 0) {
    csh h = handleOf(handle_);
    cs_close(&h);
  }
}

std::vector<InstructionInfo> InstructionDecoder::decode(const uint8_t *code, size_t size, uint32_t address) const {
  std::vector<InstructionInfo> out;
  cs_insn *insn = handle_ != 0 ? cs_malloc(handleOf(handle_)) : nullptr;
  const uint8_t *p = code;
  size_t left = size;
  uint64_t at = address;
  Kind previous = Kind::Alu;
  int previous_load = -1;  // the register a single load right before wrote
  uint8_t previous_size = 4;
  int it_left = 0;  // instructions still inside the current IT block
  while (left >= 2) {
    InstructionInfo info;
    info.address = static_cast<uint32_t>(at);
    uint16_t hw1 = 0, hw2 = 0;
    std::memcpy(&hw1, p, 2);
    if (left >= 4) std::memcpy(&hw2, p + 2, 2);
    const uint8_t *before = p;
    Kind kind = Kind::Other;
    if (insn && cs_disasm_iter(handleOf(handle_), &p, &left, &at, insn)) {
      info.size = static_cast<uint8_t>(insn->size);
      info.cycles = classify(*insn, &info, &kind);
      info.reads_pc = readsPcAsData(*insn);
      info.fp = info.size == 4 && isFloatingPoint(hw1, hw2);
      if (info.memory) info.access = memoryOperand(*insn);
      info.writes = writtenRegisters(handleOf(handle_), *insn);
      if (insn->id == ARM_INS_IT) {
        info.it = true;
        // "it", "itt", "ite", ... : one instruction per letter after "it", and one more.
        it_left = static_cast<int>(std::strlen(insn->mnemonic)) - 1;
        info.cycles = previous_size == 2 ? 0 : 1;  // folded onto a 16-bit predecessor
        kind = Kind::Other;
      } else if (it_left > 0) {
        info.conditional = true;
        --it_left;
      }
      // A single load or store right after a single load takes one cycle,
      // unless its address needs the register that load wrote.
      const bool dependent = info.memory && previous_load >= 0 &&
                             (info.access.base == previous_load || info.access.index == previous_load);
      if ((kind == Kind::LoadSingle || kind == Kind::StoreSingle) && previous == Kind::LoadSingle && !dependent)
        info.cycles = 1;
      const cs_arm &a = insn->detail->arm;
      previous_load = kind == Kind::LoadSingle && a.op_count > 0 && a.operands[0].type == ARM_OP_REG
                          ? decodedRegisterNumber(a.operands[0].reg)
                          : -1;
    } else {
      info.size = is32Bit(hw1) && left >= 4 ? 4 : 2;
      info.undecoded = true;
      p = before + info.size;
      left -= info.size;
      at += info.size;
      it_left = 0;
    }
    if (info.undecoded) previous_load = -1;
    previous = kind;
    previous_size = info.size;
    out.push_back(info);
  }
  if (insn) cs_free(insn, 1);
  return out;
}

std::optional<uint32_t> accessAddress(const InstructionInfo &insn, const uint32_t registers[16]) {
  const MemoryOperand &m = insn.access;
  if (!insn.memory || m.base < 0) return std::nullopt;
  const uint32_t base = m.base == 15 ? (insn.address + 4) & ~3u : registers[m.base];
  if (m.decrement_before) return base - accessBytes(insn);
  if (m.post_index) return base;
  const uint32_t index = m.index >= 0 ? registers[m.index] << m.shift : 0;
  return base + static_cast<uint32_t>(m.offset) + (m.subtract ? 0u - index : index);
}

uint32_t divideCycles(uint32_t dividend, uint32_t divisor, bool is_signed) {
  if (is_signed) {
    dividend = static_cast<int32_t>(dividend) < 0 ? 0u - dividend : dividend;
    divisor = static_cast<int32_t>(divisor) < 0 ? 0u - divisor : divisor;
  }
  if (divisor == 0 || dividend < divisor) return 2;
  const int bits = __builtin_clz(divisor) - __builtin_clz(dividend) + 1;  // quotient bits, 1..32
  return 2 + static_cast<uint32_t>((bits * 10 + 31) / 32);
}

}  // namespace boardsim
