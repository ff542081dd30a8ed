// A host display for the canvas: an in-memory RGB565 panel. It stands for a
// real controller, so it keeps the panel's physical orientation and maps the
// canvas's logical coordinates onto it under each rotation (1 = a quarter
// turn clockwise).
#ifndef CANVAS_DEMO_FRAMEBUFFER_H
#define CANVAS_DEMO_FRAMEBUFFER_H

#include <cstdint>
#include <vector>

#include "gfx_tft.h"

namespace canvasdemo {

// A plain RGB565 picture, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> pixels;

  Image() = default;
  Image(int w, int h, uint16_t fill) : width(w), height(h), pixels(static_cast<size_t>(w * h), fill) {}
  uint16_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  void set(int x, int y, uint16_t c) { pixels[static_cast<size_t>(y * width + x)] = c; }
  // Copies `src` with its top left at (x, y); parts outside are dropped.
  void blit(const Image &src, int x, int y);
};

class FrameBuffer : public GFX_TFT {
 public:
  FrameBuffer(int16_t w, int16_t h, uint16_t fill = 0x0000);

  // Discards what lies outside the logical area: negative coordinates
  // arrive as large unsigned values and fail the same test.
  void drawPixel(uint16_t x, uint16_t y, uint16_t color) override;

  // The panel as it is wired, independent of the rotation.
  const Image &panel() const { return panel_; }

 private:
  Image panel_;
};

}  // namespace canvasdemo

#endif
