// Outside analog sources: voltages over time, point by point.
#include "chip/analog_sources.h"

#include <algorithm>

namespace boardsim {
namespace {

bool exists(Pin p) { return p.port < kPortCount && p.index < 16; }

}  // namespace

AnalogSources::AnalogSources(const std::vector<AnalogSource> &sources) {
  for (const AnalogSource &s : sources) {
    if (!exists(s.pin)) continue;
    std::vector<Point> &points = points_[index(s.pin)];
    points.clear();
    for (const AnalogPoint &p : s.points) points.push_back(Point{msToPs(p.at_ms), p.volts});
    // A stable sort keeps the given order of points at one time: a step.
    std::stable_sort(points.begin(), points.end(), [](const Point &a, const Point &b) { return a.ps < b.ps; });
  }
}

std::optional<double> AnalogSources::at(Pin pin, uint64_t ps) const {
  if (!exists(pin)) return std::nullopt;
  const std::vector<Point> &points = points_[index(pin)];
  if (points.empty()) return std::nullopt;
  // The first point after ps; at a step's time the later point holds.
  const auto after =
      std::upper_bound(points.begin(), points.end(), ps, [](uint64_t t, const Point &p) { return t < p.ps; });
  if (after == points.begin()) return points.front().volts;
  const Point &before = *(after - 1);
  if (after == points.end() || before.ps == ps) return before.volts;
  const double f = static_cast<double>(ps - before.ps) / static_cast<double>(after->ps - before.ps);
  return before.volts + (after->volts - before.volts) * f;
}

void AnalogSources::set(Pin pin, uint64_t ps, double volts) {
  if (!exists(pin)) return;
  std::vector<Point> &points = points_[index(pin)];
  const std::optional<double> held = at(pin, ps);
  points.erase(std::upper_bound(points.begin(), points.end(), ps, [](uint64_t t, const Point &p) { return t < p.ps; }),
               points.end());
  // What held up to ps stays: the ramp towards a dropped point ends there.
  if (held && (points.empty() || points.back().ps != ps || points.back().volts != *held))
    points.push_back(Point{ps, *held});
  points.push_back(Point{ps, volts});
}

}  // namespace boardsim
