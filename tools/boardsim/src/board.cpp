// Board: the public face of Board::Impl. Every failure goes through
// Impl::fail() or Impl::errorResult(), so lastError() tells why.
#include <cstdio>
#include <cstring>

#include "engine/impl.h"
#include "engine/store_path.h"
#include "image/symbol_names.h"
#include "models/w25q16.h"

namespace boardsim {
namespace {

bool validPin(Pin pin) { return pin.port < kPortCount && pin.index <= 15; }

}  // namespace

Board::Board(BoardOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  const std::string fault = serialBusFault(impl_->opt.buses);
  if (!fault.empty()) impl_->warn("the board's serial buses: " + fault);
}
Board::~Board() = default;

const std::string &Board::lastError() const { return impl_->last_error; }

bool Board::loadElf(const std::string &path, std::string *error) {
  return loadElfOverFlash(path, std::vector<uint8_t>(kFlashSize, 0xFF), true, error);
}

bool Board::loadElfOverFlash(const std::string &path, const std::vector<uint8_t> &flash, bool flash_segments,
                             std::string *error) {
  Impl &b = *impl_;
  ElfImage image;
  std::string err;
  auto failed = [&](const std::string &why) {
    if (error) *error = why;
    return b.fail(why);
  };
  if (flash.size() != kFlashSize)
    return failed("the flash's content is " + std::to_string(flash.size()) + " bytes, not " +
                  std::to_string(kFlashSize));
  if (!readElf(path, &image, &err)) return failed(err);
  std::memcpy(b.flash, flash.data(), kFlashSize);
  b.has_image = false;
  for (const auto &seg : image.segments) {
    const Block *line = b.chip.find(seg.address);
    const bool in_flash = line && (line->kind == Kind::Flash || line->kind == Kind::Alias);
    if (in_flash && !flash_segments) continue;
    if (!loadBytes(seg.address, seg.bytes)) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s: segment at 0x%08X (%zu bytes) is outside flash and RAM", path.c_str(),
                    seg.address, seg.bytes.size());
      b.image = ElfImage{};
      return failed(buf);
    }
  }
  b.image = std::move(image);
  b.has_image = true;
  if (b.observer) b.observeImage(path);
  reset();
  return true;
}

bool Board::loadBytes(uint32_t address, const std::vector<uint8_t> &bytes) {
  Impl &b = *impl_;
  const Block *line = b.chip.find(address);
  uint8_t *m = line && map::loadable(*line) ? b.chip.memoryAt(address, bytes.size()) : nullptr;
  if (!m)
    return b.fail("loadBytes: " + std::to_string(bytes.size()) + " bytes at " + hexWord(address) +
                  " do not fit in flash or RAM");
  if (!bytes.empty()) std::memcpy(m, bytes.data(), bytes.size());  // data() may be null when empty
  b.flushCode();
  b.has_image = true;
  return true;
}

std::vector<uint8_t> Board::flashContent() const {
  return std::vector<uint8_t>(impl_->flash, impl_->flash + kFlashSize);
}

uint32_t Board::flashBytes() { return kFlashSize; }

void Board::reset() {
  impl_->flushCode();
  impl_->resetChip(true);
}

std::optional<uint32_t> Board::symbol(const std::string &name) const {
  auto info = symbolInfo(name);
  if (!info) return std::nullopt;
  return info->address;
}

uint32_t Board::symbolSize(const std::string &name) const {
  auto info = symbolInfo(name);
  return info ? info->size : 0;
}

std::optional<SymbolInfo> Board::symbolInfo(const std::string &name) const {
  const std::vector<std::string> named = symbolsNamed(name);
  if (named.size() != 1) {
    std::string why = named.empty() ? "unknown symbol " + name : name + " is ambiguous:";
    for (size_t i = 0; i < named.size(); ++i) why += (i ? ", " : " ") + displayName(named[i]);
    impl_->fail(why);
    return std::nullopt;
  }
  auto it = impl_->image.symbols.find(named[0]);
  SymbolInfo info;
  info.address = it->second.address;
  info.size = it->second.size;
  info.kind = it->second.kind;
  return info;
}

std::vector<std::string> Board::symbolsNamed(const std::string &name) const {
  return boardsim::symbolsNamed(impl_->image.symbols, name);
}

std::vector<std::string> Board::nearestSymbols(const std::string &name, size_t count) const {
  return boardsim::nearestSymbols(impl_->image.symbols, name, count);
}

uint32_t Board::entryPoint() const {
  uint32_t vector = 0;
  std::memcpy(&vector, impl_->flash + 4, 4);
  return vector & ~1u;
}

std::optional<std::pair<uint32_t, uint32_t>> Board::section(const std::string &name) const {
  auto it = impl_->image.sections.find(name);
  if (it == impl_->image.sections.end()) {
    impl_->fail("no section " + name);
    return std::nullopt;
  }
  return std::make_pair(it->second.address, it->second.size);
}

// ---------------------------------------------------------------- running

RunResult Board::runCycles(uint64_t n) {
  Impl::Goal g;
  g.max_cycle = impl_->cycles + n;
  return impl_->run(g);
}

RunResult Board::runUntilMs(double ms) {
  Impl::Goal g;
  g.until_ps = msToPs(ms);
  return impl_->run(g);
}

RunResult Board::runUntilAddress(uint32_t address, uint64_t max_cycles) {
  Impl &b = *impl_;
  address &= ~1u;
  // Translations made without the exit address would run through it.
  uc_ctl_remove_cache(b.uc, address, address + 4);
  b.target_addr = address;
  Impl::Goal g;
  g.max_cycle = b.cycles + max_cycles;
  RunResult res = b.run(g);
  b.target_addr = 0xFFFFFFFFu;
  uc_ctl_remove_cache(b.uc, address, address + 4);
  return res;
}

RunResult Board::runUntilSymbol(const std::string &name, uint64_t max_cycles) {
  auto a = symbol(name);
  if (!a) return impl_->errorResult("unknown symbol " + name);
  return runUntilAddress(*a, max_cycles);
}

RunResult Board::runUntilUartBytes(int port, size_t count, uint64_t max_cycles) {
  if (port < 1 || port > kUartCount) return impl_->errorResult("no serial port " + std::to_string(port));
  Impl::Goal g;
  g.max_cycle = impl_->cycles + max_cycles;
  g.uart_port = port;
  g.uart_count = count;
  return impl_->run(g);
}

RunResult Board::runUntilHandlerLoop(uint64_t max_cycles) {
  Impl::Goal g;
  g.max_cycle = impl_->cycles + max_cycles;
  g.handler_loop = true;
  return impl_->run(g);
}

std::optional<uint32_t> Board::call(uint32_t address, const std::vector<uint32_t> &args, uint64_t max_cycles,
                                    RunResult *result) {
  Impl &b = *impl_;
  if (args.size() > 4) {
    if (result) *result = b.errorResult("at most four arguments");
    b.last_error = "at most four arguments";
    return std::nullopt;
  }
  uc_context_save(b.uc, b.saved_context);
  const uint32_t sp = (b.r(UC_ARM_REG_SP) - 8u) & ~7u;
  b.w(UC_ARM_REG_SP, sp);
  for (size_t i = 0; i < args.size(); ++i) b.w(engineRegister(static_cast<int>(i)), args[i]);
  b.w(UC_ARM_REG_LR, kCallReturn | 1u);
  b.w(UC_ARM_REG_PC, address & ~1u);
  Impl::Goal g;
  g.max_cycle = b.cycles + max_cycles;
  g.call = true;
  ++b.call_depth;
  b.updateHookAttention();
  RunResult res = b.run(g);
  --b.call_depth;
  b.updateHookAttention();
  std::optional<uint32_t> value;
  if (res.reason == StopReason::Returned) {
    value = b.r(UC_ARM_REG_R0);
    uc_context_restore(b.uc, b.saved_context);
    b.self_loop_pc = 0;
  } else {
    b.fail("the call of " + hexWord(address) + " did not return: " + stopReasonName(res.reason) +
           (res.detail.empty() ? "" : ": " + res.detail));
  }
  if (result) *result = res;
  return value;
}

std::optional<uint32_t> Board::call(const std::string &symbol_name, const std::vector<uint32_t> &args,
                                    uint64_t max_cycles, RunResult *result) {
  auto a = symbol(symbol_name);
  if (!a) {
    if (result) *result = impl_->errorResult("unknown symbol " + symbol_name);
    return std::nullopt;
  }
  return call(*a, args, max_cycles, result);
}

// ---------------------------------------------------------------- memory

namespace {

// Host memory for [address, address + length) when it lies in one memory
// line: the engine's view without going through it.
bool isRegisters(const Block *b) { return b && (b->kind == Kind::Device || b->kind == Kind::BitBand); }

}  // namespace

bool Board::readBlock(uint32_t address, void *out, size_t length) {
  Impl &b = *impl_;
  auto *bytes = static_cast<uint8_t *>(out);
  // An empty access may come with a null pointer, which memset and memcpy
  // must not see even for zero bytes.
  if (length > 0) std::memset(out, 0, length);
  if (const uint8_t *m = b.chip.memoryAt(address, length)) {
    if (length > 0) std::memcpy(out, m, length);
    return true;
  }
  bool ok = length > 0;
  for (size_t i = 0; i < length; ++i) {
    uint32_t v = 0;
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (const uint8_t *m = b.chip.memoryAt(a, 1)) {
      bytes[i] = *m;
    } else if (b.periphRead(a, 1, false, &v)) {
      bytes[i] = static_cast<uint8_t>(v);
    } else {
      ok = false;
    }
  }
  if (!ok)
    return b.fail("read of " + std::to_string(length) + " bytes at " + hexWord(address) + ": " +
                  b.chip.describe(address) + " answers nothing there");
  return true;
}

bool Board::writeBlock(uint32_t address, const void *data, size_t length) {
  Impl &b = *impl_;
  const Block *line = b.chip.find(address);
  const auto *bytes = static_cast<const uint8_t *>(data);
  // Flash is read-only to the core but writable by a programmer: write the
  // host copy directly.
  if (line && line->kind == Kind::Flash) return loadBytes(address, std::vector<uint8_t>(bytes, bytes + length));
  if (line && line->kind == Kind::Ram) {
    uint8_t *m = b.chip.memoryAt(address, length);
    if (!m)
      return b.fail("write of " + std::to_string(length) + " bytes at " + hexWord(address) + " runs past " +
                    line->name);
    if (length > 0) std::memcpy(m, data, length);  // data may be null when empty
    uc_ctl_remove_cache(b.uc, address, address + length);
    return true;
  }
  bool ok = isRegisters(line) && length > 0;
  for (size_t i = 0; ok && i < length; ++i) ok = b.periphWrite(address + static_cast<uint32_t>(i), 1, bytes[i], false);
  if (!ok)
    return b.fail("write of " + std::to_string(length) + " bytes at " + hexWord(address) + ": " +
                  b.chip.describe(address) + " takes no write there");
  return true;
}

namespace {

// A register access of the bus's widths; memory goes through readBlock.
template <class T>
T readSized(Board &board, Board::Impl &b, uint32_t address) {
  T v = 0;
  const Block *line = b.chip.find(address);
  if (isRegisters(line) && sizeof(T) > 1) {
    uint32_t word = 0;
    if (address % sizeof(T) != 0) {
      b.fail("unaligned register access at " + hexWord(address));
      return 0;
    }
    if (!b.periphRead(address, sizeof(T), false, &word)) {
      b.fail(b.chip.describe(address) + " answers no read at " + hexWord(address));
      return 0;
    }
    return static_cast<T>(word);
  }
  board.readBlock(address, &v, sizeof(T));
  return v;
}

template <class T>
bool writeSized(Board &board, Board::Impl &b, uint32_t address, T value) {
  const Block *line = b.chip.find(address);
  if (isRegisters(line) && sizeof(T) > 1) {
    if (address % sizeof(T) != 0) return b.fail("unaligned register access at " + hexWord(address));
    if (!b.periphWrite(address, sizeof(T), value, false))
      return b.fail(b.chip.describe(address) + " takes no write at " + hexWord(address));
    return true;
  }
  return board.writeBlock(address, &value, sizeof(T));
}

}  // namespace

uint32_t Board::read32(uint32_t address) { return readSized<uint32_t>(*this, *impl_, address); }
uint16_t Board::read16(uint32_t address) { return readSized<uint16_t>(*this, *impl_, address); }
uint8_t Board::read8(uint32_t address) { return readSized<uint8_t>(*this, *impl_, address); }
bool Board::write32(uint32_t address, uint32_t value) { return writeSized(*this, *impl_, address, value); }
bool Board::write16(uint32_t address, uint16_t value) { return writeSized(*this, *impl_, address, value); }
bool Board::write8(uint32_t address, uint8_t value) { return writeSized(*this, *impl_, address, value); }

uint32_t Board::reg(int index) const {
  if (index < 0 || index > 15) {
    impl_->fail("no core register r" + std::to_string(index));
    return 0;
  }
  return impl_->coreRegister(index);
}

bool Board::setReg(int index, uint32_t value) {
  if (index < 0 || index > 15) return impl_->fail("no core register r" + std::to_string(index));
  impl_->w(engineRegister(index), index == 15 ? value & ~1u : value);
  return true;
}

bool Board::primask() const { return impl_->r(UC_ARM_REG_PRIMASK) & 1u; }

// ---------------------------------------------------------------- exceptions

int Board::activeException() const { return impl_->nvic.current(); }

std::vector<int> Board::activeExceptions() const {
  std::vector<int> v;
  for (const Nvic::Activation &a : impl_->nvic.activations()) v.push_back(a.exception);
  return v;
}

bool Board::inHandlerLoop() const {
  return impl_->nvic.activeCount() != 0 && impl_->self_loop_pc != 0 && impl_->self_loop_pc == impl_->r(UC_ARM_REG_PC);
}

int Board::handlerLoopException() const { return inHandlerLoop() ? activeException() : 0; }

bool Board::pendIrq(int irq) {
  if (irq < 0 || irq >= kIrqCount)
    return impl_->fail("no interrupt line " + std::to_string(irq) + " (0.." + std::to_string(kIrqCount - 1) + ")");
  impl_->nvic.pend(irq + 16);
  return true;
}

// ---------------------------------------------------------------- time

uint64_t Board::cycles() const { return impl_->cycles; }
uint64_t Board::instructions() const { return impl_->instructions; }
uint32_t Board::coreHz() const { return impl_->chip.coreHz(); }
uint32_t Board::pclk1Hz() const { return impl_->rcc.pclk1Hz(); }
uint32_t Board::pclk2Hz() const { return impl_->rcc.pclk2Hz(); }
uint64_t Board::timePs() const { return impl_->time.psAt(impl_->cycles); }
double Board::ms() const { return static_cast<double>(timePs()) / 1e9; }
double Board::cyclesToSeconds(uint64_t n) const {
  return static_cast<double>(n) / static_cast<double>(std::max<uint32_t>(coreHz(), 1));
}

// ---------------------------------------------------------------- outside world

namespace {

// Why `what` at at_ms comes too late, "" for a time now or later (the
// board's own time has a picosecond's rounding).
std::string pastFault(const Board &board, const std::string &what, double at_ms) {
  if (msToPs(at_ms) + 1 >= board.timePs()) return "";
  return what + " at " + std::to_string(at_ms) + " ms: the board is at " + std::to_string(board.ms()) + " ms already";
}

}  // namespace

bool Board::schedulePin(const PinEvent &event) {
  Impl &b = *impl_;
  if (!validPin(event.pin)) return b.fail("no pin " + event.pin.name());
  if (const std::string late = pastFault(*this, "pin event", event.at_ms); !late.empty()) return b.fail(late);
  b.outside.schedule(event);
  return true;
}

bool Board::schedulePinAtCycle(const PinEvent &event, uint64_t cycle) {
  Impl &b = *impl_;
  if (!validPin(event.pin)) return b.fail("no pin " + event.pin.name());
  if (cycle < b.cycles)
    return b.fail("pin event at cycle " + std::to_string(cycle) + ": the board is at cycle " +
                  std::to_string(b.cycles) + " already");
  b.outside.scheduleAtCycle(event, cycle);
  return true;
}

bool Board::schedulePress(Pin pin, double press_ms, double release_ms, bool active_level) {
  PinEvent press{pin, active_level ? PinEvent::PressHigh : PinEvent::PressLow, press_ms};
  PinEvent release{pin, active_level ? PinEvent::PressHighEnd : PinEvent::PressLowEnd, std::max(press_ms, release_ms)};
  return schedulePin(press) && schedulePin(release);
}

bool Board::scheduleRx(const RxBurst &burst) {
  Impl &b = *impl_;
  if (burst.port < 1 || burst.port > kUartCount) return b.fail("no serial port " + std::to_string(burst.port));
  if (const std::string late = pastFault(*this, "serial bytes", burst.at_ms); !late.empty()) return b.fail(late);
  b.outside.schedule(burst);
  return true;
}

bool Board::scheduleReset(const OutsideReset &reset) {
  Impl &b = *impl_;
  if (const std::string late = pastFault(*this, "a reset", reset.at_ms); !late.empty()) return b.fail(late);
  b.outside.schedule(reset);
  return true;
}

bool Board::scheduleVdd(const VddChange &change) {
  Impl &b = *impl_;
  if (change.millivolts > kMaxVddMv)
    return b.fail("VDD of " + std::to_string(change.millivolts) + " mV: the board's supply is 0 to 5000 mV");
  if (const std::string late = pastFault(*this, "a change of VDD", change.at_ms); !late.empty()) return b.fail(late);
  b.outside.schedule(change);
  return true;
}

bool Board::setAnalog(Pin pin, double volts, double at_ms) {
  Impl &b = *impl_;
  if (!validPin(pin) || !hasAnalogFunction(pin))
    return b.fail("no analog function on " + pin.name() + " (the analog pins are " + analogPinsText() + ")");
  if (!(volts >= 0 && volts <= b.opt.vdda)) {
    char text[96];
    std::snprintf(text, sizeof text, " at %g V: outside 0 to VDDA (%g V)", volts, b.opt.vdda);
    return b.fail(pin.name() + text);
  }
  if (const std::string late = pastFault(*this, pin.name(), at_ms); !late.empty()) return b.fail(late);
  b.chip.analogSources().set(pin, msToPs(at_ms), volts);
  return true;
}

std::optional<double> Board::pinVoltage(Pin pin) const {
  if (!validPin(pin) || !hasAnalogFunction(pin)) {
    impl_->fail("no analog function on " + pin.name() + " (the analog pins are " + analogPinsText() + ")");
    return std::nullopt;
  }
  return impl_->chip.padVoltage(pin, impl_->cycles);
}

const std::vector<AnalogChange> &Board::analogChanges() const { return impl_->analog_log; }
void Board::onAnalogChange(std::function<void(const AnalogChange &)> callback) {
  impl_->on_analog = std::move(callback);
}

bool Board::pinLevel(Pin pin) const {
  if (!validPin(pin)) return impl_->fail("no pin " + pin.name());
  return impl_->chip.gpio(pin.port)->level(pin.index);
}

const std::vector<PinChange> &Board::pinChanges() const { return impl_->pin_log; }
void Board::onPinChange(std::function<void(const PinChange &)> callback) { impl_->on_pin = std::move(callback); }

void Board::watchPins(std::vector<Pin> pins, bool every) {
  impl_->opt.watch_pins = std::move(pins);
  impl_->opt.watch_every_pin = every;
  impl_->chip.watchedPinsChanged(impl_->cycles);
  impl_->collectOutputs();
}

std::string Board::registerName(uint32_t address) const { return impl_->chip.registerName(address); }

const std::vector<UartByte> &Board::uartTx(int port) const {
  static const std::vector<UartByte> kNone;
  if (port < 1 || port > kUartCount) {
    impl_->fail("no serial port " + std::to_string(port));
    return kNone;
  }
  return impl_->uart_tx[port - 1];
}

std::string Board::uartText(int port) const {
  std::string s;
  for (const auto &b : uartTx(port)) s.push_back(static_cast<char>(b.byte));
  return s;
}

std::vector<UartLine> Board::uartLines(int port) const {
  std::vector<UartLine> lines;
  bool open = false;
  for (const auto &b : uartTx(port)) {
    if (!open) {
      lines.push_back(UartLine{static_cast<double>(b.time_ps) / 1e9, {}});
      open = true;
    }
    if (b.byte == '\n') {
      open = false;
    } else if (b.byte != '\r') {
      lines.back().text.push_back(static_cast<char>(b.byte));
    }
  }
  return lines;
}

void Board::onUartByte(std::function<void(int, const UartByte &)> callback) { impl_->on_uart = std::move(callback); }

// ---------------------------------------------------------------- the display

const std::vector<uint16_t> &Board::lcdFrameMemory() const { return impl_->tft.panel().frameMemory(); }

bool Board::lcdBacklight() const {
  const GpioPort &port = *impl_->chip.gpio(TftHeader::kBacklight.port);
  const int pin = TftHeader::kBacklight.index;
  // A floating PB1 leaves the backlight's switch at its resistor's off state.
  return !port.floating(pin) && port.level(pin) != impl_->opt.lcd_backlight_active_low;
}

std::vector<uint8_t> Board::lcdPicture() const {
  Ili9341 &panel = impl_->tft.panel();
  panel.setBacklight(lcdBacklight());
  return panel.visiblePicture();
}

bool Board::writeLcdPng(const std::string &path) const {
  Ili9341 &panel = impl_->tft.panel();
  panel.setBacklight(lcdBacklight());
  const std::string why = writeVisiblePng(panel, path);
  if (!why.empty()) return impl_->fail("the display's picture: " + why);
  return true;
}

// ---------------------------------------------------------------- the serial buses' devices

namespace {

// A touch the board can take, "" when it can.
std::string touchFault(const Board &board, const SerialBusOptions &buses, const TouchEvent &touch) {
  SerialBusOptions one;
  one.touch = buses.touch;
  one.touches = {touch};
  const std::string fault = serialBusFault(one);
  if (!fault.empty()) return fault;
  return pastFault(board, "a touch", touch.at_ms);
}

}  // namespace

bool Board::scheduleTouch(const TouchEvent &touch) {
  const std::string fault = touchFault(*this, impl_->opt.buses, touch);
  if (!fault.empty()) return impl_->fail(fault);
  impl_->outside.schedule(touch);
  return true;
}

bool Board::scheduleTouchEdge(double at_ms, int x, int y, bool down) {
  const TouchEvent touch{at_ms, x, y, 1.0};
  const std::string fault = touchFault(*this, impl_->opt.buses, touch);
  if (!fault.empty()) return impl_->fail(fault);
  impl_->outside.scheduleTouchEdge(touch, down);
  return true;
}

const std::vector<uint8_t> &Board::spiFlash() const {
  static const std::vector<uint8_t> kNone;
  const W25q16 *flash = impl_->buses.spiFlash();
  return flash ? flash->contents() : kNone;
}

bool Board::loadSpiFlash(const std::vector<uint8_t> &data) {
  W25q16 *flash = impl_->buses.spiFlash();
  if (!flash) return impl_->fail("loadSpiFlash: the board has no SPI flash");
  if (!flash->load(data))
    return impl_->fail("loadSpiFlash: " + std::to_string(data.size()) + " bytes where the W25Q16 holds " +
                       std::to_string(W25q16::kBytes));
  return true;
}

bool Board::spiFlashChanged() const {
  const W25q16 *flash = impl_->buses.spiFlash();
  return flash && flash->changed();
}

LcdCounters Board::lcdCounters() const {
  const Ili9341::Counters &c = impl_->tft.panel().counters();
  LcdCounters out;
  out.commands = c.commands;
  out.data_writes = c.data_writes;
  out.data_reads = c.data_reads;
  out.pixels = c.pixels;
  return out;
}

// ---------------------------------------------------------------- trace

void Board::setTrace(bool on) { impl_->trace_on = on; }
void Board::setTraceFilter(std::vector<std::pair<uint32_t, uint32_t>> ranges) {
  impl_->trace_ranges = std::move(ranges);
}
const std::vector<TraceRecord> &Board::trace() const { return impl_->trace; }
void Board::clearTrace() {
  impl_->trace.clear();
  impl_->trace_full = false;
}
void Board::onTraceRecord(std::function<void(const TraceRecord &)> callback) { impl_->on_trace = std::move(callback); }

// ---------------------------------------------------------------- measurements

std::optional<int> Board::watchSpan(uint32_t entry, std::optional<uint32_t> exit) {
  Impl &b = *impl_;
  Impl::Span s;
  s.entry = entry & ~1u;
  s.has_exit = exit.has_value();
  s.exit = exit.value_or(0) & ~1u;
  b.spans.push_back(s);
  b.updateHookAttention();
  return static_cast<int>(b.spans.size()) - 1;
}

std::optional<int> Board::watchSpan(const std::string &entry, const std::string &exit) {
  auto e = symbol(entry);
  if (!e) return std::nullopt;
  if (exit.empty()) return watchSpan(*e);
  auto x = symbol(exit);
  if (!x) return std::nullopt;
  return watchSpan(*e, *x);
}

std::optional<SpanStats> Board::spanStats(int id) const {
  if (id < 0 || static_cast<size_t>(id) >= impl_->spans.size()) {
    impl_->fail("no span " + std::to_string(id));
    return std::nullopt;
  }
  return impl_->spans[static_cast<size_t>(id)].stats;
}

uint32_t Board::stackLowWater() const {
  const Impl &b = *impl_;
  const uint32_t top = std::min<uint32_t>(b.initial_sp, kSramBase + kSramSize);
  for (uint32_t a = b.paint_low; a + 4 <= top; a += 4) {
    uint32_t v = 0;
    std::memcpy(&v, &b.sram[a - kSramBase], 4);
    if (v != b.opt.ram_fill) return a;
  }
  return top;
}

uint32_t Board::stackUsed() const {
  const uint32_t top = std::min<uint32_t>(impl_->initial_sp, kSramBase + kSramSize);
  return top - stackLowWater();
}

bool Board::stackMeasurable() const { return impl_->stack_floor_known; }

RunStats Board::stats() const {
  RunStats s;
  s.cycles = impl_->cycles;
  s.instructions = impl_->instructions;
  s.exceptions = impl_->exception_entries;
  s.time_ps = timePs();
  s.host_seconds = impl_->host_seconds;
  const EngineCodeStats code = engineCodeStats(impl_->uc);
  s.code_known = code.known;
  s.translations = code.translations;
  s.full_flushes = code.full_flushes;
  s.code_buffer_used = code.buffer_used;
  s.code_buffer_bytes = code.buffer_bytes;
  return s;
}

const std::vector<std::string> &Board::warnings() const { return impl_->warnings; }

}  // namespace boardsim
