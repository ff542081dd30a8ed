// When the display demo (main.cpp) draws each page of panel_pages.h, in
// milliseconds of simulated or real time since reset (millis()), so a test
// can take the panel's picture of every page at a known time.
//
// Page k starts drawing at pageStartMs(k) and is complete by
// pageShownMs(k), where it stays until pageStartMs(k + 1). The demo prints
// each page's drawing time on USART1 and says "late" when a page took longer
// than kDrawBudgetMs, in which case its picture at pageShownMs(k) may be
// unfinished. After the last page it idles, showing that page for good.
#ifndef TFT_DEMO_SCHEDULE_H
#define TFT_DEMO_SCHEDULE_H

#include <cstddef>
#include <cstdint>

namespace tftdemo {

/// The first page starts after the controller's start-up (about 240 ms).
constexpr uint32_t kFirstPageMs = 300;
/// One page every half second.
constexpr uint32_t kPagePeriodMs = 500;
/// Time a page may take to draw and still be complete at pageShownMs.
constexpr uint32_t kDrawBudgetMs = 400;

/// When page k starts drawing.
constexpr uint32_t pageStartMs(size_t k) { return kFirstPageMs + static_cast<uint32_t>(k) * kPagePeriodMs; }
/// A time at which page k is on the panel, complete: 50 ms before the next
/// page starts.
constexpr uint32_t pageShownMs(size_t k) { return pageStartMs(k) + kPagePeriodMs - 50; }

static_assert(kDrawBudgetMs < kPagePeriodMs - 50, "a page in budget is done before its picture");

}  // namespace tftdemo

#endif  // TFT_DEMO_SCHEDULE_H
