// The devices on the board's serial buses and the lines between them and
// the chip. A device on SPI lines sees its chip select (a pin, active low)
// and the bytes clocked while it is selected, and answers on MISO; a device
// on an I2C bus has a 7-bit address, acknowledges or not, and answers
// reads. The chip's SPI and I2C models reach a device only through the pins
// that carry their signals now (the alternate functions the firmware
// selected): SPI1 on PA5/PA6/PA7 does not reach the flash on PB3/PB4/PB5,
// SPI3 on PB3/PB4/PB5 does.
//
// Devices know no cycle: they see simulated time in picoseconds, which a
// change of the core clock leaves untouched, so a write cycle of 5 ms lasts
// 5 ms whatever the firmware does to RCC meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boardsim/types.h"

namespace boardsim {

/// What the devices ask of the board around them (Board::Impl answers).
class BoardLines {
 public:
  virtual ~BoardLines() = default;
  virtual void warn(const std::string &text) = 0;
  /// Picoseconds since power-on at core cycle `cycle` (now or earlier).
  virtual uint64_t psAt(uint64_t cycle) const = 0;
  /// A pin's level as seen from outside.
  virtual bool level(Pin pin) const = 0;
  /// An outside circuit acting on a pin at `cycle`: a resistor (PullUp), a
  /// line held low (PressLow, released by PressLowEnd).
  virtual void act(Pin pin, PinEvent::Kind kind, uint64_t cycle) = 0;
};

/// A device on SPI lines.
class SpiDevice {
 public:
  virtual ~SpiDevice() = default;
  /// "the SPI flash (W25Q16)": for warnings.
  virtual const char *name() const = 0;
  /// The SPI modes it samples and drives correctly, bit m for mode m
  /// (CPOL * 2 + CPHA).
  virtual unsigned modes() const = 0;
  /// The fastest clock it takes for what it is doing now, in Hz.
  virtual uint32_t maxClockHz() const = 0;
  /// Its chip select fell (selected) or rose at `ps`.
  virtual void select(bool selected, uint64_t ps) = 0;
  /// One byte clocked while selected, ending at `ps`: what it sampled on
  /// its data input, the first bit in bit 7; returns what it drove on its
  /// output meanwhile, nullopt when it left the line released.
  virtual std::optional<uint8_t> exchange(uint8_t in, uint64_t ps) = 0;
};

/// A device on an I2C bus.
class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  virtual const char *name() const = 0;
  /// Its 7-bit address.
  virtual uint8_t address() const = 0;
  /// Power-on: time starts at 0 again (a write cycle under way is over);
  /// the memory keeps what it holds.
  virtual void powerOn() = 0;
  /// A START or repeated START on the bus, whoever it addresses.
  virtual void started(uint64_t ps) = 0;
  /// Its address after a START, with the R/W bit: whether it acknowledges
  /// (at the ninth clock, `ps`).
  virtual bool addressed(bool read, uint64_t ps) = 0;
  /// A byte written to it: whether it acknowledges.
  virtual bool written(uint8_t byte, uint64_t ps) = 0;
  /// The next byte a reading master clocks out of it, starting at `ps`.
  virtual uint8_t read(uint64_t ps) = 0;
  /// A STOP on the bus.
  virtual void stopped(uint64_t ps) = 0;
};

class W25q16;
class TouchController;

/// The lines a master's signals are on now: for each signal, the pins whose
/// alternate function carries it.
struct MasterPins {
  std::vector<Pin> clock, out, in;  // SPI: SCK, MOSI, MISO; I2C: SCL, SDA, (none)
};

/// An SPI master's frame, as the bus carries it.
struct SpiFrame {
  unsigned mode = 0;       // CPOL * 2 + CPHA
  unsigned bits = 8;       // 8 or 16
  uint16_t out = 0;        // MOSI's bits in wire order: the first bit is bit (bits - 1)
  uint32_t clock_hz = 0;   // SCK's rate
  uint64_t end_cycle = 0;  // its last clock edge
};

/// The board's serial devices: made from the options, wired to their pins,
/// reached through the lines a master's signals are on.
class SerialBuses {
 public:
  SerialBuses(const SerialBusOptions &options, BoardLines &lines);
  ~SerialBuses();
  SerialBuses(const SerialBuses &) = delete;
  SerialBuses &operator=(const SerialBuses &) = delete;

  /// Power-on: each device's state afresh (the memories keep what they
  /// hold), the board's resistors on their lines (the pull-up on the
  /// flash's MISO, the pull-ups of the I2C buses devices are attached to)
  /// and each chip select as its pin now stands. A power cycle during a run
  /// (`cycle`) keeps the world outside the board: a finger on the panel
  /// stays.
  void powerOn(bool cycle = false);
  /// A pin's level changed: a chip select's edge reaches its device.
  void pinChanged(const PinChange &change);
  /// The touch panel pressed (down) or released at `cycle`.
  void touch(const TouchEvent &touch, bool down, uint64_t cycle);

  /// A frame of an SPI master on `pins`: the devices selected whose clock
  /// pin is among pins.clock each take its bytes (what their data input
  /// sees: the frame where their pin is among pins.out, else that pin's
  /// level), in a mode they do not take one clock late. Returns MISO as the
  /// master samples it, in wire order: what the devices reached drive on a
  /// pin among pins.in, nullopt when none does (the line's own level then).
  std::optional<uint16_t> spiFrame(const MasterPins &pins, const SpiFrame &frame);

  /// An I2C master on `pins` (SCL among pins.clock, SDA among pins.out)
  /// reaches the devices attached to the bus wired there. Each call names
  /// the cycle of its event on the bus.
  void i2cStart(const MasterPins &pins, uint64_t cycle);
  /// The address byte (address << 1 | R/W): whether a device acknowledged.
  bool i2cAddress(const MasterPins &pins, uint8_t byte, uint64_t cycle);
  /// A byte written: whether the device addressed acknowledged.
  bool i2cWrite(const MasterPins &pins, uint8_t byte, uint64_t cycle);
  /// A byte read, starting at `cycle`: the addressed device's, 0xFF when no
  /// device drives SDA (none addressed, or released after the master's
  /// NACK).
  uint8_t i2cRead(const MasterPins &pins, uint64_t cycle);
  /// The master's acknowledge after a byte it read: a NACK releases the
  /// device until the next START.
  void i2cReadAcknowledge(const MasterPins &pins, bool ack);
  void i2cStop(const MasterPins &pins, uint64_t cycle);

  /// The W25Q16, nullptr when none is fitted.
  W25q16 *spiFlash() { return flash_.get(); }
  /// The touch controller, nullptr when none is fitted.
  TouchController *touchController() { return touch_.get(); }
  /// The device at `address` on I2C bus `bus` (1..3), nullptr when none.
  I2cDevice *i2cDevice(int bus, uint8_t address);

 private:
  struct SpiSlot {
    SpiDevice *device;
    SpiWiring wiring;
    bool selected = false;
    uint8_t last_in = 0, last_out = 0;  // the previous byte's, for a frame one clock late
    bool warned_mode = false, warned_clock = false;
  };
  struct I2cBus {
    std::vector<std::unique_ptr<I2cDevice>> devices;
    I2cDevice *active = nullptr;  // addressed after the last START, until a NACK or STOP
  };
  I2cBus *busAt(const MasterPins &pins);
  uint8_t exchangeByte(SpiSlot &slot, uint8_t out, uint32_t clock_hz, unsigned mode, uint64_t ps,
                       std::optional<uint8_t> *driven);

  BoardLines &lines_;
  SerialBusOptions options_;
  std::unique_ptr<W25q16> flash_;
  std::unique_ptr<TouchController> touch_;
  std::vector<SpiSlot> spi_;
  std::array<I2cBus, 3> i2c_;
  uint64_t cycle_ = 0;  // of the event being handled: the pen line acts at it
};

}  // namespace boardsim
