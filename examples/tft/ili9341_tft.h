// Ili9341Tft: the canvas on an ILI9341 display controller (240 x 320, RGB565)
// through its 16-bit parallel interface. The bus is a template parameter so
// that the same driver runs on the board (FsmcBus, fsmc_bus.h) and on the
// host against the controller model (the canvas demo's ModelBus). A Bus
// offers:
//   void command(uint8_t code)   a write with register select low
//   void data(uint16_t word)     a write with register select high
//   uint16_t read()              a read with register select high
//   void waitMs(uint16_t ms)     a pause of at least ms milliseconds
//
// Rotation. setRotation programs memory access control so that the
// controller's column counter walks the logical x axis and its page counter
// the logical y axis, with rotation 1 a quarter turn clockwise of the
// panel's own orientation (240 wide, 320 tall):
//   rotation 0: 00h   logical (x, y) at physical column x,       page y
//   rotation 1: 60h   (MV MX)          physical column 239 - y, page x
//   rotation 2: C0h   (MY MX)          physical column 239 - x, page 319 - y
//   rotation 3: A0h   (MV MY)          physical column y,       page 319 - x
// and toggles MV on top of that when it wants the counters the other way
// round: with MV toggled the column counter walks logical y, so the
// controller fills a window column by column, each top to bottom.
//
// Pixel runs. The driver remembers the window it opened, the order the
// controller steps through it and the address the controller writes next.
// A pixel at that address costs one data word and nothing else; any other
// pixel opens a new window, shaped for the run the canvas is expected to
// draw from there (the canvas fills rectangles column by column, each top to
// bottom, builds text cells the same way, and draws horizontal runs left to
// right), judged from where the pixel lies against the one before it:
//   - right of the pixel before, on its row: from there to the right edge,
//     then the rows below, the controller stepping left to right (the rest
//     of a horizontal run);
//   - on the row below a row, at the window's left column: the rows of a
//     rectangle as wide as the row before (a bitmap drawn row by row);
//   - on the row below a row elsewhere: from there to the right edge, then
//     the rows below (the next run of a filled triangle, the next row of a
//     proportional glyph);
//   - one column right of a column, at the window's top row: the columns of
//     a rectangle as tall as the column before, to the right edge (the rest
//     of a fillRect, the next columns of a text cell and the cells after it);
//   - anywhere else: a column to the bottom edge, then the columns to its
//     right, the controller stepping top to bottom (a vertical run, the
//     first column of a rectangle or of a character).
// So a fillRect costs two windows, a line of built-in-font text with a
// background two windows, a horizontal run two. Opening a window sends
// memory access control only when the order changes, the column and page
// address sets only when their values change, then memory write. fillScreen
// streams one window of every pixel.
//
// The driver assumes it is the only writer to the controller: anything else
// that sends a command between two pixels would make the next data word land
// somewhere else.
#ifndef TFT_ILI9341_TFT_H
#define TFT_ILI9341_TFT_H

#include <cstdint>
#include <type_traits>
#include <utility>

#include "gfx_tft.h"

namespace ili9341 {

// Command codes of the controller this driver uses.
constexpr uint8_t kSoftwareReset = 0x01, kSleepOut = 0x11, kNormalMode = 0x13, kDisplayOn = 0x29, kColumnSet = 0x2A,
                  kPageSet = 0x2B, kMemoryWrite = 0x2C, kMemoryAccess = 0x36, kPixelFormat = 0x3A, kReadId4 = 0xD3;
/// Pixel format set: 16 bits per pixel on both interfaces.
constexpr uint8_t kRgb565 = 0x55;
/// Memory access control: row/column exchange.
constexpr uint8_t kMV = 0x20;
/// Memory access control for rotations 0 to 3 (see above).
constexpr uint8_t kRotationMadctl[4] = {0x00, 0x60, 0xC0, 0xA0};
/// What D3h reads for this controller.
constexpr uint16_t kId = 0x9341;
/// The datasheet's waits: 5 ms after software reset before the next command
/// (120 ms when the reset came in sleep out, which the driver cannot know),
/// and 120 ms after sleep out before sleep in, which also lets the panel's
/// supplies settle before the display is switched on.
constexpr uint16_t kResetWaitMs = 120, kSleepOutWaitMs = 120;

/// Whether a bus streams a run of one word itself (`fill(word, count)`:
/// FsmcDmaBus, by DMA); a bus without it has the run written word by word.
template <class B, class = void>
struct BusFills : std::false_type {};
template <class B>
struct BusFills<B, std::void_t<decltype(std::declval<const B &>().fill(uint16_t{}, uint32_t{}))>> : std::true_type {};

}  // namespace ili9341

template <class Bus>
class Ili9341Tft : public GFX_TFT {
 public:
  static constexpr int16_t kWidth = 240;   ///< physical width (columns)
  static constexpr int16_t kHeight = 320;  ///< physical height (pages)

  /// Does not touch the controller; call begin() once the bus is ready.
  explicit Ili9341Tft(Bus bus = Bus()) : GFX_TFT(kWidth, kHeight), bus_(bus) {}

  /// Starts the controller: software reset, sleep out, 16 bits per pixel,
  /// memory access control of the current rotation, normal mode, display
  /// on, with the datasheet's waits (about 240 ms in all). Leaves the
  /// frame memory as it was (clear it with fillScreen) and the backlight
  /// to the caller. Returns what readId() reads (0x9341 from an ILI9341).
  uint16_t begin() {
    bus_.command(ili9341::kSoftwareReset);
    bus_.waitMs(ili9341::kResetWaitMs);
    bus_.command(ili9341::kSleepOut);
    bus_.waitMs(ili9341::kSleepOutWaitMs);
    bus_.command(ili9341::kPixelFormat);
    bus_.data(ili9341::kRgb565);
    // After the reset the controller's registers are at their defaults,
    // which the driver does not take for granted: it sends everything.
    madctl_ = kUnknown;
    sc_ = ec_ = sp_ = ep_ = kUnknown;
    sendMadctl(ili9341::kRotationMadctl[rotation]);
    bus_.command(ili9341::kNormalMode);
    bus_.command(ili9341::kDisplayOn);
    return readId();
  }

  /// Reads the controller's ID4 (D3h): a dummy word, then the version code
  /// and the two model bytes; returns the model bytes (0x9341). Ends the
  /// window in progress.
  uint16_t readId() {
    endWindow();
    bus_.command(ili9341::kReadId4);
    (void)bus_.read();  // dummy
    (void)bus_.read();  // version code
    const uint16_t high = bus_.read() & 0xFFu;
    const uint16_t low = bus_.read() & 0xFFu;
    return static_cast<uint16_t>(high << 8 | low);
  }

  /// One pixel; outside the logical area it is discarded. One data word
  /// when (x, y) is the address the controller writes next, else a new
  /// window first (see the top of this file).
  void drawPixel(uint16_t x, uint16_t y, uint16_t color) override { put(x, y, color); }

  /// Every pixel of every shape: the same as drawPixel, without a second
  /// call.
  void writePixel(uint16_t x, uint16_t y, uint16_t color) override { put(x, y, color); }

  /// The whole logical area in one window, streamed without per-pixel
  /// work (by the bus itself when it can fill, see ili9341::BusFills). The
  /// controller's pointer has wrapped to the window's start afterwards,
  /// which the next pixel at (0, 0) uses.
  void fillScreen(uint16_t color) override {
    setWindow(false, 0, static_cast<uint16_t>(_width - 1), 0, static_cast<uint16_t>(_height - 1));
    const uint32_t pixels = static_cast<uint32_t>(_width) * static_cast<uint32_t>(_height);
    if constexpr (ili9341::BusFills<Bus>::value) {
      bus_.fill(color, pixels);
    } else {
      for (uint32_t n = pixels; n != 0; --n) {
        bus_.data(color);
      }
    }
    next_x_ = 0;
    next_y_ = 0;
  }

  /// The canvas's rotation (x & 3), then memory access control for it at
  /// the next window. Ends the window in progress.
  void setRotation(uint8_t r) override {
    GFX_TFT::setRotation(r);
    endWindow();
  }

 private:
  static constexpr uint32_t kNone = 0x10000u;  // no 16-bit coordinate equals it
  static constexpr uint16_t kUnknown = 0xFFFFu;

  // The per-pixel path, kept to a few instructions: compare, store, step;
  // everything else is out of line in openFor.
  __attribute__((always_inline)) void put(uint16_t x, uint16_t y, uint16_t color) {
    // next_x_ is kNone (above any 16-bit x) while no window is open, so
    // a match means a window is open and (x, y) lies inside it.
    if (x == next_x_ && y == next_y_) {
      bus_.data(color);
      advance();
      return;
    }
    openFor(x, y, color);
  }

  // The address after the one just written, in the window's order.
  __attribute__((always_inline)) void advance() {
    if (column_major_) {
      if (next_y_ != y1_) {
        ++next_y_;
        return;
      }
      next_y_ = y0_;
      next_x_ = next_x_ != x1_ ? next_x_ + 1 : x0_;
    } else {
      if (next_x_ != x1_) {
        ++next_x_;
        return;
      }
      next_x_ = x0_;
      next_y_ = next_y_ != y1_ ? next_y_ + 1 : y0_;
    }
  }

  void endWindow() {
    next_x_ = kNone;
    next_y_ = kNone;
  }

  // A pixel that is not the controller's next address: picks the window
  // for the run it starts (see the top of this file), opens it and writes
  // the pixel.
  __attribute__((noinline)) void openFor(uint16_t x, uint16_t y, uint16_t color) {
    const uint16_t w = static_cast<uint16_t>(_width), h = static_cast<uint16_t>(_height);
    if (x >= w || y >= h) {
      return;
    }
    const uint16_t right = static_cast<uint16_t>(w - 1), bottom = static_cast<uint16_t>(h - 1);
    if (next_x_ != kNone) {
      // The pixel written last: the one before the next address.
      uint32_t px = next_x_, py = next_y_;
      if (column_major_) {
        if (py != y0_) {
          --py;
        } else {
          py = y1_;
          px = px != x0_ ? px - 1 : x1_;
        }
      } else {
        if (px != x0_) {
          --px;
        } else {
          px = x1_;
          py = py != y0_ ? py - 1 : y1_;
        }
      }
      if (y == py && x == px + 1) {
        setWindow(false, x, right, y, bottom);
      } else if (!column_major_ && y == py + 1 && x == x0_ && px >= x0_) {
        setWindow(false, x, static_cast<uint16_t>(px), y, bottom);
      } else if (!column_major_ && y == py + 1 && x != px) {
        setWindow(false, x, right, y, bottom);
      } else if (column_major_ && x == px + 1 && y == y0_) {
        setWindow(true, x, right, y, static_cast<uint16_t>(py));
      } else {
        setWindow(true, x, right, y, bottom);
      }
    } else {
      setWindow(true, x, right, y, bottom);
    }
    bus_.data(color);
    next_x_ = x;
    next_y_ = y;
    advance();
  }

  // Opens the window x0..x1 by y0..y1 (logical, inclusive) stepped row by
  // row or column by column; the next pixel goes to (x0, y0).
  void setWindow(bool columnMajor, uint16_t x0, uint16_t x1, uint16_t y0, uint16_t y1) {
    const uint8_t base = ili9341::kRotationMadctl[rotation];
    sendMadctl(columnMajor ? static_cast<uint8_t>(base ^ ili9341::kMV) : base);
    // The column counter walks x row by row, y column by column.
    if (columnMajor) {
      sendRange(ili9341::kColumnSet, sc_, ec_, y0, y1);
      sendRange(ili9341::kPageSet, sp_, ep_, x0, x1);
    } else {
      sendRange(ili9341::kColumnSet, sc_, ec_, x0, x1);
      sendRange(ili9341::kPageSet, sp_, ep_, y0, y1);
    }
    bus_.command(ili9341::kMemoryWrite);
    column_major_ = columnMajor;
    x0_ = x0;
    x1_ = x1;
    y0_ = y0;
    y1_ = y1;
    next_x_ = x0;
    next_y_ = y0;
  }

  void sendMadctl(uint8_t value) {
    if (value == madctl_) {
      return;
    }
    bus_.command(ili9341::kMemoryAccess);
    bus_.data(value);
    madctl_ = value;
  }

  void sendRange(uint8_t code, uint16_t &start, uint16_t &end, uint16_t first, uint16_t last) {
    if (first == start && last == end) {
      return;
    }
    bus_.command(code);
    bus_.data(first >> 8);
    bus_.data(first & 0xFFu);
    bus_.data(last >> 8);
    bus_.data(last & 0xFFu);
    start = first;
    end = last;
  }

  Bus bus_;
  // The open window (logical, inclusive), its order and the controller's
  // next address; next_x_ == kNone while none is open.
  uint32_t next_x_ = kNone, next_y_ = kNone;
  uint16_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  bool column_major_ = false;
  // What the controller holds, as far as the driver has sent it.
  uint16_t madctl_ = kUnknown;
  uint16_t sc_ = kUnknown, ec_ = kUnknown, sp_ = kUnknown, ep_ = kUnknown;
};

#endif  // TFT_ILI9341_TFT_H
