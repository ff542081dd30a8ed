#include "frames.h"

#include <algorithm>
#include <cstring>

#include "protocol.h"

namespace boardsim::view {
namespace {

constexpr size_t kRowBytes = static_cast<size_t>(kLcdWidth) * 3;
constexpr size_t kPictureBytes = kRowBytes * kLcdHeight;

}  // namespace

std::vector<Rect> changedRects(const std::vector<uint8_t> &before, const std::vector<uint8_t> &now) {
  if (before.size() != kPictureBytes || now.size() != kPictureBytes) return {Rect{0, 0, kLcdWidth, kLcdHeight}};
  std::vector<Rect> rects;
  bool open = false;
  int lo = 0, hi = 0;  // columns of the open band, [lo, hi)
  for (int y = 0; y < kLcdHeight; ++y) {
    const uint8_t *a = before.data() + static_cast<size_t>(y) * kRowBytes;
    const uint8_t *b = now.data() + static_cast<size_t>(y) * kRowBytes;
    if (std::memcmp(a, b, kRowBytes) == 0) {
      open = false;
      continue;
    }
    int first = 0, last = kLcdWidth - 1;
    while (std::memcmp(a + first * 3, b + first * 3, 3) == 0) ++first;
    while (std::memcmp(a + last * 3, b + last * 3, 3) == 0) --last;
    if (!open) {
      rects.push_back(Rect{first, y, last + 1 - first, 1});
      lo = first;
      hi = last + 1;
      open = true;
      continue;
    }
    Rect &r = rects.back();
    lo = std::min(lo, first);
    hi = std::max(hi, last + 1);
    r.x = lo;
    r.width = hi - lo;
    r.height = y + 1 - r.y;
  }
  return rects;
}

std::string displayFrame(const std::vector<Rect> &rects, const std::vector<uint8_t> &now) {
  std::string out;
  size_t pixels = 0;
  for (const Rect &r : rects) pixels += static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
  out.reserve(4 + rects.size() * 8 + pixels * 3);
  put8(out, static_cast<unsigned>(Frame::Display));
  put8(out, 0);
  put16(out, static_cast<unsigned>(rects.size()));
  for (const Rect &r : rects) {
    put16(out, r.x);
    put16(out, r.y);
    put16(out, r.width);
    put16(out, r.height);
    for (int y = r.y; y < r.y + r.height; ++y) {
      const auto *row = reinterpret_cast<const char *>(now.data()) + static_cast<size_t>(y) * kRowBytes;
      out.append(row + static_cast<size_t>(r.x) * 3, static_cast<size_t>(r.width) * 3);
    }
  }
  return out;
}

void LitMeter::start(bool level, uint64_t time_ps) {
  low_ = !level;
  since_ps_ = window_ps_ = time_ps;
  lit_ps_ = 0;
  last_share_ = low_ ? 1.0 : 0.0;
}

void LitMeter::change(bool level, uint64_t time_ps) {
  time_ps = std::max(time_ps, since_ps_);
  if (low_) lit_ps_ += time_ps - since_ps_;
  since_ps_ = time_ps;
  low_ = !level;
}

double LitMeter::take(uint64_t now_ps) {
  now_ps = std::max(now_ps, since_ps_);
  const uint64_t lit = lit_ps_ + (low_ ? now_ps - since_ps_ : 0);
  if (now_ps > window_ps_) last_share_ = static_cast<double>(lit) / static_cast<double>(now_ps - window_ps_);
  window_ps_ = since_ps_ = now_ps;
  lit_ps_ = 0;
  return last_share_;
}

}  // namespace boardsim::view
