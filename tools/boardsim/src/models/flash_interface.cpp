// FLASH interface registers (RM0090, embedded flash memory interface).
#include "models/flash_interface.h"

#include <string>

#include "chip/chip.h"
#include "chip/memory_map.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { ACR = 0x00, KEYR = 0x04, OPTKEYR = 0x08, SR = 0x0C, CR = 0x10, OPTCR = 0x14 };

namespace acr {
constexpr uint32_t LATENCY = 7u << 0, PRFTEN = 1u << 8, ICEN = 1u << 9, DCEN = 1u << 10;
constexpr uint32_t ICRST = 1u << 11, DCRST = 1u << 12;       // cache resets: act and read back 0
constexpr uint32_t STORED = LATENCY | PRFTEN | ICEN | DCEN;  // bits 3..7 and 13..31 reserved
static_assert((STORED & (ICRST | DCRST)) == 0, "the cache resets are not kept");
}  // namespace acr
namespace keyr {
constexpr uint32_t KEY1 = 0x45670123, KEY2 = 0xCDEF89AB;
}
namespace optkeyr {
constexpr uint32_t OPTKEY1 = 0x08192A3B, OPTKEY2 = 0x4C5D6E7F;
}
namespace cr {
constexpr uint32_t PG = 1u << 0, SER = 1u << 1, MER = 1u << 2, SNB = 0xFu << 3, PSIZE = 3u << 8, STRT = 1u << 16,
                   EOPIE = 1u << 24, ERRIE = 1u << 25, LOCK = 1u << 31;
constexpr uint32_t WRITABLE = PG | SER | MER | SNB | PSIZE | EOPIE | ERRIE | LOCK;  // STRT acts, reads 0
}  // namespace cr
namespace optcr {
constexpr uint32_t OPTLOCK = 1u << 0, OPTSTRT = 1u << 1, BOR_LEV = 3u << 2, WDG_SW = 1u << 5, NRST_STOP = 1u << 6,
                   NRST_STDBY = 1u << 7, RDP = 0xFFu << 8, NWRP = 0xFFFu << 16;
// Bit 4 and bits 28..31 reserved.
constexpr uint32_t WRITABLE = OPTLOCK | BOR_LEV | WDG_SW | NRST_STOP | NRST_STDBY | RDP | NWRP;
// Factory option bytes: no write protection, read protection level 0
// (RDP 0xAA), software watchdog, no reset on stop or standby, BOR off.
constexpr uint32_t RESET = 0x0FFFAAED;
}  // namespace optcr

// 2.7 to 3.6 V: one wait state per 30 MHz of HCLK above the first 30 MHz.
constexpr uint32_t kHzPerWaitState = 30000000;

}  // namespace

std::unique_ptr<Model> makeFlashInterface(const ModelArgs &args) {
  return makePart<FlashInterface>(args, [](ChipParts &p, FlashInterface &m) { p.flash = &m; });
}

void FlashInterface::reset() {
  acr_ = 0;
  cr_ = cr::LOCK;
  optcr_ = optcr::RESET;
  key_step_ = optkey_step_ = 0;
  key_failed_ = optkey_failed_ = false;
  warned_hz_ = 0;
  cache_resets_ = 0;
}

bool FlashInterface::decodes(uint32_t offset) const { return (offset & ~3u) <= OPTCR; }

uint32_t FlashInterface::read(uint32_t offset, unsigned size, uint64_t) {
  uint32_t word = 0;
  switch (offset & ~3u) {
    case ACR: word = acr_; break;
    case CR: word = cr_; break;
    case OPTCR: word = optcr_; break;
    default: word = 0; break;  // KEYR and OPTKEYR are write-only; no operation sets a flag of SR
  }
  return laneRead(word, offset, size);
}

void FlashInterface::write(uint32_t offset, unsigned size, uint32_t value, uint64_t) {
  // The key registers take whole words: a key split over narrower writes
  // breaks the sequence, as a wrong key does.
  auto key = [&](int &step, bool &failed, uint32_t first, uint32_t second, uint32_t &reg, uint32_t lock) {
    const uint32_t expected = step == 0 ? first : second;
    if (failed || !(reg & lock) || size != 4 || value != expected) {
      // A wrong sequence keeps the register locked until the next reset.
      failed = failed || (reg & lock);
      return;
    }
    if (++step == 2) reg &= ~lock;
  };
  switch (offset & ~3u) {
    case ACR:
      acr_ = mergeLanes(acr_, offset, size, value, acr::STORED);
      cache_resets_ |= laneValue(offset, value) & laneMask(offset, size) & (acr::ICRST | acr::DCRST);
      checkWaitStates(host_.coreHz());
      host_.flashAccessChanged();
      break;
    case KEYR: key(key_step_, key_failed_, keyr::KEY1, keyr::KEY2, cr_, cr::LOCK); break;
    case OPTKEYR: key(optkey_step_, optkey_failed_, optkeyr::OPTKEY1, optkeyr::OPTKEY2, optcr_, optcr::OPTLOCK); break;
    case SR: break;  // the flags are rc_w1 and none is ever set
    case CR:
      if (cr_ & cr::LOCK) break;
      cr_ = mergeLanes(cr_, offset, size, value, cr::WRITABLE);
      if ((laneValue(offset, value) & laneMask(offset, size) & cr::STRT) && !warned_program_) {
        warned_program_ = true;
        host_.warn("FLASH: erasing is not modelled; FLASH_CR.STRT is ignored");
      }
      if (cr_ & cr::LOCK) key_step_ = 0;
      break;
    case OPTCR:
      if (optcr_ & optcr::OPTLOCK) break;
      optcr_ = mergeLanes(optcr_, offset, size, value, optcr::WRITABLE);
      if ((laneValue(offset, value) & laneMask(offset, size) & optcr::OPTSTRT) && !warned_program_) {
        warned_program_ = true;
        host_.warn("FLASH: option byte programming is not modelled; FLASH_OPTCR.OPTSTRT is ignored");
      }
      if (optcr_ & optcr::OPTLOCK) optkey_step_ = 0;
      break;
    default: break;
  }
}

uint32_t FlashInterface::takeCacheResets() {
  const uint32_t r = cache_resets_;
  cache_resets_ = 0;
  return r;
}

void FlashInterface::checkWaitStates(uint32_t hclk_hz) {
  const uint32_t needed = hclk_hz == 0 ? 0 : (hclk_hz - 1) / kHzPerWaitState;
  const uint32_t latency = acr_ & acr::LATENCY;
  if (latency >= needed || warned_hz_ == hclk_hz) return;
  warned_hz_ = hclk_hz;
  host_.warn("flash: core at " + std::to_string(hclk_hz) + " Hz needs " + std::to_string(needed) +
             " wait states, FLASH_ACR.LATENCY is " + std::to_string(latency));
}

}  // namespace boardsim
