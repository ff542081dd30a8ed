// Board: the public face of Board::Impl.
#include <cstring>

#include "impl.h"

namespace boardsim {
namespace {

bool inMmio(uint32_t a) {
  return (a >= kPeriphBase && a - kPeriphBase < kPeriphSize) || (a >= kPpbBase && a - kPpbBase < kPpbSize) ||
         (a >= kSramBitBand && a - kSramBitBand < kBitBandSize);
}

}  // namespace

Board::Board(BoardOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Board::~Board() = default;

bool Board::loadElf(const std::string &path, std::string *error) {
  ElfImage image;
  std::string err;
  if (!readElf(path, &image, &err)) {
    if (error) *error = err;
    return false;
  }
  Impl &b = *impl_;
  std::fill(b.flash.begin(), b.flash.end(), 0xFF);
  b.has_image = false;
  for (const auto &seg : image.segments) {
    if (!loadBytes(seg.address, seg.bytes)) {
      if (error) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s: segment at 0x%08X (%zu bytes) is outside flash and RAM",
                      path.c_str(), seg.address, seg.bytes.size());
        *error = buf;
      }
      b.image = ElfImage{};
      return false;
    }
  }
  b.image = std::move(image);
  b.has_image = true;
  reset();
  return true;
}

bool Board::loadBytes(uint32_t address, const std::vector<uint8_t> &bytes) {
  Impl &b = *impl_;
  auto into = [&](std::vector<uint8_t> &mem, uint32_t base) {
    if (address < base || address - base > mem.size() || bytes.size() > mem.size() - (address - base))
      return false;
    std::memcpy(mem.data() + (address - base), bytes.data(), bytes.size());
    return true;
  };
  const bool ok = into(b.flash, kFlashBase) || into(b.flash, 0) || into(b.sram, kSramBase) ||
                  into(b.ccm, kCcmBase);
  if (ok) {
    b.flushCode();
    b.has_image = true;
  }
  return ok;
}

void Board::reset() {
  impl_->flushCode();
  impl_->resetChip(true);
}

std::optional<uint32_t> Board::symbol(const std::string &name) const {
  auto it = impl_->image.symbols.find(name);
  if (it == impl_->image.symbols.end()) return std::nullopt;
  return it->second.address;
}

uint32_t Board::symbolSize(const std::string &name) const {
  auto it = impl_->image.symbols.find(name);
  return it == impl_->image.symbols.end() ? 0 : it->second.size;
}

std::optional<SymbolInfo> Board::symbolInfo(const std::string &name) const {
  auto it = impl_->image.symbols.find(name);
  if (it == impl_->image.symbols.end()) return std::nullopt;
  SymbolInfo info;
  info.address = it->second.address;
  info.size = it->second.size;
  info.kind = it->second.kind;
  return info;
}

uint32_t Board::entryPoint() const {
  uint32_t vector = 0;
  std::memcpy(&vector, impl_->flash.data() + 4, 4);
  return vector & ~1u;
}

std::optional<std::pair<uint32_t, uint32_t>> Board::section(const std::string &name) const {
  auto it = impl_->image.sections.find(name);
  if (it == impl_->image.sections.end()) return std::nullopt;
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
  b.addr_hit = false;
  b.target_addr = address;
  Impl::Goal g;
  g.max_cycle = b.cycles + max_cycles;
  RunResult res = b.run(g);
  b.target_addr = 0xFFFFFFFFu;
  b.addr_hit = false;
  uc_ctl_remove_cache(b.uc, address, address + 4);
  return res;
}

RunResult Board::runUntilSymbol(const std::string &name, uint64_t max_cycles) {
  auto a = symbol(name);
  if (!a) {
    RunResult r;
    r.reason = StopReason::Error;
    r.detail = "unknown symbol " + name;
    return r;
  }
  return runUntilAddress(*a, max_cycles);
}

RunResult Board::runUntilUartBytes(int port, size_t count, uint64_t max_cycles) {
  Impl::Goal g;
  g.max_cycle = impl_->cycles + max_cycles;
  if (port < 1 || port > kUartCount) {
    RunResult r;
    r.reason = StopReason::Error;
    r.detail = "no serial port " + std::to_string(port);
    return r;
  }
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
  RunResult res;
  if (args.size() > 4) {
    res.reason = StopReason::Error;
    res.detail = "at most four arguments";
    if (result) *result = res;
    return std::nullopt;
  }
  uc_context_save(b.uc, b.saved_context);
  const uint32_t sp = (b.r(UC_ARM_REG_SP) - 8u) & ~7u;
  b.w(UC_ARM_REG_SP, sp);
  for (size_t i = 0; i < args.size(); ++i) b.w(UC_ARM_REG_R0 + static_cast<int>(i), args[i]);
  b.w(UC_ARM_REG_LR, kCallReturn | 1u);
  b.w(UC_ARM_REG_PC, address & ~1u);
  b.call_returned = false;
  Impl::Goal g;
  g.max_cycle = b.cycles + max_cycles;
  g.call = true;
  ++b.call_depth;
  res = b.run(g);
  --b.call_depth;
  std::optional<uint32_t> value;
  b.call_returned = false;
  if (res.reason == StopReason::Returned) {
    value = b.r(UC_ARM_REG_R0);
    uc_context_restore(b.uc, b.saved_context);
    b.self_loop_pc = 0;
  }
  if (result) *result = res;
  return value;
}

std::optional<uint32_t> Board::call(const std::string &symbol_name, const std::vector<uint32_t> &args,
                                    uint64_t max_cycles, RunResult *result) {
  auto a = symbol(symbol_name);
  if (!a) {
    if (result) {
      result->reason = StopReason::Error;
      result->detail = "unknown symbol " + symbol_name;
    }
    return std::nullopt;
  }
  return call(*a, args, max_cycles, result);
}

// ---------------------------------------------------------------- memory

bool Board::readBlock(uint32_t address, void *out, size_t length) {
  if (inMmio(address)) {
    auto *bytes = static_cast<uint8_t *>(out);
    for (size_t i = 0; i < length; ++i)
      bytes[i] = static_cast<uint8_t>(impl_->periphRead(address + static_cast<uint32_t>(i), 1, false));
    return true;
  }
  if (uc_mem_read(impl_->uc, address, out, length) == UC_ERR_OK) return true;
  std::memset(out, 0, length);
  return false;
}

bool Board::writeBlock(uint32_t address, const void *data, size_t length) {
  if (inMmio(address)) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < length; ++i) impl_->periphWrite(address + static_cast<uint32_t>(i), 1, bytes[i], false);
    return true;
  }
  // Flash is read-only to the core but writable by a programmer: write the
  // host copy directly.
  std::vector<uint8_t> bytes(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
  if (address >= kFlashBase && address - kFlashBase < kFlashSize) return loadBytes(address, bytes);
  const bool ok = uc_mem_write(impl_->uc, address, data, length) == UC_ERR_OK;
  if (ok && address >= kSramBase && address - kSramBase < kSramSize) uc_ctl_remove_cache(impl_->uc, address, address + length);
  return ok;
}

uint32_t Board::read32(uint32_t address) {
  if (inMmio(address)) return impl_->periphRead(address, 4, false);
  uint32_t v = 0;
  readBlock(address, &v, 4);
  return v;
}
uint16_t Board::read16(uint32_t address) {
  if (inMmio(address)) return static_cast<uint16_t>(impl_->periphRead(address, 2, false));
  uint16_t v = 0;
  readBlock(address, &v, 2);
  return v;
}
uint8_t Board::read8(uint32_t address) {
  uint8_t v = 0;
  readBlock(address, &v, 1);
  return v;
}
bool Board::write32(uint32_t address, uint32_t value) {
  if (inMmio(address)) {
    impl_->periphWrite(address, 4, value, false);
    return true;
  }
  return writeBlock(address, &value, 4);
}
bool Board::write16(uint32_t address, uint16_t value) {
  if (inMmio(address)) {
    impl_->periphWrite(address, 2, value, false);
    return true;
  }
  return writeBlock(address, &value, 2);
}
bool Board::write8(uint32_t address, uint8_t value) { return writeBlock(address, &value, 1); }

uint32_t Board::reg(int index) const {
  if (index < 0 || index > 15) return 0;
  static constexpr int kIds[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                   UC_ARM_REG_R4,  UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                   UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                                   UC_ARM_REG_R12, UC_ARM_REG_SP,  UC_ARM_REG_LR,  UC_ARM_REG_PC};
  return impl_->r(kIds[index]);
}

void Board::setReg(int index, uint32_t value) {
  if (index < 0 || index > 15) return;
  static constexpr int kIds[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                   UC_ARM_REG_R4,  UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                   UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                                   UC_ARM_REG_R12, UC_ARM_REG_SP,  UC_ARM_REG_LR,  UC_ARM_REG_PC};
  impl_->w(kIds[index], index == 15 ? value & ~1u : value);
}

bool Board::primask() const { return impl_->r(UC_ARM_REG_PRIMASK) & 1u; }

// ---------------------------------------------------------------- exceptions

int Board::activeException() const { return impl_->active.empty() ? 0 : impl_->active.back().exception; }

std::vector<int> Board::activeExceptions() const {
  std::vector<int> v;
  for (const auto &a : impl_->active) v.push_back(a.exception);
  return v;
}

bool Board::inHandlerLoop() const {
  return !impl_->active.empty() && impl_->self_loop_pc != 0 && impl_->self_loop_pc == impl_->r(UC_ARM_REG_PC);
}

int Board::handlerLoopException() const { return inHandlerLoop() ? activeException() : 0; }

void Board::pendIrq(int irq) {
  if (irq >= 0 && irq < kIrqCount) impl_->nvic.setPending(irq + 16);
}

// ---------------------------------------------------------------- time

uint64_t Board::cycles() const { return impl_->cycles; }
uint64_t Board::instructions() const { return impl_->instructions; }
uint32_t Board::coreHz() const { return impl_->rcc.hclkHz(); }
uint32_t Board::pclk1Hz() const { return impl_->rcc.pclk1Hz(); }
uint32_t Board::pclk2Hz() const { return impl_->rcc.pclk2Hz(); }
uint64_t Board::timePs() const { return impl_->psAt(impl_->cycles); }
double Board::ms() const { return static_cast<double>(timePs()) / 1e9; }
double Board::cyclesToSeconds(uint64_t n) const {
  return static_cast<double>(n) / static_cast<double>(std::max<uint32_t>(coreHz(), 1));
}

// ---------------------------------------------------------------- outside world

void Board::schedulePin(const PinEvent &event) {
  Impl &b = *impl_;
  if (event.pin.port >= kPortCount || event.pin.index > 15) return;  // no such pin
  Impl::Timed t{msToPs(event.at_ms), b.event_seq++, true, event, {}};
  b.scheduled.push_back(t);
  // Keep the queue's order: insert after every event not later than this.
  auto pos = std::upper_bound(b.events.begin() + static_cast<long>(b.next_event), b.events.end(), t, Impl::before);
  b.events.insert(pos, t);
}

void Board::schedulePinAtCycle(const PinEvent &event, uint64_t cycle) {
  Impl &b = *impl_;
  if (event.pin.port >= kPortCount || event.pin.index > 15) return;  // no such pin
  Impl::Timed t{cycle, b.event_seq++, true, event, {}};
  auto pos = std::upper_bound(b.cycle_events.begin() + static_cast<long>(b.next_cycle_event), b.cycle_events.end(), t,
                              Impl::before);
  b.cycle_events.insert(pos, t);
}

void Board::schedulePress(Pin pin, double press_ms, double release_ms, bool active_level) {
  PinEvent press{pin, active_level ? PinEvent::PressHigh : PinEvent::PressLow, press_ms};
  PinEvent release{pin, active_level ? PinEvent::PressHighEnd : PinEvent::PressLowEnd, std::max(press_ms, release_ms)};
  schedulePin(press);
  schedulePin(release);
}

void Board::scheduleRx(const RxBurst &burst) {
  Impl &b = *impl_;
  Impl::Timed t{msToPs(burst.at_ms), b.event_seq++, false, {}, burst};
  b.scheduled.push_back(t);
  auto pos = std::upper_bound(b.events.begin() + static_cast<long>(b.next_event), b.events.end(), t,
                              [](const Impl::Timed &x, const Impl::Timed &y) { return x.ps < y.ps; });
  b.events.insert(pos, t);
}

bool Board::pinLevel(Pin pin) const {
  if (pin.port >= kPortCount || pin.index > 15) return false;
  return impl_->gpio.level(pin);
}

const std::vector<PinChange> &Board::pinChanges() const { return impl_->pin_log; }
void Board::onPinChange(std::function<void(const PinChange &)> callback) { impl_->on_pin = std::move(callback); }

const std::vector<UartByte> &Board::uartTx(int port) const {
  static const std::vector<UartByte> kNone;
  if (port < 1 || port > kUartCount) return kNone;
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

// ---------------------------------------------------------------- measurements

int Board::watchSpan(uint32_t entry, std::optional<uint32_t> exit) {
  Impl &b = *impl_;
  Impl::Span s;
  s.entry = entry & ~1u;
  s.has_exit = exit.has_value();
  s.exit = exit.value_or(0) & ~1u;
  b.spans.push_back(s);
  return static_cast<int>(b.spans.size()) - 1;
}

int Board::watchSpan(const std::string &entry, const std::string &exit) {
  auto e = symbol(entry);
  if (!e) return -1;
  if (exit.empty()) return watchSpan(*e);
  auto x = symbol(exit);
  if (!x) return -1;
  return watchSpan(*e, *x);
}

SpanStats Board::spanStats(int id) const {
  if (id < 0 || static_cast<size_t>(id) >= impl_->spans.size()) return {};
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
  return s;
}

const std::vector<std::string> &Board::warnings() const { return impl_->warnings; }

}  // namespace boardsim
