// NVIC, SCB, the FPU control registers and DWT's cycle counter: the
// register file of the system control space and the priority rules.
#include "models.h"

namespace boardsim {
namespace {

bool inRange(uint32_t a, uint32_t first, uint32_t count_words) {
  return a >= first && a < first + 4 * count_words;
}

}  // namespace

void Nvic::reset() {
  pending_.fill(false);
  active_.fill(false);
  enabled_.fill(false);
  level_.fill(false);
  ip_.fill(0);
  shp_.fill(0);
  vtor_ = aircr_prigroup_ = scr_ = shcsr_ = cpacr_ = 0;
  ccr_ = 0x200;
  fpccr_ = 0xC0000000u;
  fpcar_ = fpdscr_ = 0;
  vectactive_ = 0;
  reset_requested_ = false;
  cfsr = hfsr = bfar = mmfar = 0;
  dwt_ctrl = 0x40000000u;
  demcr = 0;
  cyccnt_base = 0;
  cyccnt_frozen = 0;
}

uint8_t Nvic::priorityByte(int exception) const {
  if (exception >= 4 && exception < 16) return shp_[exception - 4];
  if (exception >= 16 && exception < kExceptionCount) return ip_[exception - 16];
  return 0;
}

int Nvic::priority(int exception) const {
  if (exception == 1) return -3;
  if (exception == 2) return -2;
  if (exception == 3) return -1;
  // Bits below PRIGROUP + 1 are sub-priority: they order, but never preempt.
  const uint32_t group_mask = (0xFFu << (aircr_prigroup_ + 1)) & 0xFFu;
  return priorityByte(exception) & group_mask;
}

int Nvic::highestPending(int *prio) const {
  int best = 0, best_group = 1000, best_full = 1000;
  for (int e = 2; e < kExceptionCount; ++e) {
    bool pend = pending_[e];
    if (e >= 16) {
      const int irq = e - 16;
      pend = (pend || (level_[irq] && !active_[e])) && enabled_[irq];
    }
    if (!pend) continue;
    const int group = priority(e);
    const int full = e < 4 ? group : priorityByte(e);
    if (group < best_group || (group == best_group && full < best_full)) {
      best = e;
      best_group = group;
      best_full = full;
    }
  }
  if (prio) *prio = best_group;
  return best;
}

bool Nvic::faultEnabled(int exception) const {
  switch (exception) {
    case 4: return shcsr_ & (1u << 16);
    case 5: return shcsr_ & (1u << 17);
    case 6: return shcsr_ & (1u << 18);
    default: return true;
  }
}

uint32_t Nvic::read(uint32_t a) {
  if (inRange(a, 0xE000E100, 8) || inRange(a, 0xE000E180, 8) || inRange(a, 0xE000E200, 8) ||
      inRange(a, 0xE000E280, 8) || inRange(a, 0xE000E300, 8)) {
    const uint32_t group = (a & 0x7Fu) / 4;
    const uint32_t kind = (a - 0xE000E100) / 0x80;  // 0,1 enable; 2,3 pending; 4 active
    uint32_t v = 0;
    for (uint32_t bit = 0; bit < 32; ++bit) {
      const uint32_t irq = group * 32 + bit;
      if (irq >= kIrqCount) break;
      const int e = static_cast<int>(irq) + 16;
      bool on = false;
      if (kind <= 1) on = enabled_[irq];
      else if (kind <= 3) on = pending_[e] || (level_[irq] && !active_[e]);
      else on = active_[e];
      if (on) v |= 1u << bit;
    }
    return v;
  }
  if (a >= 0xE000E400 && a < 0xE000E400 + kIrqCount) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i)
      if (a - 0xE000E400 + i < kIrqCount) v |= uint32_t{ip_[a - 0xE000E400 + i]} << (8 * i);
    return v;
  }
  if (a >= 0xE000ED18 && a < 0xE000ED24) {
    const uint32_t base = a - 0xE000ED18;
    return shp_[base] | shp_[base + 1] << 8 | shp_[base + 2] << 16 | uint32_t{shp_[base + 3]} << 24;
  }
  switch (a) {
    case 0xE000E004: return 2;  // up to 96 interrupt lines
    case 0xE000ED00: return 0x410FC241u;
    case 0xE000ED04: {
      int any_active = 0;
      for (bool b : active_) any_active += b;
      uint32_t v = static_cast<uint32_t>(vectactive_) & 0x1FFu;
      if (any_active <= 1) v |= 1u << 11;
      v |= (static_cast<uint32_t>(highestPending(nullptr)) & 0x1FFu) << 12;
      for (int irq = 0; irq < kIrqCount; ++irq)
        if (pending_[irq + 16] || level_[irq]) v |= 1u << 22;
      if (pending_[15]) v |= 1u << 26;
      if (pending_[14]) v |= 1u << 28;
      if (pending_[2]) v |= 1u << 31;
      return v;
    }
    case 0xE000ED08: return vtor_;
    case 0xE000ED0C: return 0xFA050000u | (aircr_prigroup_ << 8);
    case 0xE000ED10: return scr_;
    case 0xE000ED14: return ccr_;
    case 0xE000ED24: {
      uint32_t v = shcsr_ & 0x70000u;
      const int act_bits[][2] = {{4, 0}, {5, 1}, {6, 3}, {11, 7}, {12, 8}, {14, 10}, {15, 11}};
      for (auto &ab : act_bits)
        if (active_[ab[0]]) v |= 1u << ab[1];
      if (pending_[6]) v |= 1u << 12;
      if (pending_[4]) v |= 1u << 13;
      if (pending_[5]) v |= 1u << 14;
      if (pending_[11]) v |= 1u << 15;
      return v;
    }
    case 0xE000ED28: return cfsr;
    case 0xE000ED2C: return hfsr;
    case 0xE000ED34: return mmfar;
    case 0xE000ED38: return bfar;
    case 0xE000ED88: return cpacr_;
    case 0xE000EDFC: return demcr;
    case 0xE000EF34: return fpccr_;
    case 0xE000EF38: return fpcar_;
    case 0xE000EF3C: return fpdscr_;
    case 0xE0001000: return dwt_ctrl;
    case 0xE0001004:
      if ((dwt_ctrl & 1u) && (demcr & (1u << 24))) return static_cast<uint32_t>(now - cyccnt_base);
      return cyccnt_frozen;
    default: return 0;
  }
}

void Nvic::write(uint32_t a, uint32_t value, uint8_t size) {
  // Byte-addressable priority registers take one lane per byte written.
  if ((a >= 0xE000E400 && a < 0xE000E400 + kIrqCount) || (a >= 0xE000ED18 && a < 0xE000ED24)) {
    const bool ip = a < 0xE000ED00;
    for (uint32_t i = 0; i < size; ++i) {
      const uint32_t idx = (ip ? a - 0xE000E400 : a - 0xE000ED18) + i;
      const uint8_t byte = static_cast<uint8_t>((value >> (8 * i)) & 0xF0u);  // 4 priority bits
      if (ip && idx < kIrqCount) ip_[idx] = byte;
      if (!ip && idx < shp_.size()) shp_[idx] = byte;
    }
    return;
  }
  if (inRange(a, 0xE000E100, 8) || inRange(a, 0xE000E180, 8) || inRange(a, 0xE000E200, 8) ||
      inRange(a, 0xE000E280, 8)) {
    const uint32_t group = (a & 0x7Fu) / 4;
    const uint32_t kind = (a - 0xE000E100) / 0x80;
    for (uint32_t bit = 0; bit < 32; ++bit) {
      const uint32_t irq = group * 32 + bit;
      if (irq >= kIrqCount || !(value & (1u << bit))) continue;
      if (kind == 0) enabled_[irq] = true;
      if (kind == 1) enabled_[irq] = false;
      if (kind == 2) pending_[irq + 16] = true;
      if (kind == 3) pending_[irq + 16] = false;
    }
    return;
  }
  switch (a) {
    case 0xE000ED04:
      if (value & (1u << 31)) pending_[2] = true;
      if (value & (1u << 28)) pending_[14] = true;
      if (value & (1u << 27)) pending_[14] = false;
      if (value & (1u << 26)) pending_[15] = true;
      if (value & (1u << 25)) pending_[15] = false;
      break;
    case 0xE000ED08: vtor_ = value & 0x3FFFFE00u; break;
    case 0xE000ED0C:
      if ((value >> 16) != 0x05FAu) break;  // writes without the key are ignored
      aircr_prigroup_ = (value >> 8) & 7u;
      if (value & 4u) reset_requested_ = true;
      break;
    case 0xE000ED10: scr_ = value & 0x16u; break;
    case 0xE000ED14: ccr_ = (value & 0x31Bu) | 0x200u; break;
    case 0xE000ED24: shcsr_ = value & 0x70000u; break;
    case 0xE000ED28: cfsr &= ~value; break;
    case 0xE000ED2C: hfsr &= ~value; break;
    case 0xE000ED34: mmfar = value; break;
    case 0xE000ED38: bfar = value; break;
    case 0xE000ED88: cpacr_ = value & 0x00F00000u; break;
    case 0xE000EDFC: demcr = value & 0x010F07F1u; break;
    case 0xE000EF00:
      if ((value & 0x1FFu) < kIrqCount) pending_[(value & 0x1FFu) + 16] = true;
      break;
    case 0xE000EF34: fpccr_ = value & 0xC00001FBu; break;
    case 0xE000EF38: fpcar_ = value & ~7u; break;
    case 0xE000EF3C: fpdscr_ = value & 0x07C00000u; break;
    case 0xE0001000: {
      const uint32_t cyc = read(0xE0001004);
      dwt_ctrl = (dwt_ctrl & 0xF0000000u) | (value & 0x0FFFFFFFu);
      cyccnt_frozen = cyc;
      cyccnt_base = now - cyc;
      break;
    }
    case 0xE0001004:
      cyccnt_frozen = value;
      cyccnt_base = now - value;
      break;
    default: break;
  }
}

}  // namespace boardsim
