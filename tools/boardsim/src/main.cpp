// boardsim: runs a firmware image on the simulated board (see --help).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/cli.h"
#include "boardsim/merged_output.h"
#include "boardsim/uart_receiver.h"
#include "boardsim/vcd.h"

using namespace boardsim;

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void onInterrupt(int) { g_interrupted = 1; }

struct Sink {
  std::FILE *file = nullptr;
  bool owned = false;
  bool line_start = true;
};

class Clock {
 public:
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

bool openSinks(const CliConfig &cfg, std::vector<Sink> *sinks) {
  sinks->assign(kUartCount + 1, Sink{});
  std::vector<SerialSink> wanted = cfg.serial;
  if (wanted.empty()) wanted.push_back(SerialSink{1, "-"});
  for (const SerialSink &s : wanted) {
    Sink &k = (*sinks)[static_cast<size_t>(s.port)];
    if (k.owned) std::fclose(k.file);
    k = Sink{};
    if (s.file == "-") {
      k.file = stdout;
    } else if (!s.file.empty()) {
      k.file = std::fopen(s.file.c_str(), "wb");
      if (!k.file) {
        std::fprintf(stderr, "boardsim: cannot write %s\n", s.file.c_str());
        return false;
      }
      k.owned = true;
    }
  }
  return true;
}

bool writeTrace(const std::string &path, const Board &board) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  for (const TraceRecord &t : board.trace())
    std::fprintf(f, "%llu %c 0x%08X 0x%08X %u\n", static_cast<unsigned long long>(t.cycle), t.write ? 'W' : 'R',
                 t.address, t.value, t.size);
  return std::fclose(f) == 0;
}

int exitFor(const RunResult &r) {
  switch (r.reason) {
    case StopReason::HandlerLoop: return r.exception >= 2 && r.exception <= 6 ? kExitFault : kExitDefaultHandler;
    case StopReason::Lockup: return kExitFault;
    case StopReason::Error: return kExitInternal;
    default: return kExitLimit;
  }
}

}  // namespace

int main(int argc, char **argv) {
  CliConfig cfg;
  std::string error;
  const std::vector<std::string> args(argv, argv + argc);
  if (!parseCommandLine(args, &cfg, &error)) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return kExitUsage;
  }
  if (cfg.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  cfg.board.trace = !cfg.trace_file.empty();
  Board board(cfg.board);
  board.setTraceFilter(cfg.trace_ranges);
  if (!board.loadElf(cfg.image, &error)) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return kExitLoad;
  }
  std::vector<Sink> sinks;
  if (!openSinks(cfg, &sinks)) return kExitUsage;
  // Pin lines go to --pins-log's file, or into standard output merged in
  // time order with the serial lines written there.
  std::FILE *pin_file = nullptr;
  std::optional<MergedOutput> merged;
  if (!cfg.pins.empty()) {
    if (cfg.pins_log.empty() || cfg.pins_log == "-") {
      merged.emplace(stdout, MergedOutput::Format{cfg.timestamps, cfg.realtime});
    } else if (!(pin_file = std::fopen(cfg.pins_log.c_str(), "w"))) {
      std::fprintf(stderr, "boardsim: cannot write %s\n", cfg.pins_log.c_str());
      return kExitUsage;
    }
  }

  // --baud: those ports' bytes as their receivers decode them.
  SerialTerminals terminals(cfg.baud, stderr);
  Clock wall;
  double first_byte_host = -1;
  uint64_t first_byte_cycles = 0;
  board.onUartByte(terminals.wrap([&](int port, const UartByte &b) {
    if (first_byte_host < 0) {
      first_byte_host = wall.seconds();
      first_byte_cycles = b.cycle;
    }
    Sink &s = sinks[static_cast<size_t>(port)];
    if (!s.file) return;
    if (merged && s.file == stdout) return merged->serialByte(port, b.time_ps, b.byte);
    if (cfg.timestamps && s.line_start) std::fprintf(s.file, "[%10.3f] ", static_cast<double>(b.time_ps) / 1e9);
    std::fputc(b.byte, s.file);
    s.line_start = b.byte == '\n';
    if (b.byte == '\n' || cfg.realtime) std::fflush(s.file);
  }));
  board.onPinChange([&](const PinChange &c) {
    terminals.advanceTo(c.time_ps);
    for (const Pin &p : cfg.pins)
      if (p == c.pin) {
        const std::string text = c.pin.name() + (c.level ? "=1" : "=0");
        if (merged) return merged->pinLine(c.time_ps, text);
        std::fprintf(pin_file, "[%10.3f] %s\n", static_cast<double>(c.time_ps) / 1e9, text.c_str());
        std::fflush(pin_file);
        return;
      }
  });

  // Ctrl-C ends the run after the current slice, with every output written.
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  // Slices keep the outputs flowing and let --realtime pace the run.
  const double slice_ms = cfg.realtime ? 10.0 : 100.0;
  RunResult result;
  for (;;) {
    double target = board.ms() + slice_ms;
    const bool last = cfg.until_ms && target >= *cfg.until_ms;
    if (last) target = *cfg.until_ms;
    const uint64_t slice_cycles =
        static_cast<uint64_t>((target - board.ms()) / 1000.0 * std::max<uint32_t>(board.coreHz(), 1)) + 1;
    if (!cfg.until_symbol.empty()) {
      result = board.runUntilSymbol(cfg.until_symbol, slice_cycles);
    } else if (cfg.until_bytes_port) {
      result = board.runUntilUartBytes(cfg.until_bytes_port, cfg.until_bytes, slice_cycles);
    } else {
      result = board.runUntilMs(target);
    }
    terminals.advanceTo(board.timePs());
    if (merged) merged->advanceTo(board.timePs());
    if (result.reason != StopReason::CycleLimit) break;
    if (cfg.until_ms && board.ms() >= *cfg.until_ms) break;
    if (!result.detail.empty()) break;  // idle with nothing scheduled
    if (g_interrupted) break;
    if (cfg.realtime) {
      const double ahead = board.ms() / 1000.0 - wall.seconds();
      if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
    }
  }
  terminals.finish();
  if (merged) merged->finish();
  for (Sink &s : sinks)
    if (s.file) {
      std::fflush(s.file);
      if (s.owned) std::fclose(s.file);
    }
  const double host = wall.seconds();
  int status = exitFor(result);
  if (pin_file && std::fclose(pin_file) != 0) {
    std::fprintf(stderr, "boardsim: cannot write %s\n", cfg.pins_log.c_str());
    status = kExitUsage;
  }
  if (result.reason == StopReason::HandlerLoop || result.reason == StopReason::Lockup ||
      result.reason == StopReason::Error)
    std::fprintf(stderr, "boardsim: stopped at %.3f ms: %s%s%s\n", board.ms(), stopReasonName(result.reason),
                 result.detail.empty() ? "" : ": ", result.detail.c_str());
  if (!cfg.vcd.empty() && !writeVcd(cfg.vcd, board, cfg.pins, &error)) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    status = kExitUsage;
  }
  if (!cfg.trace_file.empty() && !writeTrace(cfg.trace_file, board)) {
    std::fprintf(stderr, "boardsim: cannot write %s\n", cfg.trace_file.c_str());
    status = kExitUsage;
  }
  if (cfg.stats) {
    const RunStats s = board.stats();
    std::fprintf(stderr, "boardsim: cycles %llu, instructions %llu, exceptions %llu\n",
                 static_cast<unsigned long long>(s.cycles), static_cast<unsigned long long>(s.instructions),
                 static_cast<unsigned long long>(s.exceptions));
    std::fprintf(stderr, "boardsim: simulated %.3f ms, host %.3f s, core now %u Hz\n",
                 static_cast<double>(s.time_ps) / 1e9, host, board.coreHz());
    std::fprintf(stderr, "boardsim: speed %.1f M simulated cycles per host second overall\n",
                 host > 0 ? static_cast<double>(s.cycles) / host / 1e6 : 0.0);
    if (first_byte_host >= 0 && host > first_byte_host)
      std::fprintf(stderr, "boardsim: speed %.1f M cycles/s from the first serial byte on (main loop)\n",
                   static_cast<double>(s.cycles - first_byte_cycles) / (host - first_byte_host) / 1e6);
    std::fprintf(stderr, "boardsim: stack used %u bytes (lowest written 0x%08X)\n", board.stackUsed(),
                 board.stackLowWater());
  }
  return status;
}
