// The demo's pictures: one page of every shape kind in the four rotations
// and three pages of text. Each page is drawn afresh by its function, so the
// demo and the golden-image tests render exactly the same pixels.
#ifndef CANVAS_DEMO_PAGES_H
#define CANVAS_DEMO_PAGES_H

#include <vector>

#include "framebuffer.h"

namespace canvasdemo {

struct Page {
    const char *name;  // file name without ".png"
    Image (*render)();
};

const std::vector<Page> &pages();

}  // namespace canvasdemo

#endif
