// Figures of SButton on the target, measured in the button demo image on
// the simulated board:
//   - instructions of an idle tick() (button up, no series pending), the
//     calls it makes included, interrupts that preempt it not;
//   - the size of the demo's SButton object, from the image's symbol table.
// Prints figure lines for bench/run.sh; exit status 1 when it cannot measure.
#include <cstdio>
#include <string>

#include "boardsim/board.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s button.elf\n", argv[0]);
    return 2;
  }
  boardsim::Board board;
  std::string error;
  if (!board.loadElf(argv[1], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Past the start-up and the banner; nothing presses the button.
  board.runUntilMs(50);
  // Link-time optimisation may clone the function for the one object it
  // is called on (`this` folded in) and rename it.
  int span = -1;
  for (const char *suffix : {"", ".constprop.0", ".isra.0", ".part.0"}) {
    span = board.watchSpan(std::string("_ZN7SButton4tickEv") + suffix).value_or(-1);
    if (span >= 0) {
      break;
    }
  }
  if (span < 0) {
    std::fprintf(stderr, "SButton::tick() has no symbol of its own in %s\n", argv[1]);
    return 1;
  }
  board.runUntilMs(60);
  const boardsim::SpanStats s = board.spanStats(span).value_or(boardsim::SpanStats{});
  if (s.calls == 0) {
    std::fprintf(stderr, "tick() was not called between 50 and 60 ms\n");
    return 1;
  }
  std::printf("figure: SButton idle tick() on the target = %llu instructions (budget <= 60)\n",
              static_cast<unsigned long long>(s.max));
  std::printf("note: %llu idle ticks measured, %llu to %llu instructions\n", static_cast<unsigned long long>(s.calls),
              static_cast<unsigned long long>(s.min), static_cast<unsigned long long>(s.max));

  const uint32_t size = board.symbolSize("Button");
  if (size == 0) {
    std::fprintf(stderr, "no object Button in %s\n", argv[1]);
    return 1;
  }
  std::printf("figure: sizeof(SButton) on the target = %u B (budget <= 28)\n", size);
  return 0;
}
