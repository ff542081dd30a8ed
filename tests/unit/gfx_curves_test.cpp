// Circles, quarter arcs, rounded rectangles and triangles: pixel sequences of
// the worked examples and the cover/once properties over ranges of sizes.
#include <algorithm>
#include <set>

#include "gfx_recorder.h"

namespace {

using gfxtest::Column;
using gfxtest::Pt;
using gfxtest::Recorder;
using gfxtest::Span;
using Pts = std::vector<Pt>;

Pts offset(const Pts &rel, int x0, int y0) {
  Pts out;
  for (const Pt &p : rel) {
    out.push_back({x0 + p.x, y0 + p.y});
  }
  return out;
}

std::set<Pt> asSet(const Pts &pts) { return {pts.begin(), pts.end()}; }

// --- circles -----------------------------------------------------------------

TEST(GfxCircle, RadiusTwoWriteSequence) {
  Recorder c(40, 40);
  c.drawCircle(10, 10, 2, 1);
  const Pts rel = {{0, 2}, {0, -2}, {2, 0},  {-2, 0},                                        // axis points
                   {1, 2}, {-1, 2}, {1, -2}, {-1, -2}, {2, 1}, {-2, 1}, {2, -1}, {-2, -1},   // step (1, 2)
                   {2, 1}, {-2, 1}, {2, -1}, {-2, -1}, {1, 2}, {-1, 2}, {1, -2}, {-1, -2}};  // step (2, 1)
  EXPECT_EQ(c.points(), offset(rel, 10, 10));
  EXPECT_EQ(asSet(c.points()).size(), 12u);
}

TEST(GfxCircle, DistinctPixelsOfSmallRadii) {
  struct Case {
    int16_t r;
    Pts rel;
    size_t writes;
  };
  const Case cases[] = {
      {0, {{0, 0}}, 4},
      {1, {{0, 1}, {0, -1}, {1, 0}, {-1, 0}}, 12},
      {3,
       {{0, 3},
        {0, -3},
        {3, 0},
        {-3, 0},
        {1, 3},
        {-1, 3},
        {1, -3},
        {-1, -3},
        {3, 1},
        {-3, 1},
        {3, -1},
        {-3, -1},
        {2, 2},
        {-2, 2},
        {2, -2},
        {-2, -2}},
       20},
      // A negative radius draws only the four axis points of its magnitude.
      {-2, {{0, -2}, {0, 2}, {-2, 0}, {2, 0}}, 4},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.r);
    Recorder c(40, 40);
    c.drawCircle(20, 20, k.r, 1);
    EXPECT_EQ(asSet(c.points()), asSet(offset(k.rel, 20, 20)));
    EXPECT_EQ(c.writes.size(), k.writes);
  }
}

TEST(GfxCircle, QuarterArcOfRadiusFour) {
  Recorder c(40, 40);
  c.drawCircleHelper(10, 10, 4, 1, 1);
  EXPECT_EQ(c.points(), offset(Pts{{-4, -1}, {-1, -4}, {-3, -2}, {-2, -3}, {-3, -3}, {-3, -3}}, 10, 10));
}

TEST(GfxCircle, QuarterArcsEachCornerAndAllTogether) {
  for (int16_t r = 0; r <= 25; ++r) {
    SCOPED_TRACE(r);
    Recorder whole(100, 100), all(100, 100), none(100, 100);
    whole.drawCircle(50, 50, r, 1);
    all.drawCircleHelper(50, 50, r, 15, 1);
    none.drawCircleHelper(50, 50, r, 0, 1);
    EXPECT_TRUE(none.writes.empty());
    std::set<Pt> expected = asSet(whole.points());
    if (r >= 2) {
      for (const Pt axis : {Pt{50, 50 + r}, Pt{50, 50 - r}, Pt{50 + r, 50}, Pt{50 - r, 50}}) {
        expected.erase(axis);
      }
    } else if (r == 0) {
      expected.clear();
    }
    EXPECT_EQ(asSet(all.points()), expected);

    // The four corners split the arc by quadrant.
    const struct {
      uint8_t bit;
      int sx, sy;
    } quadrants[] = {{1, -1, -1}, {2, 1, -1}, {4, 1, 1}, {8, -1, 1}};
    for (const auto &q : quadrants) {
      Recorder one(100, 100);
      one.drawCircleHelper(50, 50, r, q.bit, 1);
      for (const Pt &p : one.points()) {
        EXPECT_TRUE((p.x - 50) * q.sx >= 0 && (p.y - 50) * q.sy >= 0) << int{q.bit} << " " << p;
      }
    }
  }
}

TEST(GfxCircle, FillColumnsOfRadiusFourInCallOrder) {
  Recorder halves(40, 40);
  halves.fillCircleHelper(10, 10, 4, 3, 0, 1);
  const std::vector<Column> expected = {{11, 6, 9}, {9, 6, 9}, {12, 7, 7}, {8, 7, 7},
                                        {14, 9, 3}, {6, 9, 3}, {13, 7, 7}, {7, 7, 7}};
  EXPECT_EQ(gfxtest::columns(halves.points()), expected);

  Recorder right(40, 40);
  right.fillCircleHelper(10, 10, 4, 1, 0, 1);
  EXPECT_EQ(gfxtest::columns(right.points()), (std::vector<Column>{{11, 6, 9}, {12, 7, 7}, {14, 9, 3}, {13, 7, 7}}));

  // delta stretches every column downwards.
  Recorder stretched(40, 40);
  stretched.fillCircleHelper(10, 10, 4, 2, 3, 1);
  EXPECT_EQ(gfxtest::columns(stretched.points()), (std::vector<Column>{{9, 6, 12}, {8, 7, 10}, {6, 9, 6}, {7, 7, 10}}));

  Recorder circle(40, 40);
  circle.fillCircle(10, 10, 4, 1);
  auto cols = gfxtest::columns(circle.points());
  ASSERT_FALSE(cols.empty());
  EXPECT_EQ(cols.front(), (Column{10, 6, 9}));  // the centre column first
  cols.erase(cols.begin());
  EXPECT_EQ(cols, expected);
}

TEST(GfxCircle, SmallFills) {
  Recorder zero(20, 20);
  zero.fillCircle(5, 5, 0, 1);
  EXPECT_EQ(zero.points(), (Pts{{5, 5}}));

  Recorder one(20, 20);
  one.fillCircle(5, 5, 1, 1);
  EXPECT_EQ(asSet(one.points()), asSet({{5, 4}, {5, 5}, {5, 6}, {4, 5}, {6, 5}}));
  EXPECT_EQ(one.writes.size(), 5u);

  Recorder two(20, 20);
  two.fillCircle(5, 5, 2, 1);
  std::set<Pt> square;
  for (int x = 3; x <= 7; ++x) {
    for (int y = 3; y <= 7; ++y) {
      square.insert({x, y});
    }
  }
  for (const Pt corner : {Pt{3, 3}, Pt{7, 3}, Pt{3, 7}, Pt{7, 7}}) {
    square.erase(corner);
  }
  EXPECT_EQ(asSet(two.points()), square);
  EXPECT_EQ(two.writes.size(), 21u);
}

TEST(GfxCircle, FillWritesEachPixelOnceAndCoversTheOutline) {
  for (int16_t r = 0; r <= 60; ++r) {
    SCOPED_TRACE(r);
    Recorder fill(200, 200), outline(200, 200);
    fill.fillCircle(100, 100, r, 1);
    outline.drawCircle(100, 100, r, 1);
    const auto counts = fill.counts();
    for (const auto &[p, n] : counts) {
      ASSERT_EQ(n, 1) << p;
      ASSERT_LE((p.x - 100) * (p.x - 100) + (p.y - 100) * (p.y - 100), (r + 1) * (r + 1)) << p;
    }
    for (const Pt &p : outline.points()) {
      ASSERT_EQ(counts.count(p), 1u) << p;
    }
  }
}

// --- rounded rectangles ------------------------------------------------------

TEST(GfxRoundRect, RadiusIsClampedToHalfTheShorterSide) {
  struct Case {
    int16_t w, h, r, clamped;
  };
  const Case cases[] = {{12, 8, 10, 4}, {8, 12, 10, 4}, {7, 7, 5, 3}, {12, 8, 4, 4}, {12, 8, 2, 2}, {1, 9, 3, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " r " << k.r);
    Recorder given(40, 40), explicitR(40, 40);
    given.drawRoundRect(2, 3, k.w, k.h, k.r, 1);
    explicitR.drawRoundRect(2, 3, k.w, k.h, k.clamped, 1);
    EXPECT_EQ(given.points(), explicitR.points());
    Recorder fg(40, 40), fe(40, 40);
    fg.fillRoundRect(2, 3, k.w, k.h, k.r, 1);
    fe.fillRoundRect(2, 3, k.w, k.h, k.clamped, 1);
    EXPECT_EQ(fg.points(), fe.points());
  }
  // 12 x 8 with r 4: the top edge runs from x + 4 over w - 8 columns.
  Recorder c(40, 40);
  c.drawRoundRect(0, 0, 12, 8, 10, 1);
  const Pts pts = c.points();
  ASSERT_GE(pts.size(), 4u);
  EXPECT_EQ(Pts(pts.begin(), pts.begin() + 4), (Pts{{4, 0}, {5, 0}, {6, 0}, {7, 0}}));
}

TEST(GfxRoundRect, RadiusZeroIsThePlainOutline) {
  Recorder round(40, 40), plain(40, 40);
  round.drawRoundRect(3, 4, 9, 6, 0, 1);
  plain.drawRect(3, 4, 9, 6, 1);
  EXPECT_EQ(round.points(), plain.points());
}

TEST(GfxRoundRect, FillStaysInsideOnceAndCoversTheOutline) {
  for (int16_t w = 1; w <= 14; ++w) {
    for (int16_t h = 1; h <= 14; ++h) {
      for (int16_t r = 0; r <= 8; ++r) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " r " << r);
        Recorder fill(60, 60), outline(60, 60);
        fill.fillRoundRect(10, 20, w, h, r, 1);
        const auto counts = fill.counts();
        for (const auto &[p, n] : counts) {
          ASSERT_EQ(n, 1) << p;
          ASSERT_TRUE(p.x >= 10 && p.x < 10 + w && p.y >= 20 && p.y < 20 + h) << p;
        }
        if (w >= 3 && h >= 3) {
          outline.drawRoundRect(10, 20, w, h, r, 1);
          for (const Pt &p : outline.points()) {
            ASSERT_EQ(counts.count(p), 1u) << p;
          }
        }
      }
    }
  }
}

// --- triangles -----------------------------------------------------------------

struct TriangleCase {
  int16_t x[3], y[3];
  std::vector<Span> rows;
};

TEST(GfxTriangle, RowSpansForEveryVertexOrder) {
  const TriangleCase cases[] = {
      {{0, 4, 0}, {0, 2, 4}, {{0, 0, 0}, {1, 0, 2}, {2, 0, 4}, {3, 0, 2}, {4, 0, 0}}},
      {{0, 6, 3}, {0, 0, 3}, {{0, 0, 6}, {1, 1, 5}, {2, 2, 4}, {3, 3, 3}}},  // flat top
      {{3, 0, 6}, {0, 3, 3}, {{0, 3, 3}, {1, 2, 4}, {2, 1, 5}, {3, 0, 6}}},  // flat bottom
      {{5, 1, 8}, {2, 2, 2}, {{2, 1, 8}}},                                   // one row
      {{4, 4, 4}, {4, 4, 4}, {{4, 4, 4}}},                                   // one pixel
      {{2, 2, 2}, {1, 3, 6}, {{1, 2, 2}, {2, 2, 2}, {3, 2, 2}, {4, 2, 2}, {5, 2, 2}, {6, 2, 2}}},
  };
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (size_t n = 0; n < std::size(cases); ++n) {
    const TriangleCase &k = cases[n];
    for (const auto &o : orders) {
      SCOPED_TRACE(testing::Message() << "case " << n << " order " << o[0] << o[1] << o[2]);
      Recorder c(20, 20);
      c.fillTriangle(k.x[o[0]], k.y[o[0]], k.x[o[1]], k.y[o[1]], k.x[o[2]], k.y[o[2]], 1);
      EXPECT_EQ(gfxtest::spans(c.points()), k.rows);
    }
  }
}

TEST(GfxTriangle, PartlyOutsideDrawsTheVisiblePartOfEachRow) {
  // The same triangle far inside a large canvas gives the unclipped rows.
  const int16_t xs[3] = {-7, 26, 3}, ys[3] = {-4, 5, 14};
  Recorder big(400, 400);
  big.fillTriangle(xs[0] + 100, ys[0] + 100, xs[1] + 100, ys[1] + 100, xs[2] + 100, ys[2] + 100, 1);
  std::vector<Span> expected;
  for (const Span &s : gfxtest::spans(big.points())) {
    const Span moved{s.y - 100, std::max(s.x0 - 100, 0), std::min(s.x1 - 100, 19)};
    if (moved.y >= 0 && moved.y < 10 && moved.x0 <= moved.x1) {
      expected.push_back(moved);
    }
  }
  ASSERT_FALSE(expected.empty());
  Recorder c(20, 10);
  c.fillTriangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], 1);
  EXPECT_EQ(gfxtest::spans(c.points()), expected);
  for (const Pt &p : c.points()) {
    ASSERT_TRUE(p.x >= 0 && p.x < 20 && p.y >= 0 && p.y < 10) << p;
  }
}

TEST(GfxTriangle, OutlineIsThreeLinesInOrder) {
  Recorder tri(40, 40), lines(40, 40);
  tri.drawTriangle(1, 2, 9, 5, 4, 12, 1);
  lines.drawLine(1, 2, 9, 5, 1);
  lines.drawLine(9, 5, 4, 12, 1);
  lines.drawLine(4, 12, 1, 2, 1);
  EXPECT_EQ(tri.points(), lines.points());
}

}  // namespace
