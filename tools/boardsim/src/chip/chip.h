// The chip: the models and memories of the memory map's lines, and the bus
// between the core and them. Everything here is driven by the map table:
// decode (the line an address falls in), clock gating (an unclocked block
// reads 0 and ignores writes), access widths, holes (unmodelled blocks and
// unknown registers warn once), the bit-band aliases, reset, the models'
// events and the routing of their interrupt lines to the NVIC.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chip/memory_map.h"
#include "chip/model.h"

namespace boardsim {

class Rcc;
class Scs;
class FlashInterface;
class GpioPort;
class Usart;

/// Where an access comes from.
struct Access {
  uint64_t cycle = 0;  // core cycle of the access
  uint32_t pc = 0;     // start of the core's translation block (for warnings)
  bool from_core = true;
};

class Chip {
 public:
  /// Makes every model and memory of the map's lines. A map other than the
  /// chip's own is for tests of the bus; it needs no RCC or SCS line (then
  /// nothing is gated and no interrupt is routed).
  Chip(ModelHost &host, const BoardOptions &options, const Block *map = kMemoryMap, size_t lines = kMemoryMapLines);
  ~Chip();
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
  /// Host memory of a memory line (an alias: of the line it stands for);
  /// nullptr for other lines.
  uint8_t *memory(const Block &b);
  const uint8_t *memory(const Block &b) const;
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
  /// The next event of the model the latest write reached (kNever when it
  /// reached none): a write that brings an event forward ends the core's
  /// slice, so the event is not run late.
  uint64_t eventAfterWrite() const { return event_after_write_; }

  // ---- reset and time
  void reset(bool power_on);
  /// RCC_xxxRSTR: the blocks of `bus` whose enable bit is in `mask`.
  void resetBlocks(Bus bus, uint32_t mask, uint64_t cycle);
  /// Brings every model with an event due by `cycle` up to it, earliest first.
  void advance(uint64_t cycle);
  /// Earliest event of any model.
  uint64_t nextEvent() const;
  /// The levels of every model's interrupt lines to the NVIC.
  void routeAll();
  bool clocked(const Block &b) const;

  // ---- the models the board and the engine work with
  Rcc *rcc() const { return rcc_; }
  Scs *scs() const { return scs_; }
  FlashInterface *flashInterface() const { return flash_; }
  GpioPort *gpio(int port) const { return port >= 0 && port < kPortCount ? gpio_[port] : nullptr; }
  Usart *usart(int number) const { return number >= 1 && number <= kUartCount ? usart_[number - 1] : nullptr; }

 private:
  struct Span {
    uint32_t first, last;  // inclusive
    uint16_t line;
  };
  const Span *span(uint32_t address) const;
  /// The lines `wanted(i)` names, on whole engine pages, neighbours merged.
  template <class Pred>
  std::vector<Range> pagesOf(Pred wanted) const;
  bool device(size_t i, uint32_t address, unsigned size, const Access &a, bool write, uint32_t *value);
  bool bitBand(const Block &b, uint32_t address, const Access &a, bool write, uint32_t *value);
  void route(size_t i);
  void warnOnce(uint64_t key, const std::string &what, uint32_t address, const Access &a, bool write);

  ModelHost &host_;
  const BoardOptions &opt_;
  const Block *map_;
  size_t count_;
  std::vector<Span> spans_;
  std::vector<std::unique_ptr<Model>> models_;
  std::vector<std::vector<uint8_t>> memories_;
  std::vector<size_t> modelled_;  // lines with a model
  std::set<uint64_t> warned_;
  uint64_t event_after_write_ = kNever;
  Rcc *rcc_ = nullptr;
  Scs *scs_ = nullptr;
  FlashInterface *flash_ = nullptr;
  GpioPort *gpio_[kPortCount] = {};
  Usart *usart_[kUartCount] = {};
};

}  // namespace boardsim
