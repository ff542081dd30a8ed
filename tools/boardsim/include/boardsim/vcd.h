// Value change dump of a finished run: pins and serial TX lines, for
// GTKWave or PulseView.
#pragma once

#include <string>
#include <vector>

#include "boardsim/board.h"

namespace boardsim {

/// Writes the level changes of `pins` (every pin that changed when empty)
/// and the TX line of each serial port that sent bytes, in nanoseconds.
/// False with *error when the file cannot be written.
bool writeVcd(const std::string &path, const Board &board, std::vector<Pin> pins, std::string *error);

}  // namespace boardsim
