// GPIO port registers (RM0090, general-purpose I/Os) and pin levels.
#include "models/gpio.h"

#include "chip/chip.h"
#include "chip/memory_map.h"

namespace boardsim {
namespace {

enum Offset : uint32_t {
  MODER = 0x00,
  OTYPER = 0x04,
  OSPEEDR = 0x08,
  PUPDR = 0x0C,
  IDR = 0x10,
  ODR = 0x14,
  BSRR = 0x18,
  LCKR = 0x1C,
  AFRL = 0x20,
  AFRH = 0x24,
};

/// MODER's 2-bit field values.
namespace moder {
constexpr uint32_t INPUT = 0, OUTPUT = 1, ALTERNATE = 2, ANALOG = 3;
static_assert(INPUT == 0, "a MODER of 0 (its reset value on most ports) makes every pin an input");
}  // namespace moder
/// PUPDR's 2-bit field values.
namespace pupdr {
constexpr uint32_t PULL_UP = 1, PULL_DOWN = 2;
}
constexpr uint32_t PINS = 0xFFFFu;  // OTYPER, ODR, IDR: one bit per pin, bits 16..31 reserved
namespace bsrr {
constexpr uint32_t BS_POS = 0, BR_POS = 16;  // set bits 0..15, reset bits 16..31
}
namespace lckr {
constexpr uint32_t LCK = PINS, LCKK = 1u << 16;  // bits 17..31 reserved
}

// Reset values: PA13..PA15 and PB3, PB4 belong to the debug port.
struct PortReset {
  uint32_t moder, ospeedr, pupdr;
};
constexpr PortReset kResetA = {0xA8000000, 0x0C000000, 0x64000000};
constexpr PortReset kResetB = {0x00000280, 0x000000C0, 0x00000100};

/// Pins whose 2-bit field of a MODER/PUPDR-style register equals `value`.
uint16_t fieldMask(uint32_t reg, uint32_t value) {
  const uint32_t lo = reg & 0x55555555u, hi = (reg >> 1) & 0x55555555u;
  uint32_t x = ((value & 1u) ? lo : ~lo) & ((value & 2u) ? hi : ~hi) & 0x55555555u;
  // Gather the even bits into the low half-word.
  x = (x | (x >> 1)) & 0x33333333u;
  x = (x | (x >> 2)) & 0x0F0F0F0Fu;
  x = (x | (x >> 4)) & 0x00FF00FFu;
  x = (x | (x >> 8)) & 0x0000FFFFu;
  return static_cast<uint16_t>(x);
}

/// The bits of 2-bit-per-pin fields (MODER, OSPEEDR, PUPDR) of the pins in `pins`.
uint32_t twoBitFields(uint16_t pins) {
  uint32_t m = 0;
  for (int pin = 0; pin < 16; ++pin)
    if (pins & (1u << pin)) m |= 3u << (2 * pin);
  return m;
}
/// The bits of 4-bit-per-pin fields (AFRL for pins 0..7, AFRH for 8..15).
uint32_t fourBitFields(uint16_t pins, int half) {
  uint32_t m = 0;
  for (int i = 0; i < 8; ++i)
    if (pins & (1u << (i + 8 * half))) m |= 0xFu << (4 * i);
  return m;
}

}  // namespace

template <>
struct RegisterTable<GpioPort> {
  using R = Register<GpioPort>;
  // Port A's and B's reset values differ (the debug pins): GpioPort::reset.
  static constexpr R kRows[] = {
      R(MODER, "MODER").rw(0xFFFFFFFFu).onWrite(&GpioPort::routingWritten),
      R(OTYPER, "OTYPER").rw(PINS).onWrite(&GpioPort::configWritten),
      R(OSPEEDR, "OSPEEDR").rw(0xFFFFFFFFu).onWrite(&GpioPort::configWritten),
      R(PUPDR, "PUPDR").rw(0xFFFFFFFFu).onWrite(&GpioPort::configWritten),
      R(IDR, "IDR").onRead(&GpioPort::idrRead),
      R(ODR, "ODR").rw(PINS).onWrite(&GpioPort::outputWritten),
      R(BSRR, "BSRR").onWrite(&GpioPort::bsrrWritten),
      R(LCKR, "LCKR").onRead(&GpioPort::lckrRead).onWrite(&GpioPort::lckrWritten),
      R(AFRL, "AFRL").rw(0xFFFFFFFFu).onWrite(&GpioPort::routingWritten),
      R(AFRH, "AFRH").rw(0xFFFFFFFFu).onWrite(&GpioPort::routingWritten),
  };
};

std::unique_ptr<Model> makeGpioPort(const ModelArgs &args) {
  return makePart<GpioPort>(args, [](ChipParts &p, GpioPort &m) { p.gpio[static_cast<size_t>(m.port())] = &m; });
}

GpioPort::GpioPort(const ModelArgs &args)
    : TableModel(args),
      port_(args.block.name[4] - 'A'),
      moder_(reg(MODER)),
      otyper_(reg(OTYPER)),
      pupdr_(reg(PUPDR)),
      odr_(reg(ODR)),
      lckr_(reg(LCKR)),
      afrl_(reg(AFRL)),
      afrh_(reg(AFRH)) {}

void GpioPort::reset() {
  TableModel::reset();
  if (port_ == 0 || port_ == 1) {
    const PortReset &r = port_ == 0 ? kResetA : kResetB;
    moder_ = r.moder;
    reg(OSPEEDR) = r.ospeedr;
    pupdr_ = r.pupdr;
  }
  lock_step_ = 0;
  locked_ = 0;
  update(last_cycle_);
  host_.pinRoutingChanged(port_, last_cycle_);
}

void GpioPort::powerOnReset() {
  // A power cycle during a run switches the chip off and on; the board's
  // circuit around its pins (drives, pulls, a button held) stays.
  if (host_.resetCause() == ResetCause::PowerCycle) {
    reset();
    return;
  }
  outside_ = Outside{};
  floating_ = floating_level_ = levels_ = driven_ = 0;
  last_cycle_ = 0;
  report_ = false;
  reset();
  report_ = true;
}

GpioPort::Outside GpioPort::outsideNow() const {
  Outside o = outside_;
  uint16_t low = 0, high = 0;
  for (int pin = 0; pin < 16; ++pin) {
    const uint16_t bit = static_cast<uint16_t>(1u << pin);
    if (o.presses_low[pin]) low = static_cast<uint16_t>(low | bit);
    if (o.presses_high[pin]) high = static_cast<uint16_t>(high | bit);
  }
  if (!(low | high)) return o;
  const uint16_t both = low & high;
  const uint16_t to_high = static_cast<uint16_t>((high & ~both) | (both & o.last_press_high));
  const uint16_t to_low = static_cast<uint16_t>((low | high) & ~to_high);
  o.drive_high = static_cast<uint16_t>((o.drive_high & ~(low | high)) | to_high);
  o.drive_low = static_cast<uint16_t>((o.drive_low & ~(low | high)) | to_low);
  return o;
}

uint8_t GpioPort::selectedFunction(int index) const {
  if (((moder_ >> (2 * index)) & 3u) != moder::ALTERNATE) return kNoFunction;
  const uint32_t afr = index < 8 ? afrl_ : afrh_;
  return static_cast<uint8_t>((afr >> (4 * (index % 8))) & 0xFu);
}

GpioPort::Levels GpioPort::compute(uint64_t cycle) const {
  const Outside o = outsideNow();
  const uint16_t out = fieldMask(moder_, moder::OUTPUT), af = fieldMask(moder_, moder::ALTERNATE),
                 analog = fieldMask(moder_, moder::ANALOG);
  const uint16_t od = static_cast<uint16_t>(otyper_), odr = static_cast<uint16_t>(odr_);
  // What the pins' own drivers want: ODR in output mode, the selected
  // signal in alternate function mode; open-drain outputs drive low only.
  uint16_t want_high = static_cast<uint16_t>(out & odr), want_low = static_cast<uint16_t>(out & ~odr);
  for (uint16_t rest = af; rest; rest = static_cast<uint16_t>(rest & (rest - 1))) {
    const int pin = __builtin_ctz(rest);
    const uint16_t bit = static_cast<uint16_t>(1u << pin);
    const std::optional<PinDrive> d = host_.alternateOutput(port_, pin, selectedFunction(pin), cycle);
    if (!d) {
      want_high = static_cast<uint16_t>(want_high | bit);  // no modelled signal: idle high
    } else if (d->driven) {
      if (d->level) want_high = static_cast<uint16_t>(want_high | bit);
      if (!d->level) want_low = static_cast<uint16_t>(want_low | bit);
    }
  }
  const uint16_t driven_high = static_cast<uint16_t>(want_high & ~od);
  const uint16_t driven_low = want_low;
  const uint16_t outside_drive = o.drive_high | o.drive_low;
  const uint16_t released = static_cast<uint16_t>(~outside_drive & ~(driven_high | driven_low));
  const uint16_t outside_pull = o.pull_up | o.pull_down;
  const uint16_t up = static_cast<uint16_t>(o.pull_up | (~outside_pull & fieldMask(pupdr_, pupdr::PULL_UP) & ~analog));
  const uint16_t down =
      static_cast<uint16_t>(o.pull_down | (~outside_pull & fieldMask(pupdr_, pupdr::PULL_DOWN) & ~analog));
  Levels l;
  l.driven = static_cast<uint16_t>(~released);
  l.floating = static_cast<uint16_t>(released & ~(up | down));
  l.levels = static_cast<uint16_t>(o.drive_high |
                                   (~outside_drive & (driven_high | (released & up) | (l.floating & floating_level_))));
  return l;
}

void GpioPort::update(uint64_t cycle) {
  last_cycle_ = cycle;
  Levels l = compute(cycle);
  // A pin that starts floating settles at a level drawn from the seed.
  const uint16_t fresh = static_cast<uint16_t>(l.floating & ~floating_);
  if (fresh) {
    for (uint16_t rest = fresh; rest; rest = static_cast<uint16_t>(rest & (rest - 1))) {
      const uint16_t bit = static_cast<uint16_t>(rest & -rest);
      floating_level_ =
          static_cast<uint16_t>((host_.random() & 1u) ? (floating_level_ | bit) : (floating_level_ & ~bit));
    }
    l = compute(cycle);
  }
  floating_ = l.floating;
  driven_ = l.driven;
  const uint16_t diff = l.levels ^ levels_;
  levels_ = l.levels;
  if (!diff || !report_) return;
  for (int pin = 0; pin < 16; ++pin)
    if (diff & (1u << pin)) {
      PinChange c;
      c.pin = Pin{static_cast<uint8_t>(port_), static_cast<uint8_t>(pin)};
      c.level = (levels_ >> pin) & 1u;
      c.cycle = cycle;
      host_.pinChanged(c);
    }
}

uint16_t GpioPort::alternatePins(unsigned function) const {
  uint16_t pins = 0;
  for (int pin = 0; pin < 16; ++pin)
    if (selectedFunction(pin) == function) pins = static_cast<uint16_t>(pins | (1u << pin));
  return pins;
}

uint32_t GpioPort::lockedBits(uint32_t offset) const {
  switch (offset) {
    case MODER:
    case OSPEEDR:
    case PUPDR: return twoBitFields(locked_);
    case OTYPER: return locked_;
    case AFRL: return fourBitFields(locked_, 0);
    case AFRH: return fourBitFields(locked_, 1);
    default: return 0;
  }
}

uint32_t GpioPort::idrRead(const RegisterAccess &a) {
  last_cycle_ = a.cycle;
  // A signal making its waveform without an event per edge (nobody
  // watches it) has its level now, not at its last event: computed afresh.
  // Analog pins read 0.
  return compute(a.cycle).levels & ~static_cast<uint32_t>(fieldMask(moder_, moder::ANALOG));
}

void GpioPort::configWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  // Locked pins keep their configuration fields until the next reset.
  const uint32_t keep = lockedBits(a.offset);
  reg(a.offset) = (reg(a.offset) & ~keep) | (old & keep);
  update(a.cycle);
}

void GpioPort::routingWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  const uint32_t keep = lockedBits(a.offset);
  reg(a.offset) = (reg(a.offset) & ~keep) | (old & keep);
  host_.pinRoutingChanged(port_, a.cycle);
  update(a.cycle);
}

void GpioPort::outputWritten(const RegisterAccess &a, uint32_t, uint32_t) { update(a.cycle); }

void GpioPort::bsrrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  // Only the lanes written act: a halfword at 0x1A resets pins, one at 0x18
  // sets them. Set wins over reset when both bits of a pin are 1.
  odr_ = ((odr_ & ~(written >> bsrr::BR_POS)) | (written >> bsrr::BS_POS)) & PINS;
  update(a.cycle);
}

uint32_t GpioPort::lckrRead(const RegisterAccess &) {
  // The read that ends the key sequence activates the lock.
  if (lock_step_ == 3) {
    lock_step_ = 0;
    locked_ = static_cast<uint16_t>(lckr_ & lckr::LCK);
    lckr_ |= lckr::LCKK;
  }
  return lckr_;
}

void GpioPort::lckrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  // LCKK=1, LCKK=0, LCKK=1, each with the same LCK bits, then a read. Any
  // other write breaks the sequence; once locked, LCKR is frozen too. The
  // key sequence needs whole words: LCKK and the LCK bits together.
  if (lckr_ & lckr::LCKK) return;
  if (a.lanes != 0xFFFFFFFFu) {
    lock_step_ = 0;
    return;
  }
  const bool key = written & lckr::LCKK;
  const uint32_t pins = written & lckr::LCK;
  if (lock_step_ != 0 && pins != (lckr_ & lckr::LCK)) lock_step_ = 0;
  switch (lock_step_) {
    case 0: lock_step_ = key ? 1 : 0; break;
    case 1: lock_step_ = key ? 1 : 2; break;
    case 2: lock_step_ = key ? 3 : 0; break;
    default: lock_step_ = key ? 1 : 0; break;
  }
  lckr_ = pins;
}

void GpioPort::setDrive(int index, int level, uint64_t cycle) {
  const uint16_t bit = static_cast<uint16_t>(1u << index);
  Outside &o = outside_;
  o.drive_high = static_cast<uint16_t>(level == 1 ? (o.drive_high | bit) : (o.drive_high & ~bit));
  o.drive_low = static_cast<uint16_t>(level == 0 ? (o.drive_low | bit) : (o.drive_low & ~bit));
  update(cycle);
}

void GpioPort::setPull(int index, int pull, uint64_t cycle) {
  const uint16_t bit = static_cast<uint16_t>(1u << index);
  Outside &o = outside_;
  o.pull_up = static_cast<uint16_t>(pull == 1 ? (o.pull_up | bit) : (o.pull_up & ~bit));
  o.pull_down = static_cast<uint16_t>(pull == 2 ? (o.pull_down | bit) : (o.pull_down & ~bit));
  update(cycle);
}

void GpioPort::press(int index, int level, uint64_t cycle) {
  const uint16_t bit = static_cast<uint16_t>(1u << index);
  uint32_t &count = level ? outside_.presses_high[index] : outside_.presses_low[index];
  if (count < UINT32_MAX) ++count;
  outside_.last_press_high =
      static_cast<uint16_t>(level ? (outside_.last_press_high | bit) : (outside_.last_press_high & ~bit));
  update(cycle);
}

void GpioPort::release(int index, int level, uint64_t cycle) {
  uint32_t &count = level ? outside_.presses_high[index] : outside_.presses_low[index];
  if (!count) return;
  --count;
  update(cycle);
}

}  // namespace boardsim
