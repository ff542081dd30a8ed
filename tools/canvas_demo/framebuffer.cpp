#include "framebuffer.h"

namespace canvasdemo {

void Image::blit(const Image &src, int x, int y) {
  for (int j = 0; j < src.height; ++j) {
    for (int i = 0; i < src.width; ++i) {
      if (x + i >= 0 && x + i < width && y + j >= 0 && y + j < height) {
        set(x + i, y + j, src.at(i, j));
      }
    }
  }
}

FrameBuffer::FrameBuffer(int16_t w, int16_t h, uint16_t fill) : GFX_TFT(w, h), panel_(w, h, fill) {}

void FrameBuffer::drawPixel(uint16_t x, uint16_t y, uint16_t color) {
  if (x >= static_cast<uint16_t>(_width) || y >= static_cast<uint16_t>(_height)) {
    return;
  }
  int px = x;
  int py = y;
  switch (rotation) {
    case 1:
      px = WIDTH - 1 - y;
      py = x;
      break;
    case 2:
      px = WIDTH - 1 - x;
      py = HEIGHT - 1 - y;
      break;
    case 3:
      px = y;
      py = HEIGHT - 1 - x;
      break;
    default: break;
  }
  panel_.set(px, py, color);
}

}  // namespace canvasdemo
