// Value change dump of a finished run: pins and serial TX lines, for
// GTKWave or PulseView.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "boardsim/board.h"

namespace boardsim {

/// Writes the level changes of `pins` (every pin that changed when empty),
/// the voltage a block drove on any of them (the DAC's, as a real signal
/// "PA4_V", 0 while released) and the TX line of each serial port that sent
/// bytes, in nanoseconds, to out (flushed, not closed). False when a write fails (errno and the
/// stream's error flag tell why).
bool writeVcd(std::FILE *out, const Board &board, std::vector<Pin> pins);

/// The same into the file at path (created, or truncated). False with
/// *error when the file cannot be opened or written.
bool writeVcd(const std::string &path, const Board &board, std::vector<Pin> pins, std::string *error);

}  // namespace boardsim
