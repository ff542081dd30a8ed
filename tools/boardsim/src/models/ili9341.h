// ILI9341-compatible display controller behind its 16-bit parallel (8080)
// interface: a 240 x 320 frame memory of RGB565 pixels, the command set a
// driver needs to fill it, and the picture a person would see on the panel.
//
// The class knows no bus and no clock. The memory controller that carries
// the interface calls command() for a write with register select (D/CX) low,
// writeData() and readData() for a write and a read with it high, and
// reset() when the reset line (RESX) pulses; the board drives the backlight
// through setBacklight(). Commands take effect at once: the waits the
// datasheet asks for (5 ms after a reset, 120 ms after sleep out) are the
// driver's business and are not checked.
//
// Commands and parameters are 8 bits wide on D7..D0 (D15..D8 are ignored);
// pixel data takes the whole word. Modelled commands:
//   00h NOP                       nothing
//   01h software reset            registers to their defaults, frame memory kept
//   04h read display ID           dummy word, then ID1 00h, ID2 80h, ID3 00h
//   0Ah read power mode           dummy word, then booster (bit 7) = sleep out,
//                                 sleep out (4), normal mode (3), display on (2)
//   0Bh read memory access ctl    dummy word, then the 36h value
//   0Ch read pixel format         dummy word, then the 3Ah value
//   10h/11h sleep in / out
//   13h normal display mode on    (the only display mode; partial mode is not modelled)
//   20h/21h inversion off / on
//   28h/29h display off / on
//   2Ah column address set        SC high, SC low, EC high, EC low
//   2Bh page address set          SP high, SP low, EP high, EP low
//   2Ch memory write              pointer to (SC, SP), then one pixel per data word
//   2Eh memory read               pointer to (SC, SP), dummy word, then the packing below
//   36h memory access control     MY MX MV ML BGR MH (bits 7..2)
//   3Ah pixel format set          DPI (bits 6..4), DBI (bits 2..0)
//   3Ch memory write continue     on from the pixel after the last one written
//   3Eh memory read continue      on from the pixel after the last one read
//   D3h read ID4                  dummy word, then 00h, 93h, 41h
//   DAh/DBh/DCh read ID1/ID2/ID3  dummy word, then that byte of 04h
// Any other command is accepted, its parameters ignored, and warned about
// once per command code. A data write to a command that takes none, or a
// read after one that returns none, is ignored (reads give 0) and warned
// about once per command code.
//
// ID values: the three bytes of 04h (and DAh..DCh) are those of a controller
// whose one-time-programmable ID memory was never written: the manufacturer
// ID1 00h, the version ID2 80h (the datasheet's unprogrammed default; its top
// bit is always set) and the module ID3 00h. Dummy words and words read past
// a reply's end read 0.
//
// Address window and stepping. SC/EC/SP/EP are taken when a memory write or
// read begins (2Ch, 2Eh, and again at 3Ch, 3Eh). The pointer is a column and
// a page counter: the column counter steps from SC to EC, then returns to SC
// while the page counter steps; after (EC, EP) the pointer wraps to
// (SC, SP). Memory access control decides where a counter value lands in
// the frame memory, 240 physical columns by 320 physical pages:
//   MV = 0: column counter -> physical column, page counter -> physical page
//   MV = 1: column counter -> physical page,   page counter -> physical column
//   then MX = 1 mirrors the physical column (239 - c), MY = 1 the physical
//   page (319 - p).
// With MV = 1 the column counter may run to 319 and the page counter to 239.
// Pixels whose counters lie beyond the frame memory are dropped (the pointer
// still steps), and a window with SC > EC or SP > EP drops the whole
// transfer; both are warned about once. 3Ch/3Eh keep the pointer where the
// last transfer of their kind left it, and restart at (SC, SP) when the
// pointer lies outside the window then in force.
//
// Pixel data. With BGR = 1 a written word has its red and blue fields
// exchanged before it is stored; the frame memory holds what the panel
// shows. The pixel format the model takes is 16 bits per pixel (DBI 101b,
// 3Ah = 55h): any other DBI value (the reset value 66h is 18 bits per pixel)
// is warned about once per value when a memory write begins, and each data
// word is still taken as one RGB565 pixel. DPI (the RGB interface's format)
// is stored and otherwise ignored.
//
// Memory read packing (16-bit interface): the controller keeps 6 bits per
// component and reads back two components per word, the first on D15..D10
// and the second on D7..D2 (D9, D8, D1, D0 read 0), in the order R, G, B of
// one pixel and on into the next: two pixels take three words,
//   word 1 = R1 G1, word 2 = B1 R2, word 3 = G2 B2.
// A 5-bit red or blue becomes 6 bits by repeating its top bit below it
// ((v << 1) | (v >> 4)); green is stored as written. The pointer moves to
// the next pixel once all three of a pixel's components have been read;
// 3Eh goes on from the pixel after the last one of which any component was
// read.
//
// The visible picture is the frame memory as a person sees the panel: 240
// wide, 320 tall, physical column by physical page (the first pixel of a
// full-window memory write with memory access control 0 at the top left),
// 8 bits per channel widened from RGB565 by repeating the top bits,
// inverted (255 - v) while inversion is on. It is black while the backlight
// is dark, while the display is off and while the controller sleeps (a real
// normally-white panel shows white for the last two with its backlight lit;
// black keeps "nothing drawn yet" apart from a white picture). MH and ML, the
// refresh-order bits, only change the order in which the panel is refreshed,
// which a still picture does not show.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace boardsim {

class Ili9341 {
 public:
  static constexpr int kColumns = 240;  // physical width
  static constexpr int kPages = 320;    // physical height

  /// Memory access control (36h) bits.
  static constexpr uint8_t kMY = 0x80, kMX = 0x40, kMV = 0x20, kML = 0x10, kBGR = 0x08, kMH = 0x04;

  /// Receives each warning as one line of text, "display controller: ...".
  using Warn = std::function<void(const std::string &)>;

  /// The registers a driver can set, as they stand.
  struct Registers {
    uint16_t sc = 0, ec = kColumns - 1;  // 2Ah
    uint16_t sp = 0, ep = kPages - 1;    // 2Bh
    uint8_t madctl = 0x00;               // 36h
    uint8_t pixel_format = 0x66;         // 3Ah: 18 bits/pixel after reset
    bool sleeping = true;                // 10h / 11h
    bool display_on = false;             // 28h / 29h
    bool inverted = false;               // 20h / 21h
    bool normal_mode = true;             // 13h
  };

  /// Bus traffic since power-on (reset() keeps it).
  struct Counters {
    uint64_t commands = 0;     // command() calls
    uint64_t data_writes = 0;  // writeData() calls
    uint64_t data_reads = 0;   // readData() calls
    uint64_t pixels = 0;       // pixels stored in the frame memory
  };

  /// Power-on: registers at their reset values and the frame memory filled
  /// with noise drawn from `seed` (its content at power-on is undefined;
  /// the same seed gives the same noise). `warn` may be empty.
  explicit Ili9341(Warn warn = nullptr, uint64_t seed = 1);

  // ---- the interface -----------------------------------------------------

  /// A write with register select low: the low byte is the command. Ends any
  /// transfer in progress and starts the command's.
  void command(uint16_t value);
  /// A write with register select high: a parameter of the current command
  /// (low byte) or, during a memory write, one pixel.
  void writeData(uint16_t value);
  /// A read with register select high: the next word of the current read
  /// command's reply, 0 when there is none.
  uint16_t readData();
  /// A read with register select low, which this interface does not define:
  /// reads 0 and is warned about once.
  uint16_t readCommand();
  /// The reset line: registers to their defaults and any transfer ended, as
  /// after software reset; the frame memory keeps its content.
  void reset();
  /// The backlight as the board drives it (lit at power-on of the model).
  void setBacklight(bool lit) { backlight_ = lit; }

  // ---- state -------------------------------------------------------------

  const Registers &registers() const { return regs_; }
  const Counters &counters() const { return counters_; }
  bool backlight() const { return backlight_; }
  /// Whether the panel shows the frame memory: backlight lit, display on,
  /// awake.
  bool showing() const { return backlight_ && regs_.display_on && !regs_.sleeping; }
  /// The frame memory, kPages rows of kColumns RGB565 pixels
  /// (index page * kColumns + column).
  const std::vector<uint16_t> &frameMemory() const { return memory_; }
  /// One frame-memory pixel; column < kColumns, page < kPages.
  uint16_t pixel(int column, int page) const { return memory_[static_cast<size_t>(page) * kColumns + column]; }
  /// The visible picture: kPages rows of kColumns pixels of 3 bytes (red,
  /// green, blue), as described at the top of this file.
  std::vector<uint8_t> visiblePicture() const;

 private:
  enum class Phase : uint8_t { Idle, Params, MemoryWrite, MemoryRead, Reply };
  struct Transfer {
    uint16_t sc = 0, ec = 0, sp = 0, ep = 0;  // window taken at its start
    uint16_t column = 0, page = 0;            // pointer
    bool valid = false;
  };

  void toDefaults();
  void warnOnce(std::set<uint32_t> &seen, uint32_t key, const std::string &text);
  void startTransfer(Transfer &t, bool restart);
  static void step(Transfer &t);
  /// Frame-memory index of the pointer, -1 when it lies beyond the memory.
  int address(const Transfer &t) const;
  void applyParams();
  void storePixel(uint16_t value);
  uint8_t nextComponent();

  Warn warn_;
  Registers regs_;
  Counters counters_;
  bool backlight_ = true;
  std::vector<uint16_t> memory_;

  Phase phase_ = Phase::Idle;
  uint8_t command_ = 0;
  std::array<uint8_t, 4> params_{};
  int param_count_ = 0;
  std::array<uint8_t, 4> reply_{};
  int reply_length_ = 0, reply_pos_ = 0;
  Transfer write_, read_;
  bool read_dummy_ = false;
  std::array<uint8_t, 3> components_{};
  int component_ = 3;  // next of components_ to read; 3 = load the next pixel

  std::set<uint32_t> warned_unknown_, warned_no_data_, warned_no_reply_, warned_format_;
  std::set<uint32_t> warned_misc_;
};

/// Writes the panel's visible picture to `path` as an 8-bit RGB PNG,
/// 240 x 320. Returns "" on success, otherwise why it failed.
std::string writeVisiblePng(const Ili9341 &panel, const std::string &path);

}  // namespace boardsim
