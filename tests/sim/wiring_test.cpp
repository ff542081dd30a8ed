// The chip's wiring: interrupt lines by number (a shared line is the OR of
// its sources, a block raises any number of lines), a serial port's TX line
// through the pins' alternate functions, and outside events at their own
// cycle.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "chip/chip.h"
#include "chip/registers.h"
#include "models/scs.h"

using namespace boardsim;

namespace {

// A block whose interrupt lines are the bits of its one register.
class Raiser : public TableModel<Raiser> {
 public:
  explicit Raiser(const ModelArgs &args) : TableModel(args), lines_(reg(0)) {}
  bool irqLevel(unsigned line) const override { return (lines_ >> line) & 1u; }

 private:
  uint32_t &lines_;
};

}  // namespace

template <>
struct boardsim::RegisterTable<Raiser> {
  static constexpr Register<Raiser> kRows[] = {Register<Raiser>(0, "LINES").rw(0xFu)};
};

namespace {

class NoHost : public ChipHost {
 public:
  void warn(const std::string &) override {}
  void clockChanged(uint64_t) override {}
  void requestSystemReset(ResetCause) override {}
  void exceptionsChanged() override { ++changes; }
  uint64_t random() override { return 0; }
  int changes = 0;
};

constexpr int kShared = 25, kFirstOfFour = 30;
constexpr uint32_t kA = 0x40000000, kB = 0x40000400, kFour = 0x40000800;
constexpr Block kWiringMap[] = {
    map::withIrq(map::device("raiser A", kA, 0x400, Bus::Apb1, -1, map::kApb, makeModel<Raiser>), kShared),
    map::withIrq(map::device("raiser B", kB, 0x400, Bus::Apb1, -1, map::kApb, makeModel<Raiser>), kShared),
    map::withIrqs(map::device("four lines", kFour, 0x400, Bus::Apb1, -1, map::kApb, makeModel<Raiser>),
                  {kFirstOfFour, kFirstOfFour + 1, kFirstOfFour + 2, kFirstOfFour + 3}),
    map::device("SCS", kScsBase, 0x1000, Bus::Ppb, -1, kAnyWidth, makeScs),
};

class Lines : public ::testing::Test {
 protected:
  void SetUp() override {
    chip = std::make_unique<Chip>(host, options, kWiringMap, std::size(kWiringMap));
    chip->reset(true);
  }
  void set(uint32_t base, uint32_t lines) { ASSERT_TRUE(chip->write(base, 4, lines, Access{})); }
  bool level(int irq) const { return chip->scs()->nvic().level(irq); }

  NoHost host;
  BoardOptions options;
  std::unique_ptr<Chip> chip;
};

TEST_F(Lines, ASharedLineIsHighWhileAnySourceHoldsIt) {
  struct Step {
    uint32_t a, b;
    bool high;
  };
  // Each step sets both sources; the line follows their OR whatever the
  // order in which they change.
  const Step steps[] = {{1, 0, true}, {1, 1, true}, {0, 1, true}, {0, 0, false},
                        {0, 1, true}, {1, 1, true}, {1, 0, true}, {0, 0, false}};
  for (const Step &s : steps) {
    set(kA, s.a);
    set(kB, s.b);
    EXPECT_EQ(level(kShared), s.high) << "A " << s.a << ", B " << s.b;
  }
}

TEST_F(Lines, ABlockRaisesEachOfItsLines) {
  for (uint32_t lines : {0x1u, 0x2u, 0x4u, 0x8u, 0xAu, 0xFu, 0x0u}) {
    set(kFour, lines);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(level(kFirstOfFour + k), ((lines >> k) & 1u) != 0) << lines << " line " << k;
  }
  EXPECT_FALSE(level(kShared)) << "no other number moves";
}

// ---------------------------------------------------------------- the wiring image

constexpr Pin kPa9{0, 9};

class WiringImage : public ::testing::Test {
 protected:
  void start(bool watch) {
    BoardOptions options;
    options.warnings_to_stderr = false;
    if (watch) options.watch_pins = {kPa9};
    board = std::make_unique<Board>(options);
    std::string error;
    ASSERT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/wiring.elf", &error)) << error;
  }
  // Runs to the next call of step(): the image's switches between sources.
  void toStep() { ASSERT_EQ(board->runUntilSymbol("step", 10'000'000).reason, StopReason::AddressReached); }

  std::vector<PinChange> pa9() const {
    std::vector<PinChange> out;
    for (const PinChange &c : board->pinChanges())
      if (c.pin == kPa9) out.push_back(c);
    return out;
  }

  // The edges the frame's bits make on an idle-high line: start bit low,
  // data LSB first, stop bits high, each bit frame_cycles / 10 long (8N1).
  static std::vector<std::pair<uint64_t, bool>> frameEdges(const UartByte &b) {
    std::vector<std::pair<uint64_t, bool>> out;
    bool level = true;
    for (unsigned k = 0; k < 10; ++k) {
      const bool bit = k == 0 ? false : k == 9 ? true : ((b.byte >> (k - 1)) & 1u) != 0;
      if (bit != level) out.emplace_back(b.cycle + uint64_t{b.frame_cycles} * k / 10, bit);
      level = bit;
    }
    return out;
  }

  std::unique_ptr<Board> board;
};

TEST_F(WiringImage, TxLineShowsTheSourceThePinSelectsAtEachTime) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  ASSERT_NO_FATAL_FAILURE(toStep());
  ASSERT_EQ(board->uartTx(1).size(), 1u);
  const UartByte first = board->uartTx(1)[0];
  std::vector<std::pair<uint64_t, bool>> expected = frameEdges(first);
  ASSERT_NO_FATAL_FAILURE(toStep());  // PA9 has been a GPIO output, low, for a while
  const uint64_t gpio_at = board->cycles();
  ASSERT_NO_FATAL_FAILURE(toStep());  // back to the USART, and the second byte sent
  ASSERT_EQ(board->uartTx(1).size(), 2u);
  const UartByte second = board->uartTx(1)[1];
  EXPECT_EQ(first.byte, 0x55);
  EXPECT_EQ(second.byte, 0x41);

  const std::vector<PinChange> got = pa9();
  // Idle high at AF7 (the USART's TX, driven from reset), the first frame's
  // edges, then low from the GPIO output, high again from the USART, then
  // the second frame.
  ASSERT_GE(got.size(), expected.size() + 2);
  size_t i = 0;
  while (i < got.size() && got[i].level && got[i].cycle < first.cycle) ++i;  // PA9 becoming AF: high
  for (const auto &e : expected) {
    ASSERT_LT(i, got.size());
    EXPECT_EQ(got[i].cycle, e.first) << "edge " << i << " of 0x55";
    EXPECT_EQ(got[i].level, e.second) << "edge " << i << " of 0x55";
    ++i;
  }
  ASSERT_LT(i + 1, got.size());
  EXPECT_FALSE(got[i].level) << "the GPIO output's low";
  EXPECT_LT(got[i].cycle, gpio_at);
  EXPECT_GT(got[i].cycle, first.cycle + first.frame_cycles);
  ++i;
  EXPECT_TRUE(got[i].level) << "the USART's idle high once AF7 is back";
  EXPECT_GT(got[i].cycle, gpio_at);
  EXPECT_LT(got[i].cycle, second.cycle);
  ++i;
  for (const auto &e : frameEdges(second)) {
    ASSERT_LT(i, got.size());
    EXPECT_EQ(got[i].cycle, e.first) << "edge " << i << " of 0x41";
    EXPECT_EQ(got[i].level, e.second) << "edge " << i << " of 0x41";
    ++i;
  }
}

TEST_F(WiringImage, AnUnwatchedTxLineCostsNoEdgesAndStaysIdleFromOutside) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  ASSERT_NO_FATAL_FAILURE(toStep());
  ASSERT_EQ(board->uartTx(1).size(), 1u);
  for (const PinChange &c : pa9()) EXPECT_TRUE(c.level) << "no frame bits at cycle " << c.cycle;
}

TEST_F(WiringImage, AReceivedFrameIsTakenAtTheFirstBoundaryAfterItsEnd) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  ASSERT_EQ(board->runUntilSymbol("cyccnt_ready", 1'000'000).reason, StopReason::AddressReached);
  // CYCCNT counts core cycles from here on: its value to the board's count.
  const uint64_t offset = board->cycles() - board->read32(0xE0001004);
  for (int k = 0; k < 3; ++k) ASSERT_NO_FATAL_FAILURE(toStep());  // past the sending
  // Bytes at times spread over the loop's 43 cycles, most inside its block.
  constexpr size_t kBytes = 8;
  double at_ms[kBytes];
  uint8_t bytes[kBytes];
  for (size_t k = 0; k < kBytes; ++k) {
    at_ms[k] = 2.0 + 0.25 * static_cast<double>(k) + 0.0003 * static_cast<double>(k * k);
    bytes[k] = static_cast<uint8_t>(0x30 + k);
    ASSERT_TRUE(board->scheduleRx(RxBurst{1, at_ms[k], {bytes[k]}}));
  }
  // A plain run: runs to an address leave out the stop inside a block.
  ASSERT_EQ(board->runUntilMs(4.0).reason, StopReason::CycleLimit);
  ASSERT_EQ(board->read32(board->symbol("g_rx_count").value()), kBytes);
  for (size_t k = 0; k < kBytes; ++k) {
    EXPECT_EQ(board->read32(board->symbol("g_rx_bytes").value() + 4 * k), bytes[k]);
    // The frame starts at its time (16 MHz: 16000 cycles a millisecond) and
    // lasts 10 bits of 139 APB2 clocks (BRR 0x8B); RXNE rises at its end.
    const uint64_t start = static_cast<uint64_t>(at_ms[k] * 16000.0 + 0.999999);
    const uint64_t frame_end = start + 10 * 139;
    const uint64_t read_at = board->read32(board->symbol("g_rx_cyccnt").value() + 4 * k) + offset;
    // Entry (12) after the instruction under way at the frame's end (one
    // of the loop's additions, or its branch: 1 + 2), then the handler's
    // literal load (2) before the read.
    EXPECT_GE(read_at, frame_end + 12) << "byte " << k;
    EXPECT_LE(read_at, frame_end + 12 + 3 + 2) << "byte " << k;
  }
}

}  // namespace
