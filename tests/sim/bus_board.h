// The serial buses' tests: a board with one of their probe images, run to
// its idle loop, and calls into it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "image_call.h"

namespace bus_test {

constexpr uint64_t kCallLimit = 200'000'000;  // an erase polled to its end at 16 MHz is 2.4 M cycles
constexpr double kHsiHz = 16e6;               // the images run on the reset clock

inline std::unique_ptr<boardsim::Board> busBoard(const std::string &image, boardsim::BoardOptions options = {}) {
  options.warnings_to_stderr = false;
  auto board = std::make_unique<boardsim::Board>(options);
  std::string error;
  EXPECT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/" + image, &error)) << error;
  EXPECT_EQ(board->runUntilSymbol("Idle", 10'000'000).reason, boardsim::StopReason::AddressReached);
  return board;
}

inline uint32_t call(boardsim::Board &b, const std::string &fn, std::vector<uint32_t> args = {}) {
  return test_support::callImage(b, fn, args, kCallLimit).value_or(0xDEADBEEFu);
}

/// Whether a warning holds `text`.
inline bool warned(const boardsim::Board &b, const std::string &text) {
  for (const std::string &w : b.warnings())
    if (w.find(text) != std::string::npos) return true;
  return false;
}

/// n bytes seed, seed + step, seed + 2 step, ... as the probe images write them.
inline std::vector<uint8_t> pattern(uint32_t n, uint8_t seed, uint8_t step) {
  std::vector<uint8_t> p(n);
  for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + step * i);
  return p;
}

inline std::vector<uint8_t> bytesAt(boardsim::Board &b, const std::string &symbol, size_t n) {
  std::vector<uint8_t> out(n);
  const auto at = b.symbol(symbol);
  EXPECT_TRUE(at.has_value()) << symbol;
  if (at) b.readBlock(*at, out.data(), n);
  return out;
}

/// A test on one probe image: its board and calls into it.
class BusTest : public ::testing::Test {
 protected:
  void boot(const std::string &image, boardsim::BoardOptions options) { board = busBoard(image, std::move(options)); }
  uint32_t f(const std::string &fn, std::vector<uint32_t> args = {}) { return call(*board, fn, std::move(args)); }
  std::vector<uint8_t> bytes(const std::string &symbol, size_t n) { return bytesAt(*board, symbol, n); }

  std::unique_ptr<boardsim::Board> board;
};

}  // namespace bus_test
