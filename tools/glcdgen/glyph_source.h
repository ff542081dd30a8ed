// The glyph source of the built-in 5x7 font and the table written from it.
//
// Source format, one block per code, in any order, every code 0..255 exactly
// once:
//
//     65 capital letter A        <- header: code (decimal or 0x hex) and a name
//     ..#..                      <- 8 rows of 5 pixels, '#' set, '.' clear,
//     .#.#.                         row 0 (top) first; row 7 is for descenders
//     ...
//
// Lines that are empty or start with ';' are comments between blocks; a
// block's 8 rows follow its header directly. Line ends may be "\n" or "\r\n".
#ifndef GLCDGEN_GLYPH_SOURCE_H
#define GLCDGEN_GLYPH_SOURCE_H

#include <array>
#include <cstdint>
#include <istream>
#include <string>

namespace glcd {

constexpr int kCodes = 256;
constexpr int kColumns = 5;
constexpr int kRows = 8;

struct Glyph {
    std::string name;
    std::array<uint8_t, kColumns> columns{};  // bit r of a column = row r
};

using Font = std::array<Glyph, kCodes>;

// Reads a whole source. On failure returns false, leaves `font` unspecified and
// sets `error` to "origin:line: what is wrong"; a line longer than
// tools::kLineLimit bytes or holding control bytes (a binary file) is refused
// so, and no message shows the source's raw bytes.
bool parseSource(std::istream &in, const std::string &origin, Font &font, std::string &error);

// The C++ header with the 1280-byte table, one line per glyph.
std::string emitHeader(const Font &font);

// Glyphs first..last (0 <= first <= last <= 255) as ASCII art, eight to a band,
// drawn from the encoded column bytes, so what it shows is what the table holds.
std::string showGlyphs(const Font &font, int first, int last);

// Parses "N" or "N-M" (decimal or 0x hex) into a code range within 0..255.
bool parseRange(const std::string &text, int &first, int &last);

}  // namespace glcd

#endif  // GLCDGEN_GLYPH_SOURCE_H
