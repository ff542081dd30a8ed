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
  panelpages::textSizesOnStripes(fb, " opaque", " transparent", 240);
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
