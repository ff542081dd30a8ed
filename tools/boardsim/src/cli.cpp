// Command-line parsing of `boardsim`.
#include "boardsim/cli.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace boardsim {
namespace {

bool parseNumber(const std::string &s, double *out) {
  if (s.empty()) return false;
  char *end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (*end != '\0' || !(v >= 0) || v > 1e12) return false;
  *out = v;
  return true;
}

bool parseUnsigned(const std::string &s, uint64_t *out) {
  if (s.empty() || s[0] == '-') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (*end != '\0' || errno != 0) return false;
  *out = v;
  return true;
}

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);
  return parts;
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "PC9=low@12.5" -> pins, value word, time.
bool pinAssignment(const std::string &arg, std::vector<Pin> *pins, std::string *value, double *at_ms) {
  const auto eq = arg.find('=');
  if (eq == std::string::npos) return false;
  *pins = Pin::parseRange(arg.substr(0, eq));
  std::string rest = arg.substr(eq + 1);
  *at_ms = 0;
  const auto at = rest.find('@');
  if (at != std::string::npos) {
    if (!parseNumber(rest.substr(at + 1), at_ms)) return false;
    rest = rest.substr(0, at);
  }
  *value = lower(rest);
  return !pins->empty();
}

bool addPinEvents(const std::vector<Pin> &pins, const std::string &value, double at_ms, bool drive,
                  std::vector<PinEvent> *out) {
  PinEvent::Kind kind;
  if (drive && value == "high") kind = PinEvent::DriveHigh;
  else if (drive && value == "low") kind = PinEvent::DriveLow;
  else if (drive && (value == "none" || value == "release")) kind = PinEvent::Release;
  else if (!drive && value == "up") kind = PinEvent::PullUp;
  else if (!drive && value == "down") kind = PinEvent::PullDown;
  else if (!drive && value == "none") kind = PinEvent::PullNone;
  else return false;
  for (const Pin &p : pins) out->push_back(PinEvent{p, kind, at_ms});
  return true;
}

// "PC13@100-250,400-450[=high]"
bool parsePress(const std::string &arg, std::vector<PinEvent> *out) {
  std::string option_text = arg;
  PinEvent::Kind active = PinEvent::DriveLow;
  const auto eq = option_text.find('=');
  if (eq != std::string::npos) {
    const std::string level = lower(option_text.substr(eq + 1));
    if (level == "high") active = PinEvent::DriveHigh;
    else if (level != "low") return false;
    option_text = option_text.substr(0, eq);
  }
  const auto at = option_text.find('@');
  if (at == std::string::npos) return false;
  const std::vector<Pin> pins = Pin::parseRange(option_text.substr(0, at));
  if (pins.empty()) return false;
  for (const std::string &interval : split(option_text.substr(at + 1), ',')) {
    const auto dash = interval.find('-');
    double from = 0, to = 0;
    if (dash == std::string::npos || !parseNumber(interval.substr(0, dash), &from) ||
        !parseNumber(interval.substr(dash + 1), &to) || to < from)
      return false;
    for (const Pin &p : pins) {
      out->push_back(PinEvent{p, active, from});
      out->push_back(PinEvent{p, PinEvent::Release, to});
    }
  }
  return true;
}

bool parseRange32(const std::string &s, std::pair<uint32_t, uint32_t> *out) {
  const auto dash = s.find('-');
  uint64_t a = 0, b = 0;
  if (dash == std::string::npos || !parseUnsigned(s.substr(0, dash), &a) || !parseUnsigned(s.substr(dash + 1), &b) ||
      a > 0xFFFFFFFFull || b > 0xFFFFFFFFull || b < a)
    return false;
  *out = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parseRxFile(std::istream &in, int port, std::vector<RxBurst> *out, std::string *error) {
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    const std::string where = "line " + std::to_string(line_no) + ": ";
    size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i == line.size() || line[i] == '#') continue;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    RxBurst burst;
    burst.port = port;
    if (!parseNumber(line.substr(i, j - i), &burst.at_ms)) {
      *error = where + "expected a time in ms, got '" + line.substr(i, j - i) + "'";
      return false;
    }
    i = j;
    while (i < line.size()) {
      const char c = line[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '"') {
        ++i;
        bool closed = false;
        while (i < line.size()) {
          char ch = line[i++];
          if (ch == '"') {
            closed = true;
            break;
          }
          if (ch == '\\' && i < line.size()) {
            const char e = line[i++];
            if (e == 'r') ch = '\r';
            else if (e == 'n') ch = '\n';
            else if (e == 't') ch = '\t';
            else if (e == 'x' && i + 1 < line.size() && hexDigit(line[i]) >= 0 && hexDigit(line[i + 1]) >= 0) {
              ch = static_cast<char>(hexDigit(line[i]) * 16 + hexDigit(line[i + 1]));
              i += 2;
            } else if (e == '\\' || e == '"') ch = e;
            else {
              *error = where + "unknown escape \\" + std::string(1, e);
              return false;
            }
          }
          burst.bytes.push_back(static_cast<uint8_t>(ch));
        }
        if (!closed) {
          *error = where + "unterminated string";
          return false;
        }
      } else {
        size_t k = i;
        while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k]))) ++k;
        const std::string tok = line.substr(i, k - i);
        if (tok.size() % 2 != 0) {
          *error = where + "hex bytes need two digits each: '" + tok + "'";
          return false;
        }
        for (size_t p = 0; p < tok.size(); p += 2) {
          const int hi = hexDigit(tok[p]), lo = hexDigit(tok[p + 1]);
          if (hi < 0 || lo < 0) {
            *error = where + "not hexadecimal: '" + tok + "'";
            return false;
          }
          burst.bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        i = k;
      }
    }
    if (!burst.bytes.empty()) out->push_back(std::move(burst));
  }
  return true;
}

bool parseScriptFile(std::istream &in, std::vector<PinEvent> *out, std::string *error) {
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    std::istringstream words(line);
    std::string ms, verb, pin, value;
    if (!(words >> ms) || ms[0] == '#') continue;
    const std::string where = "line " + std::to_string(line_no) + ": ";
    double at = 0;
    if (!parseNumber(ms, &at) || !(words >> verb >> pin >> value)) {
      *error = where + "expected 'MS drive|pull|press PIN VALUE'";
      return false;
    }
    const std::vector<Pin> pins = Pin::parseRange(pin);
    if (pins.empty()) {
      *error = where + "bad pin '" + pin + "'";
      return false;
    }
    verb = lower(verb);
    bool ok = false;
    if (verb == "drive" || verb == "pull") {
      ok = addPinEvents(pins, lower(value), at, verb == "drive", out);
    } else if (verb == "press") {
      double duration = 0;
      ok = parseNumber(value, &duration);
      if (ok)
        for (const Pin &p : pins) {
          out->push_back(PinEvent{p, PinEvent::DriveLow, at});
          out->push_back(PinEvent{p, PinEvent::Release, at + duration});
        }
    }
    if (!ok) {
      *error = where + "cannot use '" + verb + " " + pin + " " + value + "'";
      return false;
    }
  }
  return true;
}

bool parseCommandLine(const std::vector<std::string> &args, CliConfig *config, std::string *error) {
  CliConfig &c = *config;
  auto need = [&](size_t &i, std::string *value) {
    if (i + 1 >= args.size()) {
      *error = args[i] + " needs a value";
      return false;
    }
    *value = args[++i];
    return true;
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &a = args[i];
    std::string v;
    auto bad = [&](const std::string &what) {
      *error = a + ": " + what + " '" + v + "'";
      return false;
    };
    if (a == "-h" || a == "--help") {
      c.help = true;
    } else if (a == "--until-ms") {
      double ms = 0;
      if (!need(i, &v)) return false;
      if (!parseNumber(v, &ms)) return bad("not a time in ms");
      c.until_ms = ms;
    } else if (a == "--until-bytes") {
      if (!need(i, &v)) return false;
      const auto eq = v.find('=');
      uint64_t n = 0;
      if (eq == std::string::npos || !parseUart(v.substr(0, eq)) || !parseUnsigned(v.substr(eq + 1), &n))
        return bad("expected PORT=N");
      c.until_bytes_port = parseUart(v.substr(0, eq));
      c.until_bytes = n;
    } else if (a == "--until-symbol") {
      if (!need(i, &c.until_symbol)) return false;
    } else if (a == "--timestamps") {
      c.timestamps = true;
    } else if (a == "--serial") {
      if (!need(i, &v)) return false;
      const auto eq = v.find('=');
      SerialSink s;
      s.port = parseUart(v.substr(0, eq));
      s.file = eq == std::string::npos ? "-" : v.substr(eq + 1);
      if (!s.port) return bad("unknown port");
      if (s.file == "none") s.file.clear();
      c.serial.push_back(s);
    } else if (a == "--baud") {
      if (!need(i, &v)) return false;
      const auto eq = v.find('=');
      uint64_t n = 0;
      if (eq == std::string::npos || !parseUart(v.substr(0, eq)) || !parseUnsigned(v.substr(eq + 1), &n) || n < 1 ||
          n > 20000000)
        return bad("expected PORT=N, N a rate of 1 to 20000000 baud, got");
      c.baud.emplace_back(parseUart(v.substr(0, eq)), static_cast<uint32_t>(n));
    } else if (a == "--no-crystal") {
      c.board.hse_hz.reset();
    } else if (a == "--hse-hz") {
      uint64_t hz = 0;
      if (!need(i, &v)) return false;
      if (!parseUnsigned(v, &hz) || hz < 1000000 || hz > 50000000) return bad("crystal must be 1..50 MHz, got");
      c.board.hse_hz = static_cast<uint32_t>(hz);
    } else if (a == "--hse-startup-cycles" || a == "--pll-lock-cycles") {
      uint64_t n = 0;
      if (!need(i, &v)) return false;
      if (!parseUnsigned(v, &n) || n > 0xFFFFFFFFull) return bad("not a cycle count");
      (a == "--pll-lock-cycles" ? c.board.pll_lock_cycles : c.board.hse_startup_cycles) = static_cast<uint32_t>(n);
    } else if (a == "--pll-no-lock") {
      c.board.pll_never_locks = true;
    } else if (a == "--drive" || a == "--pull") {
      if (!need(i, &v)) return false;
      std::vector<Pin> pins;
      std::string value;
      double at = 0;
      if (!pinAssignment(v, &pins, &value, &at) || !addPinEvents(pins, value, at, a == "--drive", &c.board.pin_events))
        return bad(a == "--drive" ? "expected PIN=high|low|none[@MS]" : "expected PIN=up|down|none[@MS]");
    } else if (a == "--press") {
      if (!need(i, &v)) return false;
      if (!parsePress(v, &c.board.pin_events)) return bad("expected PIN@MS-MS[,MS-MS...][=low|high]");
    } else if (a == "--script") {
      if (!need(i, &v)) return false;
      std::ifstream f(v);
      std::string err;
      if (!f) return bad("cannot open");
      if (!parseScriptFile(f, &c.board.pin_events, &err)) return bad(err + " in");
    } else if (a == "--rx") {
      if (!need(i, &v)) return false;
      const auto eq = v.find('=');
      const int port = eq == std::string::npos ? 0 : parseUart(v.substr(0, eq));
      if (!port) return bad("expected PORT=FILE");
      const std::string file = v.substr(eq + 1);
      std::string err;
      bool ok;
      if (file == "-") {
        ok = parseRxFile(std::cin, port, &c.board.rx, &err);
      } else {
        std::ifstream f(file);
        if (!f) return bad("cannot open");
        ok = parseRxFile(f, port, &c.board.rx, &err);
      }
      if (!ok) return bad(err + " in");
    } else if (a == "--seed") {
      uint64_t n = 0;
      if (!need(i, &v)) return false;
      if (!parseUnsigned(v, &n)) return bad("not a number");
      c.board.seed = n;
    } else if (a == "--vcd") {
      if (!need(i, &c.vcd)) return false;
    } else if (a == "--pins") {
      if (!need(i, &v)) return false;
      for (const std::string &part : split(v, ',')) {
        const std::vector<Pin> pins = Pin::parseRange(part);
        if (pins.empty()) return bad("bad pin list");
        c.pins.insert(c.pins.end(), pins.begin(), pins.end());
      }
    } else if (a == "--pins-log") {
      if (!need(i, &v)) return false;
      if (v.empty()) return bad("expected a file name, got");
      c.pins_log = v;
    } else if (a == "--realtime") {
      c.realtime = true;
    } else if (a == "--stats") {
      c.stats = true;
    } else if (a == "--trace") {
      if (!need(i, &v)) return false;
      const auto eq = v.find('=');
      c.trace_file = v.substr(0, eq);
      if (eq != std::string::npos) {
        for (const std::string &r : split(v.substr(eq + 1), ',')) {
          std::pair<uint32_t, uint32_t> range;
          if (!parseRange32(r, &range)) return bad("expected FILE[=LO-HI,...]");
          c.trace_ranges.push_back(range);
        }
      }
    } else if (a == "--keep-running") {
      c.board.stop_in_handler_loop = false;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      *error = "unknown option " + a + " (see --help)";
      return false;
    } else {
      if (!c.image.empty()) {
        *error = "more than one image: " + c.image + " and " + a;
        return false;
      }
      c.image = a;
    }
  }
  if (!c.pins_log.empty() && c.pins.empty() && !c.help) {
    *error = "--pins-log " + c.pins_log + ": no pins to log (name them with --pins)";
    return false;
  }
  if (c.image.empty() && !c.help) {
    *error = "no image given (see --help)";
    return false;
  }
  return true;
}

std::string usageText() {
  return R"(usage: boardsim [OPTIONS] IMAGE.elf

Runs a firmware image on a simulated STM32F407VE board (Cortex-M4F at the
clock the firmware sets up, 8 MHz crystal by default). USART1's output goes
to standard output. Without a stop option it runs until interrupted; Ctrl-C
ends the run with the outputs (--vcd, --trace, --stats) written, status 0.

Stopping:
  --until-ms N            stop after N simulated milliseconds (decimals allowed)
  --until-bytes PORT=N    stop once PORT has sent N bytes (e.g. USART1=30)
  --until-symbol NAME     stop when the core reaches the function NAME
  --keep-running          do not stop when the core sits in a handler that
                          branches to itself (default: stop, exit status 3/4)

Serial ports (PORT: USART1 USART2 USART3 UART4 UART5 USART6, or 1..6):
  --serial PORT[=FILE]    send PORT's output to FILE ('-' standard output,
                          'none' nowhere); may be repeated. Default USART1=-
  --timestamps            prefix each serial line with the simulated time of
                          its first byte, in ms with three decimals: "[  12.345] "
  --baud PORT=N           show PORT's output as an 8N1 receiver at N baud
                          decodes its TX line: a port at another rate gives
                          garbage, framing errors as U+FFFD and a warning; a
                          byte's time is its stop bit's sample. Without it
                          the bytes sent are shown exactly
  --rx PORT=FILE          bytes arriving on PORT's RX line ('-' standard input).
                          Lines "MS ITEM...": MS the time in ms, each ITEM hex
                          bytes (48 65 or 4865) or "text" with \r \n \t \\ \" \xHH;
                          a line's bytes follow back to back; '#' comments

Board:
  --hse-hz N              crystal frequency in Hz (1..50 MHz; default 8000000)
  --no-crystal            no crystal fitted: HSERDY never sets
  --hse-startup-cycles N  HSEON to HSERDY delay in core cycles (default 4096)
  --pll-lock-cycles N     PLL lock delay in core cycles (default 1600)
  --pll-no-lock           the PLL never locks
  --drive PIN=high|low|none[@MS]   drive a pin from outside from MS on (0: from
                          reset); none releases it. PIN may be a range: PC8-11
  --pull PIN=up|down|none[@MS]     pull a pin with an outside resistor
  --press PIN@MS-MS[,MS-MS...][=low|high]  hold a button: drive the pin to the
                          level (low by default) during each interval
  --script FILE           lines "MS drive PIN high|low|none", "MS pull PIN
                          up|down|none", "MS press PIN DURATION_MS"
  --seed N                seed of the levels floating inputs read (default 1)

Output:
  --pins LIST             log level changes of these pins (e.g. PC6,PC13,PC8-11)
                          as lines "[    12.345] PC13=1" on standard output,
                          merged with the serial lines there (see below)
  --pins-log FILE         write the pin lines to FILE instead ('-' standard
                          output); standard output then has the serial lines only
  --vcd FILE              write a VCD waveform (GTKWave, PulseView) of the pins
                          of --pins (all pins that changed when not given) and
                          the TX line of every serial port that sent bytes
  --trace FILE[=LO-HI,...] write every peripheral register access of the core
                          (or those in the address ranges) as
                          "CYCLE R|W ADDRESS VALUE SIZE" lines
  --stats                 on standard error at the end: cycles, instructions,
                          exceptions, simulated and host time, speed, stack use
  --realtime              pace the run to the wall clock

Merged output (--pins without --pins-log): the pin lines and the serial lines
that go to standard output come in the order of their stamps, the time of a
pin change or of the start of a line's first byte; at equal times pin lines
come first, serial ports in port order. A serial line still open when a pin
line (or another port's byte) comes before its next byte is cut: it ends with
" \" and the rest follows on a continuation line whose stamp is followed by
"+" instead of a space:
  [  1000.605] C \
  [  1000.609] PC6=1
  [  1000.692]+ount 3
Without --timestamps serial lines carry no stamp; pin lines and continuation
lines do. Serial bytes come out at the next pin change or the end of a run
slice (100 ms of simulated time, 10 ms with --realtime). Messages, --stats
and warnings stay on standard error.

Exit status: 0 stop condition reached, 1 engine error, 2 usage error,
3 the core sits in a handler loop entered by an interrupt (an unserved
interrupt: Default_Handler), 4 a fault ended in a handler loop or locked
the core up, 5 the image could not be loaded.
)";
}

}  // namespace boardsim
