// GPIO ports A..I: registers, and the level of each pin as the outside sees
// it. An outside press (a button held) is stronger than the outside drive
// under it; an outside drive is stronger than the pin's own driver (a board
// that holds a line, or a short the firmware can observe); then the pin's
// driver; then an outside pull, the pin's own pull, and for a floating pin a
// level drawn from the seed each time the pin starts floating.
#include "models.h"

namespace boardsim {
namespace {

constexpr uint32_t kModer = 0x00, kOtyper = 0x04, kOspeedr = 0x08, kPupdr = 0x0C, kIdr = 0x10,
                   kOdr = 0x14, kBsrr = 0x18, kLckr = 0x1C, kAfrl = 0x20, kAfrh = 0x24;

uint64_t splitmix(uint64_t &state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

void Gpio::reset() {
  for (auto &p : ports_) p = Port{};
  ports_[0].moder = 0xA8000000;  // PA13..15: debug port
  ports_[0].ospeedr = 0x0C000000;
  ports_[0].pupdr = 0x64000000;
  ports_[1].moder = 0x00000280;  // PB3, PB4: debug port
  ports_[1].ospeedr = 0x000000C0;
  ports_[1].pupdr = 0x00000100;
  rng_ = seed_;
  outside_.fill(Outside{});
  floating_.fill(0);
  floating_level_.fill(0);
  levels_.fill(0);
  for (int port = 0; port < kPortCount; ++port) update(port);
  changes.clear();  // the levels at reset are where the log starts, not changes
}

namespace {

// Pins whose 2-bit field of a MODER/PUPDR-style register equals `value`.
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

}  // namespace

Gpio::Outside Gpio::outsideNow(int port) const {
  Outside o = outside_[port];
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

void Gpio::update(int port) {
  const Port &p = ports_[port];
  const Outside &o = outsideNow(port);
  const uint16_t out = fieldMask(p.moder, 1), af = fieldMask(p.moder, 2), analog = fieldMask(p.moder, 3);
  const uint16_t od = static_cast<uint16_t>(p.otyper), odr = static_cast<uint16_t>(p.odr);
  const uint16_t outside_drive = o.drive_high | o.drive_low;
  // Push-pull outputs drive both ways, open-drain ones only low; serial
  // and other alternate-function lines idle high.
  const uint16_t driven_high = static_cast<uint16_t>((out & ~od & odr) | (af & ~od));
  const uint16_t driven_low = static_cast<uint16_t>(out & ~odr);
  const uint16_t released = static_cast<uint16_t>(~outside_drive & ~(driven_high | driven_low));
  const uint16_t outside_pull = o.pull_up | o.pull_down;
  const uint16_t up = static_cast<uint16_t>(o.pull_up | (~outside_pull & fieldMask(p.pupdr, 1) & ~analog));
  const uint16_t down = static_cast<uint16_t>(o.pull_down | (~outside_pull & fieldMask(p.pupdr, 2) & ~analog));
  const uint16_t floating = static_cast<uint16_t>(released & ~(up | down));
  // A pin that starts floating settles at a level drawn from the seed.
  for (uint16_t fresh = static_cast<uint16_t>(floating & ~floating_[port]); fresh;
       fresh = static_cast<uint16_t>(fresh & (fresh - 1))) {
    const uint16_t bit = static_cast<uint16_t>(fresh & -fresh);
    floating_level_[port] = static_cast<uint16_t>((splitmix(rng_) & 1u) ? (floating_level_[port] | bit)
                                                                        : (floating_level_[port] & ~bit));
  }
  floating_[port] = floating;
  const uint16_t levels = static_cast<uint16_t>(
      o.drive_high | (~outside_drive & (driven_high | (released & up) | (floating & floating_level_[port]))));
  const uint16_t diff = levels ^ levels_[port];
  levels_[port] = levels;
  if (!diff) return;
  const uint64_t now = host_.now();
  for (int pin = 0; pin < 16; ++pin)
    if (diff & (1u << pin)) {
      PinChange c;
      c.pin = Pin{static_cast<uint8_t>(port), static_cast<uint8_t>(pin)};
      c.level = (levels >> pin) & 1u;
      c.cycle = now;
      changes.push_back(c);
    }
}

uint32_t Gpio::idr(int port) const {
  // Analog pins read 0.
  uint32_t value = levels_[port];
  const uint32_t moder = ports_[port].moder;
  for (int pin = 0; pin < 16; ++pin)
    if (((moder >> (2 * pin)) & 3u) == 3u) value &= ~(1u << pin);
  return value;
}

uint32_t Gpio::read(int port, uint32_t offset) {
  if (!rcc_.gpioClocked(port)) return 0;
  const Port &p = ports_[port];
  switch (offset) {
    case kModer: return p.moder;
    case kOtyper: return p.otyper;
    case kOspeedr: return p.ospeedr;
    case kPupdr: return p.pupdr;
    case kIdr: return idr(port);
    case kOdr: return p.odr;
    case kBsrr: return 0;  // write-only
    case kLckr: return p.lckr;
    case kAfrl: return p.afr[0];
    case kAfrh: return p.afr[1];
    default: return 0;
  }
}

void Gpio::write(int port, uint32_t offset, uint32_t value) {
  if (!rcc_.gpioClocked(port)) return;
  Port &p = ports_[port];
  switch (offset) {
    case kModer: p.moder = value; break;
    case kOtyper: p.otyper = value & 0xFFFFu; break;
    case kOspeedr: p.ospeedr = value; break;
    case kPupdr: p.pupdr = value; break;
    case kOdr: p.odr = value & 0xFFFFu; break;
    case kBsrr:
      // Set wins over reset when both bits of a pin are written.
      p.odr = ((p.odr & ~(value >> 16)) | value) & 0xFFFFu;
      break;
    case kLckr: p.lckr = value & 0x1FFFFu; break;
    case kAfrl: p.afr[0] = value; break;
    case kAfrh: p.afr[1] = value; break;
    default: return;
  }
  update(port);
}

void Gpio::setDrive(Pin pin, int level) {
  Outside &o = outside_[pin.port];
  const uint16_t bit = static_cast<uint16_t>(1u << pin.index);
  o.drive_high = static_cast<uint16_t>(level == 1 ? (o.drive_high | bit) : (o.drive_high & ~bit));
  o.drive_low = static_cast<uint16_t>(level == 0 ? (o.drive_low | bit) : (o.drive_low & ~bit));
  update(pin.port);
}

void Gpio::setPull(Pin pin, int pull) {
  Outside &o = outside_[pin.port];
  const uint16_t bit = static_cast<uint16_t>(1u << pin.index);
  o.pull_up = static_cast<uint16_t>(pull == 1 ? (o.pull_up | bit) : (o.pull_up & ~bit));
  o.pull_down = static_cast<uint16_t>(pull == 2 ? (o.pull_down | bit) : (o.pull_down & ~bit));
  update(pin.port);
}

void Gpio::press(Pin pin, int level) {
  Outside &o = outside_[pin.port];
  const uint16_t bit = static_cast<uint16_t>(1u << pin.index);
  uint32_t &count = level ? o.presses_high[pin.index] : o.presses_low[pin.index];
  if (count < UINT32_MAX) ++count;
  o.last_press_high = static_cast<uint16_t>(level ? (o.last_press_high | bit) : (o.last_press_high & ~bit));
  update(pin.port);
}

void Gpio::release(Pin pin, int level) {
  uint32_t &count = level ? outside_[pin.port].presses_high[pin.index] : outside_[pin.port].presses_low[pin.index];
  if (!count) return;
  --count;
  update(pin.port);
}

}  // namespace boardsim
