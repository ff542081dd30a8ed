// Each demo page against its committed reference image, pixel for pixel. A
// failing page is also written to the build tree (CANVAS_ACTUAL_DIR) so the
// difference can be looked at.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "pages.h"
#include "png_io.h"

namespace canvasdemo {
// Test names and messages show the page by its name.
void PrintTo(const Page &page, std::ostream *os) { *os << page.name; }
}  // namespace canvasdemo

namespace {

using canvasdemo::Image;

class Golden : public ::testing::TestWithParam<canvasdemo::Page> {};

TEST_P(Golden, PageMatchesItsReference) {
  const canvasdemo::Page &page = GetParam();
  const Image actual = page.render();
  Image expected;
  const std::string path = std::string(CANVAS_GOLDEN_DIR) + "/" + page.name + ".png";
  const std::string why = canvasdemo::readPng(path, expected);
  ASSERT_EQ(why, "") << "no reference; run tools/canvas_demo/regen_golden.sh";

  long differing = 0;
  int firstX = -1, firstY = -1;
  const bool sameSize = actual.width == expected.width && actual.height == expected.height;
  if (sameSize) {
    for (int y = 0; y < actual.height; ++y) {
      for (int x = 0; x < actual.width; ++x) {
        if (actual.at(x, y) != expected.at(x, y)) {
          if (differing++ == 0) {
            firstX = x;
            firstY = y;
          }
        }
      }
    }
  }
  if (!sameSize || differing != 0) {
    const std::string out = std::string(CANVAS_ACTUAL_DIR) + "/" + page.name + ".png";
    canvasdemo::writePng(out, actual);
    ADD_FAILURE() << page.name << ": " << actual.width << "x" << actual.height << " rendered, reference "
                  << expected.width << "x" << expected.height << "; " << differing << " pixels differ, first at ("
                  << firstX << "," << firstY << "); rendered page written to " << out;
  }
}

// The reader must give back exactly what the writer was given, or the
// comparison above could pass or fail for the wrong reason.
TEST(GoldenPng, RoundTripKeepsEveryRgb565Value) {
  Image image(256, 256, 0);
  for (int i = 0; i < 65536; ++i) {
    image.pixels[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
  }
  const std::string path = std::string(CANVAS_ACTUAL_DIR) + "/roundtrip.png";
  ASSERT_EQ(canvasdemo::writePng(path, image), "");
  Image back;
  ASSERT_EQ(canvasdemo::readPng(path, back), "");
  ASSERT_EQ(back.width, 256);
  ASSERT_EQ(back.height, 256);
  EXPECT_EQ(back.pixels, image.pixels);
  EXPECT_NE(canvasdemo::readPng(std::string(CANVAS_ACTUAL_DIR) + "/missing.png", back), "");
}

INSTANTIATE_TEST_SUITE_P(Pages, Golden, ::testing::ValuesIn(canvasdemo::pages()),
                         [](const ::testing::TestParamInfo<canvasdemo::Page> &info) {
                           std::string name = info.param.name;
                           for (char &c : name) {
                             if (c == '-') {
                               c = '_';
                             }
                           }
                           return name;
                         });

}  // namespace
