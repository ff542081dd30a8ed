// GPIO ports A..I: registers, and the level of each pin as the outside sees
// it. An outside drive is stronger than the pin's own driver (a board that
// holds a line, or a short the firmware can observe); then the pin's driver;
// then an outside pull, the pin's own pull, and for a floating pin a level
// drawn from the seed each time the pin starts floating.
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
  for (auto &d : drive_) d.fill(-1);
  for (auto &u : pull_) u.fill(0);
  floating_.fill(0);
  floating_level_.fill(0);
  levels_.fill(0);
  for (int port = 0; port < kPortCount; ++port) update(port);
  changes.clear();  // the levels at reset are where the log starts, not changes
}

bool Gpio::computeLevel(int port, int pin) {
  const Port &p = ports_[port];
  const uint16_t bit = static_cast<uint16_t>(1u << pin);
  floating_[port] &= static_cast<uint16_t>(~bit);
  if (drive_[port][pin] >= 0 && drive_[port][pin] <= 1) return drive_[port][pin] == 1;
  const uint32_t mode = (p.moder >> (2 * pin)) & 3u;
  const bool open_drain = (p.otyper >> pin) & 1u;
  if (mode == 1) {  // output
    const bool latch = (p.odr >> pin) & 1u;
    if (!open_drain || !latch) return latch;
  } else if (mode == 2) {  // alternate function: the peripherals' lines idle high
    if (!open_drain) return true;
  }
  if (pull_[port][pin] == 1) return true;
  if (pull_[port][pin] == 2) return false;
  const uint32_t pupd = (p.pupdr >> (2 * pin)) & 3u;
  if (pupd == 1 && mode != 3) return true;
  if (pupd == 2 && mode != 3) return false;
  // Floating: keep the level drawn when the pin started floating.
  floating_[port] |= bit;
  return (floating_level_[port] & bit) != 0;
}

void Gpio::update(int port) {
  const uint16_t floating_before = floating_[port];
  uint16_t levels = 0;
  for (int pin = 0; pin < 16; ++pin) {
    const uint16_t bit = static_cast<uint16_t>(1u << pin);
    bool level = computeLevel(port, pin);
    if ((floating_[port] & bit) && !(floating_before & bit)) {
      // Newly floating: draw its level.
      const bool drawn = splitmix(rng_) & 1u;
      floating_level_[port] = static_cast<uint16_t>(drawn ? (floating_level_[port] | bit)
                                                          : (floating_level_[port] & ~bit));
      level = drawn;
    }
    if (level) levels |= bit;
  }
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
  drive_[pin.port][pin.index] = static_cast<int8_t>(level);
  update(pin.port);
}

void Gpio::setPull(Pin pin, int pull) {
  pull_[pin.port][pin.index] = static_cast<int8_t>(pull);
  update(pin.port);
}

}  // namespace boardsim
