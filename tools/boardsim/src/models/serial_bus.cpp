// The board's serial devices, their wiring and the options that describe
// them.
#include "models/serial_bus.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "../../../common/input_file.h"
#include "models/eeprom24.h"
#include "models/touch_controller.h"
#include "models/w25q16.h"

namespace boardsim {
namespace {

constexpr uint8_t kFirstAddress = 0x08, kLastAddress = 0x77;  // 0x00..0x07 and 0x78..0x7F are reserved
constexpr int kI2cBuses = 3;
constexpr uint8_t kPortE = 4, kPortH = 7;

std::string hexByte(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

bool among(const std::vector<Pin> &pins, Pin pin) { return std::find(pins.begin(), pins.end(), pin) != pins.end(); }

std::string msText(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g ms", ms);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- options

const std::vector<I2cDeviceKind> &i2cDeviceKinds() {
  // The 24C32's address is 1010 A2 A1 A0.
  static const std::vector<I2cDeviceKind> kinds = {
      {"eeprom24c32", "a 24C32 EEPROM (4 KB, 32-byte pages)", 0x50, 0x57},
  };
  return kinds;
}

std::string boardPinFault(Pin pin) {
  if (pin.index > 15 || pin.port >= kPortCount) return "not a pin";
  if (pin.port == kPortH && pin.index <= 1)
    return pin.name() + " carries the crystal (OSC_IN/OSC_OUT) on the STM32F407VE";
  if (pin.port > kPortE) return pin.name() + " is not a pin of the STM32F407VE (its LQFP100 package has ports A to E)";
  return "";
}

std::string serialBusFault(const SerialBusOptions &o) {
  // Every line of the board's devices: a pin carries one line, but devices
  // on one SPI bus share its clock and data lines.
  struct Line {
    Pin pin;
    std::string what;
    bool shared_spi;  // an SPI clock or data line
  };
  std::vector<Line> lines;
  auto spi = [&](const SpiWiring &w, const std::string &device) {
    lines.push_back({w.sck, device + "'s SCK", true});
    lines.push_back({w.miso, device + "'s MISO", true});
    lines.push_back({w.mosi, device + "'s MOSI", true});
    lines.push_back({w.cs, device + "'s chip select", false});
  };
  if (o.spi_flash) spi(*o.spi_flash, "the SPI flash");
  if (o.touch) {
    spi(o.touch->spi, "the touch controller");
    lines.push_back({o.touch->pen, "the touch controller's pen line", false});
  }
  std::set<std::pair<int, uint8_t>> taken;
  for (const I2cAttachment &a : o.attached) {
    const std::string where = "I2C" + std::to_string(a.bus);
    if (a.bus < 1 || a.bus > kI2cBuses) return "no I2C bus " + std::to_string(a.bus) + ": the buses are I2C1 to I2C3";
    const auto &kinds = i2cDeviceKinds();
    const auto kind =
        std::find_if(kinds.begin(), kinds.end(), [&](const I2cDeviceKind &k) { return a.kind == k.name; });
    if (kind == kinds.end()) {
      std::string known;
      for (const I2cDeviceKind &k : kinds) known += (known.empty() ? "" : ", ") + std::string(k.name);
      return "no I2C device kind '" + tools::printable(a.kind) + "' (known: " + known + ")";
    }
    if (a.address < kFirstAddress || a.address > kLastAddress)
      return where + " address " + hexByte(a.address) +
             ": 7-bit addresses run from 0x08 to 0x77 (the others are reserved by the I2C bus)";
    if (a.address < kind->first_address || a.address > kind->last_address)
      return where + " address " + hexByte(a.address) + ": " + kind->what + " answers at " +
             hexByte(kind->first_address) + " to " + hexByte(kind->last_address) + " only (its address pins)";
    if (!taken.insert({a.bus, a.address}).second)
      return where + " address " + hexByte(a.address) + ": two devices attached at one address";
  }
  for (int bus = 1; bus <= kI2cBuses; ++bus) {
    if (!std::any_of(o.attached.begin(), o.attached.end(), [&](const I2cAttachment &a) { return a.bus == bus; }))
      continue;
    const I2cWiring &w = o.i2c[static_cast<size_t>(bus - 1)];
    lines.push_back({w.scl, "I2C" + std::to_string(bus) + "'s SCL", false});
    lines.push_back({w.sda, "I2C" + std::to_string(bus) + "'s SDA", false});
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string fault = boardPinFault(lines[i].pin);
    if (!fault.empty()) return lines[i].what + ": " + fault;
    for (size_t j = 0; j < i; ++j) {
      if (!(lines[j].pin == lines[i].pin)) continue;
      // One SPI bus: the same line of two devices.
      const auto role = [](const std::string &w) { return w.substr(w.rfind('\'')); };
      if (lines[i].shared_spi && lines[j].shared_spi && role(lines[i].what) == role(lines[j].what)) continue;
      return lines[i].pin.name() + " is wired to " + lines[j].what + " and to " + lines[i].what;
    }
  }
  for (const TouchEvent &t : o.touches) {
    if (t.x < 0 || t.x >= kLcdWidth || t.y < 0 || t.y >= kLcdHeight)
      return "a touch at (" + std::to_string(t.x) + ", " + std::to_string(t.y) +
             ") is off the panel: x runs from 0 to 239, y from 0 to 319";
    if (!(t.duration_ms > 0)) return "a touch at " + msText(t.at_ms) + " lasts no time: give it a duration above 0 ms";
    if (!o.touch) return "a touch at " + msText(t.at_ms) + ": the board has no touch controller";
  }
  return "";
}

// ---------------------------------------------------------------- the devices

SerialBuses::SerialBuses(const SerialBusOptions &options, BoardLines &lines) : lines_(lines), options_(options) {
  auto warn = [this](const std::string &text) { lines_.warn(text); };
  if (options_.spi_flash) {
    flash_ = std::make_unique<W25q16>(warn);
    spi_.push_back(SpiSlot{flash_.get(), *options_.spi_flash});
  }
  if (options_.touch) {
    const Pin pen = options_.touch->pen;
    touch_ = std::make_unique<TouchController>(
        [this, pen](bool low) { lines_.act(pen, low ? PinEvent::PressLow : PinEvent::PressLowEnd, cycle_); });
    spi_.push_back(SpiSlot{touch_.get(), options_.touch->spi});
  }
  for (const I2cAttachment &a : options_.attached) {
    if (a.bus < 1 || a.bus > kI2cBuses) continue;  // refused by serialBusFault
    if (a.kind == "eeprom24c32")
      i2c_[static_cast<size_t>(a.bus - 1)].devices.push_back(std::make_unique<Eeprom24c32>(a.address));
  }
}

SerialBuses::~SerialBuses() = default;

void SerialBuses::powerOn(bool cycle) {
  cycle_ = 0;
  if (flash_) flash_->powerOn();
  if (touch_) touch_->powerOn(cycle);
  // The common board's pull-up on the flash's data output: a read with the
  // flash deselected (or silent) gives 0xFF.
  if (options_.spi_flash) lines_.act(options_.spi_flash->miso, PinEvent::PullUp, 0);
  // An attached device's module carries the bus's pull-ups.
  for (size_t b = 0; b < i2c_.size(); ++b) {
    I2cBus &bus = i2c_[b];
    bus.active = nullptr;
    for (auto &d : bus.devices) d->powerOn();
    if (bus.devices.empty()) continue;
    lines_.act(options_.i2c[b].scl, PinEvent::PullUp, 0);
    lines_.act(options_.i2c[b].sda, PinEvent::PullUp, 0);
  }
  for (SpiSlot &s : spi_) {
    s.selected = !lines_.level(s.wiring.cs);
    s.device->select(s.selected, 0);
  }
}

void SerialBuses::pinChanged(const PinChange &c) {
  for (SpiSlot &s : spi_) {
    if (!(c.pin == s.wiring.cs) || s.selected == !c.level) continue;
    cycle_ = c.cycle;
    s.selected = !c.level;
    s.device->select(s.selected, lines_.psAt(c.cycle));
  }
}

void SerialBuses::touch(const TouchEvent &t, bool down, uint64_t cycle) {
  if (!touch_) return;
  cycle_ = cycle;
  touch_->touch(t.x, t.y, down);
}

uint8_t SerialBuses::exchangeByte(SpiSlot &s, uint8_t out, uint32_t clock_hz, unsigned mode, uint64_t ps,
                                  std::optional<uint8_t> *driven) {
  if (clock_hz > s.device->maxClockHz() && !s.warned_clock) {
    s.warned_clock = true;
    lines_.warn(std::string(s.device->name()) + ": SCK at " + std::to_string(clock_hz) + " Hz, above its " +
                std::to_string(s.device->maxClockHz()) + " Hz; the bytes still pass here, a real one garbles them");
  }
  const bool in_mode = (s.device->modes() >> mode) & 1u;
  if (!in_mode && !s.warned_mode) {
    s.warned_mode = true;
    lines_.warn(std::string(s.device->name()) + ": SPI mode " + std::to_string(mode) +
                " samples on the other clock edge than it takes: it sees each bit one clock late");
  }
  // One clock late: the device samples the bit before, and the master the
  // device's bit before.
  const uint8_t seen = in_mode ? out : static_cast<uint8_t>((s.last_in << 7) | (out >> 1));
  s.last_in = out;
  *driven = s.device->exchange(seen, ps);
  const uint8_t level = driven->value_or(0xFF);
  const uint8_t back = in_mode ? level : static_cast<uint8_t>((s.last_out << 7) | (level >> 1));
  s.last_out = level;
  return back;
}

std::optional<uint16_t> SerialBuses::spiFrame(const MasterPins &pins, const SpiFrame &f) {
  std::optional<uint16_t> miso;
  const uint64_t ps = lines_.psAt(f.end_cycle);
  cycle_ = f.end_cycle;
  const unsigned bytes = f.bits / 8;
  for (SpiSlot &s : spi_) {
    if (!s.selected || !among(pins.clock, s.wiring.sck)) continue;
    // Its data input: the master's MOSI where it reaches, else the pin's
    // own level on every clock.
    const bool reaches = among(pins.out, s.wiring.mosi);
    const uint16_t in = reaches ? f.out : (lines_.level(s.wiring.mosi) ? 0xFFFF : 0);
    uint16_t answer = 0;
    bool drove = false;
    for (unsigned k = 0; k < bytes; ++k) {
      const unsigned shift = 8 * (bytes - 1 - k);
      std::optional<uint8_t> driven;
      const uint8_t back = exchangeByte(s, static_cast<uint8_t>(in >> shift), f.clock_hz, f.mode, ps, &driven);
      answer = static_cast<uint16_t>(answer | (back << shift));
      drove = drove || driven.has_value();
    }
    if (!drove || !among(pins.in, s.wiring.miso)) continue;
    // Two devices driving one line: the low level wins.
    miso = miso ? static_cast<uint16_t>(*miso & answer) : answer;
  }
  return miso;
}

SerialBuses::I2cBus *SerialBuses::busAt(const MasterPins &pins) {
  for (size_t b = 0; b < i2c_.size(); ++b)
    if (among(pins.clock, options_.i2c[b].scl) && among(pins.out, options_.i2c[b].sda)) return &i2c_[b];
  return nullptr;
}

void SerialBuses::i2cStart(const MasterPins &pins, uint64_t cycle) {
  I2cBus *bus = busAt(pins);
  if (!bus) return;
  bus->active = nullptr;
  for (auto &d : bus->devices) d->started(lines_.psAt(cycle));
}

bool SerialBuses::i2cAddress(const MasterPins &pins, uint8_t byte, uint64_t cycle) {
  I2cBus *bus = busAt(pins);
  if (!bus) return false;
  for (auto &d : bus->devices)
    if (d->address() == (byte >> 1) && d->addressed(byte & 1u, lines_.psAt(cycle))) bus->active = d.get();
  return bus->active != nullptr;
}

bool SerialBuses::i2cWrite(const MasterPins &pins, uint8_t byte, uint64_t cycle) {
  I2cBus *bus = busAt(pins);
  return bus && bus->active && bus->active->written(byte, lines_.psAt(cycle));
}

uint8_t SerialBuses::i2cRead(const MasterPins &pins, uint64_t cycle) {
  I2cBus *bus = busAt(pins);
  return bus && bus->active ? bus->active->read(lines_.psAt(cycle)) : 0xFF;
}

void SerialBuses::i2cReadAcknowledge(const MasterPins &pins, bool ack) {
  I2cBus *bus = busAt(pins);
  if (bus && !ack) bus->active = nullptr;
}

void SerialBuses::i2cStop(const MasterPins &pins, uint64_t cycle) {
  I2cBus *bus = busAt(pins);
  if (!bus) return;
  bus->active = nullptr;
  for (auto &d : bus->devices) d->stopped(lines_.psAt(cycle));
}

I2cDevice *SerialBuses::i2cDevice(int bus, uint8_t address) {
  if (bus < 1 || bus > kI2cBuses) return nullptr;
  for (auto &d : i2c_[static_cast<size_t>(bus - 1)].devices)
    if (d->address() == address) return d.get();
  return nullptr;
}

}  // namespace boardsim
