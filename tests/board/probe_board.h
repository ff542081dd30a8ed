// The serial_probe image on a simulated board, stopped in its idle main, and
// the registers the clock, tick and serial tests look at.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pellory_board.h"

namespace board_test {

constexpr uint32_t kRccCr = 0x40023800, kRccPllcfgr = 0x40023804, kRccCfgr = 0x40023808;
constexpr uint32_t kFlashAcr = 0x40023C00;
constexpr uint32_t kSysTickCtrl = 0xE000E010, kSysTickLoad = 0xE000E014, kSysTickVal = 0xE000E018;
constexpr uint32_t kSysTickPriority = 0xE000ED23;  // SHPR3, byte of exception 15
constexpr uint32_t kUsart1 = 0x40011000, kUsart2 = 0x40004400, kUsart6 = 0x40011400;
constexpr uint32_t kSr = 0x0, kDr = 0x4, kBrr = 0x8, kCr1 = 0xC;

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

  /// Calls a probe; fails the test when it does not return within the
  /// budget of cycles.
  uint32_t call(const std::string &name, std::vector<uint32_t> args = {}, uint64_t max_cycles = 200'000'000) {
    boardsim::RunResult r;
    const auto v = board->call(name, args, max_cycles, &r);
    EXPECT_TRUE(v.has_value()) << name << ": " << boardsim::stopReasonName(r.reason) << " " << r.detail;
    return v.value_or(0xDEADBEEF);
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

  std::unique_ptr<boardsim::Board> board;
};

}  // namespace board_test
