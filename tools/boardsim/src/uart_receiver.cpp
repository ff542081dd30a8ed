// The receiving terminal of `--baud`: the TX line rebuilt from the frames a
// port sent, sampled at the receiver's own rate.
#include "boardsim/uart_receiver.h"

#include <cmath>
#include <limits>

namespace boardsim {
namespace {

constexpr uint64_t kPsPerSecond = 1'000'000'000'000ull;
constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

// Bit cells of a frame: start, data, then stop; in half bits, the frame's
// length.
int frameHalfBits(const UartByte &f) { return 2 * (1 + f.data_bits) + f.stop_half_bits; }

// Start of bit cell k (0 the start bit) of a frame.
uint64_t cellStart(const UartByte &f, int k) {
  const uint64_t span = f.end_ps - f.time_ps;
  return f.time_ps + span * 2u * static_cast<uint64_t>(k) / static_cast<uint64_t>(frameHalfBits(f));
}

// Level of bit cell k: the start bit low, data bits LSB first (a ninth is 0),
// stop bits high.
bool cellLevel(const UartByte &f, int k) {
  if (k == 0) return false;
  if (k <= f.data_bits) return k <= 8 && ((f.byte >> (k - 1)) & 1u) != 0;
  return true;
}

}  // namespace

UartReceiver::UartReceiver(uint32_t baud) : baud_(baud == 0 ? 1 : baud) {}

bool UartReceiver::level(uint64_t t) const {
  for (const UartByte &f : frames_) {
    if (t < f.time_ps) return true;  // idle before it
    if (t >= f.end_ps) continue;
    // The cell holding t: the last whose start is at or before it.
    const uint64_t span = f.end_ps - f.time_ps;
    int k = static_cast<int>((t - f.time_ps) * static_cast<uint64_t>(frameHalfBits(f)) / (2u * span));
    while (k > 0 && cellStart(f, k) > t) --k;
    while (k + 1 <= f.data_bits + 1 && cellStart(f, k + 1) <= t) ++k;
    return cellLevel(f, k);
  }
  return true;
}

bool UartReceiver::nextFallingEdge(uint64_t t, uint64_t *edge) const {
  for (const UartByte &f : frames_) {
    if (f.end_ps <= t) continue;
    // The frame's start (the line before it is high: idle or a stop bit),
    // then each data cell that goes low after a high one.
    for (int k = 0; k <= f.data_bits; ++k) {
      const bool falls = k == 0 || (!cellLevel(f, k) && cellLevel(f, k - 1));
      const uint64_t at = cellStart(f, k);
      if (falls && at >= t) {
        if (at >= known_ps_) return false;
        *edge = at;
        return true;
      }
    }
  }
  return false;
}

uint64_t UartReceiver::sampleTime(uint64_t edge, int half_bits) const {
  return edge + static_cast<uint64_t>(half_bits) * kPsPerSecond / (2u * baud_);
}

std::vector<UartReceiver::Byte> UartReceiver::decode() {
  std::vector<Byte> out;
  uint64_t edge = 0;
  while (nextFallingEdge(search_ps_, &edge)) {
    const uint64_t stop_sample = sampleTime(edge, 19);  // 9.5 bits after the edge
    if (stop_sample >= known_ps_) break;                // the line is not known that far yet
    const uint64_t start_sample = sampleTime(edge, 1);
    if (level(start_sample)) {
      search_ps_ = start_sample + 1;  // a glitch, not a start bit
      continue;
    }
    Byte b;
    for (int i = 0; i < 8; ++i) {
      if (level(sampleTime(edge, 3 + 2 * i))) b.byte = static_cast<uint8_t>(b.byte | (1u << i));
    }
    b.framing_error = !level(stop_sample);
    b.time_ps = stop_sample;
    for (const UartByte &f : frames_) {
      if (f.time_ps <= edge && edge < f.end_ps) b.cycle = f.cycle;
    }
    out.push_back(b);
    search_ps_ = stop_sample + 1;
  }
  // Frames that end before the search point hold no sample any more.
  while (!frames_.empty() && frames_.front().end_ps <= search_ps_) frames_.pop_front();
  return out;
}

std::vector<UartReceiver::Byte> UartReceiver::frame(const UartByte &sent) {
  frames_.push_back(sent);
  // The line is known to the end of this frame: the next starts no earlier.
  if (sent.end_ps > known_ps_) known_ps_ = sent.end_ps;
  return decode();
}

std::vector<UartReceiver::Byte> UartReceiver::advanceTo(uint64_t time_ps) {
  if (time_ps > known_ps_) known_ps_ = time_ps;
  return decode();
}

std::vector<UartReceiver::Byte> UartReceiver::finish() { return advanceTo(kForever); }

SerialTerminals::SerialTerminals(const std::vector<std::pair<int, uint32_t>> &rates, std::FILE *warnings)
    : receivers_(kUartCount + 1, UartReceiver(1)),
      has_(kUartCount + 1, false),
      warned_port_(kUartCount + 1, false),
      warnings_(warnings) {
  for (const auto &r : rates) {
    if (r.first < 1 || r.first > kUartCount || r.second == 0) continue;
    receivers_[static_cast<size_t>(r.first)] = UartReceiver(r.second);
    has_[static_cast<size_t>(r.first)] = true;
  }
}

SerialTerminals::Output SerialTerminals::wrap(Output out) {
  out_ = std::move(out);
  return [this](int port, const UartByte &sent) {
    if (port < 1 || port > kUartCount || !has_[static_cast<size_t>(port)]) {
      if (out_) out_(port, sent);
      return;
    }
    checkRate(port, sent);
    emit(port, receivers_[static_cast<size_t>(port)].frame(sent));
  };
}

void SerialTerminals::advanceTo(uint64_t time_ps) {
  for (int port = 1; port <= kUartCount; ++port)
    if (has_[static_cast<size_t>(port)]) emit(port, receivers_[static_cast<size_t>(port)].advanceTo(time_ps));
}

void SerialTerminals::finish() {
  for (int port = 1; port <= kUartCount; ++port)
    if (has_[static_cast<size_t>(port)]) emit(port, receivers_[static_cast<size_t>(port)].finish());
}

void SerialTerminals::emit(int port, const std::vector<UartReceiver::Byte> &bytes) {
  if (!out_) return;
  for (const UartReceiver::Byte &b : bytes) {
    UartByte u;
    u.cycle = b.cycle;
    u.time_ps = u.end_ps = b.time_ps;
    if (!b.framing_error) {
      u.byte = b.byte;
      out_(port, u);
      continue;
    }
    for (const char *m = kFramingMark; *m != '\0'; ++m) {
      u.byte = static_cast<uint8_t>(*m);
      out_(port, u);
    }
  }
}

void SerialTerminals::checkRate(int port, const UartByte &sent) {
  if (warned_port_[static_cast<size_t>(port)] || sent.end_ps <= sent.time_ps) return;
  const double sent_baud = frameHalfBits(sent) / 2.0 * static_cast<double>(kPsPerSecond) /
                           static_cast<double>(sent.end_ps - sent.time_ps);
  const double baud = receivers_[static_cast<size_t>(port)].baud();
  if (std::fabs(sent_baud - baud) <= kWarnApart * baud) return;
  warned_port_[static_cast<size_t>(port)] = true;
  char text[200];
  std::snprintf(text, sizeof text,
                "%s sends at %.0f baud, but --baud receives it at %.0f (%.1f %% apart): expect garbage and "
                "framing errors, shown as U+FFFD",
                uartName(port).c_str(), sent_baud, baud, 100.0 * std::fabs(sent_baud - baud) / baud);
  warned_.push_back(text);
  if (warnings_) std::fprintf(warnings_, "boardsim: %s\n", text);
}

}  // namespace boardsim
