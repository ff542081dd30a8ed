// The chip's bus and its reset, driven by the memory map table.
#include "chip/chip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chip/analog_pins.h"
#include "chip/pin_functions.h"
#include "chip/signal_wires.h"
#include "models/exti.h"
#include "models/flash_interface.h"
#include "models/gpio.h"
#include "models/rcc.h"
#include "models/pwr.h"
#include "models/scs.h"
#include "models/syscfg.h"

#include "models/serial_bus.h"
#include "models/usart.h"

namespace boardsim {
namespace {

constexpr uint32_t kPage = 0x400;  // the engine's page: 1 KB

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

/// A narrow store as the AHB/APB bridge passes it on: 32 bits, the data on
/// every lane.
uint32_t repeatLanes(uint32_t value, unsigned size) {
  if (size == 1) return (value & 0xFFu) * 0x01010101u;
  if (size == 2) return (value & 0xFFFFu) * 0x00010001u;
  return value;
}

bool isApb(Bus bus) { return bus == Bus::Apb1 || bus == Bus::Apb2; }

// Warning keys: a line and an offset, or a reserved address.
constexpr uint64_t kHoleKey = 1ull << 40, kOffsetKey = 2ull << 40, kWidthKey = 3ull << 40, kReservedKey = 4ull << 40,
                   kFloatingKey = 5ull << 40;

constexpr size_t kPins = kPortCount * 16;
size_t pinIndex(Pin p) { return p.port * 16u + p.index; }

// Whether map line `name` is `peripheral`'s: its name, or its name and a
// '/' with the other function of the block ("SPI2/I2S2").
bool namesPeripheral(const char *name, const char *peripheral) {
  // Compared in place: the wiring asks once per line for every row of the
  // tables as each chip is made.
  const size_t n = std::strlen(peripheral);
  return std::strncmp(name, peripheral, n) == 0 && (name[n] == '\0' || name[n] == '/');
}

int signalIndex(const SignalNames &names, const char *signal) {
  for (size_t k = 0; k < names.count; ++k)
    if (std::strcmp(names.names[k], signal) == 0) return static_cast<int>(k);
  return -1;
}

}  // namespace

Chip::Chip(ChipHost &host, const BoardOptions &options, const Block *map, size_t lines)
    : host_(host),
      opt_(options),
      map_(map),
      count_(lines),
      models_(lines),
      memories_(lines),
      irq_levels_(lines, 0),
      irq_sources_high_(kIrqCount, 0),
      next_(lines, kNever),
      heap_pos_(lines, kNoPlace),
      signals_(lines),
      pin_functions_(kPins),
      selected_af_(kPins, kNoAf),
      pin_listeners_(kPins),
      pin_analog_(kPins),
      sources_(options.analog) {
  // Spans: each line's range, inner lines cutting theirs out of the outer.
  std::vector<size_t> open;  // enclosing lines, outermost first
  uint32_t at = 0;
  bool at_valid = false;
  auto emit = [&](uint32_t first, uint32_t last, size_t line) {
    if (first <= last) spans_.push_back(Span{first, last, static_cast<uint16_t>(line)});
  };
  for (size_t i = 0; i < lines; ++i) {
    const Block &b = map[i];
    // Close the enclosing lines that end before this one.
    while (!open.empty() && !map[open.back()].contains(b.base)) {
      const Block &o = map[open.back()];
      emit(at_valid ? at : o.base, o.end(), open.back());
      at = o.end() + 1;
      at_valid = o.end() != 0xFFFFFFFFu;
      open.pop_back();
    }
    if (!open.empty()) emit(at_valid ? at : map[open.back()].base, b.base - 1, open.back());
    open.push_back(i);
    at = b.base;
    at_valid = true;
  }
  while (!open.empty()) {
    const Block &o = map[open.back()];
    emit(at, o.end(), open.back());
    at = o.end() + 1;
    open.pop_back();
  }
  std::sort(spans_.begin(), spans_.end(), [](const Span &x, const Span &y) { return x.first < y.first; });

  for (size_t i = 0; i < lines; ++i) {
    const Block &b = map[i];
    if (b.kind == Kind::Flash || b.kind == Kind::Rom || b.kind == Kind::Ram)
      memories_[i].assign(b.size, b.kind == Kind::Flash ? 0xFF : 0x00);
    if (b.kind != Kind::Device || !b.model) continue;
    models_[i] = b.model(ModelArgs{*this, b, options, &parts_});
    modelled_.push_back(i);
  }
  wireSignals();
}

Chip::~Chip() = default;

const Chip::Span *Chip::span(uint32_t address) const {
  auto it =
      std::upper_bound(spans_.begin(), spans_.end(), address, [](uint32_t a, const Span &s) { return a < s.first; });
  if (it == spans_.begin()) return nullptr;
  --it;
  return address <= it->last ? &*it : nullptr;
}

const Block *Chip::find(uint32_t address) const {
  const Span *s = span(address);
  return s ? &map_[s->line] : nullptr;
}

std::string Chip::describe(uint32_t address) const {
  const Block *b = find(address);
  if (!b) return "reserved";
  return std::string(b->name) + (b->modelled() ? "" : " (not modelled)");
}

uint8_t *Chip::memory(const Block &b) {
  if (b.kind == Kind::Alias) {
    const Block *t = find(alias_size_ ? alias_target_ : b.target);
    return t && t != &b ? memory(*t) : nullptr;
  }
  const size_t i = static_cast<size_t>(&b - map_);
  return i < count_ && !memories_[i].empty() ? memories_[i].data() : nullptr;
}

uint32_t Chip::bootAliasTarget() const {
  const Block *b = find(0);
  return b && b->kind == Kind::Alias ? (alias_size_ ? alias_target_ : b->target) : 0;
}

uint32_t Chip::bootAliasSize() const {
  const Block *b = find(0);
  return b && b->kind == Kind::Alias ? (alias_size_ ? alias_size_ : b->size) : 0;
}

const uint8_t *Chip::memory(const Block &b) const { return const_cast<Chip *>(this)->memory(b); }

uint8_t *Chip::memoryAt(uint32_t address, size_t length) {
  const Block *b = find(address);
  const uint32_t size = b && b->kind == Kind::Alias && alias_size_ ? alias_size_ : b ? b->size : 0;
  if (!b || address - b->base >= size || length > size - (address - b->base)) return nullptr;
  uint8_t *m = memory(*b);
  return m ? m + (address - b->base) : nullptr;
}

const uint8_t *Chip::memoryAt(uint32_t address, size_t length) const {
  return const_cast<Chip *>(this)->memoryAt(address, length);
}

template <class Pred>
std::vector<Chip::Range> Chip::pagesOf(Pred wanted) const {
  std::vector<Range> out;
  for (size_t i = 0; i < count_; ++i) {
    if (!wanted(i)) continue;
    const Block &b = map_[i];
    const uint32_t first = b.base & ~(kPage - 1), last = b.end() | (kPage - 1);
    if (!out.empty() && first <= out.back().base + (out.back().size - 1)) {
      const uint32_t end = std::max(out.back().base + (out.back().size - 1), last);
      out.back().size = end - out.back().base + 1;
      continue;
    }
    out.push_back(Range{first, last - first + 1});
  }
  return out;
}

std::vector<Chip::Range> Chip::registerRanges(bool strict) const {
  return pagesOf([&](size_t i) {
    const Block &b = map_[i];
    return (b.kind == Kind::Device || b.kind == Kind::BitBand) && !(strict && !b.modelled());
  });
}

std::vector<Chip::Range> Chip::refusableRanges(bool strict) const {
  return pagesOf(
      [&](size_t i) { return models_[i] ? models_[i]->mayRefuse() : strict && map_[i].kind == Kind::Device; });
}

bool Chip::refusalArmed(const Range &range, bool strict) const {
  const uint32_t last = range.base + (range.size - 1);
  for (size_t i = 0; i < count_; ++i) {
    const Block &b = map_[i];
    if (b.end() < range.base || b.base > last) continue;
    const Model *m = models_[i].get();
    if (m ? m->mayRefuse() && m->refusesNow() : strict && b.kind == Kind::Device) return true;
  }
  return false;
}

bool Chip::refuses(uint32_t address, unsigned size, bool write, uint64_t cycle) const {
  const Span *s = span(address);
  if (!s) return false;  // reserved space faults in the engine anyway
  const Block &b = map_[s->line];
  if (b.kind != Kind::Device) return false;
  const Model *m = models_[s->line].get();
  if (!m) return opt_.strict;
  return m->mayRefuse() && m->refuses(address - b.base, size, write, cycle);
}

bool Chip::clocked(const Block &b) const {
  if (b.enable_bit < 0 || !parts_.rcc) return true;
  return (parts_.rcc->enables(b.bus) >> b.enable_bit) & 1u;
}

uint32_t Chip::coreHz() const { return parts_.rcc ? parts_.rcc->hclkHz() : kHsiHz; }

int Chip::clockShift(Bus bus) const {
  if (!parts_.rcc) return 0;
  return bus == Bus::Apb1 ? parts_.rcc->apbShift(1) : bus == Bus::Apb2 ? parts_.rcc->apbShift(2) : 0;
}

bool Chip::traceEnabled() const { return parts_.scs && parts_.scs->traceEnabled(); }

void Chip::pendException(int exception) {
  if (!parts_.scs) return;
  parts_.scs->nvic().pend(exception);
  host_.exceptionsChanged();
}

uint16_t Chip::alternatePins(int port, unsigned function) const {
  const GpioPort *g = gpio(port);
  return g ? g->alternatePins(function) : 0;
}

bool Chip::backupWritable() const { return !parts_.pwr || parts_.pwr->backupWritable(); }
bool Chip::backupRegulatorReady() const { return parts_.pwr && parts_.pwr->backupRegulatorReady(); }
uint32_t Chip::rtcClockHz() const { return parts_.rcc ? parts_.rcc->rtcHz() : 0; }
bool Chip::pllLocked() const { return parts_.rcc && parts_.rcc->pllLocked(); }
int Chip::extiPort(unsigned line) const { return parts_.syscfg ? parts_.syscfg->extiPort(line) : 0; }

void Chip::extiRoutingChanged(uint64_t) {
  if (!parts_.exti) return;
  parts_.exti->routingChanged();
  settle(lineOf(parts_.exti->block()));
}

void Chip::backupDomainReset(uint64_t cycle) {
  for (size_t i : modelled_) {
    models_[i]->backupDomainReset(cycle);
    settle(i);
  }
}

void Chip::outsideVdd(uint32_t millivolts, uint64_t cycle) {
  if (!parts_.pwr) return;
  parts_.pwr->setVdd(millivolts, cycle);
  settle(lineOf(parts_.pwr->block()));
}

void Chip::stopClocks(uint64_t cycle) {
  if (parts_.rcc) parts_.rcc->enterStop(cycle);
}

void Chip::clockChanged(uint64_t cycle) {
  // A model counting on a bus clock re-bases first; the engine then takes
  // the new core frequency from here on.
  for (size_t i : modelled_) {
    models_[i]->clockChanged(cycle);
    settle(i);
  }
  host_.clockChanged(cycle);
}

void Chip::warnOnce(uint64_t key, const std::string &what, uint32_t address, const Access &a, bool write) {
  // The board's interface reports its own failures (Board::lastError);
  // the warnings are about what the firmware does.
  if (!a.from_core || !warned_.insert(key).second) return;
  const std::string where = " at PC " + hex(a.pc) + " (the start of its translation block)";
  host_.warn(what + ": " + (write ? "write to " : "read from ") + hex(address) + where +
             "; it reads 0 and ignores writes" + (opt_.strict ? "" : " (--strict makes it a bus fault)"));
}

bool Chip::read(uint32_t address, unsigned size, const Access &a, uint32_t *value) {
  *value = 0;
  last_cycle_ = std::max(last_cycle_, a.cycle);
  const Span *s = span(address);
  if (!s) {
    warnOnce(kReservedKey | address, "reserved address", address, a, false);
    return false;
  }
  const Block &b = map_[s->line];
  switch (b.kind) {
    case Kind::Device: return device(s->line, address, size, a, false, value);
    case Kind::BitBand: return bitBand(b, address, a, false, value);
    default: {
      const uint8_t *m = memoryAt(address, size);
      if (!m) return false;
      std::memcpy(value, m, size);
      return true;
    }
  }
}

bool Chip::write(uint32_t address, unsigned size, uint32_t value, const Access &a) {
  last_cycle_ = std::max(last_cycle_, a.cycle);
  const Span *s = span(address);
  if (!s) {
    warnOnce(kReservedKey | address, "reserved address", address, a, true);
    return false;
  }
  const Block &b = map_[s->line];
  switch (b.kind) {
    case Kind::Device: return device(s->line, address, size, a, true, &value);
    case Kind::BitBand: return bitBand(b, address, a, true, &value);
    case Kind::Ram: {
      uint8_t *m = memoryAt(address, size);
      if (!m) return false;
      std::memcpy(m, &value, size);
      return true;
    }
    default: return false;  // flash and system memory are read-only on the bus
  }
}

bool Chip::device(size_t i, uint32_t address, unsigned size, const Access &a, bool write, uint32_t *value) {
  const Block &b = map_[i];
  const uint32_t offset = address - b.base;
  Model *m = models_[i].get();
  if (!m) {
    warnOnce(kHoleKey | i, std::string(b.name) + " is not modelled", address, a, write);
    if (!write) *value = 0;
    return !opt_.strict;
  }
  if (!clocked(b)) {
    if (!write) *value = 0;
    return true;
  }
  if (!m->decodes(offset)) {
    warnOnce(kOffsetKey | (uint64_t{i} << 20) | offset,
             std::string(b.name) + " has no register at offset " + hex(offset), address, a, write);
    if (!write) *value = 0;
    return true;
  }
  if (size & b.widths) {
    if (write) {
      m->write(offset, size, *value, a.cycle);
    } else {
      *value = m->read(offset, size, a.cycle);
    }
  } else if (isApb(b.bus)) {
    const uint32_t word = offset & ~3u;
    if (write) {
      m->write(word, 4, repeatLanes(*value, size), a.cycle);
    } else {
      *value = laneRead(m->read(word, 4, a.cycle), offset, size);
    }
  } else {
    // The architecture leaves such an access to a core register
    // UNPREDICTABLE: here it reads 0 and is ignored.
    warnOnce(kWidthKey | (uint64_t{i} << 20) | offset,
             std::string(b.name) + " takes no " + std::to_string(8 * size) + "-bit access at offset " + hex(offset),
             address, a, write);
    if (!write) *value = 0;
    return true;
  }
  settle(i);
  return true;
}

bool Chip::bitBand(const Block &b, uint32_t address, const Access &a, bool write, uint32_t *value) {
  const uint32_t off = address - b.base;
  const uint32_t byte = b.target + off / 32, bit = (off / 4) % 8;
  const Block *t = find(byte);
  if (t && t->kind == Kind::Ram) {
    uint8_t *m = memoryAt(byte, 1);
    if (write) {
      *m = static_cast<uint8_t>((*value & 1u) ? (*m | (1u << bit)) : (*m & ~(1u << bit)));
    } else {
      *value = (*m >> bit) & 1u;
    }
    return true;
  }
  // A register bit: the bus reads the word and, for a write, writes it back
  // with the bit changed (a locked read-modify-write, side effects
  // included).
  const uint32_t word = byte & ~3u, word_bit = (byte & 3u) * 8 + bit;
  uint32_t old = 0;
  const bool ok = read(word, 4, a, &old);
  if (!write) {
    *value = (old >> word_bit) & 1u;
    return ok;
  }
  return ok && this->write(word, 4, (*value & 1u) ? (old | (1u << word_bit)) : (old & ~(1u << word_bit)), a);
}

std::string Chip::registerName(uint32_t address) const {
  const Span *s = span(address);
  if (!s || !models_[s->line]) return "";
  const Block &b = map_[s->line];
  const std::string reg = models_[s->line]->registerName(address - b.base);
  return reg.empty() ? "" : std::string(b.name) + "." + reg;
}

// ------------------------------------------------------------------ interrupts and events

void Chip::settle(size_t i) {
  route(i);
  refresh(i);
}

void Chip::route(size_t i) {
  // Each interrupt number's level is the OR of every source wired to it
  // (the vector table's shared lines: TIM1_UP with TIM10, the EXTI lines
  // 9..5): counted per number, so no source's level is lost.
  const Block &b = map_[i];
  if (!b.irq_count || !parts_.scs) return;
  const Model &m = *models_[i];
  const bool on = clocked(b);
  uint32_t levels = 0;
  for (unsigned k = 0; k < b.irq_count; ++k)
    if (on && m.irqLevel(k)) levels |= 1u << k;
  const uint32_t changed = levels ^ irq_levels_[i];
  if (!changed) return;
  irq_levels_[i] = levels;
  bool any = false;
  for (unsigned k = 0; k < b.irq_count; ++k) {
    const int irq = b.irqs[k];
    if (!((changed >> k) & 1u) || irq < 0 || irq >= kIrqCount) continue;  // system exceptions: pended by their model
    uint16_t &high = irq_sources_high_[static_cast<size_t>(irq)];
    high = static_cast<uint16_t>((levels >> k) & 1u ? high + 1 : high - 1);
    const bool level = high != 0;
    if (parts_.scs->nvic().level(irq) != level) {
      parts_.scs->nvic().setLevel(irq, level);
      any = true;
    }
  }
  if (any) host_.exceptionsChanged();
}

void Chip::refresh(size_t i) {
  const uint64_t before = next_[i];
  const uint64_t now = models_[i]->nextEvent();
  if (now == before) return;
  next_[i] = now;
  size_t &pos = heap_pos_[i];
  if (now == kNever) {
    // Out of the queue: the last element takes its place.
    const size_t last = heap_.back();
    heap_.pop_back();
    if (last != i) {
      heap_[pos] = last;
      heap_pos_[last] = pos;
      heapUp(pos);
      heapDown(heap_pos_[last]);
    }
    pos = kNoPlace;
    return;
  }
  if (pos == kNoPlace) {
    pos = heap_.size();
    heap_.push_back(i);
  }
  if (now < before) {
    heapUp(pos);
  } else {
    heapDown(pos);
  }
  if (now < before) host_.eventScheduled(now);
}

void Chip::heapUp(size_t pos) {
  while (pos > 0) {
    const size_t parent = (pos - 1) / 2;
    if (next_[heap_[parent]] <= next_[heap_[pos]]) return;
    std::swap(heap_[parent], heap_[pos]);
    heap_pos_[heap_[parent]] = parent;
    heap_pos_[heap_[pos]] = pos;
    pos = parent;
  }
}

void Chip::heapDown(size_t pos) {
  for (;;) {
    size_t least = pos;
    for (size_t c : {2 * pos + 1, 2 * pos + 2})
      if (c < heap_.size() && next_[heap_[c]] < next_[heap_[least]]) least = c;
    if (least == pos) return;
    std::swap(heap_[least], heap_[pos]);
    heap_pos_[heap_[least]] = least;
    heap_pos_[heap_[pos]] = pos;
    pos = least;
  }
}

void Chip::resetSignals(size_t i, uint64_t cycle) {
  LineSignals &ls = signals_[i];
  for (unsigned k = 0; k < ls.out.size(); ++k) {
    ls.out[k] = models_[i]->signalAtReset(k);
    ls.in[k] = 0;
    if (!ls.analog_out[k]) continue;
    ls.analog_out[k].reset();
    reportAnalog(i, k, cycle);
  }
}

void Chip::reset(bool power_on, ResetCause cause) {
  reset_cause_ = cause;
  if (power_on) last_cycle_ = 0;
  for (size_t i : modelled_) resetSignals(i, last_cycle_);
  for (size_t i : modelled_) {
    if (power_on) {
      models_[i]->powerOnReset();
    } else {
      models_[i]->reset();
    }
  }
  if (power_on) warned_.clear();
  // The NVIC's lines came back low with the SCS: the sources are counted
  // afresh.
  std::fill(irq_levels_.begin(), irq_levels_.end(), 0);
  std::fill(irq_sources_high_.begin(), irq_sources_high_.end(), 0);
  for (size_t i : modelled_) settle(i);
}

void Chip::resetBlocks(Bus bus, uint32_t mask, uint64_t cycle) {
  for (size_t i : modelled_) {
    const Block &b = map_[i];
    if (b.bus != bus || b.reset_bit < 0 || !((mask >> b.reset_bit) & 1u)) continue;
    models_[i]->advance(cycle);
    resetSignals(i, cycle);
    models_[i]->reset();
    for (unsigned k = 0; k < signals_[i].out.size(); ++k)
      for (const PinAf &p : signals_[i].pins[k])
        if (pinSelects(p.pin, p.af)) gpio(p.pin.port)->signalsChanged(cycle);
    settle(i);
  }
}

void Chip::advance(uint64_t cycle) {
  last_cycle_ = std::max(last_cycle_, cycle);
  // Each model's advance() runs every event of its own up to `cycle`, so a
  // model comes up at most once a round; the bound only guards against one
  // that keeps reporting an event it does not run.
  for (size_t round = 0; round <= modelled_.size() && !heap_.empty(); ++round) {
    const size_t i = heap_.front();
    if (next_[i] > cycle) break;
    models_[i]->advance(cycle);
    settle(i);
  }
}

// ------------------------------------------------------------------ signals

void Chip::wireSignals() {
  for (size_t i : modelled_) {
    const SignalNames names = models_[i]->signalNames();
    LineSignals &ls = signals_[i];
    ls.out.assign(names.count, PinDrive{});
    ls.in.assign(names.count, 0);
    ls.pins.assign(names.count, {});
    ls.fanout.assign(names.count, {});
    ls.fanin.assign(names.count, {});
    ls.analog_out.assign(names.count, std::nullopt);
    ls.analog_pins.assign(names.count, {});
  }
  auto find = [&](const char *peripheral, const char *signal) {
    for (size_t i : modelled_) {
      if (!namesPeripheral(map_[i].name, peripheral)) continue;
      const int k = signalIndex(models_[i]->signalNames(), signal);
      return k < 0 ? SignalRef{} : SignalRef{static_cast<uint16_t>(i), static_cast<uint16_t>(k)};
    }
    return SignalRef{};
  };
  for (const PinFunction &f : kPinFunctions) {
    const SignalRef r = find(f.peripheral, f.signal);
    if (r.line == kNoLine) continue;
    const Pin pin{f.port, f.pin};
    pin_functions_[pinIndex(pin)][f.af].push_back(r);
    signals_[r.line].pins[r.signal].push_back(PinAf{pin, f.af});
  }
  for (const AnalogFunction &f : kAnalogFunctions) {
    const SignalRef r = find(f.peripheral, f.signal);
    if (r.line == kNoLine) continue;
    const Pin pin{f.port, f.pin};
    pin_analog_[pinIndex(pin)].push_back(r);
    signals_[r.line].analog_pins[r.signal].push_back(pin);
  }
  for (const SignalWire *w = kSignalWires; w->from_peripheral; ++w) {
    const SignalRef from = find(w->from_peripheral, w->from_signal), to = find(w->to_peripheral, w->to_signal);
    if (from.line == kNoLine || to.line == kNoLine) continue;
    signals_[from.line].fanout[from.signal].push_back(to);
    signals_[to.line].fanin[to.signal].push_back(from);
  }
}

const std::vector<Chip::SignalRef> &Chip::carried(Pin pin) const {
  static const std::vector<SignalRef> kNone;
  const uint8_t af = selected_af_[pinIndex(pin)];
  return af == kNoAf ? kNone : pin_functions_[pinIndex(pin)][af];
}

bool Chip::pinSelects(Pin pin, uint8_t af) const { return selected_af_[pinIndex(pin)] == af; }

void Chip::driveSignal(const Block &block, unsigned signal, bool driven, bool level, uint64_t cycle) {
  const size_t line = lineOf(block);
  LineSignals &ls = signals_[line];
  if (signal >= ls.out.size()) return;
  PinDrive &d = ls.out[signal];
  if (d.driven == driven && (!driven || d.level == level)) return;
  d = PinDrive{driven, level};
  for (const PinAf &p : ls.pins[signal])
    if (pinSelects(p.pin, p.af)) gpio(p.pin.port)->signalsChanged(cycle);
  if (ls.fanout[signal].empty() || signal_depth_ > 8) return;
  ++signal_depth_;
  for (const SignalRef &to : ls.fanout[signal]) {
    // An input several outputs are wired to (a DMA channel's TIM2_UP and
    // TIM2_CH3) sees the OR of their levels, and hears only its changes.
    bool any = false;
    for (const SignalRef &from : signals_[to.line].fanin[to.signal]) {
      const PinDrive &o = signals_[from.line].out[from.signal];
      any = any || (o.driven && o.level);
    }
    uint8_t &in = signals_[to.line].in[to.signal];
    if (in == any && signals_[to.line].fanin[to.signal].size() > 1) continue;
    in = any;
    models_[to.line]->signalChanged(to.signal, any, cycle);
    settle(to.line);
  }
  --signal_depth_;
}

void Chip::acknowledgeSignal(const Block &block, unsigned signal, uint64_t cycle) {
  const LineSignals &ls = signals_[lineOf(block)];
  if (signal >= ls.fanin.size() || signal_depth_ > 8) return;
  ++signal_depth_;
  for (const SignalRef &from : ls.fanin[signal]) {
    models_[from.line]->signalAcknowledged(from.signal, cycle);
    settle(from.line);
  }
  --signal_depth_;
}

void Chip::pulseSignal(const Block &block, unsigned signal, uint64_t cycle) {
  const LineSignals &ls = signals_[lineOf(block)];
  if (signal >= ls.fanout.size() || signal_depth_ > 8) return;
  ++signal_depth_;
  for (const SignalRef &to : ls.fanout[signal]) {
    models_[to.line]->signalPulsed(to.signal, cycle);
    settle(to.line);
  }
  --signal_depth_;
}

bool Chip::signalWatched(const Block &block, unsigned signal) const {
  const LineSignals &ls = signals_[lineOf(block)];
  if (signal >= ls.out.size()) return false;
  for (const SignalRef &to : ls.fanout[signal])
    if (models_[to.line]->listensTo(to.signal)) return true;
  for (const PinAf &p : ls.pins[signal])
    if (pinSelects(p.pin, p.af) && (host_.pinWatched(p.pin) || !pin_listeners_[pinIndex(p.pin)].empty())) return true;
  return false;
}

void Chip::listeningChanged(const Block &block, unsigned signal, uint64_t cycle) {
  const LineSignals &ls = signals_[lineOf(block)];
  if (signal >= ls.fanin.size()) return;
  for (const SignalRef &from : ls.fanin[signal]) {
    models_[from.line]->watchChanged(from.signal, cycle);
    settle(from.line);
  }
}

bool Chip::signalInput(const Block &block, unsigned signal) const {
  const LineSignals &ls = signals_[lineOf(block)];
  if (signal >= ls.in.size()) return false;
  for (const PinAf &p : ls.pins[signal])
    if (pinSelects(p.pin, p.af)) return pinLevel(p.pin);
  return ls.in[signal] != 0;
}

void Chip::listenToPin(const Block &block, Pin pin, bool on) {
  if (pin.port >= kPortCount || pin.index > 15) return;
  std::vector<uint16_t> &l = pin_listeners_[pinIndex(pin)];
  const uint16_t line = static_cast<uint16_t>(lineOf(block));
  const auto it = std::find(l.begin(), l.end(), line);
  if (on == (it != l.end())) return;
  if (on) {
    l.push_back(line);
  } else {
    l.erase(it);
  }
  // The signal the pin carries is now watched, or no longer.
  for (const SignalRef &r : carried(pin)) models_[r.line]->watchChanged(r.signal, 0);
}

std::vector<Pin> Chip::signalPins(const Block &block, unsigned signal) const {
  const LineSignals &ls = signals_[lineOf(block)];
  std::vector<Pin> pins;
  if (signal >= ls.pins.size()) return pins;
  for (const PinAf &p : ls.pins[signal])
    if (pinSelects(p.pin, p.af)) pins.push_back(p.pin);
  return pins;
}

bool Chip::pinLevel(Pin pin) const {
  const GpioPort *g = gpio(pin.port);
  return g && pin.index <= 15 && g->level(pin.index);
}

std::optional<PinDrive> Chip::alternateOutput(int port, int pin, unsigned af, uint64_t cycle) const {
  const std::vector<SignalRef> &refs = pin_functions_[port * 16u + static_cast<unsigned>(pin)][af & 0xFu];
  if (refs.empty()) return std::nullopt;
  // A pin carrying several signals (TIM2's CH1 and ETR) follows the one
  // that drives it.
  for (const SignalRef &r : refs) {
    const PinDrive &d = signals_[r.line].out[r.signal];
    if (!d.driven) continue;
    const std::optional<bool> lazy = models_[r.line]->signalLevel(r.signal, cycle);
    return PinDrive{true, lazy.value_or(d.level)};
  }
  return PinDrive{};
}

void Chip::pinRoutingChanged(int port, uint64_t cycle) {
  const GpioPort *g = gpio(port);
  if (!g) return;
  for (uint8_t pin = 0; pin < 16; ++pin) {
    const Pin p{static_cast<uint8_t>(port), pin};
    const uint8_t now = g->selectedFunction(pin);
    uint8_t &was = selected_af_[pinIndex(p)];
    if (now == was) continue;
    const std::vector<SignalRef> before = carried(p);
    was = now;
    for (const SignalRef &r : before) {
      models_[r.line]->watchChanged(r.signal, cycle);
      settle(r.line);
    }
    for (const SignalRef &r : carried(p)) {
      models_[r.line]->watchChanged(r.signal, cycle);
      models_[r.line]->signalChanged(r.signal, g->level(pin), cycle);
      settle(r.line);
    }
  }
}

void Chip::pinChanged(const PinChange &c) {
  host_.pinChanged(c);
  if (signal_depth_ > 8) return;
  ++signal_depth_;
  for (uint16_t line : pin_listeners_[pinIndex(c.pin)]) {
    models_[line]->pinEdge(c.pin, c.level, c.cycle);
    settle(line);
  }
  for (const SignalRef &r : carried(c.pin)) {
    models_[r.line]->signalChanged(r.signal, c.level, c.cycle);
    settle(r.line);
  }
  --signal_depth_;
}

void Chip::outsidePin(const PinEvent &p, uint64_t cycle) {
  last_cycle_ = std::max(last_cycle_, cycle);
  GpioPort *port = gpio(p.pin.port);
  if (!port || p.pin.index > 15) return;
  const int pin = p.pin.index;
  switch (p.kind) {
    case PinEvent::DriveHigh: port->setDrive(pin, 1, cycle); break;
    case PinEvent::DriveLow: port->setDrive(pin, 0, cycle); break;
    case PinEvent::Release: port->setDrive(pin, -1, cycle); break;
    case PinEvent::PullUp: port->setPull(pin, 1, cycle); break;
    case PinEvent::PullDown: port->setPull(pin, 2, cycle); break;
    case PinEvent::PullNone: port->setPull(pin, 0, cycle); break;
    case PinEvent::PressLow: port->press(pin, 0, cycle); break;
    case PinEvent::PressHigh: port->press(pin, 1, cycle); break;
    case PinEvent::PressLowEnd: port->release(pin, 0, cycle); break;
    case PinEvent::PressHighEnd: port->release(pin, 1, cycle); break;
  }
  settle(lineOf(port->block()));
}

void Chip::coreFlashStore(uint32_t offset, unsigned bytes, unsigned count, const uint8_t *data, uint64_t cycle) {
  if (!parts_.flash) return;
  parts_.flash->coreStore(offset, bytes, count, data, cycle);
  settle(lineOf(parts_.flash->block()));
}

void Chip::outsideSerial(int port, const std::vector<uint8_t> &bytes, uint64_t cycle) {
  Usart *u = usart(port);
  if (!u) return;
  for (uint8_t byte : bytes) u->receive(byte, cycle);
  settle(lineOf(u->block()));
}

void Chip::outsideTouch(const TouchEvent &touch, bool down, uint64_t cycle) {
  SerialBuses *buses = host_.serialBuses();
  if (buses) buses->touch(touch, down, cycle);
}

void Chip::watchedPinsChanged(uint64_t cycle) {
  for (size_t i : modelled_)
    for (unsigned k = 0; k < signals_[i].out.size(); ++k) models_[i]->watchChanged(k, cycle);
  for (size_t i : modelled_) settle(i);
}

// ------------------------------------------------------------------ analog pins

std::optional<double> Chip::padVoltage(Pin pin, uint64_t cycle) const {
  const GpioPort *g = gpio(pin.port);
  if (!g || pin.index > 15) return std::nullopt;
  const double high = opt_.vdda;
  // A digital driver is far stronger than any analog source on the pad.
  if (g->driven(pin.index)) return g->level(pin.index) ? high : 0.0;
  for (const SignalRef &r : pin_analog_[pinIndex(pin)])
    if (const std::optional<double> &v = signals_[r.line].analog_out[r.signal]) return *v;
  if (const std::optional<double> v = sources_.at(pin, host_.psAt(cycle))) return v;
  // Pulled, or floating at its drawn level: the digital model's level.
  return g->level(pin.index) ? high : 0.0;
}

std::optional<double> Chip::analogInput(const Block &block, unsigned signal, uint64_t cycle) {
  const size_t line = lineOf(block);
  const LineSignals &ls = signals_[line];
  if (signal >= ls.analog_pins.size() || ls.analog_pins[signal].empty()) return std::nullopt;
  const Pin pin = ls.analog_pins[signal].front();
  const GpioPort *g = gpio(pin.port);
  bool driven = false;
  for (const SignalRef &r : pin_analog_[pinIndex(pin)]) driven = driven || signals_[r.line].analog_out[r.signal];
  if (g && g->floating(pin.index) && !driven && !sources_.has(pin)) {
    // Once per pin: the conversion is the seeded level, not a measurement.
    const uint64_t key = kFloatingKey | pinIndex(pin);
    if (warned_.insert(key).second)
      host_.warn(std::string(block.name) + " converts " + pin.name() + ", on which nothing drives or pulls a " +
                 "voltage: it reads the level the pin floats at (--analog " + pin.name() + "=VOLTS gives it one)");
  }
  return padVoltage(pin, cycle);
}

void Chip::driveAnalog(const Block &block, unsigned signal, std::optional<double> volts, uint64_t cycle) {
  const size_t line = lineOf(block);
  LineSignals &ls = signals_[line];
  if (signal >= ls.analog_out.size() || ls.analog_out[signal] == volts) return;
  ls.analog_out[signal] = volts;
  reportAnalog(line, signal, cycle);
}

void Chip::reportAnalog(size_t i, unsigned signal, uint64_t cycle) {
  const std::optional<double> &v = signals_[i].analog_out[signal];
  for (const Pin &pin : signals_[i].analog_pins[signal])
    host_.analogChanged(AnalogChange{pin, v.has_value(), v.value_or(0.0), cycle, 0});
}

// ------------------------------------------------------------------ a bus master

BusAccess Chip::memoryAccess(const Block &b, uint32_t address, unsigned size, bool write, uint32_t *value,
                             uint64_t cycle) {
  uint8_t *m = memoryAt(address, size);
  if (!m) return {};
  if (!write) {
    // A read from flash waits its wait states (FLASH_ACR.LATENCY) on the
    // AHB, the accelerator's prefetch and caches serving the core's buses;
    // while a program or erase runs (BSY) it waits for its end first.
    const bool flash = b.kind == Kind::Flash || b.kind == Kind::Alias;
    unsigned waits = flash && parts_.flash ? parts_.flash->acr() & 7u : 0;
    if (flash && parts_.flash && parts_.flash->busyUntil() > cycle) {
      waits += static_cast<unsigned>(parts_.flash->busyUntil() - cycle);
      parts_.flash->advance(parts_.flash->busyUntil());
      settle(lineOf(parts_.flash->block()));
    }
    std::memcpy(value, m, size);
    return BusAccess{true, 1 + waits};
  }
  if (b.kind != Kind::Ram) return {};  // flash and system memory take no bus write
  std::memcpy(m, value, size);
  host_.codeChanged(address, size);
  return BusAccess{true, 1};
}

BusAccess Chip::busAccess(uint32_t address, unsigned size, uint64_t cycle, bool write, uint32_t *value) {
  const Span *s = span(address);
  if (!s || (address & (size - 1)) != 0) return {};
  const Block &b = map_[s->line];
  const Access a{cycle, 0, false};
  if (b.kind == Kind::Device || b.kind == Kind::BitBand) {
    // Through the bus matrix, and an APB bridge's clock for a block behind
    // one; the wait states the block asks for (stall) are the master's, not
    // the core's. An external memory transaction (stallExternalBus) is the
    // whole of the access: its programmed cycles take the bus cycle's place.
    const bool outer = !master_access_;
    if (outer) {
      master_access_ = true;
      master_stall_ = master_external_ = 0;
    }
    const bool ok = write ? this->write(address, size, *value, a) : read(address, size, a, value);
    const unsigned waits = master_stall_, external = master_external_;
    if (outer) master_access_ = false;
    const unsigned bus = external ? external : 1u + (isApb(b.bus) ? 1u << clockShift(b.bus) : 0u);
    return BusAccess{ok, bus + waits};
  }
  return memoryAccess(b, address, size, write, value, cycle);
}

BusAccess Chip::busRead(uint32_t address, unsigned size, uint64_t cycle, uint32_t *value) {
  *value = 0;
  return busAccess(address, size, cycle, false, value);
}

BusAccess Chip::busWrite(uint32_t address, unsigned size, uint32_t value, uint64_t cycle) {
  return busAccess(address, size, cycle, true, &value);
}

void Chip::stall(unsigned cycles) {
  if (master_access_) {
    master_stall_ += cycles;
  } else {
    host_.stall(cycles);
  }
}

void Chip::stallExternalBus(unsigned cycles, bool write) {
  // A bus master waits for the whole transaction: it has no write buffer.
  if (master_access_) {
    master_external_ += cycles;
  } else {
    host_.stallExternalBus(cycles, write);
  }
}

}  // namespace boardsim
