#include "boardsim/vcd.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <tuple>

namespace boardsim {
namespace {

// Short VCD identifiers from printable characters.
std::string ident(size_t n) {
  std::string id;
  do {
    id.push_back(static_cast<char>('!' + n % 90));
    n /= 90;
  } while (n);
  return id;
}

struct Change {
  uint64_t ns;
  size_t signal;
  bool level;
};

}  // namespace

bool writeVcd(const std::string &path, const Board &board, std::vector<Pin> pins, std::string *error) {
  const auto &log = board.pinChanges();
  if (pins.empty())
    for (const auto &c : log)
      if (std::find(pins.begin(), pins.end(), c.pin) == pins.end()) pins.push_back(c.pin);
  std::sort(pins.begin(), pins.end());
  std::vector<std::string> names;
  std::vector<bool> initial;
  std::vector<Change> changes;
  for (const Pin &p : pins) {
    const size_t sig = names.size();
    names.push_back(p.name());
    bool first = true, start = board.pinLevel(p);
    for (const auto &c : log) {
      if (!(c.pin == p)) continue;
      if (first) start = !c.level;
      first = false;
      changes.push_back(Change{c.time_ps / 1000, sig, c.level});
    }
    initial.push_back(start);
  }
  for (int port = 1; port <= kUartCount; ++port) {
    const auto &tx = board.uartTx(port);
    if (tx.empty()) continue;
    const size_t sig = names.size();
    names.push_back(uartName(port) + "_TX");
    initial.push_back(true);
    for (const auto &b : tx) {
      // Start bit, 8 data bits LSB first, stop bit: tenths of the frame.
      const uint64_t span = b.end_ps > b.time_ps ? b.end_ps - b.time_ps : 0;
      for (int bit = 0; bit < 10; ++bit) {
        const bool level = bit == 0 ? false : bit == 9 ? true : ((b.byte >> (bit - 1)) & 1u) != 0;
        changes.push_back(Change{(b.time_ps + span * static_cast<uint64_t>(bit) / 10) / 1000, sig, level});
      }
    }
  }
  std::stable_sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) { return a.ns < b.ns; });
  std::ofstream out(path);
  if (!out) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  out << "$timescale 1ns $end\n$scope module board $end\n";
  for (size_t i = 0; i < names.size(); ++i) out << "$var wire 1 " << ident(i) << " " << names[i] << " $end\n";
  out << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  std::vector<bool> current = initial;
  for (size_t i = 0; i < names.size(); ++i) out << (initial[i] ? '1' : '0') << ident(i) << "\n";
  out << "$end\n";
  uint64_t last = 0;
  for (const Change &c : changes) {
    if (current[c.signal] == c.level) continue;
    current[c.signal] = c.level;
    if (c.ns != last) {
      out << "#" << c.ns << "\n";
      last = c.ns;
    }
    out << (c.level ? '1' : '0') << ident(c.signal) << "\n";
  }
  out << "#" << board.timePs() / 1000 << "\n";
  if (!out) {
    if (error) *error = "write error on " + path;
    return false;
  }
  return true;
}

}  // namespace boardsim
