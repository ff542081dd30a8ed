// The binary frames of the view (protocol.h, Frame): what changed on the
// display since the picture a viewer last got, and the lit share of an LED
// over a frame's stretch of simulated time. Plain functions of their
// inputs, so each viewer's frame depends on what that viewer last got and
// on nothing else.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "boardsim/types.h"

namespace boardsim::view {

/// The frames' fields, little-endian, appended to `out`: a byte, a u16, a
/// u32 (the low bits of `v`) and an f64.
inline void put8(std::string &out, unsigned v) { out.push_back(static_cast<char>(v & 0xFF)); }
inline void put16(std::string &out, unsigned v) {
  put8(out, v);
  put8(out, v >> 8);
}
inline void put32(std::string &out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void putDouble(std::string &out, double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  put32(out, static_cast<uint32_t>(bits));
  put32(out, static_cast<uint32_t>(bits >> 32));
}

/// A rectangle of the display, in pixels from the top left.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

/// The rectangles that cover every pixel where `now` differs from `before`,
/// both pictures as Board::lcdPicture gives them (kLcdHeight rows of
/// kLcdWidth RGB triples). Consecutive changed rows make one band, as wide
/// as the widest change in it; `before` empty means everything changed (a
/// viewer that has nothing yet). None when the pictures are equal; a
/// picture of another size is a caller's error and gives the whole display.
std::vector<Rect> changedRects(const std::vector<uint8_t> &before, const std::vector<uint8_t> &now);

/// A Frame::Display message carrying those rectangles of `now`.
std::string displayFrame(const std::vector<Rect> &rects, const std::vector<uint8_t> &now);

/// How long an LED was lit over stretches of simulated time. An LED of the
/// board is lit while its pin is low; a PWM-dimmed one is lit for a share
/// of each frame, and the page draws it that bright.
class LitMeter {
 public:
  /// Starts over at time_ps with the pin at `level`.
  void start(bool level, uint64_t time_ps);
  /// The pin changed to `level` at time_ps (not before the last change).
  void change(bool level, uint64_t time_ps);
  /// The share of [last take, now_ps] the LED was lit (0..1), and starts
  /// the next stretch at now_ps. A stretch of no time (a paused board)
  /// repeats the last share.
  double take(uint64_t now_ps);

 private:
  bool low_ = false;
  uint64_t since_ps_ = 0;   // start of the current level
  uint64_t window_ps_ = 0;  // start of the stretch being measured
  uint64_t lit_ps_ = 0;     // lit time in it before since_ps_
  double last_share_ = 0;
};

}  // namespace boardsim::view
