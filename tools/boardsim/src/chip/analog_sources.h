// The outside analog sources of the board's pins (BoardOptions::analog and
// what the board sets later): each a voltage over simulated time, linear
// between its points. They are the outside world's, so a reset keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "boardsim/types.h"

namespace boardsim {

class AnalogSources {
 public:
  /// The options' sources (a pin named twice: the later one).
  explicit AnalogSources(const std::vector<AnalogSource> &sources);

  /// The voltage the source of `pin` gives at `ps` picoseconds after reset;
  /// nullopt for a pin without a source (or one that does not exist).
  std::optional<double> at(Pin pin, uint64_t ps) const;
  /// Whether `pin` has a source.
  bool has(Pin pin) const { return pin.port < kPortCount && pin.index < 16 && !points_[index(pin)].empty(); }
  /// From `ps` on, the source of `pin` holds `volts` (a step there): what it
  /// held later is dropped, what it held before stays. A pin that does not
  /// exist is ignored.
  void set(Pin pin, uint64_t ps, double volts);

 private:
  struct Point {
    uint64_t ps;
    double volts;
  };
  static constexpr size_t kPins = kPortCount * 16;
  static size_t index(Pin p) { return p.port * 16u + p.index; }
  std::array<std::vector<Point>, kPins> points_;  // per pin, in time order; empty: no source
};

}  // namespace boardsim
