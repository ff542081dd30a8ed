// FreeType's own monochrome rendering of a glyph, read straight from
// FreeType, as the reference the converter's records are checked against.
// Pixels are given relative to the text cursor, whose row is the lowest row
// above the baseline (FreeType's row bitmap_top - 1 above it is row 0 here).
#ifndef TESTS_FONTS_FREETYPE_ORACLE_H
#define TESTS_FONTS_FREETYPE_ORACLE_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <set>
#include <string>
#include <utility>

#include "gfxfont.h"

namespace fonttest {

using PixelSet = std::set<std::pair<int, int>>;  // (x, y) relative to the cursor

struct Reference {
  bool present = false;  // the font has a glyph for the code
  PixelSet pixels;
  long advance = 0;  // whole pixels
};

class FreeTypeOracle {
 public:
  FreeTypeOracle(const std::string &path, int pixels) {
    ok_ = FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, path.c_str(), 0, &face_) == 0 &&
          FT_Select_Charmap(face_, FT_ENCODING_UNICODE) == 0 &&
          FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels)) == 0;
  }
  ~FreeTypeOracle() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (lib_ != nullptr) FT_Done_FreeType(lib_);
  }
  FreeTypeOracle(const FreeTypeOracle &) = delete;
  FreeTypeOracle &operator=(const FreeTypeOracle &) = delete;

  bool ok() const { return ok_; }
  long lineDistance() const { return (face_->size->metrics.height + 32) >> 6; }

  Reference render(int code) const {
    Reference ref;
    const FT_UInt index = FT_Get_Char_Index(face_, static_cast<FT_ULong>(code));
    if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return ref;
    ref.present = true;
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    for (unsigned y = 0; y < bm.rows; ++y) {
      for (unsigned x = 0; x < bm.width; ++x) {
        if (bm.buffer[y * static_cast<unsigned>(bm.pitch) + x / 8] & (0x80u >> (x % 8))) {
          ref.pixels.insert({slot->bitmap_left + static_cast<int>(x), 1 - slot->bitmap_top + static_cast<int>(y)});
        }
      }
    }
    ref.advance = (slot->advance.x + 32) >> 6;
    return ref;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  bool ok_ = false;
};

// A record's pixels, decoded by the stream rule (rows unpadded, MSB first).
inline PixelSet decodeGlyph(const uint8_t *bitmap, const GFXglyph &g) {
  PixelSet pixels;
  for (int i = 0; i < g.width * g.height; ++i) {
    if (bitmap[g.bitmapOffset + i / 8] & (0x80 >> (i % 8))) {
      pixels.insert({g.xOffset + i % g.width, g.yOffset + i / g.width});
    }
  }
  return pixels;
}

}  // namespace fonttest

#endif  // TESTS_FONTS_FREETYPE_ORACLE_H
