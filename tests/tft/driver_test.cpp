// The display demo's driver (examples/tft/ili9341_tft.h) on the display
// controller model: every picture against the plain host framebuffer, whose
// rotation mapping is written independently, and the bus words each kind of
// drawing costs.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "framebuffer.h"
#include "ili9341.h"
#include "ili9341_tft.h"
#include "panel.h"
#include "panel_pages.h"

namespace {

using canvasdemo::FrameBuffer;
using canvasdemo::Image;

// Bus words as the driver sends them.
struct Counts {
  uint8_t last_command = 0;
  long windows = 0;          // memory write commands
  long pixel_words = 0;      // data words after memory write
  long parameter_words = 0;  // data words after any other command
};

struct CountingBus {
  boardsim::Ili9341 *panel = nullptr;
  Counts *counts = nullptr;
  void command(uint8_t code) {
    panel->command(code);
    counts->last_command = code;
    if (code == 0x2C) ++counts->windows;
  }
  void data(uint16_t word) {
    panel->writeData(word);
    ++(counts->last_command == 0x2C ? counts->pixel_words : counts->parameter_words);
  }
  uint16_t read() { return panel->readData(); }
  void waitMs(uint16_t) {}
};

// A started driver on a fresh model, cleared at one rotation.
struct Rig {
  boardsim::Ili9341 panel;
  Counts counts;
  Ili9341Tft<CountingBus> tft{CountingBus{&panel, &counts}};
  uint16_t id = 0;
  explicit Rig(uint8_t rotation) {
    id = tft.begin();
    tft.setRotation(rotation);
    tft.fillScreen(0);
    // The memory write of the fill goes on: later words are still pixels.
    counts = Counts{};
    counts.last_command = 0x2C;
  }
  long pixels() const { return static_cast<long>(panel.counters().pixels); }
};

long differing(const Image &a, const Image &b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

TEST(Ili9341Tft, BeginStartsTheControllerAndReadsItsId) {
  Rig rig(0);
  EXPECT_EQ(rig.id, 0x9341);
  const boardsim::Ili9341::Registers &r = rig.panel.registers();
  EXPECT_FALSE(r.sleeping);
  EXPECT_TRUE(r.display_on);
  EXPECT_EQ(r.pixel_format, 0x55);
  EXPECT_TRUE(rig.panel.showing());
}

// Every page of the display demo, through the driver and the controller, is
// the picture the plain framebuffer draws for it.
class PanelPage : public ::testing::TestWithParam<size_t> {};

TEST_P(PanelPage, MatchesThePlainFramebuffer) {
  const panelpages::Page &page = panelpages::kPages[GetParam()];
  FrameBuffer fb(240, 320);
  panelpages::drawPage(fb, page);
  const Image through = canvasdemo::renderPanelPage(page);
  EXPECT_EQ(differing(through, fb.panel()), 0) << page.name;
}

INSTANTIATE_TEST_SUITE_P(Pages, PanelPage, ::testing::Range(size_t{0}, panelpages::kPageCount),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           std::string name = panelpages::kPages[info.param].name;
                           for (char &c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// What a drawing operation costs: the windows it opens, and one data word per
// pixel it writes. Each is also drawn on the plain framebuffer at every
// rotation and must give the same picture.
struct Operation {
  const char *name;
  std::function<void(GFX_TFT &)> draw;
  long max_windows;
};

// Test names and messages show the operation by its name.
void PrintTo(const Operation &op, std::ostream *os) { *os << op.name; }

class Economy : public ::testing::TestWithParam<Operation> {};

TEST_P(Economy, OneWordPerPixelAndFewWindowsAtEveryRotation) {
  const Operation &op = GetParam();
  for (uint8_t rotation = 0; rotation < 4; ++rotation) {
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    Rig rig(rotation);
    const long before = rig.pixels();
    op.draw(rig.tft);
    EXPECT_EQ(rig.counts.pixel_words, rig.pixels() - before) << "every pixel word lands in the frame memory";
    EXPECT_LE(rig.counts.windows, op.max_windows);
    // A window costs at most memory access control and both address sets.
    EXPECT_LE(rig.counts.parameter_words, rig.counts.windows * 9);

    FrameBuffer fb(240, 320);
    fb.setRotation(rotation);
    op.draw(fb);
    EXPECT_EQ(differing(canvasdemo::visibleImage(rig.panel), fb.panel()), 0);
  }
}

void opaqueLine(GFX_TFT &g) {
  g.setTextColor(0xFFFF, 0x0010);
  g.setCursor(0, 40);
  g.print("0123456789012345678901234567890123456789");
}

INSTANTIATE_TEST_SUITE_P(
    Ili9341Tft, Economy,
    ::testing::Values(Operation{"fillScreen", [](GFX_TFT &g) { g.fillScreen(0x1234); }, 1},
                      Operation{"fillRect", [](GFX_TFT &g) { g.fillRect(10, 20, 100, 100, 0xF800); }, 2},
                      Operation{"fillRectAtTheEdges", [](GFX_TFT &g) { g.fillRect(-5, -5, 400, 400, 0x07E0); }, 2},
                      Operation{"vline", [](GFX_TFT &g) { g.drawFastVLine(30, 5, 100, 0x001F); }, 1},
                      Operation{"hline", [](GFX_TFT &g) { g.drawFastHLine(5, 30, 100, 0x001F); }, 2},
                      // 40 cells of 6 x 8: exactly the width at rotations 0 and 2.
                      Operation{"opaqueText", opaqueLine, 2},
                      Operation{"bitmapRows",
                                [](GFX_TFT &g) {
                                  uint16_t rows[20 * 20];
                                  for (int i = 0; i < 400; ++i) rows[i] = static_cast<uint16_t>(i * 97);
                                  g.drawRGBBitmap(50, 60, rows, 20, 20);
                                },
                                4},
                      Operation{"fillCircle", [](GFX_TFT &g) { g.fillCircle(100, 100, 40, 0xFFE0); }, 81},
                      Operation{"fillTriangle", [](GFX_TFT &g) { g.fillTriangle(10, 10, 200, 60, 60, 200, 0xF81F); },
                                2 * 191}),
    [](const ::testing::TestParamInfo<Operation> &info) { return std::string(info.param.name); });

TEST(Ili9341Tft, PixelsOutsideTheAreaWriteNothingEvenRightAfterAFill) {
  Rig rig(0);
  // After fillScreen the controller's pointer sits at (0, 0) of the full
  // window; coordinates that arrive as 65535 (from -1) must not match it.
  rig.tft.drawPixel(65535, 65535, 0xFFFF);
  rig.tft.drawPixel(65535, 0, 0xFFFF);
  rig.tft.drawPixel(240, 0, 0xFFFF);
  rig.tft.drawPixel(0, 320, 0xFFFF);
  EXPECT_EQ(rig.counts.pixel_words, 0);
  EXPECT_EQ(rig.counts.windows, 0);
  // (0, 0) is the next address: one data word and no window.
  rig.tft.drawPixel(0, 0, 0xFFFF);
  EXPECT_EQ(rig.counts.pixel_words, 1);
  EXPECT_EQ(rig.counts.windows, 0);
  EXPECT_EQ(rig.panel.pixel(0, 0), 0xFFFF);
}

TEST(Ili9341Tft, RotationEndsTheWindowAndReprogramsTheScan) {
  Rig rig(0);
  rig.tft.setRotation(1);
  rig.tft.drawPixel(0, 0, 0xF800);  // rotation 1's top left is the panel's top right
  EXPECT_EQ(rig.counts.windows, 1);
  EXPECT_EQ(rig.panel.pixel(239, 0), 0xF800);
  EXPECT_EQ(rig.panel.pixel(0, 0), 0x0000);
  EXPECT_EQ(rig.tft.getWidth(), 320);
  EXPECT_EQ(rig.tft.getHeight(), 240);
}

}  // namespace
