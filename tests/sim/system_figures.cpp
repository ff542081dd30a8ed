// Figures of the system blocks on the probe image system.elf, for make
// bench (built in the optimised tree, host-release):
//   - cycles from a pin's edge to its EXTI handler's first instruction, over
//     presses spread across the loop the core runs, against the
//     architecture's exception entry latency of 12 cycles;
//   - host time per simulated second of a firmware that sleeps in stop mode
//     between RTC wake-ups each second, against one that polls WUTF, timed
//     in interleaved rounds (their ratio per round, its median and spread).
//   system_figures [IMAGE_DIR]   (exit status 1 when the image fails to run)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"

namespace {

using namespace boardsim;

constexpr uint64_t kEntryLatency = 12;
// The handler's first instruction, a literal load (2 cycles), comes before
// the CYCCNT read it records.
constexpr uint64_t kBeforeRead = 2;

std::string g_dir = SIM_IMAGE_DIR;

std::unique_ptr<Board> boardAtMode(uint32_t mode, uint64_t *cyccnt_offset) {
  BoardOptions o;
  o.warnings_to_stderr = false;
  o.lse_startup_ms = 1;
  auto board = std::make_unique<Board>(o);
  std::string error;
  if (!board->loadElf(g_dir + "/system.elf", &error)) {
    std::fprintf(stderr, "system_figures: %s\n", error.c_str());
    return nullptr;
  }
  const auto sym = [&](const char *name) { return board->symbol(name).value_or(0); };
  if (board->runUntilSymbol("main_ready", 100000).reason != StopReason::AddressReached || !sym("g_mode")) {
    std::fprintf(stderr, "system_figures: %s/system.elf does not reach main_ready\n", g_dir.c_str());
    return nullptr;
  }
  board->write32(sym("g_mode"), mode);
  if (cyccnt_offset) *cyccnt_offset = board->cycles() - board->read32(0xE0001004);
  return board;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool extiLatency() {
  uint64_t offset = 0;
  std::unique_ptr<Board> board = boardAtMode(1, &offset);
  if (!board) return false;
  // Presses of K0 (PE4, falling) every 0.5 ms plus a drift of a few cycles,
  // so the edges fall on every instruction of the loop.
  constexpr int kPresses = 8;  // the image keeps eight records
  std::vector<uint64_t> edges;
  for (int k = 0; k < kPresses; ++k) {
    const double at = 1.0 + 0.5 * k + 0.0003 * k * k;
    edges.push_back(static_cast<uint64_t>(at * 16000.0 + 0.999999));  // the 16 MHz HSI
    board->schedulePress(Pin{4, 4}, at, at + 0.2);
  }
  board->runUntilMs(1.0 + 0.5 * kPresses + 1.0);
  const uint32_t count = board->read32(board->symbol("g_count").value());
  if (count != kPresses) {
    std::fprintf(stderr, "system_figures: %u of %d presses reached the handler\n", count, kPresses);
    return false;
  }
  std::vector<double> latency;
  const uint32_t records = board->symbol("g_cyccnt").value();
  for (int k = 0; k < kPresses; ++k) {
    const uint64_t first = board->read32(records + 4 * k) + offset - kBeforeRead;
    latency.push_back(static_cast<double>(first - edges[k]));
  }
  const auto [lo, hi] = std::minmax_element(latency.begin(), latency.end());
  std::printf("figure: the architecture's exception entry latency = %llu cycles\n",
              static_cast<unsigned long long>(kEntryLatency));
  // The budget: the entry after the longest instruction the loop runs (its
  // branch, 1 + 2 refill cycles).
  const unsigned long long budget = kEntryLatency + 3;
  const char *name = "cycles from a pin's edge to its EXTI handler's first instruction";
  std::printf("figure: %s, median = %.1f cycles (budget <= %llu)\n", name, median(latency), budget);
  std::printf("figure: %s, lowest = %.0f cycles (budget >= %llu)\n", name, *lo,
              static_cast<unsigned long long>(kEntryLatency));
  std::printf("figure: %s, highest = %.0f cycles (budget <= %llu)\n", name, *hi, budget);
  return true;
}

// Host seconds per simulated second of `seconds` more simulated seconds.
double hostPerSimulated(Board &board, double seconds) {
  const double from = board.ms();
  const auto start = std::chrono::steady_clock::now();
  board.runUntilMs(from + seconds * 1000.0);
  const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return host / ((board.ms() - from) / 1000.0);
}

bool stopAgainstPolling() {
  std::unique_ptr<Board> stop = boardAtMode(9, nullptr), poll = boardAtMode(10, nullptr);
  if (!stop || !poll) return false;
  // Past the LSE's start-up, so that both count wake-ups.
  stop->runUntilMs(10);
  poll->runUntilMs(10);
  constexpr int kRounds = 5;
  constexpr double kStopSeconds = 20, kPollSeconds = 1;  // polling costs far more host time a second
  std::vector<double> stops, polls, ratios;
  for (int r = 0; r < kRounds; ++r) {
    stops.push_back(hostPerSimulated(*stop, kStopSeconds));
    polls.push_back(hostPerSimulated(*poll, kPollSeconds));
    ratios.push_back(polls.back() / stops.back());
  }
  const uint32_t woken = stop->read32(stop->symbol("g_count").value());
  const uint32_t polled = poll->read32(poll->symbol("g_count").value());
  if (woken < kRounds * kStopSeconds || polled < kRounds * kPollSeconds) {
    std::fprintf(stderr, "system_figures: %u wake-ups in stop, %u polled: the RTC did not run\n", woken, polled);
    return false;
  }
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("figure: host time per simulated second, stop mode between RTC wake-ups each second = %.6f s\n",
              median(stops));
  std::printf("figure: host time per simulated second, polling the RTC's WUTF each second = %.6f s\n", median(polls));
  const char *name = "host time polling over stop mode";
  std::printf("figure: %s, median of %d interleaved rounds = %.0f times\n", name, kRounds, median(ratios));
  std::printf("figure: %s, lowest of the rounds = %.0f times\n", name, *lo);
  std::printf("figure: %s, highest of the rounds = %.0f times\n", name, *hi);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: system_figures [IMAGE_DIR]\n");
    return 2;
  }
  if (argc == 2) g_dir = argv[1];
  const bool ok = extiLatency();
  return ok && stopAgainstPolling() ? 0 : 1;
}
