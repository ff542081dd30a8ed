#include "progress.h"

namespace boardsim {

std::string Progress::text(uint64_t time_ps, double factor) {
  char line[96];
  std::snprintf(line, sizeof line, "simulated %.3f s, %.2f x real time", static_cast<double>(time_ps) / 1e12, factor);
  return line;
}

void Progress::update(uint64_t time_ps, double host_s) {
  if (!enabled_ || host_s < kAfterSeconds || host_s - last_host_ < kEverySeconds) return;
  // The factor of the last stretch, so that a run that slows down shows it.
  const double factor = static_cast<double>(time_ps - last_ps_) / 1e12 / (host_s - last_host_);
  // "\r" and erase-to-end-of-line (ECMA-48 EL): the line is redrawn in place.
  std::fprintf(out_, "\rboardsim: %s\033[K", text(time_ps, factor).c_str());
  std::fflush(out_);
  shown_ = true;
  last_host_ = host_s;
  last_ps_ = time_ps;
}

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace boardsim
