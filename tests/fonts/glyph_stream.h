// Checks shared by the font tests: how a font's glyph bit streams lie in
// its bitmap.
#ifndef TAMSEL_TEST_GLYPH_STREAM_H
#define TAMSEL_TEST_GLYPH_STREAM_H

#include <gtest/gtest.h>

#include <cstddef>

#include "gfxfont.h"

// Each glyph's stream starts on the byte after the previous one's (streams
// are padded only at their end, to a whole byte), and the last one ends at
// the bitmap's size.
inline void expectGlyphsBackToBack(const GFXglyph *glyphs, std::size_t count, unsigned first, std::size_t bitmapSize) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const GFXglyph &g = glyphs[i];
    EXPECT_EQ(g.bitmapOffset, next) << "code " << first + i;
    next += (static_cast<std::size_t>(g.width) * g.height + 7) / 8;
  }
  EXPECT_EQ(next, bitmapSize);
}

#endif
