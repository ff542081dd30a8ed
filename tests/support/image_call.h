// Calling a function of a loaded image from a test, and a board booted into
// an image, shared by the simulator's model tests and the board-level tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boardsim/board.h"

namespace test_support {

/// Calls `function` of the board's image with up to four integer arguments.
/// A call that does not return within `max_cycles` (or stops in a handler
/// loop or a lockup) fails the current test with the reason and yields
/// nullopt; no return value is reserved to mean failure.
inline std::optional<uint32_t> callImage(boardsim::Board &board, const std::string &function,
                                         const std::vector<uint32_t> &args, uint64_t max_cycles) {
  boardsim::RunResult r;
  const auto v = board.call(function, args, max_cycles, &r);
  EXPECT_TRUE(v.has_value()) << function << ": " << boardsim::stopReasonName(r.reason) << " " << r.detail;
  return v;
}

/// A board with the image at `path` loaded and run to `symbol` (by default
/// the start-up's idle loop, which the core reaches once main has returned),
/// its warnings kept off standard error. nullptr, the current test failed
/// with the reason, when the image does not load or the core does not get
/// there within `max_cycles`.
inline std::unique_ptr<boardsim::Board> bootImage(const std::string &path, const std::string &symbol = "Idle",
                                                  uint64_t max_cycles = 1'000'000,
                                                  boardsim::BoardOptions options = {}) {
  options.warnings_to_stderr = false;
  auto board = std::make_unique<boardsim::Board>(options);
  std::string error;
  if (!board->loadElf(path, &error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  const boardsim::RunResult r = board->runUntilSymbol(symbol, max_cycles);
  if (r.reason != boardsim::StopReason::AddressReached) {
    ADD_FAILURE() << path << ": not at " << symbol << ": " << boardsim::stopReasonName(r.reason) << " " << r.detail;
    return nullptr;
  }
  return board;
}

}  // namespace test_support
