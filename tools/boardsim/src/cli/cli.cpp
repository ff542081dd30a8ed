// Command-line parsing of `boardsim`: one table entry per option, checks
// that concern several options after the last one, so that their order
// never matters.
#include "boardsim/cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "../../../common/input_file.h"
#include "listen_address.h"

namespace boardsim {
namespace {

using tools::printable;

// The cast to unsigned char matters: std::tolower has undefined behaviour for a negative char,
// which a byte above 0x7F can be. Callers compare the result with lowercase words, so "HIGH" and
// "High" both match "high".
std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A time in ms: decimals and exponents allowed, 0 to 1e12.
bool parseTime(const std::string &s, double *out, std::string *why) {
  if (s.empty()) {
    *why = "expected a time in ms";
    return false;
  }
  // Tested ahead of the general check so that "-5" is refused as negative rather than as something
  // that is not a time.
  if (s[0] == '-') {
    *why = "a time cannot be negative";
    return false;
  }
  char *end = nullptr;
  // strtod itself would take leading blanks, a sign, "inf" and "nan", so it is called only when
  // the text starts with a digit or a point. Otherwise end stays null and the next test refuses
  // the text.
  const double v = std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.' ? std::strtod(s.c_str(), &end) : -1;
  // The whole text has to be consumed: "12.5" ends at the terminator, while "12.5ms" stops at 'm'
  // and is refused. Written as !(v >= 0), the range test would catch a NaN too.
  if (!end || *end != '\0' || !(v >= 0)) {
    *why = "'" + printable(s) + "' is not a time in ms";
    return false;
  }
  // An overflow such as "1e999" comes back from strtod as infinity and is refused here as well.
  // *out is written only past this point, so a refused time leaves the caller's value alone.
  if (v > 1e12) {
    *why = "above the longest run of 1e12 ms";
    return false;
  }
  *out = v;
  return true;
}

// "100-250": an interval of simulated time in ms; *why names what is wrong.
bool parseInterval(const std::string &s, double *from, double *to, std::string *why) {
  // The first '-' splits the text, and parseTime judges both halves. "100--50" gives "100" and
  // "-50", refused as negative; "-5-10" gives an empty first half, refused as a missing time.
  const auto dash = s.find('-');
  std::string wrong;
  if (dash == std::string::npos) {
    *why = "the interval '" + printable(s) + "' is not MS-MS";
  } else if (!parseTime(s.substr(0, dash), from, &wrong) || !parseTime(s.substr(dash + 1), to, &wrong)) {
    *why = "in the interval '" + printable(s) + "': " + wrong;
  } else if (*to < *from) {
    *why = "the interval " + printable(s) + " ends before it starts";
  } else if (*to == *from) {
    *why = "the interval " + printable(s) + " is empty";
  } else {
    // Reached when both ends parse and the end lies strictly after the start. On the other
    // branches *from and *to may already hold parsed values, so a caller has to look at the result
    // before using them.
    return true;
  }
  return false;
}

// A count: decimal, or hexadecimal after 0x; at most max.
bool parseCount(const std::string &s, uint64_t max, uint64_t *out, std::string *why) {
  // At least one character has to follow the prefix. A bare "0x" is therefore read as decimal and
  // fails on the 'x'.
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const std::string digits = hex ? s.substr(2) : s;
  bool ok = !digits.empty();
  // The digits are checked by hand because strtoull would also take leading blanks and a sign, and
  // would turn "-1" into a huge value. An empty text fails through the starting value of ok.
  for (char ch : digits)
    ok = ok && (hex ? std::isxdigit(static_cast<unsigned char>(ch)) : std::isdigit(static_cast<unsigned char>(ch)));
  // strtoull tells an overflow through errno, which it does not clear on success, so it is zeroed
  // first. 18446744073709551616, one more than 64 bits hold, sets it and is refused below.
  errno = 0;
  const unsigned long long v = ok ? std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10) : 0;
  if (!ok || errno != 0) {
    *why = "'" + printable(s) + "' is not a number (decimal, or hexadecimal after 0x)";
    return false;
  }
  // Kept apart from the syntax error so that the message can name the limit: with max 0x7F, "0x80"
  // is 128 and gives "above the largest value, 127".
  if (v > max) {
    *why = "above the largest value, " + std::to_string(max);
    return false;
  }
  *out = v;
  return true;
}

// A real number: decimals and exponents allowed, with an optional unit
// letter after it ("1.65", "1.65V"); what it stands for, for messages.
bool parseReal(const std::string &s, char unit, double *out, std::string *why, const char *what) {
  std::string digits = s;
  // Drops one unit letter, in either case: "1.65v" with unit 'V' becomes "1.65". In "1.65VV" one V
  // remains and stops strtod early, and a lone "V" leaves nothing, so both are refused.
  if (!digits.empty() && std::tolower(static_cast<unsigned char>(digits.back())) == std::tolower(unit))
    digits.pop_back();
  char *end = nullptr;
  // Unlike in parseTime a sign is allowed, since temperatures and ADC errors go below zero.
  // Leading blanks and the bare words "inf" and "nan" are kept away from strtod.
  const bool starts = !digits.empty() && (std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-' ||
                                          digits[0] == '+' || digits[0] == '.');
  const double v = starts ? std::strtod(digits.c_str(), &end) : 0.0;
  // "-inf" and "1e999" get as far as strtod and are stopped by the isfinite test, so callers
  // compare finite numbers with their limits.
  if (!starts || !end || *end != '\0' || !std::isfinite(v)) {
    *why = "'" + printable(s) + "' is not " + what;
    return false;
  }
  *out = v;
  return true;
}

// A voltage on a pin: 0 V up to the largest VDDA, 3.6 V (a smaller
// --vdda is checked once every option is known).
bool parseVolts(const std::string &s, double *out, std::string *why) {
  if (!parseReal(s, 'V', out, why, "a voltage (1.65 or 1.65V)")) return false;
  // parseReal has already stored the number, so a refused voltage such as 3.7 is left in *out. The
  // callers stop on false and do not use it.
  if (*out < 0) {
    *why = "below 0 V: an input pin cannot go below VSSA";
    return false;
  }
  if (*out > kMaxVdda) {
    *why = "above 3.6 V, the largest VDDA";
    return false;
  }
  return true;
}

// A value of an option with a range: a number within [lo, hi].
bool parseInRange(const std::string &s, char unit, double lo, double hi, double *out, const std::string &range,
                  std::string *why) {
  // Both limits are allowed values. For a number out of range the reason is the caller's whole
  // sentence in `range`, which can name the quantity and its unit; a text that is no number gets
  // parseReal's reason instead.
  if (!parseReal(s, unit, out, why, "a number")) return false;
  if (*out < lo || *out > hi) {
    *why = range;
    return false;
  }
  return true;
}

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. The
// result thus has at least one element, and a stray comma reaches the caller's own check instead
// of vanishing.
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
  // The last part has no separator after it, so it is added here; a text that ends in the
  // separator gets an empty last part.
  parts.push_back(cur);
  return parts;
}

bool parsePort(const std::string &text, int *port, std::string *why) {
  *port = parseUart(text);
  // 0 means no such port. That leaves 0 free to mark "not given" in until_bytes_port and
  // console_port, which checkTogether tests as conditions.
  if (*port) return true;
  *why = text.empty() ? "no serial port named (PORT=...)"
                      : "no serial port '" + printable(text) +
                            "': the ports are USART1, USART2, USART3, UART4, UART5, USART6 (or 1 to 6)";
  return false;
}

// "high" -> the pin event of a drive (drive) or pull (!drive); false with why.
bool settingKind(const std::string &word, bool drive, PinEvent::Kind *kind, std::string *why) {
  // The flag `drive` picks the vocabulary, because "none" is in both: it releases a drive but
  // takes away a pull. "high" for a pull matches no branch and is refused with the words that are
  // allowed. *kind is set only on success.
  const std::string w = lower(word);
  if (drive && w == "high")
    *kind = PinEvent::DriveHigh;
  else if (drive && w == "low")
    *kind = PinEvent::DriveLow;
  else if (drive && (w == "none" || w == "release"))
    *kind = PinEvent::Release;
  else if (!drive && w == "up")
    *kind = PinEvent::PullUp;
  else if (!drive && w == "down")
    *kind = PinEvent::PullDown;
  else if (!drive && w == "none")
    *kind = PinEvent::PullNone;
  else {
    *why = std::string(drive ? "a drive is high, low or none" : "a pull is up, down or none") + ", got '" +
           printable(word) + "'";
    return false;
  }
  return true;
}

// The words of a line of a script or analog file, up to a word that starts
// with '#' (a comment to the line's end).
std::vector<std::string> wordsOf(const std::string &line) {
  // Extraction skips runs of blanks, so words are not empty and w[0] can be read. '#' counts only
  // at the start of a word: "PC6#x" stays one word. A blank or comment line gives an empty list,
  // which the callers skip.
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string w; stream >> w;) {
    if (w[0] == '#') break;
    words.push_back(w);
  }
  return words;
}

// The end of a file read by lines: false with *error when its reader
// stopped on a fault (a line too long, a control byte).
bool linesEnded(const tools::TextLines &lines, std::string *error) {
  // The line parsers return this as their result. Without it, a file whose reading stopped on a
  // fault would pass for one that simply ended there.
  if (lines.error().empty()) return true;
  *error = lines.error();
  return false;
}

// A press becomes two events for each pin, its start and its end, and both kinds carry the level.
// A low press of PC13 from 100 to 250 adds PressLow at 100 and PressLowEnd at 250. The events are
// appended as they come, not sorted by time.
void addPress(const std::vector<Pin> &pins, bool high, double from, double to, std::vector<PinEvent> *out) {
  for (const Pin &p : pins) {
    out->push_back(PinEvent{p, high ? PinEvent::PressHigh : PinEvent::PressLow, from});
    out->push_back(PinEvent{p, high ? PinEvent::PressHighEnd : PinEvent::PressLowEnd, to});
  }
}

// The -1 for any other character lets callers check a digit pair with a comparison before they
// combine it as high * 16 + low.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---------------------------------------------------------------- options

}  // namespace

// What the options applied so far leave for the checks between them.
struct OptionSetter::State {
  // Both are held by reference: the options write straight into the caller's CliConfig. The
  // configuration and the reader therefore have to outlive this object.
  State(CliConfig &config, const FileReader &reader) : c(config), read(reader) {}

  // "OPTION VALUE: why" for the option being applied.
  bool bad(const std::string &why) {
    // Returns false so that a handler can end with `return bad(...)`; apply() copies the text out
    // of `error`. An option given without a value shows its name alone, and an empty value shows
    // as "" so that it can be seen.
    error =
        option + (has_value ? " " + (value.empty() ? std::string("\"\"") : printable(value, 200)) : "") + ": " + why;
    return false;
  }

  // A server's --option[=[ADDR:]PORT] (--gdb, --view): sets it on, and its
  // address when one is given.
  bool listenAddress(const std::string &text, bool *on, std::string *host, uint16_t *port) {
    *on = true;
    // A bare --gdb or --view keeps the address the configuration already holds. Setting *on before
    // the address is checked does no harm, since apply() restores the configuration when the value
    // is refused.
    if (!has_value) return true;
    gdb::ListenAddress a;
    std::string why;  // it shows the text raw: bad() shows it printable
    if (!gdb::parseListenAddress(text, &a, &why))
      return bad("expected [ADDR:]PORT: ADDR an IPv4 address or localhost, PORT 0 to 65535");
    *host = a.host;
    *port = a.port;
    return true;
  }

  // --profile's and --coverage's file (`what` goes to it), and the board
  // option that makes the counts.
  bool countsFile(const std::string &file, const char *what, std::string *field, bool *counted) {
    // `field` and `counted` are set only after both checks: the first is where the file goes, the
    // second the board option that makes the run count at all.
    if (file.empty()) return bad("an empty file name");
    if (file == "-") return bad(std::string("the ") + what + " goes to a file, not to standard output");
    *field = file;
    *counted = true;
    return true;
  }

  // Reads a file an option names; "-" at most once over all options.
  bool readFile(const std::string &path, std::string *text) {
    if (path.empty()) return bad("an empty file name");
    // Standard input can be read through once, so a second "-" would find nothing left. The list
    // also holds the "-" that a console on --rx has claimed.
    if (path == "-" && std::count(c.inputs.begin(), c.inputs.end(), "-") > 0)
      return bad("standard input is already read by another option");
    std::string why;
    if (!read(path, text, &why)) return bad(why);
    // Recorded after a successful read. checkTogether later compares the output files with this
    // list, so that an output cannot overwrite a file that was read.
    c.inputs.push_back(path);
    return true;
  }

  // "PC9=low@12.5" -> pins, value word, time.
  bool pinSetting(bool drive) {
    const auto eq = value.find('=');
    if (eq == std::string::npos)
      return bad(drive ? "expected PIN=high|low|none[@MS]" : "expected PIN=up|down|none[@MS]");
    std::string why;
    const std::vector<Pin> pins = Pin::parseRange(value.substr(0, eq), &why);
    if (pins.empty()) return bad(why);
    std::string rest = value.substr(eq + 1);
    double at = 0;
    const auto at_sign = rest.find('@');
    if (at_sign != std::string::npos) {
      if (!parseTime(rest.substr(at_sign + 1), &at, &why)) return bad("after @: " + why);
      rest = rest.substr(0, at_sign);
    }
    PinEvent::Kind kind;
    if (!settingKind(rest, drive, &kind, &why)) return bad(why);
    // One event for each pin of a range, all with the same kind and time: PC8-11 adds four.
    for (const Pin &p : pins) c.board.pin_events.push_back(PinEvent{p, kind, at});
    return true;
  }

  // The option's value as a number within [lo, hi] (`unit` may follow it)
  // into *out; false with `range` as the reason.
  bool number(char unit, double lo, double hi, double *out, const char *range) {
    std::string why;
    // bad() returns false, so the expression is true for a good number and otherwise records the
    // message and yields false.
    return parseInRange(value, unit, lo, hi, out, range, &why) || bad(why);
  }

  // "PA1=1.65" (a constant) or "PA1=FILE" (points over time).
  bool analog() {
    const auto eq = value.find('=');
    if (eq == std::string::npos) return bad("expected PIN=VOLTS or PIN=FILE");
    std::string why;
    const std::optional<Pin> pin = Pin::parse(value.substr(0, eq), &why);
    if (!pin) return bad(why);
    if (!hasAnalogFunction(*pin))
      return bad(pin->name() + " has no analog function: the analog pins are " + analogPinsText());
    // A second source for a pin is refused even when it is the same as the first, because nothing
    // here would say which of the two holds.
    for (const AnalogSource &other : c.board.analog)
      if (other.pin == *pin) return bad(pin->name() + " has a source already: give each pin one");
    const std::string rest = value.substr(eq + 1);
    AnalogSource source{*pin, {}};
    // A value that starts as a number is one; anything else names a file
    // ("-" standard input).
    const size_t sign = !rest.empty() && (rest[0] == '-' || rest[0] == '+') ? 1 : 0;
    // Looking past a sign sends "-1" to parseVolts, which explains that it is below 0 V, rather
    // than to a search for a file of that name. A lone "-" has nothing after the sign and so means
    // standard input.
    const bool number =
        rest.size() > sign && (std::isdigit(static_cast<unsigned char>(rest[sign])) || rest[sign] == '.');
    if (number) {
      double volts = 0;
      if (!parseVolts(rest, &volts, &why)) return bad(why);
      // A constant is stored as a single point at 0 ms, so that constants and files share one
      // form.
      source.points.push_back(AnalogPoint{0.0, volts});
    } else {
      std::string text;
      if (!readFile(rest, &text)) return false;
      std::istringstream in(text);
      if (!parseAnalogFile(in, &source.points, &why)) return bad(why);
      // A file of blank lines and comments parses without an error, so the missing points have to
      // be caught here.
      if (source.points.empty()) return bad(printable(rest) + " holds no point (lines \"MS VOLTS\")");
    }
    c.board.analog.push_back(source);
    // Pushed together with the source and after the last possible failure, so that entry i here
    // describes c.board.analog[i]. checkTogether relies on the equal indices for its message.
    analog_options.push_back(AnalogOption{value, !number});
    return true;
  }

  // "PC13@100-250,400-450[=high]"
  bool press() {
    // The text is taken apart from its end. "PC13@100-250,400-450=high" first loses "=high", then
    // splits at '@' into the pin and two intervals, which makes four events. Without a level the
    // press is low.
    std::string text = value;
    bool high = false;
    const auto eq = text.find('=');
    if (eq != std::string::npos) {
      const std::string level = lower(text.substr(eq + 1));
      if (level == "high")
        high = true;
      else if (level != "low")
        return bad("a press holds the pin low or high, got '" + printable(level) + "'");
      text = text.substr(0, eq);
    }
    const auto at = text.find('@');
    if (at == std::string::npos) return bad("expected PIN@MS-MS[,MS-MS...][=low|high]");
    std::string why;
    const std::vector<Pin> pins = Pin::parseRange(text.substr(0, at), &why);
    if (pins.empty()) return bad(why);
    for (const std::string &interval : split(text.substr(at + 1), ',')) {
      double from = 0, to = 0;
      if (!parseInterval(interval, &from, &to, &why)) return bad(why);
      // Intervals ahead of a bad one have been added by the time it is found; apply() takes them
      // out again by restoring the configuration.
      addPress(pins, high, from, to, &c.board.pin_events);
    }
    return true;
  }

  // "12.5,300" -> resets from outside at those times.
  bool outsideResets(const std::string &text, bool power_cycle) {
    // Times are stored in the order given, and further options append to them. An empty item, as
    // in "12,,300", is refused by parseTime.
    for (const std::string &item : split(text, ',')) {
      double at = 0;
      std::string why;
      if (!parseTime(item, &at, &why)) return bad(why);
      c.board.outside_resets.push_back(OutsideReset{at, power_cycle});
    }
    return true;
  }

  // "2800@150" -> VDD from 150 ms on.
  bool vdd(const std::string &text) {
    const auto at_sign = text.find('@');
    double at = 0;
    std::string why;
    if (at_sign != std::string::npos && !parseTime(text.substr(at_sign + 1), &at, &why)) return bad("after @: " + why);
    uint64_t mv = 0;
    // Without '@' the position is npos, and substr takes the whole text as the millivolts. The
    // limit kMaxVddMv is applied before the value is narrowed to 32 bits.
    if (!parseCount(text.substr(0, at_sign), kMaxVddMv, &mv, &why))
      return bad("VDD is 0 to " + std::to_string(kMaxVddMv) + " millivolts: " + why);
    // "2800" and "2800@0" both replace the supply at power-on, so the last such option wins; other
    // times are appended as changes. "--vdd 3000 --vdd 2800@150" starts at 3000 mV and adds one
    // change at 150 ms.
    if (at == 0) {
      c.board.vdd_mv = static_cast<uint32_t>(mv);
    } else {
      c.board.vdd_changes.push_back(VddChange{at, static_cast<uint32_t>(mv)});
    }
    return true;
  }

  // A file a memory is kept in between runs (--flash-file,
  // --spi-flash-file): read and written whole, so never a stream.
  bool memoryFile(const std::string &path, std::string *out) {
    if (path.empty()) return bad("an empty file name");
    if (path == "-") return bad("the flash is kept in a file, not on standard input or output");
    *out = path;
    return true;
  }

  // "PB3,PB4,PB5,PB0" -> exactly n pins, each bonded on the package.
  bool pinList(const std::string &text, size_t n, const char *shape, std::vector<Pin> *pins) {
    const std::vector<std::string> names = split(text, ',');
    // The count is checked before the names, so a caller may index the n pins after success
    // without a check of its own.
    if (names.size() != n) return bad(std::string("expected ") + shape);
    for (const std::string &name : names) {
      std::string why;
      const std::optional<Pin> pin = Pin::parse(name, &why);
      if (!pin) return bad(why);
      // `why` changes its role here: boardPinFault returns an empty text for a pin that can be
      // used, and the reason otherwise.
      why = boardPinFault(*pin);
      if (!why.empty()) return bad(why);
      pins->push_back(*pin);
    }
    return true;
  }
  // "PB3,PB4,PB5,PB0": an SPI device's lines, and the pins after them.
  bool spiPins(SpiWiring *w, std::vector<Pin> *rest, size_t n, const char *shape) {
    // n has to be at least 4, because four pins become the wiring. For the touch controller n is
    // 5, and the fifth pin is handed back in rest.
    std::vector<Pin> pins;
    if (!pinList(value, n, shape, &pins)) return false;
    *w = SpiWiring{pins[0], pins[1], pins[2], pins[3]};
    rest->assign(pins.begin() + 4, pins.end());
    return true;
  }

  CliConfig &c;
  const FileReader &read;
  // apply() sets option and value before it runs a handler, which may read the value here or
  // through its argument. error holds the last message built by bad().
  std::string option, value, error;
  // Tells "--gdb", which keeps the default address, from "--gdb=", which gives an empty one: value
  // is empty in both cases.
  bool has_value = false;
  // Keyed by the option's name. --i2c-pins, which may be repeated, adds keys such as "--i2c-pins
  // i2c1" to allow each bus once.
  std::map<std::string, std::string> seen;  // values of the once-only options
  std::vector<std::string> origins;         // the option (and line) behind each pin event
  // These record that an option was given, which the configuration alone cannot show: after
  // --no-crystal and then --hse-hz it holds a plain frequency, as if the first had not been there.
  // checkTogether reads them.
  bool no_crystal = false, hse_hz = false, hse_startup = false, pll_no_lock = false, pll_lock = false;
  // The --analog that gave each source: its value, and whether it named a file.
  struct AnalogOption {
    std::string value;
    // Decides whether the message about a voltage above VDDA names a time: a file has many points,
    // a constant just one from the start.
    bool file;
  };
  std::vector<AnalogOption> analog_options;
};

namespace {

using State = OptionSetter::State;
using Apply = bool (*)(State &p, const std::string &value);

// One line of the table: what --help shows, whether a second different value
// is refused (it would silently replace the first), what it does.
struct Option {
  OptionInfo info;
  bool once;
  // A plain function pointer, so the handlers in the table cannot capture anything: all they work
  // on comes through p. A handler returns false after bad() has set the message.
  Apply apply;
};

constexpr OptionValue kFlag = OptionValue::kNone, kNext = OptionValue::kNext, kJoined = OptionValue::kJoined;
constexpr OptionGroup kStopping = OptionGroup::kStopping, kSerial = OptionGroup::kSerial,
                      kBoardGroup = OptionGroup::kBoard, kDebugging = OptionGroup::kDebugging,
                      kView = OptionGroup::kView, kOutput = OptionGroup::kOutput, kOther = OptionGroup::kOther;

// A row here gives an option its parsing and its place in --help, where rows of one group keep
// this order. Contradictions with other options belong in checkTogether, and a file the option
// writes belongs in outputFiles, which feeds the overwrite checks.
const Option kOptions[] = {
    // Stopping.
    {{"--until-ms", nullptr, "N", kNext, kStopping,
      "stop after N simulated milliseconds (decimals allowed; at least 0.0000625, one cycle of the 16 MHz reset "
      "clock)"},
     true,
     [](State &p, const std::string &v) {
       double ms = 0;
       std::string why;
       if (!parseTime(v, &ms, &why)) return p.bad(why);
       // One cycle at 16 MHz lasts 62.5 ns, which is 0.0000625 ms. parseTime accepts 0, so the
       // lower limit has to be tested here.
       if (ms < kMinUntilMs)
         return p.bad("below one cycle of the 16 MHz reset clock (0.0000625 ms): the run would end before it starts");
       p.c.until_ms = ms;
       return true;
     }},
    {{"--until-bytes", nullptr, "PORT=N", kNext, kStopping,
      "stop once PORT has sent N bytes (e.g. USART1=30; N\t>=\t1)"},
     true,
     [](State &p, const std::string &v) {
       const auto eq = v.find('=');
       if (eq == std::string::npos) return p.bad("expected PORT=N");
       std::string why;
       uint64_t n = 0;
       int port = 0;
       // The `||` stops at the first failure, so `why` holds the reason for the part that is
       // wrong: the port first, then the count.
       if (!parsePort(v.substr(0, eq), &port, &why) || !parseCount(v.substr(eq + 1), SIZE_MAX, &n, &why))
         return p.bad(why);
       if (n == 0) return p.bad("0 bytes are sent at once: give 1 or more");
       p.c.until_bytes_port = port;
       p.c.until_bytes = n;
       return true;
     }},
    {{"--until-symbol", nullptr, "NAME", kNext, kStopping,
      "stop when the core reaches the function NAME (a function symbol of the image, not its entry point; not with "
      "--until-bytes)"},
     true,
     [](State &p, const std::string &v) {
       if (v.empty()) return p.bad("an empty symbol name");
       p.c.until_symbol = v;
       return true;
     }},
    {{"--keep-running", nullptr, "", kFlag, kStopping,
      "do not stop when the core sits in a handler that branches to itself (default: stop, exit status 3/4)"},
     false,
     [](State &p, const std::string &) {
       p.c.board.stop_in_handler_loop = false;
       return true;
     }},

    // Serial ports.
    {{"--serial", nullptr, "PORT[=FILE]", kNext, kSerial,
      "send PORT's output to FILE ('-' standard output, 'none' nowhere); once per port. Default USART1=-"},
     false,
     [](State &p, const std::string &v) {
       const auto eq = v.find('=');
       SerialSink s;
       std::string why;
       if (!parsePort(v.substr(0, eq), &s.port, &why)) return p.bad(why);
       // Without '=' the port goes to standard output. With one, everything after the first '=' is
       // the file name, so the name itself may contain another '='.
       s.file = eq == std::string::npos ? "-" : v.substr(eq + 1);
       // The order of these two steps matters. An empty name from the user is refused first; only
       // then is "none" turned into an empty name, which from here on means that the output is
       // discarded.
       if (s.file.empty()) return p.bad("an empty file name ('none' discards the port's output)");
       if (s.file == "none") s.file.clear();
       for (const SerialSink &other : p.c.serial)
         if (other.port == s.port)
           return p.bad(uartName(s.port) + " already goes to " +
                        (other.file.empty() ? std::string("none") : printable(other.file)) + ": name each port once");
       p.c.serial.push_back(s);
       return true;
     }},
    {{"--timestamps", nullptr, "", kFlag, kSerial,
      "prefix each serial line with the simulated time of its first byte, in ms with three decimals: "
      "\"[\t\t12.345]\t\""},
     false,
     [](State &p, const std::string &) { return p.c.timestamps = true; }},
    {{"--baud", nullptr, "PORT=N", kNext, kSerial,
      "show PORT's output as an 8N1 receiver at N baud decodes its TX line: a port at another rate gives garbage, "
      "framing errors as U+FFFD and a warning; a byte's time is its stop bit's sample. Without it the bytes sent are "
      "shown exactly"},
     false,
     [](State &p, const std::string &v) {
       const auto eq = v.find('=');
       if (eq == std::string::npos) return p.bad("expected PORT=N");
       int port = 0;
       uint64_t n = 0;
       std::string why;
       if (!parsePort(v.substr(0, eq), &port, &why)) return p.bad(why);
       // parseCount's own reason is dropped for one sentence that states the whole range. Since
       // the upper limit is far below 2^32, the later cast loses nothing.
       if (!parseCount(v.substr(eq + 1), 20000000, &n, &why) || n < 1)
         return p.bad("the receiver's rate is 1 to 20000000 baud");
       for (const auto &other : p.c.baud)
         if (other.first == port) return p.bad(uartName(port) + " already has a receiver: name each port once");
       p.c.baud.emplace_back(port, static_cast<uint32_t>(n));
       return true;
     }},
    {{"--rx", nullptr, "PORT=FILE", kNext, kSerial,
      "bytes arriving on PORT's RX line ('-' standard input). Lines \"MS ITEM...\": MS the time in ms, each ITEM hex "
      "bytes (48 65 or 4865) or \"text\" with \\r \\n \\t \\\\ \\\" \\xHH; a line's bytes follow back to back; '#' "
      "comments, on their own line or after the items. '-' from a terminal is a console instead: each key goes to "
      "PORT as it is typed (no echo but the board's, Enter sends \\r), the run paced to the wall clock; Ctrl-C ends "
      "it (not with --gdb)"},
     false,
     [](State &p, const std::string &v) {
       const auto eq = v.find('=');
       if (eq == std::string::npos) return p.bad("expected PORT=FILE");
       int port = 0;
       std::string why, text;
       if (!parsePort(v.substr(0, eq), &port, &why)) return p.bad(why);
       // stdin_terminal is read at this moment, so the caller has to set it in the configuration
       // before the options are applied.
       if (v.substr(eq + 1) == "-" && p.c.stdin_terminal) {
         // A terminal: keystrokes as they come, not a file to read first.
         if (std::count(p.c.inputs.begin(), p.c.inputs.end(), "-") > 0)
           return p.bad("standard input is already read by another option");
         // Claims standard input although nothing is read yet: a later option that names "-" finds
         // this entry in readFile and is refused.
         p.c.inputs.push_back("-");
         p.c.console_port = port;
         return true;
       }
       if (!p.readFile(v.substr(eq + 1), &text)) return false;
       std::istringstream in(text);
       // The bursts go into the board's one list, each marked with its port, so several --rx
       // options add up.
       if (!parseRxFile(in, port, &p.c.board.rx, &why)) return p.bad(why);
       return true;
     }},

    // Board.
    {{"--hse-hz", nullptr, "N", kNext, kBoardGroup, "crystal frequency in Hz, 1000000 to 50000000 (default 8000000)"},
     true,
     [](State &p, const std::string &v) {
       uint64_t hz = 0;
       std::string why;
       // The limits are tested on the 64-bit value, before it is narrowed. A frequency too large
       // for 32 bits is thus refused, not wrapped into the valid range.
       if (!parseCount(v, UINT64_MAX, &hz, &why) || hz < 1000000 || hz > 50000000)
         return p.bad("the crystal frequency is in Hz, from 1000000 to 50000000 (1 to 50 MHz)");
       p.c.board.hse_hz = static_cast<uint32_t>(hz);
       p.hse_hz = true;
       return true;
     }},
    {{"--no-crystal", nullptr, "", kFlag, kBoardGroup,
      "no crystal fitted: HSERDY never sets (not with --hse-hz or --hse-startup-cycles)"},
     false,
     [](State &p, const std::string &) {
       p.c.board.hse_hz.reset();
       // The assignment yields true, so this one statement records the flag and reports success.
       // Other options without a check to make end in the same way.
       return p.no_crystal = true;
     }},
    {{"--hse-startup-cycles", nullptr, "N", kNext, kBoardGroup, "HSEON to HSERDY delay in core cycles (default 4096)"},
     true,
     [](State &p, const std::string &v) {
       uint64_t n = 0;
       std::string why;
       // The limit of 32 bits makes the cast below exact.
       if (!parseCount(v, 0xFFFFFFFFu, &n, &why)) return p.bad("a cycle count: " + why);
       p.c.board.hse_startup_cycles = static_cast<uint32_t>(n);
       return p.hse_startup = true;
     }},
    {{"--pll-lock-cycles", nullptr, "N", kNext, kBoardGroup, "PLL lock delay in core cycles (default 1600)"},
     true,
     [](State &p, const std::string &v) {
       uint64_t n = 0;
       std::string why;
       if (!parseCount(v, 0xFFFFFFFFu, &n, &why)) return p.bad("a cycle count: " + why);
       p.c.board.pll_lock_cycles = static_cast<uint32_t>(n);
       return p.pll_lock = true;
     }},
    {{"--pll-no-lock", nullptr, "", kFlag, kBoardGroup, "the PLL never locks (not with --pll-lock-cycles)"},
     false,
     [](State &p, const std::string &) {
       p.c.board.pll_never_locks = true;
       return p.pll_no_lock = true;
     }},
    {{"--no-lse", nullptr, "", kFlag, kBoardGroup,
      "no 32.768 kHz crystal fitted: LSERDY never sets, so an RTC on the LSE never runs"},
     false,
     [](State &p, const std::string &) {
       p.c.board.lse_fitted = false;
       return true;
     }},
    {{"--lse-startup-ms", nullptr, "MS", kNext, kBoardGroup,
      "LSEON to LSERDY delay in ms (default 2000, the datasheet's typical start-up)"},
     true,
     [](State &p, const std::string &v) {
       double ms = 0;
       std::string why;
       if (!parseTime(v, &ms, &why)) return p.bad(why);
       p.c.board.lse_startup_ms = ms;
       return true;
     }},
    {{"--rtc-start", nullptr, "DATE", kNext, kBoardGroup,
      "the RTC's calendar at power-on, YYYY-MM-DDTHH:MM[:SS] in 2000..2099 (e.g. 2027-01-03T12:00:00); default: "
      "its reset value, 2000-01-01 00:00:00, not initialised"},
     true,
     [](State &p, const std::string &v) {
       std::string why;
       const std::optional<CalendarTime> t = CalendarTime::parse(v, &why);
       if (!t) return p.bad(why);
       p.c.board.rtc_start = *t;
       return true;
     }},
    {{"--coin-cell", nullptr, "", kFlag, kBoardGroup,
      "a coin cell on VBAT: a power cycle (--power-cycle-at) keeps the backup domain (the RTC, its backup registers, "
      "RCC_BDCR, the backup SRAM while its regulator runs)"},
     false,
     [](State &p, const std::string &) {
       p.c.board.coin_cell = true;
       return true;
     }},
    {{"--reset-at", nullptr, "MS[,MS...]", kNext, kBoardGroup,
      "press the board's reset button at each time: a system reset with RCC_CSR.PINRSTF"},
     false,
     [](State &p, const std::string &v) { return p.outsideResets(v, false); }},
    {{"--power-cycle-at", nullptr, "MS[,MS...]", kNext, kBoardGroup,
      "switch the board off and on at each time: a power-on reset (PORRSTF) that loses RAM, and the backup domain "
      "too without --coin-cell"},
     false,
     [](State &p, const std::string &v) { return p.outsideResets(v, true); }},
    {{"--vdd", nullptr, "MV[@MS]", kNext, kBoardGroup,
      "the supply VDD in millivolts from MS on (0: from power-on), 0 to 5000 (default 3300): the power "
      "controller's voltage detector (PVD) compares it with its threshold"},
     false,
     [](State &p, const std::string &v) { return p.vdd(v); }},
    {{"--drive", nullptr, "PIN=high|low|none[@MS]", kNext, kBoardGroup,
      "drive a pin from outside from MS on (0: from reset); none releases it. PIN may be a range: PC8-11"},
     false,
     [](State &p, const std::string &) { return p.pinSetting(true); }},
    {{"--pull", nullptr, "PIN=up|down|none[@MS]", kNext, kBoardGroup, "pull a pin with an outside resistor"},
     false,
     [](State &p, const std::string &) { return p.pinSetting(false); }},
    {{"--press", nullptr, "PIN@MS-MS[,MS-MS...][=low|high]", kNext, kBoardGroup,
      "hold a button: the pin is held at the level (low by default) during each interval, over its drive or pull, to "
      "which it then returns; overlapping presses hold it until the last one ends"},
     false,
     [](State &p, const std::string &) { return p.press(); }},
    {{"--script", nullptr, "FILE", kNext, kBoardGroup,
      "lines \"MS drive PIN high|low|none\", \"MS pull PIN up|down|none\", \"MS press PIN DURATION_MS\" ('-' standard "
      "input); '#' comments, as in RX files"},
     false,
     [](State &p, const std::string &v) {
       std::string text, why;
       if (!p.readFile(v, &text)) return false;
       std::istringstream in(text);
       std::vector<size_t> lines;
       const size_t first = p.c.board.pin_events.size();
       if (!parseScriptFile(in, &p.c.board.pin_events, &why, &lines)) return p.bad(why);
       for (size_t i = 0; i < lines.size(); ++i)
         if (first + i >= p.origins.size())
           p.origins.push_back("--script " + printable(tools::inputName(v), 200) + " line " + std::to_string(lines[i]));
       return true;
     }},
    {{"--seed", nullptr, "N", kNext, kBoardGroup, "seed of the levels floating inputs read (default 1)"},
     true,
     [](State &p, const std::string &v) {
       uint64_t n = 0;
       std::string why;
       if (!parseCount(v, UINT64_MAX, &n, &why)) return p.bad(why);
       p.c.board.seed = n;
       return true;
     }},
    {{"--strict", nullptr, "", kFlag, kBoardGroup,
      "an access to a block the simulator does not model (CAN1, SDIO, ...) is a bus fault, as one to reserved space "
      "is; without it the block reads 0, ignores writes and its first access warns"},
     false,
     [](State &p, const std::string &) {
       p.c.board.strict = true;
       return true;
     }},
    {{"--semihosting", nullptr, "", kFlag, kBoardGroup,
      "the program may use ARM semihosting (BKPT 0xAB): console output to standard output and error, input from "
      "standard input, simulated time, and SYS_EXIT, whose code becomes the exit status. Without it a BKPT is a "
      "HardFault (no debugger attached)"},
     false,
     [](State &p, const std::string &) {
       p.c.board.semihosting = true;
       return true;
     }},
    {{"--unique-id", nullptr, "HEX", kNext, kBoardGroup,
      "the 96-bit unique device ID at 0x1FFF7A10, as 24 hex digits, most significant first (default "
      "34333231374A511300290041)"},
     true,
     [](State &p, const std::string &v) {
       // 24 hexadecimal digits, the ID as the words at 0x1FFF7A18, ..14, ..10 read.
       std::string digits = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X') ? v.substr(2) : v;
       // Exactly 24 digits, all hexadecimal, are what the conversion below depends on: std::stoul
       // would throw on a piece without digits and would stop early at a bad character.
       if (digits.size() != 24 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
         return p.bad("expected 24 hexadecimal digits (96 bits), most significant first");
       // The text starts with the most significant word, the array with the least.
       // "34333231374A511300290041" gives unique_id[2] = 0x34333231, unique_id[1] = 0x374A5113 and
       // unique_id[0] = 0x00290041.
       for (int i = 0; i < 3; ++i)
         p.c.board.unique_id[2 - i] = static_cast<uint32_t>(std::stoul(digits.substr(8 * i, 8), nullptr, 16));
       return true;
     }},
    {{"--rev-id", nullptr, "N", kNext, kBoardGroup,
      "DBGMCU_IDCODE's revision ID (default 0x1007, revision 1; DEV_ID is 0x413)"},
     true,
     [](State &p, const std::string &v) {
       uint64_t n = 0;
       std::string why;
       if (!parseCount(v, 0xFFFF, &n, &why)) return p.bad("a 16-bit revision ID (0x1007 is revision 1): " + why);
       p.c.board.rev_id = static_cast<uint16_t>(n);
       return true;
     }},
    {{"--lcd-backlight", nullptr, "high|low", kNext, kBoardGroup,
      "the level of PB1 that lights the display's backlight (default high; a floating PB1 leaves it dark)"},
     true,
     [](State &p, const std::string &v) {
       const std::string level = lower(v);
       if (level != "high" && level != "low")
         return p.bad("the level that lights the display's backlight is high or low");
       // The board stores the polarity as a flag for active low, so "low" becomes true and "high"
       // false.
       p.c.board.lcd_backlight_active_low = level == "low";
       return true;
     }},
    {{"--flash-file", nullptr, "FILE", kNext, kBoardGroup,
      "keep the 512 KB flash in FILE between runs: the board starts from what FILE holds (erased flash when it does "
      "not exist yet), the image loaded over it, and at the end FILE takes what the flash then holds, written whole "
      "beside it and renamed over it (a write error is exit status 6 and leaves FILE as it was). Not with --view"},
     true,
     [](State &p, const std::string &v) { return p.memoryFile(v, &p.c.flash_file); }},
    {{"--keep-flash", nullptr, "", kFlag, kBoardGroup,
      "with --flash-file: the image's flash segments are not loaded, the board runs the flash as FILE holds it (the "
      "image still gives its RAM segments and symbols)"},
     false,
     [](State &p, const std::string &) { return p.c.keep_flash = true; }},
    {{"--spi-flash-pins", nullptr, "SCK,MISO,MOSI,CS|none", kNext, kBoardGroup,
      "the pins of the board's W25Q16 SPI flash (default PB3,PB4,PB5,PB0: SPI1's, chip select PB0); none: no flash"},
     true,
     [](State &p, const std::string &v) {
       if (lower(v) == "none") {
         // An empty optional means that no flash is fitted. That differs from leaving the option
         // out, which keeps the default wiring. checkTogether uses it to refuse --spi-flash-file
         // on a board without the chip.
         p.c.board.buses.spi_flash.reset();
         return true;
       }
       SpiWiring w{};
       std::vector<Pin> rest;
       if (!p.spiPins(&w, &rest, 4, "SCK,MISO,MOSI,CS (or none)")) return false;
       p.c.board.buses.spi_flash = w;
       return true;
     }},
    {{"--spi-flash-file", nullptr, "FILE", kNext, kBoardGroup,
      "the SPI flash's 2 MB: read from FILE at the start (a new name: erased, all 0xFF) and, when the run changed "
      "them or FILE is new, written back to it whole at the end of the run. Not with --view"},
     true,
     [](State &p, const std::string &v) { return p.memoryFile(v, &p.c.spi_flash_file); }},
    {{"--touch-pins", nullptr, "SCK,MISO,MOSI,CS,PEN|none", kNext, kBoardGroup,
      "the pins of the display header's touch controller (default PB13,PB14,PB15,PB12,PC5: SPI2's, chip select "
      "PB12, pen line PC5); none: no touch controller"},
     true,
     [](State &p, const std::string &v) {
       if (lower(v) == "none") {
         p.c.board.buses.touch.reset();
         return true;
       }
       TouchWiring w{};
       std::vector<Pin> rest;
       if (!p.spiPins(&w.spi, &rest, 5, "SCK,MISO,MOSI,CS,PEN (or none)")) return false;
       // spiPins was asked for five pins and keeps four for the bus, so rest holds exactly the pen
       // line.
       w.pen = rest[0];
       p.c.board.buses.touch = w;
       return true;
     }},
    {{"--touch", nullptr, "MS,X,Y[,DURATION]", kNext, kBoardGroup,
      "touch the display's panel at MS on pixel X,Y (x 0..239 across, y 0..319 down, the picture's) for DURATION ms "
      "(default 100)"},
     false,
     [](State &p, const std::string &v) {
       const std::vector<std::string> parts = split(v, ',');
       if (parts.size() != 3 && parts.size() != 4) return p.bad("expected MS,X,Y[,DURATION]");
       TouchEvent t;
       std::string why;
       uint64_t x = 0, y = 0;
       if (!parseTime(parts[0], &t.at_ms, &why)) return p.bad(why);
       // The largest coordinate is one less than the size: with a width of 240, x = 239 is
       // accepted and 240 refused.
       if (!parseCount(parts[1], kLcdWidth - 1, &x, &why)) return p.bad("x: " + why);
       if (!parseCount(parts[2], kLcdHeight - 1, &y, &why)) return p.bad("y: " + why);
       if (parts.size() == 4) {
         if (!parseTime(parts[3], &t.duration_ms, &why)) return p.bad("the duration: " + why);
         // parseTime lets 0 through, but a touch has to last for some time. Without a fourth part
         // the duration keeps TouchEvent's own default.
         if (t.duration_ms <= 0) return p.bad("a touch lasts more than 0 ms");
       }
       t.x = static_cast<int>(x);
       t.y = static_cast<int>(y);
       p.c.board.buses.touches.push_back(t);
       return true;
     }},
    {{"--attach", nullptr, "I2Cn:KIND@ADDRESS", kNext, kBoardGroup,
      "attach a device to an I2C bus at its 7-bit address, as I2C1:eeprom24c32@0x50 (KIND: eeprom24c32, a 24C32 "
      "EEPROM of 4 KB at 0x50 to 0x57); its module brings the bus's pull-ups"},
     false,
     [](State &p, const std::string &v) {
       const auto colon = v.find(':'), at = v.find('@');
       // Both separators have to be there, in this order; otherwise the length at - colon - 1 used
       // for the kind below would wrap around.
       if (colon == std::string::npos || at == std::string::npos || at < colon)
         return p.bad("expected I2Cn:KIND@ADDRESS (I2C1:eeprom24c32@0x50)");
       const std::string bus = lower(v.substr(0, colon));
       if (bus.size() != 4 || bus.compare(0, 3, "i2c") != 0 || bus[3] < '1' || bus[3] > '3')
         return p.bad("no I2C bus '" + printable(v.substr(0, colon)) + "': the buses are I2C1, I2C2 and I2C3");
       I2cAttachment a;
       a.bus = bus[3] - '0';
       // For "I2C1:eeprom24c32@0x50" the colon is at 4 and the '@' at 16, so the kind is the 16 -
       // 4 - 1 = 11 characters between them.
       a.kind = lower(v.substr(colon + 1, at - colon - 1));
       uint64_t address = 0;
       std::string why;
       if (!parseCount(v.substr(at + 1), 0x7F, &address, &why)) return p.bad("the 7-bit address: " + why);
       a.address = static_cast<uint8_t>(address);
       p.c.board.buses.attached.push_back(a);
       // The kind and the address are checked here, two devices at one
       // address once every option is in.
       SerialBusOptions one;
       // Checking a set that holds only this device ties the fault to this option; a clash with an
       // earlier device is left to checkTogether. The entry already pushed above is removed by
       // apply() if the check fails.
       one.attached = {a};
       const std::string fault = serialBusFault(one);
       if (!fault.empty()) return p.bad(fault);
       return true;
     }},
    {{"--i2c-pins", nullptr, "I2Cn=SCL,SDA", kNext, kBoardGroup,
      "the pins of an I2C bus on the board, where its attached devices sit (default I2C1=PB6,PB7, I2C2=PB10,PB11, "
      "I2C3=PA8,PC9); once per bus"},
     false,
     [](State &p, const std::string &v) {
       const auto eq = v.find('=');
       const std::string bus = lower(v.substr(0, eq));
       // The text before '=' is taken even when there is none, because substr accepts npos; the
       // missing '=' is refused here. The length test comes before bus[3] is read.
       if (eq == std::string::npos || bus.size() != 4 || bus.compare(0, 3, "i2c") != 0 || bus[3] < '1' || bus[3] > '3')
         return p.bad("expected I2Cn=SCL,SDA with n 1 to 3 (I2C1=PB8,PB9)");
       // The table marks this option as repeatable, since there are three buses. This key makes it
       // once per bus, and the second time is refused even with the same pins. The blank in it
       // keeps it apart from the option names.
       const std::string key = "--i2c-pins " + bus;
       if (p.seen.count(key)) return p.bad(printable(v.substr(0, eq)) + "'s pins are given already: once per bus");
       std::vector<Pin> pins;
       if (!p.pinList(v.substr(eq + 1), 2, "I2Cn=SCL,SDA", &pins)) return false;
       // Bus 1 has index 0, hence '1' and not '0' is subtracted.
       p.c.board.buses.i2c[static_cast<size_t>(bus[3] - '1')] = I2cWiring{pins[0], pins[1]};
       p.seen[key] = v;
       return true;
     }},

    {{"--analog", nullptr, "PIN=VOLTS|FILE", kNext, kBoardGroup,
      "an outside voltage on an analog pin (PA0-PA7, PB0, PB1, PC0-PC5) from reset, which the ADC converts (the "
      "pin's digital input does not see it): VOLTS (1.65 or 1.65V), or FILE of lines \"MS VOLTS\" ('-' standard "
      "input; the voltage linear between points, two at one time a step; '#' comments); once per pin, 0 to VDDA"},
     false,
     [](State &p, const std::string &) { return p.analog(); }},
    {{"--vdda", nullptr, "VOLTS", kNext, kBoardGroup,
      "VDDA, the ADC's and the DAC's reference and a pin's high level, 1.8 to 3.6 V (default 3.3)"},
     true,
     [](State &p, const std::string &) {
       // number() reads the value from the state, so the handler's second argument is not needed.
       return p.number('V', kMinVdda, kMaxVdda, &p.c.board.vdda, "VDDA is 1.8 to 3.6 V (the datasheet's range)");
     }},
    {{"--vbat", nullptr, "VOLTS", kNext, kBoardGroup,
      "VBAT, 1.65 to 3.6 V (default 3.3): ADC1's channel 18 converts half of it"},
     true,
     [](State &p, const std::string &) {
       return p.number('V', 1.65, 3.6, &p.c.board.vbat, "VBAT is 1.65 to 3.6 V (the datasheet's range)");
     }},
    {{"--temperature", nullptr, "C", kNext, kBoardGroup,
      "the die's temperature for the ADC's temperature sensor, -40 to 125 degrees Celsius (default 25)"},
     true,
     [](State &p, const std::string &) {
       return p.number('C', -40, 125, &p.c.board.temperature_c,
                       "the temperature is -40 to 125 degrees Celsius (the datasheet's range)");
     }},
    {{"--adc-error", nullptr, "OFFSET,GAIN,NOISE", kNext, kBoardGroup,
      "the ADC's errors in LSB of 12 bits: an offset and a gain error at full scale (-100 to 100 each) and the RMS of "
      "a "
      "noise drawn from --seed (0 to 100), e.g. 1.5,-1,0.5 (default none: conversions are exact)"},
     true,
     [](State &p, const std::string &v) {
       const std::vector<std::string> parts = split(v, ',');
       if (parts.size() != 3) return p.bad("expected OFFSET,GAIN,NOISE: three numbers");
       AdcErrors e;
       std::string why;
       // Each part may carry an L for LSB, as in "1.5L". The checks stop at the first part that
       // fails, so `why` names that one. The errors are collected in e and stored together once
       // all three are good.
       if (!parseInRange(parts[0], 'L', -100, 100, &e.offset_lsb, "the offset is -100 to 100 LSB", &why) ||
           !parseInRange(parts[1], 'L', -100, 100, &e.gain_lsb, "the gain error is -100 to 100 LSB", &why) ||
           !parseInRange(parts[2], 'L', 0, 100, &e.noise_lsb, "the noise is 0 to 100 LSB RMS", &why))
         return p.bad(why);
       p.c.board.adc_errors = e;
       return true;
     }},

    // Debugging.    // Debugging.
    {{"--gdb", nullptr, "[=[ADDR:]PORT]", kJoined, kDebugging,
      "serve the GDB remote protocol on ADDR:PORT (default 127.0.0.1:3333; ADDR an IPv4 address or localhost, PORT 0 "
      "any free one, told on standard error): the core halts before the reset handler's first instruction and waits "
      "for gdb-multiarch (\"target remote :3333\"). Simulated time stands still while the core is halted. One client "
      "at a time: a second one is told so and closed. After a detach, or a client that goes away, the run goes on to "
      "its stop condition (a new client halts it again); kill ends the run. Not with --realtime"},
     true,
     [](State &p, const std::string &v) { return p.listenAddress(v, &p.c.gdb, &p.c.gdb_host, &p.c.gdb_port); }},
    {{"--gdb-end-on-disconnect", nullptr, "", kFlag, kDebugging,
      "a client that goes away without detaching ends the run (exit status 7)"},
     false,
     [](State &p, const std::string &) { return p.c.gdb_end_on_disconnect = true; }},

    // The page.
    {{"--view", nullptr, "[=[ADDR:]PORT]", kJoined, kView,
      "serve the board as a page on http://ADDR:PORT/ (default 127.0.0.1:8407; PORT 0 any free one, told on "
      "standard error; another address than the loopback one opens the board to the network, with a warning): LEDs, "
      "keys, pins, the display, a terminal per serial port, a logic trace, run control and a recorder of scenario "
      "files. The board starts when the first page opens and runs until Ctrl-C; --until-ms pauses it, --realtime "
      "starts it at real-time speed. Not with --gdb, the outputs and --until-bytes or --until-symbol"},
     true,
     [](State &p, const std::string &v) { return p.listenAddress(v, &p.c.view, &p.c.view_host, &p.c.view_port); }},

    // Output.
    {{"--pins", nullptr, "LIST", kNext, kOutput,
      "log level changes of these pins (e.g. PC6,PC13,PC8-11) as lines \"[\t\t\t\t12.345]\tPC13=1\" on standard "
      "output, "
      "merged with the serial lines there (see below); the DAC's voltage on PA4 or PA5 as \"PA4=1.650V\" (\"PA4=off\" "
      "once it lets go)"},
     false,
     [](State &p, const std::string &v) {
       // The list grows over repeated options and keeps the order in which pins are first named. A
       // pin named twice, as in "PC6,PC6-8", is kept once and not refused.
       for (const std::string &part : split(v, ',')) {
         std::string why;
         const std::vector<Pin> pins = Pin::parseRange(part, &why);
         if (pins.empty()) return p.bad(why);
         for (const Pin &pin : pins)
           if (std::find(p.c.pins.begin(), p.c.pins.end(), pin) == p.c.pins.end()) p.c.pins.push_back(pin);
       }
       return true;
     }},
    {{"--pins-log", nullptr, "FILE", kNext, kOutput,
      "write the pin lines to FILE instead ('-' standard output); standard output then has the serial lines only"},
     true,
     [](State &p, const std::string &v) {
       if (v.empty()) return p.bad("an empty file name ('-' is standard output)");
       p.c.pins_log = v;
       return true;
     }},
    {{"--vcd", nullptr, "FILE", kNext, kOutput,
      "write a VCD waveform (GTKWave, PulseView) of the pins of --pins (every pin of the chip when not given), the "
      "DAC's voltage on them as a real value (PA4_V) and the TX line of every serial port, as the run goes: a run cut "
      "short leaves a valid waveform up to its last slice"},
     true,
     [](State &p, const std::string &v) {
       if (v.empty()) return p.bad("an empty file name");
       if (v == "-") return p.bad("the waveform goes to a file, not to standard output");
       p.c.vcd = v;
       return true;
     }},
    {{"--measure", nullptr, "PIN[@MS-MS]", kNext, kOutput,
      "on standard error at the end: the pin's frequency and duty, rising edge to rising edge, over the whole run "
      "or over the window (PA6@100-200); the pin is watched, so a timer's PWM on it is made edge by edge"},
     false,
     [](State &p, const std::string &v) {
       const auto at = v.find('@');
       std::string why;
       const std::optional<Pin> pin = Pin::parse(v.substr(0, at), &why);
       if (!pin) return p.bad(why);
       // An end time that is not set stands for the whole run; checkTogether skips such a
       // measurement when it compares windows with --until-ms.
       CliConfig::Measure m{*pin, 0, std::nullopt};
       if (at != std::string::npos) {
         // parseInterval writes to a plain double, while the end in m is optional, so the value
         // goes through a local variable.
         double to = 0;
         if (!parseInterval(v.substr(at + 1), &m.from_ms, &to, &why)) return p.bad(why);
         m.to_ms = to;
       }
       p.c.measures.push_back(m);
       return true;
     }},
    {{"--trace", nullptr, "FILE[=LO-HI,...]", kNext, kOutput,
      "write every peripheral register access of the core (or those in the address ranges) as \"CYCLE R|W ADDRESS "
      "VALUE SIZE\" lines, as the run goes, however many"},
     true,
     [](State &p, const std::string &v) {
       const auto eq = v.find('=');
       // The file name ends at the first '='; without one npos takes the whole text and no range
       // is added, which means every access is written.
       const std::string file = v.substr(0, eq);
       if (file.empty()) return p.bad("an empty file name");
       if (file == "-") return p.bad("the trace goes to a file, not to standard output");
       p.c.trace_file = file;
       if (eq != std::string::npos) {
         for (const std::string &r : split(v.substr(eq + 1), ',')) {
           const auto dash = r.find('-');
           uint64_t lo = 0, hi = 0;
           std::string why;
           if (dash == std::string::npos) return p.bad("the range '" + printable(r) + "' is not LO-HI");
           if (!parseCount(r.substr(0, dash), 0xFFFFFFFFu, &lo, &why) ||
               !parseCount(r.substr(dash + 1), 0xFFFFFFFFu, &hi, &why))
             return p.bad("in the range '" + printable(r) + "': " + why);
           // Equal ends are accepted, so a range may name a single address.
           if (hi < lo) return p.bad("the range " + printable(r) + " runs backwards: write the lower address first");
           p.c.trace_ranges.emplace_back(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
         }
       }
       return true;
     }},
    {{"--lcd", nullptr, "FILE.png", kNext, kOutput,
      "write what the display on the TFT header shows at the end of the run (240 x 320, upright, 8-bit RGB)"},
     true,
     [](State &p, const std::string &v) {
       if (v.empty()) return p.bad("an empty file name");
       if (v == "-") return p.bad("the picture goes to a file, not to standard output");
       // Five characters are the least that leave a name in front of ".png", and the last test
       // refuses "dir/.png", whose file part is nothing but the ending. lcdPictureAt depends on
       // this ending when it cuts off four characters.
       if (v.size() < 5 || lower(v.substr(v.size() - 4)) != ".png" || v[v.size() - 5] == '/')
         return p.bad("the picture's file name ends in .png (FILE.png)");
       p.c.lcd = v;
       return true;
     }},
    {{"--lcd-at", nullptr, "MS[,MS...]", kNext, kOutput,
      "also at these simulated times, as FILE-<MS>.png (FILE-750.png); needs --lcd; at most --until-ms"},
     true,
     [](State &p, const std::string &v) {
       for (const std::string &item : split(v, ',')) {
         double ms = 0;
         std::string why;
         if (!parseTime(item, &ms, &why)) return p.bad(item.empty() ? "an empty time in the list" : why);
         // The times are compared as numbers, so "750" and "750.0" count as the same.
         if (std::find(p.c.lcd_at.begin(), p.c.lcd_at.end(), ms) != p.c.lcd_at.end())
           return p.bad(printable(item) + " ms is listed twice");
         p.c.lcd_at.push_back(ms);
       }
       // Sorted so that checkTogether can take the last element as the latest time, whatever the
       // order in the option.
       std::sort(p.c.lcd_at.begin(), p.c.lcd_at.end());
       return true;
     }},
    {{"--profile", nullptr, "FILE", kNext, kOutput,
      "count the cycles (the time model's, wait states included) and instructions of every call stack: FILE gets them "
      "as folded stacks (\"Reset_Handler;main;work\t1234\" per line, for flame graphs), FILE.callgrind as a callgrind "
      "profile with source lines (KCachegrind, callgrind_annotate), standard error a table of the top functions at the "
      "end. Handlers are roots of their own (\"[SysTick_Handler]\"), sleep is \"[WFI]\" or \"[WFE]\""},
     true,
     [](State &p, const std::string &v) { return p.countsFile(v, "profile", &p.c.profile, &p.c.board.profile); }},
    {{"--coverage", nullptr, "FILE.info", kNext, kOutput,
      "write the lines and branches the core ran as an lcov tracefile (genhtml makes the HTML report, lcov -a adds "
      "runs "
      "together; genhtml shows the branches with --rc lcov_branch_coverage=1)"},
     true,
     [](State &p, const std::string &v) { return p.countsFile(v, "tracefile", &p.c.coverage, &p.c.board.coverage); }},
    {{"--stats", nullptr, "", kFlag, kOutput,
      "on standard error at the end: cycles, instructions, exceptions, cycles per instruction, simulated and host "
      "time, speed overall and from the first serial byte on, stack use (\"unknown\" for an image without _ebss or "
      "_end)"},
     false,
     [](State &p, const std::string &) { return p.c.stats = true; }},
    {{"--realtime", nullptr, "", kFlag, kOutput, "pace the run to the wall clock"},
     false,
     [](State &p, const std::string &) { return p.c.realtime = true; }},

    // Other.
    {{"--quiet", nullptr, "", kFlag, kOther,
      "no progress line and no notices on standard error (warnings and errors stay)"},
     false,
     [](State &p, const std::string &) { return p.c.quiet = true; }},
    {{"--help", "-h", "", kFlag, kOther, "print this text and exit"},
     false,
     [](State &p, const std::string &) { return p.c.help = true; }},
};

// The heading of each group of --help, and what follows its options.
struct GroupText {
  OptionGroup group;
  const char *heading;
  const char *note;  // "" for none
};
// Sets the order of the groups in --help. commandLineOptions collects its entries through this
// table too, so a group left out here would lose its options from the help and from the lookup of
// joined options.
const GroupText kGroups[] = {
    {kStopping, "Stopping:", ""},
    {kSerial, "Serial ports (PORT: USART1 USART2 USART3 UART4 UART5 USART6, or 1..6):", ""},
    {kBoardGroup, "Board:",
     "Two different drives (or pulls) of one pin at one time, and presses of one pin to low and to high that overlap, "
     "are refused."},
    {kDebugging, "Debugging (see \"Debugging\" in README.md):", ""},
    {kView, "Seeing the board (see \"Seeing the board\" in README.md):", ""},
    {kOutput, "Output:", ""},
    {kOther, "Other:", ""},
};

// Matches the whole name or the alias; abbreviations are not accepted. The pointer goes into the
// constant table and stays valid, and null means that the option is unknown.
const Option *findOption(const std::string &name) {
  for (const Option &o : kOptions)
    if (name == o.info.name || (o.info.alias && name == o.info.alias)) return &o;
  return nullptr;
}

// Contradictions between options, whatever their order.
bool checkTogether(const State &p, std::string *error) {
  const CliConfig &c = p.c;
  // Records the message and returns false, so the first contradiction found ends the check. Where
  // several exist, the order of the tests below decides which one is reported.
  auto fail = [&](const std::string &what) {
    *error = what;
    return false;
  };
  if (p.no_crystal && p.hse_hz) return fail("--no-crystal and --hse-hz contradict each other: give one of them");
  if (p.no_crystal && p.hse_startup)
    return fail("--no-crystal and --hse-startup-cycles contradict each other: without a crystal there is no start-up");
  if (p.pll_no_lock && p.pll_lock)
    return fail("--pll-no-lock and --pll-lock-cycles contradict each other: give one of them");
  if (!c.until_symbol.empty() && c.until_bytes_port)
    return fail("--until-symbol and --until-bytes cannot be combined: give one of them (with --until-ms if you wish)");
  if (c.gdb_end_on_disconnect && !c.gdb) return fail("--gdb-end-on-disconnect: no --gdb to disconnect from");
  if (c.gdb && c.console_port)
    return fail("--rx " + uartName(c.console_port) +
                "=- from a terminal and --gdb cannot be combined: the debugger halts the simulated time at will");
  if (c.gdb && c.realtime)
    return fail("--gdb and --realtime cannot be combined: the debugger halts the simulated time at will");
  if (c.view) {
    // The page owns the run and shows what these would write.
    const std::pair<bool, const char *> not_with_view[] = {
        {c.gdb, "--gdb"},
        {!c.serial.empty(), "--serial"},
        {!c.baud.empty(), "--baud"},
        {c.timestamps, "--timestamps"},
        {!c.pins.empty(), "--pins"},
        {!c.vcd.empty(), "--vcd"},
        {!c.measures.empty(), "--measure"},
        {!c.trace_file.empty(), "--trace"},
        {!c.lcd.empty(), "--lcd"},
        {!c.profile.empty(), "--profile"},
        {!c.coverage.empty(), "--coverage"},
        {c.stats, "--stats"},
        {c.until_bytes_port != 0, "--until-bytes"},
        {!c.until_symbol.empty(), "--until-symbol"},
    };
    // Walks the table in its order and reports the first option that was given. An output added to
    // the program that the page replaces needs an entry there.
    for (const auto &[given, name] : not_with_view)
      if (given)
        return fail(std::string("--view and ") + name +
                    " cannot be combined: the page shows the board and its outputs, and the run goes on until "
                    "Ctrl-C (--until-ms pauses it)");
  }
  if (!c.pins_log.empty() && c.pins.empty())
    return fail("--pins-log " + printable(c.pins_log, 200) + ": no pins to log (name them with --pins)");
  // parseVolts lets everything up to 3.6 V through, and the actual VDDA is known only now. With
  // "--vdda 3" a source "PA1=3.2" passes there and is refused here; a voltage equal to VDDA is
  // allowed.
  for (size_t i = 0; i < c.board.analog.size(); ++i)
    for (const AnalogPoint &point : c.board.analog[i].points)
      if (point.volts > c.board.vdda) {
        // The same index i as the source, because analog() pushes to both lists together.
        const State::AnalogOption &o = p.analog_options[i];
        char volts[64], at[64], vdda[64];
        std::snprintf(volts, sizeof volts, "%g V", point.volts);
        std::snprintf(at, sizeof at, " at %g ms", point.at_ms);
        std::snprintf(vdda, sizeof vdda, "%g V", c.board.vdda);
        // A constant has a single point at 0 ms, so its time would say nothing and is left out.
        return fail("--analog " + printable(o.value, 200) + ": " + volts + (o.file ? at : "") + " is above VDDA, " +
                    vdda + " (--vdda sets it)");
      }
  size_t first = 0, second = 0;
  const std::string conflict = pinEventConflict(c.board.pin_events, &first, &second);
  if (!conflict.empty())
    return fail("contradictory pin options: " + conflict + ": " + p.origins[first] +
                (p.origins[second] == p.origins[first] ? "" : " and " + p.origins[second]));
  // This has to come before outputFiles is called below: that builds a name for every time with
  // lcdPictureAt, whose cut of the last four characters needs a picture name.
  if (!c.lcd_at.empty() && c.lcd.empty())
    return fail("--lcd-at: no picture file to name its pictures after (give --lcd FILE.png)");
  // The list is sorted, so its last entry is the latest. A picture at exactly the end of the run
  // is allowed.
  if (!c.lcd_at.empty() && c.until_ms && c.lcd_at.back() > *c.until_ms)
    return fail("--lcd-at: " + lcdTimeText(c.lcd_at.back()) + " ms is after the end of the run (--until-ms " +
                lcdTimeText(*c.until_ms) + ")");
  for (const CliConfig::Measure &m : c.measures)
    if (m.to_ms && c.until_ms && *m.to_ms > *c.until_ms)
      return fail("--measure " + m.pin.name() + ": the window ends after the end of the run (--until-ms " +
                  lcdTimeText(*c.until_ms) + ")");
  if (c.keep_flash && c.flash_file.empty()) return fail("--keep-flash: no flash file to keep (give --flash-file FILE)");
  if (c.view && !c.flash_file.empty())
    return fail(
        "--view and --flash-file cannot be combined: the page's run does not keep the flash (run without "
        "--view to keep it)");
  // --attach has checked each device alone. This run over the complete set also sees clashes
  // between devices and any change of pins that came later on the command line.
  const std::string buses = serialBusFault(c.board.buses);
  if (!buses.empty()) return fail("the board's serial buses: " + buses);
  if (!c.spi_flash_file.empty() && !c.board.buses.spi_flash)
    return fail("--spi-flash-file " + printable(c.spi_flash_file, 200) +
                ": the board has no SPI flash (--spi-flash-pins none)");
  if (c.view && !c.spi_flash_file.empty())
    return fail(
        "--view and --spi-flash-file cannot be combined: the page's run does not keep the flash (run without "
        "--view to keep it)");
  // Comes after the contradictions above, so a command line with both mistakes is told about its
  // options first.
  if (c.image.empty()) return fail("no image given (see --help)");
  // Every output its own file, none of them an input.
  const std::vector<std::pair<std::string, std::string>> outputs = outputFiles(c);
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string &file = outputs[i].second;
    // Any number of outputs may be discarded into the null device, so it takes no part in the
    // checks for a shared file.
    if (file == "/dev/null") continue;
    // Comparing with the earlier entries only covers each pair once. The names include derived
    // ones: "--profile work" also writes work.callgrind, so "--vcd work.callgrind" is refused.
    for (size_t j = 0; j < i; ++j)
      if (outputs[j].second == file)
        return fail(outputs[j].first + " and " + outputs[i].first + " both write " + printable(file, 200) +
                    ": give each output its own file");
    if (file == c.image) return fail(outputs[i].first + " " + printable(file, 200) + " would overwrite the image");
    // inputs holds the names that options have read, so "--script a.txt --vcd a.txt" is refused.
    // The "-" entry for standard input meets no match, since outputFiles leaves out outputs to
    // standard output.
    if (std::find(c.inputs.begin(), c.inputs.end(), file) != c.inputs.end())
      return fail(outputs[i].first + " " + printable(file, 200) + " would overwrite an input file");
  }
  return true;
}

constexpr size_t kHelpWidth = 79;

// Words of a text: split at spaces and line ends; a tab is a space inside a
// word, so that "N\t>=\t1" or a stamp's padding stays on one line.
std::vector<std::string> helpWords(const std::string &paragraph) {
  std::vector<std::string> words;
  for (std::string word : split(paragraph, ' ')) {
    // Two spaces in a row make split return an empty part, which would otherwise show up as an
    // extra space.
    if (word.empty()) continue;
    // Done after the split, so the space that a tab becomes no longer separates words.
    std::replace(word.begin(), word.end(), '\t', ' ');
    words.push_back(word);
  }
  return words;
}

// Appends words to *out on lines that start with `line` (already holding
// its indent or head) and continue at column `indent`, at most kHelpWidth
// columns; a '\n' in text starts a new line.
void wrapInto(std::string line, size_t indent, const std::string &text, std::string *out) {
  // `fresh` is the length of the line while it holds only its head or indent. line.size() > fresh
  // therefore means that a word is on it, which decides about separators and line breaks.
  size_t fresh = line.size();  // nothing written after the head yet
  auto newLine = [&] {
    *out += line + "\n";
    line.assign(indent, ' ');
    fresh = indent;
  };
  for (const std::string &paragraph : split(text, '\n')) {
    // Breaks at a '\n' in the text only if something has been written, so a leading line end does
    // not leave the head alone on its line.
    if (line.size() > fresh) newLine();
    for (const std::string &word : helpWords(paragraph)) {
      // The 1 is the space before the word: at 70 columns a word of 8 makes 79 and stays, one of 9
      // makes 80 and wraps. A word too long for any line is put on a fresh one as it is, which
      // avoids empty lines.
      if (line.size() > fresh && line.size() + 1 + word.size() > kHelpWidth) newLine();
      if (line.size() > fresh) line += ' ';
      line += word;
    }
  }
  *out += line + "\n";
}

// "  --seed N" and its text from column kTextColumn.
void describe(const OptionInfo &o, std::string *out) {
  constexpr size_t kTextColumn = 26;
  std::string head = "  ";
  if (o.alias) head += std::string(o.alias) + ", ";
  head += o.name;
  // A joined option prints its argument directly after the name, as "--gdb[=[ADDR:]PORT]", since
  // the brackets already contain the '='. Others get a space in between.
  if (*o.argument) head += (o.value == OptionValue::kJoined ? "" : " ") + std::string(o.argument);
  // At least one space has to remain before the text. "  --gdb-end-on-disconnect" is 25 characters
  // and just fits; one more puts the head on a line of its own.
  if (head.size() + 1 > kTextColumn) {
    *out += head + "\n";
    head.clear();
  }
  // Pads the head to the text column, or makes a line of blanks when the head was written out
  // above, so wrapInto starts at the same column in both cases.
  head.resize(kTextColumn, ' ');
  wrapInto(head, kTextColumn, o.help, out);
}

}  // namespace

std::string lcdTimeText(double ms) {
  char text[48];
  // Whole numbers are printed without a fraction, so 750 gives "750". They are kept away from the
  // trimming below.
  if (ms == std::floor(ms) && ms < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", ms);
    return text;
  }
  std::snprintf(text, sizeof text, "%.6f", ms);
  std::string t = text;
  // Removes trailing zeros, then a point left bare: 12.5 goes from "12.500000" to "12.5". A
  // fraction below six decimals, as in 1.0000001, leaves "1." and then "1".
  t.erase(t.find_last_not_of('0') + 1);
  if (t.back() == '.') t.pop_back();
  return t;
}

// Puts the time before the ending: "board.png" at 12.5 ms becomes "board-12.5.png". The name has
// to be at least four characters long, which the check in --lcd ensures; the ending keeps its
// case.
std::string lcdPictureAt(const std::string &lcd, double ms) {
  return lcd.substr(0, lcd.size() - 4) + "-" + lcdTimeText(ms) + lcd.substr(lcd.size() - 4);
}

std::string callgrindPath(const std::string &profile) { return profile + ".callgrind"; }

// Lists each file the run will write with the option to name in messages; checkTogether uses it to
// find shared and overwritten files. Standard output and discarded serial ports are left out, as
// they are not files.
std::vector<std::pair<std::string, std::string>> outputFiles(const CliConfig &c) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const SerialSink &s : c.serial)
    if (!s.file.empty() && s.file != "-") out.emplace_back("--serial " + uartName(s.port), s.file);
  if (!c.pins_log.empty() && c.pins_log != "-") out.emplace_back("--pins-log", c.pins_log);
  if (!c.vcd.empty()) out.emplace_back("--vcd", c.vcd);
  if (!c.trace_file.empty()) out.emplace_back("--trace", c.trace_file);
  if (!c.lcd.empty()) out.emplace_back("--lcd", c.lcd);
  // Two times that differ only beyond six decimals get the same name here, and checkTogether then
  // refuses them as two outputs to one file.
  for (double ms : c.lcd_at) out.emplace_back("--lcd-at " + lcdTimeText(ms), lcdPictureAt(c.lcd, ms));
  if (!c.profile.empty()) out.emplace_back("--profile", c.profile);
  // --profile writes two files, so it has two entries; the second is the callgrind file beside the
  // first.
  if (!c.profile.empty()) out.emplace_back("--profile", callgrindPath(c.profile));
  if (!c.coverage.empty()) out.emplace_back("--coverage", c.coverage);
  if (!c.flash_file.empty()) out.emplace_back("--flash-file", c.flash_file);
  if (!c.spi_flash_file.empty()) out.emplace_back("--spi-flash-file", c.spi_flash_file);
  return out;
}

bool readOptionFile(const std::string &path, std::string *text, std::string *error) {
  return tools::readInputFile(path, tools::kTextFileLimit, *text, *error);
}

// Each line with data becomes one burst: a time, then any mix of strings and hex bytes. Nothing
// here asks for the lines to be in time order. On an error the bursts of earlier lines stay in
// *out; for --rx, apply() removes them by restoring the configuration.
bool parseRxFile(std::istream &in, int port, std::vector<RxBurst> *out, std::string *error) {
  tools::TextLines lines(in);
  std::string line;
  while (lines.next(line)) {
    const std::string where = "line " + std::to_string(lines.number()) + ": ";
    size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // Blank and comment lines are skipped before the time is parsed, so they need not start with
    // one.
    if (i == line.size() || line[i] == '#') continue;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    RxBurst burst;
    burst.port = port;
    std::string why;
    // The first word, from i up to the blank at j, is the time. It holds at least one character,
    // so i is above 0 in the loop below and line[i - 1] can be read there.
    if (!parseTime(line.substr(i, j - i), &burst.at_ms, &why)) {
      *error = where + "expected a time in ms first: " + why;
      return false;
    }
    i = j;
    while (i < line.size()) {
      // The first character decides what an item is. A '#' opens a comment only after a blank;
      // directly behind a closing quote it falls through to the hex branch and is refused.
      const char c = line[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '#' && std::isspace(static_cast<unsigned char>(line[i - 1]))) {
        break;  // a comment to the end of the line
      } else if (c == '"') {
        ++i;
        // Tells a string that met its closing quote from one that ran to the end of the line,
        // since the inner loop ends in the same way for both.
        bool closed = false;
        while (i < line.size()) {
          char ch = line[i++];
          if (ch == '"') {
            closed = true;
            break;
          }
          // A backslash as the last character has nothing to escape and is taken as itself, but
          // the string is then unterminated and refused. In "abc\" the escape uses up the quote,
          // with the same result.
          if (ch == '\\' && i < line.size()) {
            const char e = line[i++];
            if (e == 'r')
              ch = '\r';
            else if (e == 'n')
              ch = '\n';
            else if (e == 't')
              ch = '\t';
            else if (e == 'x' && i + 1 < line.size() && hexDigit(line[i]) >= 0 && hexDigit(line[i + 1]) >= 0) {
              // Both digits were checked in the condition, so neither value is -1: \x41 gives 4 *
              // 16 + 1 = 65. With fewer than two hex digits the 'x' falls through to the unknown
              // escape error.
              ch = static_cast<char>(hexDigit(line[i]) * 16 + hexDigit(line[i + 1]));
              i += 2;
            } else if (e == '\\' || e == '"')
              ch = e;
            else {
              *error = where + "unknown escape \\" + printable(std::string(1, e)) + " (\\r \\n \\t \\\\ \\\" \\xHH)";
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
        // A token of hex runs to the next blank and is read in pairs, so "4865" gives the bytes
        // 0x48 and 0x65. An odd length is refused before the loop, which can then read tok[p + 1]
        // without a check.
        if (tok.size() % 2 != 0) {
          *error = where + "hex bytes need two digits each: '" + printable(tok) + "'";
          return false;
        }
        for (size_t p = 0; p < tok.size(); p += 2) {
          const int hi = hexDigit(tok[p]), lo = hexDigit(tok[p + 1]);
          if (hi < 0 || lo < 0) {
            *error = where + "not hexadecimal: '" + printable(tok) + "'";
            return false;
          }
          burst.bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        i = k;
      }
    }
    // A line with a time and nothing else, or with just an empty string, has no bytes to send and
    // adds no burst.
    if (!burst.bytes.empty()) out->push_back(std::move(burst));
  }
  return linesEnded(lines, error);
}

bool parseScriptFile(std::istream &in, std::vector<PinEvent> *out, std::string *error, std::vector<size_t> *lines_out) {
  tools::TextLines lines(in);
  std::string line;
  while (lines.next(line)) {
    const std::vector<std::string> words = wordsOf(line);
    if (words.empty()) continue;
    const std::string where = "line " + std::to_string(lines.number()) + ": ";
    auto fail = [&](const std::string &why) {
      *error = where + why;
      return false;
    };
    // Four words exactly, since all three actions have the same shape. Comments are gone already,
    // so a fifth word is a mistake and is shown in the message.
    if (words.size() < 4) return fail("expected 'MS drive|pull|press PIN VALUE'");
    if (words.size() > 4)
      return fail("unexpected '" + printable(words[4]) + "' after the value (a comment starts with #)");
    double at = 0;
    std::string why;
    if (!parseTime(words[0], &at, &why)) return fail("expected a time in ms first: " + why);
    const std::vector<Pin> pins = Pin::parseRange(words[2], &why);
    if (pins.empty()) return fail(why);
    // The action is matched in lower case, so "PRESS" works; the message below shows the word as
    // it was written.
    const std::string verb = lower(words[1]);
    if (verb == "drive" || verb == "pull") {
      PinEvent::Kind kind;
      // The comparison tells settingKind which vocabulary applies, so "drive PC6 up" is refused
      // there.
      if (!settingKind(words[3], verb == "drive", &kind, &why)) return fail(why);
      for (const Pin &p : pins) out->push_back(PinEvent{p, kind, at});
    } else if (verb == "press") {
      double duration = 0;
      if (!parseTime(words[3], &duration, &why)) return fail("a press lasts DURATION_MS: " + why);
      // parseTime accepts 0, but a press of no length would start and end at one moment.
      if (duration <= 0) return fail("a press lasts more than 0 ms");
      // The script gives a duration while addPress wants an end: "100 press PC13 50" holds the pin
      // from 100 to 150 ms. A press from a script is a low one; there is no word for the level.
      addPress(pins, false, at, at + duration, out);
    } else {
      return fail("unknown action '" + printable(words[1]) + "': drive, pull or press");
    }
    if (lines_out) lines_out->resize(out->size(), lines.number());
  }
  return linesEnded(lines, error);
}

bool parseAnalogFile(std::istream &in, std::vector<AnalogPoint> *out, std::string *error) {
  tools::TextLines lines(in);
  std::string line;
  // Empty until the first point is read. A plain 0 would not do as a marker, since 0 ms is a valid
  // time.
  std::optional<double> last;
  while (lines.next(line)) {
    const std::vector<std::string> words = wordsOf(line);
    if (words.empty()) continue;
    auto fail = [&](const std::string &why) {
      *error = "line " + std::to_string(lines.number()) + ": " + why;
      return false;
    };
    if (words.size() != 2)
      return fail(words.size() < 2
                      ? "expected 'MS VOLTS'"
                      : "unexpected '" + printable(words[2]) + "' after the voltage (a comment starts with #)");
    AnalogPoint point;
    std::string why;
    if (!parseTime(words[0], &point.at_ms, &why)) return fail("expected a time in ms first: " + why);
    if (!parseVolts(words[1], &point.volts, &why)) return fail(why);
    // The points have to be in time order, but two at one time are allowed: that is how a file
    // describes a step. "5 1.0" followed by "5 2.0" passes, followed by "4 2.0" does not.
    if (last && point.at_ms < *last)
      return fail("the points go back in time: " + words[0] + " ms after " + lcdTimeText(*last) + " ms");
    last = point.at_ms;
    out->push_back(point);
  }
  return linesEnded(lines, error);
}

const std::vector<OptionInfo> &commandLineOptions() {
  // Built once, on the first call, and shared afterwards, so the reference stays valid. The
  // entries are grouped in the order of kGroups, and rows of one group need not be neighbours in
  // kOptions.
  static const std::vector<OptionInfo> infos = [] {
    std::vector<OptionInfo> v;
    for (const GroupText &g : kGroups)
      for (const Option &o : kOptions)
        if (o.info.group == g.group) v.push_back(o.info);
    return v;
  }();
  return infos;
}

// The state keeps references to both arguments, so they have to live as long as this object.
OptionSetter::OptionSetter(CliConfig *config, const FileReader &read) : state_(new State(*config, read)) {}
OptionSetter::~OptionSetter() = default;

// Applies one option in fixed steps: look it up, check whether it takes a value, refuse a second
// different value, run its handler, then record it. A failure leaves the configuration unchanged
// and puts the reason in *error.
bool OptionSetter::apply(const std::string &name, const std::optional<std::string> &value, std::string *error) {
  State &p = *state_;
  const Option *o = findOption(name);
  // "-" arrives here because it starts with a dash, although the user probably meant an image; it
  // gets a message of its own. The pointer to --help is added for names that look like options.
  if (!o) {
    *error = name == "-"                       ? "'-' cannot be an image: name the image file"
             : !name.empty() && name[0] == '-' ? "unknown option " + printable(name) + " (see --help)"
                                               : "unknown option " + printable(name);
    return false;
  }
  // An option with a joined value passes both of these tests with or without one, because its
  // value is optional.
  if (o->info.value == OptionValue::kNone && value) {
    *error = std::string(o->info.name) + " takes no value";
    return false;
  }
  if (o->info.value == OptionValue::kNext && !value) {
    *error = name + " needs a value";
    return false;
  }
  // The name from the table replaces the one given, so messages and records for "-h" say --help.
  p.option = o->info.name;
  p.value = value.value_or("");
  p.has_value = value.has_value();
  // Values are compared as text, so "--seed 1 --seed 0x1" is refused although both mean 1. An
  // identical repeat goes on to the handler again. A bare --gdb is neither checked nor recorded.
  if (o->once && p.has_value) {
    auto it = p.seen.find(o->info.name);
    if (it != p.seen.end() && it->second != p.value) {
      p.bad("given twice (first " + (it->second.empty() ? std::string("\"\"") : printable(it->second)) +
            "): give it once");
      *error = p.error;
      return false;
    }
  }
  // A refused value leaves the configuration as it was.
  const CliConfig before = p.c;
  const size_t origins = p.origins.size();
  if (!o->apply(p, p.value)) {
    // Undoes what the handler did before it failed, for instance the first intervals of a --press
    // list. Of the state outside the configuration only origins is cut back, so a handler has to
    // set its flags and other records after its last check.
    p.c = before;
    p.origins.resize(origins);
    *error = p.error;
    return false;
  }
  while (p.origins.size() < p.c.board.pin_events.size()) p.origins.push_back(p.option + " " + printable(p.value, 200));
  // Recorded only after success, so a refused value does not stand in the way of a correct one
  // later.
  if (o->once && p.has_value) p.seen[o->info.name] = p.value;
  // Keeps the options in the order applied, without the leading "--" and with "true" for one that
  // had no value: "-h" is listed as "help" with "true".
  p.c.given.emplace_back(std::string(o->info.name).substr(2), value.value_or("true"));
  return true;
}

// An empty name is refused because an empty c.image is the sign that no image was given. A second
// name is refused even if it equals the first.
bool OptionSetter::setImage(const std::string &path, std::string *error) {
  CliConfig &c = state_->c;
  if (path.empty()) {
    *error = "an empty image name";
    return false;
  }
  if (!c.image.empty()) {
    *error = "more than one image: " + printable(c.image, 200) + " and " + printable(path, 200);
    return false;
  }
  c.image = path;
  return true;
}

// To be called after the last option and the image, since the checks look at the finished
// configuration. It changes nothing, so it can be repeated.
bool OptionSetter::finish(std::string *error) const { return checkTogether(*state_, error); }

// Translates the arguments into calls of setImage and apply and stops at the first failure.
// Options and the image may come in any order. What earlier arguments have set stays in *config
// after an error.
bool parseCommandLine(const std::vector<std::string> &args, CliConfig *config, std::string *error,
                      const FileReader &read) {
  OptionSetter setter(config, read);
  // Starts at 1 because args[0] is the program's name.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &a = args[i];
    // An empty argument goes to setImage, which reports it as an empty image name. It also has to
    // be tested before a[0] is looked at.
    if (a.empty() || a[0] != '-') {
      if (!setter.setImage(a, error)) return false;
      continue;
    }
    // A joined option's value follows its '=' ("--gdb=4444"); others take
    // the next argument, whatever it holds.
    const size_t eq = a.find('=');
    const OptionInfo *joined = nullptr;
    // The name up to '=' has to match in full: the length test keeps a shorter piece from passing
    // for a longer name. "--seed=5" matches nothing here, as --seed is not joined, and is reported
    // as an unknown option.
    for (const OptionInfo &o : commandLineOptions())
      if (o.value == OptionValue::kJoined && eq != std::string::npos && a.compare(0, eq, o.name) == 0 &&
          std::strlen(o.name) == eq)
        joined = &o;
    std::optional<std::string> value;
    std::string name = a;
    if (joined) {
      name = joined->name;
      value = a.substr(eq + 1);
    } else if (const Option *o = findOption(a); o && o->info.value == OptionValue::kNext && i + 1 < args.size()) {
      // Skips the argument it takes, so in "--seed --strict" the second word is the value of
      // --seed. At the end of the line there is nothing to take, and apply() reports the missing
      // value.
      value = args[++i];
    }
    if (!setter.apply(name, value, error)) return false;
  }
  // The checks between options are skipped for --help, which needs no image. An option refused
  // before this point has still ended the parsing with its error.
  if (config->help) return true;
  return setter.finish(error);
}

std::string usageText() {
  std::string text = R"(usage: boardsim [OPTIONS] IMAGE.elf

Runs a firmware image on a simulated STM32F407VE board (Cortex-M4F at the
clock the firmware sets up, 8 MHz crystal by default). USART1's output goes
to standard output. Without a stop option it runs until interrupted: Ctrl-C
(SIGINT) or SIGTERM ends the run after its current slice, with the outputs
(--vcd, --trace, --stats) written and a line saying when, status 130 (143
for SIGTERM); a second one ends it at once. On a terminal a long run shows
its simulated time and speed on one line of standard error (not with
--quiet, nor where standard output writes to the same terminal).
)";
  // The part between the two fixed texts is made from the option table, so a new row shows up
  // without a change here. The fixed texts are not derived from anything and have to be kept in
  // step by hand, for instance the list of exit statuses.
  for (const GroupText &g : kGroups) {
    text += std::string("\n") + g.heading + "\n";
    for (const OptionInfo &o : commandLineOptions())
      if (o.group == g.group) describe(o, &text);
    // A note is optional; its first line and the following ones are indented by two columns.
    if (*g.note) wrapInto("  ", 2, g.note, &text);
  }
  text += R"(
Scenarios (see "Testing your firmware with scenarios" in README.md):
  --scenario PATH...      run board tests written as scenario files (YAML),
                          or folders of them, instead of one run;
                          "boardsim --scenario --help" lists its options

Files: numbers are decimal, or hexadecimal after 0x. RX, script and analog
files are regular files (or '-'), at most 16 MiB, lines at most 65536 bytes
of text. Output files are opened before the run: a regular file or a new name,
or /dev/null (which discards); symbolic links, folders, FIFOs and other
devices are refused, as are an output named twice, an output that is the
image or an input file, and a file that holds an ELF image. They are
written as the run goes, whole lines at least once per slice, so a run
killed leaves them valid up to there. Pictures are written whole when they
are taken, each replacing its file (a regular file or a new name, in a
folder that exists). A single-valued option given twice must have one
value.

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
slice (100 ms of simulated time, 10 ms with --realtime or a console).
Messages, --stats and warnings stay on standard error.

Exit status: 0 stop condition reached, 1 engine error, 2 usage error (found
before the run: a bad option or file, a stop condition the image cannot
meet or meets at once, an output that cannot be opened), 3 the core sits in
a handler loop entered by an interrupt (an unserved interrupt:
Default_Handler), 4 a fault ended in a handler loop or locked the core up,
5 the image could not be loaded (not a regular file, not a 32-bit ARM
executable, inconsistent headers, segments that overlap or do not fit the
board's memory), 6 an output could not be written to the end (a full disk,
a closed pipe; the run ends within the slice, and 6 wins over every other
status), 7 with --gdb: the port could not be listened on (in use, or an
address not of this host), the client killed the run, or it went away with
--gdb-end-on-disconnect; a run that ends under gdb exits as without it; 11
with --view: the address could not be listened on; 130 interrupted by
SIGINT (Ctrl-C), 143 by SIGTERM. With
--semihosting, a program that ends through SYS_EXIT gives its own status:
0 for ADP_Stopped_ApplicationExit, 1 for another reason, SYS_EXIT_EXTENDED's
code as it is. With --scenario: 8 a step failed, 9 a waiting step timed
out, 10 a scenario file was refused.
)";
  return text;
}

}  // namespace boardsim
