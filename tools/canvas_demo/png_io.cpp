#include "png_io.h"

#include "png_rgb.h"

namespace canvasdemo {

namespace {

uint8_t widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t widen6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

}  // namespace

std::string writePng(const std::string &path, const Image &image) {
    if (image.width <= 0 || image.height <= 0) {
        return "empty image";
    }
    std::vector<uint8_t> rgb(3 * image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint16_t c = image.pixels[i];
        rgb[3 * i] = widen5(c >> 11);
        rgb[3 * i + 1] = widen6((c >> 5) & 0x3F);
        rgb[3 * i + 2] = widen5(c & 0x1F);
    }
    return tools::writePngRgb(path, image.width, image.height, rgb.data());
}

std::string readPng(const std::string &path, Image &image) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    const std::string why = tools::readPngRgb(path, w, h, rgb);
    if (!why.empty()) {
        return why;
    }
    image.width = w;
    image.height = h;
    image.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const unsigned r = rgb[3 * i] >> 3, g = rgb[3 * i + 1] >> 2, b = rgb[3 * i + 2] >> 3;
        image.pixels[i] = static_cast<uint16_t>((r << 11) | (g << 5) | b);
    }
    return "";
}

}  // namespace canvasdemo
