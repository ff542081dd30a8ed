// The canvas on random shapes at extreme coordinates: every call ends (a
// pixel budget per call turns a runaway loop into a crash), and the fills
// (rectangles, circles, rounded rectangles, triangles) never write a pixel of
// the display twice. Outlines take any coordinates; fills take any position
// with sizes bounded, so that even a column whose end wraps round the 16-bit
// coordinate space (65536 pixels) keeps a fill within the budget.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "gfx_tft.h"

namespace {

// The largest legitimate fill: 300 columns (a rounded rectangle's band with
// a negative radius) of 65536 pixels each.
constexpr size_t kBudget = 24'000'000;

class Canvas : public GFX_TFT {
 public:
  Canvas(int16_t w, int16_t h) : GFX_TFT(w, h) {}
  void drawPixel(uint16_t x, uint16_t y, uint16_t) override {
    if (++pixels > kBudget) {
      std::fprintf(stderr, "a call wrote more than %zu pixels\n", kBudget);
      std::abort();
    }
    if (fill && x < 64 && y < 64) {
      if (seen[y][x]) {
        std::fprintf(stderr, "a fill wrote (%d, %d) twice\n", x, y);
        std::abort();
      }
      seen[y][x] = true;
    }
  }
  void begin(bool is_fill) {
    pixels = 0;
    fill = is_fill;
    std::memset(seen, 0, sizeof seen);
  }
  size_t pixels = 0;
  bool fill = false;
  bool seen[64][64];
};

int16_t small(FuzzInput &in) { return static_cast<int16_t>(in.take<int16_t>() % 101); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  Canvas c(static_cast<int16_t>(1 + in.take<uint8_t>() % 64), static_cast<int16_t>(1 + in.take<uint8_t>() % 64));
  while (!in.empty()) {
    const uint8_t op = in.take<uint8_t>();
    const int16_t x0 = in.take<int16_t>(), y0 = in.take<int16_t>();
    switch (op % 14) {
      case 0:
        c.begin(false);
        c.drawLine(x0, y0, in.take<int16_t>(), in.take<int16_t>(), 1);
        break;
      case 1:
        c.begin(false);
        c.drawFastHLine(x0, y0, in.take<int16_t>(), 1);
        break;
      case 2:
        c.begin(false);
        c.drawFastVLine(x0, y0, in.take<int16_t>(), 1);
        break;
      case 3:
        c.begin(false);
        c.drawRect(x0, y0, in.take<int16_t>(), in.take<int16_t>(), 1);
        break;
      case 4:
        c.begin(false);
        c.drawCircle(x0, y0, in.take<int16_t>(), 1);
        break;
      case 5:
        c.begin(false);
        c.drawCircleHelper(x0, y0, in.take<int16_t>(), in.take<uint8_t>(), 1);
        break;
      case 6: {
        c.begin(false);
        const int16_t w = in.take<int16_t>(), h = in.take<int16_t>();
        c.drawRoundRect(x0, y0, w, h, in.take<int16_t>(), 1);
        break;
      }
      case 7: {
        c.begin(false);
        const int16_t x1 = in.take<int16_t>(), y1 = in.take<int16_t>();
        c.drawTriangle(x0, y0, x1, y1, in.take<int16_t>(), in.take<int16_t>(), 1);
        break;
      }
      case 8: {
        c.begin(true);
        const int16_t w = small(in);
        c.fillRect(x0, y0, w, small(in), 1);
        break;
      }
      case 9:
        c.begin(true);
        c.fillCircle(x0, y0, small(in), 1);
        break;
      case 10: {
        c.begin(true);
        const int16_t w = static_cast<int16_t>(1 + (in.take<uint16_t>() % 100));
        const int16_t h = small(in);
        c.fillRoundRect(x0, y0, w, h, small(in), 1);
        break;
      }
      case 11: {
        // Row spans are clipped to the canvas, so any vertices are fine.
        c.begin(true);
        const int16_t x1 = in.take<int16_t>(), y1 = in.take<int16_t>();
        c.fillTriangle(x0, y0, x1, y1, in.take<int16_t>(), in.take<int16_t>(), 1);
        break;
      }
      case 12:
        c.begin(true);
        c.setRotation(static_cast<uint8_t>(x0));
        c.fillScreen(1);
        break;
      default: {
        c.begin(false);
        c.setCursor(static_cast<uint16_t>(x0), static_cast<uint16_t>(y0));
        c.setTextSize(static_cast<uint8_t>(op >> 4), in.take<uint8_t>() % 8);
        c.setTextColor(1, static_cast<uint16_t>(op & 1));
        c.print(static_cast<char>(in.take<uint8_t>()));
        break;
      }
    }
  }
  return 0;
}
