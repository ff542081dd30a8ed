// The chip as its memory map table makes it: every modelled register's reset
// value, every hole, the widths the bus delivers, and the reference manual's
// small facts the map makes cheap (device ID, reset flags, oscillator
// start-up, peripheral reset, GPIO lock, USART idle line).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "chip/chip.h"
#include "image_call.h"
#include "quiet_host.h"

using namespace boardsim;

namespace {

constexpr uint64_t kCallLimit = 20'000'000;
constexpr uint32_t kRcc = 0x40023800, kFlash = 0x40023C00, kScs = 0xE000E000, kDwt = 0xE0001000, kDbgmcu = 0xE0042000;
constexpr uint32_t kRccCr = kRcc + 0x00, kRccCfgr = kRcc + 0x08, kRccAhb1rstr = kRcc + 0x10, kRccApb1rstr = kRcc + 0x20,
                   kRccAhb1enr = kRcc + 0x30, kRccApb1enr = kRcc + 0x40, kRccApb2enr = kRcc + 0x44,
                   kRccCsr = kRcc + 0x74;
constexpr uint32_t kGpioc = 0x40020800, kUsart1 = 0x40011000, kUsart2 = 0x40004400, kAdc1 = 0x40012000,
                   kDac = 0x40007400;

std::unique_ptr<Board> boardOn(const std::string &image, BoardOptions options = {}) {
  options.warnings_to_stderr = false;
  auto board = std::make_unique<Board>(options);
  std::string error;
  EXPECT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/" + image, &error)) << error;
  return board;
}

std::unique_ptr<Board> modelBoard(BoardOptions options = {}) {
  auto board = boardOn("model.elf", options);
  EXPECT_EQ(board->runUntilSymbol("Idle", 1'000'000).reason, StopReason::AddressReached);
  return board;
}

uint32_t call(Board &b, const std::string &fn, std::vector<uint32_t> args = {}) {
  return test_support::callImage(b, fn, args, kCallLimit).value_or(0xDEADBEEFu);
}

// ---------------------------------------------------------------- reset values

struct Reg {
  std::string name;
  uint32_t address;
  uint32_t value;
};

std::vector<Reg> rccRegisters() {
  return {{"RCC_CR", kRcc + 0x00, 0x00000083},
          {"RCC_PLLCFGR", kRcc + 0x04, 0x24003010},
          {"RCC_CFGR", kRcc + 0x08, 0},
          {"RCC_CIR", kRcc + 0x0C, 0},
          {"RCC_AHB1RSTR", kRcc + 0x10, 0},
          {"RCC_AHB2RSTR", kRcc + 0x14, 0},
          {"RCC_AHB3RSTR", kRcc + 0x18, 0},
          {"RCC_APB1RSTR", kRcc + 0x20, 0},
          {"RCC_APB2RSTR", kRcc + 0x24, 0},
          {"RCC_AHB1ENR", kRcc + 0x30, 0x00100000},
          {"RCC_AHB2ENR", kRcc + 0x34, 0},
          {"RCC_AHB3ENR", kRcc + 0x38, 0},
          {"RCC_APB1ENR", kRcc + 0x40, 0},
          {"RCC_APB2ENR", kRcc + 0x44, 0},
          {"RCC_AHB1LPENR", kRcc + 0x50, 0x7E6791FF},
          {"RCC_AHB2LPENR", kRcc + 0x54, 0x000000F1},
          {"RCC_AHB3LPENR", kRcc + 0x58, 0x00000001},
          {"RCC_APB1LPENR", kRcc + 0x60, 0x36FEC9FF},
          {"RCC_APB2LPENR", kRcc + 0x64, 0x00075F33},
          {"RCC_BDCR", kRcc + 0x70, 0},
          {"RCC_CSR", kRcc + 0x74, 0x0E000000},
          {"RCC_SSCGR", kRcc + 0x80, 0},
          {"RCC_PLLI2SCFGR", kRcc + 0x84, 0x20003000}};
}

// Every other modelled block, read with every clock on.
std::vector<Reg> clockedRegisters() {
  std::vector<Reg> r = {
      {"FLASH_ACR", kFlash + 0x00, 0},
      {"FLASH_KEYR", kFlash + 0x04, 0},
      {"FLASH_OPTKEYR", kFlash + 0x08, 0},
      {"FLASH_SR", kFlash + 0x0C, 0},
      {"FLASH_CR", kFlash + 0x10, 0x80000000},
      {"FLASH_OPTCR", kFlash + 0x14, 0x0FFFAAED},
      {"SYST_CSR", kScs + 0x10, 0},
      {"SYST_RVR", kScs + 0x14, 0},
      {"SYST_CVR", kScs + 0x18, 0},
      {"SYST_CALIB", kScs + 0x1C, 0x40005208},
      {"ICTR", kScs + 0x004, 2},
      {"NVIC_ISER0", kScs + 0x100, 0},
      {"NVIC_ISPR2", kScs + 0x208, 0},
      {"NVIC_IABR0", kScs + 0x300, 0},
      {"NVIC_IPR0", kScs + 0x400, 0},
      {"CPUID", kScs + 0xD00, 0x410FC241},
      {"VTOR", kScs + 0xD08, 0},
      {"AIRCR", kScs + 0xD0C, 0xFA050000},
      {"SCR", kScs + 0xD10, 0},
      {"CCR", kScs + 0xD14, 0x00000200},
      {"SHPR1", kScs + 0xD18, 0},
      {"SHPR3", kScs + 0xD20, 0},
      {"SHCSR", kScs + 0xD24, 0},
      {"CFSR", kScs + 0xD28, 0},
      {"HFSR", kScs + 0xD2C, 0},
      {"MMFAR", kScs + 0xD34, 0},
      {"BFAR", kScs + 0xD38, 0},
      {"CPACR", kScs + 0xD88, 0},
      {"DEMCR", kScs + 0xDFC, 0},
      {"FPCCR", kScs + 0xF34, 0xC0000000},
      {"FPCAR", kScs + 0xF38, 0},
      {"FPDSCR", kScs + 0xF3C, 0},
      {"MVFR0", kScs + 0xF40, 0x10110021},
      {"MVFR1", kScs + 0xF44, 0x11000011},
      {"DWT_CTRL", kDwt + 0x000, 0x40000000},
      {"DWT_CYCCNT", kDwt + 0x004, 0},
      {"DBGMCU_IDCODE", kDbgmcu + 0x0, 0x10076413},
      {"DBGMCU_CR", kDbgmcu + 0x4, 0},
      {"DBGMCU_APB1_FZ", kDbgmcu + 0x8, 0},
      {"DBGMCU_APB2_FZ", kDbgmcu + 0xC, 0},
      {"UID0", 0x1FFF7A10, 0x00290041},
      {"UID1", 0x1FFF7A14, 0x374A5113},
      {"UID2", 0x1FFF7A18, 0x34333231},
  };
  // The GPIO ports: the debug port's pins on A and B, all else 0.
  for (int port = 0; port < kPortCount; ++port) {
    const uint32_t base = 0x40020000 + 0x400 * static_cast<uint32_t>(port);
    const std::string p = std::string("GPIO") + static_cast<char>('A' + port) + "_";
    r.push_back({p + "MODER", base + 0x00, port == 0 ? 0xA8000000u : port == 1 ? 0x00000280u : 0u});
    r.push_back({p + "OTYPER", base + 0x04, 0});
    r.push_back({p + "OSPEEDR", base + 0x08, port == 0 ? 0x0C000000u : port == 1 ? 0x000000C0u : 0u});
    r.push_back({p + "PUPDR", base + 0x0C, port == 0 ? 0x64000000u : port == 1 ? 0x00000100u : 0u});
    r.push_back({p + "ODR", base + 0x14, 0});
    r.push_back({p + "BSRR", base + 0x18, 0});
    r.push_back({p + "LCKR", base + 0x1C, 0});
    r.push_back({p + "AFRL", base + 0x20, 0});
    r.push_back({p + "AFRH", base + 0x24, 0});
  }
  const uint32_t uarts[] = {0x40011000, 0x40004400, 0x40004800, 0x40004C00, 0x40005000, 0x40011400};
  for (int n = 1; n <= kUartCount; ++n) {
    const uint32_t base = uarts[n - 1];
    const std::string p = uartName(n) + "_";
    r.push_back({p + "SR", base + 0x00, 0x000000C0});
    r.push_back({p + "DR", base + 0x04, 0});
    r.push_back({p + "BRR", base + 0x08, 0});
    r.push_back({p + "CR1", base + 0x0C, 0});
    r.push_back({p + "CR2", base + 0x10, 0});
    r.push_back({p + "CR3", base + 0x14, 0});
    r.push_back({p + "GTPR", base + 0x18, 0});
  }
  return r;
}

TEST(MemoryMap, EveryModelledRegisterHoldsItsResetValue) {
  BoardOptions quiet;
  quiet.warnings_to_stderr = false;
  Board board(quiet);
  for (const Reg &r : rccRegisters()) EXPECT_EQ(board.read32(r.address), r.value) << r.name;
  board.write32(kRccAhb1enr, 0x7E7411FF);
  board.write32(kRccApb1enr, 0x36FEC9FF);
  board.write32(kRccApb2enr, 0x00075F33);
  for (const Reg &r : clockedRegisters()) EXPECT_EQ(board.read32(r.address), r.value) << r.name;
  EXPECT_EQ(board.read16(0x1FFF7A22), 512u) << "F_SIZE: 512 KB of flash";
  EXPECT_TRUE(board.warnings().empty()) << board.warnings().front();
}

TEST(MemoryMap, LinesAreInOrderAndModelsKnowTheirOwnRegisters) {
  // Every modelled line's model decodes its first register; the table's
  // order is checked when it compiles (memory_map.h).
  // Every block of the manual's memory map is a line, modelled or a hole: a
  // count of all register blocks, which does not fall as holes get models.
  size_t blocks = 0;
  for (const Block &b : kMemoryMap) {
    EXPECT_GT(b.size, 0u) << b.name;
    if (b.kind == Kind::Device) ++blocks;
  }
  EXPECT_GE(blocks, 78u) << "the map lists the blocks it does not model too";
}

// Every block that is not modelled: its first access from the core warns
// once (name, address, read or write, PC), reads 0; under --strict it is a
// precise bus fault at its address, also where it shares its 1 KB page with
// a modelled line (the OTP area beside the unique ID): the engine asks the
// chip before each access there and refuses this one.
TEST(MemoryMap, EveryUnmodelledBlockWarnsOnceAndFaultsWhenStrict) {
  auto board = modelBoard();
  BoardOptions strict_options;
  strict_options.strict = true;
  auto strict = modelBoard(strict_options);
  for (const Block &b : kMemoryMap) {
    if (b.kind != Kind::Device || b.model) continue;
    SCOPED_TRACE(b.name);
    const size_t before = board->warnings().size();
    EXPECT_EQ(call(*board, "peek", {b.base}), 0u);
    ASSERT_EQ(board->warnings().size(), before + 1);
    const std::string &w = board->warnings().back();
    EXPECT_NE(w.find(std::string(b.name) + " is not modelled: read from 0x"), std::string::npos) << w;
    EXPECT_NE(w.find(" at PC 0x"), std::string::npos) << w;
    call(*board, "poke", {b.base, 1});
    EXPECT_EQ(call(*board, "peek", {b.base}), 0u);
    EXPECT_EQ(board->warnings().size(), before + 1) << "once per block";

    RunResult r;
    EXPECT_FALSE(strict->call("read_address", {b.base}, kCallLimit, &r));
    EXPECT_EQ(r.reason, StopReason::HandlerLoop);
    EXPECT_EQ(r.exception, 3) << "BusFault escalated: the image enables no BusFault handler";
    EXPECT_EQ(strict->read32(kScs + 0xD38), b.base) << "BFAR";
    EXPECT_NE(r.detail.find(std::string(b.name) + " (not modelled)"), std::string::npos) << r.detail;
    strict = modelBoard(strict_options);
  }
}

TEST(MemoryMap, ProbeImageTouchingThreeHolesWarnsOnceEach) {
  auto board = boardOn("holes.elf");
  board->runUntilMs(1);
  ASSERT_EQ(board->warnings().size(), 3u);
  const char *names[] = {"CAN1 is not modelled: read from 0x40006404",
                         "Ethernet MAC is not modelled: write to 0x40028004",
                         "SDIO is not modelled: read from 0x40012C00"};
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(board->warnings()[i].find(names[i]), std::string::npos) << i;

  BoardOptions o;
  o.strict = true;
  auto strict = boardOn("holes.elf", o);
  const RunResult r = strict->runUntilMs(1);
  EXPECT_EQ(r.reason, StopReason::HandlerLoop);
  EXPECT_EQ(strict->read32(kScs + 0xD38), 0x40006404u) << "the first hole faults";
  EXPECT_NE(r.detail.find("read from 0x40006404 (CAN1 (not modelled))"), std::string::npos) << r.detail;
}

TEST(MemoryMap, ReservedSpaceIsABusFault) {
  auto board = modelBoard();
  for (uint32_t a : {0x40007800u, 0x40015000u, 0x50060C00u, 0xE0003000u, 0xA0001000u}) {
    RunResult r;
    EXPECT_FALSE(board->call("read_address", {a}, kCallLimit, &r));
    EXPECT_EQ(r.exception, 3) << std::hex << a;
    EXPECT_EQ(board->read32(kScs + 0xD38), a);
    board = modelBoard();
  }
}

// A caller with nothing to copy may pass a null pointer: the block accesses
// must not hand it to memcpy or memset (UBSan stops the test if they do).
TEST(MemoryMap, EmptyBlockAccessesInMemoryTouchNothing) {
  auto board = modelBoard();
  ASSERT_TRUE(board->write32(0x20000000u, 0x12345678u));
  for (uint32_t a : {0x20000000u, 0x10000000u, 0x08000000u}) {
    EXPECT_TRUE(board->writeBlock(a, nullptr, 0)) << std::hex << a;
    EXPECT_TRUE(board->readBlock(a, nullptr, 0)) << std::hex << a;
  }
  EXPECT_EQ(board->read32(0x20000000u), 0x12345678u);
}

TEST(MemoryMap, UnknownRegisterOfAModelledBlockWarnsOncePerOffset) {
  auto board = modelBoard();
  EXPECT_EQ(call(*board, "peek", {kRcc + 0x1C}), 0u);  // reserved between AHB3RSTR and APB1RSTR
  EXPECT_EQ(call(*board, "peek", {kRcc + 0x1C}), 0u);
  EXPECT_EQ(call(*board, "peek", {kRcc + 0x28}), 0u);
  ASSERT_EQ(board->warnings().size(), 2u);
  EXPECT_NE(board->warnings()[0].find("RCC has no register at offset 0x0000001C"), std::string::npos)
      << board->warnings()[0];
}

// ---------------------------------------------------------------- widths

// A model that records what reaches it, on a line of a map of its own.
class Recorder : public Model {
 public:
  struct Seen {
    uint32_t offset;
    unsigned size;
    uint32_t value;
    bool write;
  };
  explicit Recorder(const ModelArgs &args) : Model(args) {}
  void reset() override {}
  bool decodes(uint32_t) const override { return true; }
  uint32_t read(uint32_t offset, unsigned size, uint64_t) override {
    seen.push_back({offset, size, 0, false});
    return 0x44332211u;
  }
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t) override {
    seen.push_back({offset, size, value, true});
  }
  static inline std::vector<Seen> seen;
};

constexpr Block kRecorderMap[] = {
    map::device("AHB recorder", 0x40020000, 0x400, Bus::Ahb1, -1, kAnyWidth, makeModel<Recorder>),
    map::device("APB recorder", 0x40010000, 0x400, Bus::Apb2, -1, map::kApb, makeModel<Recorder>),
};

TEST(Bus, ByteAndHalfwordStoresArriveAsOneAccessOfThatWidth) {
  test_support::QuietHost host;
  BoardOptions options;
  Chip chip(host, options, kRecorderMap, 1);
  Recorder::seen.clear();
  ASSERT_TRUE(chip.write(0x40020019, 1, 0xAB, Access{}));
  ASSERT_TRUE(chip.write(0x4002001A, 2, 0xCDEF, Access{}));
  ASSERT_EQ(Recorder::seen.size(), 2u) << "no hidden read before a narrow store";
  EXPECT_TRUE(Recorder::seen[0].write);
  EXPECT_EQ(Recorder::seen[0].offset, 0x19u);
  EXPECT_EQ(Recorder::seen[0].size, 1u);
  EXPECT_EQ(Recorder::seen[0].value, 0xABu);
  EXPECT_EQ(Recorder::seen[1].offset, 0x1Au);
  EXPECT_EQ(Recorder::seen[1].size, 2u);
  EXPECT_EQ(Recorder::seen[1].value, 0xCDEFu);
  uint32_t v = 0;
  ASSERT_TRUE(chip.read(0x40020002, 2, Access{}, &v));
  EXPECT_EQ(Recorder::seen.back().size, 2u);
  EXPECT_EQ(Recorder::seen.size(), 3u);
}

TEST(Bus, TheApbBridgeWidensNarrowStoresRepeatingTheData) {
  test_support::QuietHost host;
  BoardOptions options;
  Chip chip(host, options, kRecorderMap + 1, 1);
  Recorder::seen.clear();
  ASSERT_TRUE(chip.write(0x40010005, 1, 0xAB, Access{}));
  ASSERT_TRUE(chip.write(0x4001000A, 2, 0x1234, Access{}));
  uint32_t v = 0;
  ASSERT_TRUE(chip.read(0x40010002, 1, Access{}, &v));
  ASSERT_EQ(Recorder::seen.size(), 3u);
  EXPECT_EQ(Recorder::seen[0].offset, 0x4u);
  EXPECT_EQ(Recorder::seen[0].size, 4u);
  EXPECT_EQ(Recorder::seen[0].value, 0xABABABABu);
  EXPECT_EQ(Recorder::seen[1].offset, 0x8u);
  EXPECT_EQ(Recorder::seen[1].value, 0x12341234u);
  EXPECT_EQ(Recorder::seen[2].size, 4u) << "a narrow read is a word read on APB";
  EXPECT_EQ(v, 0x33u) << "its lane of the word";
}

TEST(Bus, GpioBsrrHalfwordsSetAndReset) {
  auto board = modelBoard();
  call(*board, "poke", {kRccAhb1enr, 0x00100004});
  call(*board, "poke", {kGpioc + 0x00, 0x00050000});  // PC8, PC9 outputs
  board->write16(kGpioc + 0x18, 0x0300);              // BSRR low half: set PC8, PC9
  EXPECT_EQ(board->read32(kGpioc + 0x14), 0x0300u);
  board->write16(kGpioc + 0x1A, 0x0100);  // BSRR high half: reset PC8
  EXPECT_EQ(board->read32(kGpioc + 0x14), 0x0200u);
  board->write8(kGpioc + 0x15, 0x01);  // ODR byte 1: the other byte stays
  EXPECT_EQ(board->read32(kGpioc + 0x14), 0x0100u);
}

// ---------------------------------------------------------------- cheap truths

TEST(CheapTruths, DeviceIdentityFollowsItsOptions) {
  BoardOptions o;
  o.warnings_to_stderr = false;
  o.unique_id = {0x11111111u, 0x22222222u, 0x33333333u};
  o.rev_id = 0x2001;
  Board board(o);
  EXPECT_EQ(board.read32(0x1FFF7A14), 0x22222222u);
  EXPECT_EQ(board.read8(0x1FFF7A18), 0x33u);
  EXPECT_EQ(board.read32(kDbgmcu), 0x20016413u) << "revision 3, DEV_ID 0x413";
  EXPECT_FALSE(board.write32(0x1FFF7A22, 0)) << "system memory takes no write from outside either";
}

TEST(CheapTruths, ResetFlagsClearOnRmvfAndASoftwareResetSetsSftrstf) {
  auto board = boardOn("model.elf");
  constexpr uint32_t kRmvf = 1u << 24, kPinrstf = 1u << 26, kPorrstf = 1u << 27, kSftrstf = 1u << 28,
                     kBorrstf = 1u << 25;
  EXPECT_EQ(board->read32(kRccCsr), kPorrstf | kPinrstf | kBorrstf) << "power-on reset";
  board->write32(kRccCsr, kRmvf);
  EXPECT_EQ(board->read32(kRccCsr), 0u);
  board->write32(kRccCsr, 1u);  // LSION: the system reset clears it, not the flags
  board->runUntilSymbol("Idle", 1'000'000);
  board->setReg(15, *board->symbol("send_then_reset"));
  board->runCycles(2000);
  EXPECT_EQ(board->read32(kRccCsr), kSftrstf | kPinrstf) << "the reset pulse drives NRST too";
  EXPECT_EQ(board->warnings().back(), "system reset requested through AIRCR");
}

TEST(CheapTruths, SoftwareResetKeepsTheOutputsOfTheSliceBeforeIt) {
  auto board = modelBoard();
  board->write32(kRccApb2enr, 1u << 4);
  board->write32(kUsart1 + 0x08, 0x8B);
  board->write32(kUsart1 + 0x0C, (1u << 13) | (1u << 3));  // UE, TE
  board->runCycles(2000);                                  // the idle frame that enabling the transmitter sends
  board->setReg(0, 'R');
  board->setReg(15, *board->symbol("send_then_reset"));
  board->runCycles(5000);
  EXPECT_EQ(board->uartText(1), "R") << "the frame started before the reset";
}

struct Startup {
  const char *name;
  uint32_t reg, on, ready;
  uint64_t cycles;
};

class OscillatorStartup : public ::testing::TestWithParam<Startup> {};

TEST_P(OscillatorStartup, ReadyAfterItsStartupTime) {
  const Startup &s = GetParam();
  auto board = modelBoard();
  board->write32(s.reg, board->read32(s.reg) | s.on);
  board->runCycles(s.cycles - 1);
  EXPECT_EQ(board->read32(s.reg) & s.ready, 0u);
  board->runCycles(1);
  EXPECT_NE(board->read32(s.reg) & s.ready, 0u);
  board->write32(s.reg, board->read32(s.reg) & ~s.on);
  EXPECT_EQ(board->read32(s.reg) & s.ready, 0u) << "off: not ready";
}

INSTANTIATE_TEST_SUITE_P(Rcc, OscillatorStartup,
                         ::testing::Values(Startup{"Lsi", kRccCsr, 1u << 0, 1u << 1, BoardOptions{}.lsi_startup_cycles},
                                           Startup{"PllI2s", kRccCr, 1u << 26, 1u << 27,
                                                   BoardOptions{}.plli2s_lock_cycles}),
                         [](const auto &info) { return std::string(info.param.name); });

// Register sequences of the manual, each a few writes (some with time
// between them) and the register they end in.
struct Sequence {
  const char *name;
  struct Step {
    uint32_t address, value;
    unsigned size;
    uint64_t cycles_after;
  };
  std::vector<Step> steps;
  uint32_t address, mask, expected;
};

void PrintTo(const Sequence &s, std::ostream *os) { *os << s.name; }

class RegisterSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(RegisterSequence, EndsAsTheManualSays) {
  const Sequence &c = GetParam();
  auto board = modelBoard();
  for (const Sequence::Step &s : c.steps) {
    switch (s.size) {
      case 2: board->write16(s.address, static_cast<uint16_t>(s.value)); break;
      default: board->write32(s.address, s.value); break;
    }
    if (s.cycles_after) board->runCycles(s.cycles_after);
  }
  EXPECT_EQ(board->read32(c.address) & c.mask, c.expected) << std::hex << board->read32(c.address);
}

constexpr uint32_t kFlashKeyr = kFlash + 0x04, kFlashCr = kFlash + 0x10, kFlashOptkeyr = kFlash + 0x08,
                   kFlashOptcr = kFlash + 0x14, kRccCir = kRcc + 0x0C, kRccPllcfgr = kRcc + 0x04;
constexpr uint32_t kKey1 = 0x45670123, kKey2 = 0xCDEF89AB, kOptKey1 = 0x08192A3B, kOptKey2 = 0x4C5D6E7F;
constexpr uint32_t kLock = 1u << 31, kPg = 1u << 0, kOptLock = 1u << 0, kPllOn = 1u << 24, kLsiOn = 1u << 0;

INSTANTIATE_TEST_SUITE_P(
    Registers, RegisterSequence,
    ::testing::Values(
        // RM0090, the flash interface's unlock sequences: KEY1 then KEY2
        // clears LOCK; one key alone does not; a wrong key locks CR until
        // the next reset; the keys are words.
        Sequence{"FlashCrUnlocksWithBothKeys",
                 {{kFlashKeyr, kKey1, 4, 0}, {kFlashKeyr, kKey2, 4, 0}, {kFlashCr, kPg, 4, 0}},
                 kFlashCr,
                 ~0u,
                 kPg},
        Sequence{
            "FlashCrStaysLockedAfterOneKey", {{kFlashKeyr, kKey1, 4, 0}, {kFlashCr, kPg, 4, 0}}, kFlashCr, ~0u, kLock},
        Sequence{"AWrongKeyLocksFlashCrUntilReset",
                 {{kFlashKeyr, kKey2, 4, 0}, {kFlashKeyr, kKey1, 4, 0}, {kFlashKeyr, kKey2, 4, 0}},
                 kFlashCr,
                 ~0u,
                 kLock},
        Sequence{"AKeyInHalfwordsIsAWrongKey",
                 {{kFlashKeyr, kKey1 & 0xFFFF, 2, 0}, {kFlashKeyr + 2, kKey1 >> 16, 2, 0}, {kFlashKeyr, kKey2, 4, 0}},
                 kFlashCr,
                 ~0u,
                 kLock},
        Sequence{
            "SettingLockAgainNeedsBothKeysAgain",
            {{kFlashKeyr, kKey1, 4, 0}, {kFlashKeyr, kKey2, 4, 0}, {kFlashCr, kLock, 4, 0}, {kFlashKeyr, kKey2, 4, 0}},
            kFlashCr,
            ~0u,
            kLock},
        Sequence{"OptcrUnlocksWithItsOwnKeys",
                 {{kFlashOptkeyr, kOptKey1, 4, 0}, {kFlashOptkeyr, kOptKey2, 4, 0}},
                 kFlashOptcr,
                 kOptLock,
                 0},
        Sequence{"OptcrTakesNoFlashKey",
                 {{kFlashOptkeyr, kKey1, 4, 0}, {kFlashOptkeyr, kKey2, 4, 0}},
                 kFlashOptcr,
                 kOptLock,
                 kOptLock},
        // RM0090, RCC: the PLL's configuration is written while it is off;
        // a ready flag of CIR clears by its clear bit.
        Sequence{"PllcfgrKeepsItsValueWhileThePllIsOn",
                 {{kRccCr, 0x83 | kPllOn, 4, 0}, {kRccPllcfgr, 0, 4, 0}},
                 kRccPllcfgr,
                 ~0u,
                 0x24003010},
        Sequence{"PllcfgrTakesAValueWhileThePllIsOff", {{kRccPllcfgr, 0x00402A04, 4, 0}}, kRccPllcfgr, ~0u, 0x00402A04},
        Sequence{
            "LsirdyfSetsWhenTheLsiIsReady", {{kRccCsr, kLsiOn, 4, BoardOptions{}.lsi_startup_cycles}}, kRccCir, 1u, 1u},
        Sequence{"LsirdycClearsLsirdyf",
                 {{kRccCsr, kLsiOn, 4, BoardOptions{}.lsi_startup_cycles}, {kRccCir, 1u << 16, 4, 0}},
                 kRccCir,
                 ~0u,
                 0}),
    [](const ::testing::TestParamInfo<Sequence> &info) { return std::string(info.param.name); });

// Erasing and option byte programming are not modelled: each start bit
// warns once, whichever came first.
TEST(CheapTruths, HsiOffWhileOnHseClearsHsirdyAndCannotGoOffWhileItRuns) {
  auto board = modelBoard();
  constexpr uint32_t kHsion = 1u << 0, kHsirdy = 1u << 1, kHseon = 1u << 16;
  board->write32(kRccCr, board->read32(kRccCr) & ~kHsion);
  EXPECT_EQ(board->read32(kRccCr) & (kHsion | kHsirdy), kHsion | kHsirdy) << "HSI clocks the system";
  board->write32(kRccCr, board->read32(kRccCr) | kHseon);
  board->runCycles(BoardOptions{}.hse_startup_cycles);
  board->write32(kRccCfgr, 1);  // SW = HSE
  ASSERT_EQ(board->read32(kRccCfgr) & 0xCu, 0x4u);
  board->write32(kRccCr, board->read32(kRccCr) & ~kHsion);
  EXPECT_EQ(board->read32(kRccCr) & (kHsion | kHsirdy), 0u);
  board->write32(kRccCr, board->read32(kRccCr) | kHsion);
  EXPECT_EQ(board->read32(kRccCr) & kHsirdy, 0u) << "the HSI starts again";
  board->runCycles(100);
  EXPECT_NE(board->read32(kRccCr) & kHsirdy, 0u);
}

// `bit` of the enable register clocks the block; `reset_bit` of the reset
// register returns it to its reset values.
struct BlockReset {
  const char *name;
  uint32_t enable_register, reset_register, bit, reset_bit, reg, value;
};

class PeripheralReset : public ::testing::TestWithParam<BlockReset> {};

TEST_P(PeripheralReset, ResetBitReturnsTheBlockToItsResetValues) {
  const BlockReset &c = GetParam();
  auto board = modelBoard();
  call(*board, "poke", {c.enable_register, call(*board, "peek", {c.enable_register}) | c.bit});
  call(*board, "poke", {c.reg, c.value});
  ASSERT_EQ(call(*board, "peek", {c.reg}), c.value);
  call(*board, "poke", {c.reset_register, c.reset_bit});
  call(*board, "poke", {c.reset_register, 0});
  EXPECT_EQ(call(*board, "peek", {c.reg}), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rcc, PeripheralReset,
    ::testing::Values(BlockReset{"Gpioc", kRccAhb1enr, kRccAhb1rstr, 1u << 2, 1u << 2, kGpioc, 0x55},
                      BlockReset{"Usart2", kRccApb1enr, kRccApb1rstr, 1u << 17, 1u << 17, kUsart2 + 0x08, 0x16C},
                      BlockReset{"Usart1", kRccApb2enr, kRcc + 0x24, 1u << 4, 1u << 4, kUsart1 + 0x0C, 0x2000},
                      BlockReset{"Dac", kRccApb1enr, kRccApb1rstr, 1u << 29, 1u << 29, kDac + 0x08, 0x123},
                      // ADC1EN, ADC2EN, ADC3EN and the one ADCRST, which
                      // also resets the common registers.
                      BlockReset{"Adc1", kRccApb2enr, kRcc + 0x24, 1u << 8, 1u << 8, kAdc1 + 0x2C, 0x00F00000},
                      BlockReset{"Adc2", kRccApb2enr, kRcc + 0x24, 1u << 9, 1u << 8, kAdc1 + 0x100 + 0x04, 0x100},
                      BlockReset{"Adc3", kRccApb2enr, kRcc + 0x24, 1u << 10, 1u << 8, kAdc1 + 0x200 + 0x0C, 0x7},
                      BlockReset{"AdcCommon", kRccApb2enr, kRcc + 0x24, 0, 1u << 8, kAdc1 + 0x300 + 0x04, 0x00030000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CheapTruths, GpioLockSequenceFreezesTheLockedPinsUntilReset) {
  auto board = modelBoard();
  call(*board, "poke", {kRccAhb1enr, 0x00100004});
  constexpr uint32_t kLckr = kGpioc + 0x1C, kLckk = 1u << 16, kPc8 = 1u << 8;
  // A broken sequence (the pin mask changes) locks nothing.
  call(*board, "poke", {kLckr, kLckk | kPc8});
  call(*board, "poke", {kLckr, 0x200});
  call(*board, "poke", {kLckr, kLckk | kPc8});
  call(*board, "peek", {kLckr});
  EXPECT_EQ(call(*board, "peek", {kLckr}) & kLckk, 0u);
  // The sequence: LCKK=1, LCKK=0, LCKK=1 with the same pins, then reads.
  call(*board, "poke", {kLckr, kLckk | kPc8});
  call(*board, "poke", {kLckr, kPc8});
  call(*board, "poke", {kLckr, kLckk | kPc8});
  call(*board, "peek", {kLckr});
  EXPECT_EQ(call(*board, "peek", {kLckr}), kLckk | kPc8) << "LCKK reads 1: locked";
  call(*board, "poke", {kGpioc, 0xFFFFFFFFu});
  EXPECT_EQ(call(*board, "peek", {kGpioc}), 0xFFFCFFFFu) << "PC8's MODER field keeps its value";
  call(*board, "poke", {kGpioc + 0x24, 0xFFFFFFFFu});
  EXPECT_EQ(call(*board, "peek", {kGpioc + 0x24}), 0xFFFFFFF0u) << "and its alternate function";
  call(*board, "poke", {kLckr, 0});
  EXPECT_EQ(call(*board, "peek", {kLckr}), kLckk | kPc8) << "LCKR itself is frozen";
  board->reset();
  board->runUntilSymbol("Idle", 1'000'000);
  call(*board, "poke", {kRccAhb1enr, 0x00100004});
  call(*board, "poke", {kGpioc, 0xFFFFFFFFu});
  EXPECT_EQ(call(*board, "peek", {kGpioc}), 0xFFFFFFFFu) << "reset unlocks";
}

TEST(CheapTruths, UsartIdleLineSetsIdleAndItsInterruptUntilSrThenDr) {
  auto board = modelBoard();
  constexpr uint32_t kIdle = 1u << 4, kRxne = 1u << 5;
  constexpr uint64_t kFrame = 1390;  // BRR 0x8B at 16 MHz: 10 bits of 139 cycles
  board->write32(kRccApb2enr, 1u << 4);
  board->write32(kUsart1 + 0x08, 0x8B);
  board->write32(kUsart1 + 0x0C, (1u << 13) | (1u << 2) | (1u << 4));  // UE, RE, IDLEIE
  ASSERT_TRUE(board->scheduleRx(RxBurst{1, board->ms(), {0x41, 0x42}}));
  board->runCycles(2 * kFrame + 1);
  EXPECT_EQ(board->read32(kUsart1) & (kIdle | kRxne), kRxne) << "back to back: no idle between the frames";
  board->read32(kUsart1 + 4);
  board->runCycles(kFrame);
  EXPECT_NE(board->read32(kUsart1) & kIdle, 0u) << "a frame's time without a start bit";
  EXPECT_NE(board->read32(kScs + 0x204) & (1u << (37 - 32)), 0u) << "USART1's line pends with IDLEIE (ISPR1)";
  board->read32(kUsart1 + 4);  // SR was read last: this DR read clears IDLE
  EXPECT_EQ(board->read32(kUsart1) & kIdle, 0u);
  board->runCycles(5 * kFrame);
  EXPECT_EQ(board->read32(kUsart1) & kIdle, 0u) << "set again only after another frame";
}

// ---------------------------------------------------------------- engine

TEST(Engine, StopsOfTheBlockHookLeaveThePcAtTheBlockThatDidNotRun) {
  auto board = modelBoard();
  const uint32_t first = *board->symbol("two_block_loop"), second = *board->symbol("two_block_loop_second");
  board->setReg(0, 0);
  board->setReg(1, 0);
  board->setReg(15, second);
  const uint64_t start = board->instructions();
  for (uint64_t n = 1; n < 40; ++n) {
    board->runCycles(n % 5 + 1);
    const uint32_t pc = board->reg(15);
    ASSERT_TRUE(pc == first || pc == second) << std::hex << pc;
    const uint32_t r0 = board->reg(0), r1 = board->reg(1);
    ASSERT_TRUE(r1 == r0 || r1 == r0 + 1) << "r0 " << r0 << ", r1 " << r1 << " after " << n << " runs";
    EXPECT_EQ(pc, r1 == r0 ? second : first);
    EXPECT_EQ(board->instructions() - start, 2u * (r0 + r1)) << "every block counted once";
  }
}

TEST(Engine, TheImagesOwnHandlersAreInItsVectorTable) {
  auto board = modelBoard();
  for (const auto &[name, exception] : std::vector<std::pair<std::string, uint32_t>>{
           {"SVC_Handler", 11}, {"SysTick_Handler", 15}, {"IRQ28_Handler", 16 + 28}, {"IRQ31_Handler", 16 + 31}})
    EXPECT_EQ(board->read32(4 * exception), *board->symbol(name) | 1u) << name;
  EXPECT_EQ(board->read32(4 * 3), *board->symbol("Default_Handler") | 1u) << "the rest: Default_Handler";
}

// ---------------------------------------------------------------- the error convention

TEST(ErrorConvention, EachRefusalSaysWhyInLastError) {
  auto board = modelBoard();
  Board &b = *board;
  const double past = b.ms() - 0.5;
  // Each call fails, and lastError() names why, right after it.
  const std::vector<std::pair<std::function<bool()>, std::string>> cases = {
      {[&] {
         return !b.schedulePin(PinEvent{Pin{9, 0}, PinEvent::DriveHigh, 10});
       },
       "no pin PJ0"},
      {[&] {
         return !b.schedulePin(PinEvent{Pin{2, 8}, PinEvent::DriveHigh, past});
       },
       "ms already"},
      {[&] {
         return !b.schedulePinAtCycle(PinEvent{Pin{2, 8}, PinEvent::DriveHigh, 0}, 0);
       },
       "cycle"},
      {[&] {
         return !b.scheduleRx(RxBurst{1, past, {1}});
       },
       "ms already"},
      {[&] {
         return !b.schedulePress(Pin{2, 16}, 10, 20);
       },
       "no pin PC16"},
      {[&] { return !b.pendIrq(82); }, "no interrupt line 82"},
      {[&] { return !b.pendIrq(-1); }, "no interrupt line -1"},
      {[&] { return !b.setReg(17, 0); }, "no core register r17"},
      {[&] { return b.reg(99) == 0; }, "no core register r99"},
      {[&] { return b.runUntilSymbol("nowhere", 10).reason == StopReason::Error; }, "unknown symbol nowhere"},
      {[&] { return b.runUntilUartBytes(0, 1, 10).reason == StopReason::Error; }, "no serial port 0"},
      {[&] { return !b.watchSpan("nowhere"); }, "unknown symbol nowhere"},
      {[&] { return !b.spanStats(7); }, "no span 7"},
      {[&] {
         return !b.loadBytes(0x30000000, {1, 2});
       },
       "do not fit"},
      {[&] { return !b.write32(0x40007800, 1); }, "reserved"},
      {[&] { return !b.write32(0x40023802, 1); }, "unaligned"},
      {[&] { return b.read32(0x30000000) == 0; }, "reserved answers nothing"},
      {[&] { return b.uartTx(7).empty(); }, "no serial port 7"},
      {[&] {
         return !b.pinLevel(Pin{1, 20});
       },
       "no pin PB20"},
      {[&] {
         return !b.call("poke", {1, 2, 3, 4, 5}, 10);
       },
       "at most four arguments"},
  };
  for (const auto &[fails, reason] : cases) {
    SCOPED_TRACE(reason);
    EXPECT_TRUE(fails());
    EXPECT_NE(b.lastError().find(reason), std::string::npos) << b.lastError();
  }
  EXPECT_TRUE(b.pendIrq(81)) << "the last line exists";
  EXPECT_NE(b.lastError().find("four arguments"), std::string::npos) << "a success leaves the reason";
}

}  // namespace

namespace {

// The model added last, as HACKING.md's example: clocked by AHB2ENR.RNGEN,
// a number 140 cycles after RNGEN and after each read, its interrupt.
TEST(Rng, NumbersComeFromTheSeedWithDrdyAndTheirInterrupt) {
  constexpr uint32_t kRng = 0x50060800, kAhb2enr = kRcc + 0x34, kRngen = 1u << 2, kIe = 1u << 3, kDrdy = 1u;
  auto numbers = [&](uint64_t seed) {
    BoardOptions o;
    o.seed = seed;
    auto board = modelBoard(o);
    EXPECT_EQ(board->read32(kRng), 0u);
    EXPECT_EQ(board->read32(kRng + 4), 0u);
    board->write32(kRng, kRngen);
    EXPECT_EQ(board->read32(kRng), 0u) << "unclocked: reads 0, ignores writes";
    board->write32(kAhb2enr, 1u << 6);
    board->write32(kRng, kRngen | kIe);
    board->runCycles(139);
    EXPECT_EQ(board->read32(kRng + 4) & kDrdy, 0u);
    board->runCycles(1);
    EXPECT_EQ(board->read32(kRng + 4) & kDrdy, kDrdy);
    EXPECT_NE(board->read32(kScs + 0x208) & (1u << (80 - 64)), 0u) << "HASH_RNG pends (ISPR2)";
    std::vector<uint32_t> out{board->read32(kRng + 8)};
    EXPECT_EQ(board->read32(kRng + 4) & kDrdy, 0u) << "reading DR clears DRDY";
    board->runCycles(140);
    out.push_back(board->read32(kRng + 8));
    return out;
  };
  const auto a = numbers(1);
  EXPECT_NE(a[0], a[1]);
  EXPECT_EQ(numbers(1), a) << "the same seed, the same numbers";
  EXPECT_NE(numbers(2), a);
}

}  // namespace
