// A simulated board with a firmware image of the firmware build loaded and
// reset, for the board-level tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "boardsim/board.h"

namespace board_test {

/// Path of an image of the firmware build (pellory.elf by default).
inline std::string firmwareImage(const std::string &name = "pellory.elf") {
  return std::string(TAMSEL_FIRMWARE_DIR) + "/" + name;
}

/// Loads the image into a new board; fails the test (with how to build the
/// image) when it cannot.
inline std::unique_ptr<boardsim::Board> loadBoard(boardsim::BoardOptions options = {},
                                                  const std::string &image = firmwareImage()) {
  options.warnings_to_stderr = false;
  auto board = std::make_unique<boardsim::Board>(options);
  std::string error;
  if (!board->loadElf(image, &error)) {
    ADD_FAILURE() << error << " (build the firmware first: cmake --preset firmware && cmake --build --preset firmware)";
    return nullptr;
  }
  return board;
}

}  // namespace board_test
