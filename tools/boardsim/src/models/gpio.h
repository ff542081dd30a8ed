// One GPIO port (A..I): its registers, the configuration lock, and the level
// of each pin as the outside sees it. An outside press (a button held) is
// stronger than the outside drive under it; an outside drive is stronger
// than the pin's own driver (a board that holds a line, or a short the
// firmware can observe); then the pin's driver: ODR in output mode, in
// alternate function mode the signal of the block that function selects
// (the chip's pin function table), open-drain outputs driving low only;
// then an outside pull, the pin's own pull, and for a floating pin a level
// drawn from the board's seeded stream each time the pin starts floating.
// An alternate function that no model carries a signal in drives its pin
// high, the idle level of most peripheral outputs.
#pragma once

#include <array>
#include <cstdint>

#include "chip/registers.h"

namespace boardsim {

class GpioPort : public TableModel<GpioPort> {
 public:
  explicit GpioPort(const ModelArgs &args);
  /// Registers to their reset values (the port's own for A and B, whose
  /// pins PA13..PA15, PB3 and PB4 belong to the debug port); the outside
  /// circuit stays.
  void reset() override;
  /// Also releases every outside drive, pull and press (not at a power
  /// cycle during a run: the board's circuit stays). The levels the pins
  /// then settle at are the start of the log, not changes.
  void powerOnReset() override;
  /// Only notes the time: pin changes of a peripheral reset are stamped with it.
  void advance(uint64_t cycle) override { last_cycle_ = cycle; }

  /// The outside circuit of pin `index` (0..15) from `cycle` on.
  void setDrive(int index, int level, uint64_t cycle);  // -1 released, 0 low, 1 high
  void setPull(int index, int pull, uint64_t cycle);    // 0 none, 1 up, 2 down (outside resistor)
  /// A press holds the pin at level (0 low, 1 high) over the outside drive
  /// until its release(); presses add up (the pin is held until the last
  /// release), and with presses to both levels holding, the level pressed
  /// most recently wins. Then the pin returns to its drive (or pulls). A
  /// release without a press is ignored.
  void press(int index, int level, uint64_t cycle);
  void release(int index, int level, uint64_t cycle);
  /// A signal that drives one of the port's pins changed at `cycle` (the
  /// chip tells the port): the levels are worked out again.
  void signalsChanged(uint64_t cycle) { update(cycle); }
  bool level(int index) const { return (levels_ >> index) & 1u; }
  /// Whether pin `index` is driven (from outside, or by its own output
  /// driver), not only pulled or floating: its level is then a strong one.
  bool driven(int index) const { return (driven_ >> index) & 1u; }
  /// Whether pin `index` floats: nothing drives it, inside or outside,
  /// and no resistor pulls it (its level is then the seeded one).
  bool floating(int index) const { return (floating_ >> index) & 1u; }
  /// The pins in alternate function mode with alternate function
  /// `function` (0..15) selected, as a mask.
  uint16_t alternatePins(unsigned function) const;
  /// The alternate function pin `index` selects in alternate function mode;
  /// kNoFunction in any other mode.
  uint8_t selectedFunction(int index) const;
  static constexpr uint8_t kNoFunction = 0xFF;
  int port() const { return port_; }

 private:
  friend struct RegisterTable<GpioPort>;
  struct Outside {
    uint16_t drive_high = 0, drive_low = 0, pull_up = 0, pull_down = 0;
    std::array<uint32_t, 16> presses_low{}, presses_high{};
    uint16_t last_press_high = 0;  // pins whose latest press was to high
  };
  struct Levels {
    uint16_t levels = 0, floating = 0, driven = 0;
  };
  /// The pins' levels at `cycle` from the registers, the signals and the
  /// outside, with the floating pins at their drawn levels.
  Levels compute(uint64_t cycle) const;
  void update(uint64_t cycle);
  Outside outsideNow() const;

  // The register table's hooks.
  uint32_t idrRead(const RegisterAccess &a);
  uint32_t lckrRead(const RegisterAccess &a);
  void configWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void routingWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void outputWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void bsrrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void lckrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  /// The bits of register `offset` that the lock keeps (its fields of the
  /// locked pins).
  uint32_t lockedBits(uint32_t offset) const;

  int port_;
  uint32_t &moder_, &otyper_, &pupdr_, &odr_, &lckr_, &afrl_, &afrh_;
  // The lock key sequence: writes seen so far, and the pins it locks.
  int lock_step_ = 0;
  uint16_t locked_ = 0;
  Outside outside_;
  uint16_t levels_ = 0;
  uint16_t floating_ = 0;        // pins left floating at the last update
  uint16_t driven_ = 0;          // pins driven at the last update
  uint16_t floating_level_ = 0;  // their drawn levels
  uint64_t last_cycle_ = 0;      // of the latest access or outside change
  bool report_ = true;           // pin changes go to the host (not while settling at power-on)
};

}  // namespace boardsim
