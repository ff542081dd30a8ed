// The chip: the models and memories of the memory map's lines, the bus
// between the core (or a bus master) and them, and the wiring between the
// blocks. Everything here is driven by tables: the memory map (decode, clock
// gating, access widths, holes, bit-band, reset, interrupt lines), the
// pins' alternate functions (which block drives or reads a pin) and the
// internal wires (triggers and requests between blocks). The chip is every
// model's ModelHost; what only the engine or the board can answer it asks
// its ChipHost.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chip/analog_sources.h"
#include "chip/memory_map.h"
#include "chip/model.h"

namespace boardsim {

class Rcc;
class Scs;
class Pwr;
class Exti;
class Syscfg;
class FlashInterface;
class GpioPort;
class Usart;

/// The chip's typed handles of the models the engine and the board work
/// with, entered by those models' factories as the map is built.
struct ChipParts {
  Rcc *rcc = nullptr;
  Scs *scs = nullptr;
  FlashInterface *flash = nullptr;
  std::array<GpioPort *, kPortCount> gpio{};
  std::array<Usart *, kUartCount> usart{};
  Pwr *pwr = nullptr;
  Exti *exti = nullptr;
  Syscfg *syscfg = nullptr;
};

/// The factory of a model the chip hands out by type: makes it and, when a
/// chip makes it, enters it in the chip's parts (`enter(parts, model)`).
template <class T, class Enter>
std::unique_ptr<Model> makePart(const ModelArgs &args, Enter enter) {
  auto m = std::make_unique<T>(args);
  if (args.parts) enter(*args.parts, *m);
  return m;
}

/// Where an access comes from.
struct Access {
  uint64_t cycle = 0;  // core cycle of the access
  uint32_t pc = 0;     // start of the core's translation block (for warnings)
  bool from_core = true;
};

/// What the chip asks of the engine and the board around it.
class ChipHost {
 public:
  virtual ~ChipHost() = default;
  /// See ModelHost::warn.
  virtual void warn(const std::string &text) = 0;
  /// The clock tree changed at `cycle`; the chip has told its models.
  virtual void clockChanged(uint64_t cycle) = 0;
  /// See ModelHost::requestSystemReset.
  virtual void requestSystemReset(ResetCause cause) = 0;
  /// The NVIC's state changed (a level, a pend, a priority): the core looks
  /// at it before its next translation block.
  virtual void exceptionsChanged() = 0;
  /// A model's next event is now at `cycle` (it came earlier): the core's
  /// slice must not run past it.
  virtual void eventScheduled(uint64_t cycle) { (void)cycle; }
  /// See ModelHost::stall and stallExternalBus.
  virtual void stall(unsigned cycles) { (void)cycles; }
  virtual void stallExternalBus(unsigned cycles, bool write) {
    (void)write;
    stall(cycles);
  }
  /// See ModelHost::serialFrame.
  virtual void serialFrame(int port, const UartByte &frame) { (void)port, (void)frame; }
  /// A pin's level as seen from outside changed.
  virtual void pinChanged(const PinChange &change) { (void)change; }
  /// Whether the board looks at `pin` edge by edge (it logs the pin): its
  /// peripheral's waveform is then made edge by edge.
  virtual bool pinWatched(Pin pin) const {
    (void)pin;
    return false;
  }
  /// See ModelHost::random, privileged, externalDevice, codeChanged and
  /// flashAccessChanged.
  virtual uint64_t random() = 0;
  virtual bool privileged() const { return true; }
  virtual ExternalDevice *externalDevice(int ne) {
    (void)ne;
    return nullptr;
  }
  virtual void codeChanged(uint32_t address, uint32_t length) { (void)address, (void)length; }
  virtual void flashAccessChanged() {}
  /// See ModelHost::wakeUp and memoryRemapped.
  virtual void wakeUp(bool event, uint64_t cycle) { (void)event, (void)cycle; }
  virtual void memoryRemapped(unsigned mode) { (void)mode; }
  /// Picoseconds since reset at `cycle` (the board's time base, which
  /// follows the clock's changes): outside analog sources are given in
  /// time. The default counts the 16 MHz of reset.
  virtual uint64_t psAt(uint64_t cycle) const { return cycle * 62500; }
  /// The voltage a block drives on a pin changed (time_ps not yet set).
  virtual void analogChanged(const AnalogChange &change) { (void)change; }
  /// See ModelHost::serialBuses.
  virtual SerialBuses *serialBuses() { return nullptr; }
};

class Chip : public ModelHost {
 public:
  /// Makes every model and memory of the map's lines. A map other than the
  /// chip's own is for tests of the bus; it needs no RCC or SCS line (then
  /// nothing is gated and no interrupt is routed).
  Chip(ChipHost &host, const BoardOptions &options, const Block *map = kMemoryMap, size_t lines = kMemoryMapLines);
  ~Chip() override;
  Chip(const Chip &) = delete;
  Chip &operator=(const Chip &) = delete;

  // ---- the map
  size_t lines() const { return count_; }
  const Block &line(size_t i) const { return map_[i]; }
  Model *model(size_t i) const { return models_[i].get(); }
  /// The innermost line at `address`; nullptr in reserved space.
  const Block *find(uint32_t address) const;
  /// "TIM2 (not modelled)", "reserved", "RCC": what lies at an address.
  std::string describe(uint32_t address) const;
  /// "USART1.SR": the block and the register at `address` ("" when no
  /// register table names one there).
  std::string registerName(uint32_t address) const;
  /// Host memory of a memory line (an alias: of the line it stands for);
  /// nullptr for other lines.
  uint8_t *memory(const Block &b);
  const uint8_t *memory(const Block &b) const;
  /// The alias at address 0 shows `size` bytes of the memory at `target`
  /// from now on (SYSCFG_MEMRMP).
  void remapBootAlias(uint32_t target, uint32_t size) {
    alias_target_ = target;
    alias_size_ = size;
  }
  /// What the alias at address 0 shows now: the address of the memory and
  /// the bytes of it (the map's alias line until remapBootAlias; 0 and 0
  /// on a map without one).
  uint32_t bootAliasTarget() const;
  uint32_t bootAliasSize() const;
  /// Host memory of [address, address + length) inside one memory line.
  uint8_t *memoryAt(uint32_t address, size_t length);
  const uint8_t *memoryAt(uint32_t address, size_t length) const;

  /// Address ranges the engine maps as registers: every device and bit-band
  /// line on whole 1 KB pages, lines sharing a page in one range. Under
  /// `strict` an unmodelled block with a page of its own is left out, so
  /// the engine faults on it as on reserved space.
  struct Range {
    uint32_t base, size;
  };
  std::vector<Range> registerRanges(bool strict) const;
  /// Address ranges (whole pages, as registerRanges) whose accesses may be
  /// refused: lines whose model says mayRefuse(), and under `strict` the
  /// unmodelled blocks sharing a page with another line. The engine asks
  /// refuses() before each access there.
  std::vector<Range> refusableRanges(bool strict) const;
  /// Whether an access in `range` (one of refusableRanges(strict)) may be
  /// refused now: a line there whose model says refusesNow(), or under
  /// `strict` an unmodelled block.
  bool refusalArmed(const Range &range, bool strict) const;
  /// Whether the access is answered with a bus error before it happens (see
  /// Model::refuses; an unmodelled block under --strict).
  bool refuses(uint32_t address, unsigned size, bool write, uint64_t cycle) const;

  // ---- the bus
  /// An access of `size` bytes (1, 2, 4; naturally aligned) to a device or
  /// bit-band line, or (not from the core) to memory. False when nothing
  /// answers it (reserved space; under --strict an unmodelled block): reads
  /// then give 0. Holes, unknown registers and refused widths warn once.
  bool read(uint32_t address, unsigned size, const Access &access, uint32_t *value);
  bool write(uint32_t address, unsigned size, uint32_t value, const Access &access);

  // ---- reset and time
  /// Every model to its reset values: a power-on's (Model::powerOnReset) or
  /// a system reset's; `cause` is what ModelHost::resetCause answers
  /// meanwhile.
  void reset(bool power_on, ResetCause cause);
  void reset(bool power_on) { reset(power_on, power_on ? ResetCause::PowerOn : ResetCause::Software); }
  /// Brings every model with an event due by `cycle` up to it, earliest
  /// first; models with nothing due are not visited.
  void advance(uint64_t cycle);
  /// Earliest event of any model (kNever when none): a look at the top of
  /// the event queue, whatever the number of blocks.
  uint64_t nextEvent() const { return heap_.empty() ? kNever : next_[heap_.front()]; }
  /// An outside circuit acting on a pin at `cycle` (PinEvent's kinds); a pin
  /// that does not exist is ignored.
  void outsidePin(const PinEvent &event, uint64_t cycle);
  /// A store of the core into flash (FlashInterface::coreStore): `offset`
  /// from the flash's start, `count` accesses of `bytes` from `data`.
  void coreFlashStore(uint32_t offset, unsigned bytes, unsigned count, const uint8_t *data, uint64_t cycle);
  /// Bytes arriving on serial port `port`'s RX line (1..6), the first frame
  /// starting at `cycle`, the rest back to back; an unknown port is ignored.
  void outsideSerial(int port, const std::vector<uint8_t> &bytes, uint64_t cycle);
  /// The board's reset button pressed (a system reset, RCC_CSR.PINRSTF), or
  /// the board's supply switched off and on (a power-on reset).
  void outsideReset(bool power_cycle) {
    host_.requestSystemReset(power_cycle ? ResetCause::PowerCycle : ResetCause::Pin);
  }
  /// The supply VDD from `cycle` on, in millivolts, for the power
  /// controller's voltage detector.
  void outsideVdd(uint32_t millivolts, uint64_t cycle);

  /// The display's touch panel pressed (down) or released at `cycle`;
  /// nothing on a board without a touch controller.
  void outsideTouch(const TouchEvent &touch, bool down, uint64_t cycle);
  /// The board's set of watched pins changed: models making waveforms are
  /// told (Model::watchChanged).
  void watchedPinsChanged(uint64_t cycle);

  // ---- analog pins
  /// The voltage on the pad of `pin` at `cycle`, strongest first: a digital
  /// drive (from outside, or the pin's own output: 0 or VDDA), a block's
  /// analog output (the DAC's), the outside analog source, a pull (0 or
  /// VDDA), and for a floating pad the level it floats at (0 or VDDA).
  /// nullopt for a pin without a GPIO port.
  std::optional<double> padVoltage(Pin pin, uint64_t cycle) const;
  /// The outside analog sources (the options', and those set since).
  AnalogSources &analogSources() { return sources_; }

  // ---- the models the board and the engine work with
  Rcc *rcc() const { return parts_.rcc; }
  Scs *scs() const { return parts_.scs; }
  FlashInterface *flashInterface() const { return parts_.flash; }
  GpioPort *gpio(int port) const { return port >= 0 && port < kPortCount ? parts_.gpio[port] : nullptr; }
  Usart *usart(int number) const { return number >= 1 && number <= kUartCount ? parts_.usart[number - 1] : nullptr; }
  Pwr *pwr() const { return parts_.pwr; }

  // ---- ModelHost
  void warn(const std::string &text) override { host_.warn(text); }
  void clockChanged(uint64_t cycle) override;
  void requestSystemReset(ResetCause cause) override { host_.requestSystemReset(cause); }
  void resetBlocks(Bus bus, uint32_t mask, uint64_t cycle) override;
  void pendException(int exception) override;
  void exceptionsChanged() override { host_.exceptionsChanged(); }
  uint32_t coreHz() const override;
  int clockShift(Bus bus) const override;
  bool clocked(const Block &block) const override;
  bool traceEnabled() const override;
  void stall(unsigned cycles) override;
  void stallExternalBus(unsigned cycles, bool write) override;
  void serialFrame(int port, const UartByte &frame) override { host_.serialFrame(port, frame); }
  void pinChanged(const PinChange &change) override;
  uint64_t random() override { return host_.random(); }
  bool privileged() const override { return host_.privileged(); }
  uint16_t alternatePins(int port, unsigned function) const override;
  ExternalDevice *externalDevice(int ne) override { return host_.externalDevice(ne); }
  void driveSignal(const Block &block, unsigned signal, bool driven, bool level, uint64_t cycle) override;
  void pulseSignal(const Block &block, unsigned signal, uint64_t cycle) override;
  bool signalWatched(const Block &block, unsigned signal) const override;
  bool signalInput(const Block &block, unsigned signal) const override;
  void acknowledgeSignal(const Block &block, unsigned signal, uint64_t cycle) override;
  void listenToPin(const Block &block, Pin pin, bool on) override;
  void listeningChanged(const Block &block, unsigned signal, uint64_t cycle) override;
  bool pinLevel(Pin pin) const override;
  std::vector<Pin> signalPins(const Block &block, unsigned signal) const override;
  SerialBuses *serialBuses() override { return host_.serialBuses(); }
  BusAccess busRead(uint32_t address, unsigned size, uint64_t cycle, uint32_t *value) override;
  BusAccess busWrite(uint32_t address, unsigned size, uint32_t value, uint64_t cycle) override;
  std::optional<double> analogInput(const Block &block, unsigned signal, uint64_t cycle) override;
  void driveAnalog(const Block &block, unsigned signal, std::optional<double> volts, uint64_t cycle) override;
  void codeChanged(uint32_t address, uint32_t length) override { host_.codeChanged(address, length); }
  void flashAccessChanged() override { host_.flashAccessChanged(); }
  uint8_t *flashMemory() override { return memoryAt(kFlashBase, kFlashSize); }

  std::optional<PinDrive> alternateOutput(int port, int pin, unsigned af, uint64_t cycle) const override;
  void pinRoutingChanged(int port, uint64_t cycle) override;
  ResetCause resetCause() const override { return reset_cause_; }
  bool backupWritable() const override;
  bool backupRegulatorReady() const override;
  void backupDomainReset(uint64_t cycle) override;
  uint32_t rtcClockHz() const override;
  bool pllLocked() const override;
  int extiPort(unsigned line) const override;
  void extiRoutingChanged(uint64_t cycle) override;
  void wakeUp(bool event, uint64_t cycle) override { host_.wakeUp(event, cycle); }
  void memoryRemapped(unsigned mode) override { host_.memoryRemapped(mode); }
  void stopClocks(uint64_t cycle) override;

 private:
  struct Span {
    uint32_t first, last;  // inclusive
    uint16_t line;
  };
  static constexpr uint16_t kNoLine = 0xFFFF;
  struct SignalRef {
    uint16_t line = kNoLine;
    uint16_t signal = 0;
  };
  struct PinAf {
    Pin pin;
    uint8_t af;
  };
  // One line's signals: what it drives, what reaches its inputs, the pins
  // that can carry each, the wires from each; the voltage each analog
  // output drives and the pin of each analog function.
  struct LineSignals {
    std::vector<PinDrive> out;
    std::vector<uint8_t> in;  // the last level wired to each input
    std::vector<std::vector<PinAf>> pins;
    std::vector<std::vector<SignalRef>> fanout;
    std::vector<std::vector<SignalRef>> fanin;  // the outputs wired to each input
    std::vector<std::optional<double>> analog_out;
    std::vector<std::vector<Pin>> analog_pins;
  };

  const Span *span(uint32_t address) const;
  /// The lines `wanted(i)` names, on whole engine pages, neighbours merged.
  template <class Pred>
  std::vector<Range> pagesOf(Pred wanted) const;
  bool device(size_t i, uint32_t address, unsigned size, const Access &a, bool write, uint32_t *value);
  bool bitBand(const Block &b, uint32_t address, const Access &a, bool write, uint32_t *value);
  void warnOnce(uint64_t key, const std::string &what, uint32_t address, const Access &a, bool write);
  size_t lineOf(const Block &block) const { return static_cast<size_t>(&block - map_); }
  /// After any call into model `i`: its interrupt lines and its place in
  /// the event queue.
  void settle(size_t i);
  void route(size_t i);
  void refresh(size_t i);
  void heapUp(size_t pos);
  void heapDown(size_t pos);
  void wireSignals();
  /// Line `i`'s outputs back to their reset states, its inputs low, its
  /// analog outputs released (told as changes at `cycle`).
  void resetSignals(size_t i, uint64_t cycle);
  /// Tells the host of analog output `signal` of line `i` on each of its pins.
  void reportAnalog(size_t i, unsigned signal, uint64_t cycle);
  /// The signals pin `pin` carries in its current alternate function (none
  /// outside alternate function mode).
  const std::vector<SignalRef> &carried(Pin pin) const;
  bool pinSelects(Pin pin, uint8_t af) const;
  BusAccess memoryAccess(const Block &b, uint32_t address, unsigned size, bool write, uint32_t *value, uint64_t cycle);
  BusAccess busAccess(uint32_t address, unsigned size, uint64_t cycle, bool write, uint32_t *value);

  ChipHost &host_;
  const BoardOptions &opt_;
  const Block *map_;
  size_t count_;
  std::vector<Span> spans_;
  std::vector<std::unique_ptr<Model>> models_;
  std::vector<std::vector<uint8_t>> memories_;
  std::vector<size_t> modelled_;  // lines with a model
  std::set<uint64_t> warned_;
  ChipParts parts_;

  // Interrupt lines: each line's last levels (bit k for its k-th number),
  // and per interrupt number how many sources hold it high.
  std::vector<uint32_t> irq_levels_;
  std::vector<uint16_t> irq_sources_high_;

  // The event queue: each model's next event, and a binary heap of the
  // lines that have one (heap_pos_ its place, kNoPlace outside).
  static constexpr size_t kNoPlace = SIZE_MAX;
  std::vector<uint64_t> next_;
  std::vector<size_t> heap_;
  std::vector<size_t> heap_pos_;

  // Signals.
  std::vector<LineSignals> signals_;                                   // per line
  std::vector<std::array<std::vector<SignalRef>, 16>> pin_functions_;  // per pin (port * 16 + pin), per AF
  std::vector<uint8_t> selected_af_;                                   // per pin: its AF in AF mode, kNoAf otherwise
  std::vector<std::vector<uint16_t>> pin_listeners_;                   // per pin: lines listening (listenToPin)
  std::vector<std::vector<SignalRef>> pin_analog_;                     // per pin: its analog functions
  AnalogSources sources_;
  uint64_t last_cycle_ = 0;  // of the latest access, event or outside change the chip saw
  static constexpr uint8_t kNoAf = 0xFF;
  int signal_depth_ = 0;  // nesting of signal deliveries (a loop of wires ends)
  ResetCause reset_cause_ = ResetCause::PowerOn;
  uint32_t alias_target_ = 0, alias_size_ = 0;  // 0: the alias line's own
  // While a bus master's access runs: the wait states its target charges.
  bool master_access_ = false;
  unsigned master_stall_ = 0, master_external_ = 0;
};

}  // namespace boardsim
