// The display on the board's TFT header, as the common STM32F407VE board
// wires it: an ILI9341 controller with its 240 x 320 panel on the FSMC's
// chip select NE1 in 16-bit mode, register select (D/CX) on address line
// A18 (commands at 0x60000000, data at 0x60080000), its reset line (RESX)
// on the board's reset, and the backlight switched by PB1.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "chip/model.h"
#include "models/ili9341.h"

namespace boardsim {

class TftHeader : public ExternalDevice {
 public:
  static constexpr int kChipSelect = 1;           // NE1
  static constexpr int kRegisterSelectLine = 18;  // A18: low for a command, high for data
  static constexpr Pin kBacklight{1, 1};          // PB1

  explicit TftHeader(Ili9341::Warn warn) : warn_(std::move(warn)) {}

  /// Power-on: a fresh controller, its frame memory noise drawn from `seed`.
  void powerOn(uint64_t seed) { panel_ = std::make_unique<Ili9341>(warn_, seed); }
  /// A system reset of the chip, which pulls NRST and so RESX low: the
  /// registers to their defaults, the frame memory kept.
  void reset() { panel_->reset(); }
  Ili9341 &panel() { return *panel_; }
  const Ili9341 &panel() const { return *panel_; }

  const char *name() const override { return "the display controller"; }
  uint32_t addressLines() const override { return 1u << kRegisterSelectLine; }
  void write(uint32_t address, uint16_t data) override {
    if (dataSelected(address)) {
      panel_->writeData(data);
    } else {
      panel_->command(data);
    }
  }
  uint16_t read(uint32_t address) override {
    return dataSelected(address) ? panel_->readData() : panel_->readCommand();
  }

 private:
  static bool dataSelected(uint32_t address) { return (address >> kRegisterSelectLine) & 1u; }

  Ili9341::Warn warn_;
  std::unique_ptr<Ili9341> panel_;
};

}  // namespace boardsim
