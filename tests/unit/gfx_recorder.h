// A canvas driver for tests: records every pixel that reaches drawPixel, in
// order. The canvas's own writePixel forwards each write unchanged, so the
// record is also the sequence of writePixel calls. A pixel budget turns a
// runaway loop into a failed test instead of a hang.
#ifndef TAMSEL_TEST_GFX_RECORDER_H
#define TAMSEL_TEST_GFX_RECORDER_H

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "gfx_tft.h"

namespace gfxtest {

// A pixel as the canvas meant it: the 16-bit patterns read back as signed.
struct Pt {
  int x;
  int y;
  bool operator==(const Pt &o) const { return x == o.x && y == o.y; }
  bool operator<(const Pt &o) const { return x != o.x ? x < o.x : y < o.y; }
};
inline std::ostream &operator<<(std::ostream &os, const Pt &p) { return os << "(" << p.x << "," << p.y << ")"; }

struct Write {
  uint16_t x;
  uint16_t y;
  uint16_t color;
  Pt pt() const { return {static_cast<int16_t>(x), static_cast<int16_t>(y)}; }
};

struct PixelBudgetExceeded : std::runtime_error {
  PixelBudgetExceeded() : std::runtime_error("pixel budget exceeded: the call does not terminate") {}
};

class Recorder : public GFX_TFT {
 public:
  // keep = false counts the pixels without recording them.
  Recorder(int16_t w, int16_t h, size_t budget = 4'000'000, bool keep = true)
      : GFX_TFT(w, h), budget_(budget), keep_(keep) {}

  void drawPixel(uint16_t x, uint16_t y, uint16_t color) override {
    if (total >= budget_) {
      throw PixelBudgetExceeded();
    }
    ++total;
    if (keep_) {
      writes.push_back({x, y, color});
    }
  }
  void CursorXY(uint16_t x, uint16_t y) override { cursorCalls.emplace_back(x, y); }

  std::vector<Pt> points() const {
    std::vector<Pt> out;
    out.reserve(writes.size());
    for (const auto &w : writes) {
      out.push_back(w.pt());
    }
    return out;
  }
  // How often each pixel was written.
  std::map<Pt, int> counts() const {
    std::map<Pt, int> out;
    for (const auto &w : writes) {
      ++out[w.pt()];
    }
    return out;
  }
  void clear() {
    writes.clear();
    total = 0;
  }

  // The protected state a driver sees, for checks of the canvas's bookkeeping.
  int16_t physicalWidth() const { return WIDTH; }
  int16_t physicalHeight() const { return HEIGHT; }

  std::vector<Write> writes;
  size_t total = 0;  // pixels written, recorded or not
  std::vector<std::pair<uint16_t, uint16_t>> cursorCalls;

 private:
  size_t budget_;
  bool keep_;
};

// Runs of consecutive writes in one column going down (as fillRect and the
// circle fills produce them): column, first row, length.
struct Column {
  int x;
  int top;
  int height;
  bool operator==(const Column &o) const { return x == o.x && top == o.top && height == o.height; }
};
inline std::ostream &operator<<(std::ostream &os, const Column &c) {
  return os << "col " << c.x << " from " << c.top << " h " << c.height;
}
inline std::vector<Column> columns(const std::vector<Pt> &pts) {
  std::vector<Column> out;
  for (const Pt &p : pts) {
    if (!out.empty() && out.back().x == p.x && out.back().top + out.back().height == p.y) {
      ++out.back().height;
    } else {
      out.push_back({p.x, p.y, 1});
    }
  }
  return out;
}

// Runs of consecutive writes in one row going right: row, first and last column.
struct Span {
  int y;
  int x0;
  int x1;
  bool operator==(const Span &o) const { return y == o.y && x0 == o.x0 && x1 == o.x1; }
};
inline std::ostream &operator<<(std::ostream &os, const Span &s) {
  return os << "row " << s.y << ": " << s.x0 << ".." << s.x1;
}
inline std::vector<Span> spans(const std::vector<Pt> &pts) {
  std::vector<Span> out;
  for (const Pt &p : pts) {
    if (!out.empty() && out.back().y == p.y && out.back().x1 + 1 == p.x) {
      out.back().x1 = p.x;
    } else {
      out.push_back({p.y, p.x, p.x});
    }
  }
  return out;
}

}  // namespace gfxtest

#endif  // TAMSEL_TEST_GFX_RECORDER_H
