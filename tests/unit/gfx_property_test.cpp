// Properties over a few thousand random shapes (fixed seed): fills write no
// pixel twice, every shape stays inside its own bounds, and every call ends
// within a pixel budget, also with coordinates over the whole 16-bit range.
#include <algorithm>
#include <random>

#include "gfx_recorder.h"

namespace {

using gfxtest::Pt;
using gfxtest::Recorder;

constexpr int16_t kW = 64;
constexpr int16_t kH = 48;

struct Bounds {
  int x0, y0, x1, y1;  // inclusive
  bool holds(const Pt &p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

class Shapes : public ::testing::Test {
 protected:
  std::mt19937 rng{20260220};
  int16_t pick(int lo, int hi) { return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(rng)); }
  int16_t coord() { return pick(-40, kW + 40); }

  static void expectInside(const Recorder &c, const Bounds &b, const char *what) {
    for (const auto &w : c.writes) {
      ASSERT_TRUE(b.holds(w.pt())) << what << " wrote " << w.pt() << " outside " << b.x0 << "," << b.y0 << ".." << b.x1
                                   << "," << b.y1;
    }
  }
  // A flat grid round the canvas instead of a map: thousands of shapes.
  static constexpr int kGrid = 512;
  static constexpr int kOrigin = 256;
  std::vector<uint8_t> seen = std::vector<uint8_t>(kGrid * kGrid, 0);

  void expectOnce(const Recorder &c, const char *what) {
    std::vector<size_t> touched;
    for (const auto &w : c.writes) {
      const Pt p = w.pt();
      ASSERT_TRUE(p.x + kOrigin >= 0 && p.x + kOrigin < kGrid && p.y + kOrigin >= 0 && p.y + kOrigin < kGrid)
          << what << " wrote " << p;
      const size_t i = static_cast<size_t>((p.y + kOrigin) * kGrid + p.x + kOrigin);
      ASSERT_EQ(seen[i]++, 0) << what << " wrote " << p << " twice";
      touched.push_back(i);
    }
    for (const size_t i : touched) {
      seen[i] = 0;
    }
  }
};

TEST_F(Shapes, FillsWriteEachPixelOnceInsideTheirBounds) {
  for (int n = 0; n < 3000; ++n) {
    SCOPED_TRACE(n);
    Recorder c(kW, kH, 200000);
    const int16_t x = coord(), y = coord();
    switch (n % 4) {
      case 0: {
        const int16_t w = pick(1, 70), h = pick(1, 70);
        c.fillRect(x, y, w, h, 1);
        expectOnce(c, "fillRect");
        expectInside(c, {x, y, x + w - 1, y + h - 1}, "fillRect");
        ASSERT_EQ(c.writes.size(), static_cast<size_t>(w * h));
        break;
      }
      case 1: {
        const int16_t r = pick(0, 40);
        c.fillCircle(x, y, r, 1);
        expectOnce(c, "fillCircle");
        expectInside(c, {x - r, y - r, x + r, y + r}, "fillCircle");
        break;
      }
      case 2: {
        const int16_t w = pick(1, 70), h = pick(1, 70), r = pick(0, 40);
        c.fillRoundRect(x, y, w, h, r, 1);
        expectOnce(c, "fillRoundRect");
        expectInside(c, {x, y, x + w - 1, y + h - 1}, "fillRoundRect");
        break;
      }
      case 3: {
        const int16_t x1 = coord(), y1 = coord(), x2 = coord(), y2 = coord();
        c.fillTriangle(x, y, x1, y1, x2, y2, 1);
        expectOnce(c, "fillTriangle");
        // Its vertices' box, cut to the area by the row clipping.
        const Bounds b{std::max<int>({0, std::min({x, x1, x2})}), std::max<int>({0, std::min({y, y1, y2})}),
                       std::min<int>({kW - 1, std::max({x, x1, x2})}), std::min<int>({kH - 1, std::max({y, y1, y2})})};
        expectInside(c, b, "fillTriangle");
        break;
      }
    }
  }
}

TEST_F(Shapes, OutlinesStayInsideTheirBounds) {
  for (int n = 0; n < 3000; ++n) {
    SCOPED_TRACE(n);
    Recorder c(kW, kH, 200000);
    const int16_t x = coord(), y = coord();
    switch (n % 5) {
      case 0: {
        const int16_t x1 = coord(), y1 = coord();
        c.drawLine(x, y, x1, y1, 1);
        expectOnce(c, "drawLine");
        expectInside(c, {std::min(x, x1), std::min(y, y1), std::max(x, x1), std::max(y, y1)}, "drawLine");
        ASSERT_EQ(c.writes.size(), static_cast<size_t>(std::max(std::abs(x1 - x), std::abs(y1 - y)) + 1));
        break;
      }
      case 1: {
        const int16_t r = pick(0, 40);
        c.drawCircle(x, y, r, 1);
        expectInside(c, {x - r, y - r, x + r, y + r}, "drawCircle");
        break;
      }
      case 2: {
        const int16_t w = pick(1, 70), h = pick(1, 70), r = pick(0, 40);
        c.drawRoundRect(x, y, w, h, r, 1);
        expectInside(c, {x, y, x + w - 1, y + h - 1}, "drawRoundRect");
        break;
      }
      case 3: {
        const int16_t x1 = coord(), y1 = coord(), x2 = coord(), y2 = coord();
        c.drawTriangle(x, y, x1, y1, x2, y2, 1);
        expectInside(c, {std::min({x, x1, x2}), std::min({y, y1, y2}), std::max({x, x1, x2}), std::max({y, y1, y2})},
                     "drawTriangle");
        break;
      }
      case 4: {
        const int16_t w = pick(1, 70);
        c.drawFastHLine(x, y, w, 1);
        expectOnce(c, "drawFastHLine");
        expectInside(c, {std::max<int>(x, 0), y, std::min(x + w - 1, kW - 1), y}, "drawFastHLine");
        break;
      }
    }
  }
}

// Over the whole coordinate space, sizes of any sign included: every call
// must come back within its budget (a runaway loop throws from the driver).
TEST_F(Shapes, EveryCallTerminatesOverTheWholeRange) {
  auto any = [this] { return pick(-32768, 32767); };
  // The largest outcome here is a handful of full-height columns: an end
  // past 32767 wraps round and the run then crosses the whole space.
  constexpr size_t kBudget = 16 * 65536;
  for (int n = 0; n < 2000; ++n) {
    SCOPED_TRACE(n);
    Recorder c(kW, kH, kBudget, false);
    const int16_t a = any(), b = any(), d = any(), e = any(), f = any(), g = any();
    switch (n % 8) {
      case 0: c.drawLine(a, b, d, e, 1); break;
      case 1: c.drawFastHLine(a, b, d, 1); break;
      case 2: c.drawFastVLine(a, b, d, 1); break;
      case 3: c.fillTriangle(a, b, d, e, f, g, 1); break;
      case 4: c.drawTriangle(a, b, d, e, f, g, 1); break;
      case 5: c.drawRect(a, b, d, e, 1); break;
      // Sizes kept small so the pixel count stays small; positions anywhere.
      case 6: c.fillRect(a, b, pick(-3, 5), pick(-5, 5), 1); break;
      case 7: c.fillRoundRect(a, b, pick(-5, 8), pick(-5, 8), pick(0, 8), 1); break;
    }
    ASSERT_LE(c.total, kBudget);
  }
}

}  // namespace
