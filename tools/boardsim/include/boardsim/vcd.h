// A value change dump (GTKWave, PulseView) of pins, the voltages the DAC
// drives on its pins, and serial TX lines, written while the run goes: the
// header and the levels when it starts, then each change as the board
// reports it, so that a dump cut after any whole line is valid up to there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "boardsim/board.h"

namespace boardsim {

class VcdWriter {
 public:
  /// Receives the dump one whole line at a time (its '\n' included).
  using LineSink = std::function<void(const char *text, size_t size)>;

  /// Writes the header to out at once: a signal for each pin of `pins` in
  /// pin order (every pin of the chip when empty), then one for each serial
  /// port's TX line ("USART1_TX"), then a real one for each of the pins a
  /// block can drive a voltage onto (hasAnalogOutput: "PA4_V"); the dump of
  /// their levels now (the pins' from board, the TX lines idle high, the
  /// voltages 0) at the board's time. Times are in nanoseconds.
  VcdWriter(LineSink out, const Board &board, std::vector<Pin> pins);

  /// A pin change (Board::onPinChange); changes of pins not dumped are
  /// ignored. Writes the TX line changes held from before it first.
  void pinChange(const PinChange &c);
  /// A voltage driven onto a dumped pin (Board::onAnalogChange): its real
  /// signal's new value, 0 when released.
  void analogChange(const AnalogChange &c);
  /// A byte a port sent, as its frame starts (Board::onUartByte): its start
  /// bit, data bits and stop bits become changes of the port's TX line, held
  /// until nothing earlier can still come.
  void uartByte(int port, const UartByte &b);
  /// The board's time at the end of a run slice: nothing reported later is
  /// earlier, so the changes held from before it are written.
  void advanceTo(uint64_t time_ps);
  /// End of the run at end_ps: every held change, then end_ps as the last
  /// time. Nothing is written afterwards.
  void finish(uint64_t end_ps);

  /// Changes written so far (pins and TX lines).
  uint64_t changes() const { return changes_; }

  /// A pin's level when the dump starts.
  using LevelOf = std::function<bool(const Pin &)>;
  /// The same for a dump that starts at start_ps with the pins at the levels
  /// level_of tells (a dump made after the run, from its logs); `pins` as
  /// they are, none when empty.
  VcdWriter(LineSink out, uint64_t start_ps, const LevelOf &level_of, std::vector<Pin> pins);

 private:
  struct Edge {
    uint64_t ns;
    bool level;
  };
  void writeHeldBefore(uint64_t ns);
  void writeChange(uint64_t ns, size_t signal, bool level);
  /// The time line for a change at ns (never before the last one written).
  void stamp(uint64_t ns);
  void line(const std::string &text);

  LineSink out_;
  std::vector<Pin> pins_;
  std::vector<bool> level_;            // per signal: pins first, then the TX lines
  std::vector<Pin> analog_;            // the dumped pins with a real signal, after the TX lines
  std::vector<double> volts_;          // their values
  std::deque<Edge> held_[kUartCount];  // TX line changes not written yet, by port
  uint64_t last_ns_ = 0;
  uint64_t changes_ = 0;
  bool finished_ = false;
};

/// The dump of a finished run from the board's logs (Board::pinChanges,
/// analogChanges and uartTx, each at most BoardOptions::log_limit long): what a VcdWriter fed
/// during the run writes, but of the pins that changed when `pins` is
/// empty, each at the level before its first change at time 0. For a run
/// that keeps its logs (a scenario); the command streams. False when a write
/// to out fails (errno and the stream's error flag tell why).
bool writeVcd(std::FILE *out, const Board &board, std::vector<Pin> pins);

}  // namespace boardsim
