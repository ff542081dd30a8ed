// The touch controller's control bytes, conversions and pen line (the
// XPT2046 datasheet: digital interface, control byte, PENIRQ).
#include "models/touch_controller.h"

#include "boardsim/types.h"

namespace boardsim {
namespace {

// The control byte's fields.
namespace control {
constexpr uint8_t S = 1u << 7, A_POS = 4, A = 7u << A_POS, MODE = 1u << 3, PD0 = 1u << 0;
}  // namespace control
// A2..A0 in differential mode: the panel's channels.
namespace channel {
constexpr unsigned Y = 0b001, Z1 = 0b011, Z2 = 0b100, X = 0b101;
}  // namespace channel
constexpr uint16_t kFullScale = 4095;
// Z2 - Z1 for a touch of one plate's resistance: Z2 / Z1 - 1 = 4096 / X.
constexpr uint16_t kPlateRatio = 2048;

}  // namespace

TouchController::TouchController(PenLine pen) : pen_(std::move(pen)) {}

void TouchController::powerOn(bool keep_touch) {
  if (!keep_touch) {
    holds_ = 0;
    pen_low_ = false;  // the board's outside circuit starts afresh too
  }
  pen_enabled_ = true;
  selected_ = false;
  out_.clear();
  updatePen();
}

void TouchController::touch(int x, int y, bool down) {
  if (down) {
    ++holds_;
    x_ = x;
    y_ = y;
  } else if (holds_ > 0) {
    --holds_;
  }
  updatePen();
}

void TouchController::updatePen() {
  const bool low = touched() && pen_enabled_;
  if (low == pen_low_) return;
  pen_low_ = low;
  if (pen_) pen_(low);
}

uint16_t TouchController::reading(unsigned ch) const {
  const int raw_x = kRawMin + x_ * (kRawMax - kRawMin) / (kLcdWidth - 1);
  const int raw_y = kRawMin + y_ * (kRawMax - kRawMin) / (kLcdHeight - 1);
  switch (ch) {
    case channel::X: return touched() ? static_cast<uint16_t>(raw_x) : 0;
    case channel::Y: return touched() ? static_cast<uint16_t>(raw_y) : 0;
    case channel::Z1: return touched() ? static_cast<uint16_t>(raw_x / 2) : 0;
    case channel::Z2: return touched() ? static_cast<uint16_t>(raw_x / 2 + kPlateRatio) : kFullScale;
    default: return 0;  // temperature, VBAT, AUX: not wired on the board
  }
}

void TouchController::select(bool selected, uint64_t) {
  if (selected == selected_) return;
  selected_ = selected;
  // Chip select high ends a conversion's output; the next starts afresh.
  out_.clear();
}

std::optional<uint8_t> TouchController::exchange(uint8_t in, uint64_t) {
  if (!selected_) return std::nullopt;
  uint8_t driven = 0;
  if (!out_.empty()) {
    driven = out_.front();
    out_.pop_front();
  }
  // A start bit counts only once the result before it is out (its last
  // byte may carry it): during the conversion's clocks DIN is not looked at.
  if ((in & control::S) && out_.empty()) {
    const uint16_t v = reading((in & control::A) >> control::A_POS);
    if (in & control::MODE) {
      const uint16_t v8 = static_cast<uint16_t>(v >> 4);
      out_.push_back(static_cast<uint8_t>(v8 >> 1));
      out_.push_back(static_cast<uint8_t>((v8 & 1u) << 7));
    } else {
      out_.push_back(static_cast<uint8_t>(v >> 5));
      out_.push_back(static_cast<uint8_t>((v & 0x1Fu) << 3));
    }
    pen_enabled_ = !(in & control::PD0);
    updatePen();
  }
  return driven;
}

}  // namespace boardsim
