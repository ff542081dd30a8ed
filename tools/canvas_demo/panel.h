// The display demo's panel pages on the host: the demo's own driver
// (examples/tft/ili9341_tft.h) on the board simulator's display controller
// model, through a bus that calls the model directly instead of the FSMC.
// What the model shows is what the board's panel shows for the same page.
#ifndef CANVAS_DEMO_PANEL_H
#define CANVAS_DEMO_PANEL_H

#include <cstdint>

#include "framebuffer.h"
#include "ili9341.h"
#include "ili9341_tft.h"
#include "panel_pages.h"

namespace canvasdemo {

// The driver's bus on the model: each operation is the model's own.
struct ModelBus {
    boardsim::Ili9341 *panel = nullptr;
    void command(uint8_t code) { panel->command(code); }
    void data(uint16_t word) { panel->writeData(word); }
    uint16_t read() { return panel->readData(); }
    // The model has no clock, so there is nothing to wait for.
    void waitMs(uint16_t) {}
};

using ModelTft = Ili9341Tft<ModelBus>;

// The panel's visible picture as RGB565 (each 8-bit channel cut to its top
// bits, which gives back the frame memory while the panel shows it).
Image visibleImage(const boardsim::Ili9341 &panel);

// A controller model after power-on, the driver's begin(), then the page
// drawn as the display demo draws it; returns the visible picture.
Image renderPanelPage(const panelpages::Page &page);

}  // namespace canvasdemo

#endif
