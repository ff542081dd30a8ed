// The demo's pictures: one page of every shape kind in the four rotations
// and three pages of text on in-memory panels of their own sizes, then the
// display demo's panel pages (examples/tft/panel_pages.h) through its driver
// on the display controller model. Each page is drawn afresh by its
// function, so the demo and the golden-image tests render exactly the same
// pixels.
#ifndef CANVAS_DEMO_PAGES_H
#define CANVAS_DEMO_PAGES_H

#include <functional>
#include <vector>

#include "framebuffer.h"

namespace canvasdemo {

struct Page {
    const char *name;  // file name without ".png"
    std::function<Image()> render;
};

const std::vector<Page> &pages();

}  // namespace canvasdemo

#endif
