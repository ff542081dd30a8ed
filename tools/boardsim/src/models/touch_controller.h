// The display header's resistive touch controller: an XPT2046/ADS7843-style
// 12-bit converter on SPI with a pen-down output, by its datasheet's serial
// interface. A control byte has the start bit S (bit 7), the channel A2..A0
// (bits 6..4), MODE (bit 3: 1 for 8-bit results), SER/DFR (bit 2) and
// PD1..PD0 (bits 1..0). After a control byte's eighth clock comes a busy
// clock, then the result, most significant bit first, then zeros: in bytes,
// (0, D11..D5) and (D4..D0, 000), or (0, D7..D1) and (D0, 0000000) in 8-bit
// mode. The next control byte may come with the result's last byte (the
// 16-clocks-per-conversion mode); a start bit in the byte right after a
// control byte is not a command. While selected the output drives 0 outside
// a result.
//
// The channels: 101 X (across the panel's 240 columns), 001 Y (down its 320
// rows), 011 Z1 and 100 Z2 (the touch pressure); a touch at pixel (x, y)
// reads X = 200 + 3700 x / 239 and Y = 200 + 3700 y / 319, and Z1 = X / 2,
// Z2 = Z1 + 2048, which the datasheet's formula Rtouch = Rx-plate (X / 4096)
// (Z2 / Z1 - 1) makes a touch of one plate's resistance. With nothing
// touching, X, Y and Z1 read 0 and Z2 4095; the temperature, battery and
// auxiliary inputs (000, 010, 110, 111) read 0, as on the board, where they
// are not wired. SER/DFR is kept and does not change a reading.
//
// PENIRQ is driven low while the panel is touched and the last control byte
// had PD0 = 0 (the datasheet: PD0 = 1 disables the pen interrupt); it is
// released otherwise (the firmware pulls the line up).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "models/serial_bus.h"

namespace boardsim {

class TouchController : public SpiDevice {
 public:
  /// The raw readings of the panel's edges.
  static constexpr int kRawMin = 200, kRawMax = 3900;
  /// Datasheet limit of DCLK.
  static constexpr uint32_t kMaxClockHz = 2500000;

  /// The pen line: `pen(true)` holds it low, `pen(false)` releases it, at
  /// the moment of the call that changes it.
  using PenLine = std::function<void(bool low)>;
  explicit TouchController(PenLine pen);

  /// Power-on: PENIRQ enabled (PD1..PD0 = 00); untouched unless
  /// `keep_touch` (the supply cycled under a finger).
  void powerOn(bool keep_touch);
  /// The panel touched at (x, y) (held until a release for each touch),
  /// or released.
  void touch(int x, int y, bool down);
  /// Whether the panel is touched now.
  bool touched() const { return holds_ > 0; }
  /// The 12-bit reading of channel `channel` (A2..A0) now.
  uint16_t reading(unsigned channel) const;

  const char *name() const override { return "the touch controller"; }
  unsigned modes() const override { return 0b1001; }  // sampled on DCLK's rising edge: modes 0 and 3
  uint32_t maxClockHz() const override { return kMaxClockHz; }
  void select(bool selected, uint64_t ps) override;
  std::optional<uint8_t> exchange(uint8_t in, uint64_t ps) override;

 private:
  void updatePen();

  PenLine pen_;
  unsigned holds_ = 0;
  int x_ = 0, y_ = 0;
  bool pen_enabled_ = true;
  bool pen_low_ = false;
  bool selected_ = false;
  std::deque<uint8_t> out_;  // the result's bytes still to go out
};

}  // namespace boardsim
