// Soak, fault and stack-depth runs of the real images on the simulated board.
//
// Every run checks each line Pellory sends ("3", "C", one hex digit, each
// with CR LF, the first two 500 ms apart and the third 500 ms after the
// second) and ends with a verdict line and the figure it measured, in the
// "figure: ..." form that make bench collects.
//
// The soak runs TAMSEL_SOAK_PASSES passes (environment; 4 by default, so
// make test stays quick; make soak runs 100).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "chip_regs.h"
#include "pellory_board.h"

using namespace boardsim;

namespace {

constexpr int kUsart1Port = 1;  // serial port number, as the board API counts them
constexpr int kUsart1Irq = 37;
using board_test::kIcsr;
constexpr uint32_t kPendStSet = 1u << 26;  // ICSR.PENDSTSET
constexpr double kPassMs = 1000.0;
constexpr uint32_t kStackBudget = 0x400;  // the layout's stack reservation

int soakPasses() {
  const char *env = std::getenv("TAMSEL_SOAK_PASSES");
  const int n = env != nullptr ? std::atoi(env) : 0;
  return n > 0 ? n : 4;
}

// What a run's serial output looked like, line by line.
struct LineCheck {
  bool ok = true;
  std::string problem;
  size_t lines = 0;
  double worst_deviation_ms = 0;  // of the 500 ms steps
  double mean_pass_ms = 0;        // from the first pass's first line to the last one's
};

// Checks the bytes of USART1 as Pellory's protocol has them, from the first
// byte on. `step_tolerance_ms` bounds how far each 500 ms step may stray.
LineCheck checkPelloryLines(const std::vector<UartByte> &tx, double step_tolerance_ms) {
  LineCheck c;
  std::vector<double> starts;
  std::string text;
  for (const UartByte &b : tx) {
    if (text.empty() || text.back() == '\n') {
      starts.push_back(static_cast<double>(b.time_ps) / 1e9);
    }
    text.push_back(static_cast<char>(b.byte));
  }
  size_t pos = 0;
  for (size_t i = 0; pos < text.size(); ++i) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      break;  // the run stopped inside a line: not counted
    }
    const std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    const bool hex_digit = line.size() == 1 && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                           !std::islower(static_cast<unsigned char>(line[0]));
    const char *want = i % 3 == 0 ? "3" : i % 3 == 1 ? "C" : nullptr;
    if ((want != nullptr && line != want) || (want == nullptr && !hex_digit)) {
      c.ok = false;
      c.problem = "line " + std::to_string(i) + " is \"" + line + "\"";
      return c;
    }
    if (i % 3 != 0) {
      const double step = starts[i] - starts[i - 1];
      c.worst_deviation_ms = std::max(c.worst_deviation_ms, std::fabs(step - 500.0));
      if (std::fabs(step - 500.0) > step_tolerance_ms) {
        c.ok = false;
        c.problem = "line " + std::to_string(i) + " came " + std::to_string(step) + " ms after the one before";
        return c;
      }
    } else if (i > 0 && starts[i] - starts[i - 1] > 2.0) {
      c.ok = false;
      c.problem = "the pass's first line came " + std::to_string(starts[i] - starts[i - 1]) + " ms late";
      return c;
    }
    c.lines = i + 1;
  }
  const size_t last_first = (c.lines - 1) / 3 * 3;
  if (c.lines > 3) {
    c.mean_pass_ms = (starts[last_first] - starts[0]) / static_cast<double>(last_first / 3);
  }
  return c;
}

void verdict(const std::string &run, const LineCheck &c, int passes) {
  std::printf("%s: %zu lines over %d passes, %s; worst 500 ms step off by %.3f ms\n", run.c_str(), c.lines, passes,
              c.ok ? "PASS" : ("FAIL: " + c.problem).c_str(), c.worst_deviation_ms);
  std::printf("figure: %s, worst deviation of a 500 ms step = %.3f ms\n", run.c_str(), c.worst_deviation_ms);
  std::printf("figure: %s, mean pass = %.3f ms\n", run.c_str(), c.mean_pass_ms);
}

// Runs Pellory until it has sent its passes' lines and the next pass's first
// line ("X\r\n", 3 bytes each). A pass lasts a little more than its two
// delays, more so at 16 MHz, so the run ends on the lines, not on a time; the
// bound allows 1 % more than the nominal time at the fastest clock.
board_test::BoardPtr runPellory(BoardOptions options, int passes) {
  auto board = board_test::loadBoard(std::move(options));
  if (board) {
    const size_t bytes = 3 * (3 * static_cast<size_t>(passes) + 1);
    const uint64_t bound = static_cast<uint64_t>((passes * kPassMs * 1.01 + 10.0) * 168000.0);
    const RunResult r = board->runUntilUartBytes(kUsart1Port, bytes, bound);
    EXPECT_EQ(r.reason, StopReason::BytesReached) << r.detail;
    board->runCycles(static_cast<uint64_t>(board->coreHz() / 1000));  // the last frame out
  }
  return board;
}

struct SoakCase {
  const char *name;
  bool crystal;
  bool pll_locks;
  double tolerance_ms;
};

void PrintTo(const SoakCase &c, std::ostream *os) { *os << c.name; }

class Soak : public ::testing::TestWithParam<SoakCase> {};

// Pellory for the soak's passes with every line checked; without a crystal
// or with a PLL that never locks it runs on the 16 MHz HSI without a tick.
TEST_P(Soak, EveryLineOfEveryPass) {
  const SoakCase &sc = GetParam();
  BoardOptions o;
  if (!sc.crystal) {
    o.hse_hz.reset();
  }
  o.pll_never_locks = !sc.pll_locks;
  const int passes = soakPasses();
  auto board = runPellory(o, passes);
  ASSERT_TRUE(board);
  EXPECT_EQ(board->coreHz(), sc.crystal && sc.pll_locks ? 168000000u : 16000000u);
  const LineCheck c = checkPelloryLines(board->uartTx(kUsart1Port), sc.tolerance_ms);
  verdict(std::string("soak (") + sc.name + ")", c, passes);
  EXPECT_TRUE(c.ok) << c.problem;
  // Three lines a pass, and the next pass's first line just before the end.
  EXPECT_EQ(c.lines, static_cast<size_t>(3 * passes + 1));
}

INSTANTIATE_TEST_SUITE_P(Pellory, Soak,
                         ::testing::Values(SoakCase{"crystal", true, true, 1.0},
                                           SoakCase{"no crystal", false, true, 5.0},
                                           SoakCase{"PLL never locks", true, false, 5.0}),
                         [](const auto &info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), ' ', '_');
                           return n;
                         });

// A byte arrives on USART1's RX every 40 us for the whole run, which nobody
// reads: nothing sent may be lost or altered, and the receive ring ends
// holding the newest 64 bytes that arrived.
TEST(Robustness, ReceiveFloodLosesNothingSent) {
  const int passes = soakPasses();
  BoardOptions o;
  std::vector<uint8_t> sent;
  const double last_ms = passes * kPassMs - 5.0;
  for (int k = 0; k * 0.040 < last_ms; ++k) {
    const uint8_t byte = static_cast<uint8_t>(k * 7 + 3);
    o.rx.push_back(RxBurst{kUsart1Port, k * 0.040, {byte}});
    sent.push_back(byte);
  }
  auto board = runPellory(o, passes);
  ASSERT_TRUE(board);
  const LineCheck c = checkPelloryLines(board->uartTx(kUsart1Port), 1.0);
  verdict("receive flood every 40 us", c, passes);
  EXPECT_TRUE(c.ok) << c.problem;
  EXPECT_EQ(c.lines, static_cast<size_t>(3 * passes + 1));

  // The ring's storage is inside the uart object; full, it holds the last
  // 64 bytes in ring order starting anywhere.
  const auto obj = board->symbol("myUART");
  ASSERT_TRUE(obj.has_value());
  std::vector<uint8_t> mem(board->symbolSize("myUART"));
  ASSERT_GE(mem.size(), 64u);
  ASSERT_TRUE(board->readBlock(*obj, mem.data(), mem.size()));
  const std::vector<uint8_t> newest(sent.end() - 64, sent.end());
  bool found = false;
  for (size_t off = 0; off + 64 <= mem.size() && !found; ++off) {
    for (size_t rot = 0; rot < 64 && !found; ++rot) {
      found = std::equal(newest.begin(), newest.end() - static_cast<long>(rot),
                         mem.begin() + static_cast<long>(off + rot)) &&
              std::equal(newest.end() - static_cast<long>(rot), newest.end(), mem.begin() + static_cast<long>(off));
    }
  }
  EXPECT_TRUE(found) << "the receive storage does not hold the newest 64 bytes";
  std::printf("figure: receive flood, bytes received = %zu bytes\n", sent.size());
}

// SysTick at the lowest priority, preempted by the serial handler at every
// tick, before the handler's read-increment-write of the tick counter (the
// simulator takes interrupts between blocks of straight-line code, and the
// handler is one such block, so its first instruction is the latest point
// inside it): the count, and so the 500 ms steps, must come out as without
// preemption.
TEST(Robustness, SysTickPreemptedBySerialHandler) {
  const int passes = soakPasses();
  auto board = board_test::loadBoard();
  ASSERT_TRUE(board);
  const auto handler = board->symbol("SysTick_Handler");
  ASSERT_TRUE(handler.has_value());
  int preemptions = 0;
  const uint64_t end = static_cast<uint64_t>((passes * kPassMs + 10.0) * 168000.0);
  while (board->cycles() < end) {
    const RunResult r = board->runUntilAddress(*handler, end - board->cycles());
    if (r.reason != StopReason::AddressReached) {
      ASSERT_EQ(r.reason, StopReason::CycleLimit) << r.detail;
      break;
    }
    board->pendIrq(kUsart1Irq);
    board->runCycles(1);
    const auto active = board->activeExceptions();
    preemptions += active.size() == 2 && active[0] == 15 && active[1] == 16 + kUsart1Irq ? 1 : 0;
    // Out of both handlers: back at the tick's entry the run would stop again.
    board->runCycles(200);
  }
  const LineCheck c = checkPelloryLines(board->uartTx(kUsart1Port), 1.0);
  verdict("SysTick preempted by USART1 at every tick", c, passes);
  std::printf("figure: SysTick preemptions by USART1 = %d\n", preemptions);
  EXPECT_TRUE(c.ok) << c.problem;
  EXPECT_GT(preemptions, 900 * passes) << "the serial handler must really have preempted the tick";
  EXPECT_EQ(c.lines, static_cast<size_t>(3 * passes + 1));
}

// Stack depth: wherever the thread calls the serial write (its deepest
// path: main, println, the bulk write, write), the tick is pended and the
// serial handler is pended inside it, so all handlers nest at their worst.
// The deepest stack seen over the whole run must stay within the layout's
// reservation.
void worstNestingStack(const std::string &image, const std::string &label, double run_ms) {
  auto board = board_test::loadBoard({}, board_test::firmwareImage(image));
  ASSERT_TRUE(board);
  const auto write = board->symbol("_ZN4uart5writeEh");
  const auto tick = board->symbol("SysTick_Handler");
  ASSERT_TRUE(write.has_value() && tick.has_value());
  const uint64_t end = static_cast<uint64_t>(run_ms * 168000.0);
  int nested = 0;
  while (board->cycles() < end) {
    const RunResult r = board->runUntilAddress(*write, end - board->cycles());
    if (r.reason != StopReason::AddressReached) {
      ASSERT_EQ(r.reason, StopReason::CycleLimit) << r.detail;
      break;
    }
    if (board->activeException() != 0) {
      board->runCycles(1);
      continue;
    }
    board->runCycles(4);  // past the prologue's pushes
    board->write32(kIcsr, kPendStSet);
    if (board->runUntilAddress(*tick, 64).reason == StopReason::AddressReached) {
      board->pendIrq(kUsart1Irq);
      board->runCycles(1);
      nested += board->activeExceptions().size() >= 2 ? 1 : 0;
    }
    board->runCycles(40);  // out of this write
  }
  const uint32_t used = board->stackUsed();
  std::printf("stack (%s): %u bytes at the deepest, %d forced nestings: %s\n", label.c_str(), used, nested,
              used <= kStackBudget ? "PASS" : "FAIL");
  std::printf("figure: %s stack with handlers nested at their worst = %u B (budget <= %u)\n", label.c_str(), used,
              kStackBudget);
  EXPECT_GT(nested, 10) << "the forced nesting never happened";
  EXPECT_LE(used, kStackBudget);
}

TEST(Robustness, PelloryStackWithinReservation) { worstNestingStack("pellory.elf", "Pellory", 2100.0); }

TEST(Robustness, ButtonDemoStackWithinReservation) {
  worstNestingStack("examples/button/button.elf", "button demo", 300.0);
}

}  // namespace
