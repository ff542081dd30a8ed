// RGB565 pictures to and from PNG files (tools/common/png_rgb does the file
// work). A PNG holds 8 bits per component, each RGB565 component widened by
// repeating its top bits, so reading a written file gives back the exact
// RGB565 values.
#ifndef CANVAS_DEMO_PNG_IO_H
#define CANVAS_DEMO_PNG_IO_H

#include <string>

#include "framebuffer.h"

namespace canvasdemo {

// Both return "" on success, otherwise why they failed. writePng replaces the
// file as a whole through a temporary file beside it (tools/common's
// ReplacingFile): an existing target must be a regular file, and a failed
// write leaves it as it was.
std::string writePng(const std::string &path, const Image &image);
std::string readPng(const std::string &path, Image &image);

}  // namespace canvasdemo

#endif
