// The step table: for each kind of step, how its keys load and how it runs
// on the board. A kind whose part of the board is not simulated yet is one
// entry with its refusal; simulating that part makes it one entry with its
// functions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "../../../common/input_file.h"
#include "../../../common/png_rgb.h"
#include "scenario_internal.h"

namespace boardsim {
namespace scenario {
namespace {

using tools::printable;

Outcome pass() { return Outcome{}; }
// A pass that records what it found and when, for the report.
Outcome passSeen(const std::string &seen) { return Outcome{Outcome::Pass, "", seen}; }
Outcome fail(const std::string &expected, const std::string &seen) { return Outcome{Outcome::Fail, expected, seen}; }
Outcome timeout(const std::string &expected, const std::string &seen) {
  return Outcome{Outcome::Timeout, expected, seen};
}

std::string levelName(bool high) { return high ? "high" : "low"; }

// `key: K0`, or `pin: PA0` with the `level` a press holds it at (low unless
// told).
bool loadKey(Args &a, Step *s) {
  std::string which;
  if (!a.oneOf({"key", "pin"}, &which)) return false;
  if (which == "pin") return a.pin("pin", &s->pin) && a.level("level", &s->level, false);
  std::string name;
  if (!a.text("key", &name, true)) return false;
  if (const BoardKey *k = findKey(name)) {
    s->pin = k->pin;
    s->level = k->active_high;
    return true;
  }
  return a.fail("no key '" + printable(name) + "' on the board: K0 (PE4), K1 (PE3), WK_UP (PA0)", "key");
}

PinEvent pressEvent(const Step &s, bool start, uint64_t at_ps) {
  const PinEvent::Kind kind = s.level ? (start ? PinEvent::PressHigh : PinEvent::PressHighEnd)
                                      : (start ? PinEvent::PressLow : PinEvent::PressLowEnd);
  return PinEvent{s.pin, kind, static_cast<double>(at_ps) / 1e9};
}

// Schedules pin events now and applies them, so that the next step sees the
// pin as they leave it.
Outcome pinEventsNow(Runner &r, const std::vector<PinEvent> &events, const std::string &what) {
  for (const PinEvent &e : events)
    if (!r.board().schedulePin(e)) return fail(what, r.board().lastError());
  return r.settle() == Runner::Run::Stopped ? r.stoppedOutcome(what) : pass();
}

// ---------------------------------------------------------------- serial

bool loadWaitSerial(Args &a, Step *s) {
  std::string which;
  if (!a.port("port", &s->port) || !a.oneOf({"text", "line", "regex"}, &which)) return false;
  if (which == "text" && !a.text("text", &s->text, true)) return false;
  if (which == "line" && !a.text("line", &s->whole_line, true)) return false;
  if (which == "regex") {
    if (!a.text("regex", &s->regex_text, true)) return false;
    auto *compiled = new regex_t;
    const int err = regcomp(compiled, s->regex_text.c_str(), REG_EXTENDED);
    if (err != 0) {
      char why[200];
      regerror(err, compiled, why, sizeof why);
      delete compiled;
      return a.fail(std::string("not a regular expression (POSIX extended): ") + why, "regex");
    }
    s->regex.reset(compiled, [](regex_t *r) {
      regfree(r);
      delete r;
    });
  }
  if (s->text.empty() && which == "text") return a.fail("an empty text is in every line", "text");
  if (a.has("stamp")) {
    std::string unit;
    if (!a.text("stamp", &unit, true) || !a.duration("stamp-lag", &s->stamp_lag_ps, false)) return false;
    s->stamp_unit_ps = unit == "s" ? 1000 * kPsPerMs : unit == "ms" ? kPsPerMs : unit == "us" ? kPsPerMs / 1000 : 0;
    if (s->stamp_unit_ps == 0) return a.fail("the unit of the firmware's time is s, ms or us", "stamp");
    if (!s->regex || s->regex->re_nsub < 1)
      return a.fail("needs a regex whose first group (...) captures the firmware's time", "stamp");
  }
  if (!a.boolean("next", &s->next) || !a.interval("between", &s->between) || !a.interval("gap", &s->gap)) return false;
  if (s->between && s->gap) return a.fail("give between or gap, not both", "gap");
  if (a.has("timeout") && (s->between || s->gap)) return a.fail("give timeout or a window, not both", "timeout");
  return a.duration("timeout", &s->timeout_ps, false);
}

using Window = std::optional<std::pair<uint64_t, uint64_t>>;

std::string serialWanted(const Step &s, const Window &window) {
  std::string what = s.next ? "as the next line" : "a line";
  if (!s.text.empty()) what += " holding \"" + printable(s.text, 200) + "\"";
  if (!s.whole_line.empty()) what += " \"" + printable(s.whole_line, 200) + "\"";
  if (s.regex) what += " matching /" + printable(s.regex_text, 200) + "/";
  what += " on " + uartName(s.port);
  if (s.gap) what += " starting " + msText(s.gap->first) + " to " + msText(s.gap->second) + " after the last one found";
  if (window) what += " (between " + msText(window->first) + " and " + msText(window->second) + ")";
  return what;
}

// A text may be found before its line ends (a prompt ends no line); a whole
// line or a regular expression needs the line's end.
bool lineMatches(const Step &s, const SerialLine &l) {
  if (!s.text.empty()) return l.text.find(s.text) != std::string::npos;
  if (!l.complete) return false;
  if (s.regex) return regexec(s.regex.get(), l.text.c_str(), 0, nullptr, 0) == 0;
  return l.text == s.whole_line;
}

// The firmware's own clock, printed in the line, against the simulated one:
// a clock started at or after reset can only lag behind.
Outcome checkStamp(const Step &s, const SerialLine &l, const std::string &wanted) {
  regmatch_t m[2];
  const std::string expected = wanted + ", its time (" + printable(s.regex_text, 80) + "'s first group) at most " +
                               msText(s.stamp_lag_ps) + " behind the line's";
  if (regexec(s.regex.get(), l.text.c_str(), 2, m, 0) != 0 || m[1].rm_so < 0)
    return fail(expected, "no time in \"" + printable(l.text, 200) + "\"");
  const std::string digits =
      l.text.substr(static_cast<size_t>(m[1].rm_so), static_cast<size_t>(m[1].rm_eo - m[1].rm_so));
  char *end = nullptr;
  const double v = std::strtod(digits.c_str(), &end);
  if (digits.empty() || *end != '\0' || !(v >= 0))
    return fail(expected, "'" + printable(digits) + "' in \"" + printable(l.text, 200) + "\" is not a time");
  const uint64_t stamp = static_cast<uint64_t>(std::llround(v * static_cast<double>(s.stamp_unit_ps)));
  if (stamp <= l.start_ps && l.start_ps - stamp <= s.stamp_lag_ps) return pass();
  return fail(expected, "\"" + printable(l.text, 200) + "\" at " + msText(l.start_ps) + ": the firmware's time is " +
                            msText(stamp));
}

Outcome runWaitSerial(Runner &r, const Step &s) {
  // The window the line's start must fall in, if any: absolute, or from
  // the line found last on the port.
  Window window = s.between;
  if (s.gap) {
    const std::optional<uint64_t> last = r.lastFound(s.port);
    if (!last) return fail(serialWanted(s, window), "no line found on " + uartName(s.port) + " before to start from");
    window = std::make_pair(*last + s.gap->first, *last + s.gap->second);
  }
  const std::string wanted = serialWanted(s, window);
  const uint64_t start = r.now();
  const uint64_t deadline = window ? std::max(start, window->second) : start + s.timeout_ps;
  size_t &cursor = r.cursor(s.port);
  const auto &lines = r.lines(s.port);
  std::optional<size_t> found;
  bool wrong_next = false;
  // A complete line that does not match never will: each slice looks at
  // the lines from the first one that may still.
  size_t from = cursor;
  auto done = [&] {
    for (size_t i = from; i < lines.size() && !found && !wrong_next; ++i) {
      if (lineMatches(s, lines[i]))
        found = i;
      else if (s.next && lines[i].complete)
        wrong_next = true;
      else if (lines[i].complete && i == from)
        from = i + 1;
      if (s.next) break;
    }
    return found || wrong_next;
  };
  Runner::Run run = r.runUntil(deadline, done);
  // A line that starts inside the window may end after it.
  if (run == Runner::Run::Deadline && window && cursor < lines.size() && !lines.back().complete &&
      lines.back().start_ps <= window->second) {
    run = r.runUntil(r.now() + kDefaultTimeoutPs, [&] { return done() || lines.back().complete; });
    done();
  }
  if (run == Runner::Run::Stopped) return r.stoppedOutcome(wanted);
  if (wrong_next) {
    const SerialLine &l = lines[cursor];
    cursor += 1;
    return fail(wanted, "\"" + printable(l.text, 200) + "\" at " + msText(l.start_ps));
  }
  if (!found)
    return timeout(wanted + (window ? "" : " within " + msText(s.timeout_ps)),
                   lines.size() > cursor ? "other lines:\n" + r.recentLines(s.port, 5)
                                         : "nothing new on " + uartName(s.port) + " since " + msText(start));
  const SerialLine &l = lines[*found];
  cursor = *found + 1;
  r.lastFound(s.port) = l.start_ps;
  if (window && (l.start_ps < window->first || l.start_ps > window->second))
    return fail(wanted, "the line at " + msText(l.start_ps) + ": \"" + printable(l.text, 200) + "\"");
  const Outcome stamped = s.stamp_unit_ps ? checkStamp(s, l, wanted) : pass();
  return stamped.verdict == Outcome::Pass ? passSeen("\"" + printable(l.text, 200) + "\" at " + msText(l.start_ps))
                                          : stamped;
}

bool loadWriteSerial(Args &a, Step *s) {
  std::string which, text;
  if (!a.port("port", &s->port) || !a.oneOf({"text", "bytes"}, &which)) return false;
  if (which == "bytes") return a.bytes("bytes", &s->bytes);
  if (!a.text("text", &text, true)) return false;
  if (text.empty()) return a.fail("an empty text sends nothing", "text");
  s->bytes.assign(text.begin(), text.end());
  return true;
}

Outcome runWriteSerial(Runner &r, const Step &s) {
  const std::string what = std::to_string(s.bytes.size()) + " bytes sent to " + uartName(s.port);
  if (!r.board().scheduleRx(RxBurst{s.port, static_cast<double>(r.now()) / 1e9, s.bytes}))
    return fail(what, r.board().lastError());
  return pass();
}

bool loadNoSerial(Args &a, Step *s) { return a.port("port", &s->port) && a.duration("for", &s->length_ps, true); }

Outcome runNoSerial(Runner &r, const Step &s) {
  const std::string wanted = "nothing on " + uartName(s.port) + " for " + msText(s.length_ps);
  const size_t before = r.bytes(s.port).size();
  const Runner::Run run = r.runUntil(r.now() + s.length_ps, [&] { return r.bytes(s.port).size() > before; });
  if (run == Runner::Run::Stopped) return r.stoppedOutcome(wanted);
  if (run == Runner::Run::Done) {
    const UartByte &b = r.bytes(s.port)[before];
    return fail(wanted, "a byte (0x" + std::string(1, "0123456789ABCDEF"[b.byte >> 4]) +
                            std::string(1, "0123456789ABCDEF"[b.byte & 15]) + ") at " + msText(b.time_ps) + ":\n" +
                            r.recentLines(s.port, 3));
  }
  return pass();
}

// ---------------------------------------------------------------- pins

bool loadSetPin(Args &a, Step *s) { return a.pin("pin", &s->pin) && a.level("level", &s->level, true); }

Outcome runSetPin(Runner &r, const Step &s) {
  const double now = static_cast<double>(r.now()) / 1e9;
  return pinEventsNow(r, {PinEvent{s.pin, s.level ? PinEvent::DriveHigh : PinEvent::DriveLow, now}},
                      s.pin.name() + " driven " + levelName(s.level));
}

bool loadReleasePin(Args &a, Step *s) { return a.pin("pin", &s->pin); }

Outcome runReleasePin(Runner &r, const Step &s) {
  const double now = static_cast<double>(r.now()) / 1e9;
  return pinEventsNow(r, {PinEvent{s.pin, PinEvent::Release, now}}, s.pin.name() + " released");
}

// ---------------------------------------------------------------- analog pins

bool loadSetAnalog(Args &a, Step *s) {
  if (!a.pin("pin", &s->pin) || !a.number("volts", &s->volts, true)) return false;
  if (!hasAnalogFunction(s->pin))
    return a.fail(s->pin.name() + " has no analog function: the analog pins are " + analogPinsText(), "pin");
  if (!(s->volts >= 0 && s->volts <= kMaxVdda)) return a.fail("a voltage is 0 to VDDA (3.6 V at most)", "volts");
  return true;
}

// The voltage is the outside source's from now on: the ADC's next sample
// sees it (above the board's VDDA it fails here).
Outcome runSetAnalog(Runner &r, const Step &s) {
  char volts[32];
  std::snprintf(volts, sizeof volts, "%g V", s.volts);
  if (!r.board().setAnalog(s.pin, s.volts, static_cast<double>(r.now()) / 1e9))
    return fail(s.pin.name() + " at " + volts, r.board().lastError());
  return pass();
}

Outcome runPress(Runner &r, const Step &s) {
  return pinEventsNow(r, {pressEvent(s, true, r.now())}, s.pin.name() + " pressed");
}

Outcome runRelease(Runner &r, const Step &s) {
  return pinEventsNow(r, {pressEvent(s, false, r.now())}, s.pin.name() + " let go");
}

bool loadClick(Args &a, Step *s) {
  s->length_ps = 100 * kPsPerMs;
  return loadKey(a, s) && a.duration("hold", &s->length_ps, false);
}

Outcome runClick(Runner &r, const Step &s) {
  const std::string what = s.pin.name() + " pressed for " + msText(s.length_ps);
  const uint64_t end = r.now() + s.length_ps;
  if (!r.board().schedulePress(s.pin, static_cast<double>(r.now()) / 1e9, static_cast<double>(end) / 1e9, s.level))
    return fail(what, r.board().lastError());
  return r.runUntil(end) == Runner::Run::Stopped ? r.stoppedOutcome(what) : pass();
}

bool loadExpectPin(Args &a, Step *s) { return a.pin("pin", &s->pin) && a.level("level", &s->level, true); }

Outcome runExpectPin(Runner &r, const Step &s) {
  const bool level = r.board().pinLevel(s.pin);
  if (level == s.level) return pass();
  return fail(s.pin.name() + " " + levelName(s.level), levelName(level));
}

bool loadWaitPin(Args &a, Step *s) {
  if (!a.pin("pin", &s->pin) || !a.level("level", &s->level, true) || !a.interval("between", &s->between)) return false;
  if (a.has("timeout") && s->between) return a.fail("give timeout or between, not both", "timeout");
  return a.duration("timeout", &s->timeout_ps, false);
}

Outcome runWaitPin(Runner &r, const Step &s) {
  std::string wanted = s.pin.name() + " " + levelName(s.level);
  if (s.between) wanted += " between " + msText(s.between->first) + " and " + msText(s.between->second);
  const uint64_t start = r.now();
  const uint64_t deadline = s.between ? std::max(start, s.between->second) : start + s.timeout_ps;
  // The change itself is looked for, not only the level at the end of a
  // slice: a pulse shorter than a slice is seen too. Each slice looks at
  // the changes made since the one before only.
  size_t seen = r.board().pinChanges().size();
  std::optional<uint64_t> at;
  if (r.board().pinLevel(s.pin) == s.level) at = start;
  auto done = [&] {
    const auto &log = r.board().pinChanges();
    for (; seen < log.size() && !at; ++seen)
      if (log[seen].pin == s.pin && log[seen].level == s.level) at = log[seen].time_ps;
    return at.has_value();
  };
  const Runner::Run run = r.runUntil(deadline, done);
  if (run == Runner::Run::Stopped) return r.stoppedOutcome(wanted);
  if (!at)
    return timeout(wanted + (s.between ? "" : " within " + msText(s.timeout_ps)),
                   levelName(r.board().pinLevel(s.pin)) + " all along since " + msText(start));
  if (s.between && (*at < s.between->first || *at > s.between->second))
    return fail(wanted, levelName(s.level) + (*at == start ? " already at " : " from ") + msText(*at));
  return passSeen(levelName(s.level) + (*at == start ? " already at " : " from ") + msText(*at));
}

// expect-frequency and expect-duty: the pin's changes over a window that
// starts now.
bool loadMeasure(Args &a, Step *s, const char *key, double default_tolerance, bool relative) {
  s->tolerance = Tolerance{default_tolerance, relative};
  s->length_ps = 100 * kPsPerMs;
  if (!a.pin("pin", &s->pin) || !a.number(key, &s->expected, true) || !a.tolerance("tolerance", &s->tolerance) ||
      !a.duration("window", &s->length_ps, false))
    return false;
  if (s->expected < 0) return a.fail("cannot be negative", key);
  if (a.has("from")) {
    // Zero is a time here (the start of the run), not an empty wait.
    std::string text;
    if (!a.text("from", &text, true)) return false;
    s->from_ps = 0;
    if (text != "0" && text != "0ms" && !a.duration("from", &*s->from_ps, true)) return false;
  }
  return true;
}

bool loadFrequency(Args &a, Step *s) { return loadMeasure(a, s, "hz", 1, true); }
bool loadDuty(Args &a, Step *s) {
  if (!loadMeasure(a, s, "percent", 1, false)) return false;
  return s->expected <= 100 ? true : a.fail("a duty is 0 to 100 percent", "percent");
}

Outcome runMeasure(Runner &r, const Step &s, bool frequency) {
  char wanted[240];
  std::snprintf(wanted, sizeof wanted, "%s %s %g%s +- %s over %s%s%s", s.pin.name().c_str(),
                frequency ? "at" : "with a duty of", s.expected, frequency ? " Hz" : " %", s.tolerance.text().c_str(),
                msText(s.length_ps).c_str(), s.from_ps ? " from " : "", s.from_ps ? msText(*s.from_ps).c_str() : "");
  // The window may lie in the past (the pin's changes are kept from reset),
  // so a measure can span steps that ran meanwhile.
  const uint64_t from = s.from_ps ? *s.from_ps : r.now();
  if (from + s.length_ps > r.now() && r.runUntil(from + s.length_ps) == Runner::Run::Stopped)
    return r.stoppedOutcome(wanted);
  const std::vector<Edge> edges = r.edges(s.pin);
  const bool level_before = edges.empty() ? r.board().pinLevel(s.pin) : !edges.front().level;
  const PinMeasure m = measureEdges(edges, level_before, from, from + s.length_ps);
  const double got = frequency ? m.frequency_hz : m.duty_percent;
  const bool measured = m.periods > 0 || (!frequency && s.expected == (m.level_at_start ? 100 : 0));
  if (measured && std::abs(got - s.expected) <= s.tolerance.of(s.expected)) return pass();
  return fail(wanted, describeMeasure(m));
}

Outcome runFrequency(Runner &r, const Step &s) { return runMeasure(r, s, true); }
Outcome runDuty(Runner &r, const Step &s) { return runMeasure(r, s, false); }

// ---------------------------------------------------------------- time

bool loadDelay(Args &a, Step *s) { return a.duration("for", &s->length_ps, true); }

Outcome runDelay(Runner &r, const Step &s) {
  return r.runUntil(r.now() + s.length_ps) == Runner::Run::Stopped
             ? r.stoppedOutcome("a delay of " + msText(s.length_ps))
             : pass();
}

bool loadWaitUntil(Args &a, Step *s) { return a.duration("at", &s->at_ps, true); }

Outcome runWaitUntil(Runner &r, const Step &s) {
  const std::string wanted = "the board's time to reach " + msText(s.at_ps);
  if (r.now() > s.at_ps) return fail(wanted, "it is at " + msText(r.now()) + " already");
  return r.runUntil(s.at_ps) == Runner::Run::Stopped ? r.stoppedOutcome(wanted) : pass();
}

bool loadWaitSymbol(Args &a, Step *s) {
  if (!a.text("symbol", &s->symbol, true)) return false;
  std::tie(s->symbol_line, s->symbol_column) = a.where("symbol");
  if (s->symbol.empty()) return a.fail("an empty symbol name", "symbol");
  return a.duration("timeout", &s->timeout_ps, false);
}

Outcome runWaitSymbol(Runner &r, const Step &s) {
  const std::string wanted = "the core at " + s.symbol + " within " + msText(s.timeout_ps);
  const uint64_t deadline = r.now() + s.timeout_ps;
  Board &b = r.board();
  while (b.timePs() < deadline) {
    const uint64_t slice_ps = std::min(deadline - b.timePs(), Runner::kSlicePs);
    const uint64_t cycles = slice_ps * std::max<uint32_t>(b.coreHz(), 1) / 1000000000000ull + 1;
    const RunResult res = b.runUntilSymbol(s.symbol, cycles);
    if (res.reason == StopReason::AddressReached)
      return b.timePs() <= deadline ? passSeen("reached at " + msText(b.timePs()))
                                    : timeout(wanted, "reached at " + msText(b.timePs()));
    if (res.reason != StopReason::CycleLimit) return r.stopped(res, wanted);
  }
  return timeout(wanted, "not reached by " + msText(b.timePs()));
}

// ---------------------------------------------------------------- memory

std::string hex(uint64_t v, uint32_t size) {
  char t[24];
  std::snprintf(t, sizeof t, "0x%0*llX", static_cast<int>(2 * size), static_cast<unsigned long long>(v));
  return t;
}

uint64_t sizeMask(uint32_t size) { return size >= 8 ? ~0ull : (1ull << (8 * size)) - 1; }

// A value compares in the variable's width: -1 is 0xFFFFFFFF for 4 bytes.
bool loadValue(Args &a, Step *s) {
  std::string text;
  if (!a.text("value", &text, true)) return false;
  const bool negative = !text.empty() && text[0] == '-';
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = negative ? static_cast<unsigned long long>(std::strtoll(text.c_str(), &end, 0))
                                        : std::strtoull(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0)
    return a.fail("'" + printable(text) + "' is not an integer (decimal, or hexadecimal after 0x)", "value");
  s->value = v;
  return true;
}

bool loadExpectMemory(Args &a, Step *s) {
  uint64_t address = 0, size = 4;
  if (!a.integer("address", &address, 0xFFFFFFFFu, true) || !a.integer("size", &size, 8, false)) return false;
  if (size != 1 && size != 2 && size != 4) return a.fail("a size is 1, 2 or 4 bytes", "size");
  s->address = static_cast<uint32_t>(address);
  s->size = static_cast<uint32_t>(size);
  if (!loadValue(a, s)) return false;
  if (s->value > sizeMask(s->size) && s->value < ~sizeMask(s->size))
    return a.fail("does not fit in " + std::to_string(s->size) + " bytes", "value");
  s->value &= sizeMask(s->size);
  return true;
}

Outcome checkMemory(Runner &r, uint32_t address, uint32_t size, uint64_t expected, const std::string &what) {
  uint64_t v = 0;
  const std::string wanted = what + " = " + hex(expected, size);
  // Little-endian, as the core reads it.
  uint8_t bytes[8] = {};
  if (!r.board().readBlock(address, bytes, size)) return fail(wanted, r.board().lastError());
  for (uint32_t i = 0; i < size; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  if (v == expected) return pass();
  return fail(wanted, hex(v, size) + " (" + std::to_string(v) + ")");
}

Outcome runExpectMemory(Runner &r, const Step &s) {
  return checkMemory(r, s.address, s.size, s.value, std::to_string(s.size) + " bytes at " + hex(s.address, 4));
}

bool loadExpectSymbol(Args &a, Step *s) {
  if (!a.text("symbol", &s->symbol, true)) return false;
  std::tie(s->symbol_line, s->symbol_column) = a.where("symbol");
  if (s->symbol.empty()) return a.fail("an empty symbol name", "symbol");
  return loadValue(a, s);
}

Outcome runExpectSymbol(Runner &r, const Step &s) {
  const auto info = r.board().symbolInfo(s.symbol);
  if (!info) return fail(s.symbol, r.board().lastError());
  const uint64_t mask = sizeMask(info->size);
  if (s.value > mask && s.value < ~mask)
    return fail(s.symbol + " = " + std::to_string(s.value),
                "a value that does not fit its " + std::to_string(info->size) + " bytes");
  return checkMemory(r, info->address, info->size, s.value & mask, s.symbol);
}

// ---------------------------------------------------------------- display

bool loadScreenshot(Args &a, Step *s) { return a.path("file", &s->file, true); }

Outcome runScreenshot(Runner &r, const Step &s) {
  if (r.board().writeLcdPng(s.file)) return pass();
  return Outcome{Outcome::Stopped, "the display's picture in " + s.file, r.board().lastError()};
}

bool loadExpectScreen(Args &a, Step *s) {
  uint64_t tolerance = 0;
  if (!a.path("file", &s->file, true) || !a.path("diff", &s->diff, false) ||
      !a.integer("tolerance", &tolerance, 255, false))
    return false;
  s->channel_tolerance = static_cast<int>(tolerance);
  int w = 0, h = 0;
  const std::string why = tools::readPngRgb(s->file, w, h, s->golden);
  if (!why.empty()) return a.fail(why, "file");
  if (w != kLcdWidth || h != kLcdHeight)
    return a.fail("the picture is " + std::to_string(w) + " x " + std::to_string(h) + ", the display " +
                      std::to_string(kLcdWidth) + " x " + std::to_string(kLcdHeight),
                  "file");
  return true;
}

// The diff picture: the board's picture dimmed, every pixel that differs in
// full red, so that what differs stands out wherever it is.
std::vector<uint8_t> diffPicture(const std::vector<uint8_t> &board, const std::vector<bool> &differs) {
  std::vector<uint8_t> out(board.size());
  for (size_t p = 0; p < differs.size(); ++p)
    for (size_t c = 0; c < 3; ++c)
      out[3 * p + c] = differs[p] ? (c == 0 ? 255 : 0) : static_cast<uint8_t>(board[3 * p + c] / 4);
  return out;
}

Outcome runExpectScreen(Runner &r, const Step &s) {
  const std::string wanted =
      "the display as " + s.file + " (each channel within " + std::to_string(s.channel_tolerance) + ")";
  const std::vector<uint8_t> board = r.board().lcdPicture();
  std::vector<bool> differs(board.size() / 3, false);
  size_t count = 0, first = 0;
  int worst = 0;
  for (size_t p = 0; p < differs.size(); ++p)
    for (size_t c = 0; c < 3; ++c) {
      const int d = std::abs(int{board[3 * p + c]} - int{s.golden[3 * p + c]});
      worst = std::max(worst, d);
      if (d > s.channel_tolerance && !differs[p]) {
        differs[p] = true;
        if (count++ == 0) first = p;
      }
    }
  if (count == 0) return pass();
  char seen[240];
  std::snprintf(seen, sizeof seen,
                "%zu pixels differ (by up to %d), the first at (%zu, %zu): %02X%02X%02X on the board, %02X%02X%02X in "
                "the picture",
                count, worst, first % kLcdWidth, first / kLcdWidth, board[3 * first], board[3 * first + 1],
                board[3 * first + 2], s.golden[3 * first], s.golden[3 * first + 1], s.golden[3 * first + 2]);
  std::string text = seen;
  if (!s.diff.empty()) {
    const std::vector<uint8_t> diff = diffPicture(board, differs);
    const std::string why = tools::writePngRgb(s.diff, kLcdWidth, kLcdHeight, diff.data());
    text += why.empty() ? "; the differences in red: " + s.diff : "; no diff picture: " + why;
  }
  return fail(wanted, text);
}

// ---------------------------------------------------------------- the touch panel

bool loadTouch(Args &a, Step *s) {
  uint64_t x = 0, y = 0;
  s->length_ps = 100 * kPsPerMs;
  if (!a.integer("x", &x, kLcdWidth - 1, true) || !a.integer("y", &y, kLcdHeight - 1, true) ||
      !a.duration("hold", &s->length_ps, false))
    return false;
  s->x = static_cast<int>(x);
  s->y = static_cast<int>(y);
  return true;
}

// Touches the panel at (x, y) now, waits `hold`, lets go.
Outcome runTouch(Runner &r, const Step &s) {
  const std::string what =
      "a touch at (" + std::to_string(s.x) + ", " + std::to_string(s.y) + ") for " + msText(s.length_ps);
  const TouchEvent t{static_cast<double>(r.now()) / kPsPerMs, s.x, s.y, static_cast<double>(s.length_ps) / kPsPerMs};
  if (!r.board().scheduleTouch(t)) return fail(what, r.board().lastError());
  return r.runUntil(r.now() + s.length_ps) == Runner::Run::Stopped ? r.stoppedOutcome(what) : pass();
}

// ---------------------------------------------------------------- reset

bool loadReset(Args &, Step *) { return true; }

// The board's reset button: NRST pulled low, the chip starts again from its
// reset vector with RCC_CSR's PINRSTF, its RAM keeps what it held, the
// simulated time runs on.
Outcome runReset(Runner &r, const Step &) {
  if (!r.board().scheduleReset(OutsideReset{static_cast<double>(r.now()) / kPsPerMs, false}))
    return fail("the reset button", r.board().lastError());
  return r.settle() == Runner::Run::Stopped ? r.stoppedOutcome("the reset button") : pass();
}

// ---------------------------------------------------------------- the table

const StepKind kSteps[] = {
    {"wait-serial", nullptr, nullptr, loadWaitSerial, runWaitSerial},
    {"write-serial", nullptr, nullptr, loadWriteSerial, runWriteSerial},
    {"expect-no-serial", nullptr, nullptr, loadNoSerial, runNoSerial},
    {"set-pin", nullptr, nullptr, loadSetPin, runSetPin},
    {"release-pin", nullptr, nullptr, loadReleasePin, runReleasePin},
    {"press", nullptr, nullptr, loadKey, runPress},
    {"release", nullptr, nullptr, loadKey, runRelease},
    {"click", nullptr, nullptr, loadClick, runClick},
    {"expect-pin", nullptr, nullptr, loadExpectPin, runExpectPin},
    {"wait-pin", nullptr, nullptr, loadWaitPin, runWaitPin},
    {"expect-frequency", nullptr, nullptr, loadFrequency, runFrequency},
    {"expect-duty", nullptr, nullptr, loadDuty, runDuty},
    {"delay", nullptr, "for", loadDelay, runDelay},
    {"wait-until", nullptr, "at", loadWaitUntil, runWaitUntil},
    {"wait-symbol", nullptr, nullptr, loadWaitSymbol, runWaitSymbol},
    {"expect-memory", nullptr, nullptr, loadExpectMemory, runExpectMemory},
    {"expect-symbol", nullptr, nullptr, loadExpectSymbol, runExpectSymbol},
    {"screenshot", nullptr, "file", loadScreenshot, runScreenshot},
    {"expect-screen", nullptr, nullptr, loadExpectScreen, runExpectScreen},
    {"touch", nullptr, nullptr, loadTouch, runTouch},
    {"set-analog", nullptr, nullptr, loadSetAnalog, runSetAnalog},
    {"reset", nullptr, nullptr, loadReset, runReset},
};

}  // namespace

const StepKind *findStepKind(const std::string &name) {
  for (const StepKind &k : kSteps)
    if (name == k.name) return &k;
  return nullptr;
}

std::string stepNames() {
  std::string names;
  for (const StepKind &k : kSteps) names += (names.empty() ? "" : ", ") + std::string(k.name);
  return names;
}

}  // namespace scenario
}  // namespace boardsim
