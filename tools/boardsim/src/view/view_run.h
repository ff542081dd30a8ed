// `boardsim --view`: the board run for the pages attached to the view's
// server (README, "Seeing the board").
//
// One thread: the loop runs the board in slices, polls the server between
// them and, 30 times a host second, builds each page's frame (state, the
// display's changed rectangles, serial output, pin changes) for the pages
// that have taken their last one; a page that is slow or gone costs the
// run nothing but the frames it takes. The board waits at power-on for the
// first page, then runs until the user pauses it; a page going away leaves
// it running. The first page controls the board, later ones watch (their
// control messages are refused) until the controlling one leaves; a page
// opened as /?watch never controls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boardsim/types.h"

namespace boardsim::view {

struct ViewConfig {
  std::string image;
  BoardOptions board;
  std::string host = "127.0.0.1";
  uint16_t port = 8407;
  /// Pause when the board reaches this time (--until-ms).
  std::optional<double> pause_at_ms;
  /// Simulated seconds per host second at the start; 0 as fast as possible.
  double speed = 0;
  /// The board options as the command line gave them, for the recorder.
  std::vector<std::pair<std::string, std::string>> board_options;
  /// Lines for the user (standard error), without a newline.
  std::function<void(const std::string &)> log;
  /// Polled between slices: true ends the run (Ctrl-C).
  std::function<bool()> quit;
};

/// Frames per host second sent to each page that keeps up.
constexpr int kFramesPerSecond = 30;

/// Serves the view and runs the board until quit() says so. Returns 0 then,
/// kExitLoad when the image cannot be loaded, kExitView when the address
/// cannot be listened on (each with a line through log).
int runView(const ViewConfig &config);

}  // namespace boardsim::view
