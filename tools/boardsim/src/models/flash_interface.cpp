// FLASH interface registers (RM0090, embedded flash memory interface), and
// the program and erase operations on the main flash of this chip: 512 KB
// in eight sectors (four of 16 KB, one of 64 KB, three of 128 KB).
//
// Times (the STM32F405/407 datasheet's typical values, flash programming
// characteristics), by the parallelism PSIZE selects:
//                 x8       x16      x32 (and x64)
//   a program     16 us    16 us    16 us
//   16 KB sector  400 ms   300 ms   250 ms
//   64 KB sector  1.2 s    700 ms   550 ms
//   128 KB sector 2 s      1.3 s    1 s
//   mass erase    16 s     11 s     8 s
// x64 needs the external VPP supply, which the board does not have: it is
// timed as x32. The option bytes take as long as a 16 KB sector's erase at
// x32 (the datasheet gives no figure of their own), a return from read
// protection level 1 to 0 a mass erase more. A time is turned into core
// cycles at the clock of the operation's start.
#include "models/flash_interface.h"

#include <algorithm>
#include <cstring>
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
constexpr uint32_t WRITE_CLEARED = EOP | OPERR | WRPERR | PGAERR | PGPERR | PGSERR;  // rc_w1
static_assert((WRITE_CLEARED & BSY) == 0, "BSY is read-only");
}  // namespace sr
namespace cr {
constexpr uint32_t PG = 1u << 0, SER = 1u << 1, MER = 1u << 2, SNB_POS = 3, SNB = 0xFu << SNB_POS, PSIZE_POS = 8,
                   PSIZE = 3u << PSIZE_POS, STRT = 1u << 16, EOPIE = 1u << 24, ERRIE = 1u << 25, LOCK = 1u << 31;
// STRT reads 1 while its erase runs; bits 7, 10..15, 17..23 and 26..30 reserved.
constexpr uint32_t WRITABLE = PG | SER | MER | SNB | PSIZE | STRT | EOPIE | ERRIE | LOCK;
}  // namespace cr
namespace optcr {
constexpr uint32_t OPTLOCK = 1u << 0, OPTSTRT = 1u << 1, BOR_LEV = 3u << 2, WDG_SW = 1u << 5, NRST_STOP = 1u << 6,
                   NRST_STDBY = 1u << 7, RDP_POS = 8, RDP = 0xFFu << RDP_POS, NWRP_POS = 16, NWRP = 0xFFFu << NWRP_POS;
// Bit 4 and bits 28..31 reserved; OPTSTRT reads 1 while the option bytes
// are programmed.
constexpr uint32_t WRITABLE = OPTLOCK | OPTSTRT | BOR_LEV | WDG_SW | NRST_STOP | NRST_STDBY | RDP | NWRP;
/// What the option bytes hold (the register less its lock and start bits).
constexpr uint32_t OPTIONS = BOR_LEV | WDG_SW | NRST_STOP | NRST_STDBY | RDP | NWRP;
// Factory option bytes: no write protection, read protection level 0
// (RDP 0xAA), software watchdog, no reset on stop or standby, BOR off.
constexpr uint32_t FACTORY = 0x0FFFAAEC;
static_assert((FACTORY & ~OPTIONS) == 0, "the factory value is option bytes alone");
/// RDP: level 0 and level 2; every other value is level 1.
constexpr uint32_t kLevel0 = 0xAA, kLevel2 = 0xCC;
constexpr uint32_t rdp(uint32_t options) { return (options & RDP) >> RDP_POS; }
/// Programming `to` over `from` goes back from level 1 to level 0, which
/// erases the main flash with it.
constexpr bool backToLevel0(uint32_t from, uint32_t to) { return rdp(from) != kLevel0 && rdp(to) == kLevel0; }
// Programmed and kept, with no effect on the simulated chip: the brownout
// reset, the watchdog's hardware start and the resets on entering stop and
// standby are not modelled.
constexpr Field kUnmodelled[] = {
    {"BOR_LEV", BOR_LEV}, {"WDG_SW", WDG_SW}, {"NRST_STOP", NRST_STOP}, {"NRST_STDBY", NRST_STDBY}, {nullptr, 0}};
}  // namespace optcr

// 2.7 to 3.6 V: one wait state per 30 MHz of HCLK above the first 30 MHz.
constexpr uint32_t kHzPerWaitState = 30000000;

/// The sectors of this chip's main flash: offset and size.
struct Sector {
  uint32_t offset, size;
};
constexpr Sector kSectors[] = {{0x00000, 0x4000},  {0x04000, 0x4000},  {0x08000, 0x4000},  {0x0C000, 0x4000},
                               {0x10000, 0x10000}, {0x20000, 0x20000}, {0x40000, 0x20000}, {0x60000, 0x20000}};
constexpr unsigned kSectorCount = sizeof kSectors / sizeof kSectors[0];
static_assert(kSectors[kSectorCount - 1].offset + kSectors[kSectorCount - 1].size == kFlashSize,
              "the sectors cover the flash");

/// The typical times in microseconds, by PSIZE (x8, x16, x32, x64 as x32).
constexpr double kProgramUs = 16;
constexpr double kErase16KbUs[4] = {400e3, 300e3, 250e3, 250e3};
constexpr double kErase64KbUs[4] = {1200e3, 700e3, 550e3, 550e3};
constexpr double kErase128KbUs[4] = {2000e3, 1300e3, 1000e3, 1000e3};
constexpr double kMassEraseUs[4] = {16e6, 11e6, 8e6, 8e6};
constexpr double kOptionUs = kErase16KbUs[2];

unsigned sectorOf(uint32_t offset) {
  unsigned s = 0;
  while (s + 1 < kSectorCount && offset >= kSectors[s + 1].offset) ++s;
  return s;
}

}  // namespace

// KEYR and OPTKEYR are write-only (they read 0): nothing of a key is kept.
template <>
struct RegisterTable<FlashInterface> {
  using R = Register<FlashInterface>;
  static constexpr R kRows[] = {
      R(ACR, "ACR").rw(acr::STORED).onWrite(&FlashInterface::acrWritten),
      R(KEYR, "KEYR").onWrite(&FlashInterface::keyrWritten),
      R(OPTKEYR, "OPTKEYR").onWrite(&FlashInterface::optkeyrWritten),
      R(SR, "SR").w1c(sr::WRITE_CLEARED),
      R(CR, "CR").reset(cr::LOCK).rw(cr::WRITABLE).onWrite(&FlashInterface::crWritten),
      R(OPTCR, "OPTCR")
          .reset(optcr::FACTORY | optcr::OPTLOCK)
          .rw(optcr::WRITABLE)
          .unmodelled(optcr::kUnmodelled)
          .onWrite(&FlashInterface::optcrWritten),
  };
};

std::unique_ptr<Model> makeFlashInterface(const ModelArgs &args) {
  return makePart<FlashInterface>(args, [](ChipParts &p, FlashInterface &m) { p.flash = &m; });
}

FlashInterface::FlashInterface(const ModelArgs &args)
    : TimedTableModel(args), acr_(reg(ACR)), sr_(reg(SR)), cr_(reg(CR)), optcr_(reg(OPTCR)), options_(optcr::FACTORY) {
  reset();
}

void FlashInterface::reset() {
  // An operation under way when the chip resets is cut short: what it had
  // not done stays undone (the flash keeps what it held).
  TableModel::reset();
  key_ = optkey_ = Unlock{};
  warned_hz_ = 0;
  cache_resets_ = 0;
  op_ = Operation{};
}

void FlashInterface::advance(uint64_t cycle) {
  if (op_.kind != OpKind::None && cycle >= op_.end) finishOperation();
}

uint64_t FlashInterface::nextEvent() const { return op_.kind == OpKind::None ? kNever : op_.end; }

bool FlashInterface::irqLevel(unsigned) const {
  return ((sr_ & sr::EOP) && (cr_ & cr::EOPIE)) || ((sr_ & sr::OPERR) && (cr_ & cr::ERRIE));
}

// The cache resets act on the write and are not kept in ACR: they wait for
// the time model to take them.
void FlashInterface::acrWritten(const RegisterAccess &, uint32_t, uint32_t written) {
  cache_resets_ |= written & (acr::ICRST | acr::DCRST);
  checkWaitStates(host_.coreHz());
  host_.flashAccessChanged();
}

// The key registers take whole words: a key split over narrower writes
// breaks the sequence, as a wrong key does, and a wrong sequence keeps the
// register locked until the next reset.
void FlashInterface::keyWritten(uint32_t lock, uint32_t key1, uint32_t key2, Unlock &unlock, uint32_t &locked_register,
                                const RegisterAccess &a, uint32_t written) {
  const uint32_t expected = unlock.step == 0 ? key1 : key2;
  if (unlock.failed || !(locked_register & lock) || a.lanes != laneMask(0, 4) || written != expected) {
    unlock.failed = unlock.failed || (locked_register & lock);
    return;
  }
  if (++unlock.step == 2) locked_register &= ~lock;
}

void FlashInterface::keyrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  keyWritten(cr::LOCK, keyr::KEY1, keyr::KEY2, key_, cr_, a, written);
}
void FlashInterface::optkeyrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  keyWritten(optcr::OPTLOCK, optkeyr::OPTKEY1, optkeyr::OPTKEY2, optkey_, optcr_, a, written);
}

// While BSY is set the control registers take a write only once it clears
// (the bus stalls until then). While locked they take none; setting the
// lock again starts the unlock sequence afresh.
bool FlashInterface::lockedWritten(uint32_t lock, Unlock &unlock, uint32_t &locked_register, const RegisterAccess &a,
                                   uint32_t old, uint64_t *now) {
  const uint32_t value = locked_register;
  *now = waitForOperation(a.cycle);
  locked_register = value;
  if (old & lock) {
    locked_register = old;
    return false;
  }
  if (locked_register & lock) unlock.step = 0;
  return true;
}

void FlashInterface::crWritten(const RegisterAccess &a, uint32_t old, uint32_t written) {
  uint64_t now = 0;
  if (lockedWritten(cr::LOCK, key_, cr_, a, old, &now) && (written & cr::STRT) && !(old & cr::STRT)) startErase(now);
}

void FlashInterface::optcrWritten(const RegisterAccess &a, uint32_t old, uint32_t written) {
  uint64_t now = 0;
  if (lockedWritten(optcr::OPTLOCK, optkey_, optcr_, a, old, &now) && (written & optcr::OPTSTRT) &&
      !(old & optcr::OPTSTRT))
    startOptionProgramming(now);
}

// ------------------------------------------------------------------ operations

unsigned FlashInterface::parallelism() const { return 1u << ((cr_ & cr::PSIZE) >> cr::PSIZE_POS); }

bool FlashInterface::sectorProtected(unsigned sector) const {
  // nWRPi = 0: sector i is write-protected (the programmed option bytes).
  return !((options_ >> (optcr::NWRP_POS + sector)) & 1u);
}

void FlashInterface::fail(uint32_t flag) {
  sr_ |= flag;
  if (cr_ & cr::ERRIE) sr_ |= sr::OPERR;
}

uint64_t FlashInterface::waitForOperation(uint64_t cycle) {
  if (op_.kind == OpKind::None) return cycle;
  const uint64_t end = op_.end;
  if (cycle < end) host_.stall(static_cast<unsigned>(end - cycle));
  finishOperation();
  return std::max(cycle, end);
}

void FlashInterface::startOperation(const Operation &op, uint64_t cycle, double microseconds) {
  op_ = op;
  op_.end = cycle + static_cast<uint64_t>(microseconds * host_.coreHz() / 1e6 + 0.5);
  sr_ |= sr::BSY;
  host_.flashAccessChanged();
}

void FlashInterface::finishOperation() {
  uint8_t *flash = host_.flashMemory();
  const Operation op = op_;
  op_ = Operation{};
  switch (op.kind) {
    case OpKind::Program:
      // Programming turns 1s into 0s only: a 0 stays 0 whatever is written.
      for (uint32_t i = 0; i < op.length; ++i) flash[op.offset + i] &= op.data[i];
      break;
    case OpKind::SectorErase:
    case OpKind::MassErase: std::memset(flash + op.offset, 0xFF, op.length); break;
    case OpKind::Options: {
      // The main flash is erased as the protection goes.
      if (optcr::backToLevel0(options_, op.options)) {
        std::memset(flash, 0xFF, kFlashSize);
        host_.codeChanged(kFlashBase, kFlashSize);
      }
      options_ = op.options;
      setResetValue(OPTCR, options_ | optcr::OPTLOCK);
      optcr_ &= ~optcr::OPTSTRT;
      break;
    }
    case OpKind::None: return;
  }
  if (op.kind != OpKind::Options) {
    if (op.length) host_.codeChanged(kFlashBase + op.offset, op.length);
    cr_ &= ~cr::STRT;
  }
  sr_ &= ~sr::BSY;
  if (cr_ & cr::EOPIE) sr_ |= sr::EOP;
  host_.flashAccessChanged();
}

void FlashInterface::startErase(uint64_t cycle) {
  // SER and MER together: the manual performs neither.
  const bool ser = cr_ & cr::SER, mer = cr_ & cr::MER;
  const unsigned psize = (cr_ & cr::PSIZE) >> cr::PSIZE_POS;
  const unsigned snb = (cr_ & cr::SNB) >> cr::SNB_POS;
  auto refuse = [&](uint32_t flag) {
    fail(flag);
    cr_ &= ~cr::STRT;
  };
  if (ser == mer) {
    if (ser) refuse(sr::PGSERR);
    if (!ser) cr_ &= ~cr::STRT;  // STRT with nothing to erase does nothing
    return;
  }
  Operation op;
  if (mer) {
    for (unsigned s = 0; s < kSectorCount; ++s)
      if (sectorProtected(s)) return refuse(sr::WRPERR);
    op.kind = OpKind::MassErase;
    op.length = kFlashSize;
    return startOperation(op, cycle, kMassEraseUs[psize]);
  }
  // SNB names a sector this chip has (0 to 7); 8 to 11 are the 1 MB chips'
  // and the rest are not allowed: a sequence error, nothing erased.
  if (snb >= kSectorCount) return refuse(sr::PGSERR);
  if (sectorProtected(snb)) return refuse(sr::WRPERR);
  op.kind = OpKind::SectorErase;
  op.offset = kSectors[snb].offset;
  op.length = kSectors[snb].size;
  const double us = op.length == 0x4000    ? kErase16KbUs[psize]
                    : op.length == 0x10000 ? kErase64KbUs[psize]
                                           : kErase128KbUs[psize];
  startOperation(op, cycle, us);
}

void FlashInterface::startOptionProgramming(uint64_t cycle) {
  // Level 2 freezes the option bytes for good.
  if (optcr::rdp(options_) == optcr::kLevel2) {
    optcr_ &= ~optcr::OPTSTRT;
    warnRegister("OPTSTRT at read protection level 2: the option bytes can no longer change");
    return;
  }
  Operation op;
  op.kind = OpKind::Options;
  op.options = optcr_ & optcr::OPTIONS;
  startOperation(op, cycle, kOptionUs + (optcr::backToLevel0(options_, op.options) ? kMassEraseUs[2] : 0));
}

void FlashInterface::coreStore(uint32_t offset, unsigned bytes, unsigned count, const uint8_t *data, uint64_t cycle) {
  // A store is a flash access: it waits for an operation under way, and
  // each access of it for the one before.
  uint64_t now = waitForOperation(cycle);
  if ((cr_ & cr::LOCK) || !(cr_ & cr::PG)) return fail(sr::PGSERR);
  // x64 takes a double word as two words in one instruction (STRD, STM).
  const unsigned p = parallelism();
  if (p == 8 && bytes == 4 && count % 2 == 0) {
    bytes = 8;
    count /= 2;
  }
  for (unsigned k = 0; k < count; ++k) {
    const uint32_t at = offset + k * bytes;
    const uint8_t *d = data + k * bytes;
    if (at % 16 + bytes > 16) return fail(sr::PGAERR);
    if (bytes != p || at % bytes != 0) return fail(sr::PGPERR);  // an unaligned access reaches flash split
    if (at >= kFlashSize || sectorProtected(sectorOf(at))) return fail(sr::WRPERR);
    now = waitForOperation(now);
    Operation op;
    op.kind = OpKind::Program;
    op.offset = at;
    op.length = bytes;
    std::memcpy(op.data, d, bytes);
    startOperation(op, now, kProgramUs);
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
