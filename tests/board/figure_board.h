// A board booted into an image for the figures programs (reports, not
// tests: no gtest), their failures told on standard error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "boardsim/board.h"

namespace figures {

/// Prints "PROGRAM: WHAT: REASON DETAIL" on standard error, the reason and
/// detail from `r`; false, so that a figure's code can return it.
inline bool fail(const char *program, const std::string &what, const boardsim::RunResult &r) {
  std::fprintf(stderr, "%s: %s: %s %s\n", program, what.c_str(), boardsim::stopReasonName(r.reason), r.detail.c_str());
  return false;
}

/// A board with the image at `path` loaded and run to `symbol` within
/// `max_cycles`, its warnings kept off standard error. nullptr, the reason
/// on standard error after "PROGRAM: ", when the image does not load or the
/// core does not get there.
inline std::unique_ptr<boardsim::Board> boot(const char *program, const std::string &path, const std::string &symbol,
                                             uint64_t max_cycles, boardsim::BoardOptions options = {}) {
  options.warnings_to_stderr = false;
  auto board = std::make_unique<boardsim::Board>(options);
  std::string error;
  if (!board->loadElf(path, &error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return nullptr;
  }
  const boardsim::RunResult r = board->runUntilSymbol(symbol, max_cycles);
  if (r.reason != boardsim::StopReason::AddressReached) {
    fail(program, path + " did not reach " + symbol, r);
    return nullptr;
  }
  return board;
}

}  // namespace figures
