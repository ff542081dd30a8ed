// SPI1..SPI3 against RM0090 and the board's SPI devices against their
// datasheets (the W25Q16, an XPT2046-style touch controller), on the spi
// probe image at 16 MHz: frames, flags, modes, the CRC unit, the reach of
// the pins, the flash's instructions and busy times, the touch readings and
// the pen line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bus_board.h"
#include "run_command.h"

using namespace boardsim;
using bus_test::kHsiHz;
using bus_test::warned;

namespace {

constexpr uint32_t kSpi1 = 0x40013000, kSpi2 = 0x40003800, kSpi3 = 0x40003C00;
namespace cr1 {
constexpr uint32_t CPHA = 1u << 0, CPOL = 1u << 1, MSTR = 1u << 2, BR_POS = 3, SPE = 1u << 6, LSBFIRST = 1u << 7,
                   SSI = 1u << 8, SSM = 1u << 9, DFF = 1u << 11, CRCNEXT = 1u << 12, CRCEN = 1u << 13;
/// A master with software NSS, as most firmware has it.
constexpr uint32_t MASTER = MSTR | SSM | SSI | SPE;
}  // namespace cr1
namespace cr2 {
constexpr uint32_t SSOE = 1u << 2, RXNEIE = 1u << 6;
}
namespace sr {
constexpr uint32_t RXNE = 1u << 0, TXE = 1u << 1, CRCERR = 1u << 4, MODF = 1u << 5, OVR = 1u << 6, BSY = 1u << 7;
}
// route()'s choices in the image.
enum Route : uint32_t { kSpi1OnPb, kSpi1OnPa, kSpi3OnPb, kSpi2OnPb, kSpi2NssOnPb12, kPb12Gpio };

constexpr uint32_t kJedecId = 0xEF4015;          // the W25Q16's manufacturer, type and capacity
constexpr uint32_t kFlashSr1Busy = 1, kWel = 2;  // status register 1's BUSY and WEL

double ms(uint32_t cycles) { return cycles / kHsiHz * 1e3; }

class Spi : public bus_test::BusTest {
 protected:
  void open(BoardOptions options = {}) { boot("spi.elf", std::move(options)); }
  // SPI1 to the flash as the common board wires it.
  void flashBus(uint32_t extra = 0) {
    f("route", {kSpi1OnPb});
    f("spi_open", {kSpi1, cr1::MASTER | extra, 0});
  }
  std::vector<uint8_t> readBack(uint32_t address, uint32_t n, bool fast = false) {
    f("flash_read", {kSpi1, address, n, fast ? 1u : 0u});
    return bytes("g_buf", n);
  }
  // What flash_program writes.
  static std::vector<uint8_t> pattern(uint32_t n, uint8_t seed) { return bus_test::pattern(n, seed, 7); }
};

// ---------------------------------------------------------------- the block

TEST_F(Spi, AFrameTakesItsBitsAtThePrescalersRate) {
  // RM0090: SCK = f_PCLK / 2^(BR + 1); a frame is 8 or 16 of its periods.
  // Both buses run at 16 MHz here, the core too. The measure adds the
  // polling loop's few cycles.
  struct Case {
    uint32_t base, route, br;
    bool sixteen;
  };
  const Case cases[] = {{kSpi1, kSpi1OnPb, 0, false}, {kSpi1, kSpi1OnPb, 3, false}, {kSpi1, kSpi1OnPb, 7, false},
                        {kSpi1, kSpi1OnPb, 2, true},  {kSpi2, kSpi2OnPb, 1, false}, {kSpi3, kSpi3OnPb, 5, true}};
  open();
  for (const Case &c : cases) {
    SCOPED_TRACE("BR " + std::to_string(c.br) + (c.sixteen ? " 16-bit" : " 8-bit") + " at " + std::to_string(c.base));
    f("route", {c.route});
    f("spi_open", {c.base, cr1::MASTER | (c.br << cr1::BR_POS) | (c.sixteen ? cr1::DFF : 0u), 0});
    const uint32_t expected = (c.sixteen ? 16u : 8u) << (c.br + 1);
    const uint32_t measured = f("frame_cycles", {c.base, 0});
    EXPECT_GE(measured, expected);
    EXPECT_LE(measured, expected + 24);
    f("spi_close", {c.base});
  }
}

TEST_F(Spi, AWatchedPinShowsSckAndMosiEdgeByEdge) {
  // Mode 0, MSB first: MOSI holds each bit for its period, SCK rises in the
  // middle of each bit and falls at its end: 0xA5 at SCK = 2 MHz (eight
  // core cycles a bit) is 16 SCK edges 4 cycles apart from the frame's
  // start, and MOSI's levels 1 0 1 0 0 1 0 1.
  BoardOptions o;
  o.watch_pins = {Pin{1, 3}, Pin{1, 5}};
  open(o);
  flashBus(2u << cr1::BR_POS);
  const uint64_t before = board->cycles();
  f("frame_cycles", {kSpi1, 0xA5});
  std::vector<PinChange> sck, mosi;
  for (const PinChange &c : board->pinChanges()) {
    if (c.cycle < before) continue;
    if (c.pin == Pin{1, 3}) sck.push_back(c);
    if (c.pin == Pin{1, 5}) mosi.push_back(c);
  }
  ASSERT_EQ(sck.size(), 16u);
  for (size_t k = 0; k < sck.size(); ++k) {
    EXPECT_EQ(sck[k].level, k % 2 == 0) << k;
    if (k > 0) {
      EXPECT_EQ(sck[k].cycle - sck[k - 1].cycle, 4u) << k;
    }
  }
  const uint64_t start = sck[0].cycle - 4;  // the first rise is half a bit in
  bool level = false;
  std::vector<bool> bits;
  size_t next = 0;
  for (unsigned k = 0; k < 8; ++k) {
    const uint64_t middle = start + 8 * k + 4;
    while (next < mosi.size() && mosi[next].cycle <= middle) level = mosi[next++].level;
    bits.push_back(level);
  }
  EXPECT_EQ(bits, (std::vector<bool>{true, false, true, false, false, true, false, true}));
}

TEST_F(Spi, OverrunKeepsTheUnreadFrameUntilDrThenSrAreRead) {
  open();
  flashBus();
  f("flash_simple", {kSpi1, 0x9F});  // two frames with none read between them
  f("spi_write_dr", {kSpi1, 0x9F});
  f("spi_write_dr", {kSpi1, 0x00});
  while (f("spi_sr", {kSpi1}) & sr::BSY) {}
  EXPECT_EQ(f("spi_sr", {kSpi1}) & (sr::OVR | sr::RXNE), sr::OVR | sr::RXNE);
  EXPECT_EQ(f("spi_dr", {kSpi1}) & 0xFFu, 0xFFu) << "the first frame's byte (the flash deselected: the pull-up)";
  EXPECT_EQ(f("spi_sr", {kSpi1}) & sr::OVR, 0u) << "DR then SR clears OVR";
}

TEST_F(Spi, ModeFaultTurnsTheMasterIntoASlave) {
  // RM0090, mode fault: a master whose NSS input is low clears SPE and
  // MSTR and sets MODF, which a read of SR then a write of CR1 clears.
  BoardOptions o;
  o.pin_events.push_back(PinEvent{Pin{1, 12}, PinEvent::DriveLow, 0});  // another master on PB12
  open(o);
  f("spi_open", {kSpi1, cr1::MSTR | cr1::SSM | cr1::SPE, 0});  // software NSS at SSI = 0
  EXPECT_TRUE(f("spi_sr", {kSpi1}) & sr::MODF);
  EXPECT_EQ(f("spi_cr1", {kSpi1}) & (cr1::MSTR | cr1::SPE), 0u);
  f("spi_write_cr1", {kSpi1, 0});
  EXPECT_FALSE(f("spi_sr", {kSpi1}) & sr::MODF);

  f("route", {kSpi2NssOnPb12});  // hardware NSS as an input, held low from outside
  f("spi_open", {kSpi2, cr1::MSTR | cr1::SPE, 0});
  EXPECT_TRUE(f("spi_sr", {kSpi2}) & sr::MODF);
  f("spi_open", {kSpi2, cr1::MSTR | cr1::SPE, cr2::SSOE});  // an output: no fault
  EXPECT_TRUE(f("spi_cr1", {kSpi2}) & cr1::SPE);
}

TEST_F(Spi, TheCrcUnitGivesTheStandardChecksOfItsPolynomials) {
  // Frames "123456789" with CRCPR at its reset 0x07 (CRC-8, check value
  // 0xF4) and 16-bit frames 0x0031, 0x3233, ... with 0x1021 (CRC-16/XMODEM,
  // check value 0x31C3: a leading zero byte leaves a CRC from 0 as it is).
  // MISO held high: the received CRC is of all ones, and the CRC frame
  // that follows CRCNEXT does not match it (CRCERR).
  BoardOptions o;
  o.pin_events.push_back(PinEvent{Pin{1, 4}, PinEvent::DriveHigh, 0});
  open(o);
  f("route", {kSpi1OnPb});
  struct Case {
    bool sixteen;
    uint32_t polynomial, check;
    std::vector<uint32_t> frames;
  };
  const Case cases[] = {{false, 0x07, 0xF4, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}},
                        {true, 0x1021, 0x31C3, {0x0031, 0x3233, 0x3435, 0x3637, 0x3839}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sixteen ? "16-bit" : "8-bit");
    const uint32_t mode = cr1::MASTER | cr1::CRCEN | (c.sixteen ? cr1::DFF : 0u);
    f("spi_write_cr1", {kSpi1, 0});
    board->write32(kSpi1 + 0x10, c.polynomial);
    f("spi_open", {kSpi1, mode, 0});
    for (uint32_t v : c.frames) f("xfer", {kSpi1, v});
    EXPECT_EQ(f("spi_crcs", {kSpi1}) >> 16, c.check) << "TXCRCR";
    f("spi_write_cr1", {kSpi1, mode | cr1::CRCNEXT});
    const uint32_t crc_frame = f("xfer", {kSpi1, 0});  // the CRC goes out in place of this DR write's data
    (void)crc_frame;
    while (f("spi_sr", {kSpi1}) & sr::BSY) {}
    EXPECT_FALSE(f("spi_cr1", {kSpi1}) & cr1::CRCNEXT) << "cleared once the CRC went out";
    EXPECT_TRUE(f("spi_sr", {kSpi1}) & sr::CRCERR);
    board->write32(kSpi1 + 0x08, ~sr::CRCERR);
    EXPECT_FALSE(f("spi_sr", {kSpi1}) & sr::CRCERR) << "rc_w0";
  }
}

TEST_F(Spi, RxneRaisesSpi1sInterrupt) {
  open();
  flashBus();
  board->write32(kSpi1 + 0x04, cr2::RXNEIE);
  f("enable_irq", {35});
  const uint32_t id = f("flash_jedec", {kSpi1, 0x9F});
  EXPECT_EQ(board->read32(*board->symbol("g_irq_count")), 4u) << "one per frame";
  EXPECT_EQ(board->read32(*board->symbol("g_irq_last")), id & 0xFFu) << "the handler read DR";
}

TEST_F(Spi, SlaveModeAndI2sSayTheyAreNotModelled) {
  open();
  f("spi_open", {kSpi1, cr1::SPE, 0});
  board->write32(kSpi1 + 0x1C, 1u << 11);  // I2SCFGR.I2SMOD
  EXPECT_TRUE(warned(*board, "SPI1: slave mode is not modelled"));
  EXPECT_TRUE(warned(*board, "SPI1: I2SCFGR.I2SMOD is kept but not modelled"));
}

// ---------------------------------------------------------------- the pins' reach

TEST_F(Spi, TheFlashAnswersWhereItsPinsCarryTheBlock) {
  // SPI1 or SPI3 on PB3/PB4/PB5 reach the flash; SPI1 on PA5/PA6/PA7 does
  // not, and reads its floating MISO (PA6) as the seed has it.
  struct Case {
    uint32_t base, route;
    bool reached;
  };
  const Case cases[] = {{kSpi1, kSpi1OnPb, true}, {kSpi3, kSpi3OnPb, true}, {kSpi1, kSpi1OnPa, false}};
  for (const Case &c : cases) {
    for (uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::to_string(c.base) + " route " + std::to_string(c.route) + " seed " + std::to_string(seed));
      BoardOptions o;
      o.seed = seed;
      open(o);
      f("route", {c.route});
      f("spi_open", {c.base, cr1::MASTER, 0});
      const uint32_t id = f("flash_jedec", {c.base, 0x9F});
      if (c.reached) {
        EXPECT_EQ(id, kJedecId);
      } else {
        EXPECT_EQ(id, board->pinLevel(Pin{0, 6}) ? 0xFFFFFFu : 0u);
      }
    }
  }
}

TEST_F(Spi, ModesBitOrderAndFrameSizeAsTheFlashSeesThem) {
  // The W25Q16 samples on SCK's rising edge: modes 0 and 3. In modes 1 and
  // 2 it sees each bit a clock late (and says so). LSBFIRST puts bit 0 on
  // the wire first: 9Fh sent so is F9h to the flash, F9h so is 9Fh, and the
  // ID comes back bit-reversed. 16-bit frames carry two bytes each.
  struct Case {
    uint32_t cr1, op;
    uint32_t id;  // 0: anything but the ID
    const char *warning;
  };
  const Case cases[] = {
      {0, 0x9F, kJedecId, nullptr},
      {cr1::CPOL | cr1::CPHA, 0x9F, kJedecId, nullptr},
      {cr1::CPHA, 0x9F, 0, "SPI mode 1 samples on the other clock edge"},
      {cr1::CPOL, 0x9F, 0, "SPI mode 2 samples on the other clock edge"},
      {cr1::LSBFIRST, 0x9F, 0xFFFFFF, "instruction F9h is not modelled"},
      {cr1::LSBFIRST, 0xF9, 0xF702A8, nullptr},  // EFh 40h 15h reversed
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("CR1 " + std::to_string(c.cr1) + " op " + std::to_string(c.op));
    open();
    flashBus(c.cr1);
    const uint32_t id = f("flash_jedec", {kSpi1, c.op});
    if (c.id) {
      EXPECT_EQ(id, c.id);
    } else {
      EXPECT_NE(id, kJedecId);
    }
    if (c.warning) {
      EXPECT_TRUE(warned(*board, c.warning));
    }
  }
  open();
  flashBus(cr1::DFF);
  f("cs", {0, 0});
  EXPECT_EQ(f("xfer", {kSpi1, 0x9F00}), 0xFFEFu) << "the instruction's byte reads the pull-up";
  EXPECT_EQ(f("xfer", {kSpi1, 0x0000}), 0x4015u);
  f("cs", {0, 1});
  EXPECT_EQ(f("count_transfers", {kSpi1, 5}), 5u) << "S16 lives through the transfers";
}

// ---------------------------------------------------------------- the W25Q16

TEST_F(Spi, TheFlashIdentifiesItself) {
  // The W25Q16's identification instructions: JEDEC ID (9Fh), manufacturer
  // and device ID (90h, the order by A0), the device ID after the release
  // from power-down's three dummy bytes (ABh), the unique ID after four
  // (4Bh: this board's made-up one), status register 2 (35h, all clear).
  struct Case {
    uint32_t op, skip, n, a0, expected;
  };
  const Case cases[] = {{0x9F, 0, 3, 0, 0xEF4015},  {0x90, 3, 2, 0, 0xEF14},     {0x90, 3, 2, 1, 0x14EF},
                        {0xAB, 3, 2, 0, 0x1414},    {0x4B, 4, 4, 0, 0xD2634C1B}, {0x35, 0, 1, 0, 0},
                        {0x9F, 0, 4, 0, 0xEF4015EF}};  // the ID over again
  open();
  flashBus();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op);
    board->write32(*board->symbol("g_query_a0"), c.a0);
    EXPECT_EQ(f("flash_query", {kSpi1, c.op, c.skip, c.n}), c.expected);
  }
}

TEST_F(Spi, ReceiveOnlyClocksFramesOnItsOwn) {
  open();
  flashBus(2u << cr1::BR_POS);
  f("flash_program", {kSpi1, 0x6000, 32, 0x41});
  f("flash_wait", {kSpi1});
  f("flash_read_rxonly", {kSpi1, 0x6000, 32});
  EXPECT_EQ(bytes("g_buf", 32), pattern(32, 0x41));
  EXPECT_EQ(f("flash_jedec", {kSpi1, 0x9F}), kJedecId) << "the cut frame left the flash as a complete byte would";
}

TEST_F(Spi, FlashPageProgramReadsBackAfterItsBusyTime) {
  open();
  flashBus();
  EXPECT_EQ(f("flash_status", {kSpi1}), 0u);
  f("flash_program", {kSpi1, 0x001000, 256, 0x11});
  EXPECT_EQ(f("flash_status", {kSpi1}), kFlashSr1Busy | kWel);
  // W25Q16: tBP1 30 us for the first byte, tBPN 2.5 us for each further one;
  // the wait seen by polling the status, a poll (some 3 us at 16 MHz) late
  // at most.
  constexpr double kPoll = 0.005;
  const double busy = ms(f("flash_wait", {kSpi1}));
  EXPECT_GE(busy, 0.030 + 255 * 0.0025 - 0.01);
  EXPECT_LE(busy, 0.030 + 255 * 0.0025 + kPoll);
  EXPECT_EQ(f("flash_status", {kSpi1}), 0u) << "WEL cleared at the end";
  EXPECT_EQ(readBack(0x001000, 256), pattern(256, 0x11));
  EXPECT_EQ(readBack(0x001000, 256, true), pattern(256, 0x11)) << "fast read, its dummy byte skipped";
  EXPECT_EQ(board->spiFlash()[0x1000 + 100], pattern(256, 0x11)[100]);
  EXPECT_TRUE(board->spiFlashChanged());
  // Fewer bytes, less time: tBP1 + (n - 1) tBPN.
  for (uint32_t n : {1u, 16u}) {
    SCOPED_TRACE(n);
    f("flash_program", {kSpi1, 0x002000, n, 0x22});
    const double t = ms(f("flash_wait", {kSpi1}));
    EXPECT_GE(t, 0.030 + (n - 1) * 0.0025 - 0.01);
    EXPECT_LE(t, 0.030 + (n - 1) * 0.0025 + kPoll);
  }
}

TEST_F(Spi, FlashPageWrapsAndProgramsOnlyClearBits) {
  open();
  flashBus();
  f("flash_program", {kSpi1, 0x0020FE, 4, 0xF0});  // from the page's 254th byte: 254, 255, 0, 1
  f("flash_wait", {kSpi1});
  const std::vector<uint8_t> page = readBack(0x002000, 256);
  const std::vector<uint8_t> p = pattern(4, 0xF0);
  EXPECT_EQ(page[254], p[0]);
  EXPECT_EQ(page[255], p[1]);
  EXPECT_EQ(page[0], p[2]);
  EXPECT_EQ(page[1], p[3]);
  EXPECT_EQ(page[2], 0xFF);
  EXPECT_EQ(readBack(0x002100, 1)[0], 0xFF) << "the next page untouched";
  f("flash_program", {kSpi1, 0x0020FE, 1, 0x0F});
  f("flash_wait", {kSpi1});
  EXPECT_EQ(readBack(0x0020FE, 1)[0], p[0] & 0x0F) << "a program only takes bits to 0";
}

TEST_F(Spi, FlashEraseClearsItsBlockInItsBusyTime) {
  // The datasheet's typical erase times: 4 KB sector 45 ms, 32 KB block
  // 120 ms, 64 KB block 150 ms; the address may lie anywhere in the block.
  struct Case {
    uint32_t op, bytes;
    double ms;
  };
  const Case cases[] = {{0x20, 4096, 45}, {0x52, 32768, 120}, {0xD8, 65536, 150}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op);
    open();
    flashBus();
    const uint32_t block = 4 * c.bytes;  // a block with neighbours on both sides
    for (uint32_t at : {block - 1, block, block + c.bytes - 1, block + c.bytes}) {
      f("flash_program", {kSpi1, at, 1, 0x00});
      f("flash_wait", {kSpi1});
    }
    f("flash_erase", {kSpi1, c.op, block + c.bytes / 2});
    const double busy = ms(f("flash_wait", {kSpi1}));
    EXPECT_GE(busy, c.ms - 0.01);
    EXPECT_LE(busy, c.ms + 0.01);
    EXPECT_EQ(readBack(block - 1, 1)[0], 0x00) << "before the block";
    EXPECT_EQ(readBack(block, 1)[0], 0xFF);
    EXPECT_EQ(readBack(block + c.bytes - 1, 1)[0], 0xFF);
    EXPECT_EQ(readBack(block + c.bytes, 1)[0], 0x00) << "after it";
  }
}

TEST_F(Spi, FlashRefusesWhatItsStateForbids) {
  open();
  flashBus();
  // No write enable: the program does nothing and nothing is busy.
  f("flash_program", {kSpi1, 0x3000, 16, 0x100 | 0x22});
  EXPECT_EQ(f("flash_status", {kSpi1}), 0u);
  EXPECT_EQ(readBack(0x3000, 1)[0], 0xFF);
  // Write enable then disable.
  f("flash_simple", {kSpi1, 0x06});
  EXPECT_EQ(f("flash_status", {kSpi1}), kWel);
  f("flash_simple", {kSpi1, 0x04});
  f("flash_program", {kSpi1, 0x3000, 16, 0x100 | 0x22});
  EXPECT_EQ(readBack(0x3000, 1)[0], 0xFF);
  // While busy only the status reads are answered.
  f("flash_erase", {kSpi1, 0x20, 0x3000});
  EXPECT_EQ(f("flash_jedec", {kSpi1, 0x9F}), 0xFFFFFFu);
  f("flash_wait", {kSpi1});
  EXPECT_EQ(f("flash_jedec", {kSpi1, 0x9F}), kJedecId);
  // Powered down, only the release; after it the ID again.
  f("flash_simple", {kSpi1, 0xB9});
  EXPECT_EQ(f("flash_jedec", {kSpi1, 0x9F}), 0xFFFFFFu);
  f("flash_simple", {kSpi1, 0xAB});
  EXPECT_EQ(f("flash_jedec", {kSpi1, 0x9F}), kJedecId);
  EXPECT_FALSE(board->spiFlashChanged()) << "an erased sector erased again: the array as it was";
}

TEST_F(Spi, StreamedFramesKeepTheBusBusyBackToBack) {
  // With DR written while the frame before it is on the bus, a read of n
  // bytes takes (4 + n) frames of 8 bits at SCK = 2 MHz (eight core cycles a
  // bit: time enough for the loop) and little more.
  open();
  flashBus(2u << cr1::BR_POS);
  f("flash_program", {kSpi1, 0x4000, 64, 0x5A});
  f("flash_wait", {kSpi1});
  const uint32_t took = f("flash_read_streamed", {kSpi1, 0x4000, 64});
  EXPECT_EQ(bytes("g_buf", 64), pattern(64, 0x5A));
  const uint32_t bus = (4 + 64) * 8 * 8;
  EXPECT_GE(took, bus);
  EXPECT_LE(took, bus + bus / 4) << "the frames follow each other";
}

TEST_F(Spi, FlashReadByDmaBringsTheBytesAtTheBusRate) {
  // DMA2 streams 0 and 3, channel 3: SPI1's RX and TX requests (RM0090's
  // mapping), a frame each; the bytes land in RAM, the frames back to back.
  open();
  flashBus(2u << cr1::BR_POS);  // 2 MHz, eight core cycles a bit
  f("flash_program", {kSpi1, 0x5000, 256, 0x33});
  f("flash_wait", {kSpi1});
  const uint32_t took = f("flash_read_dma", {kSpi1, 0x5000, 256});
  ASSERT_NE(took, 0u) << "the TX stream ended too";
  EXPECT_EQ(bytes("g_buf", 256), pattern(256, 0x33));
  const uint32_t bus = 256 * 8 * 8;
  EXPECT_GE(took, bus);
  EXPECT_LE(took, bus + bus / 20) << "the requests keep the bus busy";
}

// ---------------------------------------------------------------- the touch controller

TEST_F(Spi, TouchReadingsFollowTheTouchesAndThePenLine) {
  // X and Y of a touch at (x, y): 200 + 3700 x / 239 and 200 + 3700 y / 319
  // (README); untouched X, Y and Z1 read 0 and Z2 full scale. The pen line
  // is low while touched.
  struct Case {
    int x, y;
    uint32_t raw_x, raw_y;
  };
  const Case cases[] = {{0, 0, 200, 200}, {239, 319, 3900, 3900}, {120, 160, 2057, 2055}, {10, 300, 354, 3679}};
  BoardOptions o;
  for (size_t i = 0; i < std::size(cases); ++i)
    o.buses.touches.push_back(TouchEvent{10.0 + 10.0 * i, cases[i].x, cases[i].y, 5.0});
  open(o);
  f("route", {kSpi2OnPb});
  f("spi_open", {kSpi2, cr1::MASTER | (3u << cr1::BR_POS), 0});  // 1 MHz, under the 2.5 MHz the converter takes
  EXPECT_EQ(f("pen"), 1u) << "released: the pull-up";
  EXPECT_EQ(f("touch_read", {kSpi2, 0xD0, 1}), 0u);
  EXPECT_EQ(f("touch_read", {kSpi2, 0xC0, 1}), 4095u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    board->runUntilMs(12.0 + 10.0 * i);
    EXPECT_EQ(f("pen"), 0u);
    EXPECT_EQ(f("touch_read", {kSpi2, 0xD0, 1}), cases[i].raw_x);
    EXPECT_EQ(f("touch_read", {kSpi2, 0x90, 1}), cases[i].raw_y);
    EXPECT_EQ(f("touch_read", {kSpi2, 0xD8, 1}), cases[i].raw_x >> 4) << "8-bit mode";
    // The datasheet's pressure formula: Rtouch = Rx (X / 4096) (Z2 / Z1 - 1),
    // a touch of one plate's resistance here.
    const double z1 = f("touch_read", {kSpi2, 0xB0, 1}), z2 = f("touch_read", {kSpi2, 0xC0, 1});
    EXPECT_NEAR(cases[i].raw_x / 4096.0 * (z2 / z1 - 1), 1.0, 0.01);
    const uint32_t both = f("touch_read_overlapped", {kSpi2});
    EXPECT_EQ(both & 0xFFFu, cases[i].raw_x) << "16 clocks per conversion";
    EXPECT_EQ((both >> 12) & 0xFFFu, cases[i].raw_y);
    EXPECT_TRUE(both >> 24) << "the third conversion as the first";
    board->runUntilMs(16.0 + 10.0 * i);
    EXPECT_EQ(f("pen"), 1u) << "released after the touch";
  }
  EXPECT_FALSE(warned(*board, "the touch controller: SCK")) << "1 MHz is within its clock";
}

TEST_F(Spi, Pd0DisablesThePenLineWhileTouched) {
  BoardOptions o;
  o.buses.touches.push_back(TouchEvent{5.0, 50, 60, 20.0});
  open(o);
  f("route", {kSpi2OnPb});
  f("spi_open", {kSpi2, cr1::MASTER | (3u << cr1::BR_POS), 0});
  board->runUntilMs(6);
  EXPECT_EQ(f("pen"), 0u);
  f("touch_read", {kSpi2, 0xD1, 1});  // PD0 = 1
  EXPECT_EQ(f("pen"), 1u);
  f("touch_read", {kSpi2, 0xD0, 1});  // PD0 = 0 again
  EXPECT_EQ(f("pen"), 0u);
}

TEST_F(Spi, ThePenLineRaisesItsExternalInterruptAtTheTouch) {
  // PENIRQ on PC5, EXTI line 5 on its falling edge (EXTI9_5): the handler
  // runs at the touch's own time (the core idles at 16 MHz: cycle = ms x
  // 16000), once a touch; with PD0 = 1 the line stays high and nothing comes.
  BoardOptions o;
  o.buses.touches = {TouchEvent{3.0, 10, 10, 1.0}, TouchEvent{6.0, 20, 20, 1.0}, TouchEvent{9.0, 30, 30, 1.0}};
  open(o);
  f("pen_interrupt");
  f("route", {kSpi2OnPb});
  f("spi_open", {kSpi2, cr1::MASTER | (3u << cr1::BR_POS), 0});
  const uint32_t count = *board->symbol("g_pen_count"), at = *board->symbol("g_pen_cyccnt");
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    board->runUntilMs(3.0 * k + 0.5);
    EXPECT_EQ(board->read32(count), static_cast<uint32_t>(k));
    const uint64_t touch_cycle = static_cast<uint64_t>(3.0 * k * 16000);
    const uint64_t handler_cycle = board->cycles() - (board->read32(0xE0001004) - board->read32(at));
    EXPECT_GE(handler_cycle, touch_cycle + 12) << "the exception entry's 12 cycles";
    EXPECT_LE(handler_cycle, touch_cycle + 12 + 8) << "at the next instruction boundary";
  }
  f("touch_read", {kSpi2, 0xD1, 1});  // PD0 = 1: the pen interrupt disabled
  board->runUntilMs(9.5);
  EXPECT_EQ(board->read32(count), 2u);
}

TEST_F(Spi, HardwareNssSelectsTheTouchControllerWhileTheMasterRuns) {
  // SSOE: NSS low while SPE; PB12 carries SPI2's NSS in AF5, and the touch
  // controller's chip select is PB12. Disabled, NSS is released: the pull-up
  // takes the line.
  BoardOptions o;
  o.buses.touches.push_back(TouchEvent{1.0, 100, 100, 50.0});
  o.pin_events.push_back(PinEvent{Pin{1, 12}, PinEvent::PullUp, 0});
  open(o);
  board->runUntilMs(2);
  f("route", {kSpi2OnPb});
  f("route", {kSpi2NssOnPb12});
  f("spi_open", {kSpi2, cr1::MSTR | cr1::SPE | (3u << cr1::BR_POS), cr2::SSOE});
  EXPECT_FALSE(board->pinLevel(Pin{1, 12}));
  EXPECT_EQ(f("touch_read", {kSpi2, 0xD0, 0}), 200u + 3700u * 100 / 239);
  f("spi_close", {kSpi2});
  EXPECT_TRUE(board->pinLevel(Pin{1, 12}));
  f("spi_open", {kSpi2, cr1::MASTER | (3u << cr1::BR_POS), 0});  // software NSS: PB12 left to its pull-up
  const uint32_t floating = board->pinLevel(Pin{1, 14}) ? 0xFFFFu >> 3 : 0u;
  EXPECT_EQ(f("touch_read", {kSpi2, 0xD0, 0}), floating) << "deselected: MISO (PB14) reads its seeded level";
}

TEST_F(Spi, ATooFastClockIsWarnedOnce) {
  open();
  f("route", {kSpi2OnPb});
  f("spi_open", {kSpi2, cr1::MASTER, 0});  // 8 MHz
  f("touch_read", {kSpi2, 0xD0, 1});
  f("touch_read", {kSpi2, 0x90, 1});
  size_t n = 0;
  for (const std::string &w : board->warnings())
    n += w.find("the touch controller: SCK at 8000000 Hz") != std::string::npos;
  EXPECT_EQ(n, 1u);
}

// ---------------------------------------------------------------- the flash's file

TEST(SpiFlashFile, ContentsKeptAcrossRunsAndWrittenWhole) {
  // flash_counter counts its starts in the flash: the file carries the count
  // from one run to the next; a run without it starts from an erased flash.
  char dir[] = "/tmp/boardsim-spi-flash-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/flash.bin";
  auto run = [&](bool with_file) {
    std::vector<std::string> argv{BOARDSIM_COMMAND, "--until-ms", "200"};
    if (with_file) argv.insert(argv.end(), {"--spi-flash-file", file});
    argv.push_back(std::string(SIM_IMAGE_DIR) + "/flash_counter.elf");
    return test_support::runCommand(argv);
  };
  for (const char *expected : {"boots 0\r\nsaved\r\n", "boots 1\r\nsaved\r\n", "boots 2\r\nsaved\r\n"}) {
    const test_support::CommandResult r = run(true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  EXPECT_EQ(run(false).out, "boots 0\r\nsaved\r\n");
  const std::string bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  ASSERT_EQ(bytes.size(), 2u << 20);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0x01F000]), 3);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0x01F001]), 0xFF) << "the rest of the sector erased";
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
  std::filesystem::remove_all(dir);
}

}  // namespace
