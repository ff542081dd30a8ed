// Calling a function of a loaded image from a test, shared by the simulator's
// model tests and the board-level tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace test_support
