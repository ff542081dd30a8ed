// The STM32F407VE memory map: one line per block of the reference manual's
// memory map, modelled or not. This table alone decides what the engine
// maps, how an access is decoded, which clock gates a block, which blocks
// an RCC reset bit returns to reset, which models run events and where
// their interrupts go. Address space no line covers is reserved: an access
// there is a bus fault, as on the chip.
//
// Adding a model: its file in models/ (class, register table and factory;
// models.cmake finds it), its factory's declaration and its line below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "chip/model.h"

namespace boardsim {

/// What a line of the map is.
enum class Kind : uint8_t {
  Flash,    // the main flash: read and executed, written only by a programmer
  Rom,      // read-only memory (system memory)
  Ram,      // read-write memory
  Alias,    // the same memory as at `target` (flash at 0 with BOOT0 low)
  BitBand,  // each word stands for one bit of the region at `target`
  Device,   // registers: a model, or none (a hole that warns)
};

using ModelFactory = std::unique_ptr<Model> (*)(const ModelArgs &);

/// Interrupt numbers one block may raise (TIM1 four, a DMA controller
/// eight, EXTI fourteen).
constexpr int kMaxLineIrqs = 16;

/// One line of the memory map.
struct Block {
  const char *name;
  uint32_t base;
  uint32_t size;
  Kind kind;
  Bus bus;
  /// Bit of the bus's RCC enable register (RCC_APB2ENR bit 4 for USART1);
  /// -1 when the block has no enable bit (it is always clocked).
  int8_t enable_bit;
  /// Bit of the bus's RCC reset register that returns the block to its
  /// reset values: the enable bit's own (RCC_APB2RSTR bit 4 for USART1)
  /// unless the line says otherwise (the three ADCs share ADCRST); -1 for
  /// none.
  int8_t reset_bit;
  /// Widths the block takes as they are (kByte | kHalf | kWord).
  uint8_t widths;
  /// nullptr: not modelled.
  ModelFactory model;
  /// Interrupt numbers of its lines, in the order of the model's irqLevel()
  /// lines: device interrupts from 0, system exceptions as negative numbers
  /// (SysTick -1), as in the vector table. Several blocks may name one
  /// number (a shared line): its level is the OR of theirs.
  int16_t irqs[kMaxLineIrqs];
  uint8_t irq_count;
  /// Alias and BitBand lines: the address of what they stand for.
  uint32_t target;

  constexpr uint32_t end() const { return base + (size - 1); }  // last address
  constexpr bool contains(uint32_t a) const { return a >= base && a - base < size; }
  constexpr bool modelled() const { return kind != Kind::Device || model != nullptr; }
};

// ---- model factories, one per file in models/

std::unique_ptr<Model> makeRcc(const ModelArgs &);
std::unique_ptr<Model> makeFlashInterface(const ModelArgs &);
std::unique_ptr<Model> makeGpioPort(const ModelArgs &);
std::unique_ptr<Model> makeUsart(const ModelArgs &);
std::unique_ptr<Model> makeSysTick(const ModelArgs &);
std::unique_ptr<Model> makeScs(const ModelArgs &);
std::unique_ptr<Model> makeDwt(const ModelArgs &);
std::unique_ptr<Model> makeDbgmcu(const ModelArgs &);
std::unique_ptr<Model> makeSystemInfo(const ModelArgs &);
std::unique_ptr<Model> makeRng(const ModelArgs &);
std::unique_ptr<Model> makeFsmc(const ModelArgs &);
std::unique_ptr<Model> makeTimer(const ModelArgs &);
std::unique_ptr<Model> makePwr(const ModelArgs &);
std::unique_ptr<Model> makeExti(const ModelArgs &);
std::unique_ptr<Model> makeSyscfg(const ModelArgs &);
std::unique_ptr<Model> makeRtc(const ModelArgs &);
std::unique_ptr<Model> makeIwdg(const ModelArgs &);
std::unique_ptr<Model> makeWwdg(const ModelArgs &);
std::unique_ptr<Model> makeBackupSram(const ModelArgs &);
std::unique_ptr<Model> makeAdc(const ModelArgs &);
std::unique_ptr<Model> makeAdcCommon(const ModelArgs &);
std::unique_ptr<Model> makeDac(const ModelArgs &);
std::unique_ptr<Model> makeCrc(const ModelArgs &);
std::unique_ptr<Model> makeDma(const ModelArgs &);

std::unique_ptr<Model> makeSpi(const ModelArgs &);
std::unique_ptr<Model> makeI2c(const ModelArgs &);

namespace map {

constexpr uint32_t KB = 1024, MB = 1024 * 1024;

constexpr Block memory(const char *name, uint32_t base, uint32_t size, Kind kind, uint32_t target = 0) {
  return Block{name, base, size, kind, Bus::Memory, -1, -1, kAnyWidth, nullptr, {}, 0, target};
}
/// A block of registers: its model, or nullptr when it is not modelled. Its
/// RCC reset bit is its enable bit.
constexpr Block device(const char *name, uint32_t base, uint32_t size, Bus bus, int enable_bit, uint8_t widths,
                       ModelFactory model) {
  const auto bit = static_cast<int8_t>(enable_bit);
  return Block{name, base, size, Kind::Device, bus, bit, bit, widths, model, {}, 0, 0};
}
/// A block whose RCC reset bit is not its enable bit: one reset bit for
/// several blocks (ADCRST for ADC1, ADC2, ADC3 and their common registers),
/// or a reset bit for a block that is always clocked.
constexpr Block withResetBit(Block b, int reset_bit) {
  b.reset_bit = static_cast<int8_t>(reset_bit);
  return b;
}
constexpr Block withIrq(Block b, int irq) {
  b.irqs[b.irq_count++] = static_cast<int16_t>(irq);
  return b;
}
/// The block's interrupt numbers, in the order of its model's lines.
constexpr Block withIrqs(Block b, std::initializer_list<int> irqs) {
  for (int irq : irqs) b = withIrq(b, irq);
  return b;
}
/// A block the simulator does not model.
constexpr Block hole(const char *name, uint32_t base, uint32_t size, Bus bus, int enable_bit = -1) {
  return device(name, base, size, bus, enable_bit, kAnyWidth, nullptr);
}

// The AHB/APB bridges turn an 8- or 16-bit access to an APB register into a
// 32-bit one, the data repeated on every lane (RM0090, the system
// architecture's bus matrix section): APB blocks take words only, and the
// chip widens the rest as the bridge does.
constexpr uint8_t kApb = kWord;

}  // namespace map

// clang-format off
inline constexpr Block kMemoryMap[] = {
    // ---- code and memories
    map::memory("flash (boot alias at 0)", 0x00000000, 512 * map::KB, Kind::Alias, 0x08000000),
    map::memory("flash",                   0x08000000, 512 * map::KB, Kind::Flash),
    map::memory("CCM RAM",                 0x10000000, 64 * map::KB, Kind::Ram),
    map::memory("system memory",           0x1FFF0000, 30 * map::KB, Kind::Rom),
    map::hole("OTP area",                  0x1FFF7800, 0x210, Bus::Memory),
    map::device("unique device ID",        0x1FFF7A10, 12, Bus::Memory, -1, kAnyWidth, makeSystemInfo),
    map::device("flash size",              0x1FFF7A22, 2, Bus::Memory, -1, kAnyWidth, makeSystemInfo),
    map::device("VREFINT calibration",     0x1FFF7A2A, 2, Bus::Memory, -1, kAnyWidth, makeSystemInfo),
    map::device("sensor calibration, 30 C", 0x1FFF7A2C, 2, Bus::Memory, -1, kAnyWidth, makeSystemInfo),
    map::device("sensor calibration, 110 C", 0x1FFF7A2E, 2, Bus::Memory, -1, kAnyWidth, makeSystemInfo),
    map::hole("option bytes",              0x1FFFC000, 16, Bus::Memory),
    map::memory("SRAM",                    0x20000000, 128 * map::KB, Kind::Ram),
    map::memory("SRAM bit-band alias",     0x22000000, 32 * map::MB, Kind::BitBand, 0x20000000),
    // ---- APB1
    map::withIrq(map::device("TIM2",  0x40000000, 0x400, Bus::Apb1, 0, map::kApb, makeTimer), 28),
    map::withIrq(map::device("TIM3",  0x40000400, 0x400, Bus::Apb1, 1, map::kApb, makeTimer), 29),
    map::withIrq(map::device("TIM4",  0x40000800, 0x400, Bus::Apb1, 2, map::kApb, makeTimer), 30),
    map::withIrq(map::device("TIM5",  0x40000C00, 0x400, Bus::Apb1, 3, map::kApb, makeTimer), 50),
    map::withIrq(map::device("TIM6",  0x40001000, 0x400, Bus::Apb1, 4, map::kApb, makeTimer), 54),  // TIM6_DAC
    map::withIrq(map::device("TIM7",  0x40001400, 0x400, Bus::Apb1, 5, map::kApb, makeTimer), 55),
    map::withIrq(map::device("TIM12", 0x40001800, 0x400, Bus::Apb1, 6, map::kApb, makeTimer), 43),  // TIM8_BRK_TIM12
    map::withIrq(map::device("TIM13", 0x40001C00, 0x400, Bus::Apb1, 7, map::kApb, makeTimer), 44),  // TIM8_UP_TIM13
    map::withIrq(map::device("TIM14", 0x40002000, 0x400, Bus::Apb1, 8, map::kApb, makeTimer), 45),  // TIM8_TRG_COM_TIM14
    map::device("RTC/BKP registers", 0x40002800, 0x400, Bus::Apb1, -1, map::kApb, makeRtc),
    map::withIrq(map::device("WWDG", 0x40002C00, 0x400, Bus::Apb1, 11, map::kApb, makeWwdg), 0),
    map::device("IWDG",       0x40003000, 0x400, Bus::Apb1, -1, map::kApb, makeIwdg),
    map::hole("I2S2ext",      0x40003400, 0x400, Bus::Apb1, 14),
    map::withIrq(map::device("SPI2/I2S2", 0x40003800, 0x400, Bus::Apb1, 14, map::kApb, makeSpi), 36),
    map::withIrq(map::device("SPI3/I2S3", 0x40003C00, 0x400, Bus::Apb1, 15, map::kApb, makeSpi), 51),
    map::hole("I2S3ext",      0x40004000, 0x400, Bus::Apb1, 15),
    map::withIrq(map::device("USART2", 0x40004400, 0x400, Bus::Apb1, 17, map::kApb, makeUsart), 38),
    map::withIrq(map::device("USART3", 0x40004800, 0x400, Bus::Apb1, 18, map::kApb, makeUsart), 39),
    map::withIrq(map::device("UART4",  0x40004C00, 0x400, Bus::Apb1, 19, map::kApb, makeUsart), 52),
    map::withIrq(map::device("UART5",  0x40005000, 0x400, Bus::Apb1, 20, map::kApb, makeUsart), 53),
    map::withIrqs(map::device("I2C1", 0x40005400, 0x400, Bus::Apb1, 21, map::kApb, makeI2c), {31, 32}),
    map::withIrqs(map::device("I2C2", 0x40005800, 0x400, Bus::Apb1, 22, map::kApb, makeI2c), {33, 34}),
    map::withIrqs(map::device("I2C3", 0x40005C00, 0x400, Bus::Apb1, 23, map::kApb, makeI2c), {72, 73}),
    map::hole("CAN1",         0x40006400, 0x400, Bus::Apb1, 25),
    map::hole("CAN2",         0x40006800, 0x400, Bus::Apb1, 26),
    map::device("PWR",        0x40007000, 0x400, Bus::Apb1, 28, map::kApb, makePwr),
    map::withIrq(map::device("DAC", 0x40007400, 0x400, Bus::Apb1, 29, map::kApb, makeDac), 54),
    // ---- APB2
    // break, update, trigger and commutation, capture/compare
    map::withIrqs(map::device("TIM1", 0x40010000, 0x400, Bus::Apb2, 0, map::kApb, makeTimer), {24, 25, 26, 27}),
    map::withIrqs(map::device("TIM8", 0x40010400, 0x400, Bus::Apb2, 1, map::kApb, makeTimer), {43, 44, 45, 46}),
    map::withIrq(map::device("USART1", 0x40011000, 0x400, Bus::Apb2, 4, map::kApb, makeUsart), 37),
    map::withIrq(map::device("USART6", 0x40011400, 0x400, Bus::Apb2, 5, map::kApb, makeUsart), 71),
    // Each ADC has its clock enable (ADC1EN..ADC3EN) and all share one reset
    // bit, ADCRST, which their common registers answer to as well; those
    // have no clock enable of their own.
    map::withIrq(map::device("ADC1", 0x40012000, 0x100, Bus::Apb2, 8, map::kApb, makeAdc), 18),
    map::withIrq(map::withResetBit(map::device("ADC2", 0x40012100, 0x100, Bus::Apb2, 9, map::kApb, makeAdc), 8), 18),
    map::withIrq(map::withResetBit(map::device("ADC3", 0x40012200, 0x100, Bus::Apb2, 10, map::kApb, makeAdc), 8), 18),
    map::withResetBit(map::device("ADC common", 0x40012300, 0x100, Bus::Apb2, -1, map::kApb, makeAdcCommon), 8),
    map::hole("SDIO",         0x40012C00, 0x400, Bus::Apb2, 11),
    map::withIrq(map::device("SPI1", 0x40013000, 0x400, Bus::Apb2, 12, map::kApb, makeSpi), 35),
    map::device("SYSCFG",     0x40013800, 0x400, Bus::Apb2, 14, map::kApb, makeSyscfg),
    // EXTI0..EXTI4, EXTI9_5, EXTI15_10, then lines 16..22: PVD, RTC_Alarm,
    // OTG_FS_WKUP, ETH_WKUP, OTG_HS_WKUP, TAMP_STAMP, RTC_WKUP.
    map::withIrqs(map::device("EXTI", 0x40013C00, 0x400, Bus::Apb2, -1, map::kApb, makeExti),
                  {6, 7, 8, 9, 10, 23, 40, 1, 41, 42, 62, 76, 2, 3}),
    map::withIrq(map::device("TIM9",  0x40014000, 0x400, Bus::Apb2, 16, map::kApb, makeTimer), 24),  // TIM1_BRK_TIM9
    map::withIrq(map::device("TIM10", 0x40014400, 0x400, Bus::Apb2, 17, map::kApb, makeTimer), 25),  // TIM1_UP_TIM10
    map::withIrq(map::device("TIM11", 0x40014800, 0x400, Bus::Apb2, 18, map::kApb, makeTimer), 26),  // TIM1_TRG_COM_TIM11
    // ---- AHB1
    map::device("GPIOA",      0x40020000, 0x400, Bus::Ahb1, 0, kAnyWidth, makeGpioPort),
    map::device("GPIOB",      0x40020400, 0x400, Bus::Ahb1, 1, kAnyWidth, makeGpioPort),
    map::device("GPIOC",      0x40020800, 0x400, Bus::Ahb1, 2, kAnyWidth, makeGpioPort),
    map::device("GPIOD",      0x40020C00, 0x400, Bus::Ahb1, 3, kAnyWidth, makeGpioPort),
    map::device("GPIOE",      0x40021000, 0x400, Bus::Ahb1, 4, kAnyWidth, makeGpioPort),
    map::device("GPIOF",      0x40021400, 0x400, Bus::Ahb1, 5, kAnyWidth, makeGpioPort),
    map::device("GPIOG",      0x40021800, 0x400, Bus::Ahb1, 6, kAnyWidth, makeGpioPort),
    map::device("GPIOH",      0x40021C00, 0x400, Bus::Ahb1, 7, kAnyWidth, makeGpioPort),
    map::device("GPIOI",      0x40022000, 0x400, Bus::Ahb1, 8, kAnyWidth, makeGpioPort),
    // The CRC unit's registers take words only (RM0090, CRC registers).
    map::device("CRC",        0x40023000, 0x400, Bus::Ahb1, 12, kWord, makeCrc),
    map::withIrq(map::device("RCC", 0x40023800, 0x400, Bus::Ahb1, -1, kAnyWidth, makeRcc), 5),
    map::withIrq(map::device("FLASH interface", 0x40023C00, 0x400, Bus::Ahb1, -1, kAnyWidth, makeFlashInterface), 4),
    // Memory behind a model (its writes need PWR_CR.DBP), not registers.
    map::device("backup SRAM", 0x40024000, 4 * map::KB, Bus::Ahb1, 18, kAnyWidth, makeBackupSram),
    // The DMA controllers take words only (their AHB slave interface);
    // one interrupt per stream, 0 to 7.
    map::withIrqs(map::device("DMA1", 0x40026000, 0x400, Bus::Ahb1, 21, kWord, makeDma), {11, 12, 13, 14, 15, 16, 17, 47}),
    map::withIrqs(map::device("DMA2", 0x40026400, 0x400, Bus::Ahb1, 22, kWord, makeDma), {56, 57, 58, 59, 60, 68, 69, 70}),
    map::hole("Ethernet MAC", 0x40028000, 0x1400, Bus::Ahb1, 25),
    map::hole("USB OTG HS",   0x40040000, 256 * map::KB, Bus::Ahb1, 29),
    map::memory("peripheral bit-band alias", 0x42000000, 32 * map::MB, Kind::BitBand, 0x40000000),
    // ---- AHB2
    map::hole("USB OTG FS",   0x50000000, 256 * map::KB, Bus::Ahb2, 7),
    map::hole("DCMI",         0x50050000, 0x400, Bus::Ahb2, 0),
    map::hole("CRYP",         0x50060000, 0x400, Bus::Ahb2, 4),
    map::hole("HASH",         0x50060400, 0x400, Bus::Ahb2, 5),
    map::withIrq(map::device("RNG", 0x50060800, 0x400, Bus::Ahb2, 6, kAnyWidth, makeRng), 80),
    // ---- AHB3: the external memory controller. Its model answers bank 1
    // (NE1..NE4, 64 MB each from 0x60000000) and the control registers at
    // 0xA0000000, the two ends of this line; banks 2 to 4 between them are
    // lines of their own inside it.
    map::device("FSMC",                    0x60000000, 0x40001000, Bus::Ahb3, 0, kAnyWidth, makeFsmc),
    map::hole("FSMC bank 2 (NAND)",        0x70000000, 256 * map::MB, Bus::Ahb3, 0),
    map::hole("FSMC bank 3 (NAND)",        0x80000000, 256 * map::MB, Bus::Ahb3, 0),
    map::hole("FSMC bank 4 (PC Card)",     0x90000000, 256 * map::MB, Bus::Ahb3, 0),
    // ---- Cortex-M4 private peripheral bus
    map::hole("ITM",          0xE0000000, 0x1000, Bus::Ppb),
    map::device("DWT",        0xE0001000, 0x1000, Bus::Ppb, -1, kWord, makeDwt),
    map::hole("FPB",          0xE0002000, 0x1000, Bus::Ppb),
    // The system control space; SysTick's registers inside it have a model
    // of their own.
    map::device("SCS (NVIC, SCB, FPU)", 0xE000E000, 0x1000, Bus::Ppb, -1, kAnyWidth, makeScs),
    map::withIrq(map::device("SysTick", 0xE000E010, 0x10, Bus::Ppb, -1, kWord, makeSysTick), -1),
    map::hole("TPIU",         0xE0040000, 0x1000, Bus::Ppb),
    map::hole("ETM",          0xE0041000, 0x1000, Bus::Ppb),
    map::device("DBGMCU",     0xE0042000, 0x10, Bus::Ppb, -1, kWord, makeDbgmcu),
    map::hole("ROM table",    0xE00FF000, 0x1000, Bus::Ppb),
};
// clang-format on
constexpr size_t kMemoryMapLines = sizeof kMemoryMap / sizeof kMemoryMap[0];

namespace map {

/// Lines in address order; a line may lie inside the one before it (it then
/// takes that part of the outer block), otherwise they do not overlap.
constexpr bool ordered(const Block *lines, size_t n) {
  size_t outer = 0;
  for (size_t i = 1; i < n; ++i) {
    const Block &b = lines[i];
    if (b.size == 0 || b.end() < b.base) return false;
    if (lines[outer].contains(b.base)) {
      if (!lines[outer].contains(b.end())) return false;
      continue;
    }
    if (b.base <= lines[outer].end()) return false;
    outer = i;
  }
  return true;
}
/// Memories sit on whole 1 KB pages, the engine's page size.
constexpr bool memoriesOnPages(const Block *lines, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (lines[i].kind != Kind::Device && ((lines[i].base | lines[i].size) & 0x3FFu) != 0) return false;
  return true;
}

/// The line that starts at `base` (the first line when none does).
constexpr const Block &lineAt(uint32_t base) {
  for (const Block &b : kMemoryMap)
    if (b.base == base) return b;
  return kMemoryMap[0];
}

}  // namespace map

static_assert(map::ordered(kMemoryMap, kMemoryMapLines), "memory map lines out of order or overlapping");
static_assert(map::memoriesOnPages(kMemoryMap, kMemoryMapLines), "a memory line is not on whole 1 KB pages");

// The memories the board and the ELF reader use by name.
constexpr uint32_t kFlashBase = 0x08000000, kFlashSize = map::lineAt(kFlashBase).size;
constexpr uint32_t kSramBase = 0x20000000, kSramSize = map::lineAt(kSramBase).size;
constexpr uint32_t kCcmBase = 0x10000000, kCcmSize = map::lineAt(kCcmBase).size;
constexpr uint32_t kSysMemBase = 0x1FFF0000, kSysMemSize = map::lineAt(kSysMemBase).size;
constexpr uint32_t kPeriphBase = 0x40000000;
constexpr uint32_t kBackupSramBase = 0x40024000;
static_assert(map::lineAt(kBackupSramBase).model == makeBackupSram);
constexpr uint32_t kScsBase = 0xE000E000;
static_assert(map::lineAt(kFlashBase).kind == Kind::Flash && map::lineAt(kSramBase).kind == Kind::Ram);

/// A memory an image may occupy: the map's flash, RAM and alias lines.
/// Flash also appears at address 0 (the boot alias); `alias_of` then gives
/// the address it stands for.
struct MemoryRegion {
  const char *name;
  uint32_t base;
  uint32_t size;
  uint32_t alias_of;
};

namespace map {
constexpr bool loadable(const Block &b) {
  return b.kind == Kind::Flash || b.kind == Kind::Ram || b.kind == Kind::Alias;
}
constexpr size_t loadableCount() {
  size_t n = 0;
  for (const Block &b : kMemoryMap) n += loadable(b);
  return n;
}
struct ImageRegions {
  MemoryRegion regions[loadableCount()];
  constexpr const MemoryRegion *begin() const { return regions; }
  constexpr const MemoryRegion *end() const { return regions + loadableCount(); }
};
constexpr ImageRegions imageRegions() {
  ImageRegions r{};
  size_t n = 0;
  for (const Block &b : kMemoryMap)
    if (loadable(b)) r.regions[n++] = MemoryRegion{b.name, b.base, b.size, b.kind == Kind::Alias ? b.target : b.base};
  return r;
}
}  // namespace map

/// The regions an ELF image may load into, taken from the map.
inline constexpr map::ImageRegions kImageRegions = map::imageRegions();

}  // namespace boardsim
