// Graphics timings on the target (make figures-tft): each drawing operation
// of the display probe (images/tft_probe/tft_ops.h), drawn at rotation 1 by
// the display demo's driver through the FSMC onto the board's panel, in
// simulated microseconds at the core clock the probe runs (168 MHz), from
// the board's cycle count over the probe's call; beside it its bus limit,
// the time the bus needs for the operation at the least (tft_bus_limit.h).
//
// The times are the simulator's cycle model: the core's instruction cycles
// with the flash accelerator the probe turns on, and the FSMC's
// transactions through the core's write buffer (ModelHost::stallExternalBus),
// so a stream of pixel writes runs at the bus's pace.
//
// Prints "figure: NAME = VALUE UNIT" lines for bench/run.sh; the budgets of
// fillScreen, the 100 x 100 fillRect and the line of built-in text are
// reported, not checked. A time below its bus limit means the simulator
// does not charge the bus's cycles: a note on standard error says so. Exit
// status 1 when the probe cannot be loaded or a call does not return.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "boardsim/board.h"
#include "figure_board.h"
#include "tft_bus_limit.h"
#include "tft_ops.h"

using namespace boardsim;

namespace {

constexpr const char *kProbe = "tests/board/images/tft_probe/tft_probe.elf";

// The figures' budgets: at most this many times the bus limit.
double budget(tftprobe::Op op) {
  switch (op) {
    case tftprobe::kFillScreen: return 1.1;
    case tftprobe::kFillRect: return 2.0;
    case tftprobe::kTextBuiltin: return 3.0;
    default: return 0;
  }
}

}  // namespace

int main(int argc, char **argv) {
  const std::string dir = argc > 1 ? argv[1] : TAMSEL_FIRMWARE_DIR;
  const std::unique_ptr<Board> probe = figures::boot("tft_figures", dir + "/" + kProbe, "main", 2'000'000);
  if (!probe) return 1;
  Board &board = *probe;
  RunResult r;
  if (board.call("tft_start", {}, 400'000'000, &r).value_or(0) != 0x9341u) {
    figures::fail("tft_figures", "the probe did not start the display", r);
    return 1;
  }
  const uint64_t write_cycles = tftlimit::writeCycles(board);
  const double mhz = board.coreHz() / 1e6;
  std::printf("figure: tft write cycle = %llu HCLK\n", static_cast<unsigned long long>(write_cycles));
  board.setTraceFilter({{tftlimit::kCommandAddress, tftlimit::kCommandAddress + 1}});
  board.setTrace(true);
  bool below_limit = false;
  for (uint32_t op = 0; op < tftprobe::kOpCount; ++op) {
    board.clearTrace();
    const uint64_t pixels_before = board.lcdCounters().pixels, cycles_before = board.cycles();
    if (!board.call("tft_op", {op}, 400'000'000, &r)) {
      figures::fail("tft_figures", std::string(tftprobe::kOpNames[op]) + " did not return", r);
      return 1;
    }
    const uint64_t cycles = board.cycles() - cycles_before, pixels = board.lcdCounters().pixels - pixels_before;
    const uint64_t limit = tftlimit::busLimit(pixels, tftlimit::runsIn(board), write_cycles);
    below_limit = below_limit || cycles < limit;
    const char *name = tftprobe::kOpNames[op];
    std::printf("figure: tft %s = %.1f us\n", name, static_cast<double>(cycles) / mhz);
    std::printf("figure: tft %s bus limit = %.1f us\n", name, static_cast<double>(limit) / mhz);
    const double ratio = limit ? static_cast<double>(cycles) / static_cast<double>(limit) : 0;
    const double b = budget(static_cast<tftprobe::Op>(op));
    if (b > 0) {
      std::printf("figure: tft %s vs bus limit = %.2f x (budget <= %.1f)\n", name, ratio, b);
    } else {
      std::printf("figure: tft %s vs bus limit = %.2f x\n", name, ratio);
    }
  }
  if (below_limit)
    std::fprintf(stderr,
                 "tft_figures: note: some times lie below their bus limits: the simulator does not charge the "
                 "FSMC's cycles yet, so these times are the instructions' alone\n");
  return 0;
}
