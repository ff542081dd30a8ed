// 8-bit RGB pictures to and from PNG files through libpng, for the tools
// that write what a display shows (the canvas demo, the simulated panel).
// A picture is width x height pixels of three bytes (red, green, blue), row
// by row from the top.
#ifndef TOOLS_COMMON_PNG_RGB_H
#define TOOLS_COMMON_PNG_RGB_H

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

/// Writes the picture as an 8-bit RGB PNG. The file is written to a
/// temporary file created beside the target and renamed into place, so a
/// failed run leaves an older file as it was; a target that is not a regular
/// file (a symlink, folder, FIFO or device) is refused. Returns "" on
/// success, otherwise why it failed (an empty picture, a size above 8192 on
/// either side, a refused target, an unwritable folder, libpng's error).
std::string writePngRgb(const std::string &path, int width, int height, const uint8_t *rgb);

/// Reads any PNG as 8-bit RGB (palette, grey and 16-bit files are converted,
/// alpha is dropped) into width, height and rgb (3 * width * height bytes).
/// Returns "" on success, otherwise why (missing file, not a PNG, a side of
/// 0 or above 8192); the outputs are then unspecified.
std::string readPngRgb(const std::string &path, int &width, int &height, std::vector<uint8_t> &rgb);

}  // namespace tools

#endif  // TOOLS_COMMON_PNG_RGB_H
