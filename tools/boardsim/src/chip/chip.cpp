// The chip's bus and its reset, driven by the memory map table.
#include "chip/chip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "models/flash_interface.h"
#include "models/gpio.h"
#include "models/rcc.h"
#include "models/scs.h"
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
constexpr uint64_t kHoleKey = 1ull << 40, kOffsetKey = 2ull << 40, kWidthKey = 3ull << 40, kReservedKey = 4ull << 40;

}  // namespace

Chip::Chip(ModelHost &host, const BoardOptions &options, const Block *map, size_t lines)
    : host_(host), opt_(options), map_(map), count_(lines), models_(lines), memories_(lines) {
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
    models_[i] = b.model(ModelArgs{host, b, options});
    modelled_.push_back(i);
    Model *m = models_[i].get();
    if (!rcc_) rcc_ = dynamic_cast<Rcc *>(m);
    if (!scs_) scs_ = dynamic_cast<Scs *>(m);
    if (!flash_) flash_ = dynamic_cast<FlashInterface *>(m);
    if (auto *g = dynamic_cast<GpioPort *>(m)) gpio_[g->port()] = g;
    if (auto *u = dynamic_cast<Usart *>(m))
      if (u->number() >= 1) usart_[u->number() - 1] = u;
  }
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
    const Block *t = find(b.target);
    return t && t != &b ? memory(*t) : nullptr;
  }
  const size_t i = static_cast<size_t>(&b - map_);
  return i < count_ && !memories_[i].empty() ? memories_[i].data() : nullptr;
}

const uint8_t *Chip::memory(const Block &b) const { return const_cast<Chip *>(this)->memory(b); }

uint8_t *Chip::memoryAt(uint32_t address, size_t length) {
  const Block *b = find(address);
  if (!b || length > b->size - (address - b->base)) return nullptr;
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
  if (b.enable_bit < 0 || !rcc_) return true;
  return (rcc_->enables(b.bus) >> b.enable_bit) & 1u;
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
  event_after_write_ = kNever;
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
      event_after_write_ = m->nextEvent();
    } else {
      *value = m->read(offset, size, a.cycle);
    }
  } else if (isApb(b.bus)) {
    const uint32_t word = offset & ~3u;
    if (write) {
      m->write(word, 4, repeatLanes(*value, size), a.cycle);
      event_after_write_ = m->nextEvent();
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
  if (b.irq_count) route(i);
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

void Chip::route(size_t i) {
  if (!scs_) return;
  const Block &b = map_[i];
  const Model &m = *models_[i];
  const bool on = clocked(b);
  for (unsigned k = 0; k < b.irq_count; ++k) {
    const int irq = b.irqs[k];
    if (irq < 0 || irq >= kIrqCount) continue;  // system exceptions are pended by their model
    const bool level = on && m.irqLevel(k);
    if (scs_->level(irq) != level) {
      scs_->setLevel(irq, level);
      host_.exceptionsChanged();
    }
  }
}

void Chip::routeAll() {
  for (size_t i : modelled_)
    if (map_[i].irq_count) route(i);
}

void Chip::reset(bool power_on) {
  for (size_t i : modelled_) {
    if (power_on) {
      models_[i]->powerOnReset();
    } else {
      models_[i]->reset();
    }
  }
  if (power_on) warned_.clear();
  routeAll();
}

void Chip::resetBlocks(Bus bus, uint32_t mask, uint64_t cycle) {
  for (size_t i : modelled_) {
    const Block &b = map_[i];
    if (b.bus != bus || b.enable_bit < 0 || !((mask >> b.enable_bit) & 1u)) continue;
    models_[i]->advance(cycle);
    models_[i]->reset();
  }
  routeAll();
}

void Chip::advance(uint64_t cycle) {
  // Each model's advance() runs every event of its own up to `cycle`, so a
  // model comes up at most once; the bound only guards against one that
  // keeps reporting an event it does not run.
  for (size_t round = 0; round <= modelled_.size(); ++round) {
    size_t best = count_;
    uint64_t when = kNever;
    for (size_t i : modelled_) {
      const uint64_t n = models_[i]->nextEvent();
      if (n < when) {
        when = n;
        best = i;
      }
    }
    if (best == count_ || when > cycle) break;
    models_[best]->advance(cycle);
    if (map_[best].irq_count) route(best);
  }
}

uint64_t Chip::nextEvent() const {
  uint64_t when = kNever;
  for (size_t i : modelled_) when = std::min(when, models_[i]->nextEvent());
  return when;
}

}  // namespace boardsim
