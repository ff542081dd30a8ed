// Running a loaded scenario: the board from a power-on reset, its steps one
// after the other in simulated time, its outputs written whole at the end,
// and the result with the failed step's block.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "../../../common/input_file.h"
#include "../../../common/output_file.h"
#include "boardsim/vcd.h"
#include "scenario_internal.h"

namespace boardsim {
namespace scenario {

using tools::printable;

Runner::Runner(Board &board, const CliConfig &config)
    : board_(board),
      terminals_(config.baud, nullptr),
      lines_(kUartCount + 1),
      bytes_(kUartCount + 1),
      cursor_(kUartCount + 1, 0),
      last_found_(kUartCount + 1) {
  // A port with a --baud receiver is read as that terminal decodes it, so a
  // port at the wrong rate fails its waits as it would fail a person.
  board_.onUartByte(terminals_.wrap([this](int port, const UartByte &b) { received(port, b); }));
}

void Runner::received(int port, const UartByte &b) {
  bytes_[static_cast<size_t>(port)].push_back(b);
  auto &lines = lines_[static_cast<size_t>(port)];
  if (lines.empty() || lines.back().complete) lines.push_back(SerialLine{b.time_ps, "", false});
  if (b.byte == '\n') {
    lines.back().complete = true;
  } else if (b.byte != '\r') {
    lines.back().text.push_back(static_cast<char>(b.byte));
  }
}

Runner::Run Runner::runUntil(uint64_t deadline_ps, const std::function<bool()> &done) {
  for (;;) {
    if (done && done()) return Run::Done;
    if (board_.timePs() >= deadline_ps) return Run::Deadline;
    const uint64_t target = std::min(deadline_ps, board_.timePs() + kSlicePs);
    const RunResult r = board_.runUntilMs(static_cast<double>(target) / 1e9);
    terminals_.advanceTo(board_.timePs());
    if (r.reason != StopReason::CycleLimit) {
      stop_ = r;
      return Run::Stopped;
    }
  }
}

Runner::Run Runner::settle() {
  const RunResult r = board_.runCycles(0);
  terminals_.advanceTo(board_.timePs());
  if (r.reason == StopReason::CycleLimit) return Run::Done;
  stop_ = r;
  return Run::Stopped;
}

Outcome Runner::stoppedOutcome(const std::string &expected) const {
  std::string seen = std::string("the core stopped: ") + stopReasonName(stop_.reason);
  if (!stop_.detail.empty()) seen += ": " + stop_.detail;
  if (stop_.reason == StopReason::Exited) seen += " (exit code " + std::to_string(stop_.exit_code) + ")";
  return Outcome{Outcome::Stopped, expected, seen};
}

Outcome Runner::stopped(const RunResult &res, const std::string &expected) {
  stop_ = res;
  return stoppedOutcome(expected);
}

std::string Runner::recentLines(int port, size_t count) const {
  const auto &lines = this->lines(port);
  std::string out;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    out += "    [" + msText(lines[i].start_ps) + "] " + printable(lines[i].text, 200) +
           (lines[i].complete ? "" : " (no line end yet)") + "\n";
  if (!out.empty()) out.pop_back();
  return out;
}

std::vector<Edge> Runner::edges(Pin pin) const {
  std::vector<Edge> out;
  for (const PinChange &c : board_.pinChanges())
    if (c.pin == pin) out.push_back(Edge{c.time_ps, c.level});
  return out;
}

void Runner::finish() { terminals_.finish(); }

namespace {

// The exit status of a core that stopped during a step, as the command gives
// it for a run without a scenario.
int stoppedStatus(const RunResult &r) {
  switch (r.reason) {
    case StopReason::HandlerLoop: return r.exception >= 2 && r.exception <= 6 ? kExitFault : kExitDefaultHandler;
    case StopReason::Lockup: return kExitFault;
    case StopReason::Error: return kExitInternal;
    default: return kExitStepFailed;
  }
}

// A whole output through a file that replaces its target only once it is
// written: "" or why it could not be.
std::string writeWhole(const std::string &path, const std::function<bool(std::FILE *)> &fill) {
  tools::ReplacingFile file;
  std::string why;
  if (!file.open(path, why)) return why;
  if (!fill(file.stream())) {
    file.abandon();
    return "cannot write " + path;
  }
  return file.commit(why) ? "" : why;
}

// The outputs the scenario's board options name, from what the run recorded.
std::string writeOutputs(const CliConfig &c, Board &board, const Runner &r) {
  for (const SerialSink &s : c.serial) {
    if (s.file.empty()) continue;
    const std::string why = writeWhole(s.file, [&](std::FILE *f) {
      bool line_start = true, ok = true;
      for (const UartByte &b : r.bytes(s.port)) {
        if (c.timestamps && line_start)
          ok = ok && std::fprintf(f, "[%10.3f] ", static_cast<double>(b.time_ps) / 1e9) > 0;
        ok = ok && std::fputc(b.byte, f) != EOF;
        line_start = b.byte == '\n';
      }
      return ok;
    });
    if (!why.empty()) return "--serial " + uartName(s.port) + ": " + why;
  }
  if (!c.pins_log.empty()) {
    const std::string why = writeWhole(c.pins_log, [&](std::FILE *f) {
      bool ok = true;
      for (const PinChange &ch : board.pinChanges())
        if (std::find(c.pins.begin(), c.pins.end(), ch.pin) != c.pins.end())
          ok = ok && std::fprintf(f, "[%10.3f] %s=%d\n", static_cast<double>(ch.time_ps) / 1e9, ch.pin.name().c_str(),
                                  ch.level ? 1 : 0) > 0;
      return ok;
    });
    if (!why.empty()) return "--pins-log: " + why;
  }
  if (!c.vcd.empty()) {
    const std::string why = writeWhole(c.vcd, [&](std::FILE *f) { return writeVcd(f, board, c.pins); });
    if (!why.empty()) return "--vcd: " + why;
  }
  if (!c.trace_file.empty()) {
    const std::string why = writeWhole(c.trace_file, [&](std::FILE *f) {
      bool ok = true;
      for (const TraceRecord &t : board.trace())
        ok = ok && std::fprintf(f, "%llu %c 0x%08X 0x%08X %u\n", static_cast<unsigned long long>(t.cycle),
                                t.write ? 'W' : 'R', t.address, t.value, t.size) > 0;
      return ok;
    });
    if (!why.empty()) return "--trace: " + why;
  }
  if (!c.lcd.empty() && !board.writeLcdPng(c.lcd)) return "--lcd: " + board.lastError();
  if (!c.profile.empty() && !board.writeProfile(c.profile, callgrindPath(c.profile)))
    return "--profile: " + board.lastError();
  if (!c.coverage.empty() && !board.writeCoverage(c.coverage, c.image)) return "--coverage: " + board.lastError();
  return "";
}

const char *verdictWord(Outcome::Verdict v) {
  switch (v) {
    case Outcome::Fail: return "failed";
    case Outcome::Timeout: return "timed out";
    case Outcome::Stopped: return "the core stopped";
    default: return "passed";
  }
}

}  // namespace
}  // namespace scenario

ScenarioResult runScenario(const Scenario &sc, bool coverage) {
  using namespace scenario;
  const auto host_start = std::chrono::steady_clock::now();
  ScenarioResult res;
  res.name = sc.name;
  res.file = sc.file;
  const LoadedScenario &l = *sc.loaded;
  BoardOptions options = l.config.board;
  options.warnings_to_stderr = false;
  options.trace = !l.config.trace_file.empty();
  options.coverage = options.coverage || coverage;
  // The pins the steps read are watched: a peripheral's waveform there (a
  // timer's PWM) is then made edge by edge, as the pin log and the measures
  // need it.
  for (const Step &step : l.steps) {
    const std::string kind = step.kind->name;
    if (kind == "expect-pin" || kind == "wait-pin" || kind == "expect-frequency" || kind == "expect-duty")
      options.watch_pins.push_back(step.pin);
  }
  Board board(options);
  board.setTraceFilter(l.config.trace_ranges);
  std::string error;
  if (!board.loadElf(sc.image, &error)) {
    res.status = kExitLoad;
    res.message = error;
    res.block = "  " + error + "\n";
    return res;
  }
  Runner runner(board, l.config);
  for (size_t i = 0; i < l.steps.size(); ++i) {
    const Step &step = l.steps[i];
    const Outcome o = step.kind->run(runner, step);
    if (o.verdict == Outcome::Pass) {
      if (!o.seen.empty())
        res.found.push_back("step " + std::to_string(i + 1) + " (line " + std::to_string(step.line) + ") " +
                            step.kind->name + ": " + o.seen);
      continue;
    }
    res.status = o.verdict == Outcome::Fail      ? kExitStepFailed
                 : o.verdict == Outcome::Timeout ? kExitTimeout
                                                 : stoppedStatus(runner.stop());
    res.failed_step = static_cast<int>(i);
    res.step_line = step.line;
    res.message = "step " + std::to_string(i + 1) + " (line " + std::to_string(step.line) + ") " + step.kind->name +
                  ": " + verdictWord(o.verdict);
    res.block = "  step " + std::to_string(i + 1) + " of " + std::to_string(l.steps.size()) + ", line " +
                std::to_string(step.line) + ": " + step.source + "\n" + "  expected: " + o.expected + "\n" +
                "  seen:     " + o.seen + "\n" + "  at:       " + msText(board.timePs()) + " simulated\n";
    break;
  }
  runner.finish();
  const std::string output_error = writeOutputs(l.config, board, runner);
  if (!output_error.empty()) {
    if (res.status == kExitLimit) {
      res.status = kExitOutput;
      res.message = output_error;
    }
    res.block += "  output: " + output_error + "\n";
  }
  res.end_ps = board.timePs();
  if (coverage) res.coverage = board.coverageTracefile(sc.name);
  res.warnings = board.warnings();
  res.host_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
  return res;
}

std::string resultText(const ScenarioResult &r) {
  std::string out =
      (r.status == kExitLimit ? "pass  " : "FAIL  ") + r.name + "  (" + r.file + ")  at " + scenario::msText(r.end_ps);
  if (r.status != kExitLimit) out += ": " + r.message + " [exit status " + std::to_string(r.status) + "]";
  out += "\n" + r.block;
  for (const std::string &w : r.warnings) out += "  warning: " + w + "\n";
  return out;
}

}  // namespace boardsim
