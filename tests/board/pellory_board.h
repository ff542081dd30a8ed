// A simulated board with a firmware image of the firmware build loaded and
// reset, for the board-level tests.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "boardsim/board.h"

namespace board_test {

/// make coverage runs the board tests with TAMSEL_BOARD_COVERAGE naming a
/// folder: every board then counts the lines its image runs and leaves its
/// tracefile there when it is dropped (the test's name, the process and a
/// number make its name), for lcov to add up.
struct CoverageOnDrop {
  void operator()(boardsim::Board *board) const {
    const char *folder = std::getenv("TAMSEL_BOARD_COVERAGE");
    if (board && folder && *folder) {
      static int dropped = 0;
      const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
      std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "board";
      for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';  // a parameterised test's '/
      const std::string path =
          std::string(folder) + "/" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++dropped) + ".info";
      if (!board->writeCoverage(path, name)) ADD_FAILURE() << board->lastError();
    }
    delete board;
  }
};
using BoardPtr = std::unique_ptr<boardsim::Board, CoverageOnDrop>;

/// Path of an image of the firmware build (pellory.elf by default).
inline std::string firmwareImage(const std::string &name = "pellory.elf") {
  return std::string(TAMSEL_FIRMWARE_DIR) + "/" + name;
}

/// Loads the image into a new board; fails the test (with how to build the
/// image) when it cannot.
inline BoardPtr loadBoard(boardsim::BoardOptions options = {}, const std::string &image = firmwareImage()) {
  options.warnings_to_stderr = false;
  const char *coverage = std::getenv("TAMSEL_BOARD_COVERAGE");
  options.coverage = options.coverage || (coverage && *coverage);
  BoardPtr board(new boardsim::Board(options));
  std::string error;
  if (!board->loadElf(image, &error)) {
    ADD_FAILURE() << error << " (build the firmware first: cmake --preset firmware && cmake --build --preset firmware)";
    return nullptr;
  }
  return board;
}

}  // namespace board_test
