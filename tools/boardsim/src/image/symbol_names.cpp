#include "image/symbol_names.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <tuple>

namespace boardsim {
namespace {

// The name without its parameter list: up to the '(' that opens the last
// top-level group, which for "(anonymous namespace)::f(int)" is f's.
std::string withoutParameters(const std::string &display) {
  if (display.empty() || display.back() != ')') return display;
  int depth = 0;
  for (size_t i = display.size(); i-- > 0;) {
    if (display[i] == ')') ++depth;
    if (display[i] == '(' && --depth == 0) return display.substr(0, i);
  }
  return display;
}

// What follows the last "::" outside parentheses and template arguments.
std::string lastPart(const std::string &name) {
  int depth = 0;
  for (size_t i = name.size(); i-- > 1;) {
    const char c = name[i];
    if (c == ')' || c == '>') ++depth;
    if (c == '(' || c == '<') --depth;
    if (depth == 0 && c == ':' && name[i - 1] == ':') return name.substr(i + 1);
  }
  return name;
}

size_t editDistance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string displayName(const std::string &image_name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> text(abi::__cxa_demangle(image_name.c_str(), nullptr, nullptr, &status),
                                               std::free);
  if (status != 0 || !text) return image_name;
  std::string name = text.get();
  // GCC's clones (constprop, isra, part, cold) keep the function's name.
  for (size_t at; (at = name.find(" [clone ")) != std::string::npos;) {
    const size_t end = name.find(']', at);
    name.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
  }
  return name;
}

std::vector<std::string> symbolsNamed(const std::map<std::string, ElfSymbol> &symbols, const std::string &name) {
  if (symbols.count(name)) return {name};
  std::vector<std::string> found;
  std::set<uint32_t> addresses;
  for (const auto &[image_name, sym] : symbols) {
    const std::string display = displayName(image_name);
    if ((display == name || withoutParameters(display) == name) && addresses.insert(sym.address).second)
      found.push_back(image_name);
  }
  return found;
}

std::vector<std::string> nearestSymbols(const std::map<std::string, ElfSymbol> &symbols, const std::string &name,
                                        size_t count) {
  std::set<std::tuple<size_t, std::string>> ranked;  // (distance, display name)
  for (const auto &entry : symbols) {
    const std::string display = displayName(entry.first);
    const std::string bare = withoutParameters(display);
    size_t distance = 0;
    if (lastPart(bare) != name) {
      distance = editDistance(name, bare) + 1;
      if (3 * (distance - 1) > std::max(name.size(), bare.size())) continue;
    }
    ranked.emplace(distance, display);
  }
  std::vector<std::string> nearest;
  for (const auto &[distance, display] : ranked) {
    if (nearest.size() == count) break;
    nearest.push_back(display);
  }
  return nearest;
}

}  // namespace boardsim
