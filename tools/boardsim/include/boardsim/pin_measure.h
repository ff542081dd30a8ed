// Frequency and duty of a digital signal over a window of time, from its
// level changes: what a frequency counter or a logic analyser shows for a
// pin. Free of the board, so that anything holding a list of edges (the
// scenario steps, a measuring option of the command line) can use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace boardsim {

/// One level change: the signal has `level` from time_ps on.
struct Edge {
  uint64_t time_ps = 0;
  bool level = false;
};

/// What measureEdges finds in a window.
struct PinMeasure {
  /// Complete periods, rising edge to rising edge, inside the window.
  uint32_t periods = 0;
  /// periods / (last rising edge - first rising edge); 0 without a period.
  double frequency_hz = 0.0;
  /// Time high within those periods over their length, in percent; without
  /// a period, the time high over the whole window (0 or 100 for a signal
  /// that never changed).
  double duty_percent = 0.0;
  /// Level changes inside the window, and the level at its start.
  uint32_t changes = 0;
  bool level_at_start = false;
};

/// Measures the signal over [from_ps, to_ps): `level_before` is its level
/// before the first of `edges` (which are in time order; changes to the level
/// the signal already has are ignored, edges outside the window only set the
/// level at its start). A window with from_ps >= to_ps measures nothing
/// (every count 0, the level at from_ps).
PinMeasure measureEdges(const std::vector<Edge> &edges, bool level_before, uint64_t from_ps, uint64_t to_ps);

/// "250.0 Hz over 25 periods, duty 25.00 %" or "no full period: 3 changes,
/// high 40.00 % of the window"; for messages.
std::string describeMeasure(const PinMeasure &m);

}  // namespace boardsim
