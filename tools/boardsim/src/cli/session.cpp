#include "session.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "../../../common/input_file.h"
#include "../../../common/output_file.h"
#include "board_target.h"
#include "boardsim/pin_measure.h"
#include "gdb_server.h"

namespace boardsim {
namespace {

using tools::OutputStream;
using tools::printable;

// The first SIGINT or SIGTERM asks the run to end after its slice; a second
// one ends the process at once, the terminal's settings put back first.
volatile std::sig_atomic_t g_signal = 0;
extern "C" void onSignal(int sig) {
  if (g_signal != 0) {
    Console::restoreFromSignal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_signal = sig;
}

// A memory kept in a file between runs (--flash-file, --spi-flash-file):
// *found false and *out untouched when the file does not exist yet (the
// erased memory), else what it holds; false with *error for anything but a
// regular file of exactly `bytes` (at the end it is replaced: a symbolic
// link would be, not what it names).
// `memory` names it in messages ("flash", "SPI flash").
bool readMemoryFile(const std::string &option, const std::string &memory, const std::string &path, size_t bytes,
                    std::vector<uint8_t> *out, bool *found, std::string *error) {
  const std::string what = option + " " + printable(path, 200);
  *found = false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
  } else if (!S_ISREG(st.st_mode)) {
    *error = what + " is " + tools::fileKindName(st.st_mode) + "; the " + memory + " is kept in a regular file";
    return false;
  }
  std::string text, why;
  if (!tools::readInputFile(path, bytes + 1, text, why, false)) {
    *error = what + ": " + why;
    return false;
  }
  if (text.size() != bytes) {
    *error = what + ": " + std::to_string(text.size()) + " bytes, not the " + memory + "'s " + std::to_string(bytes) +
             " (it is not a " + memory + " file this command wrote)";
    return false;
  }
  out->assign(text.begin(), text.end());
  *found = true;
  return true;
}

// The memory into its file, whole, renamed over it: "" or why not.
std::string writeMemoryFile(const std::string &option, const std::string &path, const std::vector<uint8_t> &data) {
  std::string why;
  if (tools::writeFileAtomically(path, std::string(data.begin(), data.end()), why)) return "";
  return option + ": " + why;
}

// The slices of a run: short enough for outputs to flow and a signal to be
// seen soon, and to flush every output well within each simulated second.
constexpr double kSliceMs = 100.0, kPacedSliceMs = 10.0;

bool writesStandardOutput(const CliConfig &cfg) {
  if (cfg.serial.empty()) return true;  // USART1's default
  for (const SerialSink &s : cfg.serial)
    if (s.file == "-") return true;
  return (!cfg.pins.empty() && (cfg.pins_log.empty() || cfg.pins_log == "-")) || cfg.board.semihosting;
}

bool sameTerminal(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         sa.st_rdev == sb.st_rdev;
}

// The progress line only where it cannot tear other text apart: on a
// terminal that standard output does not write to as well.
bool progressWanted(const CliConfig &cfg) {
  if (cfg.quiet || cfg.gdb || !::isatty(STDERR_FILENO)) return false;
  return !(::isatty(STDOUT_FILENO) && sameTerminal(STDOUT_FILENO, STDERR_FILENO) && writesStandardOutput(cfg));
}

BoardOptions boardOptions(const CliConfig &cfg, bool progress) {
  BoardOptions o = cfg.board;
  o.trace = !cfg.trace_file.empty();
  // The pins the outputs show are made edge by edge (a PWM, a TX line);
  // a VCD without --pins shows every pin.
  o.watch_pins.insert(o.watch_pins.end(), cfg.pins.begin(), cfg.pins.end());
  for (const CliConfig::Measure &m : cfg.measures) o.watch_pins.push_back(m.pin);
  if (!cfg.vcd.empty() && cfg.pins.empty()) o.watch_every_pin = true;
  o.log_limit = 0;                   // every log is streamed from the callbacks
  o.warnings_to_stderr = !progress;  // shown between slices, around the line
  return o;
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

const char *signalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal"; }

}  // namespace

Session::Session(const CliConfig &config)
    : cfg_(config),
      progress_(stderr, progressWanted(config)),
      board_(boardOptions(config, progress_.enabled())),
      sinks_(kUartCount + 1),
      terminals_(config.baud, progress_.enabled() ? nullptr : stderr) {
  board_.setTraceFilter(cfg_.trace_ranges);
  if (cfg_.until_ms) until_ps_ = msToPs(*cfg_.until_ms);
}

double Session::hostSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Session::say(const std::string &text) {
  progress_.clear();
  std::fprintf(stderr, "boardsim: %s\n", text.c_str());
}

std::optional<int> Session::configure() {
  std::string error;
  auto fail = [&](int status) {
    showWarnings();
    say(error);
    return status;
  };
  std::vector<uint8_t> flash(Board::flashBytes(), 0xFF);
  bool found = false;
  if (!cfg_.flash_file.empty() &&
      !readMemoryFile("--flash-file", "flash", cfg_.flash_file, Board::flashBytes(), &flash, &found, &error))
    return fail(kExitUsage);
  if (!cfg_.spi_flash_file.empty() && !loadSpiFlash(&error)) return fail(kExitUsage);
  if (!board_.loadElfOverFlash(cfg_.image, flash, !cfg_.keep_flash, &error)) return fail(kExitLoad);
  if (!cfg_.until_symbol.empty() && !checkStopSymbol(&error)) return fail(kExitUsage);
  if (!openOutputs(&error)) return fail(kExitUsage);
  if (cfg_.console_port && !console_.start(STDIN_FILENO, &error)) {
    error = "--rx " + uartName(cfg_.console_port) + "=-: " + error;
    return fail(kExitUsage);
  }
  warnUnseenOptions();
  wireCallbacks();
  return std::nullopt;
}

// The --until-symbol target must be one function the core can still come
// to; a C++ name may be written as the toolchain shows it, demangled.
bool Session::checkStopSymbol(std::string *error) {
  const std::string &name = cfg_.until_symbol;
  const std::string what = "--until-symbol " + printable(name, 80) + ": ";
  const std::vector<std::string> named = board_.symbolsNamed(name);
  if (named.empty()) {
    *error = what + "no such symbol in " + printable(cfg_.image, 200);
    const std::vector<std::string> near = board_.nearestSymbols(name, 3);
    for (size_t i = 0; i < near.size(); ++i) *error += (i ? ", " : "; the nearest: ") + printable(near[i], 120);
    return false;
  }
  if (named.size() > 1) {
    board_.symbolInfo(name);  // says which symbols, by their demangled names
    *error = what + printable(board_.lastError(), 400) + "; give one with its parameters, as c++filt shows it";
    return false;
  }
  const auto info = board_.symbolInfo(named[0]);
  if (info->kind != SymbolInfo::Function) {
    *error = what + (info->kind == SymbolInfo::Object ? "a data symbol" : "not a function symbol (no STT_FUNC type)") +
             ": the core never executes it";
    return false;
  }
  if (info->address == board_.entryPoint()) {
    *error = what +
             "the entry point (the reset vector's target): the core is there at reset, so the run would "
             "stop before it starts";
    return false;
  }
  stop_symbol_ = named[0];
  return true;
}

bool Session::loadSpiFlash(std::string *error) {
  std::vector<uint8_t> contents;
  bool found = false;
  if (!readMemoryFile("--spi-flash-file", "SPI flash", cfg_.spi_flash_file, board_.spiFlash().size(), &contents, &found,
                      error))
    return false;
  spi_flash_file_new_ = !found;
  if (found) board_.loadSpiFlash(contents);
  return true;
}

bool Session::openOutputs(std::string *error) {
  outputs_.input(cfg_.image, "the image");
  for (const std::string &in : cfg_.inputs) outputs_.input(in, "an input file");
  std::vector<SerialSink> wanted = cfg_.serial;
  if (wanted.empty()) wanted.push_back(SerialSink{1, "-"});
  for (const SerialSink &s : wanted) {
    Sink &k = sinks_[static_cast<size_t>(s.port)];
    if (s.file == "-") {
      k.out = &outputs_.stdout_stream;
    } else if (!s.file.empty() && !(k.out = outputs_.open("--serial " + uartName(s.port), s.file, error))) {
      return false;
    }
  }
  // Pin lines go to --pins-log's file, or into standard output merged in
  // time order with the serial lines written there.
  if (!cfg_.pins.empty()) {
    if (cfg_.pins_log.empty() || cfg_.pins_log == "-") {
      merged_.emplace(stdout, MergedOutput::Format{cfg_.timestamps, cfg_.realtime || cfg_.console_port != 0});
    } else if (!(pin_file_ = outputs_.open("--pins-log", cfg_.pins_log, error))) {
      return false;
    }
  }
  if (!cfg_.vcd.empty()) {
    if (!(vcd_file_ = outputs_.open("--vcd", cfg_.vcd, error))) return false;
    vcd_.emplace(
        [this](const char *text, size_t size) {
          vcd_file_->write(text, size);
          vcd_file_->endLine();
        },
        board_, cfg_.pins);
  }
  if (!cfg_.trace_file.empty() && !(trace_ = outputs_.open("--trace", cfg_.trace_file, error))) return false;
  if (!cfg_.lcd.empty() && !outputs_.checkPicture("--lcd", cfg_.lcd, error)) return false;
  for (double ms : cfg_.lcd_at)
    if (!outputs_.checkPicture("--lcd-at " + lcdTimeText(ms), lcdPictureAt(cfg_.lcd, ms), error)) return false;
  // Written whole at the end, as the pictures are.
  if (!cfg_.profile.empty() && (!outputs_.checkPicture("--profile", cfg_.profile, error) ||
                                !outputs_.checkPicture("--profile", callgrindPath(cfg_.profile), error)))
    return false;
  if (!cfg_.coverage.empty() && !outputs_.checkPicture("--coverage", cfg_.coverage, error)) return false;
  // Written whole at the end, as a picture is: its folder checked now.
  if (!cfg_.flash_file.empty() && !outputs_.checkPicture("--flash-file", cfg_.flash_file, error)) return false;
  if (!cfg_.spi_flash_file.empty() && !outputs_.checkPicture("--spi-flash-file", cfg_.spi_flash_file, error))
    return false;
  return true;
}

// Options that ask for output nobody will see: said before the run, which
// they do not stop.
void Session::warnUnseenOptions() {
  for (const auto &[port, baud] : cfg_.baud)
    if (!sinks_[static_cast<size_t>(port)].out)
      say("warning: --baud " + uartName(port) + "=" + std::to_string(baud) + ": " + uartName(port) +
          "'s output goes nowhere (give --serial " + uartName(port) + " to see it)");
  const bool any = std::any_of(sinks_.begin(), sinks_.end(), [](const Sink &s) { return s.out != nullptr; });
  if (cfg_.timestamps && !any) say("warning: --timestamps: no serial port's output goes anywhere to stamp");
}

void Session::wireCallbacks() {
  // --baud: those ports' bytes as their receivers decode them; the VCD has
  // the lines as sent.
  auto shown = terminals_.wrap([this](int port, const UartByte &b) { serialByte(port, b); });
  board_.onUartByte([this, shown](int port, const UartByte &b) {
    if (vcd_) vcd_->uartByte(port, b);
    shown(port, b);
  });
  board_.onPinChange([this](const PinChange &c) { pinChange(c); });
  board_.onAnalogChange([this](const AnalogChange &c) { analogChange(c); });
  if (trace_) board_.onTraceRecord([this](const TraceRecord &t) { traceRecord(t); });
  // --measure: each pin's level from the start, then its changes.
  for (const CliConfig::Measure &m : cfg_.measures) measured_.push_back(Measured{board_.pinLevel(m.pin), {}});
}

void Session::serialByte(int port, const UartByte &b) {
  if (first_byte_.host_s < 0) first_byte_ = FirstByte{hostSeconds(), b.cycle, board_.instructions()};
  Sink &s = sinks_[static_cast<size_t>(port)];
  if (!s.out) return;
  if (merged_ && s.out == &outputs_.stdout_stream) {
    merged_->serialByte(port, b.time_ps, b.byte);
    outputs_.stdout_stream.check();  // at once, while errno still tells why
    return;
  }
  if (cfg_.timestamps && s.line_start) s.out->printf("[%10.3f] ", static_cast<double>(b.time_ps) / 1e9);
  s.out->put(static_cast<char>(b.byte));
  s.line_start = b.byte == '\n';
  if (b.byte == '\n' || cfg_.realtime || cfg_.console_port) s.out->flush();
}

void Session::pinChange(const PinChange &c) {
  if (vcd_) vcd_->pinChange(c);
  terminals_.advanceTo(c.time_ps);
  for (size_t i = 0; i < measured_.size(); ++i)
    if (cfg_.measures[i].pin == c.pin) measured_[i].edges.push_back(Edge{c.time_ps, c.level});
  if (std::find(cfg_.pins.begin(), cfg_.pins.end(), c.pin) == cfg_.pins.end()) return;
  pinLine(c.time_ps, c.pin.name() + (c.level ? "=1" : "=0"));
}

void Session::analogChange(const AnalogChange &c) {
  if (vcd_) vcd_->analogChange(c);
  // A voltage a block drives on the pin (the DAC's), in millivolts' steps;
  // "off" once it lets the pin go.
  if (std::find(cfg_.pins.begin(), cfg_.pins.end(), c.pin) == cfg_.pins.end()) return;
  char volts[32];
  std::snprintf(volts, sizeof volts, "=%.3fV", c.volts);
  pinLine(c.time_ps, c.pin.name() + (c.driven ? volts : "=off"));
}

void Session::pinLine(uint64_t time_ps, const std::string &text) {
  if (merged_) {
    merged_->pinLine(time_ps, text);
    outputs_.stdout_stream.check();
    return;
  }
  pin_file_->printf("[%10.3f] %s\n", static_cast<double>(time_ps) / 1e9, text.c_str());
  pin_file_->endLine();
}

void Session::traceRecord(const TraceRecord &t) {
  trace_->printf("%llu %c 0x%08X 0x%08X %u\n", static_cast<unsigned long long>(t.cycle), t.write ? 'W' : 'R', t.address,
                 t.value, t.size);
  trace_->endLine();
}

bool Session::takePictures() {
  for (; next_picture_ < cfg_.lcd_at.size(); ++next_picture_) {
    const double at = cfg_.lcd_at[next_picture_];
    if (board_.timePs() < msToPs(at)) return true;
    if (!board_.writeLcdPng(lcdPictureAt(cfg_.lcd, at))) {
      write_error_ = board_.lastError();
      return false;
    }
  }
  return true;
}

void Session::afterSlice() {
  const uint64_t now = board_.timePs();
  terminals_.advanceTo(now);
  if (merged_) merged_->advanceTo(now);
  if (vcd_) vcd_->advanceTo(now);
  outputs_.flush();
  if (write_error_.empty()) write_error_ = outputs_.error();
  showWarnings();
  progress_.update(now, hostSeconds());
}

void Session::showWarnings() {
  if (!progress_.enabled()) return;  // printed as they came
  const auto &warnings = board_.warnings();
  for (; warnings_shown_ < warnings.size(); ++warnings_shown_) say("warning: " + warnings[warnings_shown_]);
  for (; terminal_warnings_shown_ < terminals_.warnings().size(); ++terminal_warnings_shown_)
    say(terminals_.warnings()[terminal_warnings_shown_]);
}

// The keys typed since the last slice arrive on the port's RX line now.
void Session::typeKeys() {
  if (!cfg_.console_port) return;
  const std::vector<uint8_t> keys = console_.take();
  if (!keys.empty()) board_.scheduleRx(RxBurst{cfg_.console_port, board_.ms(), keys});
}

std::optional<int> Session::run() {
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  if (!cfg_.quiet && !cfg_.gdb && !cfg_.until_ms && !cfg_.until_bytes_port && cfg_.until_symbol.empty() &&
      ::isatty(STDERR_FILENO))
    say("no stop option (--until-ms, --until-bytes, --until-symbol): the run goes on until Ctrl-C");
  takePictures();  // those at 0 ms
  if (cfg_.gdb) return runUnderDebugger();
  runSlices();
  return std::nullopt;
}

std::optional<int> Session::runUnderDebugger() {
  // The run under the GDB server: the same stop condition ends it.
  gdb::RunEnd end;
  end.until_ps = until_ps_;
  if (!stop_symbol_.empty()) end.until_address = board_.symbol(stop_symbol_);
  end.until_bytes_port = cfg_.until_bytes_port;
  end.until_bytes = cfg_.until_bytes;
  gdb::BoardTarget target(board_, end, exitFor, [this] {
    afterSlice();
    takePictures();
  });
  gdb::ServerOptions so;
  so.address.host = cfg_.gdb_host;
  so.address.port = cfg_.gdb_port;
  so.end_run_on_disconnect = cfg_.gdb_end_on_disconnect;
  so.log = [this](const std::string &line) { say(line); };
  so.quit = [] { return g_signal != 0; };
  gdb::GdbServer server(target, so);
  std::string error;
  if (!server.listen(&error)) {
    say("--gdb: " + error);
    return kExitDebugger;
  }
  const gdb::ServeResult served = server.serve();
  result_ = target.endResult();
  char at[64];
  std::snprintf(at, sizeof at, "%.3f ms", board_.ms());
  switch (served.end) {
    case gdb::ServeResult::kExited: break;
    case gdb::ServeResult::kQuit:  // a signal, as without a debugger
      result_ = RunResult{};
      interrupted_by_ = g_signal;
      break;
    case gdb::ServeResult::kKilled:
      say(std::string("the run was killed from gdb at ") + at);
      result_ = RunResult{};
      debugger_status_ = kExitDebugger;
      break;
    case gdb::ServeResult::kDisconnected:
      say(std::string("gdb went away at ") + at + ": the run ends (--gdb-end-on-disconnect)");
      result_ = RunResult{};
      debugger_status_ = kExitDebugger;
      break;
    case gdb::ServeResult::kError:
      say("--gdb: " + served.error);
      result_ = RunResult{};
      debugger_status_ = kExitDebugger;
      break;
  }
  return std::nullopt;
}

void Session::runSlices() {
  // Slices keep the outputs flowing and let --realtime pace the run. The
  // time limit is compared in picoseconds, as the board keeps time.
  const bool paced = cfg_.realtime || cfg_.console_port;
  const double slice_ms = paced ? kPacedSliceMs : kSliceMs;
  for (;;) {
    typeKeys();
    double target = board_.ms() + slice_ms;
    if (next_picture_ < cfg_.lcd_at.size()) target = std::min(target, cfg_.lcd_at[next_picture_]);
    const bool last = cfg_.until_ms && target >= *cfg_.until_ms;
    if (last) target = *cfg_.until_ms;
    const uint64_t slice_cycles =
        static_cast<uint64_t>((target - board_.ms()) / 1000.0 * std::max<uint32_t>(board_.coreHz(), 1)) + 1;
    if (!stop_symbol_.empty()) {
      result_ = board_.runUntilSymbol(stop_symbol_, slice_cycles);
    } else if (cfg_.until_bytes_port) {
      result_ = board_.runUntilUartBytes(cfg_.until_bytes_port, cfg_.until_bytes, slice_cycles);
    } else {
      result_ = board_.runUntilMs(target);
    }
    afterSlice();
    if (!write_error_.empty()) break;  // the rest would be lost as well
    if (!takePictures()) break;
    if (result_.reason != StopReason::CycleLimit) break;
    if (board_.timePs() >= until_ps_) break;
    if (!result_.detail.empty()) break;  // idle with nothing scheduled
    if (g_signal) {
      interrupted_by_ = g_signal;
      break;
    }
    if (paced) {
      const double ahead = board_.ms() / 1000.0 - hostSeconds();
      if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
    }
  }
}

int Session::report() {
  terminals_.finish();
  if (merged_) {
    merged_->finish();
    outputs_.stdout_stream.check();
  }
  if (vcd_) vcd_->finish(board_.timePs());
  console_.stop();
  showWarnings();
  progress_.clear();
  const double host = hostSeconds();
  int status = debugger_status_ >= 0 ? debugger_status_ : exitFor(result_);
  char at[64];
  std::snprintf(at, sizeof at, "%.3f ms", board_.ms());
  if (result_.reason == StopReason::HandlerLoop || result_.reason == StopReason::Lockup ||
      result_.reason == StopReason::Error)
    say(std::string("stopped at ") + at + ": " + describeStop(result_));
  if (interrupted_by_) {
    say(std::string("interrupted by ") + signalName(interrupted_by_) + " at " + at + " of simulated time");
    status = interrupted_by_ == SIGTERM ? kExitTerminated : kExitInterrupted;
  }
  if (write_error_.empty() && !cfg_.lcd.empty() && !board_.writeLcdPng(cfg_.lcd)) write_error_ = board_.lastError();
  if (write_error_.empty() && !cfg_.profile.empty()) {
    if (!board_.writeProfile(cfg_.profile, callgrindPath(cfg_.profile)))
      write_error_ = "--profile: " + board_.lastError();
    std::fprintf(stderr, "boardsim: %s", board_.profileTable(kProfileTableRows).c_str());
  }
  if (write_error_.empty() && !cfg_.coverage.empty() && !board_.writeCoverage(cfg_.coverage, cfg_.image))
    write_error_ = "--coverage: " + board_.lastError();
  if (write_error_.empty())
    for (size_t i = next_picture_; i < cfg_.lcd_at.size(); ++i)
      say("--lcd-at " + lcdTimeText(cfg_.lcd_at[i]) + ": not taken, the run ended at " + at);
  // What the firmware programmed is there at the next power-on, as on the
  // board: each file replaced whole, or left as it was. The SPI flash's is
  // written when the run changed it or made it.
  std::string memory_error;
  if (!cfg_.flash_file.empty()) memory_error = writeMemoryFile("--flash-file", cfg_.flash_file, board_.flashContent());
  if (!cfg_.spi_flash_file.empty() && memory_error.empty() && (spi_flash_file_new_ || board_.spiFlashChanged()))
    memory_error = writeMemoryFile("--spi-flash-file", cfg_.spi_flash_file, board_.spiFlash());
  if (write_error_.empty()) write_error_ = memory_error;
  const std::string close_error = outputs_.close();
  if (write_error_.empty()) write_error_ = close_error;
  if (!write_error_.empty()) {
    say(write_error_ + "; the run ended at " + at);
    status = kExitOutput;
  }
  printMeasures();
  if (cfg_.stats) printStats(host);
  return status;
}

void Session::printMeasures() const {
  for (size_t i = 0; i < measured_.size(); ++i) {
    const CliConfig::Measure &m = cfg_.measures[i];
    const uint64_t from = msToPs(m.from_ms), end = board_.timePs();
    // A window the run did not reach to its end is measured as far as it got, and says so.
    const uint64_t to = m.to_ms ? std::min(msToPs(*m.to_ms), end) : end;
    const PinMeasure r = measureEdges(measured_[i].edges, measured_[i].level_at_start, from, to);
    std::fprintf(stderr, "boardsim: --measure %s from %.3f to %.3f ms: %s%s\n", m.pin.name().c_str(),
                 static_cast<double>(from) / 1e9, static_cast<double>(std::max(from, to)) / 1e9,
                 describeMeasure(r).c_str(), m.to_ms && to < *m.to_ms * 1e9 ? " (the run ended first)" : "");
  }
}

void Session::printStats(double host) const {
  const RunStats s = board_.stats();
  std::fprintf(stderr, "boardsim: cycles %llu, instructions %llu, exceptions %llu\n",
               static_cast<unsigned long long>(s.cycles), static_cast<unsigned long long>(s.instructions),
               static_cast<unsigned long long>(s.exceptions));
  if (s.instructions > 0)
    std::fprintf(stderr, "boardsim: cycles per instruction %.3f\n",
                 static_cast<double>(s.cycles) / static_cast<double>(s.instructions));
  std::fprintf(stderr, "boardsim: simulated %.3f ms, host %.3f s, core now %u Hz\n",
               static_cast<double>(s.time_ps) / 1e9, host, board_.coreHz());
  std::fprintf(stderr, "boardsim: speed %.1f M simulated cycles and %.1f M instructions per host second overall\n",
               host > 0 ? static_cast<double>(s.cycles) / host / 1e6 : 0.0,
               host > 0 ? static_cast<double>(s.instructions) / host / 1e6 : 0.0);
  // What follows the first byte is the main loop only for an image that
  // prints as it starts; the line says what it measures, not what it is.
  const double since = host - first_byte_.host_s;
  if (first_byte_.host_s >= 0 && since > 0)
    std::fprintf(stderr,
                 "boardsim: speed %.1f M cycles/s from the first serial byte on (%.1f M instructions/s, "
                 "the last %.3f s of host time)\n",
                 static_cast<double>(s.cycles - first_byte_.cycles) / since / 1e6,
                 static_cast<double>(s.instructions - first_byte_.instructions) / since / 1e6, since);
  // The process's peak (ru_maxrss, KB on Linux): what a long run needs.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "boardsim: peak resident memory %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  if (s.code_known)
    std::fprintf(stderr, "boardsim: translations %llu, full flushes of the code buffer %llu (%.1f of %.1f MB used)\n",
                 static_cast<unsigned long long>(s.translations), static_cast<unsigned long long>(s.full_flushes),
                 static_cast<double>(s.code_buffer_used) / 1048576.0,
                 static_cast<double>(s.code_buffer_bytes) / 1048576.0);
  else
    std::fprintf(stderr,
                 "boardsim: translations unknown (this build cannot see the engine's translation entry points)\n");
  if (board_.stackMeasurable())
    std::fprintf(stderr, "boardsim: stack used %u bytes (lowest written 0x%08X)\n", board_.stackUsed(),
                 board_.stackLowWater());
  else
    std::fprintf(stderr, "boardsim: stack used unknown (the image names no _ebss or _end, the end of its RAM data)\n");
}

}  // namespace boardsim
