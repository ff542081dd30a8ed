// What the page and the simulator say to each other over the view's
// WebSocket: control messages from the page as JSON text, parsed and
// checked here into commands; the board as the common STM32F407VE board
// wires its keys and LEDs; the binary frames the simulator sends. Free of
// sockets and of the engine, so the fuzz build links it alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boardsim/types.h"

namespace boardsim::view {

/// Longest control message accepted, in bytes. The longest real one (the
/// traced pin list, or a burst of typed bytes) is well under it; the
/// server closes a connection whose message is longer (WebSocket status
/// 1009) without reading the rest.
constexpr size_t kMaxMessageBytes = 4096;
/// Most bytes one serial message may carry (a paste is sent in pieces).
constexpr size_t kMaxSerialBytes = 256;
/// Most pins one trace may follow.
constexpr size_t kMaxTracedPins = 32;

/// The user LEDs D2 and D3, lit while their pin is low (anode to 3.3 V).
struct BoardLed {
  const char *name;
  Pin pin;
};
inline constexpr std::array<BoardLed, 2> kBoardLeds = {{{"D2", Pin{0, 6}}, {"D3", Pin{0, 7}}}};

/// What the page asks for.
struct Command {
  enum Kind : uint8_t {
    Run,     // run on; until_ms: pause when the board reaches that time
    Pause,   // hold the board where it is
    Step,    // one instruction (or the entry of a pending handler), then pause
    Reset,   // the board's reset button: the firmware starts again, time and RAM go on
    Speed,   // factor: simulated seconds per host second, 0 as fast as possible
    Key,     // key: pressed (down) or let go
    Force,   // pin: driven high or low from outside, or released (level none)
    Serial,  // bytes arriving on port's RX line, at the port's rate
    Trace,   // pins: the pins the page's logic trace follows (replaces the set)
    Record,  // on: start recording the person's actions, or stop and send the scenario
    Touch,   // the display's touch panel pressed (down) at x, y, or let go
  };
  enum Level : uint8_t { High, Low, Released };

  Kind kind = Pause;
  std::optional<double> until_ms;
  double factor = 0;
  const BoardKey *key = nullptr;
  bool down = false;
  Pin pin;
  Level level = Released;
  int port = 0;
  std::vector<uint8_t> bytes;
  std::vector<Pin> pins;
  bool on = false;
  int x = 0, y = 0;  // a touch's pixel of the panel upright
};

/// Parses one control message: a JSON object with a "type" naming the
/// command and its fields, checked for type and range (a key of the board,
/// a pin that exists, a serial port 1..6 with 1..kMaxSerialBytes bytes of
/// 0..255, a speed factor 0 or 1e-6..1e6, a time 0..1e12 ms, at most
/// kMaxTracedPins pins, each once). Unknown fields are refused too, so a
/// misspelt one is not silently ignored. False with *error (one line,
/// printable) on anything else: text longer than kMaxMessageBytes, not
/// JSON, not an object, an unknown type, a missing or wrong field.
bool parseCommand(std::string_view text, Command *out, std::string *error);

/// The first byte of each binary frame the simulator sends.
enum class Frame : uint8_t {
  /// The display: u16 count, then per rectangle u16 x, y, width, height and
  /// its width x height pixels as R, G, B bytes, rows top to bottom.
  Display = 1,
  /// Serial output: u8 port, u16 count of line starts, per start u32 offset
  /// into the bytes and f64 simulated ms of its byte, then the bytes.
  Serial = 2,
  /// Pin changes: u32 count, per change u8 port (0 = A), u8 pin, u8 level,
  /// u8 flags (1: the level the pin had at reset, not a change), f64
  /// simulated ns.
  Trace = 3,
};

}  // namespace boardsim::view
