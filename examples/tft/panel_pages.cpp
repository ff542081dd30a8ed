#include "panel_pages.h"

#include <algorithm>

#include "Fonts/DejaVuSans12.h"
#include "Fonts/DejaVuSans9.h"

namespace panelpages {

namespace {

constexpr uint16_t kPanelBg = COLOR_MIDNIGHT_BLUE;
constexpr uint16_t kFrame = COLOR_DIM_GRAY;
// The bitmap cells are cut to this side, so their rows fit a buffer on the
// stack (54 pixels on the panel, 31 in the host's small shapes page).
constexpr int16_t kMaxBitmapSide = 64;

// One cell of the shapes grid: its top left and the side of the square that
// fits in it, with a small margin.
struct Cell {
  int16_t x, y, s;
  int16_t cx() const { return static_cast<int16_t>(x + s / 2); }
  int16_t cy() const { return static_cast<int16_t>(y + s / 2); }
};

// Row j of a side x side gradient: red across, green down, blue against red.
void gradientRow(uint16_t *row, int16_t side, int16_t j) {
  for (int i = 0; i < side; ++i) {
    const unsigned r = static_cast<unsigned>(31 * i / (side - 1));
    const unsigned g = static_cast<unsigned>(63 * j / (side - 1));
    const unsigned b = 31 - r;
    row[i] = static_cast<uint16_t>((r << 11) | (g << 5) | b);
  }
}

// Row j of a disc as a 1-bit mask, leftmost pixel in the top bit.
void discMaskRow(uint8_t *mask, int16_t side, int16_t j) {
  const int bw = (side + 7) / 8;
  std::fill(mask, mask + bw, 0);
  const int c2 = side - 1;  // twice the centre
  for (int i = 0; i < side; ++i) {
    const int dx = 2 * i - c2, dy = 2 * j - c2;
    if (dx * dx + dy * dy <= side * side) {
      mask[i / 8] = static_cast<uint8_t>(mask[i / 8] | (0x80 >> (i % 8)));
    }
  }
}

// Centres (align 0) or right-aligns one line by its measured box, in the
// current colours, and frames the box.
void placed(GFX_TFT &g, const char *text, int16_t baseline, int align) {
  int16_t x1 = 0, y1 = 0;
  uint16_t w = 0, h = 0;
  g.getTextBounds(text, 0, baseline, &x1, &y1, &w, &h);
  const int16_t left =
      align == 0 ? static_cast<int16_t>((g.getWidth() - w) / 2) : static_cast<int16_t>(g.getWidth() - 4 - w);
  const int16_t x = static_cast<int16_t>(left - x1);
  g.setCursor(static_cast<uint16_t>(x), static_cast<uint16_t>(baseline));
  g.print(text);
  g.drawRect(static_cast<int16_t>(x + x1 - 1), static_cast<int16_t>(y1 - 1), static_cast<int16_t>(w + 2),
             static_cast<int16_t>(h + 2), COLOR_DIM_GRAY);
}

// ---- the panel's text pages ----------------------------------------------------

// Rotation 3, 320 x 240: both code layouts of the built-in font, and a line
// of it at two sizes.
void builtinText(GFX_TFT &g) {
  g.fillScreen(COLOR_BLACK);
  fontGrid(g, 6, 4, false);
  fontGrid(g, 6 + 146, 4, true);
  g.setTextSize(2);
  g.setTextColor(COLOR_YELLOW, COLOR_NAVY);
  g.setCursor(6, 200);
  g.print("Size 2 opaque");
  g.setTextSize(1);
  g.setTextColor(COLOR_LIGHT_GREEN);
  g.setCursor(176, 200);
  g.print("size 1, transparent,");
  g.setCursor(176, 210);
  g.print("over a frame:");
  g.drawRect(174, 198, 124, 22, COLOR_DIM_GRAY);
  g.setTextColor(COLOR_BLACK, COLOR_LIGHT_GRAY);
  g.setCursor(6, 224);
  g.print("0123456789 !\"#$%&'()*+,-./:;<=>?@ [\\]^_`{|}~");
}

// Rotation 0, 240 x 320: sizes, stretched text, wrapping and line ends on
// stripes.
void textSizes(GFX_TFT &g) {
  g.fillScreen(COLOR_BLACK);
  textSizesOnStripes(g, " on bg", " clear", 120);

  g.setTextSize(4);
  g.setTextColor(COLOR_WHITE, COLOR_DARK_RED);
  g.setCursor(4, 236);
  g.print("Big 4");
  g.setTextSize(2, 3);
  g.setTextColor(COLOR_CYAN);
  g.setCursor(140, 236);
  g.print("2x3");
  g.setTextSize(2);
  g.setTextColor(COLOR_GOLD);
  g.cp437(true);
  g.setCursor(4, 284);
  for (unsigned char c = 0xB0; c < 0xC0; ++c) {
    g.print(static_cast<char>(c));
  }
  g.cp437(false);
}

void shapesPage(GFX_TFT &g) { drawShapes(g); }

}  // namespace

const Page kPages[kPageCount] = {
    {"panel-shapes-rot0", 0, shapesPage},   {"panel-shapes-rot1", 1, shapesPage},
    {"panel-shapes-rot2", 2, shapesPage},   {"panel-shapes-rot3", 3, shapesPage},
    {"panel-text-builtin", 3, builtinText}, {"panel-text-sizes", 0, textSizes},
    {"panel-text-fonts", 1, drawTextFonts},
};

void drawPage(GFX_TFT &g, const Page &page) {
  g.setRotation(page.rotation);
  g.setFont(nullptr);
  g.setTextSize(1);
  g.setTextColor(COLOR_WHITE);
  g.setTextWrap(true);
  g.cp437(false);
  g.setCursor(0, 0);
  page.draw(g);
}

// ---- shapes ------------------------------------------------------------------

void drawShapes(GFX_TFT &g) {
  const int16_t W = g.getWidth(), H = g.getHeight();
  g.fillScreen(kPanelBg);
  const int16_t cw = static_cast<int16_t>(W / 4), ch = static_cast<int16_t>(H / 4);
  const int16_t side = static_cast<int16_t>(std::min(cw, ch) - 6);
  auto cell = [&](int n) {
    const int16_t col = static_cast<int16_t>(n % 4), row = static_cast<int16_t>(n / 4);
    return Cell{static_cast<int16_t>(col * cw + (cw - side) / 2), static_cast<int16_t>(row * ch + (ch - side) / 2),
                side};
  };
  const int16_t s = side, r = static_cast<int16_t>(side / 2);

  // 0: which rotation this is, and an arrow to the logical top.
  {
    const Cell c = cell(0);
    g.setTextColor(COLOR_WHITE);
    g.setTextSize(1);
    g.setCursor(static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y));
    g.print("rot ");
    g.print(static_cast<int>(g.getRotation()));
    g.fillTriangle(c.cx(), static_cast<int16_t>(c.y + 12), static_cast<int16_t>(c.cx() - 6),
                   static_cast<int16_t>(c.y + s - 1), static_cast<int16_t>(c.cx() + 6),
                   static_cast<int16_t>(c.y + s - 1), COLOR_GOLD);
  }
  // 1: single pixels.
  {
    const Cell c = cell(1);
    for (int16_t j = 0; j < s; j += 3) {
      for (int16_t i = static_cast<int16_t>(j % 2); i < s; i += 3) {
        g.drawPixel(static_cast<uint16_t>(c.x + i), static_cast<uint16_t>(c.y + j), COLOR_LIGHT_GREEN);
      }
    }
  }
  // 2: lines in every direction.
  {
    const Cell c = cell(2);
    for (int16_t k = 0; k < s; k += 4) {
      g.drawLine(c.cx(), c.cy(), static_cast<int16_t>(c.x + k), c.y, COLOR_ORANGE);
      g.drawLine(c.cx(), c.cy(), static_cast<int16_t>(c.x + s - 1 - k), static_cast<int16_t>(c.y + s - 1),
                 COLOR_ORANGE);
      g.drawLine(c.cx(), c.cy(), c.x, static_cast<int16_t>(c.y + s - 1 - k), COLOR_YELLOW);
      g.drawLine(c.cx(), c.cy(), static_cast<int16_t>(c.x + s - 1), static_cast<int16_t>(c.y + k), COLOR_YELLOW);
    }
  }
  // 3: horizontal and vertical runs.
  {
    const Cell c = cell(3);
    for (int16_t k = 0; k < s; k += 4) {
      g.drawFastHLine(c.x, static_cast<int16_t>(c.y + k), static_cast<int16_t>(s - k), COLOR_CYAN);
      g.drawFastVLine(static_cast<int16_t>(c.x + k), static_cast<int16_t>(c.y + s - 1 - k / 2),
                      static_cast<int16_t>(k / 2 + 1), COLOR_MAGENTA);
    }
  }
  // 4, 5: rectangles.
  {
    const Cell c = cell(4);
    for (int16_t k = 0; k < r; k += 3) {
      g.drawRect(static_cast<int16_t>(c.x + k), static_cast<int16_t>(c.y + k), static_cast<int16_t>(s - 2 * k),
                 static_cast<int16_t>(s - 2 * k), k % 2 ? COLOR_WHITE : COLOR_TOMATO);
    }
    const Cell d = cell(5);
    g.fillRect(d.x, d.y, s, static_cast<int16_t>(s / 2), COLOR_STEEL_BLUE);
    g.fillRect(static_cast<int16_t>(d.x + s / 4), static_cast<int16_t>(d.y + s / 4), static_cast<int16_t>(s / 2),
               static_cast<int16_t>(s * 3 / 4), COLOR_SALMON);
  }
  // 6, 7: circles.
  {
    const Cell c = cell(6);
    for (int16_t k = 1; k <= r; k += 3) {
      g.drawCircle(c.cx(), c.cy(), k, k % 2 ? COLOR_AQUA : COLOR_VIOLET);
    }
    const Cell d = cell(7);
    g.fillCircle(d.cx(), d.cy(), r, COLOR_CRIMSON);
    g.fillCircle(d.cx(), d.cy(), static_cast<int16_t>(r / 2), COLOR_GOLD);
  }
  // 8, 9: quarter arcs and half discs.
  {
    const Cell c = cell(8);
    const uint16_t colours[4] = {COLOR_RED, COLOR_LIME, COLOR_BLUE, COLOR_YELLOW};
    for (int q = 0; q < 4; ++q) {
      for (int16_t k = 2; k <= r; k += 4) {
        g.drawCircleHelper(c.cx(), c.cy(), k, static_cast<uint8_t>(1 << q), colours[q]);
      }
    }
    const Cell d = cell(9);
    g.fillCircleHelper(static_cast<int16_t>(d.cx() + 1), static_cast<int16_t>(d.y + r / 2), static_cast<int16_t>(r / 2),
                       1, static_cast<int16_t>(r), COLOR_ORANGE_RED);
    g.fillCircleHelper(static_cast<int16_t>(d.cx() - 1), static_cast<int16_t>(d.y + r / 2), static_cast<int16_t>(r / 2),
                       2, static_cast<int16_t>(r), COLOR_DODGER_BLUE);
  }
  // 10, 11: rounded rectangles (the second radius is clamped).
  {
    const Cell c = cell(10);
    g.drawRoundRect(c.x, c.y, s, static_cast<int16_t>(s * 2 / 3), static_cast<int16_t>(s / 5), COLOR_PALE_GREEN);
    g.drawRoundRect(static_cast<int16_t>(c.x + s / 3), static_cast<int16_t>(c.y + s / 2),
                    static_cast<int16_t>(s * 2 / 3), static_cast<int16_t>(s / 2), 100, COLOR_KHAKI);
    const Cell d = cell(11);
    g.fillRoundRect(d.x, d.y, s, s, static_cast<int16_t>(s / 4), COLOR_SEA_GREEN);
    g.fillRoundRect(static_cast<int16_t>(d.x + 4), static_cast<int16_t>(d.y + 4), static_cast<int16_t>(s - 8),
                    static_cast<int16_t>(s / 3), 100, COLOR_PLUM);
  }
  // 12, 13: triangles.
  {
    const Cell c = cell(12);
    g.drawTriangle(c.x, static_cast<int16_t>(c.y + s - 1), c.cx(), c.y, static_cast<int16_t>(c.x + s - 1),
                   static_cast<int16_t>(c.y + s - 1), COLOR_WHITE);
    g.drawTriangle(static_cast<int16_t>(c.x + 3), static_cast<int16_t>(c.y + 2), static_cast<int16_t>(c.x + s / 3),
                   static_cast<int16_t>(c.y + s - 3), static_cast<int16_t>(c.x + s - 2), c.cy(), COLOR_HOT_PINK);
    const Cell d = cell(13);
    g.fillTriangle(d.x, d.y, static_cast<int16_t>(d.x + s - 1), static_cast<int16_t>(d.y + s / 3),
                   static_cast<int16_t>(d.x + s / 4), static_cast<int16_t>(d.y + s - 1), COLOR_CHARTREUSE);
    g.fillTriangle(static_cast<int16_t>(d.x + s - 1), static_cast<int16_t>(d.y + s - 1), d.cx(), d.cy(),
                   static_cast<int16_t>(d.x + s - 1), static_cast<int16_t>(d.y + s / 2), COLOR_DEEP_PINK);
  }
  // 14, 15: a colour bitmap, and the same through a disc mask, one row at
  // a time: the pixels and their order are those of the whole bitmap.
  {
    const int16_t b = std::min(s, kMaxBitmapSide);
    uint16_t row[kMaxBitmapSide];
    uint8_t mask[(kMaxBitmapSide + 7) / 8];
    const Cell c = cell(14);
    for (int16_t j = 0; j < b; ++j) {
      gradientRow(row, b, j);
      g.drawRGBBitmap(c.x, static_cast<int16_t>(c.y + j), row, b, 1);
    }
    const Cell d = cell(15);
    for (int16_t j = 0; j < b; ++j) {
      gradientRow(row, b, j);
      discMaskRow(mask, b, j);
      g.drawRGBBitmap(d.x, static_cast<int16_t>(d.y + j), row, mask, b, 1);
    }
  }
  // A frame along the logical edges through the clipped run: it starts
  // left of the area and ends right of it.
  g.drawFastHLine(-10, 0, static_cast<int16_t>(W + 20), kFrame);
  g.drawFastHLine(-10, static_cast<int16_t>(H - 1), static_cast<int16_t>(W + 20), kFrame);
  g.drawFastVLine(0, 0, H, kFrame);
  g.drawFastVLine(static_cast<int16_t>(W - 1), 0, H, kFrame);
}

// ---- text pieces ---------------------------------------------------------------

void stripes(GFX_TFT &g) {
  const int16_t W = g.getWidth(), H = g.getHeight();
  for (int16_t k = static_cast<int16_t>(-H); k < W; k += 6) {
    g.drawLine(k, 0, static_cast<int16_t>(k + H), H, COLOR_DARK_SLATE_GRAY);
  }
}

void textSizesOnStripes(GFX_TFT &g, const char *on_bg, const char *clear, uint16_t wrap_x) {
  stripes(g);
  int16_t y = 4;
  for (uint8_t size = 1; size <= 3; ++size) {
    g.setTextSize(size);
    g.setCursor(4, static_cast<uint16_t>(y));
    g.setTextColor(COLOR_YELLOW, COLOR_NAVY);
    g.print("Size ");
    g.print(static_cast<int>(size));
    g.print(on_bg);
    g.setCursor(4, static_cast<uint16_t>(y + 9 * size));
    g.setTextColor(COLOR_YELLOW);
    g.print("Size ");
    g.print(static_cast<int>(size));
    g.print(clear);
    y = static_cast<int16_t>(y + 18 * size + 4);
  }
  g.setTextSize(3, 1);
  g.setCursor(4, static_cast<uint16_t>(y));
  g.setTextColor(COLOR_BLACK, COLOR_LIGHT_GREEN);
  g.print("wide 3x1");
  g.setTextSize(1, 2);
  g.setCursor(160, static_cast<uint16_t>(y - 4));
  g.setTextColor(COLOR_BLACK, COLOR_LIGHT_SKY_BLUE);
  g.print("tall 1x2");
  y = static_cast<int16_t>(y + 14);

  g.setTextSize(1);
  g.setTextColor(COLOR_WHITE);
  g.setCursor(wrap_x, static_cast<uint16_t>(y));
  g.print("Wrapping on: this sentence runs into the right edge and goes on at the left of the next line.");
  g.setTextWrap(false);
  g.setTextColor(COLOR_ORANGE);
  g.setCursor(wrap_x, static_cast<uint16_t>(g.getCursorY() + 12));
  g.print("Wrapping off: cut at the right edge.");
  g.setTextWrap(true);
  g.setTextColor(COLOR_PINK, COLOR_BLACK);
  g.setCursor(0, static_cast<uint16_t>(g.getCursorY() + 12));
  g.print("Line ends:\r\n  println, then \"\\n\" ->\n  and on.");
}

void fontGrid(GFX_TFT &g, int16_t x0, int16_t y0, bool cp437) {
  static const char kHex[] = "0123456789ABCDEF";
  g.setTextColor(COLOR_GOLD);
  g.setCursor(static_cast<uint16_t>(x0), static_cast<uint16_t>(y0));
  g.print(cp437 ? "cp437 on" : "cp437 off");
  const int16_t gx = static_cast<int16_t>(x0 + 10), gy = static_cast<int16_t>(y0 + 22);
  for (int16_t k = 0; k < 16; ++k) {
    g.drawChar(static_cast<int16_t>(gx + 8 * k + 1), static_cast<int16_t>(gy - 11), kHex[k], COLOR_SILVER, COLOR_SILVER,
               1);
    g.drawChar(x0, static_cast<int16_t>(gy + 10 * k + 1), kHex[k], COLOR_SILVER, COLOR_SILVER, 1);
  }
  g.cp437(cp437);
  for (int code = 0; code < 256; ++code) {
    const int16_t x = static_cast<int16_t>(gx + 8 * (code % 16)), y = static_cast<int16_t>(gy + 10 * (code / 16));
    g.fillRect(x, y, 8, 10, COLOR_NAVY);
    g.drawChar(static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), static_cast<unsigned char>(code), COLOR_WHITE,
               COLOR_NAVY, 1);
  }
  g.cp437(false);
}

void drawTextFonts(GFX_TFT &g) {
  g.fillScreen(COLOR_BLACK);
  const char *paragraph =
      "Tamsel draws text in proportional fonts too: each glyph has its own width, "
      "offset and advance, and lines wrap at the right edge of the display.";
  struct Entry {
    const GFXfont *font;
    const char *name;
    uint16_t colour;
  };
  const Entry entries[] = {{&DejaVuSans9, "DejaVu Sans 9", COLOR_LIGHT_CYAN},
                           {&DejaVuSans12, "DejaVu Sans 12", COLOR_WHEAT}};
  int16_t y = 2;
  for (const Entry &e : entries) {
    g.setFont(nullptr);
    g.setTextColor(COLOR_GOLD);
    g.setCursor(2, static_cast<uint16_t>(y));
    g.print(e.name);
    g.setFont(e.font);
    g.setCursor(2, static_cast<uint16_t>(y + 10 + e.font->yAdvance));
    g.setTextColor(e.colour);
    g.print(paragraph);
    y = static_cast<int16_t>(g.getCursorY() + 8);
  }
  g.setFont(&DejaVuSans9);
  g.setTextSize(2);
  g.setTextColor(COLOR_SALMON);
  g.setCursor(2, static_cast<uint16_t>(y + 18));
  g.print("Scaled x2");
  g.setTextSize(1);
  y = static_cast<int16_t>(y + 44);
  g.setFont(&DejaVuSans12);
  g.setTextColor(COLOR_WHITE);
  placed(g, "centred by its measured box", y, 0);
  g.setFont(&DejaVuSans9);
  g.setTextColor(COLOR_LIGHT_GREEN);
  placed(g, "right-aligned, gjpqy", static_cast<int16_t>(y + 20), 1);
  g.setFont(nullptr);
  g.setTextColor(COLOR_BLACK, COLOR_LIGHT_GRAY);
  placed(g, "built-in font, opaque", static_cast<int16_t>(y + 30), 0);
}

}  // namespace panelpages
