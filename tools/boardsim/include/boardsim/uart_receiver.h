// A receiving terminal on a serial port's TX line (`boardsim --baud
// PORT=N`): the line's waveform, rebuilt from the frames the port sent,
// sampled as an 8N1 receiver at N baud samples it, so that a port sending at
// another rate shows garbage and framing errors, as on a real terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "boardsim/types.h"

namespace boardsim {

/// One receiver, 8 data bits, no parity, 1 stop bit, at a fixed rate.
///
/// The line idles high; each frame the port sent (UartByte) is its start
/// bit, its data bits LSB first and its stop bits at the port's own bit time.
/// The receiver waits for a falling edge, checks the start bit half a bit
/// time (at its own rate) later (still high: a false start, it waits for the
/// next edge), samples each data bit in the middle of its bit time and the
/// stop bit 9.5 bit times after the edge: low there is a framing error. Then
/// it waits for the next falling edge, wherever that falls.
///
/// A byte is decoded once the line is known up to its stop-bit sample: up to
/// the end of the last frame given, or up to a time given to advanceTo (the
/// port sent nothing else before it). Its time is that of the stop-bit
/// sample, when a terminal has the byte.
class UartReceiver {
 public:
  struct Byte {
    uint64_t time_ps = 0;        // the stop bit's sample
    uint8_t byte = 0;            // the data bits sampled
    bool framing_error = false;  // the stop bit sampled low
    uint64_t cycle = 0;          // core cycle the frame holding its start edge began
  };

  /// @param baud the receiver's rate, 1 and up.
  explicit UartReceiver(uint32_t baud);

  /// The next frame the port sent: frames come in order, none starting
  /// before the previous one ended. Returns the bytes now decoded.
  std::vector<Byte> frame(const UartByte &sent);
  /// The port sent nothing else that starts before time_ps: returns the
  /// bytes whose every sample lies before it.
  std::vector<Byte> advanceTo(uint64_t time_ps);
  /// End of the line: it stays idle after the last frame. Returns the rest.
  std::vector<Byte> finish();

  uint32_t baud() const { return baud_; }

 private:
  bool level(uint64_t t) const;
  // The first falling edge at or after t, if the line is known there.
  bool nextFallingEdge(uint64_t t, uint64_t *edge) const;
  uint64_t sampleTime(uint64_t edge, int half_bits) const;
  std::vector<Byte> decode();

  uint32_t baud_;
  std::deque<UartByte> frames_;  // those that may still hold a sample
  uint64_t known_ps_ = 0;        // the line is known before this time
  uint64_t search_ps_ = 0;       // where the next falling edge is looked for
};

/// The receivers of `--baud PORT=N` between the board and the serial
/// outputs: bytes of a port with a receiver reach the output as it decodes
/// them, a framing error as kFramingMark; other ports' bytes pass as sent.
class SerialTerminals {
 public:
  /// Replaces the byte of a frame with a framing error: U+FFFD, the
  /// replacement character, in UTF-8 (what a terminal shows in its place).
  static constexpr const char *kFramingMark = "\xEF\xBF\xBD";
  /// Sent and received rates further apart than this fraction give the
  /// warning.
  static constexpr double kWarnApart = 0.01;

  /// @param rates port (1..kUartCount) and rate pairs; a later pair for a
  ///        port replaces an earlier one.
  /// @param warnings where the rate warning goes ("boardsim: " lines), or
  ///        nullptr for nowhere.
  SerialTerminals(const std::vector<std::pair<int, uint32_t>> &rates, std::FILE *warnings);

  using Output = std::function<void(int port, const UartByte &)>;
  /// A callback for Board::onUartByte that hands each byte to `out`: as
  /// sent, or, on a port with a receiver, each decoded byte (or each byte of
  /// the mark) with the time of its stop-bit sample in time_ps and end_ps.
  Output wrap(Output out);
  /// Nothing starting before time_ps is still to come on any port: passes on
  /// the bytes decoded before it. Call it before a pin line at that time and
  /// at the end of each run slice, so that merged output keeps its order.
  void advanceTo(uint64_t time_ps);
  /// End of the run: passes on every byte still held.
  void finish();

  /// Warnings given, one per port at most: the first frame of a port whose
  /// rate is more than kWarnApart away from its receiver's.
  const std::vector<std::string> &warnings() const { return warned_; }

 private:
  void emit(int port, const std::vector<UartReceiver::Byte> &bytes);
  void checkRate(int port, const UartByte &sent);

  std::vector<UartReceiver> receivers_;  // by port; baud 0: none
  std::vector<bool> has_;
  std::vector<bool> warned_port_;
  std::vector<std::string> warned_;
  std::FILE *warnings_;
  Output out_;
};

}  // namespace boardsim
