// The measured work of the canvas figures. Each figure_* function is one
// measurement; figures.sh runs this program under callgrind once per
// function, collecting only inside it (--toggle-collect), and compares each
// canvas operation with a plain loop that calls the virtual drawPixel once
// per pixel on the same framebuffer driver.
//   canvas_figures <measurement>      run one measurement
//   canvas_figures --pixels           print the pixel counts the loops need
#include <cstdio>
#include <cstring>

#include "framebuffer.h"

namespace {

constexpr int16_t kW = 320;
constexpr int16_t kH = 240;

// Counts the pixels an operation writes.
struct Counter : GFX_TFT {
  Counter() : GFX_TFT(kW, kH) {}
  void drawPixel(uint16_t, uint16_t, uint16_t) override { ++n; }
  long n = 0;
};

long circlePixels() {
  Counter c;
  c.fillCircle(160, 120, 100, 1);
  return c.n;
}

// Counted before any measurement starts, so no loop pays for it.
long g_circlePixels = 0;

}  // namespace

extern "C" {

// The reference: `count` virtual drawPixel calls, whole columns first and
// then the rest of one column, so the loops stay as plain as the screen's.
__attribute__((noinline)) void pixel_loop(GFX_TFT &g, long count) {
  const uint16_t columns = static_cast<uint16_t>(count / kH);
  const uint16_t rest = static_cast<uint16_t>(count % kH);
  for (uint16_t x = 0; x < columns; ++x) {
    for (uint16_t y = 0; y < kH; ++y) {
      g.drawPixel(x, y, 0x1234);
    }
  }
  for (uint16_t y = 0; y < rest; ++y) {
    g.drawPixel(columns, y, 0x1234);
  }
}

__attribute__((noinline)) void figure_fillScreen(GFX_TFT &g) { g.fillScreen(0x1234); }
// The whole screen needs no count: the plainest loop there is.
__attribute__((noinline)) void figure_screenLoop(GFX_TFT &g) {
  for (uint16_t x = 0; x < kW; ++x) {
    for (uint16_t y = 0; y < kH; ++y) {
      g.drawPixel(x, y, 0x1234);
    }
  }
}
__attribute__((noinline)) void figure_fillCircle(GFX_TFT &g) { g.fillCircle(160, 120, 100, 0x1234); }
__attribute__((noinline)) void figure_circleLoop(GFX_TFT &g) { pixel_loop(g, g_circlePixels); }
__attribute__((noinline)) void figure_char(GFX_TFT &g) { g.drawChar(10, 10, 'A', 0xFFFF, 0x0000, 1); }
__attribute__((noinline)) void figure_charLoop(GFX_TFT &g) { pixel_loop(g, 48); }

}  // extern "C"

int main(int argc, char **argv) {
  struct Measurement {
    const char *name;
    void (*run)(GFX_TFT &);
  };
  const Measurement all[] = {
      {"fillScreen", figure_fillScreen},
      {"screenLoop", figure_screenLoop},
      {"fillCircle", figure_fillCircle},
      {"circleLoop", figure_circleLoop},
      {"char", figure_char},
      {"charLoop", figure_charLoop},
  };
  if (argc == 2 && std::strcmp(argv[1], "--pixels") == 0) {
    std::printf("fillCircle r=100: %ld pixels\n", circlePixels());
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <measurement> | --pixels\n", argv[0]);
    return 2;
  }
  g_circlePixels = circlePixels();
  static canvasdemo::FrameBuffer fb(kW, kH);
  for (const Measurement &m : all) {
    if (std::strcmp(argv[1], m.name) == 0) {
      m.run(fb);
      // Keep the result observable so nothing is optimised away.
      std::printf("%s done, pixel (160,120) = 0x%04X\n", m.name, fb.panel().at(160, 120));
      return 0;
    }
  }
  std::fprintf(stderr, "unknown measurement %s\n", argv[1]);
  return 2;
}
