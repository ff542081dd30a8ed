// The committed table of the built-in 5x7 font: its size, the rows that are
// fixed, and the layout rules that make text and frames line up.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "glcdfont.h"

namespace {

constexpr int kColumns = 5;

const unsigned char *glyphOf(int code) { return font + kColumns * code; }

bool pixel(int code, int column, int row) { return (glyphOf(code)[column] >> row) & 1; }

bool rowUsed(int code, int row) {
  for (int col = 0; col < kColumns; ++col) {
    if (pixel(code, col, row)) return true;
  }
  return false;
}

bool blank(int code) {
  for (int col = 0; col < kColumns; ++col) {
    if (glyphOf(code)[col] != 0) return false;
  }
  return true;
}

bool sameGlyph(int a, int b) {
  for (int col = 0; col < kColumns; ++col) {
    if (glyphOf(a)[col] != glyphOf(b)[col]) return false;
  }
  return true;
}

TEST(BuiltinFont, TableHoldsFiveBytesForEachOf256Codes) { EXPECT_EQ(sizeof font, 1280u); }

struct TellingRow {
  int code;
  std::array<uint8_t, kColumns> columns;
};

const TellingRow kTellingRows[] = {
    {0, {0x00, 0x00, 0x00, 0x00, 0x00}},   {32, {0x00, 0x00, 0x00, 0x00, 0x00}},  {'!', {0x00, 0x00, 0x5F, 0x00, 0x00}},
    {'0', {0x3E, 0x51, 0x49, 0x45, 0x3E}}, {'A', {0x7C, 0x12, 0x11, 0x12, 0x7C}}, {'a', {0x20, 0x54, 0x54, 0x54, 0x78}},
    {176, {0x06, 0x09, 0x09, 0x06, 0x00}}, {192, {0x7E, 0x11, 0x11, 0x11, 0x7E}}, {255, {0x48, 0x34, 0x14, 0x14, 0x7C}},
};

TEST(BuiltinFont, TellingRowsAreExact) {
  for (const TellingRow &t : kTellingRows) {
    SCOPED_TRACE("code " + std::to_string(t.code));
    for (int col = 0; col < kColumns; ++col) EXPECT_EQ(glyphOf(t.code)[col], t.columns[col]) << "column " << col;
  }
}

TEST(BuiltinFont, OnlyCodeZeroAndSpaceAreBlank) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(blank(code), code == 0 || code == 32) << "code " << code;
  }
}

// A block pasted twice in the source shows up as two equal glyphs.
TEST(BuiltinFont, LettersAndSignsOfOneSetAreDistinct) {
  struct Set {
    const char *name;
    int first;
    int last;
  };
  const Set sets[] = {
      {"printable ASCII", 33, 126}, {"Cyrillic", 192, 255}, {"small digits", 128, 137}, {"pictographs", 1, 31}};
  for (const Set &set : sets) {
    for (int a = set.first; a <= set.last; ++a) {
      for (int b = a + 1; b <= set.last; ++b) {
        EXPECT_FALSE(sameGlyph(a, b)) << set.name << ": codes " << a << " and " << b << " look alike";
      }
    }
  }
}

// Row 7 joins the next text line, so only descenders, bars and frame pieces
// may reach it.
TEST(BuiltinFont, RowSevenIsLeftToDescendersBarsAndFrames) {
  const std::initializer_list<int> descenders = {',',
                                                 ';',
                                                 '_',
                                                 'g',
                                                 'j',
                                                 'p',
                                                 'q',
                                                 'y',
                                                 181 /* micro */,
                                                 23 /* arrow with base */,
                                                 196,
                                                 214,
                                                 217 /* DE TSE SHCHA */,
                                                 228,
                                                 240,
                                                 243,
                                                 244,
                                                 246,
                                                 249 /* de er u ef tse shcha */};
  std::array<bool, 256> mayUseRow7{};
  for (int code : descenders) mayUseRow7[code] = true;
  for (int code = 138; code <= 161; ++code) mayUseRow7[code] = true;  // bars, frames, shade
  for (int code = 0; code < 256; ++code) {
    if (!mayUseRow7[code]) {
      EXPECT_FALSE(rowUsed(code, 7)) << "code " << code << " reaches row 7";
    }
  }
  for (int code : descenders) EXPECT_TRUE(rowUsed(code, 7)) << "code " << code << " has no descender";
}

TEST(BuiltinFont, SmallDigitsKeepToTheUpperRows) {
  for (int code = 128; code <= 137; ++code) {
    for (int row = 5; row < 8; ++row) EXPECT_FALSE(rowUsed(code, row)) << "code " << code << " row " << row;
    EXPECT_TRUE(rowUsed(code, 0)) << "code " << code;
  }
}

TEST(BuiltinFont, LevelBarsFillWholeRowsFromTheBottom) {
  for (int level = 1; level <= 8; ++level) {
    const int code = 137 + level;
    for (int row = 0; row < 8; ++row) {
      const uint8_t expected = row >= 8 - level ? 0x1F : 0x00;
      uint8_t rowBits = 0;
      for (int col = 0; col < kColumns; ++col) rowBits |= static_cast<uint8_t>(pixel(code, col, row) << col);
      EXPECT_EQ(rowBits, expected) << "level " << level << " row " << row;
    }
  }
}

// A frame piece's arms run along row 3 and column 2 to the cell's edges, so
// neighbouring pieces (and the blank sixth column aside) join up.
TEST(BuiltinFont, FramePiecesReachTheCellEdges) {
  struct Piece {
    int code;
    bool up, down, left, right;
  };
  const Piece pieces[] = {
      {150, false, false, true, true}, {151, true, true, false, false}, {152, false, true, false, true},
      {153, false, true, true, false}, {154, true, false, false, true}, {155, true, false, true, false},
      {156, true, true, false, true},  {157, true, true, true, false},  {158, false, true, true, true},
      {159, true, false, true, true},  {160, true, true, true, true},
  };
  for (const Piece &p : pieces) {
    SCOPED_TRACE("code " + std::to_string(p.code));
    EXPECT_EQ(pixel(p.code, 2, 0), p.up);
    EXPECT_EQ(pixel(p.code, 2, 7), p.down);
    EXPECT_EQ(pixel(p.code, 0, 3), p.left);
    EXPECT_EQ(pixel(p.code, 4, 3), p.right);
    EXPECT_TRUE(pixel(p.code, 2, 3)) << "the arms meet in the middle";
  }
}

}  // namespace
