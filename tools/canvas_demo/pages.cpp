#include "pages.h"

#include "panel.h"
#include "panel_pages.h"

namespace canvasdemo {

namespace {

// The four rotations of one 200 x 150 panel, side by side as the panel is
// wired: rotations 1 and 3 show their content turned.
Image renderShapes() {
    constexpr int16_t kW = 200, kH = 150;
    constexpr int kGap = 6;
    Image page(2 * kW + 3 * kGap, 2 * kH + 3 * kGap, COLOR_BLACK);
    for (uint8_t rot = 0; rot < 4; ++rot) {
        FrameBuffer fb(kW, kH);
        fb.setRotation(rot);
        panelpages::drawShapes(fb);
        page.blit(fb.panel(), kGap + (rot % 2) * (kW + kGap), kGap + (rot / 2) * (kH + kGap));
    }
    return page;
}

// ---- text ----------------------------------------------------------------------

Image renderFontGrid() {
    FrameBuffer fb(2 * 146 + 12, 196, COLOR_BLACK);
    panelpages::fontGrid(fb, 6, 4, false);
    panelpages::fontGrid(fb, 6 + 146, 4, true);
    return fb.panel();
}

Image renderTextSizes() {
    FrameBuffer fb(360, 200, COLOR_BLACK);
    panelpages::stripes(fb);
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

Image renderTextFonts() {
    FrameBuffer fb(320, 240, COLOR_BLACK);
    panelpages::drawTextFonts(fb);
    return fb.panel();
}

}  // namespace

const std::vector<Page> &pages() {
    static const std::vector<Page> all = [] {
        std::vector<Page> list = {
            {"canvas-demo", renderShapes},
            {"text-font", renderFontGrid},
            {"text-sizes", renderTextSizes},
            {"text-fonts", renderTextFonts},
        };
        for (const panelpages::Page &page : panelpages::kPages) {
            list.push_back({page.name, [&page] { return renderPanelPage(page); }});
        }
        return list;
    }();
    return all;
}

}  // namespace canvasdemo
