// The FSMC model against RM0090's FSMC chapter: its registers' reset values
// and writable fields, the address shift and the split of wide accesses on
// the external bus, the cycles each transaction is charged, the pins a
// device needs, the AHB errors of a disabled bank (a bus fault at the
// access) and the unclocked controller.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quiet_host.h"
#include "boardsim/board.h"
#include "chip/chip.h"
#include "image_call.h"
#include "models/gpio.h"

using namespace boardsim;

namespace {

constexpr uint32_t kRccAhb1enr = 0x40023830, kRccAhb3enr = 0x40023838;
constexpr uint32_t kGpioEnable = (1u << 3) | (1u << 4) | (1u << 6);  // GPIOD, GPIOE, GPIOG
constexpr uint32_t kFsmcen = 1u << 0;
constexpr uint32_t kFsmc = 0xA0000000;
constexpr uint32_t bcr(int bank) { return kFsmc + 8 * static_cast<uint32_t>(bank - 1); }
constexpr uint32_t btr(int bank) { return bcr(bank) + 4; }
constexpr uint32_t bwtr(int bank) { return kFsmc + 0x104 + 8 * static_cast<uint32_t>(bank - 1); }
constexpr uint32_t kNe1 = 0x60000000, kNe2 = 0x64000000, kNe4 = 0x6C000000;
// BCRx fields.
constexpr uint32_t MBKEN = 1u << 0, MUXEN = 1u << 1, MTYP_NOR = 2u << 2, MWID_16 = 1u << 4, FACCEN = 1u << 6,
                   WREN = 1u << 12, EXTMOD = 1u << 14;
// BTRx / BWTRx fields.
constexpr uint32_t timing(uint32_t addset, uint32_t addhld, uint32_t datast, uint32_t busturn, uint32_t accmod = 0) {
  return addset | addhld << 4 | datast << 8 | busturn << 16 | accmod << 28;
}
constexpr uint32_t kSram16 = MBKEN | MWID_16 | WREN;  // an SRAM bank, 16 bits, writable
constexpr uint32_t kSram8 = MBKEN | WREN;

// The pins of a 16-bit bus with NE1 and A18 (PD7, PD13), as the board's TFT
// header wires them: port D and port E pins.
constexpr uint16_t kBusPinsD = 0xE7B3;  // PD0, 1, 4, 5, 7, 8, 9, 10, 13, 14, 15
constexpr uint16_t kBusPinsE = 0xFF80;  // PE7..PE15

// ---------------------------------------------------------------- a chip on a test host

// A device that records what reaches it and answers reads with a value
// made from the address.
struct Recorder : ExternalDevice {
  struct Seen {
    uint32_t address;
    uint16_t data;
    bool write;
    bool operator==(const Seen &o) const { return address == o.address && data == o.data && write == o.write; }
  };
  const char *name() const override { return "the recorder"; }
  uint32_t addressLines() const override { return lines; }
  void write(uint32_t address, uint16_t data) override { seen.push_back({address, data, true}); }
  uint16_t read(uint32_t address) override {
    seen.push_back({address, answer(address), false});
    return answer(address);
  }
  static constexpr uint16_t answer(uint32_t address) { return static_cast<uint16_t>(address * 7u + 0x1234u); }
  uint32_t lines = 1u << 18;
  std::vector<Seen> seen;
};

void PrintTo(const Recorder::Seen &s, std::ostream *os) {
  *os << (s.write ? "write " : "read ") << std::hex << s.data << " at A=" << s.address;
}

// The chip's models on a host that charges stalls, takes pin functions from
// the chip's own GPIO ports and has a recorder on one chip select.
class BusHost : public test_support::QuietHost {
 public:
  void stall(unsigned cycles) override { stalled += cycles; }
  ExternalDevice *externalDevice(int ne) override { return ne == device_ne ? &device : nullptr; }

  int device_ne = 1;
  Recorder device;
  uint64_t stalled = 0;
};

class FsmcChip : public ::testing::Test {
 protected:
  void SetUp() override {
    options.warnings_to_stderr = false;
    chip = std::make_unique<Chip>(host, options);
    chip->reset(true);
    put(kRccAhb1enr, kGpioEnable);
    put(kRccAhb3enr, kFsmcen);
  }

  void put(uint32_t address, uint32_t value, unsigned size = 4) {
    ASSERT_TRUE(chip->write(address, size, value, Access{})) << std::hex << address;
  }
  uint32_t get(uint32_t address, unsigned size = 4) {
    uint32_t v = 0;
    EXPECT_TRUE(chip->read(address, size, Access{}, &v)) << std::hex << address;
    return v;
  }
  // Pins in alternate function `af`: MODER 10 and their AFRL/AFRH field.
  void alternate(uint32_t port_base, uint16_t pins, uint32_t af = 12) {
    uint32_t moder = get(port_base), afrl = get(port_base + 0x20), afrh = get(port_base + 0x24);
    for (int p = 0; p < 16; ++p) {
      if (!((pins >> p) & 1u)) continue;
      moder = (moder & ~(3u << (2 * p))) | (2u << (2 * p));
      uint32_t &afr = p < 8 ? afrl : afrh;
      afr = (afr & ~(0xFu << (4 * (p % 8)))) | (af << (4 * (p % 8)));
    }
    put(port_base, moder);
    put(port_base + 0x20, afrl);
    put(port_base + 0x24, afrh);
  }
  void routeTheBus() {
    alternate(0x40020C00, kBusPinsD);
    alternate(0x40021000, kBusPinsE);
  }

  BusHost host;
  BoardOptions options;
  std::unique_ptr<Chip> chip;
};

TEST_F(FsmcChip, RegistersHoldTheirResetValuesAndKeepTheirReservedBits) {
  EXPECT_EQ(get(bcr(1)), 0x000030DBu) << "bank 1: enabled, multiplexed 16-bit NOR flash";
  for (int bank = 1; bank <= 4; ++bank) {
    SCOPED_TRACE(bank);
    if (bank > 1) {
      EXPECT_EQ(get(bcr(bank)), 0x000030D2u);
    }
    EXPECT_EQ(get(btr(bank)), 0x0FFFFFFFu);
    EXPECT_EQ(get(bwtr(bank)), 0x0FFFFFFFu);
  }
  put(bcr(2), 0xFFFFFFFF);
  EXPECT_EQ(get(bcr(2)), 0x0008FFFFu) << "bits 16..18 and 20..31 reserved";
  put(bcr(2), 0);
  EXPECT_EQ(get(bcr(2)), 0x00000080u) << "bit 7 reserved, reads 1";
  put(btr(3), 0xFFFFFFFF);
  put(bwtr(3), 0xFFFFFFFF);
  EXPECT_EQ(get(btr(3)), 0x3FFFFFFFu) << "bits 31:30 reserved";
  EXPECT_EQ(get(bwtr(3)), 0x3FFFFFFFu);
  put(bcr(4) + 1, 0x00, 1);
  EXPECT_EQ(get(bcr(4)), 0x000000D2u) << "a byte store changes its lane only";
  EXPECT_TRUE(host.warnings.empty()) << host.warnings.front();
}

// What one access becomes on the external bus: its transactions, in order,
// with the address on A[25:0] and the data on D[15:0].
struct Transfer {
  const char *name;
  int bank;
  uint32_t bcr;
  uint32_t address;
  unsigned size;
  bool write;
  uint32_t value;  // written, or expected back
  std::vector<Recorder::Seen> bus;
};

void PrintTo(const Transfer &t, std::ostream *os) { *os << t.name; }

class FsmcTransfer : public FsmcChip, public ::testing::WithParamInterface<Transfer> {};

TEST_P(FsmcTransfer, BecomesTheTransactionsOfTheBusWidth) {
  const Transfer &t = GetParam();
  host.device_ne = t.bank;
  if (t.bank == 2) alternate(0x40021800, 1u << 9);  // NE2 on PG9
  routeTheBus();
  put(bcr(t.bank), t.bcr);
  if (t.write) {
    put(t.address, t.value, t.size);
  } else {
    EXPECT_EQ(get(t.address, t.size), t.value);
  }
  EXPECT_EQ(host.device.seen, t.bus);
  EXPECT_TRUE(host.warnings.empty()) << host.warnings.front();
}

constexpr uint16_t a(uint32_t address) { return Recorder::answer(address); }

INSTANTIATE_TEST_SUITE_P(
    Fsmc, FsmcTransfer,
    ::testing::Values(
        Transfer{"HalfwordAtTheCommandAddress", 1, kSram16, kNe1, 2, true, 0x002C, {{0x00000, 0x002C, true}}},
        Transfer{"ByteAddressBit19IsA18", 1, kSram16, kNe1 + 0x80000, 2, true, 0xABCD, {{0x40000, 0xABCD, true}}},
        Transfer{"WordWritesTheLowHalfFirst",
                 1,
                 kSram16,
                 kNe1 + 0x80004,
                 4,
                 true,
                 0xBBBBAAAA,
                 {{0x40002, 0xAAAA, true}, {0x40003, 0xBBBB, true}}},
        Transfer{"WordReadsTheLowHalfFirst",
                 1,
                 kSram16,
                 kNe1 + 0x80004,
                 4,
                 false,
                 a(0x40002) | static_cast<uint32_t>(a(0x40003)) << 16,
                 {{0x40002, a(0x40002), false}, {0x40003, a(0x40003), false}}},
        Transfer{"ByteStoreIsOneHalfwordOnBothLanes", 1, kSram16, kNe1 + 3, 1, true, 0x5A, {{1, 0x5A5A, true}}},
        Transfer{"ByteLoadTakesItsLane", 1, kSram16, kNe1 + 3, 1, false, a(1) >> 8u, {{1, a(1), false}}},
        Transfer{
            "LastHalfwordOfTheChipSelect", 1, kSram16, kNe1 + 0x03FFFFFE, 2, true, 0x1111, {{0x1FFFFFF, 0x1111, true}}},
        Transfer{"EightBitBusIsNotShifted",
                 1,
                 kSram8,
                 kNe1 + 0x40002,
                 2,
                 true,
                 0x1234,
                 {{0x40002, 0x34, true}, {0x40003, 0x12, true}}},
        Transfer{"EightBitWordReadIsFourBytesLowestFirst",
                 1,
                 kSram8,
                 kNe1 + 0x10,
                 4,
                 false,
                 (a(0x10) & 0xFFu) | (a(0x11) & 0xFFu) << 8 | (a(0x12) & 0xFFu) << 16 | (a(0x13) & 0xFFu) << 24,
                 {{0x10, a(0x10), false}, {0x11, a(0x11), false}, {0x12, a(0x12), false}, {0x13, a(0x13), false}}},
        Transfer{"SecondChipSelectByItsOwnRegister", 2, kSram16, kNe2 + 4, 2, true, 0x7777, {{2, 0x7777, true}}}),
    [](const ::testing::TestParamInfo<Transfer> &info) { return std::string(info.param.name); });

// The HCLK cycles an access is charged (see the model's header for the
// formula): mode A with separate write timings as the display demo programs
// it, mode 1 with one timing register, mode D's address hold, and the
// multiplexed NOR flash of the reset state.
struct Timing {
  const char *name;
  uint32_t bcr, btr, bwtr;
  unsigned size;
  bool write;
  uint64_t cycles;
};

void PrintTo(const Timing &t, std::ostream *os) { *os << t.name; }

class FsmcTiming : public FsmcChip, public ::testing::WithParamInterface<Timing> {};

TEST_P(FsmcTiming, ChargesTheProgrammedCycles) {
  const Timing &t = GetParam();
  routeTheBus();
  put(btr(1), t.btr);
  put(bwtr(1), t.bwtr);
  put(bcr(1), t.bcr);
  host.stalled = 0;
  const uint32_t data = kNe1 + 0x80000;
  if (t.write) {
    put(data, 0x1234, t.size);
  } else {
    get(data, t.size);
  }
  EXPECT_EQ(host.stalled, t.cycles);
}

constexpr uint32_t kDemoBtr = timing(15, 0, 60, 11), kDemoBwtr = timing(3, 0, 8, 0);

INSTANTIATE_TEST_SUITE_P(
    Fsmc, FsmcTiming,
    ::testing::Values(
        // ADDSET + DATAST + 1 from BWTR1, and ADDSET + DATAST + BUSTURN from BTR1.
        Timing{"ModeAWriteFromBwtr", kSram16 | EXTMOD, kDemoBtr, kDemoBwtr, 2, true, 3 + 8 + 1},
        Timing{"ModeAReadFromBtr", kSram16 | EXTMOD, kDemoBtr, kDemoBwtr, 2, false, 15 + 60 + 11},
        Timing{"WordIsTwoTransactions", kSram16 | EXTMOD, kDemoBtr, kDemoBwtr, 4, true, 2 * 12},
        Timing{"ByteIsOneTransaction", kSram16 | EXTMOD, kDemoBtr, kDemoBwtr, 1, true, 12},
        Timing{"WithoutExtmodWritesUseBtr", kSram16, timing(2, 9, 5, 1), kDemoBwtr, 2, true, 2 + 5 + 1 + 1},
        Timing{"ModeAIgnoresAddhld", kSram16 | EXTMOD, timing(3, 7, 5, 0), kDemoBwtr, 2, false, 3 + 5},
        Timing{"ModeDAddsAddhld", kSram16 | EXTMOD, kDemoBtr, timing(2, 3, 4, 0, 3), 2, true, 2 + 3 + 4 + 1},
        Timing{"EightBitHalfwordIsTwoTransactions", kSram8 | EXTMOD, kDemoBtr, kDemoBwtr, 2, true, 2 * 12},
        Timing{"MultiplexedNorOfTheResetState", MBKEN | MUXEN | MTYP_NOR | MWID_16 | FACCEN | WREN, 0x0FFFFFFF,
               0x0FFFFFFF, 2, false, 15 + 15 + 255 + 15}),
    [](const ::testing::TestParamInfo<Timing> &info) { return std::string(info.param.name); });

// The device sees nothing until every pin of its bus is in alternate
// function 12; one warning names exactly the pins that are not.
TEST_F(FsmcChip, TheDeviceSeesTheBusOnlyThroughItsPins) {
  put(bcr(1), kSram16);
  alternate(0x40020C00, kBusPinsD & ~(1u << 13));  // all but PD13 (A18)
  alternate(0x40021000, kBusPinsE & ~(1u << 7));   // all but PE7 (D4)
  alternate(0x40021000, 1u << 7, 11);              // PE7 in another alternate function
  host.device.seen.clear();
  put(kNe1 + 0x80000, 0x1234, 2);
  EXPECT_EQ(get(kNe1 + 0x80000, 2), 0u) << "nothing drives the data lines";
  EXPECT_TRUE(host.device.seen.empty());
  ASSERT_EQ(host.warnings.size(), 1u) << "once, for the read too";
  const std::string &w = host.warnings[0];
  EXPECT_NE(w.find("the recorder on NE1 sees no access: PE7 (D4), PD13 (A18) not in alternate function 12"),
            std::string::npos)
      << w;
  EXPECT_GT(host.stalled, 0u) << "the controller's cycles run all the same";

  alternate(0x40020C00, 1u << 13);
  alternate(0x40021000, 1u << 7);
  put(kNe1 + 0x80000, 0x1234, 2);
  EXPECT_EQ(host.device.seen, (std::vector<Recorder::Seen>{{0x40000, 0x1234, true}}));

  // A device that decodes other address lines needs their pins instead.
  host.device.lines = 1u << 16;  // A16 on PD11
  put(kNe1, 1, 2);
  ASSERT_EQ(host.warnings.size(), 1u) << "warned once per chip select";
  EXPECT_EQ(host.device.seen.size(), 1u);
}

// What the model does not carry out as the chip would is said once each:
// the reserved DATAST 0 and MWID values, burst mode, the NAND and PC Card
// controller's registers.
TEST_F(FsmcChip, UnmodelledSettingsAreWarnedOnceEach) {
  routeTheBus();
  put(btr(1), timing(1, 0, 2, 0));
  put(bwtr(1), timing(1, 0, 2, 0));
  struct Case {
    const char *warning;
    uint32_t bcr1, btr1;
    uint32_t address;  // accessed twice
  };
  const Case cases[] = {
      {"DATAST 0 on NE1 is reserved", kSram16, timing(1, 0, 0, 0), kNe1},
      {"MWID 2 on NE1 is reserved: taken as a 16-bit bus", MBKEN | WREN | 2u << 4, timing(1, 0, 2, 0), kNe1},
      {"synchronous burst mode (BURSTEN, CBURSTRW) on NE1 is not modelled", kSram16 | 1u << 8, timing(1, 0, 2, 0),
       kNe1},
      {"the NAND and PC Card controller (banks 2 to 4) is not modelled", kSram16, timing(1, 0, 2, 0), kFsmc + 0x60},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.warning);
    put(bcr(1), c.bcr1);
    put(btr(1), c.btr1);
    const size_t before = host.warnings.size();
    get(c.address, 2);
    get(c.address, 2);
    ASSERT_EQ(host.warnings.size(), before + 1);
    EXPECT_NE(host.warnings.back().find(c.warning), std::string::npos) << host.warnings.back();
  }
}

TEST_F(FsmcChip, AChipSelectWithoutADeviceReadsZero) {
  host.device_ne = 3;
  put(bcr(2), kSram16);
  EXPECT_EQ(get(kNe2, 2), 0u);
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_NE(host.warnings[0].find("nothing is attached to NE2"), std::string::npos) << host.warnings[0];
}

TEST_F(FsmcChip, RccResetReturnsTheRegistersToReset) {
  put(bcr(1), kSram16);
  put(btr(1), 0);
  put(0x40023818, 1);  // RCC_AHB3RSTR.FSMCRST
  put(0x40023818, 0);
  EXPECT_EQ(get(bcr(1)), 0x000030DBu);
  EXPECT_EQ(get(btr(1)), 0x0FFFFFFFu);
}

// ---------------------------------------------------------------- the core's accesses

constexpr uint64_t kCallLimit = 20'000'000;
constexpr uint32_t kBfar = 0xE000ED38, kCfsr = 0xE000ED28;
constexpr uint32_t kPreciseBusFault = (1u << 9) | (1u << 15);  // CFSR.PRECISERR, BFARVALID

std::unique_ptr<Board> modelBoard() {
  BoardOptions options;
  options.warnings_to_stderr = false;
  auto board = std::make_unique<Board>(options);
  std::string error;
  EXPECT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/model.elf", &error)) << error;
  EXPECT_EQ(board->runUntilSymbol("Idle", 1'000'000).reason, StopReason::AddressReached);
  return board;
}

uint32_t call(Board &b, const std::string &fn, std::vector<uint32_t> args) {
  return test_support::callImage(b, fn, args, kCallLimit).value_or(0xDEADBEEFu);
}

// The manual's AHB errors: a disabled bank, a NOR flash bank without
// FACCEN, a write with WREN clear. Each is a precise bus fault at the
// access, escalated to HardFault (the image enables no BusFault handler).
// The writes are precise as the engine reports every refusal; on the chip
// a buffered store's error is imprecise (IMPRECISERR, no BFAR), which these
// cases will have to expect once the engine tells the two apart.
struct Refused {
  const char *name;
  uint32_t bcr1;  // BCR1 before the access (0: left at reset)
  uint32_t address;
  bool write;
};

void PrintTo(const Refused &r, std::ostream *os) { *os << r.name; }

class FsmcRefusal : public ::testing::TestWithParam<Refused> {};

TEST_P(FsmcRefusal, IsABusFaultAtTheAccess) {
  const Refused &c = GetParam();
  auto board = modelBoard();
  call(*board, "poke", {kRccAhb3enr, kFsmcen});
  if (c.bcr1) call(*board, "poke", {bcr(1), c.bcr1});
  RunResult r;
  const auto done = c.write ? board->call("poke", {c.address, 0x1234}, kCallLimit, &r)
                            : board->call("read_address", {c.address}, kCallLimit, &r);
  EXPECT_FALSE(done.has_value());
  EXPECT_EQ(r.reason, StopReason::HandlerLoop);
  EXPECT_EQ(r.exception, 3);
  EXPECT_EQ(board->read32(kCfsr) & kPreciseBusFault, kPreciseBusFault);
  EXPECT_EQ(board->read32(kBfar), c.address);
  EXPECT_NE(r.detail.find("FSMC"), std::string::npos) << r.detail;
}

INSTANTIATE_TEST_SUITE_P(Fsmc, FsmcRefusal,
                         ::testing::Values(Refused{"ReadOfBank2AtReset", 0, kNe2 + 0x100, false},
                                           Refused{"WriteOfBank4AtReset", 0, kNe4, true},
                                           Refused{"Bank1WithMbkenClear", 0x000030DA, kNe1, false},
                                           Refused{"NorFlashWithoutFaccen", 0x0000309B, kNe1 + 0x80000, false},
                                           Refused{"WriteWithWrenClear", 0x000020DB, kNe1, true}),
                         [](const ::testing::TestParamInfo<Refused> &info) { return std::string(info.param.name); });

// The engine asks about refusals only while the controller is clocked (the
// question slows every access): switching the clock on or off takes effect
// at the very next access, in the same block of code.
TEST(Fsmc, TheClockEnableDecidesTheNextAccessAlready) {
  auto board = modelBoard();
  EXPECT_EQ(call(*board, "poke_then_peek", {kRccAhb3enr, 0, kNe2}), 0u) << "unclocked: no fault";
  RunResult r;
  EXPECT_FALSE(board->call("poke_then_peek", {kRccAhb3enr, kFsmcen, kNe2}, kCallLimit, &r).has_value());
  EXPECT_EQ(r.reason, StopReason::HandlerLoop);
  EXPECT_EQ(board->read32(kBfar), kNe2);

  auto fresh = modelBoard();
  call(*fresh, "poke", {kRccAhb3enr, kFsmcen});
  EXPECT_EQ(call(*fresh, "poke_then_peek", {kRccAhb3enr, 0, kNe2}), 0u) << "clocked off again: no fault";
  EXPECT_EQ(fresh->activeException(), 0);
}

TEST(Fsmc, AllowedNeighboursOfTheRefusalsRun) {
  auto board = modelBoard();
  call(*board, "poke", {kRccAhb3enr, kFsmcen});
  EXPECT_EQ(call(*board, "peek", {kNe1}), 0u) << "bank 1 at reset: enabled, nothing routed";
  call(*board, "poke", {bcr(1), 0x000020DB});
  EXPECT_EQ(call(*board, "peek", {kNe1}), 0u) << "WREN clear refuses writes only";
  call(*board, "poke", {bcr(1), 0x00001091});  // a writable SRAM without FACCEN
  call(*board, "poke", {kNe1, 1});
  EXPECT_EQ(board->activeException(), 0);
}

// With RCC_AHB3ENR.FSMCEN clear the manual names no error: the controller
// reads 0 and ignores writes, its banks and its registers alike.
TEST(Fsmc, UnclockedControllerReadsZeroAndIgnoresWrites) {
  auto board = modelBoard();
  EXPECT_EQ(call(*board, "peek", {kNe2}), 0u) << "a disabled bank, yet no fault";
  EXPECT_EQ(call(*board, "peek", {bcr(1)}), 0u);
  call(*board, "poke", {bcr(1), 0});
  call(*board, "poke", {kNe4, 1});
  EXPECT_EQ(board->activeException(), 0);
  call(*board, "poke", {kRccAhb3enr, kFsmcen});
  EXPECT_EQ(call(*board, "peek", {bcr(1)}), 0x000030DBu) << "the write while unclocked was lost";
  EXPECT_TRUE(board->warnings().empty()) << board->warnings().front();
}

}  // namespace
