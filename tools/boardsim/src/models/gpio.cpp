// GPIO port registers (RM0090, general-purpose I/Os) and pin levels.
#include "models/gpio.h"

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
constexpr PortReset kResetOther = {0, 0, 0};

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

std::unique_ptr<Model> makeGpioPort(const ModelArgs &args) { return makeModel<GpioPort>(args); }

GpioPort::GpioPort(const ModelArgs &args) : Model(args), port_(args.block.name[4] - 'A') {}

void GpioPort::reset() {
  const PortReset &r = port_ == 0 ? kResetA : port_ == 1 ? kResetB : kResetOther;
  moder_ = r.moder;
  otyper_ = 0;
  ospeedr_ = r.ospeedr;
  pupdr_ = r.pupdr;
  odr_ = lckr_ = 0;
  afr_[0] = afr_[1] = 0;
  lock_step_ = 0;
  locked_ = 0;
  update(last_cycle_);
}

void GpioPort::powerOnReset() {
  outside_ = Outside{};
  floating_ = floating_level_ = levels_ = 0;
  last_cycle_ = 0;
  report_ = false;
  reset();
  report_ = true;
}

bool GpioPort::decodes(uint32_t offset) const { return (offset & ~3u) <= AFRH; }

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

void GpioPort::update(uint64_t cycle) {
  last_cycle_ = cycle;
  const Outside o = outsideNow();
  const uint16_t out = fieldMask(moder_, moder::OUTPUT), af = fieldMask(moder_, moder::ALTERNATE),
                 analog = fieldMask(moder_, moder::ANALOG);
  const uint16_t od = static_cast<uint16_t>(otyper_), odr = static_cast<uint16_t>(odr_);
  const uint16_t outside_drive = o.drive_high | o.drive_low;
  // Push-pull outputs drive both ways, open-drain ones only low; serial
  // and other alternate-function lines idle high.
  const uint16_t driven_high = static_cast<uint16_t>((out & ~od & odr) | (af & ~od));
  const uint16_t driven_low = static_cast<uint16_t>(out & ~odr);
  const uint16_t released = static_cast<uint16_t>(~outside_drive & ~(driven_high | driven_low));
  const uint16_t outside_pull = o.pull_up | o.pull_down;
  const uint16_t up = static_cast<uint16_t>(o.pull_up | (~outside_pull & fieldMask(pupdr_, pupdr::PULL_UP) & ~analog));
  const uint16_t down =
      static_cast<uint16_t>(o.pull_down | (~outside_pull & fieldMask(pupdr_, pupdr::PULL_DOWN) & ~analog));
  const uint16_t floating = static_cast<uint16_t>(released & ~(up | down));
  // A pin that starts floating settles at a level drawn from the seed.
  for (uint16_t fresh = static_cast<uint16_t>(floating & ~floating_); fresh;
       fresh = static_cast<uint16_t>(fresh & (fresh - 1))) {
    const uint16_t bit = static_cast<uint16_t>(fresh & -fresh);
    floating_level_ = static_cast<uint16_t>((host_.random() & 1u) ? (floating_level_ | bit) : (floating_level_ & ~bit));
  }
  floating_ = floating;
  const uint16_t levels = static_cast<uint16_t>(
      o.drive_high | (~outside_drive & (driven_high | (released & up) | (floating & floating_level_))));
  const uint16_t diff = levels ^ levels_;
  levels_ = levels;
  if (!diff || !report_) return;
  for (int pin = 0; pin < 16; ++pin)
    if (diff & (1u << pin)) {
      PinChange c;
      c.pin = Pin{static_cast<uint8_t>(port_), static_cast<uint8_t>(pin)};
      c.level = (levels >> pin) & 1u;
      c.cycle = cycle;
      host_.pinChanged(c);
    }
}

uint16_t GpioPort::alternatePins(unsigned function) const {
  uint16_t pins = 0;
  for (int pin = 0; pin < 16; ++pin)
    if (((afr_[pin / 8] >> (4 * (pin % 8))) & 0xFu) == function) pins = static_cast<uint16_t>(pins | (1u << pin));
  return pins & fieldMask(moder_, moder::ALTERNATE);
}

uint32_t GpioPort::idr() const {
  // Analog pins read 0.
  return levels_ & ~static_cast<uint32_t>(fieldMask(moder_, moder::ANALOG));
}

uint32_t GpioPort::read(uint32_t offset, unsigned size, uint64_t cycle) {
  last_cycle_ = cycle;
  uint32_t word = 0;
  switch (offset & ~3u) {
    case MODER: word = moder_; break;
    case OTYPER: word = otyper_; break;
    case OSPEEDR: word = ospeedr_; break;
    case PUPDR: word = pupdr_; break;
    case IDR: word = idr(); break;
    case ODR: word = odr_; break;
    case BSRR: word = 0; break;  // write-only
    case LCKR:
      // The read that ends the key sequence activates the lock.
      if (lock_step_ == 3) {
        lock_step_ = 0;
        locked_ = static_cast<uint16_t>(lckr_ & lckr::LCK);
        lckr_ |= lckr::LCKK;
      }
      word = lckr_;
      break;
    case AFRL: word = afr_[0]; break;
    case AFRH: word = afr_[1]; break;
    default: break;
  }
  return laneRead(word, offset, size);
}

void GpioPort::writeLckr(uint32_t value) {
  // LCKK=1, LCKK=0, LCKK=1, each with the same LCK bits, then a read. Any
  // other write breaks the sequence; once locked, LCKR is frozen too.
  if (lckr_ & lckr::LCKK) return;
  const bool key = value & lckr::LCKK;
  const uint32_t pins = value & lckr::LCK;
  const bool same = lock_step_ == 0 || pins == (lckr_ & lckr::LCK);
  if (!same) {
    lock_step_ = 0;
  }
  switch (lock_step_) {
    case 0: lock_step_ = key ? 1 : 0; break;
    case 1: lock_step_ = key ? 1 : 2; break;
    case 2: lock_step_ = key ? 3 : 0; break;
    default: lock_step_ = key ? 1 : 0; break;
  }
  lckr_ = pins;
}

void GpioPort::write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) {
  // Locked pins keep their configuration fields until the next reset.
  const uint32_t two = ~twoBitFields(locked_), pins = ~static_cast<uint32_t>(locked_);
  switch (offset & ~3u) {
    case MODER: moder_ = mergeLanes(moder_, offset, size, value, two); break;
    case OTYPER: otyper_ = mergeLanes(otyper_, offset, size, value, PINS & pins); break;
    case OSPEEDR: ospeedr_ = mergeLanes(ospeedr_, offset, size, value, two); break;
    case PUPDR: pupdr_ = mergeLanes(pupdr_, offset, size, value, two); break;
    case IDR: return;  // read-only
    case ODR: odr_ = mergeLanes(odr_, offset, size, value, PINS); break;
    case BSRR: {
      // Only the lanes written act: a halfword at 0x1A resets pins, one at
      // 0x18 sets them. Set wins over reset when both bits of a pin are 1.
      const uint32_t v = laneValue(offset, value) & laneMask(offset, size);
      odr_ = ((odr_ & ~(v >> bsrr::BR_POS)) | (v >> bsrr::BS_POS)) & PINS;
      break;
    }
    case LCKR:
      // The key sequence needs whole words: LCKK and the LCK bits together.
      if (size != 4) {
        lock_step_ = 0;
        return;
      }
      writeLckr(value);
      return;
    case AFRL: afr_[0] = mergeLanes(afr_[0], offset, size, value, ~fourBitFields(locked_, 0)); break;
    case AFRH: afr_[1] = mergeLanes(afr_[1], offset, size, value, ~fourBitFields(locked_, 1)); break;
    default: return;
  }
  update(cycle);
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
