#include "protocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "../../../common/input_file.h"

namespace boardsim::view {
namespace {

using Json = nlohmann::json;

// Text from the page inside an error message: printable ASCII only, cut short.
std::string shown(std::string_view s) { return tools::printable(std::string(s)); }

class Fields {
 public:
  Fields(const Json &object, std::string *error) : o_(object), error_(error) {}

  bool fail(const std::string &why) {
    *error_ = why;
    return false;
  }

  // Every field is one the type knows: a misspelt one is refused, not ignored.
  bool only(std::initializer_list<const char *> known) {
    for (auto it = o_.begin(); it != o_.end(); ++it) {
      const bool ok = std::any_of(known.begin(), known.end(), [&](const char *k) { return it.key() == k; });
      if (!ok) return fail("unknown field '" + shown(it.key()) + "'");
    }
    return true;
  }

  const Json *get(const char *name) const {
    const auto it = o_.find(name);
    return it == o_.end() ? nullptr : &*it;
  }

  bool string(const char *name, std::string *out) {
    const Json *v = get(name);
    if (!v) return fail(std::string("missing field '") + name + "'");
    if (!v->is_string()) return fail(std::string("'") + name + "' is not a string");
    *out = v->get<std::string>();
    return true;
  }

  bool boolean(const char *name, bool *out) {
    const Json *v = get(name);
    if (!v) return fail(std::string("missing field '") + name + "'");
    if (!v->is_boolean()) return fail(std::string("'") + name + "' is not true or false");
    *out = v->get<bool>();
    return true;
  }

  bool number(const char *name, double lo, double hi, double *out) {
    const Json *v = get(name);
    if (!v) return fail(std::string("missing field '") + name + "'");
    if (!v->is_number()) return fail(std::string("'") + name + "' is not a number");
    const double d = v->get<double>();
    if (!std::isfinite(d) || d < lo || d > hi) return fail(std::string("'") + name + "' is out of range");
    *out = d;
    return true;
  }

  bool pin(const std::string &text, Pin *out) {
    std::string why;
    const auto p = Pin::parse(text, &why);
    if (!p) return fail("'" + shown(text) + "' is not a pin: " + why);
    *out = *p;
    return true;
  }

 private:
  const Json &o_;
  std::string *error_;
};

bool parseKind(const std::string &type, Command::Kind *kind) {
  static constexpr struct {
    const char *name;
    Command::Kind kind;
  } kTypes[] = {
      {"run", Command::Run},     {"pause", Command::Pause},   {"step", Command::Step},   {"reset", Command::Reset},
      {"speed", Command::Speed}, {"key", Command::Key},       {"pin", Command::Force},   {"serial", Command::Serial},
      {"trace", Command::Trace}, {"record", Command::Record}, {"touch", Command::Touch},
  };
  for (const auto &t : kTypes)
    if (type == t.name) {
      *kind = t.kind;
      return true;
    }
  return false;
}

bool parseFields(Command::Kind kind, Fields &f, Command *c) {
  switch (kind) {
    case Command::Run:
      if (!f.only({"type", "until_ms"})) return false;
      if (f.get("until_ms")) {
        double ms = 0;
        if (!f.number("until_ms", 0, 1e12, &ms)) return false;
        c->until_ms = ms;
      }
      return true;
    case Command::Pause:
    case Command::Step:
    case Command::Reset: return f.only({"type"});
    case Command::Speed:
      if (!f.only({"type", "factor"}) || !f.number("factor", 0, 1e6, &c->factor)) return false;
      // Slower than a millionth of real time would look stopped for days.
      if (c->factor != 0 && c->factor < 1e-6) return f.fail("'factor' is out of range");
      return true;
    case Command::Key: {
      std::string name;
      if (!f.only({"type", "key", "down"}) || !f.string("key", &name) || !f.boolean("down", &c->down)) return false;
      c->key = findKey(name);
      if (!c->key) return f.fail("no key '" + shown(name) + "' on the board (K0, K1, WK_UP)");
      return true;
    }
    case Command::Force: {
      std::string pin, level;
      if (!f.only({"type", "pin", "level"}) || !f.string("pin", &pin) || !f.string("level", &level) ||
          !f.pin(pin, &c->pin))
        return false;
      if (level == "high") {
        c->level = Command::High;
      } else if (level == "low") {
        c->level = Command::Low;
      } else if (level == "none") {
        c->level = Command::Released;
      } else {
        return f.fail("'level' is high, low or none");
      }
      return true;
    }
    case Command::Serial: {
      double port = 0;
      if (!f.only({"type", "port", "bytes"}) || !f.number("port", 1, kUartCount, &port)) return false;
      if (port != std::floor(port)) return f.fail("'port' is a whole number, 1 to 6");
      c->port = static_cast<int>(port);
      const Json *bytes = f.get("bytes");
      if (!bytes) return f.fail("missing field 'bytes'");
      if (!bytes->is_array() || bytes->empty() || bytes->size() > kMaxSerialBytes)
        return f.fail("'bytes' is a list of 1 to " + std::to_string(kMaxSerialBytes) + " bytes");
      for (const Json &b : *bytes) {
        if (!b.is_number_unsigned() || b.get<uint64_t>() > 0xFF) return f.fail("'bytes' holds a value that is no byte");
        c->bytes.push_back(static_cast<uint8_t>(b.get<uint64_t>()));
      }
      return true;
    }
    case Command::Trace: {
      if (!f.only({"type", "pins"})) return false;
      const Json *pins = f.get("pins");
      if (!pins) return f.fail("missing field 'pins'");
      if (!pins->is_array() || pins->size() > kMaxTracedPins)
        return f.fail("'pins' is a list of at most " + std::to_string(kMaxTracedPins) + " pin names");
      for (const Json &p : *pins) {
        if (!p.is_string()) return f.fail("'pins' holds something that is not a pin name");
        Pin pin;
        if (!f.pin(p.get<std::string>(), &pin)) return false;
        if (std::find(c->pins.begin(), c->pins.end(), pin) != c->pins.end())
          return f.fail(pin.name() + " is listed twice");
        c->pins.push_back(pin);
      }
      return true;
    }
    case Command::Record: return f.only({"type", "on"}) && f.boolean("on", &c->on);
    case Command::Touch: {
      // A pixel of the panel upright, as the display's picture has it.
      double x = 0, y = 0;
      if (!f.only({"type", "x", "y", "down"}) || !f.number("x", 0, kLcdWidth - 1, &x) ||
          !f.number("y", 0, kLcdHeight - 1, &y) || !f.boolean("down", &c->down))
        return false;
      if (x != std::floor(x) || y != std::floor(y)) return f.fail("'x' and 'y' are whole pixels");
      c->x = static_cast<int>(x);
      c->y = static_cast<int>(y);
      return true;
    }
  }
  return f.fail("unknown type");
}

}  // namespace

bool parseCommand(std::string_view text, Command *out, std::string *error) {
  if (text.size() > kMaxMessageBytes) {
    *error =
        "a message of " + std::to_string(text.size()) + " bytes (at most " + std::to_string(kMaxMessageBytes) + ")";
    return false;
  }
  // No exceptions: a parse error gives a discarded value.
  const Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) {
    *error = "not JSON";
    return false;
  }
  if (!j.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  Fields f(j, error);
  std::string type;
  if (!f.string("type", &type)) return false;
  Command c;
  if (!parseKind(type, &c.kind)) {
    *error = "unknown type '" + shown(type) + "'";
    return false;
  }
  if (!parseFields(c.kind, f, &c)) {
    *error = type + ": " + *error;
    return false;
  }
  *out = std::move(c);
  return true;
}

}  // namespace boardsim::view
