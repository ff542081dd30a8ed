// The display on the simulated board: every page the display demo draws,
// taken off the panel at the time the demo's schedule shows it, against the
// host's golden image of that page, pixel for pixel (the same canvas code
// built by two compilers for two CPUs, through the FSMC on one side and
// straight into the controller model on the other); and the driver's fast
// path, counted at the controller: one data word per pixel inside a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "demo_schedule.h"
#include "image_call.h"
#include "pellory_board.h"
#include "png_rgb.h"
#include "tft_ops.h"

namespace {

using boardsim::Board;
using boardsim::kLcdHeight;
using boardsim::kLcdWidth;

// The host's pictures of the panel pages, by page name (panel-*.png).
std::map<std::string, std::vector<uint8_t>> panelGoldens() {
  std::map<std::string, std::vector<uint8_t>> goldens;
  for (const auto &entry : std::filesystem::directory_iterator(CANVAS_GOLDEN_DIR)) {
    const std::string name = entry.path().stem().string();
    if (name.rfind("panel-", 0) != 0 || entry.path().extension() != ".png") continue;
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    const std::string why = tools::readPngRgb(entry.path().string(), w, h, rgb);
    EXPECT_EQ(why, "");
    EXPECT_EQ(w, kLcdWidth) << name;
    EXPECT_EQ(h, kLcdHeight) << name;
    goldens[name] = rgb;
  }
  return goldens;
}

// "12 pixels differ, the first at (3, 40): 00FF00 on the board, FF0000 in
// the golden image", or "" when the pictures are the same.
std::string difference(const std::vector<uint8_t> &board, const std::vector<uint8_t> &golden) {
  if (board.size() != golden.size()) return "the pictures differ in size";
  long count = 0;
  size_t first = 0;
  for (size_t i = 0; i < board.size(); i += 3)
    if (board[i] != golden[i] || board[i + 1] != golden[i + 1] || board[i + 2] != golden[i + 2]) {
      if (count++ == 0) first = i;
    }
  if (count == 0) return "";
  char text[160];
  const size_t pixel = first / 3;
  std::snprintf(
      text, sizeof text,
      "%ld pixels differ, the first at (%zu, %zu): %02X%02X%02X on the board, %02X%02X%02X in the golden image", count,
      pixel % kLcdWidth, pixel / kLcdWidth, board[first], board[first + 1], board[first + 2], golden[first],
      golden[first + 1], golden[first + 2]);
  return text;
}

// The demo reports each page on USART1 once it is drawn:
// "<ms> ms  page <k> <name> drawn in <n> ms", with ", late" past its budget.
std::string reportedPage(const Board &board, size_t k, bool *late) {
  const std::string tag = "page " + std::to_string(k) + " ";
  for (const boardsim::UartLine &line : board.uartLines(1)) {
    const size_t at = line.text.find(tag);
    if (at == std::string::npos) continue;
    const size_t name = at + tag.size();
    *late = line.text.find("late") != std::string::npos;
    return line.text.substr(name, line.text.find(' ', name) - name);
  }
  return "";
}

TEST(TftDemo, EveryPageMatchesItsHostGoldenImagePixelForPixel) {
  auto board = board_test::loadBoard({}, board_test::firmwareImage("examples/tft/tft.elf"));
  ASSERT_TRUE(board);
  const auto goldens = panelGoldens();
  ASSERT_FALSE(goldens.empty());
  for (size_t k = 0; k < goldens.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k));
    const boardsim::RunResult r = board->runUntilMs(tftdemo::pageShownMs(k));
    ASSERT_EQ(r.reason, boardsim::StopReason::CycleLimit) << r.detail;
    bool late = false;
    const std::string name = reportedPage(*board, k, &late);
    ASSERT_NE(name, "") << "the demo reported no page " << k << " by " << tftdemo::pageShownMs(k) << " ms:\n"
                        << board->uartText(1);
    EXPECT_FALSE(late) << "drawn over its budget: its picture may be unfinished";
    const auto golden = goldens.find(name);
    ASSERT_NE(golden, goldens.end()) << "no golden image " << name << ".png";
    EXPECT_EQ(difference(board->lcdPicture(), golden->second), "") << name;
  }
  board->runUntilMs(tftdemo::pageStartMs(goldens.size()) + 10);
  EXPECT_NE(board->uartText(1).find("idle"), std::string::npos) << "as many pages as golden images, then idle";
  EXPECT_TRUE(board->warnings().empty()) << board->warnings().front();
}

// The probe's drawing operations whose pixels are known, each against the
// controller's counters and the commands on the bus (the trace of the
// command address): every data word that is no command parameter is a
// stored pixel, there are exactly as many as the operation draws, and the
// driver opens the windows its header promises.
TEST(TftDriver, WritesOneDataWordPerPixelInsideAWindow) {
  auto board = board_test::loadBoard({}, board_test::firmwareImage("tests/board/images/tft_probe/tft_probe.elf"));
  ASSERT_TRUE(board);
  ASSERT_EQ(board->runUntilSymbol("main", 2'000'000).reason, boardsim::StopReason::AddressReached);
  ASSERT_EQ(test_support::callImage(*board, "tft_start", {}, 400'000'000).value_or(0), 0x9341u);
  struct Case {
    tftprobe::Op op;
    uint64_t pixels;
    uint64_t windows;  // at most
  };
  const Case cases[] = {
      {tftprobe::kFillScreen, 320 * 240, 1},    {tftprobe::kFillRect, 100 * 100, 2},
      {tftprobe::kTextBuiltin, 40 * 6 * 8, 2},  {tftprobe::kHorizontalLines, 10 * 320, 10 * 2},
      {tftprobe::kVerticalLines, 10 * 240, 10},
  };
  constexpr uint32_t kCommandAddress = 0x60000000;
  board->setTraceFilter({{kCommandAddress, kCommandAddress + 1}});
  board->setTrace(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(tftprobe::kOpNames[c.op]);
    board->clearTrace();
    const boardsim::LcdCounters before = board->lcdCounters();
    ASSERT_TRUE(test_support::callImage(*board, "tft_op", {c.op}, 50'000'000));
    const boardsim::LcdCounters after = board->lcdCounters();
    std::map<uint32_t, uint64_t> sent;  // commands by code
    for (const boardsim::TraceRecord &t : board->trace())
      if (t.write) ++sent[t.value & 0xFFu];
    EXPECT_EQ(after.commands - before.commands, board->trace().size());
    for (const auto &[code, n] : sent)
      EXPECT_TRUE(code == 0x2A || code == 0x2B || code == 0x2C || code == 0x36) << "command " << code;
    // Column and page address set take four parameters, memory access
    // control one; memory write none.
    const uint64_t parameters = 4 * (sent[0x2A] + sent[0x2B]) + sent[0x36];
    const uint64_t pixels = after.pixels - before.pixels;
    EXPECT_EQ(pixels, c.pixels);
    EXPECT_EQ(after.data_writes - before.data_writes, pixels + parameters) << "a data word per pixel, no more";
    EXPECT_GE(sent[0x2C], 1u);
    EXPECT_LE(sent[0x2C], c.windows);
  }
  EXPECT_TRUE(board->warnings().empty()) << board->warnings().front();
}

// The driver on the DMA bus (tft_dma_probe): fillScreen's pixels pushed by
// DMA2 memory to memory land as the core's do, one data word each, and the
// screen shows the same picture.
TEST(TftDriver, FillScreenByDmaDrawsWhatTheCoreDraws) {
  std::vector<uint8_t> pictures[2];
  const char *probes[2] = {"tft_probe", "tft_dma_probe"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(probes[k]);
    auto board = board_test::loadBoard(
        {}, board_test::firmwareImage(std::string("tests/board/images/tft_probe/") + probes[k] + ".elf"));
    ASSERT_TRUE(board);
    ASSERT_EQ(board->runUntilSymbol("main", 2'000'000).reason, boardsim::StopReason::AddressReached);
    ASSERT_EQ(test_support::callImage(*board, "tft_start", {}, 400'000'000).value_or(0), 0x9341u);
    const boardsim::LcdCounters before = board->lcdCounters();
    ASSERT_TRUE(test_support::callImage(*board, "tft_op", {tftprobe::kFillScreen}, 50'000'000));
    const boardsim::LcdCounters after = board->lcdCounters();
    EXPECT_EQ(after.pixels - before.pixels, 320u * 240u);
    // The window tft_start's own fillScreen opened: no parameter sent again.
    EXPECT_EQ(after.data_writes - before.data_writes, 320u * 240u) << "a data word per pixel, no more";
    pictures[k] = board->lcdPicture();
    EXPECT_TRUE(board->warnings().empty()) << board->warnings().front();
  }
  EXPECT_EQ(difference(pictures[1], pictures[0]), "");
}

}  // namespace
