// fontconv's core: renders a TrueType font with FreeType into the glyph
// records and bit streams of gfxfont.h, and writes them as a C++ header.
#ifndef FONTCONV_CONVERTER_H
#define FONTCONV_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfxfont.h"

namespace fontconv {

// A one-bit image, row-major, one byte (0 or 1) per pixel.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> set;
    bool at(int x, int y) const { return set[static_cast<std::size_t>(y * width + x)] != 0; }
};

// The glyph bitmap format: one bit stream, rows unpadded, most significant bit
// first, the last byte filled up with zeros.
std::vector<uint8_t> packBits(const Pixels &pixels);

struct Request {
    std::string fontPath;
    int pixelSize = 0;  // the em size in pixels, 1..255
    int first = 0;      // character codes, taken as Unicode code points
    int last = 0;
    std::string name;   // C++ name of the font record; the arrays add Bitmaps and Glyphs
};

struct Font {
    Request request;
    std::string family;     // from the font file, for the header comment
    std::string style;
    std::string copyright;  // the font's own copyright notice (name table), may be empty
    uint8_t yAdvance = 0;
    std::vector<uint8_t> bitmap;
    std::vector<GFXglyph> glyphs;  // request.last - request.first + 1 records
    std::vector<int> missing;      // codes the font has no glyph for
};

// Why a request is unusable, or "" if it is fine (checked before any file is read).
std::string checkRequest(const Request &request);

// Largest font file read.
constexpr std::size_t kMaxFontBytes = std::size_t{64} << 20;

// Renders every code of the range in FreeType's monochrome mode and trims each
// glyph to its set pixels. A code without a glyph in the font gets an empty
// record (no pixels, no advance) and is listed in Font::missing. Returns false
// with a message if the font cannot be read completely or a glyph does not fit
// the record. The messages tell apart a file that cannot be opened (missing,
// unreadable), one that is no regular file (a folder, a FIFO, a device: never
// read), one that is not a font, and a font that is truncated or damaged (a
// table past the end of the file, a glyph FreeType fails to load or render).
bool convert(const Request &request, Font &font, std::string &error);

// The header text. Each note becomes a comment line near the top.
std::string emitHeader(const Font &font, const std::vector<std::string> &notes);

}  // namespace fontconv

#endif  // FONTCONV_CONVERTER_H
