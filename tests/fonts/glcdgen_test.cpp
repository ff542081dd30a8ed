// glcdgen: the committed header is what the committed source gives, the
// source format is read as documented, and bad sources are refused with the
// line at fault and without touching an existing header.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "glyph_source.h"
#include "tool_run.h"

namespace {

using fonttest::quoted;
using fonttest::readFile;
using fonttest::runTool;
using fonttest::scratch;
using fonttest::writeFile;

// A valid source of 256 blank glyphs without comments: the header of code c
// is on line 9c + 1 and its row r on line 9c + 2 + r.
std::string blankSource(const std::string &eol = "\n") {
  std::string text;
  for (int c = 0; c < glcd::kCodes; ++c) {
    text += std::to_string(c) + " glyph " + std::to_string(c) + eol;
    for (int r = 0; r < glcd::kRows; ++r) text += "....." + eol;
  }
  return text;
}

int headerLine(int code) { return 9 * code + 1; }
int rowLine(int code, int row) { return 9 * code + 2 + row; }

// Replaces line `lineNo` (1-based) of `text`.
std::string withLine(const std::string &text, int lineNo, const std::string &replacement) {
  std::istringstream in(text);
  std::string line;
  std::string out;
  for (int n = 1; std::getline(in, line); ++n) out += (n == lineNo ? replacement : line) + "\n";
  return out;
}

bool parse(const std::string &text, glcd::Font &font, std::string &error) {
  std::istringstream in(text);
  return glcd::parseSource(in, "src", font, error);
}

TEST(Glcdgen, CommittedHeaderIsWhatTheCommittedSourceGives) {
  std::ifstream in(GLYPH_SOURCE);
  ASSERT_TRUE(in) << GLYPH_SOURCE;
  glcd::Font font;
  std::string error;
  ASSERT_TRUE(glcd::parseSource(in, GLYPH_SOURCE, font, error)) << error;
  EXPECT_EQ(glcd::emitHeader(font), readFile(GLCD_HEADER)) << "regenerate with make fonts";
}

TEST(Glcdgen, ToolWritesTheCommittedHeader) {
  const std::string out = scratch("glcdgen_tool.h");
  const fonttest::ToolRun run = runTool(quoted(GLCDGEN_EXE) + " -o " + quoted(out) + " " + quoted(GLYPH_SOURCE));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(readFile(out), readFile(GLCD_HEADER));
  EXPECT_FALSE(fonttest::fileExists(out + ".tmp"));
}

// Row r of the drawing is bit r of its column byte; column c is byte c.
TEST(Glcdgen, PixelBecomesBitRowOfItsColumnByte) {
  struct Case {
    int code, row, col;
  };
  const Case cases[] = {{0, 0, 0}, {65, 7, 4}, {200, 3, 2}, {255, 6, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " row " + std::to_string(c.row) + " col " + std::to_string(c.col));
    std::string row = ".....";
    row[static_cast<std::size_t>(c.col)] = '#';
    glcd::Font font;
    std::string error;
    ASSERT_TRUE(parse(withLine(blankSource(), rowLine(c.code, c.row), row), font, error)) << error;
    for (int col = 0; col < glcd::kColumns; ++col) {
      EXPECT_EQ(font[c.code].columns[col], col == c.col ? 1u << c.row : 0u) << "column " << col;
    }
  }
}

TEST(Glcdgen, HeaderLineCarriesTheBytesCodeAndName) {
  glcd::Font font;
  std::string error;
  const std::string source =
      withLine(withLine(blankSource(), headerLine(0x41), "0x41 capital letter A"), rowLine(0x41, 0), "#...#");
  ASSERT_TRUE(parse(source, font, error)) << error;
  const std::string header = glcd::emitHeader(font);
  EXPECT_NE(header.find("    0x01, 0x00, 0x00, 0x00, 0x01,  // 0x41  65 capital letter A\n"), std::string::npos);
  EXPECT_NE(header.find("#ifndef FONT5X7_H"), std::string::npos);
  EXPECT_NE(header.find("static const unsigned char font[1280] = {"), std::string::npos);
}

TEST(Glcdgen, CommentsAndCrlfLineEndsAreAccepted) {
  glcd::Font plain;
  glcd::Font dressed;
  std::string error;
  const std::string source = withLine(blankSource(), rowLine(7, 2), "##.##");
  ASSERT_TRUE(parse(source, plain, error)) << error;
  std::string crlf;
  for (char ch : "; a comment\n\n" + source) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  ASSERT_TRUE(parse(crlf, dressed, error)) << error;
  for (int c = 0; c < glcd::kCodes; ++c) {
    EXPECT_EQ(dressed[c].columns, plain[c].columns) << "code " << c;
    EXPECT_EQ(dressed[c].name, plain[c].name) << "code " << c;
  }
}

struct BadSource {
  const char *what;
  std::function<std::string()> make;
  std::string expected;  // part of the message, with the line at fault
};

std::string dropLines(const std::string &text, int from, int count) {
  std::istringstream in(text);
  std::string line;
  std::string out;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n < from || n >= from + count) out += line + "\n";
  }
  return out;
}

TEST(Glcdgen, BadSourcesAreRefusedNamingTheLine) {
  const auto at = [](int line) { return "src:" + std::to_string(line) + ": "; };
  const BadSource cases[] = {
      {"short row", [] { return withLine(blankSource(), rowLine(65, 0), "...."); },
       at(rowLine(65, 0)) + "glyph 65: row 0 must be 5 characters"},
      {"foreign pixel", [] { return withLine(blankSource(), rowLine(65, 3), "..x.."); },
       at(rowLine(65, 3)) + "glyph 65: row 3"},
      {"comment inside a block", [] { return withLine(blankSource(), rowLine(9, 5), "; oops"); },
       at(rowLine(9, 5)) + "glyph 9: row 5"},
      {"ninth row", [] { return withLine(blankSource(), headerLine(66), "....."); },
       at(headerLine(66)) + "expected a glyph header"},
      {"code out of range", [] { return withLine(blankSource(), headerLine(66), "256 too far"); },
       at(headerLine(66)) + "expected a glyph header"},
      {"duplicate code", [] { return withLine(blankSource(), headerLine(66), "65 again"); },
       at(headerLine(66)) + "glyph 65 is already defined at line " + std::to_string(headerLine(65))},
      {"header without name", [] { return withLine(blankSource(), headerLine(3), "3"); },
       at(headerLine(3)) + "glyph 3 has no name"},
      {"backslash in a name", [] { return withLine(blankSource(), headerLine(92), "92 reverse solidus \\"); },
       at(headerLine(92)) + "a name may not contain a backslash"},
      {"missing glyph", [] { return dropLines(blankSource(), headerLine(200), 9); },
       "src: codes without a glyph (1): 200"},
      {"truncated last block", [] { return dropLines(blankSource(), rowLine(255, 5), 3); },
       at(headerLine(255)) + "glyph 255 has 5 rows, it needs 8"},
      {"empty source", [] { return std::string(); }, "src: codes without a glyph (256): 0, 1, 2"},
  };
  for (const BadSource &c : cases) {
    SCOPED_TRACE(c.what);
    glcd::Font font;
    std::string error;
    EXPECT_FALSE(parse(c.make(), font, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << "message: " << error;
  }
}

TEST(Glcdgen, FailedRunLeavesAnExistingHeaderAlone) {
  const std::string source = scratch("glcdgen_bad.glyphs");
  const std::string out = scratch("glcdgen_kept.h");
  writeFile(source, withLine(blankSource(), rowLine(40, 1), "#"));
  writeFile(out, "previous contents\n");
  const fonttest::ToolRun run = runTool(quoted(GLCDGEN_EXE) + " -o " + quoted(out) + " " + quoted(source));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(":" + std::to_string(rowLine(40, 1)) + ": glyph 40: row 1"), std::string::npos)
      << run.output;
  EXPECT_EQ(readFile(out), "previous contents\n");
  EXPECT_FALSE(fonttest::fileExists(out + ".tmp"));
}

TEST(Glcdgen, BadUsageIsRefused) {
  const char *cases[] = {"--show 5-3", "--show 300", "--show 1-", "--show", "--show 1 -o x.h", "-x", "a b"};
  for (const char *args : cases) {
    SCOPED_TRACE(args);
    const fonttest::ToolRun run = runTool(quoted(GLCDGEN_EXE) + " " + args);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("usage: glcdgen"), std::string::npos) << run.output;
  }
}

TEST(Glcdgen, RangesAreParsed) {
  struct Case {
    const char *text;
    bool ok;
    int first, last;
  };
  const Case cases[] = {{"192-223", true, 192, 223}, {"0x41", true, 65, 65}, {"0-255", true, 0, 255},
                        {"0x10-0x1F", true, 16, 31}, {"7-7", true, 7, 7},    {"5-3", false, 0, 0},
                        {"256", false, 0, 0},        {"-5", false, 0, 0},    {"1-", false, 0, 0},
                        {"", false, 0, 0},           {"a", false, 0, 0},     {"99999999999", false, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int first = -1;
    int last = -1;
    EXPECT_EQ(glcd::parseRange(c.text, first, last), c.ok);
    if (c.ok) {
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(last, c.last);
    }
  }
}

// The preview draws from the encoded bytes, so it shows what the table holds.
TEST(Glcdgen, ShowDrawsTheGlyphsOfTheRange) {
  const fonttest::ToolRun run = runTool(quoted(GLCDGEN_EXE) + " --show 65-66 " + quoted(GLYPH_SOURCE));
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string expected =
      "65      66\n"
      "..#..   ####.\n"
      ".#.#.   #...#\n"
      "#...#   #...#\n"
      "#...#   ####.\n"
      "#####   #...#\n"
      "#...#   #...#\n"
      "#...#   ####.\n"
      ".....   .....\n"
      "  65 capital letter A\n"
      "  66 capital letter B\n"
      "\n";
  EXPECT_EQ(run.output, expected);
}

TEST(Glcdgen, ShowBandsHoldEightGlyphs) {
  glcd::Font font;
  std::string error;
  ASSERT_TRUE(parse(blankSource(), font, error)) << error;
  const std::string art = glcd::showGlyphs(font, 0, 8);
  EXPECT_EQ(art.find("0       1       2       3       4       5       6       7\n"), 0u);
  EXPECT_NE(art.find("\n8\n"), std::string::npos) << art;
}

}  // namespace
