// The register-table form of the models (chip/registers.h) on a small model
// of its own: reset, the lanes of narrow writes, the kinds of bits (stored,
// cleared by writing 1 or 0, cleared by reading), widths a register refuses,
// the warning for an unmodelled field, arrays and their names, reset values
// known only when the model is made, and what the hooks are handed.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chip/chip.h"
#include "chip/memory_map.h"
#include "chip/registers.h"
#include "quiet_host.h"

namespace boardsim {
namespace {

// ---------------------------------------------------------------- the test model

enum Offset : uint32_t {
  CTRL = 0x00,
  STAT = 0x04,
  DATA = 0x08,
  LOCKED = 0x0C,
  CH_CFG = 0x10,  // CH1CFG..CH4CFG, 8 bytes apart
  CH_VAL = 0x14,  // CH1VAL..CH4VAL between them
  ID = 0x40,
  FAR = 0x1000,  // beyond the direct index: found by the search
};

namespace ctrl {
constexpr uint32_t EN = 1u << 0, MODE = 0xFu << 4, SPEED = 0xFu << 8, WRITABLE = 0x0000FFFF;
constexpr uint32_t RESET = 1u << 8;  // SPEED 1
constexpr Field kUnmodelled[] = {{"MODE", MODE}, {"SPEED", SPEED}, {nullptr, 0}};
}  // namespace ctrl
namespace stat {
constexpr uint32_t W1C = 0x0000000F, W0C = 0x000000F0, RC = 0x00000F00, READ_ONLY = 0x80000000;
constexpr uint32_t RESET = READ_ONLY;
}  // namespace stat
namespace ch_val {
constexpr uint32_t LEVEL = 0xF0u;
constexpr Field kUnmodelled[] = {{"LEVEL", LEVEL}, {nullptr, 0}};
}  // namespace ch_val
namespace locked {
constexpr uint32_t KEY = 0xFFu;
constexpr Field kUnmodelled[] = {{"KEY", KEY}, {nullptr, 0}};
}  // namespace locked

class Widget;

/// A hook's view of one access, as the test records it.
struct HookCall {
  bool write;
  RegisterAccess access;
  uint32_t old, written;
};

class Widget : public TableModel<Widget> {
 public:
  explicit Widget(const ModelArgs &args) : TableModel(args) {
    // The identity register's value comes from the board's options, as
    // DBGMCU_IDCODE's revision does.
    setResetValue(ID, 0xC0DE0000u | args.options.rev_id);
    reset();
  }
  /// Sets bits of a register as the model's behaviour would (a flag raised).
  void raise(uint32_t offset, uint32_t bits) { reg(offset) |= bits; }
  void clear(uint32_t offset) { reg(offset) = 0; }
  uint32_t stored(uint32_t offset) const { return reg(offset); }
  bool locked = false;
  uint32_t data_reads = 0;
  std::vector<HookCall> calls;

 private:
  friend struct RegisterTable<Widget>;
  void recordWrite(const RegisterAccess &a, uint32_t old, uint32_t written) {
    calls.push_back({true, a, old, written});
  }
  uint32_t dataRead(const RegisterAccess &a) {
    calls.push_back({false, a, 0, 0});
    return 0xDA7A0000u | ++data_reads;
  }
  // A locked register keeps what it had: the hook undoes the store.
  void lockedWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
    if (locked) reg(a.offset) = old;
  }
};

}  // namespace

template <>
struct RegisterTable<Widget> {
  static constexpr Register<Widget> kRows[] = {
      Register<Widget>(CTRL, "CTRL")
          .reset(ctrl::RESET)
          .rw(ctrl::WRITABLE)
          .unmodelled(ctrl::kUnmodelled)
          .onWrite(&Widget::recordWrite),
      Register<Widget>(STAT, "STAT").reset(stat::RESET).w1c(stat::W1C).w0c(stat::W0C).clearOnRead(stat::RC),
      Register<Widget>(DATA, "DATA").only(kWord).onRead(&Widget::dataRead),
      Register<Widget>(LOCKED, "LOCKED")
          .rw(locked::KEY)
          .unmodelled(locked::kUnmodelled)
          .onWrite(&Widget::lockedWritten),
      Register<Widget>(CH_CFG, "CH#CFG").array(4, 8, 1).rw(0xFFFFFFFF).onWrite(&Widget::recordWrite),
      Register<Widget>(CH_VAL, "CH#VAL")
          .array(4, 8, 1)
          .reset(0x5A)
          .rw(0xFF)
          .only(kHalf | kWord)
          .unmodelled(ch_val::kUnmodelled),
      Register<Widget>(ID, "ID"),
      Register<Widget>(FAR, "FAR").rw(0xFFFFFFFF),
  };
};

namespace {

// The widget on a chip of its own: the chip is its host.
constexpr Block kWidgetMap[] = {
    map::device("WIDGET", 0x40030000, 0x2000, Bus::Ahb1, -1, kAnyWidth, makeModel<Widget>),
};

class Registers : public ::testing::Test {
 protected:
  Registers() {
    options.rev_id = 0x2001;
    chip = std::make_unique<Chip>(host, options, kWidgetMap, std::size(kWidgetMap));
    widget = static_cast<Widget *>(chip->model(0));
  }
  uint32_t word(uint32_t offset) { return widget->read(offset, 4, 0); }
  size_t warningsWith(const std::string &text) const {
    size_t n = 0;
    for (const std::string &w : host.warnings) n += w.find(text) != std::string::npos;
    return n;
  }

  test_support::QuietHost host;
  BoardOptions options;
  std::unique_ptr<Chip> chip;
  Widget *widget = nullptr;
};

// ---------------------------------------------------------------- well formed tables

constexpr Register<Widget> kInOrder[] = {Register<Widget>(0x0, "A").array(2, 8),
                                         Register<Widget>(0x4, "B").array(2, 8)};
constexpr Register<Widget> kOutOfOrder[] = {Register<Widget>(0x8, "A"), Register<Widget>(0x4, "B")};
constexpr Register<Widget> kSharedWord[] = {Register<Widget>(0x0, "A").array(3, 8), Register<Widget>(0x10, "B")};
constexpr Register<Widget> kUnaligned[] = {Register<Widget>(0x2, "A")};
constexpr Register<Widget> kOddStride[] = {Register<Widget>(0x0, "A").array(2, 6)};
constexpr Register<Widget> kStoredAndCleared[] = {Register<Widget>(0x0, "A").rw(0x3).w1c(0x2)};
constexpr Field kUnstoredField[] = {{"F", 0x10}, {nullptr, 0}};
constexpr Register<Widget> kFieldNotStored[] = {Register<Widget>(0x0, "A").rw(0x0F).unmodelled(kUnstoredField)};
static_assert(wellFormed(RegisterTable<Widget>::kRows));
static_assert(wellFormed(kInOrder), "interleaved arrays");
static_assert(!wellFormed(kOutOfOrder), "rows out of order");
static_assert(!wellFormed(kSharedWord), "B is A's third instance");
static_assert(!wellFormed(kUnaligned));
static_assert(!wellFormed(kOddStride));
static_assert(!wellFormed(kStoredAndCleared), "a bit stored and cleared by a write");
static_assert(!wellFormed(kFieldNotStored), "an unmodelled field no write can change");

// ---------------------------------------------------------------- reset and decode

TEST_F(Registers, ResetGivesEveryInstanceItsValueAndDecodeKnowsOnlyTheTable) {
  struct Case {
    uint32_t offset;
    uint32_t reset;
  };
  const Case cases[] = {{CTRL, ctrl::RESET}, {STAT, stat::RESET}, {LOCKED, 0},       {CH_CFG, 0}, {CH_CFG + 24, 0},
                        {CH_VAL, 0x5A},      {CH_VAL + 24, 0x5A}, {ID, 0xC0DE2001u}, {FAR, 0}};
  for (const Case &c : cases) {
    widget->write(c.offset, 4, 0x12345678u, 0);
    widget->raise(c.offset, 0x00000F0Fu);
  }
  widget->reset();
  for (const Case &c : cases) EXPECT_EQ(widget->stored(c.offset), c.reset) << std::hex << c.offset;
  for (uint32_t gap : {0x18u + 0x18u, 0x3Cu, 0x44u, 0xFFCu, 0x1004u})
    EXPECT_FALSE(widget->decodes(gap)) << std::hex << gap;
  for (uint32_t at : {0x00u, 0x07u, 0x2Fu, 0x43u, 0x1002u}) EXPECT_TRUE(widget->decodes(at)) << std::hex << at;
}

TEST_F(Registers, ARegisterInfoPerInstanceWithItsNumberAndTheResetValueMadeAtConstruction) {
  const std::vector<RegisterInfo> list = widget->registers();
  std::vector<std::string> names;
  for (const RegisterInfo &r : list) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"CTRL", "STAT", "DATA", "LOCKED", "CH1CFG", "CH2CFG", "CH3CFG", "CH4CFG",
                                             "CH1VAL", "CH2VAL", "CH3VAL", "CH4VAL", "ID", "FAR"}));
  EXPECT_EQ(list[5].offset, CH_CFG + 8u) << "CH2CFG";
  EXPECT_EQ(list[9].offset, CH_VAL + 8u) << "CH2VAL";
  EXPECT_EQ(list[12].reset, 0xC0DE2001u) << "ID from the options";
  EXPECT_EQ(list[9].widths, kHalf | kWord);
  EXPECT_EQ(list[0].writable, ctrl::WRITABLE);
  for (const RegisterInfo &r : list) EXPECT_EQ(widget->registerName(r.offset + 3), r.name) << "any byte of it";
  EXPECT_EQ(widget->registerName(0x3C), "");
}

// ---------------------------------------------------------------- writes and reads

// One access on a register in a known state: the stored word after it.
struct WriteCase {
  const char *name;
  uint32_t offset;
  uint32_t before;  // raised into the stored word first (from 0)
  uint32_t at;      // the access: offset, width, value
  unsigned size;
  uint32_t value;
  uint32_t after;
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class RegisterWrite : public Registers, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(RegisterWrite, StoresClearsAndKeepsTheBitsOfItsKind) {
  const WriteCase &c = GetParam();
  widget->clear(c.offset);
  widget->raise(c.offset, c.before);
  widget->write(c.at, c.size, c.value, 0);
  EXPECT_EQ(widget->stored(c.offset), c.after) << std::hex << widget->stored(c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RegisterWrite,
    ::testing::Values(WriteCase{"RwKeepsItsWritableBits", CTRL, 0, CTRL, 4, 0xFFFFFFFFu, ctrl::WRITABLE},
                      WriteCase{"RwByteLaneOne", CTRL, 0x0000AA55u, CTRL + 1, 1, 0x12, 0x00001255u},
                      WriteCase{"RwHalfwordHighIsReserved", CTRL, 0x0000AA55u, CTRL + 2, 2, 0xFFFF, 0x0000AA55u},
                      WriteCase{"W1cClearsTheOnesWritten", STAT, 0x0000000Fu, STAT, 4, 0x00000005u, 0x0000000Au},
                      WriteCase{"W0cClearsTheZerosWritten", STAT, 0x000000F0u, STAT, 4, 0x000000C0u, 0x000000C0u},
                      WriteCase{"W0cOutsideTheLanesKeeps", STAT, 0x000000F0u, STAT + 1, 1, 0x00, 0x000000F0u},
                      WriteCase{"W0cInItsLaneClears", STAT, 0x000000F0u, STAT, 1, 0x30, 0x00000030u},
                      WriteCase{"ReadOnlyBitsStay", STAT, 0x80000F00u, STAT, 4, 0x0000FFFFu, 0x80000F00u},
                      WriteCase{"SecondInstanceOnly", CH_CFG + 8, 0, CH_CFG + 9, 1, 0xAB, 0x0000AB00u},
                      WriteCase{"InterleavedInstance", CH_VAL + 16, 0, CH_VAL + 16, 2, 0x1234, 0x00000034u},
                      WriteCase{"BeyondTheDirectIndex", FAR, 0, FAR + 2, 2, 0xBEEF, 0xBEEF0000u}),
    [](const ::testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

TEST_F(Registers, AReadGivesItsLanesAndClearsTheReadClearedBitsAfterwards) {
  widget->raise(STAT, 0x00000F3Cu);
  EXPECT_EQ(widget->read(STAT + 1, 1, 0), 0x0Fu) << "its lane, before the clear";
  EXPECT_EQ(word(STAT), stat::RESET | 0x3Cu) << "the read-cleared bits went with that read";
  widget->raise(STAT, 0x00000F00u);
  EXPECT_EQ(widget->read(STAT, 1, 0), 0x3Cu);
  EXPECT_EQ(widget->stored(STAT) & stat::RC, stat::RC) << "a read of another lane leaves them";
}

TEST_F(Registers, ARegisterRefusesAWidthItDoesNotTakeWarningOncePerRow) {
  widget->raise(DATA, 0);
  EXPECT_EQ(widget->read(DATA, 2, 0), 0u);
  EXPECT_EQ(widget->data_reads, 0u) << "the hook does not run";
  widget->write(CH_VAL + 1, 1, 0xFF, 0);
  widget->write(CH_VAL + 9, 1, 0xFF, 0);
  EXPECT_EQ(widget->stored(CH_VAL), 0x5Au);
  EXPECT_EQ(widget->stored(CH_VAL + 8), 0x5Au);
  EXPECT_EQ(widget->read(DATA, 1, 0), 0u);
  ASSERT_EQ(host.warnings.size(), 2u) << "one per row, whatever the instance";
  EXPECT_EQ(host.warnings[0], "WIDGET: DATA takes no 16-bit access (offset 0x8); it reads 0 and ignores writes");
  EXPECT_EQ(host.warnings[1], "WIDGET: CH1VAL takes no 8-bit access (offset 0x15); it reads 0 and ignores writes");
  widget->write(CH_VAL + 8, 2, 0x77, 0);
  EXPECT_EQ(widget->stored(CH_VAL + 8), 0x77u) << "a width it takes";
}

// ---------------------------------------------------------------- unmodelled fields

TEST_F(Registers, AnUnmodelledFieldWarnsOnceWhenAWriteGivesItAnotherValueThanAtReset) {
  widget->write(CTRL, 4, ctrl::RESET | ctrl::EN, 0);
  EXPECT_TRUE(host.warnings.empty()) << "EN is modelled; SPEED written with its reset value";
  widget->write(CTRL, 4, ctrl::RESET | (3u << 4), 0);
  widget->write(CTRL, 4, ctrl::RESET | (5u << 4), 0);
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(host.warnings[0], "WIDGET: CTRL.MODE is kept but not modelled: it has no effect");
  widget->write(CTRL, 4, 2u << 8, 0);
  ASSERT_EQ(host.warnings.size(), 2u) << "each field once";
  EXPECT_NE(host.warnings[1].find("CTRL.SPEED"), std::string::npos);
  EXPECT_EQ(word(CTRL), 2u << 8) << "the fields are kept as written";
}

TEST_F(Registers, TheWarningNamesTheInstanceWrittenAndComesOncePerRow) {
  widget->write(CH_VAL + 16, 4, 0x5F, 0);
  EXPECT_TRUE(host.warnings.empty()) << "LEVEL at its reset value";
  widget->write(CH_VAL + 16, 4, 0x0F, 0);
  widget->write(CH_VAL + 8, 4, 0x1F, 0);
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(host.warnings[0], "WIDGET: CH3VAL.LEVEL is kept but not modelled: it has no effect");
}

TEST_F(Registers, AFieldTheHookKeepsFromChangingDoesNotWarn) {
  widget->locked = true;
  widget->write(LOCKED, 4, 0x42, 0);
  EXPECT_EQ(widget->stored(LOCKED), 0u);
  EXPECT_TRUE(host.warnings.empty()) << host.warnings.front();
  widget->locked = false;
  widget->write(LOCKED, 4, 0x42, 0);
  EXPECT_EQ(warningsWith("LOCKED.KEY"), 1u);
}

TEST_F(Registers, APowerOnResetLetsTheWarningsComeAgainASystemResetDoesNot) {
  widget->write(CTRL, 4, ctrl::RESET | 3u << 4, 0);
  widget->read(DATA, 2, 0);
  widget->reset();
  widget->write(CTRL, 4, ctrl::RESET | 3u << 4, 0);
  widget->read(DATA, 2, 0);
  EXPECT_EQ(host.warnings.size(), 2u);
  widget->powerOnReset();
  EXPECT_EQ(widget->stored(CTRL), ctrl::RESET);
  widget->write(CTRL, 4, ctrl::RESET | 3u << 4, 0);
  widget->read(DATA, 2, 0);
  EXPECT_EQ(warningsWith("CTRL.MODE"), 2u);
  EXPECT_EQ(warningsWith("DATA takes no"), 2u);
}

// ---------------------------------------------------------------- hooks

TEST_F(Registers, HooksSeeTheRegisterTheInstanceTheLanesTheCycleAndTheBits) {
  widget->write(CTRL, 4, 0x00000011u, 100);
  widget->write(CTRL + 1, 1, 0x0A, 101);
  widget->write(CH_CFG + 16 + 2, 2, 0xBEEF, 102);
  EXPECT_EQ(widget->read(DATA, 4, 103), 0xDA7A0001u);
  EXPECT_EQ(widget->read(DATA, 4, 104), 0xDA7A0002u) << "the hook's value, each read";
  struct Expected {
    bool write;
    uint32_t offset;
    unsigned index;
    uint32_t lanes;
    uint64_t cycle;
    uint32_t old, written;
  };
  const Expected expected[] = {
      {true, CTRL, 0, 0xFFFFFFFFu, 100, ctrl::RESET, 0x00000011u},
      {true, CTRL, 0, 0x0000FF00u, 101, 0x00000011u, 0x00000A00u},
      {true, CH_CFG + 16, 2, 0xFFFF0000u, 102, 0, 0xBEEF0000u},
      {false, DATA, 0, 0xFFFFFFFFu, 103, 0, 0},
      {false, DATA, 0, 0xFFFFFFFFu, 104, 0, 0},
  };
  ASSERT_EQ(widget->calls.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const HookCall &c = widget->calls[i];
    const Expected &e = expected[i];
    EXPECT_EQ(c.write, e.write);
    EXPECT_EQ(c.access.offset, e.offset);
    EXPECT_EQ(c.access.index, e.index);
    EXPECT_EQ(c.access.lanes, e.lanes);
    EXPECT_EQ(c.access.cycle, e.cycle);
    EXPECT_EQ(c.old, e.old);
    EXPECT_EQ(c.written, e.written);
  }
  EXPECT_EQ(widget->stored(CTRL), 0x00000A11u) << "the word was stored before the hook ran";
}

}  // namespace
}  // namespace boardsim
