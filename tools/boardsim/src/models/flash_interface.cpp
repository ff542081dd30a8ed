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
namespace sr {
constexpr uint32_t EOP = 1u << 0, OPERR = 1u << 1, WRPERR = 1u << 4, PGAERR = 1u << 5, PGPERR = 1u << 6,
                   PGSERR = 1u << 7, BSY = 1u << 16;
// rc_w1; no operation runs, so none is ever set, nor BSY.
constexpr uint32_t WRITE_CLEARED = EOP | OPERR | WRPERR | PGAERR | PGPERR | PGSERR;
static_assert((WRITE_CLEARED & BSY) == 0, "BSY is read-only");
}  // namespace sr
namespace cr {
constexpr uint32_t PG = 1u << 0, SER = 1u << 1, MER = 1u << 2, SNB = 0xFu << 3, PSIZE = 3u << 8, STRT = 1u << 16,
                   EOPIE = 1u << 24, ERRIE = 1u << 25, LOCK = 1u << 31;
constexpr uint32_t WRITABLE = PG | SER | MER | SNB | PSIZE | EOPIE | ERRIE | LOCK;  // STRT acts, reads 0
// Programming and erasing are not modelled: the fields that set them up
// have no effect (STRT, not kept, warns of its own).
constexpr Field kUnmodelled[] = {{"PG", PG},       {"SER", SER},     {"MER", MER},     {"SNB", SNB},
                                 {"PSIZE", PSIZE}, {"EOPIE", EOPIE}, {"ERRIE", ERRIE}, {nullptr, 0}};
}  // namespace cr
namespace optcr {
constexpr uint32_t OPTLOCK = 1u << 0, OPTSTRT = 1u << 1, BOR_LEV = 3u << 2, WDG_SW = 1u << 5, NRST_STOP = 1u << 6,
                   NRST_STDBY = 1u << 7, RDP = 0xFFu << 8, NWRP = 0xFFFu << 16;
// Bit 4 and bits 28..31 reserved.
constexpr uint32_t WRITABLE = OPTLOCK | BOR_LEV | WDG_SW | NRST_STOP | NRST_STDBY | RDP | NWRP;
// Factory option bytes: no write protection, read protection level 0
// (RDP 0xAA), software watchdog, no reset on stop or standby, BOR off.
constexpr uint32_t RESET = 0x0FFFAAED;
// The option bytes take the new values only when programmed (OPTSTRT, not
// modelled): until then they have no effect on the chip either.
constexpr Field kUnmodelled[] = {
    {"BOR_LEV", BOR_LEV}, {"WDG_SW", WDG_SW}, {"NRST_STOP", NRST_STOP}, {"NRST_STDBY", NRST_STDBY}, {"RDP", RDP},
    {"NWRP", NWRP},       {nullptr, 0}};
}  // namespace optcr

// 2.7 to 3.6 V: one wait state per 30 MHz of HCLK above the first 30 MHz.
constexpr uint32_t kHzPerWaitState = 30000000;

}  // namespace

// KEYR and OPTKEYR are write-only (they read 0): nothing of a key is kept.
template <>
struct RegisterTable<FlashInterface> {
  static constexpr Register<FlashInterface> kRows[] = {
      Register<FlashInterface>(ACR, "ACR").rw(acr::STORED).onWrite(&FlashInterface::acrWritten),
      Register<FlashInterface>(KEYR, "KEYR").onWrite(&FlashInterface::keyrWritten),
      Register<FlashInterface>(OPTKEYR, "OPTKEYR").onWrite(&FlashInterface::optkeyrWritten),
      Register<FlashInterface>(SR, "SR").w1c(sr::WRITE_CLEARED),
      Register<FlashInterface>(CR, "CR")
          .reset(cr::LOCK)
          .rw(cr::WRITABLE)
          .unmodelled(cr::kUnmodelled)
          .onWrite(&FlashInterface::crWritten),
      Register<FlashInterface>(OPTCR, "OPTCR")
          .reset(optcr::RESET)
          .rw(optcr::WRITABLE)
          .unmodelled(optcr::kUnmodelled)
          .onWrite(&FlashInterface::optcrWritten),
  };
};

std::unique_ptr<Model> makeFlashInterface(const ModelArgs &args) {
  return makePart<FlashInterface>(args, [](ChipParts &p, FlashInterface &m) { p.flash = &m; });
}

FlashInterface::FlashInterface(const ModelArgs &args)
    : TableModel(args), acr_(reg(ACR)), cr_(reg(CR)), optcr_(reg(OPTCR)) {
  reset();
}

void FlashInterface::reset() {
  TableModel::reset();
  key_ = optkey_ = Unlock{};
  warned_hz_ = 0;
  cache_resets_ = 0;
}

// The cache resets act on the write and are not kept in ACR: they wait for
// the time model to take them.
void FlashInterface::acrWritten(const RegisterAccess &, uint32_t, uint32_t written) {
  cache_resets_ |= written & (acr::ICRST | acr::DCRST);
  checkWaitStates(host_.coreHz());
  host_.flashAccessChanged();
}

struct FlashInterface::Locked {
  uint32_t lock, key1, key2, start;
  const char *start_warning;  // the start bit's operation is not modelled
};
const FlashInterface::Locked FlashInterface::kCrLocked{cr::LOCK, keyr::KEY1, keyr::KEY2, cr::STRT,
                                                       "FLASH: erasing is not modelled; FLASH_CR.STRT is ignored"};
const FlashInterface::Locked FlashInterface::kOptcrLocked{
    optcr::OPTLOCK, optkeyr::OPTKEY1, optkeyr::OPTKEY2, optcr::OPTSTRT,
    "FLASH: option byte programming is not modelled; FLASH_OPTCR.OPTSTRT is ignored"};

// The key registers take whole words: a key split over narrower writes
// breaks the sequence, as a wrong key does, and a wrong sequence keeps the
// register locked until the next reset.
void FlashInterface::keyWritten(const Locked &l, Unlock &unlock, uint32_t &locked_register, const RegisterAccess &a,
                                uint32_t written) {
  const uint32_t expected = unlock.step == 0 ? l.key1 : l.key2;
  if (unlock.failed || !(locked_register & l.lock) || a.lanes != laneMask(0, 4) || written != expected) {
    unlock.failed = unlock.failed || (locked_register & l.lock);
    return;
  }
  if (++unlock.step == 2) locked_register &= ~l.lock;
}

// While locked the register takes no write; setting the lock again starts
// the unlock sequence afresh.
void FlashInterface::lockedWritten(const Locked &l, Unlock &unlock, bool &start_warned, uint32_t &locked_register,
                                   uint32_t old, uint32_t written) {
  if (old & l.lock) {
    locked_register = old;
    return;
  }
  if ((written & l.start) && !start_warned) {
    start_warned = true;
    host_.warn(l.start_warning);
  }
  if (locked_register & l.lock) unlock.step = 0;
}

void FlashInterface::keyrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  keyWritten(kCrLocked, key_, cr_, a, written);
}
void FlashInterface::optkeyrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  keyWritten(kOptcrLocked, optkey_, optcr_, a, written);
}
void FlashInterface::crWritten(const RegisterAccess &, uint32_t old, uint32_t written) {
  lockedWritten(kCrLocked, key_, warned_erase_, cr_, old, written);
}
void FlashInterface::optcrWritten(const RegisterAccess &, uint32_t old, uint32_t written) {
  lockedWritten(kOptcrLocked, optkey_, warned_option_program_, optcr_, old, written);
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
