#include "png_io.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "../common/output_file.h"

namespace canvasdemo {

namespace {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

uint8_t widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t widen6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// libpng reports errors by longjmp; these two functions keep every C++
// object with a destructor outside the jump's reach (created before setjmp,
// not touched between it and the jump except through plain pointers).
bool encode(FILE *out, const Image &image, std::vector<uint8_t> &row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint16_t c = image.at(x, y);
            row[static_cast<size_t>(3 * x)] = widen5(c >> 11);
            row[static_cast<size_t>(3 * x + 1)] = widen6((c >> 5) & 0x3F);
            row[static_cast<size_t>(3 * x + 2)] = widen5(c & 0x1F);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool decode(FILE *in, Image &image, std::vector<uint8_t> &row, std::string &why) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        why = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "not a readable PNG";
        return false;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    // Whatever the file holds, read it as 8-bit RGB.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const auto w = png_get_image_width(png, info);
    const auto h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > 8192 || h > 8192 || png_get_rowbytes(png, info) != 3 * w) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "unexpected PNG layout";
        return false;
    }
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    image.pixels.assign(static_cast<size_t>(w) * h, 0);
    row.assign(3 * static_cast<size_t>(w), 0);
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (png_uint_32 x = 0; x < w; ++x) {
            const unsigned r = row[3 * x] >> 3, g = row[3 * x + 1] >> 2, b = row[3 * x + 2] >> 3;
            image.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>((r << 11) | (g << 5) | b);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

std::string writePng(const std::string &path, const Image &image) {
    if (image.width <= 0 || image.height <= 0) {
        return "empty image";
    }
    // Written beside the target and renamed, so a failed run leaves the old file.
    tools::ReplacingFile out;
    std::string why;
    if (!out.open(path, why)) {
        return why;
    }
    std::vector<uint8_t> row(3 * static_cast<size_t>(image.width));
    if (!encode(out.stream(), image, row)) {
        return "libpng failed writing " + path;
    }
    if (!out.commit(why)) {
        return why;
    }
    return "";
}

std::string readPng(const std::string &path, Image &image) {
    File in(std::fopen(path.c_str(), "rb"));
    if (!in) {
        return "cannot open " + path;
    }
    std::vector<uint8_t> row;
    std::string why;
    if (!decode(in.get(), image, row, why)) {
        return path + ": " + why;
    }
    return "";
}

}  // namespace canvasdemo
