// Canvas core: construction, the virtual table a driver plugs into, rotation,
// the cursor, lines and runs, rectangles, the screen fill, colour bitmaps and
// the coordinate edge.
#include <cstring>
#include <type_traits>

#include "gfx_recorder.h"

namespace {

using gfxtest::Column;
using gfxtest::Pt;
using gfxtest::Recorder;
using Pts = std::vector<Pt>;

// --- the table a driver plugs into -----------------------------------------

// On the Itanium C++ ABI a pointer to a virtual member holds 1 + the byte
// offset of its slot in the virtual table.
template <typename M>
long slotOf(M member) {
  struct Rep {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } rep;
  static_assert(sizeof(M) == sizeof(Rep), "unexpected member pointer layout");
  std::memcpy(&rep, &member, sizeof rep);
  if ((rep.ptr & 1u) == 0) {
    return -1;  // not virtual
  }
  return static_cast<long>((rep.ptr - 1) / sizeof(void *));
}

struct SlotProbe : Recorder {
  SlotProbe() : Recorder(1, 1) {}
  static long byteWriteSlot() { return slotOf(static_cast<size_t (GFX_TFT::*)(uint8_t)>(&SlotProbe::write)); }
};

TEST(GfxTable, VirtualSlotsInDriverOrder) {
  using P3 = void (GFX_TFT::*)(uint16_t, uint16_t, uint16_t);
  EXPECT_EQ(SlotProbe::byteWriteSlot(), 0);
  EXPECT_EQ(slotOf(static_cast<size_t (Print::*)(const uint8_t *, size_t)>(&GFX_TFT::write)), 1);
  EXPECT_EQ(slotOf(static_cast<P3>(&GFX_TFT::drawPixel)), 2);
  EXPECT_EQ(slotOf(static_cast<P3>(&GFX_TFT::writePixel)), 3);
  EXPECT_EQ(slotOf(&GFX_TFT::setRotation), 4);
  EXPECT_EQ(slotOf(&GFX_TFT::fillScreen), 5);
  EXPECT_EQ(slotOf(&GFX_TFT::CursorXY), 6);
  // Statically bound: a driver cannot reroute these.
  EXPECT_EQ(slotOf(&GFX_TFT::fillRect), -1);
  EXPECT_EQ(slotOf(&GFX_TFT::drawFastHLine), -1);
  static_assert(std::is_abstract<GFX_TFT>::value, "drawPixel is the driver's");
  static_assert(!std::has_virtual_destructor<GFX_TFT>::value, "no virtual destructor");
  static_assert(std::is_base_of<Print, GFX_TFT>::value, "the canvas is a Print");
}

TEST(GfxTable, ConstructionState) {
  Recorder c(320, 240);
  EXPECT_EQ(c.getWidth(), 320);
  EXPECT_EQ(c.getHeight(), 240);
  EXPECT_EQ(c.physicalWidth(), 320);
  EXPECT_EQ(c.physicalHeight(), 240);
  EXPECT_EQ(c.getRotation(), 0);
  EXPECT_EQ(c.getCursorX(), 0);
  EXPECT_EQ(c.getCursorY(), 0);
  EXPECT_EQ(c.getColorFont(), 0xFFFF);
  EXPECT_EQ(c.getColorBG(), 0xFFFF);
  EXPECT_EQ(c.getTextWidth(), 1);
  EXPECT_EQ(c.getTextHeight(), 1);
  EXPECT_EQ(c.getID(), 0);
  // Construction addresses no display.
  EXPECT_TRUE(c.writes.empty());
  EXPECT_TRUE(c.cursorCalls.empty());
}

// A driver that sees every pixel itself never reaches drawPixel.
struct Intercepting : GFX_TFT {
  Intercepting() : GFX_TFT(10, 10) {}
  void drawPixel(uint16_t, uint16_t, uint16_t) override { ++drawn; }
  void writePixel(uint16_t x, uint16_t y, uint16_t) override { seen.push_back({x, y}); }
  int drawn = 0;
  Pts seen;
};

TEST(GfxTable, WritePixelOverrideSeesEveryPixel) {
  Intercepting c;
  c.drawLine(0, 0, 2, 0, 1);
  c.fillRect(5, 5, 1, 2, 1);
  EXPECT_EQ(c.seen, (Pts{{0, 0}, {1, 0}, {2, 0}, {5, 5}, {5, 6}}));
  EXPECT_EQ(c.drawn, 0);
}

// A driver's own fillRect hides the canvas's for its callers only; the
// canvas's operations keep calling their own.
struct Shadowing : Recorder {
  Shadowing() : Recorder(3, 2) {}
  void fillRect(int16_t, int16_t, int16_t, int16_t, uint16_t) { ++shadowCalls; }
  int shadowCalls = 0;
};

TEST(GfxTable, CanvasOperationsAreBoundStatically) {
  Shadowing c;
  c.fillScreen(7);
  EXPECT_EQ(c.shadowCalls, 0);
  EXPECT_EQ(c.writes.size(), 6u);
}

// --- rotation and cursor ---------------------------------------------------

TEST(GfxState, RotationTakesTwoBitsAndSwapsTheLogicalSize) {
  struct Case {
    uint8_t arg;
    uint8_t rotation;
    int16_t w, h;
  };
  const Case cases[] = {{1, 1, 240, 320}, {2, 2, 320, 240}, {3, 3, 240, 320}, {4, 0, 320, 240},
                        {5, 1, 240, 320}, {7, 3, 240, 320}, {0, 0, 320, 240}, {255, 3, 240, 320}};
  Recorder c(320, 240);
  c.setCursor(12, 34);
  c.cursorCalls.clear();
  for (const Case &k : cases) {
    SCOPED_TRACE(int{k.arg});
    c.setRotation(k.arg);
    EXPECT_EQ(c.getRotation(), k.rotation);
    EXPECT_EQ(c.getWidth(), k.w);
    EXPECT_EQ(c.getHeight(), k.h);
    EXPECT_EQ(c.physicalWidth(), 320);
    EXPECT_EQ(c.physicalHeight(), 240);
    EXPECT_EQ(c.getCursorX(), 12);
    EXPECT_EQ(c.getCursorY(), 34);
  }
  EXPECT_TRUE(c.writes.empty());
  EXPECT_TRUE(c.cursorCalls.empty());
}

TEST(GfxState, SetCursorStoresAndTellsTheDriverOnce) {
  Recorder c(100, 100);
  c.setCursor(10, 20);
  EXPECT_EQ(c.getCursorX(), 10);
  EXPECT_EQ(c.getCursorY(), 20);
  ASSERT_EQ(c.cursorCalls.size(), 1u);
  EXPECT_EQ(c.cursorCalls[0], std::make_pair(uint16_t{10}, uint16_t{20}));
  // A 16-bit pattern becomes the signed cursor it stands for.
  c.setCursor(65535, 65530);
  EXPECT_EQ(c.getCursorX(), -1);
  EXPECT_EQ(c.getCursorY(), -6);
}

TEST(GfxState, Get16RgbKeepsTheTopBits) {
  struct Case {
    uint8_t r, g, b;
    uint16_t rgb;
  };
  const Case cases[] = {
      {255, 255, 255, 0xFFFF},
      {0, 0, 0, 0x0000},
      {255, 0, 0, 0xF800},
      {0, 255, 0, 0x07E0},
      {0, 0, 255, 0x001F},
      {7, 3, 7, 0x0000},
      {8, 4, 8, 0x0821},
      {255, 165, 0, COLOR_ORANGE},
      {192, 192, 192, COLOR_SILVER},
      {0x80, 0x80, 0x80, COLOR_GRAY},
      {15, 7, 15, 0x0821},
  };
  Recorder c(1, 1);
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << int{k.r} << "," << int{k.g} << "," << int{k.b});
    EXPECT_EQ(c.get16RGB(k.r, k.g, k.b), k.rgb);
  }
}

// --- lines -------------------------------------------------------------------

struct LineCase {
  int16_t x0, y0, x1, y1;
  Pts pixels;
};

TEST(GfxLine, WorkedExamplesPixelByPixel) {
  const LineCase cases[] = {
      {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      // |dx| = |dy|: not steep, stepped along x.
      {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
      {3, 0, 0, 3, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
      {2, 2, 2, 2, {{2, 2}}},
      // Stepped from the smaller end whichever end comes first.
      {4, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {2, 4, 0, 0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      {0, 0, 3, -1, {{0, 0}, {1, 0}, {2, -1}, {3, -1}}},
      {-2, 1, -2, -1, {{-2, -1}, {-2, 0}, {-2, 1}}},
  };
  for (const LineCase &k : cases) {
    SCOPED_TRACE(testing::Message() << k.x0 << "," << k.y0 << " -> " << k.x1 << "," << k.y1);
    Recorder c(10, 10);
    c.drawLine(k.x0, k.y0, k.x1, k.y1, 0x1234);
    EXPECT_EQ(c.points(), k.pixels);
    for (const auto &w : c.writes) {
      EXPECT_EQ(w.color, 0x1234);
    }
  }
}

TEST(GfxLine, EitherDirectionGivesTheSameSequence) {
  uint32_t seed = 12345;
  auto next = [&seed](int span) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int16_t>(static_cast<int>((seed >> 16) % static_cast<uint32_t>(2 * span + 1)) - span);
  };
  for (int n = 0; n < 300; ++n) {
    const int16_t x0 = next(40), y0 = next(40), x1 = next(40), y1 = next(40);
    Recorder a(100, 100), b(100, 100);
    a.drawLine(x0, y0, x1, y1, 1);
    b.drawLine(x1, y1, x0, y0, 1);
    ASSERT_EQ(a.points(), b.points()) << x0 << "," << y0 << " " << x1 << "," << y1;
    // Both ends drawn, one pixel per step of the longer axis.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
    ASSERT_EQ(a.writes.size(), static_cast<size_t>(steps));
  }
}

TEST(GfxLine, NegativeCoordinatesReachTheDriverAsTheirPatterns) {
  Recorder c(10, 10);
  c.drawLine(-1, -2, -1, -2, 5);
  ASSERT_EQ(c.writes.size(), 1u);
  EXPECT_EQ(c.writes[0].x, 65535);
  EXPECT_EQ(c.writes[0].y, 65534);
}

// --- runs --------------------------------------------------------------------

TEST(GfxRun, VerticalRunIsNotClipped) {
  struct Case {
    int16_t x, y, h;
    Pts pixels;
  };
  const Case cases[] = {
      {3, 3, 0, {{3, 2}, {3, 3}}},
      {3, 3, 4, {{3, 3}, {3, 4}, {3, 5}, {3, 6}}},
      {3, 3, 1, {{3, 3}}},
      {3, 3, -2, {{3, 0}, {3, 1}, {3, 2}, {3, 3}}},
      {3, -5, 3, {{3, -5}, {3, -4}, {3, -3}}},
      {30, 9, 2, {{30, 9}, {30, 10}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " h " << k.h);
    Recorder c(20, 10);
    c.drawFastVLine(k.x, k.y, k.h, 1);
    EXPECT_EQ(c.points(), k.pixels);
  }
}

TEST(GfxRun, HorizontalRunIsClippedToTheArea) {
  struct Case {
    int16_t x, y, w;
    Pts pixels;
  };
  const Case cases[] = {
      {-3, 2, 5, {{0, 2}, {1, 2}}},
      {15, 2, 10, {{15, 2}, {16, 2}, {17, 2}, {18, 2}, {19, 2}}},
      {20, 2, 3, {}},
      {5, -1, 3, {}},
      {5, 10, 3, {}},
      {-5, 2, 5, {}},  // last column -1
      {-5, 2, 6, {{0, 2}}},
      {5, 2, 0, {{4, 2}, {5, 2}}},
      {5, 2, -2, {{2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      {0, 9, 1, {{0, 9}}},
      {-32768, 2, 32767, {}},
      {-100, 3, 32767, {{0, 3},  {1, 3},  {2, 3},  {3, 3},  {4, 3},  {5, 3},  {6, 3},  {7, 3},  {8, 3},  {9, 3},
                        {10, 3}, {11, 3}, {12, 3}, {13, 3}, {14, 3}, {15, 3}, {16, 3}, {17, 3}, {18, 3}, {19, 3}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " w " << k.w);
    Recorder c(20, 10);
    c.drawFastHLine(k.x, k.y, k.w, 1);
    EXPECT_EQ(c.points(), k.pixels);
  }
}

TEST(GfxRun, HorizontalClippingFollowsRotation) {
  Recorder c(20, 10);
  c.setRotation(1);  // logical 10 x 20
  c.drawFastHLine(8, 15, 5, 1);
  EXPECT_EQ(c.points(), (Pts{{8, 15}, {9, 15}}));
}

// --- rectangles and the screen ----------------------------------------------

TEST(GfxRect, FillGoesColumnByColumnTopToBottom) {
  Recorder c(10, 10);
  c.fillRect(1, 1, 2, 3, 9);
  EXPECT_EQ(c.points(), (Pts{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}));
  for (const int16_t w : {0, -1, -32768}) {
    Recorder e(10, 10);
    e.fillRect(1, 1, w, 3, 9);
    EXPECT_TRUE(e.writes.empty()) << "w " << w;
  }
}

TEST(GfxRect, OutlineIsTwoRowsThenTwoColumns) {
  Recorder c(10, 10);
  c.drawRect(1, 1, 4, 3, 2);
  EXPECT_EQ(c.points(), (Pts{{1, 1},
                             {2, 1},
                             {3, 1},
                             {4, 1},
                             {1, 3},
                             {2, 3},
                             {3, 3},
                             {4, 3},
                             {1, 1},
                             {1, 2},
                             {1, 3},
                             {4, 1},
                             {4, 2},
                             {4, 3}}));
}

TEST(GfxRect, FillScreenCoversTheLogicalAreaOnce) {
  for (uint8_t rot = 0; rot < 4; ++rot) {
    SCOPED_TRACE(int{rot});
    Recorder c(4, 3);
    c.setRotation(rot);
    c.fillScreen(0xABCD);
    const int w = c.getWidth(), h = c.getHeight();
    Pts expected;
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) {
        expected.push_back({x, y});
      }
    }
    EXPECT_EQ(c.points(), expected);
  }
}

// --- bitmaps -----------------------------------------------------------------

TEST(GfxBitmap, EveryPixelRowByRow) {
  const uint16_t bmp[6] = {1, 2, 3, 4, 5, 0};
  Recorder a(10, 10), b(10, 10);
  a.drawRGBBitmap(2, 3, bmp, 3, 2);
  uint16_t copy[6];
  std::memcpy(copy, bmp, sizeof copy);
  b.drawRGBBitmap(2, 3, copy, 3, 2);
  EXPECT_EQ(a.points(), (Pts{{2, 3}, {3, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}));
  std::vector<uint16_t> colours;
  for (const auto &w : a.writes) {
    colours.push_back(w.color);
  }
  EXPECT_EQ(colours, (std::vector<uint16_t>{1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(a.points(), b.points());

  Recorder e(10, 10);
  e.drawRGBBitmap(0, 0, bmp, 0, 2);
  e.drawRGBBitmap(0, 0, bmp, 3, 0);
  e.drawRGBBitmap(0, 0, bmp, -3, 2);
  e.drawRGBBitmap(0, 0, static_cast<const uint16_t *>(nullptr), 3, 2);
  EXPECT_TRUE(e.writes.empty());
}

TEST(GfxBitmap, MaskBitsMostSignificantFirstRowsOnNewBytes) {
  // 10 wide, 2 rows: two mask bytes per row.
  uint16_t bmp[20];
  for (int i = 0; i < 20; ++i) {
    bmp[i] = static_cast<uint16_t>(100 + i);
  }
  struct Case {
    uint8_t mask[4];
    Pts pixels;
  };
  const Case cases[] = {
      {{0, 0, 0, 0x80}, {{8, 1}}},  // column 8 of row 1: bit 7 of mask[3]
      {{0, 0, 0, 0x40}, {{9, 1}}},
      {{0, 0, 0, 0x3F}, {}},  // bits beyond the row's width are never used
      {{0x80, 0, 0, 0}, {{0, 0}}},
      {{0x41, 0, 0, 0}, {{1, 0}, {7, 0}}},
      {{0, 0xC0, 0x01, 0}, {{8, 0}, {9, 0}, {7, 1}}},
      {{0xFF, 0xFF, 0xFF, 0xFF}, {}},  // filled in below: every pixel
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    Pts expected = cases[n].pixels;
    if (n + 1 == std::size(cases)) {
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 10; ++x) {
          expected.push_back({x, y});
        }
      }
    }
    Recorder a(20, 20), b(20, 20);
    a.drawRGBBitmap(0, 0, bmp, cases[n].mask, 10, 2);
    uint8_t mask[4];
    std::memcpy(mask, cases[n].mask, sizeof mask);
    b.drawRGBBitmap(0, 0, bmp, mask, 10, 2);
    EXPECT_EQ(a.points(), expected);
    EXPECT_EQ(b.points(), expected);
    for (const auto &w : a.writes) {
      EXPECT_EQ(w.color, bmp[w.y * 10 + w.x]);
    }
  }
}

TEST(GfxBitmap, MaskedNullInputsDrawNothing) {
  const uint16_t bmp[4] = {1, 2, 3, 4};
  const uint8_t mask[2] = {0xFF, 0xFF};
  Recorder c(10, 10);
  c.drawRGBBitmap(0, 0, bmp, static_cast<const uint8_t *>(nullptr), 2, 2);
  c.drawRGBBitmap(0, 0, static_cast<const uint16_t *>(nullptr), mask, 2, 2);
  EXPECT_TRUE(c.writes.empty());
}

// --- the edge of the coordinate space -----------------------------------------

// Beyond the supported range every call must end; the outcomes are the
// documented ones (ends at 32767 drawn, wrapped ends, wide rows clipped).
TEST(GfxEdge, CallsBeyondTheRangeTerminate) {
  Recorder c(20, 10, 300000);
  c.drawLine(0, 32760, 0, 32767, 1);
  ASSERT_EQ(c.writes.size(), 8u);
  EXPECT_EQ(c.writes.back().y, 32767);

  c.clear();
  c.drawLine(32767, 5, 32765, 5, 1);
  EXPECT_EQ(c.points(), (Pts{{32765, 5}, {32766, 5}, {32767, 5}}));

  // The full width of the coordinate space: 65536 steps, then done.
  c.clear();
  c.drawLine(-32768, 0, 32767, 0, 1);
  EXPECT_EQ(c.writes.size(), 65536u);

  // Columns past 32767 continue as their 16-bit patterns.
  c.clear();
  c.fillRect(32766, 0, 4, 1, 1);
  ASSERT_EQ(c.writes.size(), 4u);
  EXPECT_EQ(c.writes[2].x, 32768);
  EXPECT_EQ(c.writes[3].x, 32769);

  // An end past 32767 wraps round: the run then covers the rest of the space.
  c.clear();
  c.drawFastVLine(0, 32767, 2, 1);
  EXPECT_EQ(c.writes.size(), 65536u);

  c.clear();
  c.fillTriangle(0, 32765, 3, 32767, 0, 32767, 1);  // rows off every display
  EXPECT_TRUE(c.writes.empty());

  c.clear();
  c.drawCircle(0, 0, 32767, 1);
  EXPECT_GT(c.writes.size(), 4u);

  c.clear();
  c.fillRoundRect(0, 0, 32767, 1, 0, 1);
  EXPECT_EQ(c.writes.size(), 32767u);

  c.clear();
  c.drawRoundRect(-32768, -32768, 32767, 32767, 32767, 1);
  c.fillRect(-32768, 5, 32767, 1, 1);
  EXPECT_LE(c.writes.size(), 300000u);
}

TEST(GfxEdge, TriangleRowsWiderThan32767StillCoverTheVisibleRow) {
  Recorder c(20, 10);
  c.fillTriangle(-32768, 2, 32766, 2, 0, 2, 1);
  Pts row;
  for (int x = 0; x < 20; ++x) {
    row.push_back({x, 2});
  }
  EXPECT_EQ(c.points(), row);

  c.clear();
  c.fillTriangle(-20000, 0, 20000, 0, 0, 1, 1);  // flat top, 40001 wide at row 0
  const auto s = gfxtest::spans(c.points());
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], (gfxtest::Span{0, 0, 19}));
  EXPECT_EQ(s[1], (gfxtest::Span{1, 0, 0}));
}

}  // namespace
