// The display on the board's TFT header, as the board wires it: the
// controller behind the FSMC's NE1 with register select on A18, its pins,
// its backlight on PB1, its reset line on the board's reset, and the
// pictures the command writes (--lcd, --lcd-at).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "png_rgb.h"
#include "run_command.h"

using namespace boardsim;

namespace {

constexpr uint32_t kRccAhb1enr = 0x40023830, kRccAhb3enr = 0x40023838;
constexpr uint32_t kGpiob = 0x40020400, kGpiod = 0x40020C00, kGpioe = 0x40021000;
constexpr uint32_t kBcr1 = 0xA0000000;
constexpr uint32_t kSram16 = 0x00001011;  // MBKEN, MWID 16 bits, WREN
constexpr uint32_t kCommand = 0x60000000, kData = 0x60080000;
constexpr uint16_t kBusPinsD = 0xE7B3, kBusPinsE = 0xFF80;  // the 20 pins of the header's bus

std::unique_ptr<Board> modelBoard(BoardOptions options = {}) {
  options.warnings_to_stderr = false;
  auto board = std::make_unique<Board>(options);
  std::string error;
  EXPECT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/model.elf", &error)) << error;
  EXPECT_EQ(board->runUntilSymbol("Idle", 1'000'000).reason, StopReason::AddressReached);
  board->write32(kRccAhb1enr, 0x0010001F);  // GPIOA..E
  board->write32(kRccAhb3enr, 1);           // FSMCEN
  return board;
}

// Pins of a port in alternate function 12.
void alternate12(Board &b, uint32_t port, uint16_t pins) {
  uint32_t moder = b.read32(port), afr[2] = {b.read32(port + 0x20), b.read32(port + 0x24)};
  for (int p = 0; p < 16; ++p) {
    if (!((pins >> p) & 1u)) continue;
    moder = (moder & ~(3u << (2 * p))) | (2u << (2 * p));
    afr[p / 8] = (afr[p / 8] & ~(0xFu << (4 * (p % 8)))) | (12u << (4 * (p % 8)));
  }
  b.write32(port, moder);
  b.write32(port + 0x20, afr[0]);
  b.write32(port + 0x24, afr[1]);
}

void routeAndProgram(Board &b) {
  alternate12(b, kGpiod, kBusPinsD);
  alternate12(b, kGpioe, kBusPinsE);
  b.write32(kBcr1, kSram16);
}

void command(Board &b, uint8_t code, std::vector<uint16_t> params = {}) {
  b.write16(kCommand, code);
  for (uint16_t p : params) b.write16(kData, p);
}

TEST(TftHeader, CommandsAtTheCommandAddressDataAtA18) {
  auto board = modelBoard();
  routeAndProgram(*board);
  command(*board, 0xD3);  // read ID4: a dummy word, then 00h, 93h, 41h
  const uint16_t id[4] = {board->read16(kData), board->read16(kData), board->read16(kData), board->read16(kData)};
  EXPECT_EQ(id[1], 0x00);
  EXPECT_EQ(id[2], 0x93);
  EXPECT_EQ(id[3], 0x41);
  // A two-pixel window of 16-bit pixels; a 32-bit store is two pixels, its
  // low half first.
  command(*board, 0x3A, {0x55});
  command(*board, 0x2A, {0, 0, 0, 1});
  command(*board, 0x2B, {0, 0, 0, 0});
  command(*board, 0x2C);
  board->write32(kData, 0xF800001F);
  EXPECT_EQ(board->lcdFrameMemory()[0], 0x001F);
  EXPECT_EQ(board->lcdFrameMemory()[1], 0xF800);
  const LcdCounters c = board->lcdCounters();
  EXPECT_EQ(c.commands, 5u);
  EXPECT_EQ(c.data_reads, 4u);
  EXPECT_EQ(c.data_writes, 1u + 8u + 2u);
  EXPECT_EQ(c.pixels, 2u);
  EXPECT_TRUE(board->warnings().empty()) << board->warnings().front();
}

TEST(TftHeader, UnroutedBusReachesNothingAndNamesEveryPin) {
  auto board = modelBoard();
  board->write32(kBcr1, kSram16);
  command(*board, 0x01);
  EXPECT_EQ(board->read16(kData), 0u);
  const LcdCounters c = board->lcdCounters();
  EXPECT_EQ(c.commands + c.data_writes + c.data_reads, 0u);
  ASSERT_EQ(board->warnings().size(), 1u);
  const std::string &w = board->warnings()[0];
  for (const char *pin : {"PD14 (D0)", "PD15 (D1)", "PD0 (D2)", "PD1 (D3)", "PE7 (D4)", "PE15 (D12)", "PD8 (D13)",
                          "PD10 (D15)", "PD4 (NOE)", "PD5 (NWE)", "PD7 (NE1)", "PD13 (A18)"})
    EXPECT_NE(w.find(pin), std::string::npos) << pin << " in " << w;
  const std::string list = w.substr(0, w.find(" not in "));
  EXPECT_EQ(std::count(list.begin(), list.end(), '('), 20) << "16 data lines, NOE, NWE, NE1, A18: " << w;
}

// The picture shows the frame memory only while the backlight is lit: PB1
// at its active level, not floating.
TEST(TftHeader, BacklightFollowsPb1AndItsActiveLevel) {
  for (bool active_low : {false, true}) {
    SCOPED_TRACE(active_low ? "lit by a low level" : "lit by a high level");
    BoardOptions options;
    options.lcd_backlight_active_low = active_low;
    auto board = modelBoard(options);
    routeAndProgram(*board);
    command(*board, 0x11);  // sleep out
    command(*board, 0x29);  // display on
    EXPECT_FALSE(board->lcdBacklight()) << "PB1 floats after reset";
    const uint32_t moder = board->read32(kGpiob);
    board->write32(kGpiob, (moder & ~(3u << 2)) | (1u << 2));  // PB1 output
    board->write32(kGpiob + 0x18, 1u << 1);                    // BSRR: high
    EXPECT_EQ(board->lcdBacklight(), !active_low);
    board->write32(kGpiob + 0x18, 1u << 17);  // low
    EXPECT_EQ(board->lcdBacklight(), active_low);
    const std::vector<uint8_t> picture = board->lcdPicture();
    ASSERT_EQ(picture.size(), static_cast<size_t>(3 * kLcdWidth * kLcdHeight));
    const uint16_t first = board->lcdFrameMemory()[0];
    const uint8_t red = static_cast<uint8_t>(((first >> 11) << 3) | ((first >> 11) >> 2));
    EXPECT_EQ(picture[0], active_low ? red : 0) << "lit: the frame memory's noise, dark: black";
  }
}

// RESX is the board's reset: a system reset returns the controller to its
// defaults (asleep, display off: a black picture) and keeps its frame memory.
TEST(TftHeader, SystemResetResetsTheControllerAndKeepsItsFrameMemory) {
  auto board = modelBoard();
  routeAndProgram(*board);
  command(*board, 0x11);
  command(*board, 0x29);
  command(*board, 0x2C);
  board->write16(kData, 0x07E0);
  const std::vector<uint16_t> before = board->lcdFrameMemory();
  board->write32(0xE000ED0C, 0x05FA0004);  // AIRCR: VECTKEY, SYSRESETREQ
  board->runCycles(100);
  EXPECT_EQ(board->lcdFrameMemory(), before);
  EXPECT_EQ(board->lcdFrameMemory()[0], 0x07E0);
  board->write32(kRccAhb1enr, 0x0010001F);
  const uint32_t moder = board->read32(kGpiob);
  board->write32(kGpiob, (moder & ~(3u << 2)) | (1u << 2));
  board->write32(kGpiob + 0x18, 1u << 1);
  ASSERT_TRUE(board->lcdBacklight());
  const std::vector<uint8_t> picture = board->lcdPicture();
  EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t v) { return v == 0; }))
      << "asleep and off after the reset";
}

// ---------------------------------------------------------------- the command's pictures

std::vector<uint8_t> png(const std::string &path, int *width = nullptr, int *height = nullptr) {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  const std::string why = tools::readPngRgb(path, w, h, rgb);
  EXPECT_EQ(why, "");
  if (width) *width = w;
  if (height) *height = h;
  return rgb;
}

// The display demo's first page is on the panel from 750 ms to 800 ms
// (examples/tft/demo_schedule.h); nothing is drawn yet at 0.
TEST(TftHeader, TheCommandWritesThePictureAtTheEndAndAtEachTimeOfLcdAt) {
  char folder[] = "/tmp/boardsim-lcd-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const test_support::CommandResult r =
      test_support::runCommand({BOARDSIM_COMMAND, "--until-ms", "760", "--lcd", dir + "/p.png", "--lcd-at", "750,0",
                                std::string(TAMSEL_FIRMWARE_DIR) + "/examples/tft/tft.elf"},
                               test_support::Stdout::DevNull, "/dev/null", 120);
  EXPECT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  const std::vector<uint8_t> start = png(dir + "/p-0.png", &w, &h);
  EXPECT_EQ(w, kLcdWidth);
  EXPECT_EQ(h, kLcdHeight);
  EXPECT_TRUE(std::all_of(start.begin(), start.end(), [](uint8_t v) { return v == 0; }));
  const std::vector<uint8_t> page = png(dir + "/p-750.png");
  EXPECT_TRUE(page == png(std::string(CANVAS_GOLDEN_DIR) + "/panel-shapes-rot0.png")) << "the first page";
  EXPECT_TRUE(png(dir + "/p.png") == page) << "still the first page at 760 ms";
  std::filesystem::remove_all(dir);
}

}  // namespace
