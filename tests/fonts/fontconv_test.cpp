// fontconv: the bit stream packing, two tiny fonts that the fontconv tool made
// at build time (compiled in here) checked against FreeType's own rendering,
// and the refusal of requests the glyph record cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyph_stream.h"
#include "TinyLetters.h"
#include "TinyPunct.h"
#include "converter.h"
#include "freetype_oracle.h"
#include "tool_run.h"

namespace {

using fonttest::quoted;
using fonttest::readFile;
using fonttest::runTool;
using fonttest::scratch;

fontconv::Pixels image(const std::vector<std::string> &rows) {
  fontconv::Pixels p;
  p.height = static_cast<int>(rows.size());
  p.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (const std::string &row : rows) {
    for (char ch : row) p.set.push_back(ch == '#' ? 1 : 0);
  }
  return p;
}

TEST(FontconvPackBits, RowsRunOnWithoutPaddingMostSignificantBitFirst) {
  struct Case {
    const char *what;
    std::vector<std::string> rows;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      // 9 bits: rows 0 and 1 and two pixels of row 2 in the first byte, the
      // last pixel in the top bit of the second.
      {"3x3 full", {"###", "###", "###"}, {0xFF, 0x80}},
      {"3x3 diagonal", {"#..", ".#.", "..#"}, {0x88, 0x80}},
      {"3x3 last pixel only", {"...", "...", "..#"}, {0x00, 0x80}},
      {"3x3 row 2 starts mid-byte", {"...", "...", "#.."}, {0x02, 0x00}},
      {"8x1 ends on a byte", {"#......#"}, {0x81}},
      {"9x1 spills one bit", {"#.......#"}, {0x80, 0x80}},
      {"5x2 second row mid-byte", {"#####", "#...#"}, {0xFC, 0x40}},
      {"1x4 column", {"#", ".", "#", "#"}, {0xB0}},
      {"no pixels", {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fontconv::packBits(image(c.rows)), c.bytes);
  }
}

struct TinyFont {
  const char *name;
  const GFXfont &font;
  const GFXglyph *glyphs;
  std::size_t glyphCount;
  const uint8_t *bitmap;
  std::size_t bitmapSize;
  int pixels;  // as made in tests/fonts/CMakeLists.txt
};

const TinyFont kTiny[] = {
    {"TinyPunct", TinyPunct, TinyPunctGlyphs, sizeof TinyPunctGlyphs / sizeof TinyPunctGlyphs[0], TinyPunctBitmaps,
     sizeof TinyPunctBitmaps, 8},
    {"TinyLetters", TinyLetters, TinyLettersGlyphs, sizeof TinyLettersGlyphs / sizeof TinyLettersGlyphs[0],
     TinyLettersBitmaps, sizeof TinyLettersBitmaps, 10},
};

TEST(FontconvTiny, RecordsAndBitsMatchFreeTypesRendering) {
  for (const TinyFont &t : kTiny) {
    SCOPED_TRACE(t.name);
    const fonttest::FreeTypeOracle oracle(DEJAVU_TTF, t.pixels);
    ASSERT_TRUE(oracle.ok());
    EXPECT_EQ(t.font.yAdvance, oracle.lineDistance());
    for (int code = t.font.first; code <= t.font.last; ++code) {
      SCOPED_TRACE("code " + std::to_string(code));
      const GFXglyph &g = t.glyphs[code - t.font.first];
      const fonttest::Reference ref = oracle.render(code);
      ASSERT_TRUE(ref.present);
      EXPECT_EQ(g.xAdvance, ref.advance);
      EXPECT_EQ(fonttest::decodeGlyph(t.bitmap, g), ref.pixels);
    }
  }
}

TEST(FontconvTiny, RangeHasARecordForEveryCode) {
  for (const TinyFont &t : kTiny) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.glyphCount, static_cast<std::size_t>(t.font.last - t.font.first + 1));
    EXPECT_EQ(t.font.glyph, t.glyphs);
    EXPECT_EQ(t.font.bitmap, t.bitmap);
  }
  EXPECT_EQ(TinyPunct.first, 0x20);
  EXPECT_EQ(TinyPunct.last, 0x24);
  EXPECT_EQ(TinyLetters.first, 0x66);
  EXPECT_EQ(TinyLetters.last, 0x6A);
}

// The box of each glyph is tight (no blank edge rows or columns cost flash),
// and a glyph without pixels has no box at all.
TEST(FontconvTiny, EachGlyphIsTrimmedToItsPixels) {
  for (const TinyFont &t : kTiny) {
    for (std::size_t i = 0; i < t.glyphCount; ++i) {
      SCOPED_TRACE(std::string(t.name) + " code " + std::to_string(t.font.first + i));
      const GFXglyph &g = t.glyphs[i];
      const fonttest::PixelSet px = fonttest::decodeGlyph(t.bitmap, g);
      if (g.width == 0 || g.height == 0) {
        EXPECT_EQ(g.width + g.height, 0);
        continue;
      }
      bool top = false, bottom = false, left = false, right = false;
      for (const auto &[x, y] : px) {
        top = top || y == g.yOffset;
        bottom = bottom || y == g.yOffset + g.height - 1;
        left = left || x == g.xOffset;
        right = right || x == g.xOffset + g.width - 1;
      }
      EXPECT_TRUE(top && bottom && left && right);
    }
  }
}

TEST(FontconvTiny, GlyphsFollowEachOtherByteAligned) {
  for (const TinyFont &t : kTiny) {
    SCOPED_TRACE(t.name);
    expectGlyphsBackToBack(t.glyphs, t.glyphCount, t.font.first, t.bitmapSize);
  }
}

// 'g' at 10 px is 5 pixels wide: its rows start mid-byte, and the glyph takes
// ceil(w * h / 8) bytes, fewer than padded rows would.
TEST(FontconvTiny, RowsOfANarrowGlyphContinueMidByte) {
  const GFXglyph &g = TinyLettersGlyphs['g' - TinyLetters.first];
  ASSERT_NE(g.width % 8, 0);
  ASSERT_GE(g.height, 2);
  const std::size_t streamBytes = (static_cast<std::size_t>(g.width) * g.height + 7) / 8;
  const std::size_t paddedBytes = static_cast<std::size_t>(g.height) * ((g.width + 7) / 8);
  ASSERT_LT(streamBytes, paddedBytes);
  const std::size_t nextOffset = TinyLettersGlyphs['h' - TinyLetters.first].bitmapOffset;
  EXPECT_EQ(nextOffset - g.bitmapOffset, streamBytes);

  // Row 1 begins at bit index `width`, inside the first byte.
  const fonttest::FreeTypeOracle oracle(DEJAVU_TTF, 10);
  ASSERT_TRUE(oracle.ok());
  const fonttest::PixelSet ref = oracle.render('g').pixels;
  for (int x = 0; x < g.width; ++x) {
    const int bit = g.width + x;
    const bool stored = (TinyLettersBitmaps[g.bitmapOffset + bit / 8] >> (7 - bit % 8)) & 1;
    EXPECT_EQ(stored, ref.count({g.xOffset + x, g.yOffset + 1}) == 1) << "row 1 column " << x;
  }
}

struct BadRequest {
  const char *what;
  fontconv::Request request;
  std::string expected;
};

TEST(Fontconv, RequestsTheRecordCannotHoldAreRefused) {
  const std::string ttf = DEJAVU_TTF;
  const BadRequest cases[] = {
      {"size 0", {ttf, 0, 0x20, 0x7E, "F"}, "pixel size must be 1..255"},
      {"size 256", {ttf, 256, 0x20, 0x7E, "F"}, "pixel size must be 1..255"},
      {"reversed range", {ttf, 9, 0x41, 0x40, "F"}, "code range"},
      {"code 256", {ttf, 9, 0x20, 256, "F"}, "code range"},
      {"negative code", {ttf, 9, -1, 0x20, "F"}, "code range"},
      {"name starting with a digit", {ttf, 9, 0x20, 0x7E, "9px"}, "C++ identifier"},
      {"name with a dash", {ttf, 9, 0x20, 0x7E, "Dejavu-9"}, "C++ identifier"},
      {"empty name", {ttf, 9, 0x20, 0x7E, ""}, "C++ identifier"},
      {"no such file", {"/nonexistent/font.ttf", 9, 0x20, 0x7E, "F"}, "cannot open /nonexistent/font.ttf"},
      {"not a font", {GLYPH_SOURCE, 9, 0x20, 0x7E, "F"}, "as a font"},
      {"glyph too tall for yOffset", {ttf, 200, 'A', 'A', "F"}, "does not fit the glyph record"},
  };
  for (const BadRequest &c : cases) {
    SCOPED_TRACE(c.what);
    fontconv::Font font;
    std::string error;
    EXPECT_FALSE(fontconv::convert(c.request, font, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << "message: " << error;
  }
}

TEST(FontconvCli, WritesWhatTheConverterMakes) {
  const std::string out = scratch("fontconv_cli.h");
  const fonttest::ToolRun run =
      runTool(quoted(FONTCONV_EXE) + " -o " + quoted(out) + " --note 'first note' --note second " + quoted(DEJAVU_TTF) +
              " 11 0x30 0x39 Digits11");
  ASSERT_EQ(run.status, 0) << run.output;
  fontconv::Font font;
  std::string error;
  ASSERT_TRUE(fontconv::convert({DEJAVU_TTF, 11, 0x30, 0x39, "Digits11"}, font, error)) << error;
  const std::string expected = fontconv::emitHeader(font, {"first note", "second"});
  EXPECT_EQ(readFile(out), expected);
  EXPECT_NE(expected.find("\n// first note\n// second\n"), std::string::npos);
  EXPECT_NE(expected.find("const GFXfont Digits11 = {"), std::string::npos);
}

// DejaVu has no glyphs for the control codes 0x1E and 0x1F: each gets an
// all-zero record (no pixels, no advance) and a warning, the space after them
// its own record as usual.
TEST(FontconvCli, MissingGlyphsAreWarnedAboutAndGetEmptyRecords) {
  const std::string out = scratch("fontconv_sparse.h");
  const fonttest::ToolRun run =
      runTool(quoted(FONTCONV_EXE) + " -o " + quoted(out) + " " + quoted(DEJAVU_TTF) + " 8 0x1E 0x20 Sparse");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("has no glyph for 0x1E; its record is empty"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("has no glyph for 0x1F; its record is empty"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("0x20"), std::string::npos) << run.output;
  const std::string header = readFile(out);
  EXPECT_NE(header.find("// 0x1E (not in the font)"), std::string::npos) << header;

  fontconv::Font font;
  std::string error;
  ASSERT_TRUE(fontconv::convert({DEJAVU_TTF, 8, 0x1E, 0x20, "Sparse"}, font, error)) << error;
  EXPECT_EQ(header, fontconv::emitHeader(font, {}));
  EXPECT_EQ(font.missing, (std::vector<int>{0x1E, 0x1F}));
  ASSERT_EQ(font.glyphs.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("code " + std::to_string(0x1E + i));
    const GFXglyph &g = font.glyphs[static_cast<std::size_t>(i)];
    EXPECT_EQ(g.width + g.height + g.xAdvance + g.xOffset + g.yOffset, 0);
    EXPECT_EQ(g.bitmapOffset, 0);
  }
  EXPECT_GT(font.glyphs[2].xAdvance, 0);
}

TEST(FontconvCli, BadUsageIsRefusedWithTheUsage) {
  const std::string ttf = quoted(DEJAVU_TTF);
  const std::string cases[] = {
      "",
      ttf + " 9 0x20 0x7E",
      ttf + " nine 0x20 0x7E F",
      ttf + " 9 0x20 0x7E 1F",
      ttf + " 9 0x7E 0x20 F",
      ttf + " 9 010 0x20 F",
      ttf + " 9 0x20 0x7E F extra",
      "-o",
      "--frobnicate " + ttf + " 9 0x20 0x7E F",
  };
  for (const std::string &args : cases) {
    SCOPED_TRACE(args);
    const fonttest::ToolRun run = runTool(quoted(FONTCONV_EXE) + " " + args);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("usage: fontconv"), std::string::npos) << run.output;
  }
}

TEST(FontconvCli, FailedRunLeavesAnExistingHeaderAlone) {
  const std::string out = scratch("fontconv_kept.h");
  fonttest::writeFile(out, "previous contents\n");
  const fonttest::ToolRun run =
      runTool(quoted(FONTCONV_EXE) + " -o " + quoted(out) + " " + quoted(GLYPH_SOURCE) + " 9 0x20 0x7E F");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("as a font"), std::string::npos) << run.output;
  EXPECT_EQ(readFile(out), "previous contents\n");
  EXPECT_FALSE(fonttest::fileExists(out + ".tmp"));
}

}  // namespace
