// The committed proportional fonts compile, cover their range with records
// that stay inside their bitmaps, and draw what FreeType draws. (That they
// are byte for byte what fontconv makes today is the CTest
// fonts.DejaVuHeadersRegenerateUnchanged.)
#include <gtest/gtest.h>

#include "glyph_stream.h"
#include "Fonts/DejaVuSans12.h"
#include "Fonts/DejaVuSans9.h"
#include "freetype_oracle.h"

namespace {

struct CommittedFont {
  const char *name;
  const GFXfont &font;
  const GFXglyph *glyphs;
  std::size_t glyphCount;
  const uint8_t *bitmap;
  std::size_t bitmapSize;
  int pixels;
};

const CommittedFont kFonts[] = {
    {"DejaVuSans9", DejaVuSans9, DejaVuSans9Glyphs, sizeof DejaVuSans9Glyphs / sizeof(GFXglyph), DejaVuSans9Bitmaps,
     sizeof DejaVuSans9Bitmaps, 9},
    {"DejaVuSans12", DejaVuSans12, DejaVuSans12Glyphs, sizeof DejaVuSans12Glyphs / sizeof(GFXglyph),
     DejaVuSans12Bitmaps, sizeof DejaVuSans12Bitmaps, 12},
};

TEST(CommittedFonts, CoverPrintableAsciiWithARecordPerCode) {
  for (const CommittedFont &f : kFonts) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.font.first, 0x20);
    EXPECT_EQ(f.font.last, 0x7E);
    EXPECT_EQ(f.glyphCount, static_cast<std::size_t>(f.font.last - f.font.first + 1));
    EXPECT_EQ(f.font.glyph, f.glyphs);
    EXPECT_EQ(f.font.bitmap, f.bitmap);
  }
}

TEST(CommittedFonts, GlyphBytesLieInsideTheBitmapBackToBack) {
  for (const CommittedFont &f : kFonts) {
    SCOPED_TRACE(f.name);
    expectGlyphsBackToBack(f.glyphs, f.glyphCount, f.font.first, f.bitmapSize);
  }
}

TEST(CommittedFonts, SpaceAdvancesAndEveryOtherCharacterHasPixels) {
  for (const CommittedFont &f : kFonts) {
    for (std::size_t i = 0; i < f.glyphCount; ++i) {
      const int code = f.font.first + static_cast<int>(i);
      SCOPED_TRACE(std::string(f.name) + " code " + std::to_string(code));
      const GFXglyph &g = f.glyphs[i];
      EXPECT_GT(g.xAdvance, 0);
      EXPECT_EQ(g.width > 0 && g.height > 0, code != ' ');
    }
  }
}

// With the built-in font's 6-row cursor step in mind: capitals rest on the
// cursor row (their lowest row is yOffset + height - 1 = 0) and rise above it.
TEST(CommittedFonts, CapitalsRestOnTheCursorRow) {
  for (const CommittedFont &f : kFonts) {
    for (int code : {'A', 'E', 'H', 'Z'}) {
      SCOPED_TRACE(std::string(f.name) + " " + static_cast<char>(code));
      const GFXglyph &g = f.glyphs[code - f.font.first];
      EXPECT_EQ(g.yOffset + g.height - 1, 0);
      EXPECT_LT(g.yOffset, 0);
    }
    const GFXglyph &p = f.glyphs['p' - f.font.first];
    EXPECT_GT(p.yOffset + p.height - 1, 0) << f.name << ": 'p' descends below the cursor row";
  }
}

TEST(CommittedFonts, DrawWhatFreeTypeDraws) {
  for (const CommittedFont &f : kFonts) {
    SCOPED_TRACE(f.name);
    const fonttest::FreeTypeOracle oracle(DEJAVU_TTF, f.pixels);
    ASSERT_TRUE(oracle.ok());
    EXPECT_EQ(f.font.yAdvance, oracle.lineDistance());
    for (int code = f.font.first; code <= f.font.last; ++code) {
      const fonttest::Reference ref = oracle.render(code);
      const GFXglyph &g = f.glyphs[code - f.font.first];
      EXPECT_EQ(fonttest::decodeGlyph(f.bitmap, g), ref.pixels) << "code " << code;
      EXPECT_EQ(g.xAdvance, ref.advance) << "code " << code;
    }
  }
}

}  // namespace
