/// @file
/// GFX_TFT: an abstract drawing surface for displays with 16-bit colour
/// (RGB565, see Colors.h). It keeps no pixel memory and knows no controller: a
/// display driver derives from it and supplies drawPixel; every line, shape
/// and character ends in writePixel, which by default calls drawPixel. Being a
/// Print, the canvas renders print/println as text at its text cursor.
///
/// A driver must supply drawPixel(x, y, color) and must discard pixels outside
/// its logical area: coordinates arrive as the 16-bit patterns of signed values
/// (-1 arrives as 65535), so comparing them unsigned against the logical width
/// and height rejects negative ones too. It may override writePixel (to see
/// every pixel of every shape), setRotation (to program the scan direction; it
/// must leave _width, _height and rotation as the canvas's own does), fillScreen
/// and CursorXY. Everything else is bound statically: a driver's own fillRect or
/// drawFastHLine does not change what the other operations call.
///
/// Coordinates: (0, 0) is the top-left pixel, x grows to the right and y down.
/// The only clipping is in drawFastHLine and in the built-in font's whole-cell
/// test; everything else hands its pixels to drawPixel.
///
/// Coordinate range. Coordinates and sizes are int16_t and every intermediate
/// coordinate wraps modulo 65536 when it is stored, as int16_t arithmetic does.
/// Arguments whose derived ends (x + w - 1 and the like) stay within
/// -32768..32766 are the supported range. Beyond it the outcome is still
/// defined and every operation terminates:
///   - an end coordinate that passes 32767 wraps round to -32768 like any other
///     intermediate, so such a shape can reappear from the far side of the
///     coordinate space;
///   - every pixel loop counts in 32 bits between its 16-bit ends, so a line or
///     a triangle row range ending at 32767 is drawn up to and including 32767
///     and stops (at most 65536 steps per loop);
///   - fillRect columns at and beyond 32768 continue as their 16-bit patterns,
///     which lie outside every display.
/// A fillTriangle row wider than 32767 pixels is still drawn across the
/// visible area: its span is clipped at column 0 before its width is formed, so
/// the width never wraps.
#ifndef TAMSEL_GFX_TFT_H
#define TAMSEL_GFX_TFT_H

#include <cstddef>
#include <cstdint>

#include "Colors.h"
#include "STM32.h"
#include "gfxfont.h"
#include "print.h"

/// The canvas: shapes, bitmaps and text on a display that a derived driver
/// supplies through drawPixel; see gfx_tft.h for the driver's part and the
/// coordinate range.
class GFX_TFT : public Print {
 public:
  /// w and h are the physical width and height at rotation 0. Calls no
  /// virtual operation and does not address the display. Starts at
  /// rotation 0, cursor (0, 0), the built-in font at size 1, text colour
  /// and background 0xFFFF (so transparent white text), wrap on and the
  /// older code layout (cp437 false).
  GFX_TFT(int16_t w, int16_t h);

  // Drawing entry points a driver plugs into (virtual slots 2 to 6, after
  // Print's two write slots).

  /// The driver's pixel write. It must discard pixels outside the logical
  /// area: coordinates arrive as the 16-bit patterns of signed values.
  virtual void drawPixel(uint16_t x, uint16_t y, uint16_t color) = 0;
  /// Every pixel of every shape and character goes through here; calls
  /// drawPixel. A driver may override it to see them all.
  virtual void writePixel(uint16_t x, uint16_t y, uint16_t color);
  /// rotation = x & 3; rotations 1 and 3 swap the logical width and height.
  /// The cursor keeps its coordinates. An override must leave _width,
  /// _height and rotation as this one does.
  virtual void setRotation(uint8_t x);
  /// fillRect over the whole logical area; a driver may override it with a
  /// faster fill of the same pixels.
  virtual void fillScreen(uint16_t color);
  /// Told of every setCursor (text output moves the cursor without it);
  /// does nothing here.
  virtual void CursorXY(uint16_t x, uint16_t y);

  // Print's writes (string, buffer) stay reachable beside the canvas's own.
  using Print::write;

  /// Moves the text cursor (kept as the int16_t patterns of the
  /// arguments), then calls CursorXY with them.
  void setCursor(uint16_t Xpos, uint16_t Ypos);

  /// A line with both ends, stepping along the longer axis from the smaller
  /// end, so either direction gives the same pixels. Not clipped.
  void drawLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t color);
  /// drawLine from (x, y) to (x, y + h - 1), not clipped: h = 0 sets
  /// (x, y - 1) and (x, y), and a negative h covers y + h - 1 to y.
  void drawFastVLine(int16_t x, int16_t y, int16_t h, uint16_t color);
  /// drawLine from (x, y) to (x + w - 1, y), clipped to the logical area:
  /// a row outside it draws nothing. A w of 0 or below draws x + w - 1 to x
  /// (two pixels for w = 0) when both lie in the area, else nothing.
  void drawFastHLine(int16_t x, int16_t y, int16_t w, uint16_t color);
  /// drawFastVLine(x + i, y, h) for each column i from the left, so each
  /// column top to bottom for a positive h; w <= 0 draws nothing.
  void fillRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color);
  /// The outline: drawFastHLine for the top and bottom rows (clipped),
  /// drawFastVLine for the left and right columns (not clipped); the
  /// corners are written twice.
  void drawRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color);

  /// w x h colours row by row from (x, y); every pixel is written whatever
  /// its colour. A null bitmap, or w or h of 0 or below, draws nothing.
  void drawRGBBitmap(int16_t x, int16_t y, const uint16_t *bitmap, int16_t w, int16_t h);
  /// As the const bitmap form.
  void drawRGBBitmap(int16_t x, int16_t y, uint16_t *bitmap, int16_t w, int16_t h);
  /// Only pixels whose mask bit is 1: mask rows are (w + 7) / 8 bytes, most
  /// significant bit leftmost. A null bitmap or mask draws nothing.
  void drawRGBBitmap(int16_t x, int16_t y, const uint16_t *bitmap, const uint8_t *mask, int16_t w, int16_t h);
  /// As the const bitmap and mask form.
  void drawRGBBitmap(int16_t x, int16_t y, uint16_t *bitmap, uint8_t *mask, int16_t w, int16_t h);

  /// Midpoint circle of radius r around (x0, y0): the four axis points,
  /// then one octant mirrored eight ways (pixels on the diagonals may be
  /// written twice). r of 0 or below writes only the four points
  /// (x0, y0 +- r) and (x0 +- r, y0).
  void drawCircle(int16_t x0, int16_t y0, int16_t r, uint16_t color);
  /// Quarters of drawCircle without its axis points, by the bits of
  /// cornername: 1 upper left, 2 upper right, 4 lower right, 8 lower left;
  /// other bits are ignored.
  void drawCircleHelper(int16_t x0, int16_t y0, int16_t r, uint8_t cornername, uint16_t color);
  /// Writes each pixel once and covers drawCircle with the same arguments.
  /// A negative r draws only the column x0 from y0 - |r| to y0 + |r|.
  void fillCircle(int16_t x0, int16_t y0, int16_t r, uint16_t color);
  /// The columns of a disc around (x0, y0) without its centre column, each
  /// stretched down by delta rows: bit 1 of corners the right half, bit 2
  /// the left half. fillCircle uses it with delta 0, fillRoundRect with the
  /// height between the corners.
  void fillCircleHelper(int16_t x0, int16_t y0, int16_t r, uint8_t corners, int16_t delta, uint16_t color);
  /// Rectangle outline with quarter-circle corners; r is clamped to
  /// min(w, h) / 2.
  void drawRoundRect(int16_t x, int16_t y, int16_t w, int16_t h, int16_t r, uint16_t color);
  /// Filled rectangle with quarter-circle corners; r is clamped to
  /// min(w, h) / 2.
  void fillRoundRect(int16_t x, int16_t y, int16_t w, int16_t h, int16_t r, uint16_t color);
  /// The three edges as drawLine, 0 to 1, 1 to 2, 2 to 0; the vertices
  /// are written twice.
  void drawTriangle(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t color);
  /// One clipped run per row, top to bottom; the same rows for every vertex order.
  void fillTriangle(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t color);

  // Text. The built-in font draws 5x7 glyphs in a 6x8 cell; a proportional
  // font (GFXfont) draws only its glyphs' set pixels, from the cursor row as
  // baseline.

  /// Magnification s in both directions; 0 counts as 1.
  void setTextSize(uint8_t s);
  /// Magnification s_x across and s_y down; 0 counts as 1.
  void setTextSize(uint8_t s_x, uint8_t s_y);
  /// The font of later text: nullptr for the built-in one, else a
  /// proportional font, which the canvas only reads and never owns.
  /// Switching between the built-in font and a proportional one moves the
  /// cursor 6 rows, down when a proportional font comes in and up when it
  /// goes, so the built-in cell's top row and a proportional baseline line
  /// up.
  void setFont(const GFXfont *f);
  /// true: code c of the built-in font shows glyph c. false (the default):
  /// codes 176..254 show the glyph one place further and 255 the blank glyph
  /// 0, the layout older text was written for.
  void cp437(bool x) { _cp437 = x; }
  /// One colour: text and background alike, so text is drawn transparent
  /// (only the glyph's pixels).
  void setTextColor(uint16_t c) { textcolor = textbgcolor = c; }
  /// Two different colours: the built-in font also fills its whole cell
  /// with bg. Proportional fonts never draw a background.
  void setTextColor(uint16_t c, uint16_t bg) {
    textcolor = c;
    textbgcolor = bg;
  }
  /// true (the default): a character that would pass the right edge of the
  /// logical area starts a new line first; false: text runs on past it.
  void setTextWrap(bool w) { wrap = w; }

  /// One character at (x, y), the cell's top left for the built-in font, the
  /// baseline origin for a proportional one, magnified size times; the
  /// cursor does not move. The built-in font draws nothing when the whole
  /// cell lies outside the logical area, and with bg != color fills the
  /// cell. With a proportional font a code outside first..last draws
  /// nothing. A size of 0 is outside the contract (setTextSize raises it to
  /// 1).
  void drawChar(int16_t x, int16_t y, unsigned char c, uint16_t color, uint16_t bg, uint8_t size);
  /// drawChar magnified size_x across and size_y down.
  void drawChar(int16_t x, int16_t y, unsigned char c, uint16_t color, uint16_t bg, uint8_t size_x, uint8_t size_y);

  /// The box of the pixels print(str) would write if the cursor stood at
  /// (x, y), in the current font, size, colours and wrap setting, without
  /// drawing and without moving the cursor. With a background (two different
  /// colours) the built-in font covers whole cells; otherwise only set glyph
  /// pixels count. The box is of the text as laid out, not cut to the
  /// display; a character the built-in font's cell test would skip adds
  /// nothing. Text that writes no pixel (empty, null, only spaces or line
  /// ends) gives w = h = 0 with (x1, y1) = (x, y). A null output pointer is
  /// skipped.
  void getTextBounds(const char *str, int16_t x, int16_t y, int16_t *x1, int16_t *y1, uint16_t *w, uint16_t *h);

  /// Logical width in the current rotation.
  int16_t getWidth() const { return _width; }
  /// Logical height in the current rotation.
  int16_t getHeight() const { return _height; }
  /// Rotation, 0 to 3.
  uint8_t getRotation() const { return rotation; }
  /// Text cursor column.
  int16_t getCursorX() const { return cursor_x; }
  /// Text cursor row (a proportional font's baseline).
  int16_t getCursorY() const { return cursor_y; }
  /// The controller's identifier as the driver recorded it; the canvas never
  /// sets it (it reads 0 until a driver does, since construction zeroes it).
  int16_t getID() const { return static_cast<int16_t>(_id); }
  /// Text colour.
  uint16_t getColorFont() { return textcolor; }
  /// Text background colour (equal to the text colour: transparent).
  uint16_t getColorBG() { return textbgcolor; }
  /// Horizontal text magnification, 1 to 255 (not a width in pixels).
  uint8_t getTextWidth() { return textsize_x; }
  /// Vertical text magnification, 1 to 255 (not a height in pixels).
  uint8_t getTextHeight() { return textsize_y; }
  /// RGB565 from 8-bit components, keeping each one's top bits (rounding down).
  uint16_t get16RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | (b >> 3));
  }

 protected:
  /// Interprets a line feed (new line: column 0, one line height down) and
  /// a carriage return (ignored), wraps, draws one character at the cursor
  /// and advances it.
  /// Returns 1 for every code: the canvas never refuses a byte.
  size_t write(uint8_t c) override;
  /// The low 8 bits of n as one character.
  size_t write(unsigned long n) { return write(static_cast<uint8_t>(n)); }
  /// The low 8 bits of n as one character.
  size_t write(long n) { return write(static_cast<uint8_t>(n)); }
  /// The low 8 bits of n as one character.
  size_t write(unsigned int n) { return write(static_cast<uint8_t>(n)); }
  /// The low 8 bits of n as one character.
  size_t write(int n) { return write(static_cast<uint8_t>(n)); }

 private:
  // The one layout rule, shared by write and getTextBounds: applies c to
  // the cursor (cx, cy) (line end, wrap, advance) and returns true when c
  // is drawn, at the cursor position before its advance, left in (gx, gy).
  bool layoutChar(uint8_t c, int16_t &cx, int16_t &cy, int16_t &gx, int16_t &gy) const;

  // Pixel box of one character as drawChar would write it with the text
  // state's colours and sizes, in 32 bits so nothing wraps.
  struct Box {
    int32_t x0, y0, x1, y1;  // inclusive; x0 > x1 while empty
    void add(int32_t ax0, int32_t ay0, int32_t ax1, int32_t ay1);
  };
  void addCharBox(int16_t x, int16_t y, uint8_t c, Box &box) const;

  uint16_t _id = 0;
  int16_t cursor_x;
  int16_t cursor_y;
  uint16_t textcolor;
  uint16_t textbgcolor;
  uint8_t textsize_x;
  uint8_t textsize_y;
  bool wrap;
  bool _cp437;
  const GFXfont *gfxFont;

 protected:
  int16_t _width;        ///< logical width in the current rotation
  int16_t _height;       ///< logical height in the current rotation
  const int16_t WIDTH;   ///< physical width, at rotation 0
  const int16_t HEIGHT;  ///< physical height, at rotation 0
  uint8_t rotation;      ///< 0 to 3, as setRotation left it
};

#endif  // TAMSEL_GFX_TFT_H
