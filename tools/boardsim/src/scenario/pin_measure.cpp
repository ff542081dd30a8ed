#include "boardsim/pin_measure.h"

#include <cstdio>

namespace boardsim {

PinMeasure measureEdges(const std::vector<Edge> &edges, bool level_before, uint64_t from_ps, uint64_t to_ps) {
  PinMeasure m;
  bool level = level_before;
  size_t i = 0;
  for (; i < edges.size() && edges[i].time_ps <= from_ps; ++i) level = edges[i].level;
  m.level_at_start = level;
  if (from_ps >= to_ps) return m;
  // Periods run from one rising edge to the next, so a window that starts or
  // ends in the middle of a period does not bias the figures.
  bool have_rise = false;
  uint64_t first_rise = 0, last_rise = 0, high_in_periods = 0, high_total = 0, since = from_ps;
  uint64_t high_since_rise = 0;
  for (; i < edges.size() && edges[i].time_ps < to_ps; ++i) {
    const Edge &e = edges[i];
    if (e.level == level) continue;
    ++m.changes;
    if (level) {
      high_total += e.time_ps - since;
      if (have_rise) high_since_rise += e.time_ps - since;
    }
    if (e.level) {
      if (have_rise) {
        ++m.periods;
        high_in_periods += high_since_rise;
        last_rise = e.time_ps;
      } else {
        have_rise = true;
        first_rise = last_rise = e.time_ps;
      }
      high_since_rise = 0;
    }
    level = e.level;
    since = e.time_ps;
  }
  if (level) high_total += to_ps - since;
  if (m.periods > 0) {
    const double span = static_cast<double>(last_rise - first_rise);
    m.frequency_hz = m.periods / (span * 1e-12);
    m.duty_percent = 100.0 * static_cast<double>(high_in_periods) / span;
  } else {
    m.duty_percent = 100.0 * static_cast<double>(high_total) / static_cast<double>(to_ps - from_ps);
  }
  return m;
}

std::string describeMeasure(const PinMeasure &m) {
  char text[160];
  if (m.periods > 0)
    std::snprintf(text, sizeof text, "%.6g Hz over %u period%s, duty %.2f %%", m.frequency_hz, m.periods,
                  m.periods == 1 ? "" : "s", m.duty_percent);
  else
    std::snprintf(text, sizeof text, "no full period: %u change%s, high %.2f %% of the window", m.changes,
                  m.changes == 1 ? "" : "s", m.duty_percent);
  return text;
}

}  // namespace boardsim
