// One output stream for serial lines and pin lines in time order: what
// `boardsim --pins` writes on standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "boardsim/types.h"

namespace boardsim {

/// Merges the bytes of serial ports and pin lines into lines on one stream,
/// each line stamped "[%10.3f]" with the simulated time in ms of its first
/// byte (or of its pin change), lines in stamp order.
///
/// Order: by time to the picosecond; at equal times a pin line comes before
/// a serial byte, and bytes of different ports come in port order. With
/// that rule a pin line can go out as soon as it is reported (see pinLine).
///
/// Cuts: a serial line still open (no '\n' yet) when a pin line or another
/// port's byte comes before its next byte is ended with kCutMark and a line
/// end; its next byte starts a continuation line, stamped with that byte's
/// time and kContinuationMark in place of the space after the stamp. A '\r'
/// that ends an open line is written after the cut mark, so a terminal shows
/// the mark. With timestamps every line starts with a stamp the simulator
/// writes, so the character after it never comes from the firmware. Without
/// timestamps serial lines carry no stamp and continuations still do: a
/// serial line that starts with a stamp is a continuation, unless the
/// firmware prints stamps of its own.
///
/// Flushing: at every line end; after every byte with flush_each_byte. Held
/// bytes cost memory until the next pinLine or advanceTo (one run slice).
class MergedOutput {
 public:
  /// Ends a serial line that is cut: space, backslash (then the line end).
  static constexpr const char *kCutMark = " \\";
  /// Follows the stamp of a continuation line instead of a space.
  static constexpr char kContinuationMark = '+';

  struct Format {
    bool timestamps = false;       // stamp serial lines (pin lines always are)
    bool flush_each_byte = false;  // flush after every byte (--realtime)
  };

  /// Writes to out, which must outlive this object; never closes it.
  MergedOutput(std::FILE *out, Format format);

  /// A byte of port (1..kUartCount; others are ignored) whose frame starts at
  /// time_ps. Held until nothing that sorts before it can still come: until a
  /// pin line or an advanceTo later than its time.
  void serialByte(int port, uint64_t time_ps, uint8_t byte);

  /// A pin line: text is written after the stamp, then '\n'. Writes the held
  /// bytes earlier than time_ps first. Relies on the board's order of
  /// reports: every byte whose frame starts before a pin change is reported
  /// before it (and within one report batch all bytes come first), so a byte
  /// reported later starts no earlier than this change.
  void pinLine(uint64_t time_ps, const std::string &text);

  /// The board's time at the end of a run slice: nothing reported afterwards
  /// is earlier. Writes the held bytes earlier than time_ps; a byte at
  /// exactly time_ps stays held, as a pin change at that time may follow.
  void advanceTo(uint64_t time_ps);

  /// End of the run: writes every held byte and flushes. A line still open
  /// stays open (no line end is added), as the firmware left it.
  void finish();

 private:
  struct Held {
    uint64_t time_ps;
    uint8_t byte;
  };
  void writeUntil(uint64_t time_ps, bool inclusive);
  void writeByte(int port, uint64_t time_ps, uint8_t byte);
  void writeStamp(uint64_t time_ps, char after);
  void cut();

  std::FILE *out_;
  Format format_;
  std::deque<Held> held_[kUartCount + 1];
  int open_port_ = 0;                    // port whose line is open on the stream, 0 none
  bool cr_pending_ = false;              // the open line's last byte, '\r', not written yet
  bool continues_[kUartCount + 1] = {};  // the port's line was cut
};

}  // namespace boardsim
