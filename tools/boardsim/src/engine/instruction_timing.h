// The Cortex-M4's instruction timing, from the processor's technical
// reference manual (its instruction timing tables for the integer core and
// the FPU), applied to the instructions of one translation block. A block is
// decoded once, when the engine first runs it; the run loop then charges its
// cycles per execution and adds the terms only known at run time (a taken
// branch's pipeline refill, a divide's early termination, wait states).
//
// Values chosen inside the manual's ranges (and where the chip may differ):
//  - P, the pipeline refill of a taken branch, is 1 to 3 cycles depending on
//    the target's alignment and width and on early speculation: 2 here.
//  - A single load is 2 cycles; a load or store right after a single load
//    pipelines its address phase and takes 1 (the manual: neighbouring loads
//    and stores pipeline, a store only after a load, nothing after a store),
//    unless its address uses the register the load wrote.
//  - LDM, STM, PUSH, POP: 1 + N; with the PC loaded, + P. LDRD, STRD: 3.
//  - MUL and the long multiplies and multiply-accumulates (UMULL, SMLAL...)
//    1; MLA and MLS 2.
//  - UDIV, SDIV: 2 to 12 with early termination, see divideCycles().
//  - IT folds into a preceding 16-bit instruction (0 cycles), else 1.
//  - Skipped instructions of an IT block are charged as executed.
//  - FPU: VADD, VSUB, VMUL, VABS, VNEG, VCMP, VCVT, VMOV 1; VMLA, VMLS,
//    VNMLA, VNMLS, VFMA, VFMS, VFNMA, VFNMS 3; VDIV, VSQRT 14; VLDR, VSTR 2;
//    VLDM, VSTM, VPUSH, VPOP 1 + N (single registers).
//  - ISB costs 1 + P; DMB and DSB 1 (no buffered store to wait for here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace boardsim {

/// Pipeline refill of a taken branch (P).
constexpr uint32_t kRefillCycles = 2;
/// A divide whose operands are not known when its block starts (computed in
/// the block itself): charged as the longest, a full 32-bit quotient.
constexpr uint32_t kDivideUnknownCycles = 12;

/// Where a data access of an instruction goes, from its operands: the
/// first byte is base + offset (+ or - index << shift), or the base alone for
/// a post-indexed access, or base - bytes * count for a decrement-before
/// list; `count` elements of `bytes` bytes follow. A PC base is the
/// instruction's address + 4 aligned down to 4, as for a literal load.
struct MemoryOperand {
  int8_t base = -1, index = -1;  // r0..r15, -1 none
  uint8_t shift = 0;             // the index's left shift
  bool subtract = false;         // the index is subtracted
  int32_t offset = 0;
  bool post_index = false;
  bool decrement_before = false;
  uint8_t bytes = 4;  // per element
  uint8_t count = 1;  // elements (LDM, STM, PUSH, POP, LDRD, VLDM...)
};

/// What the cycle model and the run loop need of one instruction.
struct InstructionInfo {
  uint32_t address = 0;
  uint8_t size = 2;        // bytes: 2 or 4
  uint8_t cycles = 1;      // issue cycles, pipelining and folding applied
  bool writes_pc = false;  // a branch, a load or pop of the PC, an ALU write of the PC
  bool divide = false;     // UDIV or SDIV: early termination at run time
  bool signed_divide = false;
  uint8_t divide_rn = 0, divide_rm = 0;  // operand registers r0..r14
  bool memory = false;                   // a data access (load, store, exclusive, FP load or store)
  bool fp = false;                       // a floating-point (CP10/CP11) instruction
  bool reads_pc = false;                 // the PC used as data other than by a literal load
  bool sleep = false;                    // WFI or WFE
  bool it = false;                       // an IT instruction
  bool conditional = false;              // inside an IT block
  bool undecoded = false;                // the decoder did not recognise it (charged 1)
  uint16_t writes = 0;                   // core registers r0..r15 it writes (bit n: rn), as far as decoded
  MemoryOperand access;                  // when `memory`
};

/// The first byte a data access of `insn` touches, with the core registers
/// r0..r15 as they are when it executes (registers[15] is not used: a PC
/// base comes from the instruction's address). Empty for an instruction
/// without a data access or whose base is unknown.
std::optional<uint32_t> accessAddress(const InstructionInfo &insn, const uint32_t registers[16]);

/// Bytes a data access of `insn` spans from its first byte.
inline uint32_t accessBytes(const InstructionInfo &insn) { return uint32_t{insn.access.bytes} * insn.access.count; }

/// Decodes Thumb-2 code of the M profile with the timing above. Not copyable:
/// it owns a decoder handle.
class InstructionDecoder {
 public:
  InstructionDecoder();
  ~InstructionDecoder();
  InstructionDecoder(const InstructionDecoder &) = delete;
  InstructionDecoder &operator=(const InstructionDecoder &) = delete;

  /// The instructions of [address, address + size), in order, from `code`
  /// (its first byte at `address`). Bytes the decoder cannot read become one
  /// 2-byte (or 4-byte when the halfword says so) undecoded instruction each,
  /// so the result always covers the range.
  std::vector<InstructionInfo> decode(const uint8_t *code, size_t size, uint32_t address) const;

 private:
  size_t handle_ = 0;
};

/// Cycles of UDIV or SDIV for these operands: 2 when the quotient is 0 (the
/// dividend's magnitude below the divisor's, or a division by zero), then one
/// more cycle for every 3.2 bits of quotient, 12 for a full 32-bit one: the
/// manual gives 2 to 12 with early termination on the operands' leading
/// zeros and ones, without the exact steps.
uint32_t divideCycles(uint32_t dividend, uint32_t divisor, bool is_signed);

}  // namespace boardsim
