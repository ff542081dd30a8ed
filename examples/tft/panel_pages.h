// The demo's pages, drawn through any canvas: one source for the display
// demo on the board (examples/tft) and the canvas demo on the host
// (tools/canvas_demo), whose pictures are the reference for the board's.
// Nothing here allocates.
#ifndef TFT_PANEL_PAGES_H
#define TFT_PANEL_PAGES_H

#include <cstddef>
#include <cstdint>

#include "gfx_tft.h"

namespace panelpages {

/// One page of the panel (240 x 320 at rotation 0).
struct Page {
  const char *name;  ///< its reference picture: tests/canvas/golden/<name>.png
  uint8_t rotation;  ///< the canvas rotation it is drawn in
  void (*draw)(GFX_TFT &g);
};

/// The pages in the order the display demo shows them: the shapes at
/// rotations 0 to 3, then the built-in font's codes, its sizes, and the
/// proportional fonts.
constexpr size_t kPageCount = 7;
extern const Page kPages[kPageCount];

/// Sets the page's rotation and every text setting to a known state (no
/// proportional font, size 1, white transparent text, wrap on, the older
/// code layout, cursor at the top left), then draws it; each page covers the
/// whole panel first, so the result does not depend on what was shown before.
void drawPage(GFX_TFT &g, const Page &page);

// ---- pieces the host's own pages share ---------------------------------------

/// Sixteen cells of shapes over the whole logical area: the rotation's
/// number, single pixels, lines, runs, rectangles, circles, arcs, rounded
/// rectangles, triangles and bitmaps, framed along the edges.
void drawShapes(GFX_TFT &g);
/// Diagonal stripes over the whole logical area, a background that shows
/// whether text is transparent.
void stripes(GFX_TFT &g);
/// Text sizes 1 to 3 with a background (labelled on_bg) and without
/// (labelled clear), stretched sizes, wrapping on and off from x = wrap_x,
/// and line ends, on stripes(); the cursor and text settings left as the
/// last line set them.
void textSizesOnStripes(GFX_TFT &g, const char *on_bg, const char *clear, uint16_t wrap_x);
/// The 256 codes of the built-in font as a 16 x 16 grid with its hex
/// labels, 138 x 182 pixels from (x0, y0), in the code layout cp437 picks.
/// Leaves the layout at the older one (cp437 false).
void fontGrid(GFX_TFT &g, int16_t x0, int16_t y0, bool cp437);
/// DejaVu Sans 9 and 12 paragraphs, scaled text, and lines centred and
/// right-aligned by their measured boxes, on black, for a 320 x 240 area.
void drawTextFonts(GFX_TFT &g);

}  // namespace panelpages

#endif  // TFT_PANEL_PAGES_H
