#include "pages.h"

#include <algorithm>
#include <cstring>

#include "Fonts/DejaVuSans12.h"
#include "Fonts/DejaVuSans9.h"

namespace canvasdemo {

namespace {

constexpr uint16_t kPanelBg = COLOR_MIDNIGHT_BLUE;
constexpr uint16_t kFrame = COLOR_DIM_GRAY;

// ---- shapes ------------------------------------------------------------------

// One cell of the shapes grid: its top left and the side of the square that
// fits in it, with a small margin.
struct Cell {
    int16_t x, y, s;
    int16_t cx() const { return static_cast<int16_t>(x + s / 2); }
    int16_t cy() const { return static_cast<int16_t>(y + s / 2); }
};

std::vector<uint16_t> gradient(int16_t side) {
    std::vector<uint16_t> bmp(static_cast<size_t>(side * side));
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const unsigned r = static_cast<unsigned>(31 * i / (side - 1));
            const unsigned g = static_cast<unsigned>(63 * j / (side - 1));
            const unsigned b = 31 - r;
            bmp[static_cast<size_t>(j * side + i)] = static_cast<uint16_t>((r << 11) | (g << 5) | b);
        }
    }
    return bmp;
}

// A disc as a 1-bit mask, rows of (side + 7) / 8 bytes, leftmost pixel in the top bit.
std::vector<uint8_t> discMask(int16_t side) {
    const int bw = (side + 7) / 8;
    std::vector<uint8_t> mask(static_cast<size_t>(bw * side), 0);
    const int c2 = side - 1;  // twice the centre
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const int dx = 2 * i - c2, dy = 2 * j - c2;
            if (dx * dx + dy * dy <= side * side) {
                mask[static_cast<size_t>(j * bw + i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
            }
        }
    }
    return mask;
}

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
            g.drawLine(c.cx(), c.cy(), static_cast<int16_t>(c.x + s - 1), static_cast<int16_t>(c.y + k),
                       COLOR_YELLOW);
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
        g.fillCircleHelper(static_cast<int16_t>(d.cx() + 1), static_cast<int16_t>(d.y + r / 2),
                           static_cast<int16_t>(r / 2), 1, static_cast<int16_t>(r), COLOR_ORANGE_RED);
        g.fillCircleHelper(static_cast<int16_t>(d.cx() - 1), static_cast<int16_t>(d.y + r / 2),
                           static_cast<int16_t>(r / 2), 2, static_cast<int16_t>(r), COLOR_DODGER_BLUE);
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
    // 14, 15: a colour bitmap, and the same through a disc mask.
    {
        const std::vector<uint16_t> bmp = gradient(s);
        const std::vector<uint8_t> mask = discMask(s);
        const Cell c = cell(14);
        g.drawRGBBitmap(c.x, c.y, bmp.data(), s, s);
        const Cell d = cell(15);
        g.drawRGBBitmap(d.x, d.y, bmp.data(), mask.data(), s, s);
    }
    // A frame along the logical edges through the clipped run: it starts
    // left of the area and ends right of it.
    g.drawFastHLine(-10, 0, static_cast<int16_t>(W + 20), kFrame);
    g.drawFastHLine(-10, static_cast<int16_t>(H - 1), static_cast<int16_t>(W + 20), kFrame);
    g.drawFastVLine(0, 0, H, kFrame);
    g.drawFastVLine(static_cast<int16_t>(W - 1), 0, H, kFrame);
}

// The four rotations of one 200 x 150 panel, side by side as the panel is
// wired: rotations 1 and 3 show their content turned.
Image renderShapes() {
    constexpr int16_t kW = 200, kH = 150;
    constexpr int kGap = 6;
    Image page(2 * kW + 3 * kGap, 2 * kH + 3 * kGap, COLOR_BLACK);
    for (uint8_t rot = 0; rot < 4; ++rot) {
        FrameBuffer fb(kW, kH);
        fb.setRotation(rot);
        drawShapes(fb);
        page.blit(fb.panel(), kGap + (rot % 2) * (kW + kGap), kGap + (rot / 2) * (kH + kGap));
    }
    return page;
}

// ---- text ----------------------------------------------------------------------

// A background that shows whether text is transparent.
void stripes(GFX_TFT &g) {
    const int16_t W = g.getWidth(), H = g.getHeight();
    for (int16_t k = static_cast<int16_t>(-H); k < W; k += 6) {
        g.drawLine(k, 0, static_cast<int16_t>(k + H), H, COLOR_DARK_SLATE_GRAY);
    }
}

const char kHex[] = "0123456789ABCDEF";

// The 256 codes of the built-in font as a 16 x 16 grid, row = high digit.
void fontGrid(GFX_TFT &g, int16_t x0, int16_t y0, bool cp437) {
    g.setTextColor(COLOR_GOLD);
    g.setCursor(static_cast<uint16_t>(x0), static_cast<uint16_t>(y0));
    g.print(cp437 ? "cp437 on" : "cp437 off");
    const int16_t gx = static_cast<int16_t>(x0 + 10), gy = static_cast<int16_t>(y0 + 22);
    for (int16_t k = 0; k < 16; ++k) {
        g.drawChar(static_cast<int16_t>(gx + 8 * k + 1), static_cast<int16_t>(gy - 11), kHex[k], COLOR_SILVER,
                   COLOR_SILVER, 1);
        g.drawChar(x0, static_cast<int16_t>(gy + 10 * k + 1), kHex[k], COLOR_SILVER, COLOR_SILVER, 1);
    }
    g.cp437(cp437);
    for (int code = 0; code < 256; ++code) {
        const int16_t x = static_cast<int16_t>(gx + 8 * (code % 16)), y = static_cast<int16_t>(gy + 10 * (code / 16));
        g.fillRect(x, y, 8, 10, COLOR_NAVY);
        g.drawChar(static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), static_cast<unsigned char>(code),
                   COLOR_WHITE, COLOR_NAVY, 1);
    }
    g.cp437(false);
}

Image renderFontGrid() {
    FrameBuffer fb(2 * 146 + 12, 196, COLOR_BLACK);
    fontGrid(fb, 6, 4, false);
    fontGrid(fb, 6 + 146, 4, true);
    return fb.panel();
}

Image renderTextSizes() {
    FrameBuffer fb(360, 200, COLOR_BLACK);
    stripes(fb);
    int16_t y = 4;
    for (uint8_t size = 1; size <= 3; ++size) {
        fb.setTextSize(size);
        fb.setCursor(4, static_cast<uint16_t>(y));
        fb.setTextColor(COLOR_YELLOW, COLOR_NAVY);
        fb.print("Size ");
        fb.print(static_cast<int>(size));
        fb.print(" opaque");
        fb.setCursor(4, static_cast<uint16_t>(y + 9 * size));
        fb.setTextColor(COLOR_YELLOW);
        fb.print("Size ");
        fb.print(static_cast<int>(size));
        fb.print(" transparent");
        y = static_cast<int16_t>(y + 18 * size + 4);
    }
    fb.setTextSize(3, 1);
    fb.setCursor(4, static_cast<uint16_t>(y));
    fb.setTextColor(COLOR_BLACK, COLOR_LIGHT_GREEN);
    fb.print("wide 3x1");
    fb.setTextSize(1, 2);
    fb.setCursor(160, static_cast<uint16_t>(y - 4));
    fb.setTextColor(COLOR_BLACK, COLOR_LIGHT_SKY_BLUE);
    fb.print("tall 1x2");
    y = static_cast<int16_t>(y + 14);

    fb.setTextSize(1);
    fb.setTextColor(COLOR_WHITE);
    fb.setCursor(240, static_cast<uint16_t>(y));
    fb.print("Wrapping on: this sentence runs into the right edge and goes on at the left of the next line.");
    fb.setTextWrap(false);
    fb.setTextColor(COLOR_ORANGE);
    fb.setCursor(240, static_cast<uint16_t>(fb.getCursorY() + 12));
    fb.print("Wrapping off: cut at the right edge.");
    fb.setTextWrap(true);
    fb.setTextColor(COLOR_PINK, COLOR_BLACK);
    fb.setCursor(0, static_cast<uint16_t>(fb.getCursorY() + 12));
    fb.print("Line ends:\r\n  println, then \"\\n\" ->\n  and on.");
    return fb.panel();
}

// Centres (align 0) or right-aligns one line by its measured box, in the
// current colours, and frames the box.
void placed(GFX_TFT &g, const char *text, int16_t baseline, int align) {
    int16_t x1 = 0, y1 = 0;
    uint16_t w = 0, h = 0;
    g.getTextBounds(text, 0, baseline, &x1, &y1, &w, &h);
    const int16_t left = align == 0 ? static_cast<int16_t>((g.getWidth() - w) / 2)
                                    : static_cast<int16_t>(g.getWidth() - 4 - w);
    const int16_t x = static_cast<int16_t>(left - x1);
    g.setCursor(static_cast<uint16_t>(x), static_cast<uint16_t>(baseline));
    g.print(text);
    g.drawRect(static_cast<int16_t>(x + x1 - 1), static_cast<int16_t>(y1 - 1), static_cast<int16_t>(w + 2),
               static_cast<int16_t>(h + 2), COLOR_DIM_GRAY);
}

Image renderTextFonts() {
    FrameBuffer fb(320, 240, COLOR_BLACK);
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
        fb.setFont(nullptr);
        fb.setTextColor(COLOR_GOLD);
        fb.setCursor(2, static_cast<uint16_t>(y));
        fb.print(e.name);
        fb.setFont(e.font);
        fb.setCursor(2, static_cast<uint16_t>(y + 10 + e.font->yAdvance));
        fb.setTextColor(e.colour);
        fb.print(paragraph);
        y = static_cast<int16_t>(fb.getCursorY() + 8);
    }
    fb.setFont(&DejaVuSans9);
    fb.setTextSize(2);
    fb.setTextColor(COLOR_SALMON);
    fb.setCursor(2, static_cast<uint16_t>(y + 18));
    fb.print("Scaled x2");
    fb.setTextSize(1);
    y = static_cast<int16_t>(y + 44);
    fb.setFont(&DejaVuSans12);
    fb.setTextColor(COLOR_WHITE);
    placed(fb, "centred by its measured box", y, 0);
    fb.setFont(&DejaVuSans9);
    fb.setTextColor(COLOR_LIGHT_GREEN);
    placed(fb, "right-aligned, gjpqy", static_cast<int16_t>(y + 20), 1);
    fb.setFont(nullptr);
    fb.setTextColor(COLOR_BLACK, COLOR_LIGHT_GRAY);
    placed(fb, "built-in font, opaque", static_cast<int16_t>(y + 30), 0);
    return fb.panel();
}

}  // namespace

const std::vector<Page> &pages() {
    static const std::vector<Page> all = {
        {"canvas-demo", renderShapes},
        {"text-font", renderFontGrid},
        {"text-sizes", renderTextSizes},
        {"text-fonts", renderTextFonts},
    };
    return all;
}

}  // namespace canvasdemo
