// PMSAv7 with 8 regions: registers and the access check (see mpu_regions.h).
#include "models/mpu_regions.h"

#include <cstddef>

namespace boardsim {
namespace {

// MPU_TYPE: DREGION = 8 unified regions, SEPARATE = 0, IREGION = 0.
constexpr uint32_t kTypeValue = 8u << 8;
constexpr uint32_t kCtrlMask = 0x7u;             // ENABLE, HFNMIENA, PRIVDEFENA
constexpr uint32_t kRbarAddrMask = 0xFFFFFFE0u;  // ADDR, bits 31:5
constexpr uint32_t kRbarValid = 1u << 4, kRbarRegionMask = 0xFu;
// RASR: XN 28, AP 26:24, TEX 21:19, S 18, C 17, B 16, SRD 15:8, SIZE 5:1,
// ENABLE 0; the other bits are reserved and read as zero.
constexpr uint32_t kRasrMask = 0x173FFF3Fu;
constexpr uint32_t kRasrEnable = 1u << 0, kRasrXn = 1u << 28;
constexpr unsigned kRasrSizeShift = 1, kRasrSrdShift = 8, kRasrApShift = 24;
constexpr uint32_t kPpbBase = 0xE0000000u, kPpbEnd = 0xE0100000u;

uint32_t rasrSize(uint32_t rasr) { return (rasr >> kRasrSizeShift) & 0x1Fu; }

// The default memory map's execute-never regions: peripheral, external
// device and system space.
bool defaultExecuteNever(uint32_t address) {
  return (address >= 0x40000000u && address < 0x60000000u) || address >= 0xA0000000u;
}

// AP by privilege: can this access kind go through?
bool apAllows(uint32_t ap, bool privileged, bool write) {
  switch (ap) {
    case 0: return false;                 // no access
    case 1: return privileged;            // privileged read/write
    case 2: return privileged || !write;  // privileged read/write, unprivileged read-only
    case 3: return true;                  // full access
    case 5: return privileged && !write;  // privileged read-only
    case 6:
    case 7: return !write;  // read-only
    default: return false;  // 4 is reserved: taken as no access
  }
}

}  // namespace

void MpuRegions::reset() {
  ctrl_ = 0;
  rnr_ = 0;
  regions_.fill(Region{});
  ++generation_;
}

uint32_t MpuRegions::read(uint32_t offset) const {
  const Region &r = regions_[rnr_ % kRegions];
  switch (offset) {
    case kType: return kTypeValue;
    case kCtrl: return ctrl_;
    case kRnr: return rnr_;
    default: break;
  }
  if (offset >= kRbar && offset < kAliasEnd) {
    // RBAR and its aliases read the selected region's base with the region
    // number; RASR and its aliases its attributes.
    const bool rbar = ((offset - kRbar) / 4) % 2 == 0;
    return rbar ? (r.rbar & kRbarAddrMask) | (rnr_ & kRbarRegionMask) : r.rasr;
  }
  return 0;
}

void MpuRegions::write(uint32_t offset, uint32_t value) {
  ++generation_;
  switch (offset) {
    case kCtrl: ctrl_ = value & kCtrlMask; return;
    case kRnr: rnr_ = value & 0xFFu; return;
    default: break;
  }
  if (offset < kRbar || offset >= kAliasEnd) return;
  const bool rbar = ((offset - kRbar) / 4) % 2 == 0;
  if (rbar) {
    // VALID selects the region named in the write; without it RNR's.
    if (value & kRbarValid) rnr_ = value & kRbarRegionMask;
    regions_[rnr_ % kRegions].rbar = value & kRbarAddrMask;
  } else {
    regions_[rnr_ % kRegions].rasr = value & kRasrMask;
  }
}

MpuRegions::Verdict MpuRegions::checkByte(uint32_t address, Access access, bool privileged, bool use_regions) const {
  if (access == Access::Fetch && defaultExecuteNever(address)) return Verdict::Fault;
  if (!use_regions || (address >= kPpbBase && address < kPpbEnd)) return Verdict::Allowed;
  for (int i = kRegions - 1; i >= 0; --i) {
    const Region &r = regions_[static_cast<size_t>(i)];
    if (!(r.rasr & kRasrEnable)) continue;
    const uint32_t n = rasrSize(r.rasr);
    if (n < 4) continue;  // below 32 bytes the size is unpredictable: the region matches nothing
    const uint64_t size = uint64_t{1} << (n + 1);
    const uint32_t base = static_cast<uint32_t>(r.rbar & ~(size - 1));
    if (uint64_t{address} - base >= size) continue;
    if (size >= 256) {
      // Eight subregions; a disabled one is not part of the region.
      const unsigned sub = static_cast<unsigned>((uint64_t{address} - base) / (size / 8));
      if ((r.rasr >> (kRasrSrdShift + sub)) & 1u) continue;
    }
    const uint32_t ap = (r.rasr >> kRasrApShift) & 7u;
    if (!apAllows(ap, privileged, access == Access::Write)) return Verdict::Fault;
    if (access == Access::Fetch && (r.rasr & kRasrXn)) return Verdict::Fault;
    return Verdict::Allowed;
  }
  // In no region: the default map for privileged code when PRIVDEFENA is
  // set, a fault otherwise.
  return privileged && (ctrl_ & kCtrlPrivdefena) ? Verdict::Allowed : Verdict::Fault;
}

MpuRegions::Verdict MpuRegions::check(uint32_t address, uint32_t size, Access access, bool privileged,
                                      bool negative_priority) const {
  const bool use_regions = enabled() && !(negative_priority && !(ctrl_ & kCtrlHfnmiena));
  const uint32_t last = address + (size == 0 ? 0 : size - 1);
  // Regions are at least 32 bytes and aligned to their size: an access of at
  // most 4 bytes meets at most two of them, at its first and last byte.
  if (checkByte(address, access, privileged, use_regions) == Verdict::Fault) return Verdict::Fault;
  return last == address ? Verdict::Allowed : checkByte(last, access, privileged, use_regions);
}

}  // namespace boardsim
