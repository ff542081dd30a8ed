// The one interface every peripheral model implements, and what a model may
// ask of the chip around it. A model sees its own block only: offsets from
// the block's base, the access width the bus delivers, and the core cycle
// of the access. Time reaches a model through those cycle arguments alone.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boardsim/types.h"

namespace boardsim {

constexpr uint64_t kNever = UINT64_MAX;

/// Access widths, as sizes in bytes: a set of them is their sum.
constexpr uint8_t kByte = 1, kHalf = 2, kWord = 4, kAnyWidth = kByte | kHalf | kWord;

/// A register of a model as tools and tests see it (one per instance of an
/// array): its offset in the block, its manual name, its reset value, the
/// bits a write stores, the widths it takes.
struct RegisterInfo {
  uint32_t offset;
  std::string name;  // "CR1", "S3CR"
  uint32_t reset;
  uint32_t writable;
  uint8_t widths;
};

struct Block;

/// The bus a block hangs on. It names the RCC enable and reset registers
/// of the block's clock-enable bit (RCC_AHB1ENR/RCC_AHB1RSTR, …) and decides
/// what becomes of an access width the block does not take.
enum class Bus : uint8_t { Memory, Ppb, Ahb1, Ahb2, Ahb3, Apb1, Apb2 };
constexpr int kBusCount = 7;

/// What reset the chip, for RCC_CSR's reset flags and for what a reset keeps.
enum class ResetCause : uint8_t {
  Software,             // AIRCR.SYSRESETREQ
  IndependentWatchdog,  // the IWDG's counter reached 0
  WindowWatchdog,       // the WWDG's T6 cleared, or a refresh outside its window
  Pin,                  // the board's reset button pulled NRST low
  StandbyWakeup,        // standby left through a wake-up source: the core domain starts afresh
  PowerCycle,           // VDD went away and came back during a run (VBAT keeps the backup domain
                        // only with BoardOptions::coin_cell)
  PowerOn,              // the board's first power-on (Board::reset, loading an image)
};

class SerialBuses;

/// A device the board wires to the external memory controller (FSMC): it
/// sees the transactions of one chip select on the external bus, already
/// cut to the bus's width, and no clock (the controller times them).
class ExternalDevice {
 public:
  virtual ~ExternalDevice() = default;
  /// "the display controller": for warnings.
  virtual const char *name() const = 0;
  /// The address lines it decodes, bit n for A[n]: their pins must carry
  /// the controller's signals for an access to reach it.
  virtual uint32_t addressLines() const = 0;
  /// A write strobe (NWE) with `address` on A[25:0] and `data` on D[15:0]
  /// (an 8-bit bus drives D[7:0] only: D[15:8] arrive as 0).
  virtual void write(uint32_t address, uint16_t data) = 0;
  /// A read strobe (NOE): what the device drives on the data lines.
  virtual uint16_t read(uint32_t address) = 0;
};

/// The names of a block's signals: its pins' functions by their datasheet
/// names ("TX", "CH1", "SCK"), its internal trigger and request lines
/// ("TRGO", "DMA_TX"). A signal's index in this list is the model's handle
/// for it in every call below.
struct SignalNames {
  const char *const *names = nullptr;
  size_t count = 0;
};

/// What drives a pin in an alternate function: its signal, driven at a
/// level or released.
struct PinDrive {
  bool driven = false;
  bool level = false;
};

/// A bus master's access (a DMA stream's): whether it was answered, and the
/// cycles it held the bus.
struct BusAccess {
  bool ok = false;
  unsigned cycles = 0;
};

/// What a model may ask of the chip and the board around it. The chip
/// answers (Chip implements this); what only the engine or the board can
/// answer it passes on.
class ModelHost {
 public:
  virtual ~ModelHost() = default;
  /// A warning for the user, kept in Board::warnings() (and printed on
  /// standard error unless the options say otherwise).
  virtual void warn(const std::string &text) = 0;
  /// RCC changed the clock tree (a switch, a prescaler) or a clock enable
  /// at `cycle`: the core frequency and the gates are looked at again, and
  /// every model hears of it (Model::clockChanged).
  virtual void clockChanged(uint64_t cycle) = 0;
  /// A system reset (AIRCR.SYSRESETREQ, a watchdog), carried out once the
  /// current access has completed.
  virtual void requestSystemReset(ResetCause cause) = 0;
  /// RCC_xxxRSTR: every block on `bus` whose reset bit (Block::reset_bit)
  /// is set in `mask` returns to its reset values.
  virtual void resetBlocks(Bus bus, uint32_t mask, uint64_t cycle) = 0;
  /// Pends a system exception (SysTick's request), by exception number.
  virtual void pendException(int exception) = 0;
  /// The exception state changed (an enable, a pend, a priority): the core
  /// looks at it before its next translation block.
  virtual void exceptionsChanged() = 0;
  /// The core clock (HCLK) now, in Hz.
  virtual uint32_t coreHz() const = 0;
  /// log2 of HCLK / the bus's clock (0 for the core's own buses).
  virtual int clockShift(Bus bus) const = 0;
  /// Whether the block's clock is enabled in RCC.
  virtual bool clocked(const Block &block) const = 0;
  /// DEMCR.TRCENA: the DWT and ITM are switched on.
  virtual bool traceEnabled() const = 0;
  /// Wait states charged to the current access: the core's time moves on by
  /// `cycles` at once, so what follows the access happens that much later
  /// (the APB bridges' waits go the same way). The default ignores them.
  virtual void stall(unsigned cycles) { (void)cycles; }
  /// Wait states of an access on the external memory bus (the FSMC): a
  /// store goes into the core's write buffer (it holds one) and the core
  /// goes on, the bus busy for `cycles`; a load, or a store while the
  /// buffer is still full, first waits for the bus, and a load then stalls
  /// for its own cycles. The default stalls for every access.
  virtual void stallExternalBus(unsigned cycles, bool write) {
    (void)write;
    stall(cycles);
  }
  /// A frame started on a serial port's TX line (port 1..6).
  virtual void serialFrame(int port, const UartByte &frame) = 0;
  /// A pin's level as seen from outside changed (GPIO ports only).
  virtual void pinChanged(const PinChange &change) = 0;
  /// The next number of the board's seeded stream (floating pin levels,
  /// random numbers): the same seed gives the same run.
  virtual uint64_t random() = 0;
  /// Whether the core executes privileged now (handler mode, or thread mode
  /// with CONTROL.nPRIV clear): the access being made is privileged.
  virtual bool privileged() const { return true; }
  /// The pins of GPIO port `port` (0 = A … 8 = I) that are in alternate
  /// function mode (MODERy = 10) with alternate function `function`
  /// selected (AFRL/AFRH), as a mask (bit y for pin y); 0 for a port that
  /// does not exist, and from a host without GPIO.
  virtual uint16_t alternatePins(int port, unsigned function) const {
    (void)port, (void)function;
    return 0;
  }
  /// The device the board wires to the FSMC's chip select NE`ne` (1..4) of
  /// bank 1; nullptr when nothing is attached there.
  virtual ExternalDevice *externalDevice(int ne) {
    (void)ne;
    return nullptr;
  }

  // ---- signals (pins by alternate function, wires between blocks)

  /// Drives output `signal` of `block` from `cycle` on: at `level` while
  /// `driven`, released (an input, or off) otherwise. The pins whose
  /// alternate function carries it follow (their GPIO port's OTYPER makes an
  /// open-drain output drive low only), and the blocks wired to it hear it.
  virtual void driveSignal(const Block &block, unsigned signal, bool driven, bool level, uint64_t cycle) {
    (void)block, (void)signal, (void)driven, (void)level, (void)cycle;
  }
  /// A pulse on output `signal` (a trigger output, an update event): the
  /// blocks wired to it see it at `cycle` (Model::signalPulsed).
  virtual void pulseSignal(const Block &block, unsigned signal, uint64_t cycle) {
    (void)block, (void)signal, (void)cycle;
  }
  /// Whether output `signal` is looked at edge by edge now: a pin carrying
  /// it is watched (logged, or listened to), or a block is wired to it. A
  /// fast waveform nobody watches needs no event per edge: the model answers
  /// reads of its level through Model::signalLevel instead.
  virtual bool signalWatched(const Block &block, unsigned signal) const {
    (void)block, (void)signal;
    return false;
  }
  /// The level input `signal` of `block` sees now: its pin's (when a pin's
  /// alternate function routes it there), else the last level wired to it;
  /// false when nothing reaches it.
  virtual bool signalInput(const Block &block, unsigned signal) const {
    (void)block, (void)signal;
    return false;
  }
  /// Whether `block` looks at its input `signal` may have changed
  /// (Model::listensTo): the outputs wired to it are told
  /// (Model::watchChanged), and each drives its level at `cycle` again.
  virtual void listeningChanged(const Block &block, unsigned signal, uint64_t cycle) {
    (void)block, (void)signal, (void)cycle;
  }
  /// The block served a request that reached its input `signal` (a DMA
  /// stream its channel's request): every output wired to that input hears
  /// of it (Model::signalAcknowledged), as the manual's acknowledge tells
  /// the requesting peripheral at its access.
  virtual void acknowledgeSignal(const Block &block, unsigned signal, uint64_t cycle) {
    (void)block, (void)signal, (void)cycle;
  }
  /// Starts (or stops) telling `block` of every edge of `pin`, whatever its
  /// mode (Model::pinEdge): the external interrupt lines listen so. A pin
  /// listened to is watched.
  virtual void listenToPin(const Block &block, Pin pin, bool on) { (void)block, (void)pin, (void)on; }
  /// The level of a pin as seen from outside; false for one that does not
  /// exist.
  virtual bool pinLevel(Pin pin) const {
    (void)pin;
    return false;
  }
  /// The pins that carry signal `signal` of `block` now: those in alternate
  /// function mode with the function that selects it. A model calls it again
  /// after watchChanged(signal), which a change of the routing brings.
  virtual std::vector<Pin> signalPins(const Block &block, unsigned signal) const {
    (void)block, (void)signal;
    return {};
  }
  /// The devices the board wires to the serial buses' pins (an SPI or I2C
  /// master reaches them through the pins its signals are on); nullptr for
  /// a board without any.
  virtual SerialBuses *serialBuses() { return nullptr; }

  // ---- analog pins (the package's analog function table, analog_pins.h)

  /// The voltage an ADC converts on analog input `signal` of `block` ("IN5")
  /// at `cycle` (now, or a cycle of the access or event being handled): its
  /// pin's pad voltage (Chip::padVoltage). nullopt for an input without a
  /// pin on this package.
  virtual std::optional<double> analogInput(const Block &block, unsigned signal, uint64_t cycle) {
    (void)block, (void)signal, (void)cycle;
    return std::nullopt;
  }
  /// Drives analog output `signal` of `block` ("OUT1") at `volts` from
  /// `cycle` on, or releases it (nullopt); its pin's pad carries it.
  virtual void driveAnalog(const Block &block, unsigned signal, std::optional<double> volts, uint64_t cycle) {
    (void)block, (void)signal, (void)volts, (void)cycle;
  }

  // ---- for the GPIO ports
  /// What drives pin `pin` of port `port` in alternate function `af` now:
  /// the state of the modelled signal it carries, or nullopt when no model
  /// carries a signal in that function.
  virtual std::optional<PinDrive> alternateOutput(int port, int pin, unsigned af, uint64_t cycle) const {
    (void)port, (void)pin, (void)af, (void)cycle;
    return std::nullopt;
  }
  /// The port's MODER or AFR changed at `cycle`: the signals its pins carry
  /// are worked out again.
  virtual void pinRoutingChanged(int port, uint64_t cycle) { (void)port, (void)cycle; }

  // ---- a bus master (a DMA stream)

  /// A read of `size` bytes (1, 2, 4; naturally aligned) at `address`, as a
  /// bus master other than the core makes it at `cycle`: memory directly,
  /// registers through their models (with their side effects), with the
  /// bus's cycles (an APB bridge's wait, flash wait states, the rest of a
  /// flash operation under way, the wait states the block asks for). Not
  /// answered (ok false, *value 0) in reserved space and in a block that
  /// answers nothing there; a write is not answered by flash or system
  /// memory.
  virtual BusAccess busRead(uint32_t address, unsigned size, uint64_t cycle, uint32_t *value) {
    (void)address, (void)size, (void)cycle;
    *value = 0;
    return {};
  }
  virtual BusAccess busWrite(uint32_t address, unsigned size, uint32_t value, uint64_t cycle) {
    (void)address, (void)size, (void)value, (void)cycle;
    return {};
  }
  /// Memory that may hold code changed other than by the core's stores (a
  /// flash program or erase, a bus master's write): the engine drops its
  /// translations of the range.
  virtual void codeChanged(uint32_t address, uint32_t length) { (void)address, (void)length; }
  /// FLASH_ACR changed (wait states, prefetch, the caches), or a program
  /// or erase operation started or ended (BSY): the time model looks at
  /// them again.
  virtual void flashAccessChanged() {}
  /// The main flash's kFlashSize bytes, for the flash interface's program
  /// and erase operations alone (the core and the bus see flash read-only;
  /// the interface tells codeChanged what it changed); nullptr from a host
  /// without flash.
  virtual uint8_t *flashMemory() { return nullptr; }

  // ---- the power controller, the backup domain and the external interrupts

  /// The cause of the reset being carried out, asked from a model's
  /// reset() or powerOnReset() (what a reset keeps depends on it); outside a
  /// reset, the cause of the last one.
  virtual ResetCause resetCause() const { return ResetCause::PowerOn; }
  /// PWR_CR.DBP: the backup domain (RCC_BDCR, the RTC's registers, the
  /// backup registers and the backup SRAM) takes writes. True from a host
  /// without a power controller.
  virtual bool backupWritable() const { return true; }
  /// PWR_CSR.BRR: the backup regulator runs, so the backup SRAM keeps its
  /// contents in standby and on VBAT.
  virtual bool backupRegulatorReady() const { return false; }
  /// RCC_BDCR.BDRST was written 1: every model of the backup domain returns
  /// to its reset values (Model::backupDomainReset).
  virtual void backupDomainReset(uint64_t cycle) { (void)cycle; }
  /// The RTC's clock (RTCCLK) in Hz now: the source RCC_BDCR.RTCSEL selects
  /// while RTCEN is set and that source runs; 0 otherwise.
  virtual uint32_t rtcClockHz() const { return 0; }
  /// RCC_CR.PLLRDY: the main PLL is locked.
  virtual bool pllLocked() const { return false; }
  /// The GPIO port (0 = A … 8 = I) SYSCFG_EXTICRx selects for external
  /// interrupt line `line` (0..15); 0 (port A, the reset selection) from a
  /// host without SYSCFG, -1 for a reserved selection (no pin).
  virtual int extiPort(unsigned line) const {
    (void)line;
    return 0;
  }
  /// SYSCFG_EXTICRx changed at `cycle`: the external interrupt controller
  /// listens to the pins now selected.
  virtual void extiRoutingChanged(uint64_t cycle) { (void)cycle; }
  /// An external interrupt line fired at `cycle`: a wake-up from stop
  /// mode, and with `event` (EXTI_EMR) an event that wakes WFE.
  virtual void wakeUp(bool event, uint64_t cycle) { (void)event, (void)cycle; }
  /// SYSCFG_MEMRMP.MEM_MODE changed: what appears at address 0 (0 main
  /// flash, 1 system memory, 2 FSMC bank 1, 3 SRAM).
  virtual void memoryRemapped(unsigned mode) { (void)mode; }
  /// Stop mode begins at `cycle` (the power controller's entry): RCC turns
  /// off the PLLs and the HSE and runs the system on the HSI, which clocks
  /// the core when it wakes.
  virtual void stopClocks(uint64_t cycle) { (void)cycle; }
};

/// What a model is made from: its host, its line of the memory map, the
/// board's options.
struct ChipParts;
struct ModelArgs {
  ModelHost &host;
  const Block &block;
  const BoardOptions &options;
  /// The chip's typed handles of the models the engine and the board work
  /// with (RCC, the SCS, the flash interface, the GPIO ports, the serial
  /// ports): such a model's factory enters it there. nullptr for a model
  /// made outside a chip.
  ChipParts *parts = nullptr;
};

/// A peripheral model. Registers are kept as words at their reference
/// manual offsets; a byte or halfword access reaches the model as such and
/// the model applies it to the lanes it covers (laneMask/laneValue below).
class Model {
 public:
  explicit Model(const ModelArgs &args) : host_(args.host), block_(args.block) {}
  virtual ~Model() = default;
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;

  /// System reset: every register at its reset value.
  virtual void reset() = 0;
  /// Power-on reset: what a system reset keeps (backup domain, reset flags,
  /// the outside circuit of the pins) goes too. Defaults to reset().
  virtual void powerOnReset() { reset(); }
  /// A backup domain reset (RCC_BDCR.BDRST): a model of the backup domain
  /// returns to its reset values; the others ignore it.
  virtual void backupDomainReset(uint64_t cycle) { (void)cycle; }
  /// An access of `size` bytes (1, 2 or 4, naturally aligned) at `offset`
  /// from the block's base, at core cycle `cycle`. Only offsets for which
  /// decodes() holds and widths the block's map line accepts arrive here.
  virtual uint32_t read(uint32_t offset, unsigned size, uint64_t cycle) = 0;
  virtual void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) = 0;
  /// Brings the model's state up to `cycle` (frames ending, counters).
  virtual void advance(uint64_t cycle) { (void)cycle; }
  /// Earliest cycle at which advance() has something to do; kNever if none.
  virtual uint64_t nextEvent() const { return kNever; }
  /// Level of interrupt line `line` (the line-th interrupt number of the
  /// block's map line).
  virtual bool irqLevel(unsigned line) const {
    (void)line;
    return false;
  }
  /// Whether `offset` is a register of the block; an access elsewhere
  /// warns once and reads 0 / is ignored.
  virtual bool decodes(uint32_t offset) const = 0;
  /// Whether the model may answer an access with a bus error (refuses()
  /// below): the engine then asks before each access to the block, so the
  /// error faults the accessing instruction itself, before it has any
  /// effect. Asked once, when the engine maps the chip.
  virtual bool mayRefuse() const { return false; }
  /// Whether refuses() can answer true in the model's present state (asked
  /// of mayRefuse() models only). The engine's question before each access
  /// takes every load and store of the core off its fast path, so it asks
  /// only while some model answers true here, and this answer may change
  /// only with a clock enable or the core's privilege: the engine asks again
  /// when the clocks change (ModelHost::clockChanged), when the privilege
  /// changes, and after a reset.
  virtual bool refusesNow() const { return true; }
  /// Whether the access of `size` bytes at `offset` is answered with a bus
  /// error instead of reaching read() or write() (a disabled bank, a
  /// register unprivileged code may not reach).
  virtual bool refuses(uint32_t offset, unsigned size, bool write, uint64_t cycle) const {
    (void)offset, (void)size, (void)write, (void)cycle;
    return false;
  }

  /// The clock tree changed at `cycle` (a prescaler, a source, a gate): a
  /// model counting on a bus clock re-bases its counts on the new rate.
  virtual void clockChanged(uint64_t cycle) { (void)cycle; }

  // ---- signals (see ModelHost's)
  /// The block's signals by name; a model without any has none.
  virtual SignalNames signalNames() const { return {}; }
  /// The state of output `signal` after a reset, before the model drives it
  /// (released unless the model says otherwise).
  virtual PinDrive signalAtReset(unsigned signal) const {
    (void)signal;
    return {};
  }
  /// The level of output `signal` at `cycle`, for the model that makes a
  /// waveform without an event per edge while nobody watches it; nullopt
  /// (the default) when the level last driven holds.
  virtual std::optional<bool> signalLevel(unsigned signal, uint64_t cycle) const {
    (void)signal, (void)cycle;
    return std::nullopt;
  }
  /// Whether output `signal` is watched may have changed: a model that
  /// saves events while nobody watches asks signalWatched again.
  virtual void watchChanged(unsigned signal, uint64_t cycle) { (void)signal, (void)cycle; }
  /// Whether the model looks at input `signal` now: a wire into an input
  /// nobody looks at does not make its source watched (an ADC looks at the
  /// one trigger its EXTSEL selects). True unless the model says otherwise;
  /// one that does calls ModelHost::listeningChanged when it changes.
  virtual bool listensTo(unsigned signal) const {
    (void)signal;
    return true;
  }
  /// Input `signal` changed to `level` at `cycle` (its pin, or a wire).
  virtual void signalChanged(unsigned signal, bool level, uint64_t cycle) { (void)signal, (void)level, (void)cycle; }
  /// Input `signal` saw a pulse at `cycle`.
  virtual void signalPulsed(unsigned signal, uint64_t cycle) { (void)signal, (void)cycle; }
  /// The block that output `signal` is wired to served the request it
  /// carries, at `cycle` (a DMA stream's acknowledge): a request the data
  /// access itself does not clear (a timer's update request) drops here.
  virtual void signalAcknowledged(unsigned signal, uint64_t cycle) { (void)signal, (void)cycle; }
  /// An edge of a pin the model listens to (ModelHost::listenToPin).
  virtual void pinEdge(Pin pin, bool level, uint64_t cycle) { (void)pin, (void)level, (void)cycle; }

  /// The manual's name of the register at `offset` ("SR", "S3CR"); "" when
  /// the model has no table or no register there.
  virtual std::string registerName(uint32_t offset) const {
    (void)offset;
    return "";
  }
  /// Every register of the model's table, each instance apart; empty for a
  /// model without a table (a device with a decoder of its own).
  virtual std::vector<RegisterInfo> registers() const { return {}; }

  const Block &block() const { return block_; }

 protected:
  ModelHost &host_;
  const Block &block_;
};

/// The byte lanes an access of `size` bytes at `offset` covers, as a mask
/// of the 32-bit register it falls in.
constexpr uint32_t laneMask(uint32_t offset, unsigned size) {
  return (size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1u)) << (8 * (offset & 3u));
}
/// The value of an access moved to its lanes of the register.
constexpr uint32_t laneValue(uint32_t offset, uint32_t value) { return value << (8 * (offset & 3u)); }
/// The lanes of a register an access of `size` bytes at `offset` reads.
constexpr uint32_t laneRead(uint32_t word, uint32_t offset, unsigned size) {
  return (word & laneMask(offset, size)) >> (8 * (offset & 3u));
}
/// A plain register after an access: the written lanes replaced, the rest
/// kept, then limited to the register's writable bits (the others keep what
/// they had).
constexpr uint32_t mergeLanes(uint32_t old, uint32_t offset, unsigned size, uint32_t value, uint32_t writable) {
  const uint32_t mask = laneMask(offset, size) & writable;
  return (old & ~mask) | (laneValue(offset, value) & mask);
}

/// The factory of a model class, for its line of the memory map.
template <class T>
std::unique_ptr<Model> makeModel(const ModelArgs &args) {
  return std::make_unique<T>(args);
}

}  // namespace boardsim
