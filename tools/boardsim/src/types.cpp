// Pins, port names, calendar times and stop reasons as text.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "boardsim/types.h"
#include "chip/analog_pins.h"
#include "models/calendar.h"

namespace boardsim {

const BoardKey *findKey(std::string_view name) {
  for (const BoardKey &k : kBoardKeys)
    if (name == k.name) return &k;
  return nullptr;
}

namespace {

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Digits only, 0..max; -1 otherwise.
int number(const std::string &s, int max) {
  if (s.empty() || s.size() > 3) return -1;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v <= max ? v : -1;
}

// Input text inside a message: printable ASCII, other bytes as \xHH.
std::string printableText(const std::string &s) {
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (out.size() > 40) return out + "...";
    if (u >= 0x20 && u < 0x7F) {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::optional<CalendarTime> CalendarTime::parse(const std::string &text, std::string *why) {
  auto fail = [&](const std::string &reason) -> std::optional<CalendarTime> {
    if (why) *why = reason;
    return std::nullopt;
  };
  CalendarTime t;
  char sep = 0;
  int used = 0;
  const int fields =
      std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &t.year, &t.month, &t.day, &sep, &t.hour, &t.minute, &used);
  if (fields != 6 || (sep != 'T' && sep != ' '))
    return fail("expected YYYY-MM-DDTHH:MM[:SS], e.g. 2027-01-03T12:00:00, got '" + text + "'");
  if (static_cast<size_t>(used) < text.size()) {
    int more = 0;
    if (std::sscanf(text.c_str() + used, ":%2d%n", &t.second, &more) != 1 ||
        static_cast<size_t>(used + more) != text.size())
      return fail("expected YYYY-MM-DDTHH:MM[:SS] with nothing after the seconds, got '" + text + "'");
  }
  if (t.year < 2000 || t.year > 2099)
    return fail("the RTC counts the years 2000 to 2099, not " + std::to_string(t.year));
  if (t.month < 1 || t.month > 12) return fail("month " + std::to_string(t.month) + " is not 1 to 12");
  if (t.day < 1 || t.day > calendar::daysInMonth(t.year - 2000, t.month)) {
    char month[16];
    std::snprintf(month, sizeof month, "%04d-%02d", t.year, t.month);
    return fail(std::string(month) + " has no day " + std::to_string(t.day));
  }
  if (t.hour > 23 || t.minute > 59 || t.second > 59 || t.hour < 0 || t.minute < 0 || t.second < 0)
    return fail("the time of day is 00:00:00 to 23:59:59");
  return t;
}

int CalendarTime::weekday() const {
  return calendar::weekdayOf(calendar::daysOf(calendar::Date{year - 2000, month, day}));
}

bool hasAnalogFunction(Pin pin) {
  return std::any_of(std::begin(kAnalogFunctions), std::end(kAnalogFunctions),
                     [&](const AnalogFunction &f) { return f.port == pin.port && f.pin == pin.index; });
}

bool hasAnalogOutput(Pin pin) {
  return std::any_of(std::begin(kAnalogFunctions), std::end(kAnalogFunctions),
                     [&](const AnalogFunction &f) { return f.output && f.port == pin.port && f.pin == pin.index; });
}

const char *analogPinsText() { return kAnalogPinsText; }

std::string Pin::name() const { return std::string("P") + static_cast<char>('A' + port) + std::to_string(index); }

std::optional<Pin> Pin::parse(const std::string &text, std::string *why) {
  auto fail = [&](const std::string &reason) -> std::optional<Pin> {
    if (why) *why = reason;
    return std::nullopt;
  };
  const std::string t = upper(text);
  if (t.empty()) return fail("an empty pin name (pins are named like PC13)");
  if (t[0] != 'P' || t.size() < 3 || !std::isalpha(static_cast<unsigned char>(t[1])))
    return fail("'" + printableText(text) + "' is not a pin name such as PC13");
  if (t[1] < 'A' || t[1] >= 'A' + kPortCount)
    return fail("no port " + std::string(1, t[1]) + " in " + printableText(t) + ": the ports are A to I");
  const std::string digits = t.substr(2);
  if (number(digits, 999) < 0) return fail("'" + printableText(text) + "' is not a pin name such as PC13");
  const int index = number(digits, 15);
  if (index < 0) return fail("no pin " + digits + " in " + t + ": the pins of a port are 0 to 15");
  return Pin{static_cast<uint8_t>(t[1] - 'A'), static_cast<uint8_t>(index)};
}

std::vector<Pin> Pin::parseRange(const std::string &text, std::string *why) {
  auto fail = [&](const std::string &reason) {
    if (why) *why = reason;
    return std::vector<Pin>{};
  };
  const auto dash = text.find('-');
  if (dash == std::string::npos) {
    auto p = Pin::parse(text, why);
    return p ? std::vector<Pin>{*p} : std::vector<Pin>{};
  }
  auto first = Pin::parse(text.substr(0, dash), why);
  if (!first) return {};
  const std::string rest = upper(text.substr(dash + 1));
  int last = -1;
  if (rest.empty()) return fail("'" + printableText(text) + "' is not a pin range such as PC8-11");
  if (std::isdigit(static_cast<unsigned char>(rest[0]))) {  // "PC8-11"
    if (number(rest, 999) < 0) return fail("'" + printableText(text) + "' is not a pin range such as PC8-11");
    last = number(rest, 15);
    if (last < 0) return fail("no pin " + rest + " in " + upper(text) + ": the pins of a port are 0 to 15");
  } else {  // "PC8-PC11"
    auto p = Pin::parse(rest, why);
    if (!p) return {};
    if (p->port != first->port)
      return fail(upper(text) + " spans two ports: a range stays on one port (such as PC8-11)");
    last = p->index;
  }
  if (last < first->index)
    return fail(upper(text) + " runs backwards: write the lower pin first (" + first->name().substr(0, 2) +
                std::to_string(last) + "-" + std::to_string(first->index) + ")");
  std::vector<Pin> pins;
  for (int i = first->index; i <= last; ++i) pins.push_back(Pin{first->port, static_cast<uint8_t>(i)});
  return pins;
}

int parseUart(const std::string &text) {
  const std::string t = upper(text);
  std::string digits;
  if (t.rfind("USART", 0) == 0)
    digits = t.substr(5);
  else if (t.rfind("UART", 0) == 0)
    digits = t.substr(4);
  else
    digits = t;
  const int n = number(digits, 6);
  return n >= 1 ? n : 0;
}

std::string uartName(int port) {
  switch (port) {
    case 1: return "USART1";
    case 2: return "USART2";
    case 3: return "USART3";
    case 4: return "UART4";
    case 5: return "UART5";
    case 6: return "USART6";
    default: return "?";
  }
}

std::string pinEventConflict(const std::vector<PinEvent> &events) {
  size_t first = 0, second = 0;
  return pinEventConflict(events, &first, &second);
}

std::string pinEventConflict(const std::vector<PinEvent> &events, size_t *first, size_t *second) {
  auto ms = [](double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g ms", t);
    return std::string(buf);
  };
  // Times to the picosecond, as the board schedules them.
  auto ps = [](double t) { return t > 0 ? std::llround(t * 1e9) : 0LL; };
  auto word = [](PinEvent::Kind k) {
    switch (k) {
      case PinEvent::DriveHigh: return "high";
      case PinEvent::DriveLow: return "low";
      case PinEvent::Release: return "none";
      case PinEvent::PullUp: return "up";
      case PinEvent::PullDown: return "down";
      case PinEvent::PullNone: return "none";
      default: return "?";
    }
  };
  // Drives and pulls: one setting per pin, kind of setting and time.
  std::map<std::tuple<Pin, bool, long long>, std::pair<PinEvent::Kind, size_t>> settings;
  for (size_t i = 0; i < events.size(); ++i) {
    const PinEvent &e = events[i];
    const bool drive = e.kind == PinEvent::DriveHigh || e.kind == PinEvent::DriveLow || e.kind == PinEvent::Release;
    const bool pull = e.kind == PinEvent::PullUp || e.kind == PinEvent::PullDown || e.kind == PinEvent::PullNone;
    if (!drive && !pull) continue;
    const auto key = std::make_tuple(e.pin, drive, ps(e.at_ms));
    auto it = settings.find(key);
    if (it == settings.end()) {
      settings.emplace(key, std::make_pair(e.kind, i));
    } else if (it->second.first != e.kind) {
      *first = it->second.second;
      *second = i;
      return e.pin.name() + (drive ? " is driven " : " is pulled ") + word(it->second.first) + " and " + word(e.kind) +
             " at the same time (" + ms(e.at_ms) + ")";
    }
  }
  // Presses: sweep each pin's presses in time order, ends before starts at
  // equal times (presses that only touch do not overlap).
  struct Edge {
    Pin pin;
    long long ps;
    int order;  // 0 end, 1 start
    bool high;
    double at_ms;
    size_t index;  // in events
  };
  std::vector<Edge> edges;
  for (size_t i = 0; i < events.size(); ++i) {
    const PinEvent &e = events[i];
    switch (e.kind) {
      case PinEvent::PressLow: edges.push_back(Edge{e.pin, ps(e.at_ms), 1, false, e.at_ms, i}); break;
      case PinEvent::PressHigh: edges.push_back(Edge{e.pin, ps(e.at_ms), 1, true, e.at_ms, i}); break;
      case PinEvent::PressLowEnd: edges.push_back(Edge{e.pin, ps(e.at_ms), 0, false, e.at_ms, i}); break;
      case PinEvent::PressHighEnd: edges.push_back(Edge{e.pin, ps(e.at_ms), 0, true, e.at_ms, i}); break;
      default: break;
    }
  }
  std::stable_sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) {
    return std::tie(a.pin, a.ps, a.order) < std::tie(b.pin, b.ps, b.order);
  });
  std::map<Pin, std::pair<long, long>> held;      // presses low, high holding each pin
  std::map<std::pair<Pin, bool>, size_t> latest;  // the last press of each level to start
  for (const Edge &e : edges) {
    auto &h = held[e.pin];
    long &count = e.high ? h.second : h.first;
    if (e.order == 0) {
      if (count > 0) --count;
      continue;
    }
    ++count;
    latest[{e.pin, e.high}] = e.index;
    if (h.first > 0 && h.second > 0) {
      *first = latest[{e.pin, !e.high}];
      *second = e.index;
      return e.pin.name() + " is pressed low and high at once (a press to " + (e.high ? "high" : "low") +
             " starts at " + ms(e.at_ms) + " while one to " + (e.high ? "low" : "high") + " holds)";
    }
  }
  return "";
}

std::string describeStop(const RunResult &result) {
  return std::string(stopReasonName(result.reason)) + (result.detail.empty() ? "" : ": " + result.detail);
}

const char *stopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::CycleLimit: return "cycle or time limit";
    case StopReason::AddressReached: return "address reached";
    case StopReason::BytesReached: return "byte count reached";
    case StopReason::HandlerLoop: return "handler loop";
    case StopReason::Lockup: return "lockup";
    case StopReason::Returned: return "returned";
    case StopReason::Exited: return "program exited";
    case StopReason::Error: return "error";
  }
  return "?";
}

}  // namespace boardsim
