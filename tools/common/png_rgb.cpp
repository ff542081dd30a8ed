#include "png_rgb.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "output_file.h"

namespace tools {

namespace {

constexpr int kMaxSide = 8192;

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng reports errors by longjmp; these two functions keep every C++
// object with a destructor outside the jump's reach (created before setjmp,
// not touched between it and the jump except through plain pointers).
bool encode(FILE *out, int width, int height, const uint8_t *rgb) {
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
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = 3 * static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
        // libpng takes a non-const row but does not write to it.
        png_write_row(png, const_cast<uint8_t *>(rgb + static_cast<size_t>(y) * stride));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool decode(FILE *in, int &width, int &height, std::vector<uint8_t> &rgb, std::string &why) {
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
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || png_get_rowbytes(png, info) != 3 * w) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "unexpected PNG layout";
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    rgb.assign(3 * static_cast<size_t>(w) * h, 0);
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, rgb.data() + 3 * static_cast<size_t>(y) * w, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

std::string writePngRgb(const std::string &path, int width, int height, const uint8_t *rgb) {
    if (width <= 0 || height <= 0 || rgb == nullptr) {
        return "empty image";
    }
    if (width > kMaxSide || height > kMaxSide) {
        return "image larger than 8192 pixels on a side";
    }
    // Written beside the target and renamed, so a failed run leaves the old file.
    ReplacingFile out;
    std::string why;
    if (!out.open(path, why)) {
        return why;
    }
    if (!encode(out.stream(), width, height, rgb)) {
        return "libpng failed writing " + path;
    }
    if (!out.commit(why)) {
        return why;
    }
    return "";
}

std::string readPngRgb(const std::string &path, int &width, int &height, std::vector<uint8_t> &rgb) {
    File in(std::fopen(path.c_str(), "rb"));
    if (!in) {
        return "cannot open " + path;
    }
    std::string why;
    if (!decode(in.get(), width, height, rgb, why)) {
        return path + ": " + why;
    }
    return "";
}

}  // namespace tools
