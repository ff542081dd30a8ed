// RCC: oscillators with start-up delays, the main PLL, the system clock
// switch and the bus prescalers; FLASH ACR with the wait-state check.
#include <algorithm>

#include "models.h"

namespace boardsim {
namespace {

constexpr uint32_t kCr = 0x00, kPllcfgr = 0x04, kCfgr = 0x08;
constexpr uint32_t kHseOn = 1u << 16, kHseRdy = 1u << 17;
constexpr uint32_t kPllOn = 1u << 24, kPllRdy = 1u << 25;
constexpr uint32_t kHsiOn = 1u << 0, kHsiRdy = 1u << 1;

constexpr uint8_t kAhbShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr uint8_t kApbShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};

}  // namespace

void Rcc::reset() {
  regs_.fill(0);
  regs_[kCr / 4] = 0x00000083;         // HSION, HSIRDY, HSITRIM 16
  regs_[kPllcfgr / 4] = 0x24003010;
  regs_[0x30 / 4] = 0x00100000;        // AHB1ENR: CCM data RAM clock on
  regs_[0x70 / 4] = 0x00000000;        // BDCR
  regs_[0x74 / 4] = 0x0E000000;        // CSR reset flags
  regs_[0x84 / 4] = 0x24003000;        // PLLI2SCFGR
  hse_ready_at_ = kNever;
  pll_ready_at_ = kNever;
}

uint32_t Rcc::read(uint32_t offset) {
  advance(host_.now());
  return offset < regs_.size() * 4 ? regs_[offset / 4] : 0;
}

void Rcc::write(uint32_t offset, uint32_t value) {
  if (offset >= regs_.size() * 4) return;
  const uint64_t now = host_.now();
  advance(now);
  uint32_t &reg = regs_[offset / 4];
  if (offset == kCr) {
    const uint32_t old = reg;
    uint32_t sws = (regs_[kCfgr / 4] >> 2) & 3u;
    // An oscillator that clocks the system (directly or through the PLL)
    // cannot be switched off.
    const bool pll_src_hse = regs_[kPllcfgr / 4] & (1u << 22);
    if (sws == 1 || (sws == 2 && pll_src_hse)) value |= kHseOn;
    if (sws == 2) value |= kPllOn;
    if (sws == 0) value |= kHsiOn;
    const uint32_t ready_bits = kHsiRdy | kHseRdy | kPllRdy | (1u << 27) | (1u << 26);
    reg = (value & ~ready_bits) | (old & ready_bits);
    if ((value & kHseOn) && !(old & kHseOn))
      hse_ready_at_ = opt_.hse_hz ? now + opt_.hse_startup_cycles : kNever;
    if (!(value & kHseOn)) {
      reg &= ~kHseRdy;
      hse_ready_at_ = kNever;
    }
    if ((value & kPllOn) && !(old & kPllOn)) pll_ready_at_ = kNever;  // set once the source runs
    if (!(value & kPllOn)) {
      reg &= ~kPllRdy;
      pll_ready_at_ = kNever;
    }
    advance(now);
    host_.clockChanged();
    return;
  }
  if (offset == kPllcfgr) {
    // The PLL configuration is frozen while the PLL runs.
    if (!(regs_[kCr / 4] & kPllOn)) reg = value;
    return;
  }
  if (offset == kCfgr) {
    reg = (value & ~0x0Cu) | (reg & 0x0Cu);  // SWS is read-only
    trySwitch();
    host_.clockChanged();
    return;
  }
  reg = value;
}

void Rcc::advance(uint64_t now) {
  uint32_t &cr = regs_[kCr / 4];
  bool changed = false;
  if ((cr & kHseOn) && !(cr & kHseRdy) && now >= hse_ready_at_) {
    cr |= kHseRdy;
    changed = true;
  }
  // The PLL starts locking once it is on and its source runs.
  if ((cr & kPllOn) && !(cr & kPllRdy) && pll_ready_at_ == kNever && !opt_.pll_never_locks) {
    const bool src_hse = regs_[kPllcfgr / 4] & (1u << 22);
    const bool src_ok = src_hse ? (cr & kHseRdy) != 0 : (cr & kHsiRdy) != 0;
    if (src_ok) pll_ready_at_ = now + opt_.pll_lock_cycles;
  }
  if ((cr & kPllOn) && !(cr & kPllRdy) && now >= pll_ready_at_) {
    cr |= kPllRdy;
    changed = true;
  }
  if (changed) {
    const uint32_t before = regs_[kCfgr / 4];
    trySwitch();
    if (regs_[kCfgr / 4] != before) host_.clockChanged();
  }
}

uint64_t Rcc::nextEvent() const {
  const uint32_t cr = regs_[kCr / 4];
  uint64_t next = kNever;
  if ((cr & kHseOn) && !(cr & kHseRdy)) next = std::min(next, hse_ready_at_);
  if ((cr & kPllOn) && !(cr & kPllRdy)) next = std::min(next, pll_ready_at_);
  return next;
}

void Rcc::trySwitch() {
  uint32_t &cfgr = regs_[kCfgr / 4];
  const uint32_t cr = regs_[kCr / 4];
  const uint32_t sw = cfgr & 3u;
  bool ready = false;
  switch (sw) {
    case 0: ready = cr & kHsiRdy; break;
    case 1: ready = cr & kHseRdy; break;
    case 2: ready = cr & kPllRdy; break;
    default: ready = false; break;  // not allowed: the switch does not happen
  }
  if (ready) cfgr = (cfgr & ~0x0Cu) | (sw << 2);
}

uint32_t Rcc::pllHz() const {
  const uint32_t cfg = regs_[kPllcfgr / 4];
  const uint32_t m = cfg & 0x3Fu;
  const uint32_t n = (cfg >> 6) & 0x1FFu;
  const uint32_t p = (((cfg >> 16) & 3u) + 1u) * 2u;
  const uint64_t src = (cfg & (1u << 22)) ? opt_.hse_hz.value_or(0) : kHsiHz;
  if (m < 2 || n < 2) return 0;  // invalid settings: the PLL gives nothing usable
  return static_cast<uint32_t>(src * n / m / p);
}

uint32_t Rcc::sysclkHz() const {
  switch ((regs_[kCfgr / 4] >> 2) & 3u) {
    case 1: return opt_.hse_hz.value_or(0);
    case 2: return pllHz();
    default: return kHsiHz;
  }
}

uint32_t Rcc::hclkHz() const {
  return sysclkHz() >> kAhbShift[(regs_[kCfgr / 4] >> 4) & 0xFu];
}

int Rcc::apbShift(int bus) const {
  const uint32_t cfgr = regs_[kCfgr / 4];
  return kApbShift[bus == 1 ? (cfgr >> 10) & 7u : (cfgr >> 13) & 7u];
}

bool Rcc::uartClocked(int port) const {
  const uint32_t apb1 = regs_[0x40 / 4], apb2 = regs_[0x44 / 4];
  switch (port) {
    case 1: return apb2 & (1u << 4);
    case 2: return apb1 & (1u << 17);
    case 3: return apb1 & (1u << 18);
    case 4: return apb1 & (1u << 19);
    case 5: return apb1 & (1u << 20);
    case 6: return apb2 & (1u << 5);
    default: return false;
  }
}

void FlashInterface::write(uint32_t offset, uint32_t value) {
  if (offset != 0) return;
  // LATENCY, PRFTEN, ICEN, DCEN; the reset bits ICRST/DCRST read back 0.
  acr_ = value & 0x707u;
}

void FlashInterface::checkWaitStates(uint32_t hclk_hz) {
  // 2.7 to 3.6 V: one wait state per 30 MHz above the first 30 MHz.
  const uint32_t needed = hclk_hz == 0 ? 0 : (hclk_hz - 1) / 30000000u;
  const uint32_t latency = acr_ & 7u;
  if (latency >= needed || warned_hz_ == hclk_hz) return;
  warned_hz_ = hclk_hz;
  host_.warn("flash: core at " + std::to_string(hclk_hz) + " Hz needs " + std::to_string(needed) +
             " wait states, FLASH_ACR.LATENCY is " + std::to_string(latency));
}

}  // namespace boardsim
