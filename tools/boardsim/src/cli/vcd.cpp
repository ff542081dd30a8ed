#include "boardsim/vcd.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>

namespace boardsim {
namespace {

// Short VCD identifiers from the printable characters '!' to 'z'.
std::string ident(size_t n) {
  std::string id;
  do {
    id.push_back(static_cast<char>('!' + n % 90));
    n /= 90;
  } while (n);
  return id;
}

// Every pin of the chip when none is named: the header cannot wait to see
// which pins change.
std::vector<Pin> everyPinIfNone(std::vector<Pin> pins) {
  if (pins.empty())
    for (int port = 0; port < kPortCount; ++port)
      for (int index = 0; index < 16; ++index)
        pins.push_back(Pin{static_cast<uint8_t>(port), static_cast<uint8_t>(index)});
  return pins;
}

}  // namespace

VcdWriter::VcdWriter(LineSink out, const Board &board, std::vector<Pin> pins)
    : VcdWriter(
          std::move(out), board.timePs(), [&board](const Pin &p) { return board.pinLevel(p); },
          everyPinIfNone(std::move(pins))) {}

VcdWriter::VcdWriter(LineSink out, uint64_t start_ps, const LevelOf &level_of, std::vector<Pin> pins)
    : out_(std::move(out)) {
  std::sort(pins.begin(), pins.end());
  pins.erase(std::unique(pins.begin(), pins.end()), pins.end());
  pins_ = pins;
  line("$timescale 1ns $end\n$scope module board $end\n");
  for (size_t i = 0; i < pins_.size(); ++i) line("$var wire 1 " + ident(i) + " " + pins_[i].name() + " $end\n");
  for (int port = 1; port <= kUartCount; ++port)
    line("$var wire 1 " + ident(pins_.size() + static_cast<size_t>(port) - 1) + " " + uartName(port) + "_TX $end\n");
  std::copy_if(pins_.begin(), pins_.end(), std::back_inserter(analog_), hasAnalogOutput);
  volts_.assign(analog_.size(), 0.0);
  const size_t first_real = pins_.size() + kUartCount;
  for (size_t k = 0; k < analog_.size(); ++k)
    line("$var real 64 " + ident(first_real + k) + " " + analog_[k].name() + "_V $end\n");
  line("$upscope $end\n$enddefinitions $end\n");
  last_ns_ = start_ps / 1000;
  line("#" + std::to_string(last_ns_) + "\n$dumpvars\n");
  for (const Pin &p : pins_) level_.push_back(level_of(p));
  level_.resize(pins_.size() + kUartCount, true);  // a TX line idles high
  for (size_t i = 0; i < level_.size(); ++i) line(std::string(level_[i] ? "1" : "0") + ident(i) + "\n");
  for (size_t k = 0; k < analog_.size(); ++k) line("r0 " + ident(first_real + k) + "\n");
  line("$end\n");
}

void VcdWriter::line(const std::string &text) { out_(text.data(), text.size()); }

void VcdWriter::stamp(uint64_t ns) {
  // The board reports in time order; should a report come late, its change
  // is written at the latest time written, never before it: a dump's times
  // must not go backwards.
  if (ns <= last_ns_) return;
  last_ns_ = ns;
  line("#" + std::to_string(ns) + "\n");
}

void VcdWriter::writeChange(uint64_t ns, size_t signal, bool level) {
  if (level_[signal] == level) return;
  level_[signal] = level;
  stamp(ns);
  line(std::string(level ? "1" : "0") + ident(signal) + "\n");
  ++changes_;
}

void VcdWriter::writeHeldBefore(uint64_t ns) {
  for (;;) {
    // The earliest held edge of all ports.
    int next = -1;
    for (int p = 0; p < kUartCount; ++p)
      if (!held_[p].empty() && (next < 0 || held_[p].front().ns < held_[next].front().ns)) next = p;
    if (next < 0 || held_[next].front().ns >= ns) return;
    const Edge e = held_[next].front();
    held_[next].pop_front();
    writeChange(e.ns, pins_.size() + static_cast<size_t>(next), e.level);
  }
}

void VcdWriter::pinChange(const PinChange &c) {
  if (finished_) return;
  const auto it = std::lower_bound(pins_.begin(), pins_.end(), c.pin);
  if (it == pins_.end() || !(*it == c.pin)) return;
  const uint64_t ns = c.time_ps / 1000;
  writeHeldBefore(ns + 1);
  writeChange(ns, static_cast<size_t>(it - pins_.begin()), c.level);
}

void VcdWriter::analogChange(const AnalogChange &c) {
  if (finished_) return;
  const auto it = std::lower_bound(analog_.begin(), analog_.end(), c.pin);
  if (it == analog_.end() || !(*it == c.pin)) return;
  const size_t k = static_cast<size_t>(it - analog_.begin());
  const double volts = c.driven ? c.volts : 0.0;
  const uint64_t ns = c.time_ps / 1000;
  writeHeldBefore(ns + 1);
  if (volts_[k] == volts) return;
  volts_[k] = volts;
  stamp(ns);
  char value[40];
  std::snprintf(value, sizeof value, "r%.9g ", volts);
  line(value + ident(pins_.size() + kUartCount + k) + "\n");
  ++changes_;
}

void VcdWriter::uartByte(int port, const UartByte &b) {
  if (finished_ || port < 1 || port > kUartCount) return;
  // The frame in half bits: start bit, data bits LSB first (a ninth is 0),
  // stop bits; all bits of one length.
  const unsigned data_bits = b.data_bits, half_bits = 2 * (1 + data_bits) + b.stop_half_bits;
  const uint64_t span = b.end_ps > b.time_ps ? b.end_ps - b.time_ps : 0;
  auto at = [&](unsigned half) { return (b.time_ps + span * half / half_bits) / 1000; };
  std::deque<Edge> &held = held_[port - 1];
  held.push_back(Edge{at(0), false});
  for (unsigned bit = 0; bit < data_bits; ++bit) held.push_back(Edge{at(2 * (bit + 1)), ((b.byte >> bit) & 1u) != 0});
  held.push_back(Edge{at(2 * (1 + data_bits)), true});
}

void VcdWriter::advanceTo(uint64_t time_ps) {
  if (!finished_) writeHeldBefore(time_ps / 1000);
}

void VcdWriter::finish(uint64_t end_ps) {
  if (finished_) return;
  writeHeldBefore(UINT64_MAX);
  const uint64_t ns = std::max(end_ps / 1000, last_ns_);
  line("#" + std::to_string(ns) + "\n");
  finished_ = true;
}

bool writeVcd(std::FILE *out, const Board &board, std::vector<Pin> pins) {
  const std::vector<PinChange> &log = board.pinChanges();
  if (pins.empty())
    for (const PinChange &c : log)
      if (std::find(pins.begin(), pins.end(), c.pin) == pins.end()) pins.push_back(c.pin);
  // Before its first change a pin had the other level; one that never
  // changed has its level now.
  auto level_at_start = [&](const Pin &p) {
    for (const PinChange &c : log)
      if (c.pin == p) return !c.level;
    return board.pinLevel(p);
  };
  bool ok = true;
  VcdWriter writer([&](const char *text, size_t size) { ok = ok && std::fwrite(text, 1, size, out) == size; }, 0,
                   level_at_start, pins);
  // The bytes and the changes in the order the board reports them: every
  // byte whose frame starts before a change comes before it.
  size_t next[kUartCount + 1] = {};
  auto bytesBefore = [&](uint64_t ps) {
    for (int port = 1; port <= kUartCount; ++port)
      for (const auto &tx = board.uartTx(port); next[port] < tx.size() && tx[next[port]].time_ps <= ps; ++next[port])
        writer.uartByte(port, tx[next[port]]);
  };
  // The pins' changes and the voltages in time order, a voltage first at a
  // tie.
  const std::vector<AnalogChange> &analog = board.analogChanges();
  size_t a = 0;
  auto voltsBefore = [&](uint64_t ps) {
    for (; a < analog.size() && analog[a].time_ps < ps; ++a) {
      bytesBefore(analog[a].time_ps);
      writer.analogChange(analog[a]);
    }
  };
  for (const PinChange &c : log) {
    voltsBefore(c.time_ps + 1);
    bytesBefore(c.time_ps);
    writer.pinChange(c);
  }
  voltsBefore(UINT64_MAX);
  bytesBefore(UINT64_MAX);
  writer.finish(board.timePs());
  return ok && std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace boardsim
