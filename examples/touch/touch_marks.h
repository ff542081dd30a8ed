// What the touch demo draws for its n-th touch at pixel (x, y): a filled
// dot in the n-th colour of its palette. A header of its own, so that the
// board test draws the expected picture with the same canvas calls on the
// host.
#ifndef TOUCH_MARKS_H
#define TOUCH_MARKS_H

#include <cstddef>
#include <cstdint>

#include "Colors.h"

namespace touchdemo {

constexpr int16_t kMarkRadius = 4;
constexpr uint16_t kPalette[] = {COLOR_RED, COLOR_GREEN, COLOR_BLUE, COLOR_YELLOW, COLOR_CYAN, COLOR_MAGENTA};
constexpr size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];

/// The mark of touch `n` (from 0) at (x, y), on any canvas (GFX_TFT).
template <class Canvas>
void drawMark(Canvas &canvas, int16_t x, int16_t y, size_t n) {
  canvas.fillCircle(x, y, kMarkRadius, kPalette[n % kPaletteSize]);
}

}  // namespace touchdemo

#endif  // TOUCH_MARKS_H
