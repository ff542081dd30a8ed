// FSMC, the flexible static memory controller (RM0090, its FSMC chapter):
// the NOR/PSRAM controller's bank 1 with its four chip selects, and the
// registers of that bank. The NAND and PC Card controller (banks 2 to 4) is
// not modelled.
//
// One model answers both ends of its map line, which runs from bank 1 to the
// end of the control registers (banks 2 to 4 between them are unmodelled
// lines inside it):
//   offsets 0x00000000..0x0FFFFFFF  bank 1: NE1 at 0x60000000, NE2 at
//                                   0x64000000, NE3 at 0x68000000, NE4 at
//                                   0x6C000000, 64 MB each
//   offsets 0x40000000..0x40000FFF  the registers at 0xA0000000: BCRx at
//                                   0x000 + 8 (x - 1), BTRx at 0x004 +
//                                   8 (x - 1), BWTRx at 0x104 + 8 (x - 1)
//
// An access to bank 1 while the controller is clocked (RCC_AHB3ENR.FSMCEN;
// the manual names no error for an unclocked controller, so then it reads 0
// and is ignored, as any unclocked block):
//  - is answered with the manual's AHB error, which the core takes as a bus
//    fault at the access (BFAR its address), when its chip select's bank is
//    disabled (BCRx.MBKEN = 0), when the bank is a NOR flash (MTYP = 10) with
//    FACCEN = 0, and for a write when WREN = 0. (The engine makes every
//    refusal precise; on the chip a store to this Normal-memory region goes
//    through the core's write buffer, so its error is an imprecise bus
//    fault without BFAR.);
//  - becomes transactions on the external bus, of the bank's width
//    (BCRx.MWID). 16 bits: HADDR[25:1] drives A[24:0] (so A18 is byte-address
//    bit 19); a 32-bit access is two transactions, the low halfword first at
//    the lower address; a byte is one transaction with the byte on both
//    halves of the data bus (the byte-lane strobes NBL1:0 are not modelled).
//    8 bits: HADDR[25:0] drives A[25:0], one transaction per byte, the
//    lowest first;
//  - reaches the device the board wires to its chip select
//    (ModelHost::externalDevice) only while every pin the device needs is
//    in alternate function 12: the data lines of the bus width, NOE, NWE,
//    the chip select and the address lines the device decodes. Otherwise the
//    device sees nothing, a read gives 0, and one warning names the pins
//    that are not routed. A chip select with no device reads 0 (warned once);
//  - costs the cycles of its transactions, through ModelHost::stall.
//
// The cycles of one transaction, in HCLK cycles, from the manual's
// asynchronous timings (modes 1 and 2, and A to D with EXTMOD = 1):
//   read   ADDSET + DATAST + BUSTURN
//   write  ADDSET + DATAST + 1 + BUSTURN
// and ADDHLD more in mode D (ACCMOD = 11) and on a multiplexed NOR flash or
// PSRAM (MUXEN). The fields come from BTRx, and for a write to a bank with
// EXTMOD = 1 from BWTRx, whose ACCMOD then gives the write's mode. The one
// cycle a write adds is the manual's cycle with NWE high at the end of the
// data phase, which holds address and data after the strobe. BUSTURN, the
// delay the manual adds at the end of a transaction, is charged after each
// one. CLKDIV and DATLAT concern synchronous transactions, which are not
// modelled: a bank in burst mode (BURSTEN, CBURSTRW) is timed as an
// asynchronous one and warned about once. Neither the controller's write
// FIFO nor the core's write buffer, which let the core go on while a write
// completes, is modelled: each access stalls the core for its whole length.
// On a stream of writes, each waiting for the one before, that is the cost
// either way; a write far from the next one costs its length more than on
// the chip.
#include <string>

#include "chip/memory_map.h"
#include "chip/registers.h"

namespace boardsim {
namespace {

constexpr uint32_t kChipSelectSize = 0x04000000;  // 64 MB: HADDR[27:26] select NE1..NE4
constexpr int kChipSelects = 4;
constexpr uint32_t kBank1Size = kChipSelects * kChipSelectSize;
/// 0xA0000000 as an offset from the line's base, 0x60000000.
constexpr uint32_t kRegisters = 0x40000000;

/// Register offsets from the line's base; bank x's registers are at x - 1
/// strides.
enum Offset : uint32_t {
  BCR1 = kRegisters + 0x000,
  BTR1 = kRegisters + 0x004,
  BCR2 = kRegisters + 0x008,
  BWTR1 = kRegisters + 0x104,
  // The NAND and PC Card controller's (banks 2 to 4, x - 2 strides of 0x20).
  PCR2 = kRegisters + 0x060,
  SR2 = kRegisters + 0x064,
  PMEM2 = kRegisters + 0x068,
  PATT2 = kRegisters + 0x06C,
  ECCR2 = kRegisters + 0x074,
  PIO4 = kRegisters + 0x0B0,
};
constexpr uint16_t kStride = 8, kNandStride = 0x20;

namespace bcr {
constexpr uint32_t MBKEN = 1u << 0, MUXEN = 1u << 1, MTYP = 3u << 2, MWID = 3u << 4, FACCEN = 1u << 6,
                   BURSTEN = 1u << 8, WAITPOL = 1u << 9, WRAPMOD = 1u << 10, WAITCFG = 1u << 11, WREN = 1u << 12,
                   WAITEN = 1u << 13, EXTMOD = 1u << 14, ASYNCWAIT = 1u << 15, CBURSTRW = 1u << 19;
constexpr uint32_t MTYP_POS = 2, MWID_POS = 4;
constexpr uint32_t MTYP_SRAM = 0, MTYP_PSRAM = 1, MTYP_NOR = 2;  // 11 reserved
static_assert(MTYP_SRAM == 0, "an SRAM bank is neither multiplexed nor refused for FACCEN");
constexpr uint32_t MWID_8 = 0, MWID_16 = 1;  // 10 and 11 reserved
// Bit 7 is reserved and reads 1; bits 16..18 and 20..31 are reserved and
// read 0.
constexpr uint32_t WRITABLE = MBKEN | MUXEN | MTYP | MWID | FACCEN | BURSTEN | WAITPOL | WRAPMOD | WAITCFG | WREN |
                              WAITEN | EXTMOD | ASYNCWAIT | CBURSTRW;
// The wait fields need no warning: no device of the board drives NWAIT, so
// a transaction that waits for it (ASYNCWAIT, or WAITEN in the synchronous
// ones, which warn of their own) waits for nothing, as the model does.
/// Bank 1 comes out of reset as an enabled, multiplexed, 16-bit NOR flash
/// (a memory the part could run from), banks 2 to 4 disabled.
constexpr uint32_t RESET_BANK1 = 0x000030DB, RESET_OTHERS = 0x000030D2;
}  // namespace bcr

// BTRx and BWTRx share their layout.
namespace btr {
constexpr uint32_t ADDSET_POS = 0, ADDHLD_POS = 4, DATAST_POS = 8, BUSTURN_POS = 16, CLKDIV_POS = 20, DATLAT_POS = 24,
                   ACCMOD_POS = 28;
constexpr uint32_t ADDSET = 0xFu << ADDSET_POS, ADDHLD = 0xFu << ADDHLD_POS, DATAST = 0xFFu << DATAST_POS,
                   BUSTURN = 0xFu << BUSTURN_POS, CLKDIV = 0xFu << CLKDIV_POS, DATLAT = 0xFu << DATLAT_POS,
                   ACCMOD = 3u << ACCMOD_POS;
constexpr uint32_t ACCMOD_D = 3;  // A 00, B 01, C 10, D 11
// Bits 31:30 are reserved.
constexpr uint32_t WRITABLE = ADDSET | ADDHLD | DATAST | BUSTURN | CLKDIV | DATLAT | ACCMOD;
constexpr uint32_t RESET = 0x0FFFFFFF;
}  // namespace btr

constexpr uint32_t field(uint32_t reg, uint32_t mask, uint32_t pos) { return (reg & mask) >> pos; }

// ---- the FSMC's signals on the pins of alternate function 12 (the
// STM32F407's alternate function table)

constexpr unsigned kAfFsmc = 12;
constexpr uint8_t kPortD = 3, kPortE = 4, kPortF = 5, kPortG = 6;

struct Signal {
  const char *name;
  uint8_t port, pin;
};
constexpr Signal kData[16] = {
    {"D0", kPortD, 14},  {"D1", kPortD, 15}, {"D2", kPortD, 0},   {"D3", kPortD, 1},
    {"D4", kPortE, 7},   {"D5", kPortE, 8},  {"D6", kPortE, 9},   {"D7", kPortE, 10},
    {"D8", kPortE, 11},  {"D9", kPortE, 12}, {"D10", kPortE, 13}, {"D11", kPortE, 14},
    {"D12", kPortE, 15}, {"D13", kPortD, 8}, {"D14", kPortD, 9},  {"D15", kPortD, 10},
};
constexpr Signal kAddress[26] = {
    {"A0", kPortF, 0},   {"A1", kPortF, 1},   {"A2", kPortF, 2},   {"A3", kPortF, 3},   {"A4", kPortF, 4},
    {"A5", kPortF, 5},   {"A6", kPortF, 12},  {"A7", kPortF, 13},  {"A8", kPortF, 14},  {"A9", kPortF, 15},
    {"A10", kPortG, 0},  {"A11", kPortG, 1},  {"A12", kPortG, 2},  {"A13", kPortG, 3},  {"A14", kPortG, 4},
    {"A15", kPortG, 5},  {"A16", kPortD, 11}, {"A17", kPortD, 12}, {"A18", kPortD, 13}, {"A19", kPortE, 3},
    {"A20", kPortE, 4},  {"A21", kPortE, 5},  {"A22", kPortE, 6},  {"A23", kPortE, 2},  {"A24", kPortG, 13},
    {"A25", kPortG, 14},
};
constexpr Signal kNoe = {"NOE", kPortD, 4}, kNwe = {"NWE", kPortD, 5};
constexpr Signal kChipSelect[kChipSelects] = {
    {"NE1", kPortD, 7}, {"NE2", kPortG, 9}, {"NE3", kPortG, 10}, {"NE4", kPortG, 12}};

// Warnings given once per power-on: a bit each, some per chip select.
constexpr uint32_t kWarnNand = 1u << 0, kWarnBurst = 1u << 1, kWarnWidth = 1u << 2, kWarnDatast = 1u << 3;
constexpr uint32_t kWarnPins = 1u << 8, kWarnNoDevice = 1u << 12;  // << chip select (0..3)

class Fsmc : public TableModel<Fsmc> {
 public:
  explicit Fsmc(const ModelArgs &args) : TableModel(args) {
    for (int i = 0; i < kChipSelects; ++i) {
      const uint32_t bank = kStride * static_cast<uint32_t>(i);
      bcr_[i] = &reg(BCR1 + bank);
      btr_[i] = &reg(BTR1 + bank);
      bwtr_[i] = &reg(BWTR1 + bank);
    }
    reset();
  }

  void powerOnReset() override {
    warned_ = 0;
    TableModel::powerOnReset();
  }

  bool decodes(uint32_t offset) const override { return offset < kBank1Size || TableModel::decodes(offset); }

  bool mayRefuse() const override { return true; }
  // Unclocked it refuses nothing (below), and the engine need not ask.
  bool refusesNow() const override { return host_.clocked(block_); }
  bool refuses(uint32_t offset, unsigned size, bool write, uint64_t cycle) const override {
    (void)size, (void)cycle;
    // An unclocked controller answers as the chip's gating does (0, ignored).
    if (offset >= kBank1Size || !host_.clocked(block_)) return false;
    return errorFor(*bcr_[offset / kChipSelectSize], write);
  }

  uint32_t read(uint32_t offset, unsigned size, uint64_t cycle) override {
    if (offset < kBank1Size) return bankAccess(offset, size, false, 0);
    return TableModel::read(offset, size, cycle);
  }

  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override {
    if (offset < kBank1Size) {
      bankAccess(offset, size, true, value);
      return;
    }
    TableModel::write(offset, size, value, cycle);
  }

 private:
  friend struct RegisterTable<Fsmc>;

  uint32_t nandRead(const RegisterAccess &) {
    nandRegister();
    return 0;
  }
  void nandWritten(const RegisterAccess &, uint32_t, uint32_t) { nandRegister(); }

  /// The manual's AHB errors of an access to a bank.
  static bool errorFor(uint32_t bcr, bool write) {
    if (!(bcr & bcr::MBKEN)) return true;
    if (field(bcr, bcr::MTYP, bcr::MTYP_POS) == bcr::MTYP_NOR && !(bcr & bcr::FACCEN)) return true;
    return write && !(bcr & bcr::WREN);
  }

  void warnOnce(uint32_t bit, const std::string &text) {
    if (warned_ & bit) return;
    warned_ |= bit;
    host_.warn("FSMC: " + text);
  }

  void nandRegister() {
    warnOnce(kWarnNand,
             "the NAND and PC Card controller (banks 2 to 4) is not modelled: its registers read 0 and ignore "
             "writes");
  }

  /// HCLK cycles of one transaction on chip select `cs` (see the top).
  unsigned transactionCycles(int cs, bool write) {
    const uint32_t bcr = *bcr_[cs];
    const bool extended = bcr & bcr::EXTMOD;
    const uint32_t timing = write && extended ? *bwtr_[cs] : *btr_[cs];
    const uint32_t mtyp = field(bcr, bcr::MTYP, bcr::MTYP_POS);
    const bool multiplexed = (bcr & bcr::MUXEN) && (mtyp == bcr::MTYP_PSRAM || mtyp == bcr::MTYP_NOR);
    const bool mode_d = extended && field(timing, btr::ACCMOD, btr::ACCMOD_POS) == btr::ACCMOD_D;
    const uint32_t datast = field(timing, btr::DATAST, btr::DATAST_POS);
    if (datast == 0)
      warnOnce(kWarnDatast, "DATAST 0 on " + std::string(kChipSelect[cs].name) +
                                " is reserved (the data phase needs at least one HCLK cycle); timed as 0");
    return field(timing, btr::ADDSET, btr::ADDSET_POS) +
           (mode_d || multiplexed ? field(timing, btr::ADDHLD, btr::ADDHLD_POS) : 0) + datast + (write ? 1 : 0) +
           field(timing, btr::BUSTURN, btr::BUSTURN_POS);
  }

  /// Whether every pin the device on chip select `cs` needs carries the
  /// FSMC's signal; warns once naming the ones that do not.
  bool routed(int cs, bool wide, const ExternalDevice &device) {
    uint16_t af[kPortCount] = {};
    bool known[kPortCount] = {};
    std::string missing;
    auto need = [&](const Signal &s) {
      if (!known[s.port]) {
        af[s.port] = host_.alternatePins(s.port, kAfFsmc);
        known[s.port] = true;
      }
      if ((af[s.port] >> s.pin) & 1u) return;
      if (!missing.empty()) missing += ", ";
      missing += Pin{s.port, s.pin}.name() + " (" + s.name + ")";
    };
    for (int d = 0; d < (wide ? 16 : 8); ++d) need(kData[d]);
    need(kNoe);
    need(kNwe);
    need(kChipSelect[cs]);
    for (int a = 0; a < 26; ++a)
      if ((device.addressLines() >> a) & 1u) need(kAddress[a]);
    if (missing.empty()) return true;
    warnOnce(kWarnPins << cs, std::string(device.name()) + " on " + kChipSelect[cs].name +
                                  " sees no access: " + missing +
                                  " not in alternate function 12 (FSMC); it reads 0 and takes no write until they are");
    return false;
  }

  uint32_t bankAccess(uint32_t offset, unsigned size, bool write, uint32_t value) {
    const int cs = static_cast<int>(offset / kChipSelectSize);
    const uint32_t bcr = *bcr_[cs];
    // The core's accesses with an error were refused before they came here;
    // the board's own (Board::read32 …) answer nothing.
    if (errorFor(bcr, write)) return 0;
    const uint32_t local = offset % kChipSelectSize;
    const uint32_t mwid = field(bcr, bcr::MWID, bcr::MWID_POS);
    if (mwid > bcr::MWID_16)
      warnOnce(kWarnWidth,
               "MWID " + std::to_string(mwid) + " on " + kChipSelect[cs].name + " is reserved: taken as a 16-bit bus");
    if (bcr & (bcr::BURSTEN | bcr::CBURSTRW))
      warnOnce(kWarnBurst, std::string("synchronous burst mode (BURSTEN, CBURSTRW) on ") + kChipSelect[cs].name +
                               " is not modelled: timed and carried out as asynchronous transactions");
    const bool wide = mwid != bcr::MWID_8;
    // 16 bits: HADDR[25:1] on A[24:0], a word in two halves, low half first.
    const unsigned count = wide ? (size == 4 ? 2 : 1) : size;
    const uint32_t first = wide ? local >> 1 : local;
    ExternalDevice *device = host_.externalDevice(cs + 1);
    if (!device)
      warnOnce(kWarnNoDevice << cs,
               std::string("nothing is attached to ") + kChipSelect[cs].name + ": its accesses read 0");
    const bool reaches = device && routed(cs, wide, *device);
    uint32_t result = 0;
    for (unsigned k = 0; k < count; ++k) {
      const uint32_t address = first + k;
      if (write) {
        const uint16_t data = !wide       ? static_cast<uint16_t>((value >> (8 * k)) & 0xFFu)
                              : size == 1 ? static_cast<uint16_t>((value & 0xFFu) * 0x0101u)
                                          : static_cast<uint16_t>(value >> (16 * k));
        if (reaches) device->write(address, data);
      } else {
        const uint16_t data = reaches ? device->read(address) : 0;
        if (!wide) {
          result |= static_cast<uint32_t>(data & 0xFFu) << (8 * k);
        } else if (size == 1) {
          result = (data >> (8 * (local & 1u))) & 0xFFu;
        } else {
          result |= static_cast<uint32_t>(data) << (16 * k);
        }
      }
    }
    host_.stallExternalBus(count * transactionCycles(cs, write), write);
    return result;
  }

  // Each chip select's registers, words of the table: looked up at every
  // transaction.
  uint32_t *bcr_[kChipSelects] = {}, *btr_[kChipSelects] = {}, *bwtr_[kChipSelects] = {};
  uint32_t warned_ = 0;
};

}  // namespace

// The NAND and PC Card controller's registers read 0 and take no write, as
// the warning says (the manual's reset values are not kept: nothing of that
// controller is).
template <>
struct RegisterTable<Fsmc> {
  using R = Register<Fsmc>;
  static constexpr R kRows[] = {
      R(BCR1, "BCR1").reset(bcr::RESET_BANK1).rw(bcr::WRITABLE),
      R(BTR1, "BTR#").array(kChipSelects, kStride, 1).reset(btr::RESET).rw(btr::WRITABLE),
      R(BCR2, "BCR#").array(kChipSelects - 1, kStride, 2).reset(bcr::RESET_OTHERS).rw(bcr::WRITABLE),
      R(PCR2, "PCR#").array(3, kNandStride, 2).onRead(&Fsmc::nandRead).onWrite(&Fsmc::nandWritten),
      R(SR2, "SR#").array(3, kNandStride, 2).onRead(&Fsmc::nandRead).onWrite(&Fsmc::nandWritten),
      R(PMEM2, "PMEM#").array(3, kNandStride, 2).onRead(&Fsmc::nandRead).onWrite(&Fsmc::nandWritten),
      R(PATT2, "PATT#").array(3, kNandStride, 2).onRead(&Fsmc::nandRead).onWrite(&Fsmc::nandWritten),
      R(ECCR2, "ECCR#").array(2, kNandStride, 2).onRead(&Fsmc::nandRead).onWrite(&Fsmc::nandWritten),
      R(PIO4, "PIO4").onRead(&Fsmc::nandRead).onWrite(&Fsmc::nandWritten),
      R(BWTR1, "BWTR#").array(kChipSelects, kStride, 1).reset(btr::RESET).rw(btr::WRITABLE),
  };
};

std::unique_ptr<Model> makeFsmc(const ModelArgs &args) { return makeModel<Fsmc>(args); }

}  // namespace boardsim
