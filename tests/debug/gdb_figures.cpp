// Figures of the GDB server (make figures-gdb, collected by make bench):
// the simulator's speed on Pellory with a client attached, relative to the
// same run without the server, in one process: no breakpoint or watchpoint,
// four breakpoints outside the hot loop, a write watchpoint on a RAM word.
// Each configuration runs kRounds times, interleaved, timed in CPU time;
// the best round counts (the least disturbed by the rest of the machine).
//
//   gdb_figures PELLORY.elf
#include <time.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_target.h"
#include "boardsim/board.h"
#include "gdb_server.h"
#include "rsp_client.h"

using namespace boardsim;

namespace {

constexpr double kRunMs = 1500;
constexpr int kRounds = 5;

// The process's CPU time in seconds: the runs are compared by the work they
// take, not by how much of the shared machine they got (the client waits in
// poll() meanwhile and takes none).
double cpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Cycles per host second of Pellory run to kRunMs without a server, in
// slices of 100 ms as the command runs.
double withoutServer(const std::string &image) {
  Board board;
  if (!board.loadElf(image)) return 0;
  const double start = cpuSeconds();
  for (double ms = 100; ms <= kRunMs; ms += 100) board.runUntilMs(ms);
  return static_cast<double>(board.cycles()) / (cpuSeconds() - start);
}

// The same under the server with a raw client attached that sets `points`
// (Z packets) and continues to the end of the run; *stops counts the stops
// on the way (each continued at once).
double withServer(const std::string &image, const std::vector<std::string> &points, bool *ok, int *stops) {
  Board board;
  if (!board.loadElf(image)) return 0;
  gdb::RunEnd end;
  end.until_ps = static_cast<uint64_t>(kRunMs * 1e9);
  gdb::BoardTarget target(board, end);
  gdb::ServerOptions options;
  options.address.port = 0;
  gdb::GdbServer server(target, options);
  std::string error;
  if (!server.listen(&error)) {
    std::fprintf(stderr, "gdb_figures: %s\n", error.c_str());
    return 0;
  }
  std::thread serving([&] { server.serve(); });
  double speed = 0;
  {
    Client client(server.port());
    client.exchange("QStartNoAckMode");
    for (const std::string &p : points) *ok = *ok && client.exchange(p) == "OK";
    const double start = cpuSeconds();
    std::string reply = client.exchange("c");
    *stops = 0;
    while (reply.rfind("T", 0) == 0) {
      ++*stops;
      reply = client.exchange("c");
    }
    speed = static_cast<double>(board.cycles()) / (cpuSeconds() - start);
    *ok = *ok && reply == "W00";
    client.exchange("D");
  }
  serving.join();
  return speed;
}

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gdb_figures PELLORY.elf\n");
    return 2;
  }
  const std::string image = argv[1];
  Board probe;
  if (!probe.loadElf(image)) {
    std::fprintf(stderr, "gdb_figures: %s\n", probe.lastError().c_str());
    return 1;
  }
  // Handlers of ports Pellory does not use: code outside the main loop
  // (and never run).
  std::vector<std::string> breakpoints;
  for (const char *name : {"USART2_IRQHandler", "USART3_IRQHandler", "UART4_IRQHandler", "UART5_IRQHandler"}) {
    const auto a = probe.symbol(name);
    if (!a) {
      std::fprintf(stderr, "gdb_figures: %s has no %s\n", image.c_str(), name);
      return 1;
    }
    breakpoints.push_back("Z0," + hex(*a) + ",2");
  }
  // A word written at the start-up and the clock set-up only, in the page
  // of the tick counter the main loop reads all the time.
  const auto clock = probe.symbol("SystemCoreClock");
  if (!clock) return 1;
  const std::vector<std::string> watch = {"Z2," + hex(*clock) + ",4"};

  double plain = 0, attached = 0, four = 0, watched = 0;
  bool ok = true;
  int stops = 0, none = 0, watch_stops = 0;
  for (int round = 0; round < kRounds; ++round) {
    plain = std::max(plain, withoutServer(image));
    attached = std::max(attached, withServer(image, {}, &ok, &stops));
    none += stops;
    four = std::max(four, withServer(image, breakpoints, &ok, &stops));
    none += stops;
    watched = std::max(watched, withServer(image, watch, &ok, &watch_stops));
  }
  if (!ok || plain <= 0 || none != 0) {
    std::fprintf(stderr, "gdb_figures: a run under the server did not go as planned\n");
    return 1;
  }
  std::printf("figure: gdb: Pellory without the server = %.1f Mcycles/s\n", plain / 1e6);
  std::printf("figure: gdb: client attached, no point set, of the speed without the server = %.1f %% (budget >= 90)\n",
              100 * attached / plain);
  std::printf(
      "figure: gdb: four breakpoints outside the hot loop, of the speed without the server = %.1f %% (budget >= 80)\n",
      100 * four / plain);
  std::printf("figure: gdb: a write watchpoint on a RAM word, of the speed without the server = %.1f %%\n",
              100 * watched / plain);
  std::printf("(the watchpoint on SystemCoreClock stopped the run %d times, at the start-up)\n", watch_stops);
  return 0;
}
