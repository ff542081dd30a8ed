// The drawing operations of the display probe (main.cpp), by number: the
// probe draws them, the board tests and the display figures
// (tests/board/tft_figures.cpp) call them by these numbers and name them by
// these names. Every operation draws on the panel at rotation 1 (320 wide,
// 240 tall) in one colour; plain C++, for both sides.
#ifndef TFT_PROBE_OPS_H
#define TFT_PROBE_OPS_H

#include <cstdint>

namespace tftprobe {

enum Op : uint32_t {
  kFillScreen,        // the whole 320 x 240
  kTextBuiltin,       // 40 characters of the built-in font, size 1, with a background
  kTextProportional,  // 30 characters of DejaVu Sans 12, transparent
  kLines,             // 8 lines through the centre, edge to edge
  kHorizontalLines,   // 10 drawFastHLine of 320 pixels
  kVerticalLines,     // 10 drawFastVLine of 240 pixels
  kRect,              // drawRect 200 x 200
  kFillRect,          // fillRect 100 x 100
  kCircle,            // drawCircle, radius 100
  kFillCircle,        // fillCircle, radius 100
  kTriangle,          // drawTriangle across most of the screen
  kFillTriangle,      // fillTriangle, the same corners
  kRoundRect,         // drawRoundRect 200 x 200, radius 30
  kFillRoundRect,     // fillRoundRect 200 x 200, radius 30
  kOpCount
};

/// Names for figures and test messages.
constexpr const char *kOpNames[kOpCount] = {
    "fillScreen 320x240",
    "built-in text 40 chars with background",
    "DejaVu Sans 12 text 30 chars",
    "drawLine 8 through the centre",
    "drawFastHLine 10 x 320 px",
    "drawFastVLine 10 x 240 px",
    "drawRect 200x200",
    "fillRect 100x100",
    "drawCircle r100",
    "fillCircle r100",
    "drawTriangle",
    "fillTriangle",
    "drawRoundRect 200x200 r30",
    "fillRoundRect 200x200 r30",
};

/// The text of kTextBuiltin (40 characters) and kTextProportional (30).
constexpr const char *kBuiltinText = "The quick brown fox jumps over a lazy do";
constexpr const char *kProportionalText = "Proportional glyphs, DejaVu 12";

}  // namespace tftprobe

#endif  // TFT_PROBE_OPS_H
