// boardsim: runs a firmware image on the simulated board (see --help).
//
// Order of the checks, each with its exit status: the command line and the
// files it reads (2), the image (5), the stop condition against the image
// (2), the outputs, opened before the run (2); then the run, which a write
// error ends (6).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../../common/input_file.h"
#include "../../../common/output_file.h"
#include "boardsim/board.h"
#include "boardsim/cli.h"
#include "boardsim/merged_output.h"
#include "boardsim/uart_receiver.h"
#include "boardsim/vcd.h"
#include "board_target.h"
#include "gdb_server.h"
#include "view/command.h"

using namespace boardsim;
using tools::OutputStream;
using tools::printable;

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void onInterrupt(int) { g_interrupted = 1; }

struct Sink {
  OutputStream *out = nullptr;  // nullptr: discarded
  bool line_start = true;
};

class Clock {
 public:
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The outputs of a run, opened before it.
class Outputs {
 public:
  OutputStream stdout_stream{stdout, "standard output", false};

  // Opens path for option ("--vcd", "--serial USART2"); nullptr with
  // *error. Refuses a file that is the image or an input, or that another
  // option already writes (by device and inode, so that different spellings
  // of one file are caught too).
  OutputStream *open(const std::string &option, const std::string &path, std::string *error) {
    const bool port = option.rfind("--serial", 0) == 0;
    const std::string what = option + (port ? "=" : " ") + printable(path, 200);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      for (const Known &k : inputs_)
        if (k.dev == st.st_dev && k.ino == st.st_ino) {
          *error = what + ": is " + k.what + "; it would be overwritten";
          return nullptr;
        }
      for (const Known &k : written_)
        if (k.dev == st.st_dev && k.ino == st.st_ino) {
          *error = what + ": " + k.what + " writes this file already; give each output its own file";
          return nullptr;
        }
    }
    std::string why;
    std::FILE *f = tools::openOutputInPlace(path, why);
    if (!f) {
      *error = what + ": " + why;
      return nullptr;
    }
    if (::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) written_.push_back(Known{st.st_dev, st.st_ino, option});
    files_.emplace_back(new OutputStream(f, path, true));
    return files_.back().get();
  }

  // A picture file, written whole when it is taken (a ReplacingFile), so
  // nothing is opened now: checked as open() checks, and by making and
  // dropping its temporary file beside it, so a missing or read-only
  // folder is found before the run.
  bool checkPicture(const std::string &option, const std::string &path, std::string *error) {
    const std::string what = option + " " + printable(path, 200);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      for (const Known &k : inputs_)
        if (k.dev == st.st_dev && k.ino == st.st_ino) {
          *error = what + ": is " + k.what + "; it would be overwritten";
          return false;
        }
      for (const Known &k : written_)
        if (k.dev == st.st_dev && k.ino == st.st_ino) {
          *error = what + ": " + k.what + " writes this file already; give each output its own file";
          return false;
        }
    }
    tools::ReplacingFile trial;
    std::string why;
    if (!trial.open(path, why)) {
      *error = what + ": " + why;
      return false;
    }
    trial.abandon();
    return true;
  }

  void input(const std::string &path, const std::string &what) {
    struct stat st;
    if (path != "-" && ::stat(path.c_str(), &st) == 0) inputs_.push_back(Known{st.st_dev, st.st_ino, what});
  }

  // The first write error of any output, "" when there is none.
  std::string error() {
    stdout_stream.check();
    if (stdout_stream.failed()) return stdout_stream.error();
    for (auto &f : files_) {
      f->check();
      if (f->failed()) return f->error();
    }
    return "";
  }

  // Flushes and closes everything; the first error, "" when there is none.
  std::string close() {
    stdout_stream.flush();
    for (auto &f : files_) f->close();
    return error();
  }

 private:
  struct Known {
    dev_t dev;
    ino_t ino;
    std::string what;
  };
  std::vector<Known> inputs_, written_;
  std::vector<std::unique_ptr<OutputStream>> files_;
};

// The --until-symbol target must be a function the core can still come to.
bool checkStopSymbol(const Board &board, const std::string &name, const std::string &image, std::string *error) {
  const std::string what = "--until-symbol " + printable(name, 80) + ": ";
  const auto info = board.symbolInfo(name);
  if (!info) {
    *error = what + "no such symbol in " + printable(image, 200);
    return false;
  }
  if (info->kind != SymbolInfo::Function) {
    *error = what + (info->kind == SymbolInfo::Object ? "a data symbol" : "not a function symbol (no STT_FUNC type)") +
             ": the core never executes it";
    return false;
  }
  if (info->address == board.entryPoint()) {
    *error = what +
             "the entry point (the reset vector's target): the core is there at reset, so the run would "
             "stop before it starts";
    return false;
  }
  return true;
}

bool writeTrace(OutputStream &out, const Board &board) {
  for (const TraceRecord &t : board.trace())
    if (!out.printf("%llu %c 0x%08X 0x%08X %u\n", static_cast<unsigned long long>(t.cycle), t.write ? 'W' : 'R',
                    t.address, t.value, t.size))
      return false;
  return out.flush();
}

int exitFor(const RunResult &r) {
  switch (r.reason) {
    case StopReason::HandlerLoop: return r.exception >= 2 && r.exception <= 6 ? kExitFault : kExitDefaultHandler;
    case StopReason::Lockup: return kExitFault;
    case StopReason::Error: return kExitInternal;
    case StopReason::Exited: return r.exit_code & 0xFF;  // the program's own status
    default: return kExitLimit;
  }
}

}  // namespace

int main(int argc, char **argv) {
  tools::ignoreBrokenPipes();
  CliConfig cfg;
  std::string error;
  const std::vector<std::string> args(argv, argv + argc);
  if (!parseCommandLine(args, &cfg, &error)) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return kExitUsage;
  }
  if (cfg.help) {
    if (!tools::writeStandardOutput(usageText(), error)) {
      std::fprintf(stderr, "boardsim: %s\n", error.c_str());
      return kExitOutput;
    }
    return 0;
  }
  if (cfg.view) {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    return view::runViewCommand(cfg, [] { return g_interrupted != 0; });
  }
  cfg.board.trace = !cfg.trace_file.empty();
  Board board(cfg.board);
  board.setTraceFilter(cfg.trace_ranges);
  if (!board.loadElf(cfg.image, &error)) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return kExitLoad;
  }
  if (!cfg.until_symbol.empty() && !checkStopSymbol(board, cfg.until_symbol, cfg.image, &error)) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return kExitUsage;
  }

  // Every output is opened now: a bad one costs no run.
  Outputs outputs;
  outputs.input(cfg.image, "the image");
  for (const std::string &in : cfg.inputs) outputs.input(in, "an input file");
  auto refuse = [&](const std::string &why) {
    std::fprintf(stderr, "boardsim: %s\n", why.c_str());
    return kExitUsage;
  };
  std::vector<Sink> sinks(kUartCount + 1);
  std::vector<SerialSink> wanted = cfg.serial;
  if (wanted.empty()) wanted.push_back(SerialSink{1, "-"});
  for (const SerialSink &s : wanted) {
    Sink &k = sinks[static_cast<size_t>(s.port)];
    if (s.file == "-") {
      k.out = &outputs.stdout_stream;
    } else if (!s.file.empty() && !(k.out = outputs.open("--serial " + uartName(s.port), s.file, &error))) {
      return refuse(error);
    }
  }
  // Pin lines go to --pins-log's file, or into standard output merged in
  // time order with the serial lines written there.
  OutputStream *pin_file = nullptr;
  std::optional<MergedOutput> merged;
  if (!cfg.pins.empty()) {
    if (cfg.pins_log.empty() || cfg.pins_log == "-") {
      merged.emplace(stdout, MergedOutput::Format{cfg.timestamps, cfg.realtime});
    } else if (!(pin_file = outputs.open("--pins-log", cfg.pins_log, &error))) {
      return refuse(error);
    }
  }
  OutputStream *vcd = nullptr, *trace = nullptr;
  if (!cfg.vcd.empty() && !(vcd = outputs.open("--vcd", cfg.vcd, &error))) return refuse(error);
  if (!cfg.trace_file.empty() && !(trace = outputs.open("--trace", cfg.trace_file, &error))) return refuse(error);
  if (!cfg.lcd.empty() && !outputs.checkPicture("--lcd", cfg.lcd, &error)) return refuse(error);
  for (double ms : cfg.lcd_at)
    if (!outputs.checkPicture("--lcd-at " + lcdTimeText(ms), lcdPictureAt(cfg.lcd, ms), &error)) return refuse(error);

  // --baud: those ports' bytes as their receivers decode them.
  SerialTerminals terminals(cfg.baud, stderr);
  Clock wall;
  double first_byte_host = -1;
  uint64_t first_byte_cycles = 0, first_byte_instructions = 0;
  board.onUartByte(terminals.wrap([&](int port, const UartByte &b) {
    if (first_byte_host < 0) {
      first_byte_host = wall.seconds();
      first_byte_cycles = b.cycle;
      first_byte_instructions = board.instructions();
    }
    Sink &s = sinks[static_cast<size_t>(port)];
    if (!s.out) return;
    if (merged && s.out == &outputs.stdout_stream) {
      merged->serialByte(port, b.time_ps, b.byte);
      outputs.stdout_stream.check();  // at once, while errno still tells why
      return;
    }
    if (cfg.timestamps && s.line_start) s.out->printf("[%10.3f] ", static_cast<double>(b.time_ps) / 1e9);
    s.out->put(static_cast<char>(b.byte));
    s.line_start = b.byte == '\n';
    if (b.byte == '\n' || cfg.realtime) s.out->flush();
  }));
  board.onPinChange([&](const PinChange &c) {
    terminals.advanceTo(c.time_ps);
    for (const Pin &p : cfg.pins)
      if (p == c.pin) {
        const std::string text = c.pin.name() + (c.level ? "=1" : "=0");
        if (merged) {
          merged->pinLine(c.time_ps, text);
          outputs.stdout_stream.check();
          return;
        }
        pin_file->printf("[%10.3f] %s\n", static_cast<double>(c.time_ps) / 1e9, text.c_str());
        pin_file->flush();
        return;
      }
  });

  // Ctrl-C ends the run after the current slice, with every output written.
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  // Slices keep the outputs flowing and let --realtime pace the run. The
  // time limit is compared in picoseconds, as the board keeps time.
  const double slice_ms = cfg.realtime ? 10.0 : 100.0;
  const uint64_t until_ps = cfg.until_ms ? static_cast<uint64_t>(*cfg.until_ms * 1e9 + 0.5) : UINT64_MAX;
  RunResult result;
  std::string write_error;
  // --lcd-at: each picture once the board's time has reached it; slices end
  // at those times.
  size_t next_picture = 0;
  auto takePictures = [&] {
    for (; next_picture < cfg.lcd_at.size(); ++next_picture) {
      const double at = cfg.lcd_at[next_picture];
      if (board.timePs() < static_cast<uint64_t>(at * 1e9 + 0.5)) return true;
      if (!board.writeLcdPng(lcdPictureAt(cfg.lcd, at))) {
        write_error = board.lastError();
        return false;
      }
    }
    return true;
  };
  takePictures();            // those at 0 ms
  int debugger_status = -1;  // set when the debugger ended the run
  if (cfg.gdb) {
    // The run under the GDB server: the same stop condition ends it.
    gdb::RunEnd end;
    end.until_ps = until_ps;
    if (!cfg.until_symbol.empty()) end.until_address = board.symbol(cfg.until_symbol);
    end.until_bytes_port = cfg.until_bytes_port;
    end.until_bytes = cfg.until_bytes;
    gdb::BoardTarget target(board, end, exitFor, [&] {
      terminals.advanceTo(board.timePs());
      if (merged) merged->advanceTo(board.timePs());
      outputs.stdout_stream.flush();
      if (write_error.empty()) write_error = outputs.error();
      takePictures();
    });
    gdb::ServerOptions so;
    so.address.host = cfg.gdb_host;
    so.address.port = cfg.gdb_port;
    so.end_run_on_disconnect = cfg.gdb_end_on_disconnect;
    so.log = [](const std::string &line) { std::fprintf(stderr, "boardsim: %s\n", line.c_str()); };
    so.quit = [] { return g_interrupted != 0; };
    gdb::GdbServer server(target, so);
    if (!server.listen(&error)) {
      std::fprintf(stderr, "boardsim: --gdb: %s\n", error.c_str());
      return kExitDebugger;
    }
    const gdb::ServeResult served = server.serve();
    result = target.endResult();
    switch (served.end) {
      case gdb::ServeResult::kExited: break;
      case gdb::ServeResult::kQuit: result = RunResult{}; break;  // as Ctrl-C without a debugger
      case gdb::ServeResult::kKilled:
        std::fprintf(stderr, "boardsim: the run was killed from gdb at %.3f ms\n", board.ms());
        result = RunResult{};
        debugger_status = kExitDebugger;
        break;
      case gdb::ServeResult::kDisconnected:
        std::fprintf(stderr, "boardsim: gdb went away at %.3f ms: the run ends (--gdb-end-on-disconnect)\n",
                     board.ms());
        result = RunResult{};
        debugger_status = kExitDebugger;
        break;
      case gdb::ServeResult::kError:
        std::fprintf(stderr, "boardsim: --gdb: %s\n", served.error.c_str());
        result = RunResult{};
        debugger_status = kExitDebugger;
        break;
    }
  }
  for (; !cfg.gdb;) {
    if (!write_error.empty()) break;
    double target = board.ms() + slice_ms;
    if (next_picture < cfg.lcd_at.size()) target = std::min(target, cfg.lcd_at[next_picture]);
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
    if (merged) {
      merged->advanceTo(board.timePs());
      outputs.stdout_stream.check();
    }
    if (!(write_error = outputs.error()).empty()) break;  // the rest would be lost as well
    if (!takePictures()) break;
    if (result.reason != StopReason::CycleLimit) break;
    if (board.timePs() >= until_ps) break;
    if (!result.detail.empty()) break;  // idle with nothing scheduled
    if (g_interrupted) break;
    if (cfg.realtime) {
      const double ahead = board.ms() / 1000.0 - wall.seconds();
      if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
    }
  }
  terminals.finish();
  if (merged) {
    merged->finish();
    outputs.stdout_stream.check();
  }
  const double host = wall.seconds();
  int status = debugger_status >= 0 ? debugger_status : exitFor(result);
  if (result.reason == StopReason::HandlerLoop || result.reason == StopReason::Lockup ||
      result.reason == StopReason::Error)
    std::fprintf(stderr, "boardsim: stopped at %.3f ms: %s%s%s\n", board.ms(), stopReasonName(result.reason),
                 result.detail.empty() ? "" : ": ", result.detail.c_str());
  if (write_error.empty() && vcd && !writeVcd(vcd->file(), board, cfg.pins)) vcd->check();
  if (write_error.empty() && trace) writeTrace(*trace, board);
  if (write_error.empty() && !cfg.lcd.empty() && !board.writeLcdPng(cfg.lcd)) write_error = board.lastError();
  if (write_error.empty())
    for (size_t i = next_picture; i < cfg.lcd_at.size(); ++i)
      std::fprintf(stderr, "boardsim: --lcd-at %s: not taken, the run ended at %.3f ms\n",
                   lcdTimeText(cfg.lcd_at[i]).c_str(), board.ms());
  const std::string close_error = outputs.close();
  if (write_error.empty()) write_error = close_error;
  if (!write_error.empty()) {
    std::fprintf(stderr, "boardsim: %s; the run ended at %.3f ms\n", write_error.c_str(), board.ms());
    status = kExitOutput;
  }
  if (cfg.stats) {
    const RunStats s = board.stats();
    std::fprintf(stderr, "boardsim: cycles %llu, instructions %llu, exceptions %llu\n",
                 static_cast<unsigned long long>(s.cycles), static_cast<unsigned long long>(s.instructions),
                 static_cast<unsigned long long>(s.exceptions));
    if (s.instructions > 0)
      std::fprintf(stderr, "boardsim: cycles per instruction %.3f\n",
                   static_cast<double>(s.cycles) / static_cast<double>(s.instructions));
    std::fprintf(stderr, "boardsim: simulated %.3f ms, host %.3f s, core now %u Hz\n",
                 static_cast<double>(s.time_ps) / 1e9, host, board.coreHz());
    std::fprintf(stderr, "boardsim: speed %.1f M simulated cycles and %.1f M instructions per host second overall\n",
                 host > 0 ? static_cast<double>(s.cycles) / host / 1e6 : 0.0,
                 host > 0 ? static_cast<double>(s.instructions) / host / 1e6 : 0.0);
    // What follows the first byte is the main loop only for an image that
    // prints as it starts; the line says what it measures, not what it is.
    if (first_byte_host >= 0 && host > first_byte_host)
      std::fprintf(stderr,
                   "boardsim: speed %.1f M cycles/s from the first serial byte on (%.1f M instructions/s, "
                   "the last %.3f s of host time)\n",
                   static_cast<double>(s.cycles - first_byte_cycles) / (host - first_byte_host) / 1e6,
                   static_cast<double>(s.instructions - first_byte_instructions) / (host - first_byte_host) / 1e6,
                   host - first_byte_host);
    if (board.stackMeasurable())
      std::fprintf(stderr, "boardsim: stack used %u bytes (lowest written 0x%08X)\n", board.stackUsed(),
                   board.stackLowWater());
    else
      std::fprintf(stderr,
                   "boardsim: stack used unknown (the image names no _ebss or _end, the end of its RAM data)\n");
  }
  return status;
}
