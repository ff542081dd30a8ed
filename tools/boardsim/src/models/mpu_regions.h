// The protected memory system architecture of ARMv7-M (PMSAv7) as the
// Cortex-M4 implements it with 8 regions: the registers MPU_TYPE, MPU_CTRL,
// MPU_RNR, MPU_RBAR (with its three aliases) and MPU_RASR (with its aliases),
// and the access check they define.
//
// The check (ARMv7-M architecture manual, B3.5 "Protected Memory System
// Architecture"): with MPU_CTRL.ENABLE clear, or for a handler at priority
// -1 or -2 (HardFault, NMI, FAULTMASK set) with HFNMIENA clear, the default
// memory map applies. Otherwise the highest-numbered enabled region that
// contains the address, with the address's subregion not disabled, decides:
// its AP field by privilege, and XN for instruction fetches. An address in
// no region is allowed to privileged accesses when PRIVDEFENA is set and is
// a fault otherwise. The default map's "execute never" for the peripheral
// and device regions (0x40000000-0x5FFFFFFF, 0xA0000000-0xDFFFFFFF) and the
// system region (0xE0000000 up) holds in either case. Accesses to the
// private peripheral bus (0xE0000000-0xE00FFFFF) are not checked by the MPU.
#pragma once

#include <array>
#include <cstdint>

namespace boardsim {

class MpuRegions {
 public:
  static constexpr int kRegions = 8;
  /// Offsets of the registers from MPU_TYPE (0xE000ED90).
  static constexpr uint32_t kType = 0x00, kCtrl = 0x04, kRnr = 0x08, kRbar = 0x0C, kRasr = 0x10;
  static constexpr uint32_t kAliasEnd = 0x2C;  // RBAR_A1..A3 and RASR_A1..A3 below this

  enum class Access : uint8_t { Read, Write, Fetch };
  enum class Verdict : uint8_t { Allowed, Fault };

  void reset();
  /// Register read at an offset below kAliasEnd (word accesses only).
  uint32_t read(uint32_t offset) const;
  void write(uint32_t offset, uint32_t value);

  /// Whether the MPU checks accesses at all (MPU_CTRL.ENABLE).
  bool enabled() const { return ctrl_ & kCtrlEnable; }
  /// The verdict for an access of `size` bytes (1..4) at `address`.
  /// `negative_priority`: the core executes at priority -1 or -2 (there
  /// HFNMIENA decides whether the regions apply).
  Verdict check(uint32_t address, uint32_t size, Access access, bool privileged, bool negative_priority) const;
  /// A counter that changes with every register write that can change a
  /// verdict, so a caller can cache verdicts per block.
  uint32_t generation() const { return generation_; }

 private:
  static constexpr uint32_t kCtrlEnable = 1u << 0, kCtrlHfnmiena = 1u << 1, kCtrlPrivdefena = 1u << 2;
  struct Region {
    uint32_t rbar = 0;  // ADDR (bits 31:5, aligned to the size when used)
    uint32_t rasr = 0;  // XN, AP, TEX/S/C/B, SRD, SIZE, ENABLE
  };
  Verdict checkByte(uint32_t address, Access access, bool privileged, bool use_regions) const;

  uint32_t ctrl_ = 0;
  uint32_t rnr_ = 0;
  std::array<Region, kRegions> regions_{};
  uint32_t generation_ = 0;
};

}  // namespace boardsim
