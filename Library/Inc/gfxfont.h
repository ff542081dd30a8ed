/// @file
/// Records of a proportional font for the canvas. A font is constant data
/// (flash on the target); the canvas only reads it and never owns it.
///
/// Coordinates are relative to the text cursor. The cursor row is the lowest
/// row of a glyph that rests on the baseline, so a glyph's top edge usually has
/// a negative yOffset, and a descender reaches rows below the cursor.
///
/// Bitmap format: a glyph's pixels are one bit stream, row after row from the
/// top, each row left to right, starting at the most significant bit of
/// bitmap[bitmapOffset]; a 1 bit is a set pixel. Rows are not padded (a row may
/// start in the middle of a byte), but every glyph starts on a byte of its own.
/// A glyph without pixels (a space) has width and height 0 and no bytes.
#ifndef GFXFONT_H
#define GFXFONT_H

#include <cstdint>

/// The record of one character of a proportional font.
struct GFXglyph {
  uint16_t bitmapOffset;  ///< index in GFXfont::bitmap of the glyph's first byte
  uint8_t width;          ///< bitmap width in pixels, 0 for a glyph without pixels
  uint8_t height;         ///< bitmap height in pixels, 0 for a glyph without pixels
  uint8_t xAdvance;       ///< cursor step to the next character
  int8_t xOffset;         ///< bitmap's left column relative to the cursor
  int8_t yOffset;         ///< bitmap's top row relative to the cursor (negative: above)
};

/// A proportional font, for GFX_TFT::setFont.
///
/// The pointers are plain, not pointers to const, because the canvas hands them
/// out as such; the tables behind them are const and are never written.
struct GFXfont {
  uint8_t *bitmap;   ///< bitmaps of all glyphs, concatenated
  GFXglyph *glyph;   ///< last - first + 1 records; code c has glyph[c - first]
  uint8_t first;     ///< first character code
  uint8_t last;      ///< last character code
  uint8_t yAdvance;  ///< line distance in pixels
};

#endif  // GFXFONT_H
