// The touch demo (examples/touch) on the simulated board: touches scripted
// at their times reach the firmware through the touch controller on SPI2
// and its pen line's interrupt (EXTI line 5), each is reported at the pixel
// it was made at, and the panel shows a mark there: the picture against the
// same marks drawn by the demo's own driver on the host's controller model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardsim/board.h"
#include "panel.h"
#include "touch_marks.h"

namespace {

using boardsim::Board;
using boardsim::BoardOptions;
using boardsim::TouchEvent;

struct Touch {
  double at_ms;
  int x, y;
};
// After the demo's "ready" (about 250 ms: the panel's start and its first
// fill); the corners and the middle among them.
constexpr Touch kTouches[] = {{300, 60, 80}, {360, 180, 240}, {420, 0, 0}, {480, 239, 319}, {540, 120, 160}};

size_t differingPixels(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  if (a.size() != b.size()) return SIZE_MAX;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i += 3) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
  return n;
}

TEST(TouchDemo, EachTouchIsReportedAndDrawnWhereItLands) {
  BoardOptions o;
  o.warnings_to_stderr = false;
  for (const Touch &t : kTouches) o.buses.touches.push_back(TouchEvent{t.at_ms, t.x, t.y, 20.0});
  Board board(o);
  std::string error;
  ASSERT_TRUE(board.loadElf(std::string(TAMSEL_FIRMWARE_DIR) + "/examples/touch/touch.elf", &error)) << error;
  board.runUntilMs(600);

  const std::vector<boardsim::UartLine> lines = board.uartLines(1);
  ASSERT_EQ(lines.size(), 1 + std::size(kTouches));
  EXPECT_EQ(lines[0].text, "touch demo ready");
  EXPECT_LT(lines[0].ms, kTouches[0].at_ms);
  for (size_t n = 0; n < std::size(kTouches); ++n) {
    const Touch &t = kTouches[n];
    EXPECT_EQ(lines[1 + n].text, "touch " + std::to_string(t.x) + " " + std::to_string(t.y)) << n;
    // The pen's interrupt, the settling wait, two conversions, then the line.
    EXPECT_GT(lines[1 + n].ms, t.at_ms) << n;
    EXPECT_LT(lines[1 + n].ms, t.at_ms + 5) << n;
  }

  boardsim::Ili9341 panel;
  canvasdemo::ModelTft tft(canvasdemo::ModelBus{&panel});
  tft.begin();
  tft.fillScreen(COLOR_BLACK);
  for (size_t n = 0; n < std::size(kTouches); ++n)
    touchdemo::drawMark(tft, static_cast<int16_t>(kTouches[n].x), static_cast<int16_t>(kTouches[n].y), n);
  panel.setBacklight(true);
  EXPECT_EQ(differingPixels(board.lcdPicture(), panel.visiblePicture()), 0u);
}

}  // namespace
