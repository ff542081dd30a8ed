#include "boardsim/vcd.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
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
  double volts;  // a real signal's value (the DAC's on its pin)
};

}  // namespace

bool writeVcd(std::FILE *out, const Board &board, std::vector<Pin> pins) {
  const auto &log = board.pinChanges();
  const bool every_pin = pins.empty();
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
      changes.push_back(Change{c.time_ps / 1000, sig, c.level, 0});
    }
    initial.push_back(start);
  }
  // The voltages blocks drove on the pins (the DAC's), as real signals
  // "PA4_V" beside the pins' levels; 0 V while released.
  std::vector<bool> real(names.size(), false);
  std::vector<Pin> analog;
  for (const AnalogChange &c : board.analogChanges())
    if ((every_pin || std::find(pins.begin(), pins.end(), c.pin) != pins.end()) &&
        std::find(analog.begin(), analog.end(), c.pin) == analog.end())
      analog.push_back(c.pin);
  std::sort(analog.begin(), analog.end());
  for (const Pin &p : analog) {
    const size_t sig = names.size();
    names.push_back(p.name() + "_V");
    initial.push_back(false);
    real.push_back(true);
    for (const AnalogChange &c : board.analogChanges())
      if (c.pin == p) changes.push_back(Change{c.time_ps / 1000, sig, false, c.driven ? c.volts : 0.0});
  }
  for (int port = 1; port <= kUartCount; ++port) {
    const auto &tx = board.uartTx(port);
    if (tx.empty()) continue;
    const size_t sig = names.size();
    names.push_back(uartName(port) + "_TX");
    initial.push_back(true);
    real.push_back(false);
    for (const auto &b : tx) {
      // Start bit, 8 data bits LSB first, stop bit: tenths of the frame.
      const uint64_t span = b.end_ps > b.time_ps ? b.end_ps - b.time_ps : 0;
      for (int bit = 0; bit < 10; ++bit) {
        const bool level = bit == 0 ? false : bit == 9 ? true : ((b.byte >> (bit - 1)) & 1u) != 0;
        changes.push_back(Change{(b.time_ps + span * static_cast<uint64_t>(bit) / 10) / 1000, sig, level, 0});
      }
    }
  }
  std::stable_sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) { return a.ns < b.ns; });
  // Every write is checked: a full disk must not pass for a short waveform.
  bool ok = std::fputs("$timescale 1ns $end\n$scope module board $end\n", out) >= 0;
  for (size_t i = 0; ok && i < names.size(); ++i)
    ok = std::fprintf(out, real[i] ? "$var real 64 %s %s $end\n" : "$var wire 1 %s %s $end\n", ident(i).c_str(),
                      names[i].c_str()) >= 0;
  ok = ok && std::fputs("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n", out) >= 0;
  std::vector<bool> current = initial;
  std::vector<double> volts(names.size(), 0.0);
  for (size_t i = 0; ok && i < names.size(); ++i)
    ok = (real[i] ? std::fprintf(out, "r0 %s\n", ident(i).c_str())
                  : std::fprintf(out, "%c%s\n", initial[i] ? '1' : '0', ident(i).c_str())) >= 0;
  ok = ok && std::fputs("$end\n", out) >= 0;
  uint64_t last = 0;
  for (size_t k = 0; ok && k < changes.size(); ++k) {
    const Change &c = changes[k];
    if (real[c.signal] ? volts[c.signal] == c.volts : current[c.signal] == c.level) continue;
    current[c.signal] = c.level;
    volts[c.signal] = c.volts;
    if (c.ns != last) {
      ok = std::fprintf(out, "#%llu\n", static_cast<unsigned long long>(c.ns)) >= 0;
      last = c.ns;
    }
    ok = ok && (real[c.signal] ? std::fprintf(out, "r%.9g %s\n", c.volts, ident(c.signal).c_str())
                               : std::fprintf(out, "%c%s\n", c.level ? '1' : '0', ident(c.signal).c_str())) >= 0;
  }
  ok = ok && std::fprintf(out, "#%llu\n", static_cast<unsigned long long>(board.timePs() / 1000)) >= 0;
  return ok && std::fflush(out) == 0 && !std::ferror(out);
}

bool writeVcd(const std::string &path, const Board &board, std::vector<Pin> pins, std::string *error) {
  std::FILE *out = std::fopen(path.c_str(), "w");
  if (!out) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = writeVcd(out, board, std::move(pins));
  const int err = errno;
  ok = std::fclose(out) == 0 && ok;
  if (!ok && error) *error = "cannot write " + path + ": " + std::strerror(err ? err : EIO);
  return ok;
}

}  // namespace boardsim
