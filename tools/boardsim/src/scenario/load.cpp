// Loading a scenario file: the YAML document through yaml-cpp (whose marks
// give every message its line and column), its board options through the
// command line's own parser, its steps through the step table, and the
// checks that need the image (its symbols) before anything runs.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../../../common/input_file.h"
#include "../../../common/output_file.h"
#include "cli/outputs.h"
#include "image/elf_image.h"
#include "scenario_internal.h"

namespace boardsim {

std::string ScenarioError::text() const {
  if (line <= 0) return file + ": " + message;
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

namespace scenario {
namespace {

using tools::printable;

// true and false as YAML spells them (true, True, yes, on, ...), by
// yaml-cpp's own rule.
bool yamlBool(const YAML::Node &node, bool *out) { return node.IsScalar() && YAML::convert<bool>::decode(node, *out); }

std::string folderOf(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string under(const std::string &base, const std::string &path) {
  if (path.empty() || path[0] == '/' || base.empty() || base == ".") return path;
  return base + "/" + path;
}

// "250ms", "2s", "500us", "1.5ms", "100" (milliseconds) -> picoseconds.
bool parseDuration(const std::string &text, uint64_t *ps, std::string *why) {
  size_t digits = 0;
  while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
    ++digits;
  const std::string number = text.substr(0, digits), unit = text.substr(digits);
  double scale = 0;
  if (unit.empty() || unit == "ms")
    scale = 1e9;
  else if (unit == "s")
    scale = 1e12;
  else if (unit == "us")
    scale = 1e6;
  else if (unit == "ns")
    scale = 1e3;
  char *end = nullptr;
  const double v = number.empty() ? -1 : std::strtod(number.c_str(), &end);
  if (scale == 0 || !end || *end != '\0' || !(v >= 0)) {
    *why = "'" + printable(text) + "' is not a time (250ms, 2s, 500us, 1.5ms; a bare number is ms)";
    return false;
  }
  if (v * scale > 1e21) {
    *why = "'" + printable(text) + "' is longer than any run (1e9 s)";
    return false;
  }
  *ps = static_cast<uint64_t>(std::llround(v * scale));
  return true;
}

bool parseUnsigned(const std::string &text, uint64_t *out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
    return false;
  errno = 0;
  *out = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  return errno == 0;
}

std::string flow(const YAML::Node &node) {
  YAML::Emitter e;
  e.SetMapFormat(YAML::Flow);
  e.SetSeqFormat(YAML::Flow);
  e << node;
  return e.c_str();
}

}  // namespace

std::string msText(uint64_t ps) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(ps) / 1e9);
  return text;
}

std::string Tolerance::text() const {
  char t[48];
  std::snprintf(t, sizeof t, relative ? "%g %%" : "%g", amount);
  return t;
}

// ---------------------------------------------------------------- Args

Args::Args(const YAML::Node &args, const char *scalar_key, const YAML::Mark &step, const std::string &file,
           const std::string &base_dir)
    : step_(step), base_dir_(base_dir) {
  error_.file = file;
  if (args.IsScalar() && scalar_key) keys_.emplace_back(scalar_key, args);
  if (args.IsMap())
    for (const auto &kv : args) keys_.emplace_back(kv.first.Scalar(), kv.second);
  used_.assign(keys_.size(), false);
}

bool Args::has(const std::string &key) const {
  for (const auto &k : keys_)
    if (k.first == key) return true;
  return false;
}

const YAML::Node *Args::find(const std::string &key) {
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i].first == key) {
      used_[i] = true;
      return &keys_[i].second;
    }
  return nullptr;
}

std::pair<int, int> Args::where(const std::string &key) const {
  for (const auto &k : keys_)
    if (k.first == key) return {k.second.Mark().line + 1, k.second.Mark().column + 1};
  return {step_.line + 1, step_.column + 1};
}

bool Args::failAt(const YAML::Mark &mark, const std::string &message) {
  error_.line = mark.line + 1;
  error_.column = mark.column + 1;
  error_.message = message;
  return false;
}

bool Args::fail(const std::string &message, const std::string &key) {
  for (const auto &k : keys_)
    if (!key.empty() && k.first == key) return failAt(k.second.Mark(), key + ": " + message);
  return failAt(step_, message);
}

bool Args::text(const std::string &key, std::string *out, bool required) {
  const YAML::Node *n = find(key);
  if (!n) return required ? fail("missing '" + key + "'") : true;
  if (!n->IsScalar()) return failAt(n->Mark(), key + ": expected a text, got " + flow(*n));
  *out = n->Scalar();
  return true;
}

bool Args::duration(const std::string &key, uint64_t *ps, bool required) {
  std::string s;
  if (!has(key)) return required ? fail("missing '" + key + "'") : true;
  if (!text(key, &s, true)) return false;
  std::string why;
  uint64_t v = 0;
  if (!parseDuration(s, &v, &why)) return fail(why, key);
  if (v == 0) return fail("a time of zero: the step would be over before it starts", key);
  *ps = v;
  return true;
}

bool Args::port(const std::string &key, int *out) {
  std::string s;
  if (!text(key, &s, true)) return false;
  *out = parseUart(s);
  if (*out == 0)
    return fail("no serial port '" + printable(s) + "': the ports are USART1, USART2, USART3, UART4, UART5, USART6",
                key);
  return true;
}

bool Args::pin(const std::string &key, Pin *out) {
  std::string s, why;
  if (!text(key, &s, true)) return false;
  const auto p = Pin::parse(s, &why);
  if (!p) return fail("'" + printable(s) + "' is not a pin: " + why, key);
  *out = *p;
  return true;
}

bool Args::level(const std::string &key, bool *out, bool required) {
  std::string s;
  if (!has(key)) return required ? fail("missing '" + key + "'") : true;
  if (!text(key, &s, true)) return false;
  if (s != "high" && s != "low") return fail("a level is high or low, got '" + printable(s) + "'", key);
  *out = s == "high";
  return true;
}

bool Args::number(const std::string &key, double *out, bool required) {
  std::string s;
  if (!has(key)) return required ? fail("missing '" + key + "'") : true;
  if (!text(key, &s, true)) return false;
  char *end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || !std::isfinite(v)) return fail("'" + printable(s) + "' is not a number", key);
  *out = v;
  return true;
}

bool Args::integer(const std::string &key, uint64_t *out, uint64_t max, bool required) {
  std::string s;
  if (!has(key)) return required ? fail("missing '" + key + "'") : true;
  if (!text(key, &s, true)) return false;
  uint64_t v = 0;
  if (!parseUnsigned(s, &v))
    return fail("'" + printable(s) + "' is not a number (decimal, or hexadecimal after 0x)", key);
  if (v > max) return fail(printable(s) + " is above the largest value, " + std::to_string(max), key);
  *out = v;
  return true;
}

bool Args::boolean(const std::string &key, bool *out) {
  const YAML::Node *n = find(key);
  if (!n) return true;
  if (!yamlBool(*n, out)) return failAt(n->Mark(), key + ": expected true or false, got " + flow(*n));
  return true;
}

bool Args::tolerance(const std::string &key, Tolerance *out) {
  std::string s;
  if (!has(key)) return true;
  if (!text(key, &s, true)) return false;
  Tolerance t;
  std::string digits = s;
  if (!digits.empty() && digits.back() == '%') {
    t.relative = true;
    digits.pop_back();
  }
  char *end = nullptr;
  t.amount = std::strtod(digits.c_str(), &end);
  if (digits.empty() || *end != '\0' || !(t.amount >= 0) || !std::isfinite(t.amount))
    return fail("a tolerance is a number (in the expectation's unit) or a percentage (1%), got '" + printable(s) + "'",
                key);
  *out = t;
  return true;
}

bool Args::bytes(const std::string &key, std::vector<uint8_t> *out) {
  const YAML::Node *n = find(key);
  if (!n) return fail("missing '" + key + "'");
  if (!n->IsSequence() || n->size() == 0)
    return failAt(n->Mark(), key + ": expected a list of bytes, such as [0x68, 0x69]");
  for (const YAML::Node &b : *n) {
    uint64_t v = 0;
    if (!b.IsScalar() || !parseUnsigned(b.Scalar(), &v) || v > 0xFF)
      return failAt(b.Mark(), key + ": a byte is 0 to 255 (or 0x00 to 0xFF), got " + flow(b));
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

bool Args::interval(const std::string &key, std::optional<std::pair<uint64_t, uint64_t>> *out) {
  const YAML::Node *n = find(key);
  if (!n) return true;
  if (!n->IsSequence() || n->size() != 2 || !(*n)[0].IsScalar() || !(*n)[1].IsScalar())
    return failAt(n->Mark(), key + ": expected [FROM, TO], two simulated times");
  uint64_t from = 0, to = 0;
  std::string why;
  if (!parseDuration((*n)[0].Scalar(), &from, &why)) return failAt((*n)[0].Mark(), key + ": " + why);
  if (!parseDuration((*n)[1].Scalar(), &to, &why)) return failAt((*n)[1].Mark(), key + ": " + why);
  if (to < from) return failAt(n->Mark(), key + ": the interval ends before it starts");
  *out = std::make_pair(from, to);
  return true;
}

bool Args::path(const std::string &key, std::string *out, bool required) {
  std::string s;
  if (!has(key)) return required ? fail("missing '" + key + "'") : true;
  if (!text(key, &s, true)) return false;
  if (s.empty()) return fail("an empty file name", key);
  *out = under(base_dir_, s);
  return true;
}

bool Args::oneOf(const std::vector<std::string> &keys, std::string *which) {
  std::string names;
  which->clear();
  for (const std::string &k : keys) {
    names += (names.empty() ? "'" : " or '") + k + "'";
    if (!has(k)) continue;
    if (!which->empty()) return fail("give one of " + *which + " and " + k + ", not both", k);
    *which = k;
  }
  return which->empty() ? fail("missing " + names) : true;
}

bool Args::finish() {
  for (size_t i = 0; i < keys_.size(); ++i)
    if (!used_[i]) {
      const YAML::Mark m = keys_[i].second.Mark();
      return failAt(m, "unknown key '" + printable(keys_[i].first) + "' for this step");
    }
  return true;
}

}  // namespace scenario

// ---------------------------------------------------------------- the file

namespace {

using scenario::Args;
using scenario::Step;
using tools::printable;

class Loader {
 public:
  Loader(const std::string &path, const std::string &default_image, Scenario *out, ScenarioError *error)
      : path_(path), default_image_(default_image), out_(out), error_(error) {
    error_->file = path;
    base_dir_ = scenario::folderOf(path);
    reader_ = readerFrom(base_dir_);
  }

  bool load(const std::string &text, bool *image_unreadable) {
    YAML::Node doc;
    try {
      doc = YAML::Load(text);
    } catch (const YAML::ParserException &e) {
      return failAt(e.mark, "not a YAML document: " + e.msg);
    }
    if (!doc.IsMap()) return failAt(doc.Mark(), "a scenario is a map with 'name' and 'steps' (and 'image', 'board')");
    if (!uniqueKeys(doc)) return false;
    loaded_.base_dir = base_dir_;
    // Default nodes are null, not absent: each key's presence is kept apart.
    YAML::Node name, image, board, steps;
    bool has_name = false, has_image = false, has_board = false, has_steps = false;
    for (const auto &kv : doc) {
      const std::string key = kv.first.Scalar();
      if (key == "name")
        has_name = (name = kv.second, true);
      else if (key == "image")
        has_image = (image = kv.second, true);
      else if (key == "board")
        has_board = (board = kv.second, board_key_ = kv.first.Mark(), true);
      else if (key == "steps")
        has_steps = (steps = kv.second, true);
      else
        return failAt(kv.first.Mark(), "unknown key '" + printable(key) + "' (name, image, board, steps)");
    }
    if (!has_name) return failAt(doc.Mark(), "missing 'name'");
    if (!name.IsScalar() || name.Scalar().empty()) return failAt(name.Mark(), "name: expected a text");
    out_->name = name.Scalar();
    out_->file = path_;
    if (has_image) {
      if (!image.IsScalar() || image.Scalar().empty()) return failAt(image.Mark(), "image: expected a file name");
      out_->image = scenario::under(base_dir_, image.Scalar());
    } else if (!default_image_.empty()) {
      out_->image = default_image_;
    } else {
      return failAt(doc.Mark(), "no image: name one with 'image:' or on the command line");
    }
    if (!boardOptions(has_board ? &board : nullptr)) return false;
    if (!has_steps) return failAt(doc.Mark(), "missing 'steps'");
    if (!steps.IsSequence() || steps.size() == 0) return failAt(steps.Mark(), "steps: expected a list of steps");
    for (const YAML::Node &s : steps)
      if (!step(s)) return false;
    // The image last: a file wrong in itself is told so first.
    ElfImage elf;
    std::string why;
    if (!readElf(out_->image, &elf, &why)) {
      if (image_unreadable) *image_unreadable = true;
      return failAt(has_image ? image.Mark() : doc.Mark(), why);
    }
    for (const Step &s : loaded_.steps)
      if (!s.symbol.empty() && !checkSymbol(s, elf)) return false;
    out_->loaded = std::make_shared<LoadedScenario>(std::move(loaded_));
    return true;
  }

 private:
  bool failAt(const YAML::Mark &m, const std::string &message) {
    error_->line = m.line + 1;
    error_->column = m.column + 1;
    error_->message = message;
    return false;
  }

  // yaml-cpp keeps the last of two equal keys: a repeated one would be lost
  // without a word.
  bool uniqueKeys(const YAML::Node &map) {
    std::map<std::string, bool> seen;
    for (const auto &kv : map) {
      if (!kv.first.IsScalar()) return failAt(kv.first.Mark(), "a key is a plain name");
      if (seen[kv.first.Scalar()]) return failAt(kv.first.Mark(), "'" + printable(kv.first.Scalar()) + "' given twice");
      seen[kv.first.Scalar()] = true;
    }
    return true;
  }

  // The board map goes option by option through the command line's own
  // setter, as "--KEY VALUE" (a list gives the option once per item, `true`
  // a flag), so a scenario takes exactly the command's options, checked as
  // it checks them; an error goes to the key or value at fault.
  bool boardOptions(const YAML::Node *board_node) {
    const YAML::Node board = board_node ? *board_node : YAML::Node();
    CliConfig &c = loaded_.config;
    OptionSetter setter(&c, reader_);
    std::string why;
    if (board_node) {
      if (!board.IsMap()) return failAt(board.Mark(), "board: expected a map of the command line's options");
      if (!uniqueKeys(board)) return false;
      for (const auto &kv : board)
        if (!boardOption(setter, kv.first, kv.second)) return false;
    }
    // What concerns several options, or one option's place in a scenario,
    // is told at the board key (the message names the option).
    const YAML::Mark at = board_node ? board_key_ : YAML::Mark();
    if (!setter.setImage(out_->image, &why) || !setter.finish(&why)) return failAt(at, "board: " + why);
    // What the steps decide, or what would let the host into the run.
    const char *refused = c.until_ms || c.until_bytes_port || !c.until_symbol.empty()
                              ? "a stop condition: the steps say how long a scenario runs"
                          : c.gdb                 ? "--gdb: a scenario runs without a debugger"
                          : c.realtime            ? "--realtime: a scenario runs in simulated time only"
                          : !c.lcd_at.empty()     ? "--lcd-at: take pictures with screenshot steps"
                          : c.stats               ? "--stats: host timings have no place in a scenario's outputs"
                          : !c.flash_file.empty() ? "--flash-file: a scenario starts from its image, with no flash kept"
                          : !c.spi_flash_file.empty()
                              ? "--spi-flash-file: a scenario starts from an erased SPI flash, with nothing kept"
                              : nullptr;
    if (refused) return failAt(at, std::string("board: ") + refused);
    for (SerialSink &s : c.serial) {
      if (s.file == "-")
        return failAt(at, "board: --serial " + uartName(s.port) + ": a scenario's outputs go to files");
      s.file = scenario::under(base_dir_, s.file);
    }
    if (c.pins_log == "-") return failAt(at, "board: --pins-log: a scenario's outputs go to files");
    for (std::string *file : {&c.pins_log, &c.vcd, &c.trace_file, &c.lcd, &c.profile, &c.coverage})
      *file = scenario::under(base_dir_, *file);
    // Outputs are written whole at the end: each is checked now as the
    // command checks a picture (never the image or an input, a file that can
    // be made), so that a bad one costs no run.
    Outputs outputs;
    outputs.input(out_->image, "the image");
    for (const std::string &in : c.inputs) outputs.input(scenario::under(base_dir_, in), "an input file");
    for (const auto &[option, file] : outputFiles(c))
      if (!outputs.checkPicture(option, file, &why)) return failAt(at, "board: " + why);
    return true;
  }

  bool boardOption(OptionSetter &setter, const YAML::Node &key_node, const YAML::Node &value) {
    const std::string key = key_node.Scalar();
    if (key.empty() || key[0] == '-')
      return failAt(key_node.Mark(), "board: name an option without its leading \"--\" ('" + printable(key) + "')");
    if (value.IsSequence()) {
      for (const YAML::Node &item : value)
        if (!boardOption(setter, key_node, item)) return false;
      return true;
    }
    if (!value.IsScalar()) return failAt(value.Mark(), "board: " + key + ": expected a value, a list or true");
    const std::string name = "--" + key;
    const OptionInfo *info = nullptr;
    for (const OptionInfo &o : commandLineOptions())
      if (name == o.name) info = &o;
    if (!info) return failAt(key_node.Mark(), "board: unknown option " + printable(name) + " (see boardsim --help)");
    std::optional<std::string> v = value.Scalar();
    if (info->value == OptionValue::kNone) {
      bool on = false;
      if (!scenario::yamlBool(value, &on))
        return failAt(value.Mark(), "board: " + name + " takes no value: write " + key + ": true");
      if (!on) return true;  // a flag left off
      v.reset();
    }
    std::string why;
    if (!setter.apply(name, v, &why)) return failAt(value.Mark(), "board: " + why);
    return true;
  }

  // Files the options read come from the scenario's folder; standard input
  // is no place for a scenario's inputs, as scenarios run side by side.
  static FileReader readerFrom(const std::string &base) {
    return [base](const std::string &path, std::string *text, std::string *error) {
      if (path == "-") {
        *error = "a scenario's inputs are files, not standard input";
        return false;
      }
      return readOptionFile(scenario::under(base, path), text, error);
    };
  }

  bool step(const YAML::Node &node) {
    if (!node.IsMap() || node.size() != 1)
      return failAt(node.Mark(),
                    "a step is a map of one key, its kind: '- delay: 100ms' (" + scenario::stepNames() + ")");
    const auto kv = *node.begin();
    const std::string name = kv.first.Scalar();
    const scenario::StepKind *kind = scenario::findStepKind(name);
    if (!kind) return failAt(kv.first.Mark(), "unknown step '" + printable(name) + "' (" + scenario::stepNames() + ")");
    if (kind->unavailable) return failAt(kv.first.Mark(), name + ": " + kind->unavailable);
    const YAML::Node &args = kv.second;
    if (args.IsScalar() && !kind->scalar_key) return failAt(args.Mark(), name + ": expected a map of its keys ({...})");
    if (!args.IsScalar() && !args.IsNull() && !args.IsMap())
      return failAt(args.Mark(), name + ": expected a map of its keys ({...})");
    if (args.IsMap() && !uniqueKeys(args)) return false;
    Step s;
    s.kind = kind;
    s.line = kv.first.Mark().line + 1;
    s.column = kv.first.Mark().column + 1;
    s.source = scenario::flow(node);
    Args a(args, kind->scalar_key, kv.first.Mark(), path_, base_dir_);
    if (!kind->load(a, &s) || !a.finish()) {
      *error_ = a.error();
      return false;
    }
    loaded_.steps.push_back(std::move(s));
    return true;
  }

  bool checkSymbol(const Step &s, const ElfImage &elf) {
    error_->line = s.symbol_line;
    error_->column = s.symbol_column;
    const auto it = elf.symbols.find(s.symbol);
    if (it == elf.symbols.end()) {
      error_->message = "symbol: no '" + printable(s.symbol) + "' in " + printable(out_->image, 200);
      return false;
    }
    const bool wants_function = std::string(s.kind->name) == "wait-symbol";
    if (wants_function && it->second.kind != SymbolInfo::Function) {
      error_->message = "symbol: '" + printable(s.symbol) + "' is not a function: the core never executes it";
      return false;
    }
    if (!wants_function) {
      const uint32_t size = it->second.size;
      if (it->second.kind == SymbolInfo::Function || (size != 1 && size != 2 && size != 4 && size != 8)) {
        error_->message = "symbol: '" + printable(s.symbol) +
                          "' is not a variable of 1, 2, 4 or 8 bytes (use expect-memory for other sizes)";
        return false;
      }
    }
    return true;
  }

  std::string path_, default_image_, base_dir_;
  FileReader reader_;
  YAML::Mark board_key_;
  Scenario *out_;
  ScenarioError *error_;
  LoadedScenario loaded_;
};

}  // namespace

bool loadScenarioText(const std::string &text, const std::string &path, const std::string &default_image, Scenario *out,
                      ScenarioError *error, bool *image_unreadable) {
  *out = Scenario{};
  *error = ScenarioError{};
  if (image_unreadable) *image_unreadable = false;
  Loader loader(path, default_image, out, error);
  return loader.load(text, image_unreadable);
}

bool loadScenario(const std::string &path, const std::string &default_image, Scenario *out, ScenarioError *error,
                  bool *image_unreadable) {
  std::string text, why;
  if (!tools::readInputFile(path, tools::kTextFileLimit, text, why)) {
    *error = ScenarioError{path, 0, 0, why};
    if (image_unreadable) *image_unreadable = false;
    return false;
  }
  return loadScenarioText(text, path, default_image, out, error, image_unreadable);
}

}  // namespace boardsim
