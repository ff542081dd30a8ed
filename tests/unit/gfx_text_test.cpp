// Text on the canvas: the built-in font's cell, clipping and glyph index
// rule, proportional glyph bit streams, the cursor rules of write, scaled
// glyphs, and the measured box against the pixels print writes.
#include <string>

#include "Fonts/DejaVuSans12.h"
#include "Fonts/DejaVuSans9.h"
#include "gfx_recorder.h"

namespace {

using gfxtest::Pt;
using gfxtest::Recorder;
using Pts = std::vector<Pt>;

// A small font with the cases that matter: a glyph without pixels, a 3 x 3
// glyph whose bit stream spills into a second byte, an offset glyph, one
// below the baseline and one whose only set pixel is the stream's ninth bit.
const uint8_t kTinyBitmap[] = {
    0xAB, 0x80,  // '!' 3x3: 101 010 111
    0xC0,        // '"' 2x1: 11
    0x96,        // '#' 4x2: 1001 0110
    0x00, 0x80,  // '$' 3x3: only the last pixel
};
const GFXglyph kTinyGlyphs[] = {
    {0, 0, 0, 4, 0, 0},   // ' '
    {0, 3, 3, 4, 0, -3},  // '!'
    {2, 2, 1, 3, 1, -5},  // '"'
    {3, 4, 2, 5, -1, 1},  // '#'
    {4, 3, 3, 4, 0, -3},  // '$'
};
const GFXfont kTiny = {const_cast<uint8_t *>(kTinyBitmap), const_cast<GFXglyph *>(kTinyGlyphs), 0x20, 0x24, 7};

Pts rel(const Recorder &c, int x0, int y0) {
  Pts out;
  for (const Pt &p : c.points()) {
    out.push_back({p.x - x0, p.y - y0});
  }
  return out;
}

// The five column bytes of a built-in glyph as drawn (bit j = row j).
std::vector<uint8_t> columnBytes(const Recorder &c, int x0, int y0) {
  std::vector<uint8_t> cols(6, 0);
  for (const Pt &p : c.points()) {
    const int i = p.x - x0, j = p.y - y0;
    EXPECT_TRUE(i >= 0 && i < 6 && j >= 0 && j < 8) << p;
    if (i >= 0 && i < 6 && j >= 0 && j < 8) {
      cols[static_cast<size_t>(i)] = static_cast<uint8_t>(cols[static_cast<size_t>(i)] | (1u << j));
    }
  }
  return cols;
}

// --- the built-in font ------------------------------------------------------

TEST(GfxText, TellingRowsAsDrawn) {
  struct Case {
    uint8_t code;
    std::vector<uint8_t> cols;
  };
  const Case cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00, 0x00, 0}},   {32, {0x00, 0x00, 0x00, 0x00, 0x00, 0}},
      {33, {0x00, 0x00, 0x5F, 0x00, 0x00, 0}},  {48, {0x3E, 0x51, 0x49, 0x45, 0x3E, 0}},
      {65, {0x7C, 0x12, 0x11, 0x12, 0x7C, 0}},  {97, {0x20, 0x54, 0x54, 0x54, 0x78, 0}},
      {176, {0x06, 0x09, 0x09, 0x06, 0x00, 0}}, {192, {0x7E, 0x11, 0x11, 0x11, 0x7E, 0}},
      {255, {0x48, 0x34, 0x14, 0x14, 0x7C, 0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(int{k.code});
    Recorder c(40, 40);
    c.cp437(true);  // glyph c for code c
    c.drawChar(3, 4, k.code, 0x1111, 0x1111, 1);
    EXPECT_EQ(columnBytes(c, 3, 4), k.cols);
  }
}

TEST(GfxText, Cp437OffShiftsTheUpperCodes) {
  struct Case {
    uint8_t code;
    uint8_t glyph;
  };
  // Off: 176..254 show the next glyph, 255 the blank glyph 0; below 176 nothing moves.
  const Case cases[] = {{176, 177}, {192, 193}, {254, 255}, {255, 0}, {175, 175}, {65, 65}, {1, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(int{k.code});
    Recorder off(40, 40), on(40, 40);
    off.drawChar(0, 0, k.code, 1, 2, 1);
    on.cp437(true);
    on.drawChar(0, 0, k.glyph, 1, 2, 1);
    ASSERT_EQ(off.writes.size(), 48u);
    for (size_t i = 0; i < 48; ++i) {
      EXPECT_EQ(off.writes[i].color, on.writes[i].color) << i;
    }
  }
  Recorder blank(40, 40);
  blank.drawChar(0, 0, 255, 1, 1, 1);
  EXPECT_TRUE(blank.writes.empty());
}

TEST(GfxText, OpaqueCellIs48PixelsTransparentOnlyTheGlyph) {
  Recorder opaque(40, 40);
  opaque.drawChar(2, 3, 'A', 0xF800, 0x001F, 1);
  ASSERT_EQ(opaque.writes.size(), 48u);
  // Columns 0..4 top to bottom from the font, then the blank sixth column.
  const uint8_t a[5] = {0x7C, 0x12, 0x11, 0x12, 0x7C};
  size_t n = 0;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 8; ++j, ++n) {
      const bool set = i < 5 && ((a[i] >> j) & 1);
      EXPECT_EQ(opaque.writes[n].pt(), (Pt{2 + i, 3 + j}));
      EXPECT_EQ(opaque.writes[n].color, set ? 0xF800 : 0x001F) << i << "," << j;
    }
  }
  Recorder clear(40, 40);
  clear.drawChar(2, 3, 'A', 0xF800, 0xF800, 1);
  EXPECT_EQ(clear.writes.size(), 16u);
  for (const auto &w : clear.writes) {
    EXPECT_EQ(w.color, 0xF800);
  }
}

TEST(GfxText, WholeCellClipping) {
  struct Case {
    int16_t x, y;
    uint8_t size;
    bool drawn;
  };
  const Case cases[] = {
      {-6, 0, 1, false}, {-5, 0, 1, true}, {0, -8, 1, false},  {0, -7, 1, true},  {20, 0, 1, false},  {19, 0, 1, true},
      {0, 10, 1, false}, {0, 9, 1, true},  {-12, 0, 2, false}, {-11, 0, 2, true}, {0, -16, 2, false}, {0, -15, 2, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " size " << int{k.size});
    Recorder c(20, 10);
    c.drawChar(k.x, k.y, 'A', 1, 2, k.size);
    EXPECT_EQ(!c.writes.empty(), k.drawn);
    if (k.drawn) {
      // Only the whole-cell test clips: the hidden columns still reach the driver.
      EXPECT_EQ(c.writes.size(), 48u * k.size * k.size);
    }
  }
}

TEST(GfxText, ScaledBuiltinGlyphsAreBlocks) {
  Recorder c(80, 80);
  c.drawChar(10, 20, '!', 1, 1, 2, 3);  // transparent: only the seven set rows of column 2
  Pts expected;
  for (int j = 0; j < 7; ++j) {  // 0x5F: rows 0-4 and 6
    if (j == 5) {
      continue;
    }
    for (int bx = 0; bx < 2; ++bx) {
      for (int by = 0; by < 3; ++by) {
        expected.push_back({10 + 2 * 2 + bx, 20 + j * 3 + by});
      }
    }
  }
  EXPECT_EQ(c.points(), expected);

  Recorder opaque(80, 80);
  opaque.drawChar(10, 20, '!', 1, 2, 2);
  EXPECT_EQ(opaque.writes.size(), 12u * 16u);
  for (const auto &[p, n] : opaque.counts()) {
    ASSERT_EQ(n, 1) << p;
    ASSERT_TRUE(p.x >= 10 && p.x < 22 && p.y >= 20 && p.y < 36) << p;
  }

  Recorder six(80, 80), seven(80, 80);
  six.drawChar(1, 2, 'g', 3, 4, 3);
  seven.drawChar(1, 2, 'g', 3, 4, 3, 3);
  EXPECT_EQ(six.points(), seven.points());
}

// A direct call with a zero width takes the block path, whose blocks are then
// zero columns wide.
TEST(GfxText, ZeroWidthSizeDrawsNothing) {
  for (const auto &[sx, sy] : {std::pair<uint8_t, uint8_t>{0, 0}, {0, 2}, {0, 1}}) {
    Recorder c(40, 40);
    c.drawChar(5, 5, 'A', 1, 2, sx, sy);
    EXPECT_TRUE(c.writes.empty()) << int{sx} << "x" << int{sy};
  }
}

// The integer forms of the byte write take the low 8 bits as one character.
struct IntegerWrites : Recorder {
  IntegerWrites() : Recorder(100, 20) {}
  size_t all() { return write(0x141) + write(static_cast<unsigned int>(0x242)) + write(0x10043L) + write(0x44UL); }
};

TEST(GfxText, IntegerWritesTakeTheLowByte) {
  IntegerWrites ints;
  ints.setTextColor(1);
  EXPECT_EQ(ints.all(), 4u);
  Recorder text(100, 20);
  text.setTextColor(1);
  text.print("ABCD");
  EXPECT_EQ(ints.points(), text.points());
  EXPECT_EQ(ints.getCursorX(), 24);
}

TEST(GfxText, SetTextSizeTreatsZeroAsOne) {
  struct Case {
    int sx, sy;  // sy < 0: the one-argument form
    uint8_t wx, wy;
  };
  const Case cases[] = {{0, -1, 1, 1}, {2, 0, 2, 1}, {0, 3, 1, 3}, {4, -1, 4, 4}, {255, 255, 255, 255}};
  for (const Case &k : cases) {
    Recorder c(10, 10);
    if (k.sy < 0) {
      c.setTextSize(static_cast<uint8_t>(k.sx));
    } else {
      c.setTextSize(static_cast<uint8_t>(k.sx), static_cast<uint8_t>(k.sy));
    }
    EXPECT_EQ(c.getTextWidth(), k.wx) << k.sx << "," << k.sy;
    EXPECT_EQ(c.getTextHeight(), k.wy) << k.sx << "," << k.sy;
  }
}

TEST(GfxText, TextColourForms) {
  Recorder c(10, 10);
  c.setTextColor(0x1234, 0x5678);
  EXPECT_EQ(c.getColorFont(), 0x1234);
  EXPECT_EQ(c.getColorBG(), 0x5678);
  c.setTextColor(0x0F0F);  // one colour: transparent text
  EXPECT_EQ(c.getColorFont(), 0x0F0F);
  EXPECT_EQ(c.getColorBG(), 0x0F0F);
}

// Where each character of a printed string was drawn: with a background every
// built-in character writes 48 pixels, the first at its cell's top left.
Pts cellOrigins(const Recorder &c) {
  Pts out;
  for (size_t i = 0; i < c.writes.size(); i += 48) {
    out.push_back(c.writes[i].pt());
  }
  return out;
}

TEST(GfxText, TwentyOneCharactersOn128Pixels) {
  Recorder c(128, 64);
  c.setTextColor(1, 2);
  c.print("0123456789012345678901");  // 22 characters
  Pts expected;
  for (int i = 0; i < 21; ++i) {
    expected.push_back({6 * i, 0});
  }
  expected.push_back({0, 8});
  EXPECT_EQ(cellOrigins(c), expected);
  EXPECT_EQ(c.getCursorX(), 6);
  EXPECT_EQ(c.getCursorY(), 8);

  Recorder nowrap(128, 64);
  nowrap.setTextColor(1, 2);
  nowrap.setTextWrap(false);
  nowrap.print("0123456789012345678901");
  expected.back() = {126, 0};
  EXPECT_EQ(cellOrigins(nowrap), expected);
  EXPECT_EQ(nowrap.getCursorX(), 132);
  EXPECT_EQ(nowrap.getCursorY(), 0);

  // The test is strict: a character ending exactly at the right edge stays.
  Recorder exact(126, 64);
  exact.setTextColor(1, 2);
  exact.print("012345678901234567890");  // the 21st ends at column 125
  EXPECT_EQ(cellOrigins(exact).back(), (Pt{120, 0}));
  EXPECT_EQ(exact.getCursorX(), 126);
  EXPECT_EQ(exact.getCursorY(), 0);

  // Scaled: the wrap test and the line step scale with the size.
  Recorder big(128, 64);
  big.setTextColor(1, 2);
  big.setTextSize(3, 2);
  big.print("abcdeFGH");  // 18 px per character: seven fit (126 <= 128)
  EXPECT_EQ(big.getCursorX(), 18);
  EXPECT_EQ(big.getCursorY(), 16);
}

TEST(GfxText, LineEnds) {
  Recorder c(100, 100);
  c.setCursor(30, 5);
  c.print("ab");
  c.println();
  EXPECT_EQ(c.getCursorX(), 0);
  EXPECT_EQ(c.getCursorY(), 13);
  c.print("xy\r");
  EXPECT_EQ(c.getCursorX(), 12);  // '\r' alone changes nothing
  EXPECT_EQ(c.getCursorY(), 13);
  c.setTextSize(1, 3);
  c.print('\n');
  EXPECT_EQ(c.getCursorX(), 0);
  EXPECT_EQ(c.getCursorY(), 37);
  // Text output moves the cursor without telling the driver.
  EXPECT_EQ(c.cursorCalls.size(), 1u);
  // Every code counts as written, line ends and control glyphs included.
  EXPECT_EQ(c.print("a\r\n\x01"), 4u);
}

TEST(GfxText, ControlCodesHaveGlyphs) {
  Recorder c(100, 100);
  c.setTextColor(1, 2);
  c.print("\x01\x07\x7F");
  EXPECT_EQ(c.writes.size(), 3u * 48u);
  EXPECT_EQ(c.getCursorX(), 18);
}

TEST(GfxText, TextBelowTheBottomIsStillDrawn) {
  Recorder c(30, 10);
  c.setCursor(0, 8);
  c.setTextColor(1, 2);
  c.print("ab\nc");  // the second line starts at row 16, below the area: drawChar's test skips it
  EXPECT_EQ(c.writes.size(), 2u * 48u);
  EXPECT_EQ(c.getCursorY(), 16);
}

// --- proportional fonts ---------------------------------------------------------

TEST(GfxFontText, ThreeByThreeGlyphBitStream) {
  Recorder c(40, 40);
  c.setFont(&kTiny);
  c.drawChar(10, 20, '!', 7, 7, 1);
  EXPECT_EQ(rel(c, 10, 20), (Pts{{0, -3}, {2, -3}, {1, -2}, {0, -1}, {1, -1}, {2, -1}}));

  // The ninth bit is the top bit of the glyph's second byte.
  Recorder last(40, 40);
  last.setFont(&kTiny);
  last.drawChar(10, 20, '$', 7, 7, 1);
  EXPECT_EQ(rel(last, 10, 20), (Pts{{2, -1}}));

  // Offsets place the box; rows may start inside a byte.
  Recorder hash(40, 40);
  hash.setFont(&kTiny);
  hash.drawChar(10, 20, '#', 7, 0, 1);
  EXPECT_EQ(rel(hash, 10, 20), (Pts{{-1, 1}, {2, 1}, {0, 2}, {1, 2}}));
}

TEST(GfxFontText, ScaledGlyphsScaleTheirOffsets) {
  Recorder c(80, 80);
  c.setFont(&kTiny);
  c.drawChar(10, 40, '"', 7, 7, 2, 3);  // 2x1 at offset (1, -5)
  Pts expected;
  for (int xx = 0; xx < 2; ++xx) {
    for (int bx = 0; bx < 2; ++bx) {
      for (int by = 0; by < 3; ++by) {
        expected.push_back({10 + (1 + xx) * 2 + bx, 40 - 5 * 3 + by});
      }
    }
  }
  EXPECT_EQ(c.points(), expected);

  // (1, 2) scales the offsets too, in both directions.
  Recorder tall(80, 80);
  tall.setFont(&kTiny);
  tall.drawChar(10, 40, '"', 7, 7, 1, 2);
  EXPECT_EQ(tall.points(), (Pts{{11, 30}, {11, 31}, {12, 30}, {12, 31}}));
}

TEST(GfxFontText, NoBackgroundAndNothingOutsideTheRange) {
  Recorder c(40, 40);
  c.setFont(&kTiny);
  c.drawChar(10, 20, '!', 1, 2, 1);
  EXPECT_EQ(c.writes.size(), 6u);  // bg is never drawn
  for (const unsigned char code : {0x1F, 0x25, 0x41, 0xFF, 0x00}) {
    Recorder out(40, 40);
    out.setFont(&kTiny);
    out.drawChar(10, 20, code, 1, 2, 1);
    EXPECT_TRUE(out.writes.empty()) << int{code};
  }
}

TEST(GfxFontText, WriteCursorRules) {
  Recorder c(20, 40);
  c.setFont(&kTiny);
  c.setCursor(0, 10);
  c.print("!!");
  EXPECT_EQ(c.getCursorX(), 8);
  // Codes outside the font: nothing, the cursor stays.
  EXPECT_EQ(c.print("A\x7F"), 2u);
  EXPECT_EQ(c.getCursorX(), 8);
  EXPECT_EQ(c.writes.size(), 12u);
  // A glyph without pixels advances without a wrap test.
  c.setCursor(19, 10);
  c.print(' ');
  EXPECT_EQ(c.getCursorX(), 23);
  EXPECT_EQ(c.getCursorY(), 10);
  // A glyph that would pass the right edge wraps by yAdvance x size; one
  // that ends exactly at the edge stays.
  c.setCursor(17, 10);
  c.clear();
  c.print('!');  // 17 + 3 = 20: fits
  EXPECT_EQ(c.points().front(), (Pt{17, 7}));
  c.print('!');  // 21 + 3 > 20: next line
  EXPECT_EQ(c.points()[6], (Pt{0, 14}));
  EXPECT_EQ(c.getCursorX(), 4);
  EXPECT_EQ(c.getCursorY(), 17);
  c.setTextSize(2);
  c.println();
  EXPECT_EQ(c.getCursorX(), 0);
  EXPECT_EQ(c.getCursorY(), 31);
  c.print(' ');
  EXPECT_EQ(c.getCursorX(), 8);
  // The wrap test counts the glyph's offset: '#' ends at xOffset + width = 3.
  c.setCursor(14, 31);
  c.print('#');  // 14 + 2 * 3 = 20: fits
  EXPECT_EQ(c.getCursorY(), 31);
  EXPECT_EQ(c.getCursorX(), 24);
}

TEST(GfxFontText, SetFontMovesTheCursorOnAKindChange) {
  Recorder c(100, 100);
  c.setTextSize(3);
  c.setCursor(10, 20);
  c.setFont(&kTiny);
  EXPECT_EQ(c.getCursorY(), 26);
  c.setFont(&DejaVuSans9);  // proportional to proportional
  EXPECT_EQ(c.getCursorY(), 26);
  c.setFont(nullptr);
  EXPECT_EQ(c.getCursorY(), 20);
  c.setFont(nullptr);
  EXPECT_EQ(c.getCursorY(), 20);
  EXPECT_EQ(c.getCursorX(), 10);
}

// --- measuring ----------------------------------------------------------------------

struct Measured {
  int16_t x1, y1;
  uint16_t w, h;
  bool operator==(const Measured &o) const { return x1 == o.x1 && y1 == o.y1 && w == o.w && h == o.h; }
};
std::ostream &operator<<(std::ostream &os, const Measured &m) {
  return os << m.x1 << "," << m.y1 << " " << m.w << "x" << m.h;
}

Measured pixelBox(const Recorder &c, int16_t x, int16_t y) {
  if (c.writes.empty()) {
    return {x, y, 0, 0};
  }
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);
  for (const Pt &p : c.points()) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<uint16_t>(x1 - x0 + 1),
          static_cast<uint16_t>(y1 - y0 + 1)};
}

TEST(GfxMeasure, BoxEqualsThePixelsPrintWrites) {
  const GFXfont *fonts[] = {nullptr, &DejaVuSans9, &DejaVuSans12, &kTiny};
  const char *texts[] = {"Hello",
                         "g",
                         "Ag|",
                         "wrapping text runs past the right edge",
                         "two\nlines\r\n  x",
                         " ",
                         "",
                         "\n\n",
                         ".",
                         "Tamsel 5x7 +-*/ 0123",
                         "!\"#$ !",
                         "AAAAAAAAAAAAAAAAAAAAAAAAAA"};
  struct Setup {
    uint8_t sx, sy;
    bool opaque, wrap;
    int16_t x, y;
  };
  const Setup setups[] = {{1, 1, false, true, 0, 12},  {1, 1, true, true, 5, 20},   {2, 1, false, true, 3, 30},
                          {3, 2, true, false, 0, 40},  {1, 3, false, false, 7, 9},  {2, 2, true, true, 100, 15},
                          {1, 1, false, true, -3, -2}, {2, 2, false, true, 118, 50}};
  for (const GFXfont *f : fonts) {
    for (const char *t : texts) {
      for (const Setup &s : setups) {
        SCOPED_TRACE(testing::Message() << (f ? "font " : "built-in ") << (f == &kTiny ? "tiny " : "") << "\"" << t
                                        << "\" size " << int{s.sx} << "x" << int{s.sy} << (s.opaque ? " opaque" : "")
                                        << (s.wrap ? " wrap" : "") << " at " << s.x << "," << s.y);
        Recorder c(128, 96);
        c.setFont(f);
        c.setTextSize(s.sx, s.sy);
        c.setTextWrap(s.wrap);
        if (s.opaque) {
          c.setTextColor(1, 2);
        } else {
          c.setTextColor(1);
        }
        Measured m{};
        c.getTextBounds(t, s.x, s.y, &m.x1, &m.y1, &m.w, &m.h);
        EXPECT_TRUE(c.writes.empty());
        c.setCursor(static_cast<uint16_t>(s.x), static_cast<uint16_t>(s.y));
        c.print(t);
        EXPECT_EQ(m, pixelBox(c, s.x, s.y));
      }
    }
  }
}

TEST(GfxMeasure, LeavesTheCursorAndAcceptsNulls) {
  Recorder c(100, 100);
  c.setCursor(4, 5);
  int16_t x1 = 99, y1 = 99;
  uint16_t w = 99, h = 99;
  c.getTextBounds(nullptr, 7, 8, &x1, &y1, &w, &h);
  EXPECT_EQ(x1, 7);
  EXPECT_EQ(y1, 8);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  c.getTextBounds("abc", 0, 0, nullptr, nullptr, &w, nullptr);
  EXPECT_EQ(w, 17);  // transparent: 'c' ends in its fourth column
  c.setTextColor(1, 2);
  c.getTextBounds("abc", 0, 0, nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 18);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(c.getCursorX(), 4);
  EXPECT_EQ(c.getCursorY(), 5);
  EXPECT_TRUE(c.writes.empty());
}

}  // namespace
