// The display controller model against the ILI9341 datasheet: each command's
// effect on the registers, the frame memory and the visible picture, driven
// through the interface operations the memory controller calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "ili9341.h"
#include "png_rgb.h"

using boardsim::Ili9341;

namespace {

constexpr int W = Ili9341::kColumns, H = Ili9341::kPages;

// A model with its warnings collected, and the bus cycles a driver sends.
struct Panel {
  std::vector<std::string> warnings;
  Ili9341 lcd{[this](const std::string &w) { warnings.push_back(w); }};

  void cmd(uint8_t code, std::initializer_list<uint8_t> params = {}) {
    lcd.command(code);
    for (uint8_t p : params) lcd.writeData(p);
  }
  void window(uint16_t sc, uint16_t ec, uint16_t sp, uint16_t ep) {
    cmd(0x2A, {uint8_t(sc >> 8), uint8_t(sc), uint8_t(ec >> 8), uint8_t(ec)});
    cmd(0x2B, {uint8_t(sp >> 8), uint8_t(sp), uint8_t(ep >> 8), uint8_t(ep)});
  }
  void pixels(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) lcd.writeData(w);
  }
  void fill(uint16_t colour) {
    window(0, W - 1, 0, H - 1);
    cmd(0x2C);
    for (int i = 0; i < W * H; ++i) lcd.writeData(colour);
  }
  // Sleep out, 16 bits per pixel, display on.
  void start() {
    cmd(0x11);
    cmd(0x3A, {0x55});
    cmd(0x29);
  }
  std::vector<uint16_t> read(int words) {
    std::vector<uint16_t> out;
    for (int i = 0; i < words; ++i) out.push_back(lcd.readData());
    return out;
  }
  // The visible picture's red, green and blue at (column, page).
  std::vector<int> seen(int column, int page) const {
    const std::vector<uint8_t> rgb = lcd.visiblePicture();
    const size_t i = 3 * (static_cast<size_t>(page) * W + column);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// ---------------------------------------------------------------- reset

TEST(Ili9341, PowerOnAndResetLeaveTheDatasheetDefaults) {
  Panel p;
  const Ili9341::Registers &r = p.lcd.registers();
  EXPECT_EQ(r.sc, 0);
  EXPECT_EQ(r.ec, 239);
  EXPECT_EQ(r.sp, 0);
  EXPECT_EQ(r.ep, 319);
  EXPECT_EQ(r.madctl, 0x00);
  EXPECT_EQ(r.pixel_format, 0x66);
  EXPECT_TRUE(r.sleeping);
  EXPECT_FALSE(r.display_on);
  EXPECT_FALSE(r.inverted);
  EXPECT_TRUE(r.normal_mode);
  // Read power mode: normal mode only (booster off, sleeping, display off).
  p.cmd(0x0A);
  EXPECT_EQ(p.read(2), (std::vector<uint16_t>{0x00, 0x08}));
  // The frame memory starts as noise, the same for the same seed.
  Ili9341 again;
  EXPECT_EQ(Ili9341().frameMemory(), again.frameMemory());
  EXPECT_NE(Ili9341(nullptr, 2).frameMemory(), again.frameMemory());
}

// Software reset (01h) and the reset line both bring every register back and
// keep the frame memory.
TEST(Ili9341, SoftwareAndHardwareResetKeepTheFrameMemory) {
  for (const bool software : {true, false}) {
    SCOPED_TRACE(software ? "software reset" : "reset line");
    Panel p;
    p.start();
    p.fill(0x1234);
    p.cmd(0x36, {0xE8});
    p.cmd(0x21);
    p.window(10, 20, 30, 40);
    if (software) {
      p.cmd(0x01);
    } else {
      p.lcd.reset();
    }
    const Ili9341::Registers &r = p.lcd.registers();
    EXPECT_EQ(r.madctl, 0x00);
    EXPECT_EQ(r.pixel_format, 0x66);
    EXPECT_TRUE(r.sleeping);
    EXPECT_FALSE(r.display_on);
    EXPECT_FALSE(r.inverted);
    EXPECT_EQ(r.sc, 0);
    EXPECT_EQ(r.ec, 239);
    EXPECT_EQ(r.sp, 0);
    EXPECT_EQ(r.ep, 319);
    EXPECT_EQ(p.lcd.frameMemory(), std::vector<uint16_t>(W * H, 0x1234));
    // Memory write continue after a reset starts at the default window's origin.
    p.cmd(0x3C);
    p.pixels({0xAAAA});
    EXPECT_EQ(p.lcd.pixel(0, 0), 0xAAAA);
  }
}

// ---------------------------------------------------------------- windows

TEST(Ili9341, MemoryWriteFillsTheWindowColumnsFirstAndWrapsAtItsEnd) {
  Panel p;
  p.start();
  p.fill(0);
  p.window(5, 7, 100, 101);  // 3 x 2
  p.cmd(0x2C);
  p.pixels({1, 2, 3, 4, 5, 6, 7});  // the seventh wraps to (5, 100)
  EXPECT_EQ(p.lcd.pixel(5, 100), 7);
  EXPECT_EQ(p.lcd.pixel(6, 100), 2);
  EXPECT_EQ(p.lcd.pixel(7, 100), 3);
  EXPECT_EQ(p.lcd.pixel(5, 101), 4);
  EXPECT_EQ(p.lcd.pixel(7, 101), 6);
  // Nothing outside the window.
  EXPECT_EQ(p.lcd.pixel(4, 100), 0);
  EXPECT_EQ(p.lcd.pixel(8, 100), 0);
  EXPECT_EQ(p.lcd.pixel(5, 99), 0);
  EXPECT_EQ(p.lcd.pixel(5, 102), 0);
  EXPECT_EQ(p.lcd.counters().pixels, uint64_t{W} * H + 7);
}

TEST(Ili9341, TheWindowIsTakenWhenTheWriteBeginsAndContinueGoesOn) {
  Panel p;
  p.fill(0);
  p.window(0, 1, 0, 1);
  p.cmd(0x2C);
  p.pixels({1, 2, 3});
  // New addresses do not move a write in progress... any command ends it.
  p.window(100, 101, 200, 201);
  p.pixels({9});
  EXPECT_EQ(p.lcd.pixel(100, 200), 0);
  // Continue takes the new window; the old pointer (1, 1) lies outside it,
  // so it starts at the window's origin.
  p.cmd(0x3C);
  p.pixels({4, 5});
  EXPECT_EQ(p.lcd.pixel(100, 200), 4);
  EXPECT_EQ(p.lcd.pixel(101, 200), 5);
  // A later continue goes on after the last pixel written.
  p.cmd(0x00);
  p.cmd(0x3C);
  p.pixels({6});
  EXPECT_EQ(p.lcd.pixel(100, 201), 6);
  // Memory write itself always starts again at the origin.
  p.cmd(0x2C);
  p.pixels({7});
  EXPECT_EQ(p.lcd.pixel(100, 200), 7);
  EXPECT_EQ(p.lcd.pixel(0, 1), 3);
}

TEST(Ili9341, EmptyAndOversizedWindowsDropTheirPixels) {
  Panel p;
  p.fill(0);
  p.window(10, 9, 0, 0);  // start column after the end
  p.cmd(0x2C);
  p.pixels({1, 2});
  EXPECT_EQ(p.lcd.pixel(10, 0), 0);
  EXPECT_EQ(p.lcd.pixel(9, 0), 0);
  ASSERT_EQ(p.warnings.size(), 2u);  // the pixel format too (66h is not 16 bits)
  EXPECT_NE(p.warnings[1].find("empty window"), std::string::npos) << p.warnings[1];

  // Columns 238..241 with MV = 0: the two beyond the memory are dropped and
  // the pointer still steps over them.
  p.window(238, 241, 0, 1);
  p.cmd(0x2C);
  p.pixels({1, 2, 3, 4, 5});
  EXPECT_EQ(p.lcd.pixel(238, 0), 1);
  EXPECT_EQ(p.lcd.pixel(239, 0), 2);
  EXPECT_EQ(p.lcd.pixel(238, 1), 5);
  EXPECT_EQ(p.lcd.pixel(0, 1), 0);  // nothing wrapped onto the next page
  ASSERT_EQ(p.warnings.size(), 3u);
  EXPECT_NE(p.warnings[2].find("beyond the frame memory"), std::string::npos) << p.warnings[2];
}

// ---------------------------------------------------------------- memory access control

// Where the first pixels of a full-window write land for every combination
// of MY, MX and MV: the first, the second, and the first of the second line
// (the page counter's next value).
struct Scan {
  uint8_t madctl;
  int first_c, first_p, second_c, second_p, line_c, line_p;
};

class MemoryAccessControl : public ::testing::TestWithParam<Scan> {};

TEST_P(MemoryAccessControl, StepsThroughTheFrameMemoryAsTheDatasheetDraws) {
  const Scan s = GetParam();
  Panel p;
  p.fill(0);
  p.cmd(0x36, {s.madctl});
  const bool mv = s.madctl & Ili9341::kMV;
  const uint16_t columns = mv ? H : W;  // the column counter's range
  p.window(0, columns - 1, 0, (mv ? W : H) - 1);
  p.cmd(0x2C);
  for (uint16_t i = 1; i <= columns + 1; ++i) p.lcd.writeData(i);
  EXPECT_EQ(p.lcd.pixel(s.first_c, s.first_p), 1);
  EXPECT_EQ(p.lcd.pixel(s.second_c, s.second_p), 2);
  EXPECT_EQ(p.lcd.pixel(s.line_c, s.line_p), columns + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ili9341, MemoryAccessControl,
    ::testing::Values(
        // MV = 0: columns left to right (MX: right to left), pages top to bottom (MY: bottom to top).
        Scan{0x00, 0, 0, 1, 0, 0, 1}, Scan{0x40, 239, 0, 238, 0, 239, 1}, Scan{0x80, 0, 319, 1, 319, 0, 318},
        Scan{0xC0, 239, 319, 238, 319, 239, 318},
        // MV = 1: the column counter walks the pages, the page counter the columns.
        Scan{0x20, 0, 0, 0, 1, 1, 0}, Scan{0x60, 239, 0, 239, 1, 238, 0}, Scan{0xA0, 0, 319, 0, 318, 1, 319},
        Scan{0xE0, 239, 319, 239, 318, 238, 319}),
    [](const ::testing::TestParamInfo<Scan> &info) {
      char name[16];
      std::snprintf(name, sizeof name, "madctl_%02X", info.param.madctl);
      return std::string(name);
    });

// The four rotations a driver programs: a 3 x 2 picture written in logical
// coordinates (column counter = x, page counter = y) lands turned by a
// quarter turn clockwise per rotation.
TEST(Ili9341, RotationsTurnALogicalPictureOnThePanel) {
  struct Rotation {
    uint8_t madctl;
    int (*column)(int x, int y);
    int (*page)(int x, int y);
  };
  const Rotation rotations[] = {
      {0x00, [](int x, int) { return x; }, [](int, int y) { return y; }},
      {0x60, [](int, int y) { return 239 - y; }, [](int x, int) { return x; }},
      {0xC0, [](int x, int) { return 239 - x; }, [](int, int y) { return 319 - y; }},
      {0xA0, [](int, int y) { return y; }, [](int x, int) { return 319 - x; }},
  };
  for (const Rotation &r : rotations) {
    SCOPED_TRACE(r.madctl);
    Panel p;
    p.fill(0);
    p.cmd(0x36, {r.madctl});
    const int x0 = 10, y0 = 20;
    p.window(x0, x0 + 2, y0, y0 + 1);
    p.cmd(0x2C);
    p.pixels({1, 2, 3, 4, 5, 6});
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(p.lcd.pixel(r.column(x0 + x, y0 + y), r.page(x0 + x, y0 + y)), 1 + x + 3 * y)
            << "logical (" << x0 + x << ", " << y0 + y << ")";
      }
    }
  }
}

TEST(Ili9341, BgrExchangesRedAndBlueOfWhatIsWritten) {
  Panel p;
  p.start();
  p.fill(0);
  p.window(0, 1, 0, 0);
  p.cmd(0x36, {0x08});
  p.cmd(0x2C);
  p.pixels({0xF800, 0x07E0});  // red, green
  EXPECT_EQ(p.lcd.pixel(0, 0), 0x001F);
  EXPECT_EQ(p.lcd.pixel(1, 0), 0x07E0);
  EXPECT_EQ(p.seen(0, 0), (std::vector<int>{0, 0, 255}));
  // Without BGR a word is stored as written.
  p.cmd(0x36, {0x00});
  p.cmd(0x2C);
  p.pixels({0xF800});
  EXPECT_EQ(p.lcd.pixel(0, 0), 0xF800);
  // Read memory access control gives the register back.
  p.cmd(0x36, {0xFC});
  p.cmd(0x0B);
  EXPECT_EQ(p.read(2), (std::vector<uint16_t>{0, 0xFC}));
}

// ---------------------------------------------------------------- the picture

TEST(Ili9341, ThePictureWidensRgb565AndShowsNothingWhileDarkOffOrAsleep) {
  Panel p;
  p.fill(0);
  p.window(0, 0, 0, 0);
  p.cmd(0x2C);
  p.pixels({uint16_t(16 << 11 | 1 << 5 | 1)});  // r 10000b, g 000001b, b 00001b
  // Asleep and display off after reset: black.
  EXPECT_EQ(p.seen(0, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_FALSE(p.lcd.showing());
  p.start();
  EXPECT_TRUE(p.lcd.showing());
  EXPECT_EQ(p.seen(0, 0), (std::vector<int>{0x84, 0x04, 0x08}));  // top bits repeated below
  p.cmd(0x21);
  EXPECT_EQ(p.seen(0, 0), (std::vector<int>{0x7B, 0xFB, 0xF7}));
  EXPECT_EQ(p.seen(1, 0), (std::vector<int>{255, 255, 255}));  // black inverted
  EXPECT_EQ(p.lcd.pixel(0, 0), uint16_t(16 << 11 | 1 << 5 | 1));  // the memory keeps what was written
  p.cmd(0x20);
  EXPECT_EQ(p.seen(0, 0), (std::vector<int>{0x84, 0x04, 0x08}));

  struct Dark {
    const char *what;
    void (*apply)(Panel &);
    void (*undo)(Panel &);
  };
  const Dark darks[] = {
      {"display off", [](Panel &q) { q.cmd(0x28); }, [](Panel &q) { q.cmd(0x29); }},
      {"sleep in", [](Panel &q) { q.cmd(0x10); }, [](Panel &q) { q.cmd(0x11); }},
      {"backlight dark", [](Panel &q) { q.lcd.setBacklight(false); }, [](Panel &q) { q.lcd.setBacklight(true); }},
  };
  for (const Dark &d : darks) {
    SCOPED_TRACE(d.what);
    d.apply(p);
    EXPECT_EQ(p.lcd.visiblePicture(), std::vector<uint8_t>(3 * W * H, 0));
    d.undo(p);
    EXPECT_EQ(p.seen(0, 0), (std::vector<int>{0x84, 0x04, 0x08}));
  }
  p.cmd(0x0A);
  EXPECT_EQ(p.read(2), (std::vector<uint16_t>{0, 0x9C}));  // booster, sleep out, normal, display on
}

TEST(Ili9341, WritesThePictureAsPng) {
  Panel p;
  p.start();
  p.fill(0x1234);
  p.window(239, 239, 319, 319);
  p.cmd(0x2C);
  p.pixels({0xF81F});
  const std::string path = std::string(TFT_TEST_OUT_DIR) + "/picture.png";
  ASSERT_EQ(boardsim::writeVisiblePng(p.lcd, path), "");
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_EQ(tools::readPngRgb(path, w, h, rgb), "");
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 320);
  EXPECT_EQ(rgb, p.lcd.visiblePicture());
  EXPECT_NE(boardsim::writeVisiblePng(p.lcd, std::string(TFT_TEST_OUT_DIR) + "/no/such/folder/x.png"), "");
}

// ---------------------------------------------------------------- reads

TEST(Ili9341, ReadIdCommandsGiveADummyWordThenTheirBytes) {
  struct Id {
    uint8_t command;
    std::vector<uint16_t> words;  // with the dummy first and one word past the end
  };
  const Id ids[] = {
      {0xD3, {0, 0x00, 0x93, 0x41, 0}},
      {0x04, {0, 0x00, 0x80, 0x00, 0}},
      {0xDA, {0, 0x00, 0}},
      {0xDB, {0, 0x80, 0}},
      {0xDC, {0, 0x00, 0}},
  };
  Panel p;
  for (const Id &id : ids) {
    SCOPED_TRACE(id.command);
    p.cmd(id.command);
    EXPECT_EQ(p.read(static_cast<int>(id.words.size())), id.words);
  }
  EXPECT_TRUE(p.warnings.empty());
  // The same reply again after the command is repeated.
  p.cmd(0xD3);
  EXPECT_EQ(p.read(4), (std::vector<uint16_t>{0, 0x00, 0x93, 0x41}));
}

// Memory read on the 16-bit interface: a dummy word, then two 6-bit
// components per word (D15..D10 and D7..D2), R G B of one pixel and on into
// the next, 5-bit components widened by repeating their top bit.
TEST(Ili9341, MemoryReadPacksTwoComponentsPerWord) {
  Panel p;
  p.start();
  p.window(0, 2, 0, 0);
  p.cmd(0x2C);
  p.pixels({0x0001, 0xFFFE, 0x8410});  // b 1; r 31 g 63 b 30; r 16 g 32 b 16
  p.cmd(0x2E);
  EXPECT_EQ(p.read(6), (std::vector<uint16_t>{
                           0x0000,           // dummy
                           0 << 10 | 0 << 2,  // R1 = 0, G1 = 0
                           2 << 10 | 63 << 2,  // B1 = 000010b, R2 = 111111b
                           63 << 10 | 61 << 2,  // G2 = 63, B2 = 111101b
                           33 << 10 | 32 << 2,  // R3 = 100001b, G3 = 32
                           33 << 10 | 0 << 2,   // B3 = 100001b, then R of pixel 1 again: the window wrapped
                       }));
  // Memory read continue: a dummy word, then on from the pixel after the
  // last one read in part (pixel 1, whose red came last), so pixel 2 again.
  p.cmd(0x3E);
  EXPECT_EQ(p.read(3), (std::vector<uint16_t>{0, 63 << 10 | 63 << 2, 61 << 10 | 33 << 2}));
  // BGR does not swap on the way back: the memory holds the exchanged word.
  p.cmd(0x36, {0x08});
  p.cmd(0x2C);
  p.pixels({0xF800});
  p.cmd(0x2E);
  EXPECT_EQ(p.read(3), (std::vector<uint16_t>{0, 0 << 10 | 0 << 2, 63 << 10 | 63 << 2}));
}

// A read follows the window and memory access control as a write does.
TEST(Ili9341, MemoryReadStepsLikeAWrite) {
  Panel p;
  p.fill(0);
  p.cmd(0x36, {0x60});
  p.window(5, 6, 7, 7);
  p.cmd(0x2C);
  p.pixels({0xF800, 0x001F});
  p.cmd(0x2E);
  EXPECT_EQ(p.read(4), (std::vector<uint16_t>{0, 63 << 10, 0 << 10 | 0 << 2, 63 << 2}));
}

// ---------------------------------------------------------------- warnings

TEST(Ili9341, UnknownCommandsAreAcceptedAndWarnedOnceEach) {
  Panel p;
  p.start();
  p.fill(0x0F0F);
  p.cmd(0xC0, {0x23});  // power control 1
  p.cmd(0xC0, {0x23});
  p.cmd(0xE0, {1, 2, 3});  // positive gamma
  ASSERT_EQ(p.warnings.size(), 2u);
  EXPECT_NE(p.warnings[0].find("C0h"), std::string::npos) << p.warnings[0];
  EXPECT_NE(p.warnings[1].find("E0h"), std::string::npos) << p.warnings[1];
  EXPECT_EQ(p.lcd.frameMemory(), std::vector<uint16_t>(W * H, 0x0F0F));  // their data went nowhere
  const Ili9341::Registers r = p.lcd.registers();
  EXPECT_EQ(r.madctl, 0);
  EXPECT_EQ(r.sc, 0);
  EXPECT_EQ(r.ec, 239);
}

TEST(Ili9341, StrayDataReadsAndTheUnmodelledPixelFormatAreWarnedOnce) {
  Panel p;
  p.cmd(0x2C);  // 66h after reset: 18 bits per pixel
  p.pixels({0x1234});
  p.cmd(0x3C);
  EXPECT_EQ(p.lcd.pixel(0, 0), 0x1234);  // taken as RGB565 all the same
  p.cmd(0x29);
  p.pixels({1, 2});
  EXPECT_EQ(p.read(1), (std::vector<uint16_t>{0}));
  EXPECT_EQ(p.lcd.readCommand(), 0);
  EXPECT_EQ(p.lcd.readCommand(), 0);
  const std::vector<std::string> expected = {"pixel format 66h", "after command 29h, which takes none",
                                             "after command 29h, which returns none", "register select low"};
  ASSERT_EQ(p.warnings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(p.warnings[i].find(expected[i]), std::string::npos) << p.warnings[i];
  }
  // 55h warns about nothing.
  p.cmd(0x3A, {0x55});
  p.cmd(0x2C);
  p.pixels({1});
  EXPECT_EQ(p.warnings.size(), expected.size());
  EXPECT_EQ(p.lcd.registers().pixel_format, 0x55);
  p.cmd(0x0C);
  EXPECT_EQ(p.read(2), (std::vector<uint16_t>{0, 0x55}));
}

TEST(Ili9341, CountsTheBusTraffic) {
  Panel p;
  p.window(0, 0, 0, 0);  // 2 commands, 8 parameters
  p.cmd(0x2C);
  p.pixels({1, 2});
  p.cmd(0xD3);
  p.read(4);
  const Ili9341::Counters &c = p.lcd.counters();
  EXPECT_EQ(c.commands, 4u);
  EXPECT_EQ(c.data_writes, 10u);
  EXPECT_EQ(c.data_reads, 4u);
  EXPECT_EQ(c.pixels, 2u);
}

}  // namespace
