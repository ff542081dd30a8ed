// Simulated time from core cycles, stretch by stretch.
#include "engine/time_base.h"

#include <algorithm>

namespace boardsim {
namespace {
constexpr uint64_t kPsPerSecond = 1000000000000ull;
}

void TimeBase::reset(uint32_t hz) { stretches_.assign(1, Stretch{0, 0, hz}); }

void TimeBase::change(uint64_t cycle, uint32_t hz) {
  if (hz == this->hz()) return;
  if (stretches_.back().cycle == cycle) {
    stretches_.back().hz = hz;
  } else {
    stretches_.push_back(Stretch{cycle, psAt(cycle), hz});
  }
}

uint64_t TimeBase::psAt(uint64_t cycle) const {
  auto it = std::upper_bound(stretches_.begin(), stretches_.end(), cycle,
                             [](uint64_t c, const Stretch &s) { return c < s.cycle; });
  const Stretch &s = it == stretches_.begin() ? stretches_.front() : *(it - 1);
  const unsigned __int128 d = static_cast<unsigned __int128>(cycle - std::min(cycle, s.cycle)) * kPsPerSecond;
  return s.ps + static_cast<uint64_t>(d / s.hz);
}

uint64_t TimeBase::cycleOfPs(uint64_t ps) const {
  auto it =
      std::upper_bound(stretches_.begin(), stretches_.end(), ps, [](uint64_t p, const Stretch &s) { return p < s.ps; });
  const Stretch &s = it == stretches_.begin() ? stretches_.front() : *(it - 1);
  const unsigned __int128 num = static_cast<unsigned __int128>(ps - std::min(ps, s.ps)) * s.hz + (kPsPerSecond - 1);
  return s.cycle + static_cast<uint64_t>(num / kPsPerSecond);
}

uint64_t TimeBase::cycleAtPs(uint64_t ps, uint64_t now) const {
  const Stretch &s = stretches_.back();
  const uint64_t base = std::max(now, s.cycle);
  const uint64_t base_ps = psAt(base);
  if (ps <= base_ps) return base;
  const unsigned __int128 num = static_cast<unsigned __int128>(ps - base_ps) * s.hz + (kPsPerSecond - 1);
  return base + static_cast<uint64_t>(num / kPsPerSecond);
}

}  // namespace boardsim
