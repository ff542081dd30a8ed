// The serial_probe image on a simulated board, stopped in its idle main, and
// the registers the clock, tick and serial tests look at.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chip_regs.h"
#include "image_call.h"
#include "pellory_board.h"

namespace board_test {

class Probe {
 public:
  explicit Probe(boardsim::BoardOptions options = {}) {
    board = loadBoard(options, firmwareImage("tests/board/images/serial_probe/serial_probe.elf"));
    if (board) {
      const auto r = board->runUntilSymbol("main", 2'000'000);
      EXPECT_EQ(r.reason, boardsim::StopReason::AddressReached) << r.detail;
    }
  }
  explicit operator bool() const { return board != nullptr; }

  /// Calls a probe and returns r0; fails the test when it does not return
  /// within the budget of cycles (the value is then 0 and means nothing).
  uint32_t call(const std::string &name, std::vector<uint32_t> args = {}, uint64_t max_cycles = 200'000'000) {
    return test_support::callImage(*board, name, args, max_cycles).value_or(0);
  }
  /// Core cycles a call takes.
  uint64_t cyclesOf(const std::string &name, std::vector<uint32_t> args = {}) {
    const uint64_t before = board->cycles();
    call(name, std::move(args));
    return board->cycles() - before;
  }
  uint32_t sym(const std::string &name) {
    const auto a = board->symbol(name);
    EXPECT_TRUE(a.has_value()) << name;
    return a.value_or(0);
  }
  void setText(const std::string &symbol, const std::string &text) {
    board->writeBlock(sym(symbol), text.c_str(), text.size() + 1);
  }
  std::string out() {
    char buf[128] = {};
    board->readBlock(sym("probe_out"), buf, sizeof buf - 1);
    return buf;
  }
  /// The 168 MHz clock tree from the 8 MHz crystal, and the tick.
  void start168MHz() {
    call("probe_clock", {8});
    ASSERT_EQ(board->coreHz(), 168000000u);
  }

  BoardPtr board;
};

}  // namespace board_test
