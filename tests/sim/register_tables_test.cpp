// The register tables of the chip's own models. Every row is reached by the
// bus's decode and nothing beside the tables decodes; and the register probe
// image reads every register of every table after reset, writes all ones to
// a safe list and reads back, checked against what the reference manual
// (RM0090) and the ARMv7-M manual give for a few registers of each block.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "chip/chip.h"
#include "image_call.h"
#include "images/register_probe.h"
#include "quiet_host.h"

using namespace boardsim;
namespace rp = register_probe;

namespace {

// The chip's map on a host that needs no board: the tables are read from it.
struct MapChip {
  test_support::QuietHost host;
  BoardOptions options;
  Chip chip{host, options};
};

// ---------------------------------------------------------------- decode

TEST(RegisterTables, EveryRowIsReachedByTheBusAndNothingBesideTheTableDecodes) {
  MapChip m;
  constexpr uint32_t kPage = 0x1000;
  for (size_t i = 0; i < m.chip.lines(); ++i) {
    const Block &b = m.chip.line(i);
    const Model *model = m.chip.model(i);
    // The backup SRAM is memory behind a model: no registers (system_test.cpp).
    if (!model || b.base == kBackupSramBase) continue;
    SCOPED_TRACE(b.name);
    const std::vector<RegisterInfo> regs = model->registers();
    ASSERT_FALSE(regs.empty()) << "a model of the map without a register table";
    std::set<std::string> names;
    for (const RegisterInfo &r : regs) {
      SCOPED_TRACE(r.name);
      EXPECT_TRUE(names.insert(r.name).second) << "two registers of one name (an array without '#'?)";
      EXPECT_LT(r.offset, b.size) << "beyond its line: no access reaches it";
      EXPECT_EQ(m.chip.find(b.base + r.offset), &b) << "an inner line of the map takes its address";
      EXPECT_NE(r.widths & b.widths, 0) << "it takes no width its line delivers";
      EXPECT_TRUE(model->decodes(r.offset));
      EXPECT_EQ(model->registerName(r.offset), r.name);
    }
    // The 4 KB page of the table (the FSMC's lies past its external banks):
    // an offset decodes exactly when a register of the table is there.
    const uint32_t first = regs.front().offset & ~(kPage - 1);
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{first} + kPage, b.size));
    size_t named = 0;
    for (uint32_t off = first; off < end; off += 4) {
      if (m.chip.find(b.base + off) != &b) continue;
      const bool in_table = !model->registerName(off).empty();
      EXPECT_EQ(model->decodes(off), in_table) << "offset 0x" << std::hex << off;
      named += in_table;
    }
    EXPECT_EQ(named, regs.size()) << "every register of the table in its page, each at its own word";
  }
}

// ---------------------------------------------------------------- the probe

// A register of the map: its line's name and its name in the table.
struct Named {
  const char *block;
  const char *reg;
};

// The registers the probe sets to all ones and then restores, each safe with
// every bit set for the few instructions until its restore on a board that
// runs nothing else (interrupt lines may go high: the NVIC enables none).
// Left out: RCC_CSR (RMVF clears the reset flags for good), the flash key
// registers (a wrong key locks FLASH_CR until reset), a USART's DR (a frame
// would go out). A block with a table adds its own lines here.
const Named kAllOnes[] = {
    {"RCC", "CR"},
    {"RCC", "PLLCFGR"},
    {"RCC", "CFGR"},
    {"RCC", "CIR"},
    {"RCC", "AHB1RSTR"},
    {"RCC", "AHB2RSTR"},
    {"RCC", "AHB3RSTR"},
    {"RCC", "APB1RSTR"},
    {"RCC", "APB2RSTR"},
    {"RCC", "AHB1LPENR"},
    {"RCC", "APB1LPENR"},
    {"RCC", "BDCR"},
    {"RCC", "SSCGR"},
    {"RCC", "PLLI2SCFGR"},
    {"FLASH interface", "ACR"},
    {"FLASH interface", "SR"},
    {"FLASH interface", "CR"},
    {"FLASH interface", "OPTCR"},
    {"USART1", "SR"},
    {"USART1", "BRR"},
    {"USART1", "CR1"},
    {"USART1", "CR2"},
    {"USART1", "CR3"},
    {"USART1", "GTPR"},
    {"USART2", "CR1"},
    {"SysTick", "CTRL"},
    {"SysTick", "LOAD"},
    {"SysTick", "VAL"},
    {"SysTick", "CALIB"},
    {"DWT", "CTRL"},
    {"DWT", "CYCCNT"},
    {"DBGMCU", "IDCODE"},
    {"DBGMCU", "CR"},
    {"DBGMCU", "APB1_FZ"},
    {"DBGMCU", "APB2_FZ"},
    {"unique device ID", "U_ID0"},
    {"flash size", "F_SIZE"},
    {"RNG", "CR"},
    {"RNG", "SR"},
    {"FSMC", "BCR1"},
    {"FSMC", "BTR1"},
    {"FSMC", "BCR2"},
    {"FSMC", "BWTR1"},
    {"FSMC", "PCR2"},
    {"TIM1", "CR1"},
    {"TIM1", "DIER"},
    {"TIM1", "CCER"},
    {"TIM1", "RCR"},
    {"TIM2", "ARR"},
    {"TIM3", "ARR"},
    {"TIM3", "DIER"},
    {"TIM3", "CCER"},
    {"TIM6", "CR1"},
    {"TIM6", "DIER"},
    {"TIM9", "CR1"},
    {"TIM9", "SMCR"},
    {"TIM10", "DIER"},
    {"PWR", "CR"},
    {"EXTI", "IMR"},
    {"EXTI", "PR"},
    {"SYSCFG", "MEMRMP"},
    {"SYSCFG", "EXTICR1"},
    {"RTC/BKP registers", "CR"},
    {"RTC/BKP registers", "BKP0R"},
    {"IWDG", "RLR"},
    {"WWDG", "CFR"},
    // ADC_CR2 with every bit asks for conversions, which wait for tSTAB
    // (3 us) and its restore switches the ADC off before that.
    {"ADC1", "SR"},
    {"ADC1", "CR1"},
    {"ADC1", "CR2"},
    {"ADC1", "SMPR1"},
    {"ADC1", "SMPR2"},
    {"ADC1", "JOFR1"},
    {"ADC1", "HTR"},
    {"ADC1", "LTR"},
    {"ADC1", "SQR1"},
    {"ADC1", "SQR2"},
    {"ADC1", "SQR3"},
    {"ADC1", "JSQR"},
    {"ADC1", "DR"},
    {"ADC3", "CR1"},
    {"ADC common", "CSR"},
    {"ADC common", "CCR"},
    {"DAC", "CR"},
    {"DAC", "DHR12R1"},
    {"DAC", "DHR12RD"},
    {"DAC", "DOR1"},
    {"DAC", "SR"},
    {"VREFINT calibration", "VREFINT_CAL"},
    {"SPI1", "CR1"},
    {"SPI1", "CR2"},
    {"SPI1", "CRCPR"},
    {"SPI1", "I2SCFGR"},
    {"SPI1", "I2SPR"},
    {"SPI2/I2S2", "CRCPR"},
    {"I2C1", "CR2"},
    {"I2C1", "OAR1"},
    {"I2C1", "OAR2"},
    {"I2C1", "SR1"},
    {"I2C1", "CCR"},
    {"I2C1", "TRISE"},
    {"I2C1", "FLTR"},
};
// The clock enables, set to all ones and kept so: every gated block is then
// read at its reset values.
const Named kClockEnables[] = {
    {"RCC", "AHB1ENR"}, {"RCC", "AHB2ENR"}, {"RCC", "AHB3ENR"}, {"RCC", "APB1ENR"}, {"RCC", "APB2ENR"},
};

// What the manuals give for a register: its value after reset and, for one
// of the lists above, the value read back after writing all ones, under
// `mask` (the bits the manual fixes).
struct Fact {
  Named reg;
  std::optional<uint32_t> reset;
  std::optional<uint32_t> ones;
  uint32_t mask = 0xFFFFFFFFu;
};
const Fact kFacts[] = {
    // RM0090, reset and clock control. RCC_CR 0x0000XX83: HSICAL (15:8) is
    // factory-trimmed, HSITRIM 16.
    {{"RCC", "CR"}, 0x00000083, {}, 0xFFFF00FFu},
    {{"RCC", "PLLCFGR"}, 0x24003010, {}},
    {{"RCC", "CFGR"}, 0, 0xFFFFFCF3},  // SWS read-only, bits 9:8 reserved
    {{"RCC", "CIR"}, 0, 0x00003F00},   // the enables; the clear bits read 0
    {{"RCC", "AHB1RSTR"}, 0, 0x226011FF},
    {{"RCC", "APB1RSTR"}, 0, 0x36FEC9FF},
    {{"RCC", "APB2RSTR"}, 0, 0x00075933},
    {{"RCC", "AHB1ENR"}, 0x00100000, 0x7E7411FF},  // CCMDATARAMEN set from reset
    {{"RCC", "APB2ENR"}, 0, 0x00075F33},
    {{"RCC", "AHB1LPENR"}, 0x7E6791FF, 0x7E6791FF},
    // Written without PWR_CR.DBP: the backup domain keeps its values.
    {{"RCC", "BDCR"}, 0, 0},
    {{"RCC", "CSR"}, 0x0E000000, {}},  // after power-on: PORRSTF, PINRSTF, BORRSTF
    {{"RCC", "SSCGR"}, 0, 0xCFFFFFFF},
    {{"RCC", "PLLI2SCFGR"}, 0x20003000, 0x70007FC0},
    // RM0090, embedded flash interface: CR and OPTCR locked from reset.
    {{"FLASH interface", "ACR"}, 0, 0x00000707},  // ICRST and DCRST read 0
    {{"FLASH interface", "SR"}, 0, 0},
    {{"FLASH interface", "CR"}, 0x80000000, 0x80000000},
    {{"FLASH interface", "OPTCR"}, 0x0FFFAAED, 0x0FFFAAED},
    // RM0090, USART: TXE and TC set from reset, rc_w0 flags kept by ones.
    {{"USART1", "SR"}, 0x000000C0, 0x000000C0},
    {{"USART1", "BRR"}, 0, 0x0000FFFF},
    {{"USART1", "CR1"}, 0, 0x0000BFFF},  // bit 14 reserved
    {{"USART1", "CR2"}, 0, 0x00007F6F},  // bits 4 and 7 reserved
    {{"USART1", "CR3"}, 0, 0x00000FFF},
    {{"USART1", "GTPR"}, 0, 0x0000FFFF},
    {{"USART2", "CR1"}, 0, 0x0000BFFF},
    // ARMv7-M, the system timer: RVR and CVR are UNKNOWN from reset; a write
    // of CVR clears it; CALIB.NOREF 0, the reference clock (HCLK / 8) is there.
    {{"SysTick", "CTRL"}, 0, 0x00000007},
    {{"SysTick", "LOAD"}, {}, 0x00FFFFFF},
    {{"SysTick", "VAL"}, {}, 0},
    {{"SysTick", "CALIB"}, 0, {}, 0x80000000u},
    // ARMv7-M, the DWT: four comparators, NUMCOMP and the NO* bits read-only.
    {{"DWT", "CTRL"}, 0x40000000, 0x407F1FFF},
    {{"DWT", "CYCCNT"}, 0, 0xFFFFFFFF},
    // RM0090, debug support: DEV_ID 0x413, REV_ID 0x1007 (the options'
    // revision 1); bits 15:12 reserved.
    {{"DBGMCU", "IDCODE"}, 0x10070413, {}, 0xFFFF0FFFu},
    {{"DBGMCU", "CR"}, 0, 0x000000E7},
    {{"DBGMCU", "APB1_FZ"}, 0, 0x06E01DFF},
    {{"DBGMCU", "APB2_FZ"}, 0, 0x00070003},
    // RM0090, device electronic signature: 512 KB of flash.
    {{"flash size", "F_SIZE"}, 512, {}, 0xFFFFu},
    // RM0090, random number generator.
    {{"RNG", "CR"}, 0, 0x0000000C},
    {{"RNG", "SR"}, 0, {}},
    // RM0090, FSMC: bank 1 enabled as a NOR flash; bit 7 of BCRx reads 1.
    {{"FSMC", "BCR1"}, 0x000030DB, 0x0008FFFF},
    {{"FSMC", "BCR2"}, 0x000030D2, 0x0008FFFF},
    {{"FSMC", "BTR1"}, 0x0FFFFFFF, 0x3FFFFFFF},
    {{"FSMC", "BWTR1"}, 0x0FFFFFFF, 0x3FFFFFFF},
    // RM0090, the timers: each kind's own fields of one register map. ARR
    // resets to the counter's top (16 or 32 bits); DIR reads the direction
    // while centre-aligned (CMS all ones); CEN counts the few instructions
    // until the restore.
    {{"TIM1", "CR1"}, 0, 0x000003EF},   // CKD, ARPE, CMS, OPM, URS, UDIS, CEN
    {{"TIM9", "CR1"}, 0, 0x0000038F},   // no DIR, no CMS
    {{"TIM6", "CR1"}, 0, 0x0000008F},   // no CKD either
    {{"TIM1", "DIER"}, 0, 0x00007FFF},  // break, commutation, the DMA requests
    {{"TIM3", "DIER"}, 0, 0x00005F5F},  // no break, no commutation
    {{"TIM10", "DIER"}, 0, 0x00000003},
    {{"TIM6", "DIER"}, 0, 0x00000101},  // the update and its DMA request
    {{"TIM1", "CCER"}, 0, 0x00003FFF},  // CC1NE..CC3NE, no CC4NE
    {{"TIM3", "CCER"}, 0, 0x0000BBBB},  // no CCxNE; CCxNP for the inputs
    {{"TIM9", "SMCR"}, 0, 0x000000F7},  // no external trigger input
    {{"TIM1", "RCR"}, 0, 0x000000FF},
    {{"TIM3", "ARR"}, 0x0000FFFF, 0x0000FFFF},
    {{"TIM2", "ARR"}, 0xFFFFFFFF, 0xFFFFFFFF},
    {{"TIM5", "CNT"}, 0, {}},
    {{"TIM7", "PSC"}, 0, {}},
    // RM0090, power controller: VOS from reset; CWUF and CSBF read 0.
    {{"PWR", "CR"}, 0x00004000, 0x000043F3},
    {{"PWR", "CSR"}, 0, {}},
    // RM0090, EXTI: 23 lines; PR is cleared by writing 1.
    {{"EXTI", "IMR"}, 0, 0x007FFFFF},
    {{"EXTI", "PR"}, 0, 0},
    // RM0090, SYSCFG: booting from main flash; four lines a register.
    {{"SYSCFG", "MEMRMP"}, 0, 0x00000003},
    {{"SYSCFG", "EXTICR1"}, 0, 0x0000FFFF},
    // RM0090, RTC: Monday 2000-01-01; its registers written without DBP
    // (and without the key) keep their values.
    {{"RTC/BKP registers", "DR"}, 0x00002101, {}},
    {{"RTC/BKP registers", "ISR"}, 0x00000007, {}},
    {{"RTC/BKP registers", "PRER"}, 0x007F00FF, {}},
    {{"RTC/BKP registers", "CR"}, 0, 0},
    {{"RTC/BKP registers", "BKP0R"}, 0, 0},
    // RM0090, IWDG: RLR opens to the key 0x5555 only; WWDG: T and W 0x7F.
    {{"IWDG", "RLR"}, 0x00000FFF, 0x00000FFF},
    {{"WWDG", "CR"}, 0x0000007F, {}},
    {{"WWDG", "CFR"}, 0x0000007F, 0x000003FF},
    // RM0090, ADC: the flags are rc_w0 (ones keep them clear); HTR 0xFFF
    // from reset; SWSTART and JSWSTART read 1 until a conversion starts.
    {{"ADC1", "SR"}, 0, 0},
    {{"ADC1", "CR1"}, 0, 0x07C0FFFF},
    {{"ADC1", "CR2"}, 0, 0x7F7F0F03},
    {{"ADC1", "SMPR1"}, 0, 0x07FFFFFF},
    {{"ADC1", "SMPR2"}, 0, 0x3FFFFFFF},
    {{"ADC1", "JOFR1"}, 0, 0x00000FFF},
    {{"ADC1", "HTR"}, 0x00000FFF, 0x00000FFF},
    {{"ADC1", "LTR"}, 0, 0x00000FFF},
    {{"ADC1", "SQR1"}, 0, 0x00FFFFFF},
    {{"ADC1", "SQR3"}, 0, 0x3FFFFFFF},
    {{"ADC1", "JSQR"}, 0, 0x003FFFFF},
    {{"ADC1", "DR"}, 0, 0},
    {{"ADC3", "CR1"}, 0, 0x07C0FFFF},
    {{"ADC common", "CCR"}, 0, 0x00C3EF1F},
    // RM0090, DAC: DMAUDRx rc_w1.
    {{"DAC", "CR"}, 0, 0x3FFF3FFF},
    {{"DAC", "DHR12R1"}, 0, 0x00000FFF},
    {{"DAC", "DHR12RD"}, 0, 0x0FFF0FFF},
    {{"DAC", "SR"}, 0, 0},
    // RM0090, SPI: TXE set from reset, CRCPR 0x0007, I2SPR 0x0002; bit 3 of
    // CR2 and bit 6 of I2SCFGR reserved.
    {{"SPI1", "CR1"}, 0, 0x0000FFFF},
    {{"SPI1", "CR2"}, 0, 0x000000F7},
    {{"SPI1", "SR"}, 0x00000002, {}},
    {{"SPI1", "CRCPR"}, 0x00000007, 0x0000FFFF},
    {{"SPI1", "RXCRCR"}, 0, {}},
    {{"SPI1", "I2SCFGR"}, 0, 0x00000FBF},
    {{"SPI1", "I2SPR"}, 0x00000002, 0x000003FF},
    {{"SPI2/I2S2", "CRCPR"}, 0x00000007, 0x0000FFFF},
    // RM0090, I2C: TRISE 0x0002; SR1's error flags clear by writing 0, so
    // ones leave them.
    {{"I2C1", "CR1"}, 0, {}},
    {{"I2C1", "CR2"}, 0, 0x00001F3F},
    {{"I2C1", "OAR1"}, 0, 0x0000C3FF},
    {{"I2C1", "OAR2"}, 0, 0x000000FF},
    {{"I2C1", "SR1"}, 0, 0},
    {{"I2C1", "SR2"}, 0, {}},
    {{"I2C1", "CCR"}, 0, 0x0000CFFF},
    {{"I2C1", "TRISE"}, 0x00000002, 0x0000003F},
    {{"I2C1", "FLTR"}, 0, 0x0000001F},
};
// Read-only: a write of all ones leaves what they read.
const Named kReadOnly[] = {{"SysTick", "CALIB"},
                           {"DBGMCU", "IDCODE"},
                           {"unique device ID", "U_ID0"},
                           {"flash size", "F_SIZE"},
                           {"ADC1", "DR"},
                           {"ADC common", "CSR"},
                           {"DAC", "DOR1"},
                           {"VREFINT calibration", "VREFINT_CAL"}};

std::string key(const Named &n) { return std::string(n.block) + " " + n.reg; }

// The walk's list, made from the tables, and where each register's values
// land in its results.
class ProbeList {
 public:
  explicit ProbeList(const Chip &chip) : chip_(chip) {}

  void add(size_t line, const RegisterInfo &r, uint16_t op) {
    const Block &b = chip_.line(line);
    entries_.push_back(rp::Entry{b.base + r.offset, widthOf(b, r), op});
    keys_.push_back(std::string(b.name) + " " + r.name);
  }
  /// Every register of the lines `wanted` takes.
  template <class Pred>
  void readAll(Pred wanted) {
    for (size_t i = 0; i < chip_.lines(); ++i)
      if (chip_.model(i) && wanted(chip_.line(i)))
        for (const RegisterInfo &r : chip_.model(i)->registers()) add(i, r, rp::kRead);
  }
  /// The registers named, with `op`; false when one is not in any table.
  bool addNamed(const Named &n, uint16_t op) {
    for (size_t i = 0; i < chip_.lines(); ++i) {
      if (!chip_.model(i) || chip_.line(i).name != std::string(n.block)) continue;
      for (const RegisterInfo &r : chip_.model(i)->registers())
        if (r.name == n.reg) {
          add(i, r, op);
          return true;
        }
    }
    return false;
  }

  const std::vector<rp::Entry> &entries() const { return entries_; }
  const std::vector<std::string> &keys() const { return keys_; }

 private:
  // The widest access both the register and its line take, inside the line
  // (the flash size's line is one halfword).
  static uint16_t widthOf(const Block &b, const RegisterInfo &r) {
    for (uint16_t w : {4, 2, 1})
      if ((r.widths & b.widths & w) && r.offset % w == 0 && r.offset + w <= b.size) return w;
    return 0;
  }

  const Chip &chip_;
  std::vector<rp::Entry> entries_;
  std::vector<std::string> keys_;
};

// What one register read in each phase of the walk.
struct Seen {
  std::optional<uint32_t> reset, ones, after;
};

class RegisterProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    BoardOptions options;
    options.warnings_to_stderr = false;
    board = std::make_unique<Board>(options);
    std::string error;
    ASSERT_TRUE(board->loadElf(std::string(SIM_IMAGE_DIR) + "/register_probe.elf", &error)) << error;
    ASSERT_EQ(board->runUntilSymbol("Idle", 1'000'000).reason, StopReason::AddressReached);
  }

  /// Runs the walk over `list`; the result of each entry, in order.
  std::vector<uint32_t> walk(const ProbeList &list) {
    const std::vector<rp::Entry> &e = list.entries();
    EXPECT_LE(e.size(), rp::kMaxEntries);
    const uint32_t entries = *board->symbol("g_entries"), results = *board->symbol("g_results");
    EXPECT_TRUE(board->writeBlock(entries, e.data(), e.size() * sizeof e[0]));
    const auto walked =
        test_support::callImage(*board, "walk", {entries, static_cast<uint32_t>(e.size()), results}, 10'000'000);
    EXPECT_EQ(walked, e.size()) << "the count through S16";
    std::vector<uint32_t> out(e.size());
    EXPECT_TRUE(board->readBlock(results, out.data(), out.size() * sizeof out[0]));
    return out;
  }

  MapChip tables;
  std::unique_ptr<Board> board;
};

TEST_F(RegisterProbe, ReadsEveryRegisterAndTheManualsValuesComeBack) {
  ProbeList list(tables.chip);
  // Reset values: the blocks without a clock gate first (RCC among them),
  // then every clock on, then the gated blocks; then all ones, each
  // restored at once; then the same registers again.
  list.readAll([](const Block &b) { return b.enable_bit < 0; });
  const size_t enables = list.entries().size();
  for (const Named &n : kClockEnables) ASSERT_TRUE(list.addNamed(n, rp::kOnesKept)) << key(n);
  list.readAll([](const Block &b) { return b.enable_bit >= 0; });
  const size_t ones = list.entries().size();
  for (const Named &n : kAllOnes) ASSERT_TRUE(list.addNamed(n, rp::kOnesRestored)) << key(n);
  const size_t after = list.entries().size();
  for (const Named &n : kAllOnes) list.addNamed(n, rp::kRead);

  const std::vector<uint32_t> results = walk(list);
  ASSERT_EQ(results.size(), list.entries().size());
  std::map<std::string, Seen> seen;
  for (size_t i = 0; i < results.size(); ++i) {
    Seen &s = seen[list.keys()[i]];
    if (i >= after) {
      s.after = results[i];
    } else if (i >= ones || (i >= enables && i < enables + std::size(kClockEnables))) {
      s.ones = results[i];
    } else {
      s.reset = results[i];
    }
  }

  for (const Fact &f : kFacts) {
    SCOPED_TRACE(key(f.reg));
    ASSERT_TRUE(seen.count(key(f.reg))) << "not a register of the tables";
    const Seen &s = seen[key(f.reg)];
    if (f.reset) {
      ASSERT_TRUE(s.reset.has_value());
      EXPECT_EQ(*s.reset & f.mask, *f.reset) << "after reset: 0x" << std::hex << *s.reset;
    }
    if (f.ones) {
      ASSERT_TRUE(s.ones.has_value()) << "the fact is of all ones, but the probe writes none here";
      EXPECT_EQ(*s.ones & f.mask, *f.ones) << "after all ones: 0x" << std::hex << *s.ones;
    }
  }
  for (const Named &n : kReadOnly) {
    const Seen &s = seen[key(n)];
    EXPECT_EQ(s.ones, s.reset) << key(n) << " is read-only";
  }
  for (const Named &n : kAllOnes) {
    const Seen &s = seen[key(n)];
    EXPECT_EQ(s.after, s.reset) << key(n) << ": the value written back is there again";
  }

  // Writing all ones warned of the fields kept without a model and of the
  // read-only words; no access fell outside a register or its widths.
  for (const std::string &w : board->warnings()) {
    EXPECT_EQ(w.find("has no register"), std::string::npos) << w;
    EXPECT_EQ(w.find("takes no"), std::string::npos) << w;
  }
  const auto warned = [&](const std::string &text) {
    return std::any_of(board->warnings().begin(), board->warnings().end(),
                       [&](const std::string &w) { return w.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(warned("RCC: CFGR.MCO1 is kept but not modelled"));
  EXPECT_TRUE(warned("USART1: CR3.IREN is kept but not modelled"));
  EXPECT_TRUE(warned("unique device ID is read-only"));
  EXPECT_TRUE(warned("ADC common: CCR.MULTI is kept but not modelled"));
  // The run goes on: the clock back at 16 MHz, no exception, the image
  // answering.
  EXPECT_EQ(board->coreHz(), 16000000u);
  EXPECT_EQ(board->activeException(), 0);
  EXPECT_EQ(test_support::callImage(*board, "walk", {0, 0, 0}, 100'000), 0u);
}

}  // namespace
