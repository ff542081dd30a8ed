// The canvas: pixel dispatch, lines and runs, rectangles, bitmaps, circles,
// rounded rectangles, triangles and text. Every shape is produced pixel by
// pixel through the virtual writePixel; loops count in 32 bits so that they
// end even when a shape reaches the edge of the 16-bit coordinate space.
#include "gfx_tft.h"

#include "glcdfont.h"

#define _swap_int16_t(a, b) \
  {                         \
    int16_t t = a;          \
    a = b;                  \
    b = t;                  \
  }

// Fonts are constant tables in flash, which lies in the address space, so
// reading them is a plain memory read.
#define pgm_read_byte(addr) (*reinterpret_cast<const uint8_t *>(addr))
#define pgm_read_word(addr) (*reinterpret_cast<const uint16_t *>(addr))
#define pgm_read_dword(addr) (*reinterpret_cast<const uint32_t *>(addr))

// c is already relative to the font's first code.
static inline GFXglyph *pgm_read_glyph_ptr(const GFXfont *gfxFont, uint8_t c) { return gfxFont->glyph + c; }

static inline uint8_t *pgm_read_bitmap_ptr(const GFXfont *gfxFont) { return gfxFont->bitmap; }

namespace {

constexpr int16_t kCellWidth = 6;   // five glyph columns and a blank one
constexpr int16_t kCellHeight = 8;  // seven rows and the descender row
constexpr int16_t kGlyphColumns = 5;
constexpr int16_t kFontChangeRows = 6;

int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

// One octant of the midpoint circle, from the axis point (0, r) towards the
// diagonal. next() takes one step and reports whether it produced a point;
// the start point is never produced. x grows by one per step, so the walk
// ends after at most r steps whatever r is.
struct CircleStep {
  int16_t f;
  int16_t ddF_x;
  int16_t ddF_y;
  int16_t x;
  int16_t y;

  explicit CircleStep(int16_t r)
      : f(static_cast<int16_t>(1 - r)), ddF_x(1), ddF_y(static_cast<int16_t>(-2 * r)), x(0), y(r) {}

  bool next() {
    if (x >= y) {
      return false;
    }
    if (f >= 0) {
      y--;
      ddF_y = static_cast<int16_t>(ddF_y + 2);
      f = static_cast<int16_t>(f + ddF_y);
    }
    x++;
    ddF_x = static_cast<int16_t>(ddF_x + 2);
    f = static_cast<int16_t>(f + ddF_x);
    return true;
  }
};

// Glyph index of code c in the built-in table. Without the code page 437
// layout, 176..254 use the glyph stored one place further and 255 wraps to
// the blank glyph 0.
uint8_t builtinGlyph(unsigned char c, bool cp437) { return (!cp437 && c >= 176) ? static_cast<uint8_t>(c + 1) : c; }

// Calls fn(i, j, set) for the 40 glyph positions of the built-in font,
// column by column from the left, each from the top row.
template <typename Fn>
void forBuiltinGlyph(uint8_t glyph, Fn fn) {
  for (int16_t i = 0; i < kGlyphColumns; i++) {
    uint8_t line = pgm_read_byte(&font[glyph * kGlyphColumns + i]);
    for (int16_t j = 0; j < kCellHeight; j++, line >>= 1) {
      fn(i, j, (line & 1) != 0);
    }
  }
}

struct GlyphMetrics {
  uint16_t bitmapOffset;
  uint8_t width;
  uint8_t height;
  uint8_t xAdvance;
  int8_t xOffset;
  int8_t yOffset;
};

GlyphMetrics readGlyph(const GFXglyph *glyph) {
  return {pgm_read_word(&glyph->bitmapOffset),
          pgm_read_byte(&glyph->width),
          pgm_read_byte(&glyph->height),
          pgm_read_byte(&glyph->xAdvance),
          static_cast<int8_t>(pgm_read_byte(&glyph->xOffset)),
          static_cast<int8_t>(pgm_read_byte(&glyph->yOffset))};
}

bool inFont(const GFXfont *f, unsigned char c) { return c >= pgm_read_byte(&f->first) && c <= pgm_read_byte(&f->last); }

// Calls fn(xx, yy) for every set pixel of a proportional glyph, in the order
// of its bit stream (rows from the top, each left to right).
template <typename Fn>
void forGlyphBits(const GFXfont *f, const GlyphMetrics &g, Fn fn) {
  const uint8_t *bitmap = pgm_read_bitmap_ptr(f);
  uint16_t bo = g.bitmapOffset;
  uint8_t bits = 0;
  uint16_t bit = 0;
  for (uint8_t yy = 0; yy < g.height; yy++) {
    for (uint8_t xx = 0; xx < g.width; xx++) {
      if ((bit++ & 7) == 0) {
        bits = pgm_read_byte(&bitmap[bo++]);
      }
      if (bits & 0x80) {
        fn(xx, yy);
      }
      bits = static_cast<uint8_t>(bits << 1);
    }
  }
}

}  // namespace

GFX_TFT::GFX_TFT(int16_t w, int16_t h)
    : Print(),
      cursor_x(0),
      cursor_y(0),
      textcolor(0xFFFF),
      textbgcolor(0xFFFF),
      textsize_x(1),
      textsize_y(1),
      wrap(true),
      _cp437(false),
      gfxFont(nullptr),
      _width(w),
      _height(h),
      WIDTH(w),
      HEIGHT(h),
      rotation(0) {}

void GFX_TFT::writePixel(uint16_t x, uint16_t y, uint16_t color) { drawPixel(x, y, color); }

void GFX_TFT::setRotation(uint8_t x) {
  rotation = x & 3;
  if (rotation & 1) {
    _width = HEIGHT;
    _height = WIDTH;
  } else {
    _width = WIDTH;
    _height = HEIGHT;
  }
}

void GFX_TFT::fillScreen(uint16_t color) { fillRect(0, 0, _width, _height, color); }

void GFX_TFT::CursorXY(uint16_t x, uint16_t y) {
  (void)x;
  (void)y;
}

void GFX_TFT::setCursor(uint16_t Xpos, uint16_t Ypos) {
  cursor_x = static_cast<int16_t>(Xpos);
  cursor_y = static_cast<int16_t>(Ypos);
  CursorXY(Xpos, Ypos);
}

// ---- lines, runs, rectangles -------------------------------------------

void GFX_TFT::drawLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t color) {
  const bool steep = abs32(y1 - y0) > abs32(x1 - x0);
  if (steep) {
    _swap_int16_t(x0, y0);
    _swap_int16_t(x1, y1);
  }
  if (x0 > x1) {
    _swap_int16_t(x0, x1);
    _swap_int16_t(y0, y1);
  }
  // The error term and its increments are 16-bit on purpose: they decide
  // the pixels, and the pixels are part of the contract.
  const int16_t dx = static_cast<int16_t>(x1 - x0);
  const int16_t dy = static_cast<int16_t>(abs32(y1 - y0));
  int16_t err = static_cast<int16_t>(dx / 2);
  const int16_t ystep = (y0 < y1) ? 1 : -1;
  // A 32-bit counter so that a line ending at 32767 stops.
  for (int32_t x = x0; x <= x1; x++) {
    if (steep) {
      writePixel(static_cast<uint16_t>(y0), static_cast<uint16_t>(x), color);
    } else {
      writePixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y0), color);
    }
    err = static_cast<int16_t>(err - dy);
    if (err < 0) {
      y0 = static_cast<int16_t>(y0 + ystep);
      err = static_cast<int16_t>(err + dx);
    }
  }
}

void GFX_TFT::drawFastVLine(int16_t x, int16_t y, int16_t h, uint16_t color) {
  drawLine(x, y, x, static_cast<int16_t>(y + h - 1), color);
}

void GFX_TFT::drawFastHLine(int16_t x, int16_t y, int16_t w, uint16_t color) {
  if (x >= _width || y < 0 || y >= _height) {
    return;
  }
  const int32_t x2 = int32_t{x} + w - 1;
  if (x2 < 0) {
    return;
  }
  int32_t first = x;
  int32_t count = w;
  if (x < 0) {
    first = 0;
    count = x2 + 1;
  }
  if (x2 >= _width) {
    count = _width - first;
  }
  drawLine(static_cast<int16_t>(first), y, static_cast<int16_t>(first + count - 1), y, color);
}

void GFX_TFT::fillRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color) {
  const int32_t end = int32_t{x} + w;
  for (int32_t i = x; i < end; i++) {
    drawFastVLine(static_cast<int16_t>(i), y, h, color);
  }
}

void GFX_TFT::drawRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color) {
  drawFastHLine(x, y, w, color);
  drawFastHLine(x, static_cast<int16_t>(y + h - 1), w, color);
  drawFastVLine(x, y, h, color);
  drawFastVLine(static_cast<int16_t>(x + w - 1), y, h, color);
}

// ---- colour bitmaps ------------------------------------------------------

void GFX_TFT::drawRGBBitmap(int16_t x, int16_t y, const uint16_t *bitmap, int16_t w, int16_t h) {
  if (bitmap == nullptr) {
    return;
  }
  for (int16_t j = 0; j < h; j++) {
    const uint16_t *row = bitmap + static_cast<size_t>(j) * static_cast<size_t>(w);
    for (int16_t i = 0; i < w; i++) {
      writePixel(static_cast<uint16_t>(x + i), static_cast<uint16_t>(y + j), row[i]);
    }
  }
}

void GFX_TFT::drawRGBBitmap(int16_t x, int16_t y, uint16_t *bitmap, int16_t w, int16_t h) {
  drawRGBBitmap(x, y, static_cast<const uint16_t *>(bitmap), w, h);
}

void GFX_TFT::drawRGBBitmap(int16_t x, int16_t y, const uint16_t *bitmap, const uint8_t *mask, int16_t w, int16_t h) {
  if (bitmap == nullptr || mask == nullptr) {
    return;
  }
  const size_t bw = (static_cast<size_t>(w > 0 ? w : 0) + 7) / 8;
  uint8_t byte = 0;
  for (int16_t j = 0; j < h; j++) {
    const uint8_t *maskRow = mask + static_cast<size_t>(j) * bw;
    const uint16_t *row = bitmap + static_cast<size_t>(j) * static_cast<size_t>(w);
    for (int16_t i = 0; i < w; i++) {
      if (i & 7) {
        byte = static_cast<uint8_t>(byte << 1);
      } else {
        byte = maskRow[i / 8];
      }
      if (byte & 0x80) {
        writePixel(static_cast<uint16_t>(x + i), static_cast<uint16_t>(y + j), row[i]);
      }
    }
  }
}

void GFX_TFT::drawRGBBitmap(int16_t x, int16_t y, uint16_t *bitmap, uint8_t *mask, int16_t w, int16_t h) {
  drawRGBBitmap(x, y, static_cast<const uint16_t *>(bitmap), static_cast<const uint8_t *>(mask), w, h);
}

// ---- circles and rounded rectangles -------------------------------------

void GFX_TFT::drawCircle(int16_t x0, int16_t y0, int16_t r, uint16_t color) {
  // The axis points first: the step never produces them.
  writePixel(static_cast<uint16_t>(x0), static_cast<uint16_t>(y0 + r), color);
  writePixel(static_cast<uint16_t>(x0), static_cast<uint16_t>(y0 - r), color);
  writePixel(static_cast<uint16_t>(x0 + r), static_cast<uint16_t>(y0), color);
  writePixel(static_cast<uint16_t>(x0 - r), static_cast<uint16_t>(y0), color);
  for (CircleStep s(r); s.next();) {
    const int16_t x = s.x;
    const int16_t y = s.y;
    writePixel(static_cast<uint16_t>(x0 + x), static_cast<uint16_t>(y0 + y), color);
    writePixel(static_cast<uint16_t>(x0 - x), static_cast<uint16_t>(y0 + y), color);
    writePixel(static_cast<uint16_t>(x0 + x), static_cast<uint16_t>(y0 - y), color);
    writePixel(static_cast<uint16_t>(x0 - x), static_cast<uint16_t>(y0 - y), color);
    writePixel(static_cast<uint16_t>(x0 + y), static_cast<uint16_t>(y0 + x), color);
    writePixel(static_cast<uint16_t>(x0 - y), static_cast<uint16_t>(y0 + x), color);
    writePixel(static_cast<uint16_t>(x0 + y), static_cast<uint16_t>(y0 - x), color);
    writePixel(static_cast<uint16_t>(x0 - y), static_cast<uint16_t>(y0 - x), color);
  }
}

void GFX_TFT::drawCircleHelper(int16_t x0, int16_t y0, int16_t r, uint8_t cornername, uint16_t color) {
  for (CircleStep s(r); s.next();) {
    const int16_t x = s.x;
    const int16_t y = s.y;
    if (cornername & 0x4) {
      writePixel(static_cast<uint16_t>(x0 + x), static_cast<uint16_t>(y0 + y), color);
      writePixel(static_cast<uint16_t>(x0 + y), static_cast<uint16_t>(y0 + x), color);
    }
    if (cornername & 0x2) {
      writePixel(static_cast<uint16_t>(x0 + x), static_cast<uint16_t>(y0 - y), color);
      writePixel(static_cast<uint16_t>(x0 + y), static_cast<uint16_t>(y0 - x), color);
    }
    if (cornername & 0x8) {
      writePixel(static_cast<uint16_t>(x0 - y), static_cast<uint16_t>(y0 + x), color);
      writePixel(static_cast<uint16_t>(x0 - x), static_cast<uint16_t>(y0 + y), color);
    }
    if (cornername & 0x1) {
      writePixel(static_cast<uint16_t>(x0 - y), static_cast<uint16_t>(y0 - x), color);
      writePixel(static_cast<uint16_t>(x0 - x), static_cast<uint16_t>(y0 - y), color);
    }
  }
}

void GFX_TFT::fillCircle(int16_t x0, int16_t y0, int16_t r, uint16_t color) {
  drawFastVLine(x0, static_cast<int16_t>(y0 - r), static_cast<int16_t>(2 * r + 1), color);
  fillCircleHelper(x0, y0, r, 3, 0, color);
}

void GFX_TFT::fillCircleHelper(int16_t x0, int16_t y0, int16_t r, uint8_t corners, int16_t delta, uint16_t color) {
  CircleStep s(r);
  int16_t px = s.x;
  int16_t py = s.y;
  delta = static_cast<int16_t>(delta + 1);
  // The column at offset dx on each selected side, the right one first.
  auto columns = [&](int16_t dx, int16_t top, int16_t len) {
    if (corners & 1) {
      drawFastVLine(static_cast<int16_t>(x0 + dx), top, len, color);
    }
    if (corners & 2) {
      drawFastVLine(static_cast<int16_t>(x0 - dx), top, len, color);
    }
  };
  while (s.next()) {
    const int16_t x = s.x;
    const int16_t y = s.y;
    // Inner columns once each while the arc is steep...
    if (x < y + 1) {
      columns(x, static_cast<int16_t>(y0 - y), static_cast<int16_t>(2 * y + delta));
    }
    // ...and the outer column of the previous step only when the arc has
    // moved inwards, so that no column is drawn twice.
    if (y != py) {
      columns(py, static_cast<int16_t>(y0 - px), static_cast<int16_t>(2 * px + delta));
      py = y;
    }
    px = x;
  }
}

namespace {
int16_t clampRadius(int16_t r, int16_t w, int16_t h) {
  const int16_t max_radius = static_cast<int16_t>(((w < h) ? w : h) / 2);
  return (r > max_radius) ? max_radius : r;
}
}  // namespace

void GFX_TFT::drawRoundRect(int16_t x, int16_t y, int16_t w, int16_t h, int16_t r, uint16_t color) {
  r = clampRadius(r, w, h);
  const int16_t innerW = static_cast<int16_t>(w - 2 * r);
  const int16_t innerH = static_cast<int16_t>(h - 2 * r);
  const int16_t left = static_cast<int16_t>(x + r);
  const int16_t right = static_cast<int16_t>(x + w - r - 1);
  const int16_t top = static_cast<int16_t>(y + r);
  const int16_t bottom = static_cast<int16_t>(y + h - r - 1);
  drawFastHLine(left, y, innerW, color);
  drawFastHLine(left, static_cast<int16_t>(y + h - 1), innerW, color);
  drawFastVLine(x, top, innerH, color);
  drawFastVLine(static_cast<int16_t>(x + w - 1), top, innerH, color);
  drawCircleHelper(left, top, r, 1, color);
  drawCircleHelper(right, top, r, 2, color);
  drawCircleHelper(right, bottom, r, 4, color);
  drawCircleHelper(left, bottom, r, 8, color);
}

void GFX_TFT::fillRoundRect(int16_t x, int16_t y, int16_t w, int16_t h, int16_t r, uint16_t color) {
  r = clampRadius(r, w, h);
  const int16_t stretch = static_cast<int16_t>(h - 2 * r - 1);
  fillRect(static_cast<int16_t>(x + r), y, static_cast<int16_t>(w - 2 * r), h, color);
  fillCircleHelper(static_cast<int16_t>(x + w - r - 1), static_cast<int16_t>(y + r), r, 1, stretch, color);
  fillCircleHelper(static_cast<int16_t>(x + r), static_cast<int16_t>(y + r), r, 2, stretch, color);
}

// ---- triangles -----------------------------------------------------------

void GFX_TFT::drawTriangle(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t color) {
  drawLine(x0, y0, x1, y1, color);
  drawLine(x1, y1, x2, y2, color);
  drawLine(x2, y2, x0, y0, color);
}

namespace {
// The run of one triangle row, a..b with a <= b, as drawFastHLine's
// arguments. drawFastHLine clips at column 0 and at the right edge anyway;
// doing it here first keeps the width within 16 bits for rows wider than
// 32767 pixels, and changes nothing for any narrower row.
void clipRow(int16_t &a, int16_t &b, int16_t width) {
  if (a < 0) {
    a = 0;
  }
  if (b > width) {
    b = width;
  }
}
}  // namespace

void GFX_TFT::fillTriangle(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t color) {
  if (y0 > y1) {
    _swap_int16_t(y0, y1);
    _swap_int16_t(x0, x1);
  }
  if (y1 > y2) {
    _swap_int16_t(y2, y1);
    _swap_int16_t(x2, x1);
  }
  if (y0 > y1) {
    _swap_int16_t(y0, y1);
    _swap_int16_t(x0, x1);
  }

  auto row = [this, color](int16_t a, int16_t b, int32_t y) {
    if (a > b) {
      _swap_int16_t(a, b);
    }
    clipRow(a, b, _width);
    drawFastHLine(a, static_cast<int16_t>(y), static_cast<int16_t>(b - a + 1), color);
  };

  if (y0 == y2) {
    int16_t a = x0;
    int16_t b = x0;
    if (x1 < a) {
      a = x1;
    } else if (x1 > b) {
      b = x1;
    }
    if (x2 < a) {
      a = x2;
    } else if (x2 > b) {
      b = x2;
    }
    row(a, b, y0);
    return;
  }

  const int16_t dx01 = static_cast<int16_t>(x1 - x0);
  const int16_t dy01 = static_cast<int16_t>(y1 - y0);
  const int16_t dx02 = static_cast<int16_t>(x2 - x0);
  const int16_t dy02 = static_cast<int16_t>(y2 - y0);
  const int16_t dx12 = static_cast<int16_t>(x2 - x1);
  const int16_t dy12 = static_cast<int16_t>(y2 - y1);
  int32_t sa = 0;
  int32_t sb = 0;

  // A flat bottom belongs to the upper part; otherwise row y1 starts the
  // lower part. An empty upper part (dy01 = 0) never divides.
  const int32_t last = (y1 == y2) ? y1 : y1 - 1;
  int32_t y = y0;
  for (; y <= last; y++) {
    const int16_t a = static_cast<int16_t>(x0 + sa / dy01);
    const int16_t b = static_cast<int16_t>(x0 + sb / dy02);
    sa += dx01;
    sb += dx02;
    row(a, b, y);
  }

  // An empty lower part (dy12 = 0) never divides either: the upper part
  // then ended at y2.
  sa = int32_t{dx12} * (y - y1);
  sb = int32_t{dx02} * (y - y0);
  for (; y <= y2; y++) {
    const int16_t a = static_cast<int16_t>(x1 + sa / dy12);
    const int16_t b = static_cast<int16_t>(x0 + sb / dy02);
    sa += dx12;
    sb += dx02;
    row(a, b, y);
  }
}

// ---- text ----------------------------------------------------------------

void GFX_TFT::setTextSize(uint8_t s) { setTextSize(s, s); }

void GFX_TFT::setTextSize(uint8_t s_x, uint8_t s_y) {
  textsize_x = (s_x > 0) ? s_x : 1;
  textsize_y = (s_y > 0) ? s_y : 1;
}

void GFX_TFT::setFont(const GFXfont *f) {
  if (f != nullptr && gfxFont == nullptr) {
    cursor_y = static_cast<int16_t>(cursor_y + kFontChangeRows);
  } else if (f == nullptr && gfxFont != nullptr) {
    cursor_y = static_cast<int16_t>(cursor_y - kFontChangeRows);
  }
  gfxFont = f;
}

bool GFX_TFT::layoutChar(uint8_t c, int16_t &cx, int16_t &cy, int16_t &gx, int16_t &gy) const {
  if (c == '\r') {
    return false;
  }
  const int16_t lineStep =
      static_cast<int16_t>(textsize_y * (gfxFont == nullptr ? kCellHeight : pgm_read_byte(&gfxFont->yAdvance)));
  auto newLine = [&] {
    cx = 0;
    cy = static_cast<int16_t>(cy + lineStep);
  };
  if (c == '\n') {
    newLine();
    return false;
  }

  if (gfxFont == nullptr) {
    const int16_t advance = static_cast<int16_t>(kCellWidth * textsize_x);
    if (wrap && int32_t{cx} + advance > _width) {
      newLine();
    }
    gx = cx;
    gy = cy;
    cx = static_cast<int16_t>(cx + advance);
    return true;
  }

  if (!inFont(gfxFont, c)) {
    return false;
  }
  const uint8_t first = pgm_read_byte(&gfxFont->first);
  const GlyphMetrics g = readGlyph(pgm_read_glyph_ptr(gfxFont, static_cast<uint8_t>(c - first)));
  bool drawn = false;
  if (g.width > 0 && g.height > 0) {
    if (wrap && int32_t{cx} + textsize_x * (g.xOffset + g.width) > _width) {
      newLine();
    }
    gx = cx;
    gy = cy;
    drawn = true;
  }
  cx = static_cast<int16_t>(cx + g.xAdvance * textsize_x);
  return drawn;
}

size_t GFX_TFT::write(uint8_t c) {
  int16_t gx = 0;
  int16_t gy = 0;
  if (layoutChar(c, cursor_x, cursor_y, gx, gy)) {
    drawChar(gx, gy, c, textcolor, textbgcolor, textsize_x, textsize_y);
  }
  return 1;
}

void GFX_TFT::drawChar(int16_t x, int16_t y, unsigned char c, uint16_t color, uint16_t bg, uint8_t size) {
  drawChar(x, y, c, color, bg, size, size);
}

void GFX_TFT::drawChar(int16_t x, int16_t y, unsigned char c, uint16_t color, uint16_t bg, uint8_t size_x,
                       uint8_t size_y) {
  const bool unit = size_x == 1 && size_y == 1;

  if (gfxFont == nullptr) {
    if (x >= _width || y >= _height || int32_t{x} + kCellWidth * size_x <= 0 ||
        int32_t{y} + kCellHeight * size_y <= 0) {
      return;
    }
    const bool opaque = bg != color;
    forBuiltinGlyph(builtinGlyph(c, _cp437), [&](int16_t i, int16_t j, bool set) {
      if (!set && !opaque) {
        return;
      }
      const uint16_t ink = set ? color : bg;
      if (unit) {
        writePixel(static_cast<uint16_t>(x + i), static_cast<uint16_t>(y + j), ink);
      } else {
        fillRect(static_cast<int16_t>(x + i * size_x), static_cast<int16_t>(y + j * size_y), size_x, size_y, ink);
      }
    });
    if (opaque) {
      if (unit) {
        drawFastVLine(static_cast<int16_t>(x + kGlyphColumns), y, kCellHeight, bg);
      } else {
        fillRect(static_cast<int16_t>(x + kGlyphColumns * size_x), y, size_x,
                 static_cast<int16_t>(kCellHeight * size_y), bg);
      }
    }
    return;
  }

  // A code the font does not cover has no glyph record to read.
  if (!inFont(gfxFont, c)) {
    return;
  }
  const uint8_t index = static_cast<uint8_t>(c - pgm_read_byte(&gfxFont->first));
  const GlyphMetrics g = readGlyph(pgm_read_glyph_ptr(gfxFont, index));
  // Scaled glyphs scale their offsets too.
  int16_t xo16 = 0;
  int16_t yo16 = 0;
  if (size_x > 1 || size_y > 1) {
    xo16 = g.xOffset;
    yo16 = g.yOffset;
  }
  forGlyphBits(gfxFont, g, [&](uint8_t xx, uint8_t yy) {
    if (unit) {
      writePixel(static_cast<uint16_t>(x + g.xOffset + xx), static_cast<uint16_t>(y + g.yOffset + yy), color);
    } else {
      fillRect(static_cast<int16_t>(x + (xo16 + xx) * size_x), static_cast<int16_t>(y + (yo16 + yy) * size_y), size_x,
               size_y, color);
    }
  });
}

// ---- measuring text ------------------------------------------------------

void GFX_TFT::Box::add(int32_t ax0, int32_t ay0, int32_t ax1, int32_t ay1) {
  if (x0 > x1) {
    x0 = ax0;
    y0 = ay0;
    x1 = ax1;
    y1 = ay1;
    return;
  }
  x0 = (ax0 < x0) ? ax0 : x0;
  y0 = (ay0 < y0) ? ay0 : y0;
  x1 = (ax1 > x1) ? ax1 : x1;
  y1 = (ay1 > y1) ? ay1 : y1;
}

void GFX_TFT::addCharBox(int16_t x, int16_t y, uint8_t c, Box &box) const {
  const int32_t sx = textsize_x;
  const int32_t sy = textsize_y;
  auto addBlock = [&](int32_t left, int32_t top) { box.add(left, top, left + sx - 1, top + sy - 1); };

  if (gfxFont == nullptr) {
    if (x >= _width || y >= _height || x + kCellWidth * sx <= 0 || y + kCellHeight * sy <= 0) {
      return;
    }
    if (textbgcolor != textcolor) {
      box.add(x, y, x + kCellWidth * sx - 1, y + kCellHeight * sy - 1);
      return;
    }
    forBuiltinGlyph(builtinGlyph(c, _cp437), [&](int16_t i, int16_t j, bool set) {
      if (set) {
        addBlock(x + i * sx, y + j * sy);
      }
    });
    return;
  }

  // layoutChar hands over only codes of the font.
  const uint8_t index = static_cast<uint8_t>(c - pgm_read_byte(&gfxFont->first));
  const GlyphMetrics g = readGlyph(pgm_read_glyph_ptr(gfxFont, index));
  forGlyphBits(gfxFont, g,
               [&](uint8_t xx, uint8_t yy) { addBlock(x + (g.xOffset + xx) * sx, y + (g.yOffset + yy) * sy); });
}

void GFX_TFT::getTextBounds(const char *str, int16_t x, int16_t y, int16_t *x1, int16_t *y1, uint16_t *w, uint16_t *h) {
  Box box{1, 1, 0, 0};
  int16_t cx = x;
  int16_t cy = y;
  for (const char *p = str; p != nullptr && *p != '\0'; ++p) {
    const uint8_t c = static_cast<uint8_t>(*p);
    int16_t gx = 0;
    int16_t gy = 0;
    if (layoutChar(c, cx, cy, gx, gy)) {
      addCharBox(gx, gy, c, box);
    }
  }
  const bool empty = box.x0 > box.x1;
  if (x1 != nullptr) {
    *x1 = empty ? x : static_cast<int16_t>(box.x0);
  }
  if (y1 != nullptr) {
    *y1 = empty ? y : static_cast<int16_t>(box.y0);
  }
  if (w != nullptr) {
    *w = empty ? 0 : static_cast<uint16_t>(box.x1 - box.x0 + 1);
  }
  if (h != nullptr) {
    *h = empty ? 0 : static_cast<uint16_t>(box.y1 - box.y0 + 1);
  }
}
