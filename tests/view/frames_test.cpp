// The view's display frames (the rectangles that changed, their encoding)
// and the LEDs' lit share of a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "frames.h"

namespace {

using boardsim::kLcdHeight;
using boardsim::kLcdWidth;
using boardsim::view::changedRects;
using boardsim::view::displayFrame;
using boardsim::view::LitMeter;
using boardsim::view::Rect;

constexpr size_t kBytes = static_cast<size_t>(kLcdWidth) * kLcdHeight * 3;

void setPixel(std::vector<uint8_t> &p, int x, int y, uint8_t v) {
  p[(static_cast<size_t>(y) * kLcdWidth + static_cast<size_t>(x)) * 3 + 1] = v;
}

// What the page does with a frame: each rectangle's pixels into its picture.
void applyFrame(const std::string &frame, std::vector<uint8_t> &picture) {
  auto u16 = [&](size_t at) {
    return static_cast<int>(static_cast<uint8_t>(frame[at]) | static_cast<uint8_t>(frame[at + 1]) << 8);
  };
  ASSERT_EQ(frame[0], 1);
  const int count = u16(2);
  size_t at = 4;
  for (int r = 0; r < count; ++r) {
    const int x = u16(at), y = u16(at + 2), w = u16(at + 4), h = u16(at + 6);
    at += 8;
    for (int row = y; row < y + h; ++row) {
      std::memcpy(&picture[(static_cast<size_t>(row) * kLcdWidth + static_cast<size_t>(x)) * 3], &frame[at],
                  static_cast<size_t>(w) * 3);
      at += static_cast<size_t>(w) * 3;
    }
  }
  EXPECT_EQ(at, frame.size()) << "the frame ends with its last rectangle";
}

TEST(ViewFrames, RectanglesCoverExactlyTheChangedBands) {
  const std::vector<uint8_t> black(kBytes, 0);
  struct Case {
    const char *what;
    std::vector<std::pair<int, int>> pixels;  // x, y changed
    std::vector<Rect> rects;
  } cases[] = {
      {"nothing changed", {}, {}},
      {"one pixel", {{17, 40}}, {{17, 40, 1, 1}}},
      {"the corners of the first row", {{0, 0}, {239, 0}}, {{0, 0, 240, 1}}},
      {"the last pixel", {{239, 319}}, {{239, 319, 1, 1}}},
      {"two rows apart: two bands", {{5, 10}, {6, 12}}, {{5, 10, 1, 1}, {6, 12, 1, 1}}},
      {"adjacent rows: one band as wide as both", {{5, 10}, {30, 11}, {12, 12}}, {{5, 10, 26, 3}}},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> now = black;
    for (auto [x, y] : c.pixels) setPixel(now, x, y, 0x80);
    const std::vector<Rect> got = changedRects(black, now);
    ASSERT_EQ(got.size(), c.rects.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, c.rects[i].x) << c.what;
      EXPECT_EQ(got[i].y, c.rects[i].y) << c.what;
      EXPECT_EQ(got[i].width, c.rects[i].width) << c.what;
      EXPECT_EQ(got[i].height, c.rects[i].height) << c.what;
    }
  }
}

TEST(ViewFrames, APageWithNothingGetsTheWholeDisplay) {
  const std::vector<uint8_t> now(kBytes, 7);
  const std::vector<Rect> r = changedRects({}, now);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].width, kLcdWidth);
  EXPECT_EQ(r[0].height, kLcdHeight);
  std::vector<uint8_t> page(kBytes, 0);
  applyFrame(displayFrame(r, now), page);
  EXPECT_EQ(page, now);
}

TEST(ViewFrames, FramesAppliedOnAnOldPictureGiveTheNewOne) {
  std::mt19937 rng(3);
  std::vector<uint8_t> page(kBytes, 0), board(kBytes, 0);
  for (int round = 0; round < 50; ++round) {
    // A few scattered pixels, or a filled rectangle, as drawing does.
    const int n = static_cast<int>(rng() % 20);
    for (int i = 0; i < n; ++i)
      setPixel(board, static_cast<int>(rng() % kLcdWidth), static_cast<int>(rng() % kLcdHeight),
               static_cast<uint8_t>(rng()));
    if (round % 7 == 0)
      for (int y = 100; y < 180; ++y)
        for (int x = 20; x < 90; ++x) setPixel(board, x, y, static_cast<uint8_t>(round));
    const std::vector<Rect> rects = changedRects(page, board);
    applyFrame(displayFrame(rects, board), page);
    ASSERT_EQ(page, board) << "round " << round;
    EXPECT_TRUE(changedRects(page, board).empty());
  }
}

TEST(ViewFrames, LitShareOfAFrame) {
  constexpr uint64_t ms = 1'000'000'000ull;
  struct Edge {
    bool level;
    uint64_t at;
  };
  struct Case {
    const char *what;
    bool start_level;
    std::vector<Edge> edges;
    uint64_t take_at;
    double share;
  } cases[] = {
      {"high all along: dark", true, {}, 10 * ms, 0.0},
      {"low all along: lit", false, {}, 10 * ms, 1.0},
      {"low for the last quarter", true, {{false, 30 * ms}}, 40 * ms, 0.25},
      {"PWM at 25 % duty, 1 kHz",
       true,
       {{false, 0},
        {true, ms / 4},
        {false, ms},
        {true, ms + ms / 4},
        {false, 2 * ms},
        {true, 2 * ms + ms / 4},
        {false, 3 * ms},
        {true, 3 * ms + ms / 4}},
       4 * ms,
       0.25},
      {"a change at the frame's end counts nothing", true, {{false, 20 * ms}}, 20 * ms, 0.0},
  };
  for (const Case &c : cases) {
    LitMeter m;
    m.start(c.start_level, 0);
    for (const Edge &e : c.edges) m.change(e.level, e.at);
    EXPECT_DOUBLE_EQ(m.take(c.take_at), c.share) << c.what;
  }
}

TEST(ViewFrames, EachFrameMeasuresItsOwnStretchAndAPauseKeepsTheLast) {
  constexpr uint64_t ms = 1'000'000'000ull;
  LitMeter m;
  m.start(true, 0);
  m.change(false, 5 * ms);
  EXPECT_DOUBLE_EQ(m.take(10 * ms), 0.5);  // lit from 5 to 10
  EXPECT_DOUBLE_EQ(m.take(20 * ms), 1.0);  // lit all of 10 to 20
  m.change(true, 21 * ms);
  EXPECT_DOUBLE_EQ(m.take(30 * ms), 0.1);  // lit 20 to 21
  EXPECT_DOUBLE_EQ(m.take(30 * ms), 0.1);  // no time passed: the same
  EXPECT_DOUBLE_EQ(m.take(40 * ms), 0.0);
}

}  // namespace
