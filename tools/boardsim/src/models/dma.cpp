// DMA1 and DMA2 (RM0090, DMA controller): eight streams each, a stream's
// request chosen among eight channels (CHSEL) from the request mapping
// tables (the wires of chip/signal_wires.h reach the inputs REQ_STRx_CHy),
// peripheral-to-memory, memory-to-peripheral and memory-to-memory
// transfers, data sizes with packing and unpacking through the stream's
// four-word FIFO, its threshold or direct mode, bursts, circular and
// double-buffer modes, fixed-priority arbitration, the flags and their
// interrupts.
//
// Time. The controller makes one transaction at a time (a single or a
// burst on one port, in direct mode a read and its write), each beat
// costing what the bus answers for it (ModelHost::busRead/busWrite: SRAM
// 1 cycle, flash its wait states, an APB register its bridge, the FSMC its
// programmed transaction); the next transaction starts when the last ends,
// on the stream the arbiter picks then (the highest PL, then the lowest
// stream number, among those ready). Simplified: the two ports do not
// overlap (on the chip they do when they reach different slaves), the core
// and the DMA do not wait for each other on the bus matrix, and a
// transaction's effects show from its start. A stream paced by requests
// makes an event per transaction; a memory-to-memory stream runs without
// events until its next half or full transfer point, its data moved in one
// batch whenever the model is looked at (a register access, a request, that
// event), so the core reading its destination in the middle of a transfer
// may see it behind; the registers are exact.
//
// Reach (RM0090, the system architecture and the DMA's ports): neither
// port reaches CCM RAM or the core's private peripheral bus, and DMA1's
// peripheral port reaches only the APB1 peripherals (so memory-to-memory
// works on DMA2 only: DMA1's source port cannot read memory). An access
// out of reach, to reserved space or refused by its target is a bus error:
// TEIF, and the stream stops (EN cleared).
//
// Not modelled: the peripheral as flow controller (PFCTRL: SDIO, which is
// not modelled; warned), and the direct mode errors (DMEIF), which come from
// the bus being denied to the DMA, which this model never does.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "chip/memory_map.h"
#include "models/timed_table_model.h"

namespace boardsim {
namespace {

constexpr unsigned kStreams = 8, kChannels = 8;

enum Offset : uint32_t {
  LISR = 0x00,
  HISR = 0x04,
  LIFCR = 0x08,
  HIFCR = 0x0C,
  S0CR = 0x10,
  S0NDTR = 0x14,
  S0PAR = 0x18,
  S0M0AR = 0x1C,
  S0M1AR = 0x20,
  S0FCR = 0x24,
};
constexpr uint16_t kStreamStride = 0x18;
constexpr uint32_t at(uint32_t first, unsigned stream) { return first + stream * kStreamStride; }

/// A stream's flags in LISR/HISR (and its clear bits in LIFCR/HIFCR), at
/// the stream's place in the register.
namespace isr {
constexpr uint32_t FEIF = 1u << 0, DMEIF = 1u << 2, TEIF = 1u << 3, HTIF = 1u << 4, TCIF = 1u << 5;
constexpr uint32_t STREAM = FEIF | DMEIF | TEIF | HTIF | TCIF;  // bit 1 of each group reserved
/// Where streams 0..3 (LISR) and 4..7 (HISR) have their flags.
constexpr unsigned kShift[4] = {0, 6, 16, 22};
constexpr uint32_t ALL = (STREAM << 0) | (STREAM << 6) | (STREAM << 16) | (STREAM << 22);
}  // namespace isr

namespace sxcr {
constexpr uint32_t EN = 1u << 0, DMEIE = 1u << 1, TEIE = 1u << 2, HTIE = 1u << 3, TCIE = 1u << 4, PFCTRL = 1u << 5,
                   DIR_POS = 6, DIR = 3u << DIR_POS, CIRC = 1u << 8, PINC = 1u << 9, MINC = 1u << 10, PSIZE_POS = 11,
                   PSIZE = 3u << PSIZE_POS, MSIZE_POS = 13, MSIZE = 3u << MSIZE_POS, PINCOS = 1u << 15, PL_POS = 16,
                   PL = 3u << PL_POS, DBM = 1u << 18, CT = 1u << 19, PBURST_POS = 21, PBURST = 3u << PBURST_POS,
                   MBURST_POS = 23, MBURST = 3u << MBURST_POS, CHSEL_POS = 25, CHSEL = 7u << CHSEL_POS;
// Bit 20 and bits 28..31 reserved.
constexpr uint32_t WRITABLE = EN | DMEIE | TEIE | HTIE | TCIE | PFCTRL | DIR | CIRC | PINC | MINC | PSIZE | MSIZE |
                              PINCOS | PL | DBM | CT | PBURST | MBURST | CHSEL;
/// What a write may change while the stream is enabled; the rest is
/// protected until EN reads 0.
constexpr uint32_t FREE = EN | DMEIE | TEIE | HTIE | TCIE;
enum Dir : uint32_t { kPeripheralToMemory = 0, kMemoryToPeripheral = 1, kMemoryToMemory = 2, kReserved = 3 };
/// PBURST, MBURST: beats per transaction.
constexpr unsigned kBurstBeats[4] = {1, 4, 8, 16};
}  // namespace sxcr
namespace sxndtr {
constexpr uint32_t NDT = 0xFFFFu;  // bits 16..31 reserved
}
namespace sxfcr {
constexpr uint32_t FTH = 3u << 0, DMDIS = 1u << 2, FS_POS = 3, FS = 7u << FS_POS, FEIE = 1u << 7;
constexpr uint32_t WRITABLE = FTH | DMDIS | FEIE;  // FS read-only; bit 6 and bits 8..31 reserved
constexpr uint32_t FREE = FEIE;                    // FTH and DMDIS are protected while enabled
/// FS: the FIFO's fill level.
enum Level : uint32_t { kBelowQuarter = 0, kQuarter = 1, kHalf = 2, kThreeQuarters = 3, kEmpty = 4, kFull = 5 };
constexpr uint32_t RESET = (kEmpty << FS_POS) | 1u;  // empty, threshold 1/2
}  // namespace sxfcr

constexpr unsigned kFifoBytes = 16;

// A stream's configuration, as its CR and FCR hold it.
constexpr uint32_t direction(uint32_t cr) { return (cr & sxcr::DIR) >> sxcr::DIR_POS; }
constexpr unsigned channelOf(uint32_t cr) { return (cr & sxcr::CHSEL) >> sxcr::CHSEL_POS; }
/// PSIZE, MSIZE: an item's bytes (8 for the reserved 11, which start refuses).
constexpr unsigned psizeBytes(uint32_t cr) { return 1u << ((cr & sxcr::PSIZE) >> sxcr::PSIZE_POS); }
constexpr unsigned msizeBytes(uint32_t cr) { return 1u << ((cr & sxcr::MSIZE) >> sxcr::MSIZE_POS); }
constexpr unsigned peripheralBeats(uint32_t cr) { return sxcr::kBurstBeats[(cr & sxcr::PBURST) >> sxcr::PBURST_POS]; }
constexpr unsigned memoryBeats(uint32_t cr) { return sxcr::kBurstBeats[(cr & sxcr::MBURST) >> sxcr::MBURST_POS]; }
/// FTH: the FIFO's threshold in bytes.
constexpr unsigned thresholdBytes(uint32_t fcr) { return ((fcr & sxfcr::FTH) + 1) * kFifoBytes / 4; }

// Fields kept without an effect.
constexpr Field kCrUnmodelled[] = {{"PFCTRL", sxcr::PFCTRL}, {nullptr, 0}};

/// Where a port cannot reach, and what lies there (for the warning).
struct OutOfReach {
  uint32_t first, last;
  const char *what;
};
constexpr OutOfReach kOutOfReach[] = {
    {kCcmBase, kCcmBase + kCcmSize - 1, "CCM RAM, which only the core reaches"},
    {0xE0000000u, 0xFFFFFFFFu, "the core's private peripheral bus"},
};
// DMA1's peripheral port is wired to the APB1 bridge alone.
constexpr uint32_t kApb1First = 0x40000000u, kApb1Last = 0x40007FFFu;

enum class Port : uint8_t { Peripheral, Memory };

/// A stream's FIFO: bytes in the order they arrived (packing and unpacking
/// are little-endian: the first byte in is the lowest of a wider item).
class Fifo {
 public:
  unsigned count() const { return count_; }
  unsigned space() const { return kFifoBytes - count_; }
  void clear() { head_ = count_ = 0; }
  void push(uint32_t value, unsigned bytes) {
    for (unsigned k = 0; k < bytes && count_ < kFifoBytes; ++k, ++count_)
      data_[(head_ + count_) % kFifoBytes] = static_cast<uint8_t>(value >> (8 * k));
  }
  uint32_t pop(unsigned bytes) {
    uint32_t v = 0;
    for (unsigned k = 0; k < bytes && count_ > 0; ++k, --count_) {
      v |= uint32_t{data_[head_]} << (8 * k);
      head_ = (head_ + 1) % kFifoBytes;
    }
    return v;
  }

 private:
  std::array<uint8_t, kFifoBytes> data_{};
  unsigned head_ = 0, count_ = 0;
};

/// One transaction a stream can make now.
enum class Step : uint8_t { None, Direct, PeripheralToFifo, FifoToMemory, MemoryToFifo, FifoToPeripheral };
struct Plan {
  Step step = Step::None;
  unsigned beats = 0;
  uint64_t ready = 0;  // it cannot start before
  bool batch = false;  // a memory-to-memory step: no event of its own
};

class Dma : public TimedTableModel<Dma> {
 public:
  explicit Dma(const ModelArgs &args);

  void reset() override {
    TableModel::reset();
    for (State &s : state_) s = State{};
    busy_until_ = 0;
    warned_ = 0;
  }
  void advance(uint64_t cycle) override;
  uint64_t nextEvent() const override;
  void clockChanged(uint64_t cycle) override { advance(cycle); }
  /// Stream k's interrupt line: its flags with their enables.
  bool irqLevel(unsigned line) const override;

  SignalNames signalNames() const override;
  void signalChanged(unsigned signal, bool level, uint64_t cycle) override;

 private:
  friend struct RegisterTable<Dma>;

  struct State {
    bool running = false;                 // enabled, a transfer under way
    uint32_t peripheral = 0, memory = 0;  // the ports' next addresses
    uint32_t reload = 0;                  // NDTR at the start: reloaded by circular mode
    Fifo fifo;
    unsigned drain_left = 0;  // bytes of the drain to memory under way
    bool refilling = false;   // memory-to-peripheral: filling the FIFO up
    uint64_t ready_at = 0;    // its state last changed then
  };

  // ---- registers
  uint32_t &cr(unsigned s) { return *cr_[s]; }
  uint32_t cr(unsigned s) const { return *cr_[s]; }
  uint32_t &ndtr(unsigned s) { return *ndtr_[s]; }
  uint32_t ndtr(unsigned s) const { return *ndtr_[s]; }
  uint32_t fcr(unsigned s) const { return *fcr_[s]; }
  uint32_t flags(unsigned s) const { return (*isr_[s / 4] >> isr::kShift[s % 4]) & isr::STREAM; }
  void raise(unsigned s, uint32_t f) { *isr_[s / 4] |= f << isr::kShift[s % 4]; }

  void ifcrWritten(const RegisterAccess &a, uint32_t, uint32_t written);
  void crWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void lockedWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void memoryAddressWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void fcrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t fcrRead(const RegisterAccess &a);

  // ---- transfers
  void start(unsigned s, uint64_t cycle);
  void stop(unsigned s, uint64_t cycle);
  /// Stops the stream with a transfer error; `what` says where and why.
  void transferError(unsigned s, const std::string &what);
  bool request(unsigned s) const;
  Plan plan(unsigned s) const;
  /// The transaction the arbiter starts next, and when (kNever: none).
  std::pair<int, Plan> pick() const;
  /// Runs `p` on stream s from `t`; returns the cycles it held the bus.
  uint64_t serve(unsigned s, const Plan &p, uint64_t t);
  /// One beat through `port`; false after a transfer error.
  bool beat(unsigned s, Port port, uint32_t address, unsigned bytes, bool write, uint64_t t, uint32_t *value,
            uint64_t *cost);
  void counted(unsigned s);  // one item moved on the peripheral port
  void finishIfDone(unsigned s, uint64_t t);
  void warnOnce(unsigned bit, const std::string &text);

  unsigned number_;  // 1 or 2
  // Words of the table, looked up once: the arbiter reads every stream's
  // registers at each transaction.
  std::array<uint32_t *, 2> isr_{};  // LISR (streams 0..3), HISR (4..7)
  std::array<uint32_t *, kStreams> cr_{}, ndtr_{}, fcr_{};
  std::array<State, kStreams> state_{};
  std::array<uint8_t, kStreams * kChannels> levels_{};
  std::array<uint64_t, kStreams * kChannels> rose_at_{};
  uint64_t busy_until_ = 0;
  bool running_ = false;  // inside advance: a request the transaction makes is only recorded
  uint32_t warned_ = 0;
};

// ------------------------------------------------------------------ signals

// The inputs come first, then the outputs: signal kLast + s * kChannels +
// c is stream s's last transfer on channel c, kLastButOne + s * kChannels +
// c the one before it (EOT_1).
constexpr unsigned kLast = kStreams * kChannels, kLastButOne = 2 * kStreams * kChannels;

struct RequestNames {
  std::array<std::string, 3 * kStreams * kChannels> text;
  std::array<const char *, 3 * kStreams * kChannels> names{};
  RequestNames() {
    for (unsigned s = 0; s < kStreams; ++s)
      for (unsigned c = 0; c < kChannels; ++c) {
        const std::string which = "STR" + std::to_string(s) + "_CH" + std::to_string(c);
        text[s * kChannels + c] = "REQ_" + which;
        text[kLast + s * kChannels + c] = "LAST_" + which;
        text[kLastButOne + s * kChannels + c] = "EOT1_" + which;
      }
    for (size_t k = 0; k < text.size(); ++k) names[k] = text[k].c_str();
  }
};

SignalNames Dma::signalNames() const {
  // The manual's names of the channel selection's inputs (REQ_STRx_CHy),
  // and a pulse out to the peripheral at a stream's last transfer
  // (LAST_STRx_CHy): an ADC without DDS stops requesting at it; and one at
  // the last transfer but one from a peripheral (EOT1_STRx_CHy, the
  // manual's EOT_1): the I2C's LAST leaves the byte after it unacknowledged.
  static const RequestNames kNames;
  return SignalNames{kNames.names.data(), kNames.names.size()};
}

void Dma::signalChanged(unsigned signal, bool level, uint64_t cycle) {
  if (signal >= levels_.size() || levels_[signal] == level) return;
  levels_[signal] = level;
  if (level) rose_at_[signal] = cycle;
  // A request raised or dropped by a transaction of this controller (the
  // USART's TXE by the DMA's own write) is seen by the next arbitration.
  if (!running_) advance(cycle);
}

bool Dma::request(unsigned s) const {
  const unsigned channel = channelOf(cr(s));
  return levels_[s * kChannels + channel] != 0;
}

bool Dma::irqLevel(unsigned line) const {
  if (line >= kStreams) return false;
  const uint32_t f = flags(line), c = cr(line);
  return ((f & isr::TCIF) && (c & sxcr::TCIE)) || ((f & isr::HTIF) && (c & sxcr::HTIE)) ||
         ((f & isr::TEIF) && (c & sxcr::TEIE)) || ((f & isr::DMEIF) && (c & sxcr::DMEIE)) ||
         ((f & isr::FEIF) && (fcr(line) & sxfcr::FEIE));
}

void Dma::warnOnce(unsigned bit, const std::string &text) {
  if (warned_ & (1u << bit)) return;
  warned_ |= 1u << bit;
  warnRegister(text);
}

// ------------------------------------------------------------------ register hooks

void Dma::ifcrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  // Writing 1 clears the flag; nothing is kept (the register reads 0).
  reg(a.offset == LIFCR ? LISR : HISR) &= ~(written & isr::ALL);
}

void Dma::crWritten(const RegisterAccess &a, uint32_t old, uint32_t written) {
  const unsigned s = a.index;
  uint32_t &c = cr(s);
  if (old & sxcr::EN) {
    // Enabled: the configuration is protected, and CT is the hardware's.
    c = (old & ~sxcr::FREE) | (c & sxcr::FREE);
    if ((written ^ old) & a.lanes & ~sxcr::FREE & sxcr::WRITABLE)
      warnOnce(s, "S" + std::to_string(s) +
                      "CR written while the stream is enabled: the configuration keeps its "
                      "value until EN reads 0");
    if (!(c & sxcr::EN)) stop(s, a.cycle);
    return;
  }
  if (c & sxcr::EN) start(s, a.cycle);
}

void Dma::lockedWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  // NDTR and PAR take a write only while the stream is disabled.
  const unsigned s = a.index;
  if (!(cr(s) & sxcr::EN)) return;
  reg(a.offset) = old;
  warnOnce(s, registerName(a.offset) + " written while the stream is enabled: the write is ignored");
}

void Dma::memoryAddressWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  // Double-buffer mode lets the buffer not in use be given a new address;
  // writing the one in use is a transfer error (the stream stops). Without
  // it the register is protected while the stream is enabled.
  const unsigned s = a.index;
  const uint32_t c = cr(s);
  if (!(c & sxcr::EN)) return;
  const bool m1 = ((a.offset - S0CR) % kStreamStride) == (S0M1AR - S0CR);
  if ((c & sxcr::DBM) && m1 != ((c & sxcr::CT) != 0)) return;
  reg(a.offset) = old;
  if (c & sxcr::DBM) {
    transferError(s, "the address register of the memory in use written in double-buffer mode");
  } else {
    warnOnce(s, registerName(a.offset) + " written while the stream is enabled: the write is ignored");
  }
}

void Dma::fcrWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  uint32_t &f = reg(a.offset);
  if (cr(a.index) & sxcr::EN) f = (old & ~sxfcr::FREE) | (f & sxfcr::FREE);
}

uint32_t Dma::fcrRead(const RegisterAccess &a) {
  const unsigned n = state_[a.index].fifo.count();
  const uint32_t level = n == 0                    ? sxfcr::kEmpty
                         : n == kFifoBytes         ? sxfcr::kFull
                         : n >= 3 * kFifoBytes / 4 ? sxfcr::kThreeQuarters
                         : n >= kFifoBytes / 2     ? sxfcr::kHalf
                         : n >= kFifoBytes / 4     ? sxfcr::kQuarter
                                                   : sxfcr::kBelowQuarter;
  return (reg(a.offset) & ~sxfcr::FS) | (level << sxfcr::FS_POS);
}

// ------------------------------------------------------------------ starting and stopping

void Dma::start(unsigned s, uint64_t cycle) {
  uint32_t &c = cr(s);
  uint32_t &f = *fcr_[s];
  const uint32_t dir = direction(c);
  const std::string name = "stream " + std::to_string(s);
  if (dir == sxcr::kReserved) {
    warnOnce(s, name + ": DIR 11 is reserved; the stream does not start");
    c &= ~sxcr::EN;
    return;
  }
  if (flags(s)) warnOnce(s, name + " enabled with a flag still set: the manual asks for them cleared first");
  // What the hardware forces as EN is set: memory-to-memory takes the FIFO,
  // direct mode moves items of the peripheral's size one at a time, double
  // buffering is circular.
  if (dir == sxcr::kMemoryToMemory) f |= sxfcr::DMDIS;
  const bool direct = !(f & sxfcr::DMDIS);
  if (direct) {
    c = (c & ~(sxcr::MSIZE | sxcr::PBURST | sxcr::MBURST | sxcr::PINCOS)) |
        (((c & sxcr::PSIZE) >> sxcr::PSIZE_POS) << sxcr::MSIZE_POS);
  }
  if (c & sxcr::PBURST) c &= ~sxcr::PINCOS;
  if (c & sxcr::DBM) c |= sxcr::CIRC;
  const unsigned psize = psizeBytes(c);
  const unsigned msize = msizeBytes(c);
  if (psize > 4 || msize > 4) {
    // PSIZE or MSIZE 11 is reserved.
    warnOnce(s, name + ": a data size of 11 is reserved; the stream does not start");
    c &= ~sxcr::EN;
    return;
  }
  if (!direct) {
    // The FIFO threshold must hold a whole number of memory bursts (the
    // manual's table of FIFO threshold configurations), and a peripheral
    // burst must fit the FIFO; otherwise FEIF, and the stream stays off.
    const unsigned threshold = thresholdBytes(f);
    const unsigned mburst = memoryBeats(c) * msize;
    const unsigned pburst = peripheralBeats(c) * psize;
    if (mburst > threshold || threshold % mburst != 0 || pburst > kFifoBytes) {
      raise(s, isr::FEIF);
      c &= ~sxcr::EN;
      return;
    }
    if (pburst == kFifoBytes && (f & sxfcr::FTH) == 2)
      warnOnce(s, name +
                      ": a peripheral burst of the FIFO's size with the 3/4 threshold is forbidden: the stream "
                      "may stall for good");
  }
  State &st = state_[s];
  st = State{};
  st.running = true;
  st.reload = ndtr(s) & sxndtr::NDT;
  if (msize > psize && (st.reload * psize) % msize != 0)
    warnOnce(s, name + ": NDTR is not a multiple of MSIZE / PSIZE: the last memory item is not moved");
  st.peripheral = reg(at(S0PAR, s)) & ~(psize - 1);
  st.memory = reg(at((c & sxcr::CT) ? S0M1AR : S0M0AR, s)) & ~(msize - 1);
  st.ready_at = cycle;
}

void Dma::stop(unsigned s, uint64_t cycle) {
  // Disabled by software: what the FIFO holds on its way to memory is
  // written out first, then TCIF, NDTR keeping what was not transferred.
  State &st = state_[s];
  if (!st.running) return;
  const uint32_t dir = direction(cr(s));
  const unsigned msize = msizeBytes(cr(s));
  uint64_t t = std::max(cycle, busy_until_);
  running_ = true;
  while (dir != sxcr::kMemoryToPeripheral && st.fifo.count() >= msize && st.running) {
    Plan flush;
    flush.step = Step::FifoToMemory;
    flush.beats = 1;
    t += serve(s, flush, t);
  }
  running_ = false;
  busy_until_ = std::max(busy_until_, t);
  if (!st.running) return;  // a transfer error ended it
  st = State{};
  raise(s, isr::TCIF);
}

void Dma::transferError(unsigned s, const std::string &what) {
  warnOnce(kStreams + s,
           "stream " + std::to_string(s) + ": transfer error: " + what + "; TEIF set and the stream stopped");
  raise(s, isr::TEIF);
  cr(s) &= ~sxcr::EN;
  state_[s] = State{};
}

// ------------------------------------------------------------------ the arbiter and the transactions

Plan Dma::plan(unsigned s) const {
  const State &st = state_[s];
  Plan p;
  if (!st.running) return p;
  const uint32_t c = cr(s), f = fcr(s);
  const uint32_t dir = direction(c);
  const unsigned psize = psizeBytes(c);
  const unsigned msize = msizeBytes(c);
  const unsigned pbeats = peripheralBeats(c);
  const unsigned mbeats = memoryBeats(c);
  const uint32_t left = ndtr(s) & sxndtr::NDT;
  const bool m2m = dir == sxcr::kMemoryToMemory;
  const bool wanted = m2m || request(s);
  const uint64_t since = m2m ? st.ready_at : std::max(st.ready_at, rose_at_[s * kChannels + (channelOf(c))]);
  const Fifo &q = st.fifo;
  auto make = [&](Step step, unsigned beats, uint64_t ready) {
    p.step = step;
    p.beats = beats;
    p.ready = ready;
    p.batch = m2m;
    return p;
  };
  if (!(f & sxfcr::DMDIS)) {
    // Direct mode: a request moves one item; towards a peripheral the next
    // item is read ahead as soon as the last one has gone.
    if (dir == sxcr::kPeripheralToMemory) return left > 0 && wanted ? make(Step::Direct, 1, since) : p;
    if (q.count() == 0) return left > 0 ? make(Step::MemoryToFifo, 1, st.ready_at) : p;
    return wanted ? make(Step::FifoToPeripheral, 1, since) : p;
  }
  const unsigned threshold = thresholdBytes(f);
  if (dir == sxcr::kMemoryToPeripheral) {
    const unsigned out = pbeats > 1 && left >= pbeats ? pbeats : 1;
    if (left > 0 && wanted && q.count() >= out * psize) return make(Step::FifoToPeripheral, out, since);
    // Refill once the level is at the threshold or below, up to full, with
    // no more than the transfer still needs.
    const uint64_t needed = uint64_t{left} * psize;
    if (!(st.refilling || q.count() <= threshold) || needed <= q.count() || q.space() < msize) return p;
    const unsigned in = mbeats > 1 && q.space() >= mbeats * msize && needed - q.count() >= mbeats * msize ? mbeats : 1;
    return make(Step::MemoryToFifo, in, st.ready_at);
  }
  // Towards memory: the FIFO is emptied a threshold's worth at a time, and
  // whatever is left once the peripheral side is done.
  if (q.count() >= msize && (st.drain_left > 0 || q.count() >= threshold || left == 0)) {
    const unsigned beats = mbeats > 1 && q.count() >= mbeats * msize ? mbeats : 1;
    return make(Step::FifoToMemory, beats, st.ready_at);
  }
  const unsigned in = pbeats > 1 && left >= pbeats ? pbeats : 1;
  if (left > 0 && wanted && q.space() >= in * psize) return make(Step::PeripheralToFifo, in, since);
  return p;
}

std::pair<int, Plan> Dma::pick() const {
  // Every stream that can move is ready by some cycle; the arbiter runs when
  // the bus is free and the first of them is ready, and takes the highest
  // priority among those ready then.
  std::array<Plan, kStreams> plans;
  uint64_t first = kNever;
  for (unsigned s = 0; s < kStreams; ++s) {
    plans[s] = plan(s);
    if (plans[s].step != Step::None) first = std::min(first, plans[s].ready);
  }
  if (first == kNever) return {-1, Plan{}};
  const uint64_t when = std::max(first, busy_until_);
  int best = -1;
  uint32_t best_pl = 0;
  for (unsigned s = 0; s < kStreams; ++s) {
    if (plans[s].step == Step::None || plans[s].ready > when) continue;
    const uint32_t pl = (cr(s) & sxcr::PL) >> sxcr::PL_POS;
    if (best < 0 || pl > best_pl) {
      best = static_cast<int>(s);
      best_pl = pl;
    }
  }
  Plan p = plans[static_cast<size_t>(best)];
  p.ready = when;
  return {best, p};
}

void Dma::advance(uint64_t cycle) {
  if (running_ || !host_.clocked(block_)) return;
  running_ = true;
  for (;;) {
    const auto [s, p] = pick();
    if (s < 0 || p.ready > cycle) break;
    busy_until_ = p.ready + serve(static_cast<unsigned>(s), p, p.ready);
  }
  running_ = false;
}

uint64_t Dma::nextEvent() const {
  if (!host_.clocked(block_)) return kNever;
  const auto [s, p] = pick();
  if (s < 0) return kNever;
  if (!p.batch) return p.ready;
  // A memory-to-memory stream needs no event before its next half or full
  // transfer point: each item costs at least a cycle, so it is not there
  // sooner than one cycle an item from now.
  const uint32_t left = ndtr(static_cast<unsigned>(s)) & sxndtr::NDT;
  const uint32_t half = state_[static_cast<size_t>(s)].reload / 2;
  const uint32_t to_flag = left > half ? left - half : left;
  return p.ready + (to_flag > 1 ? to_flag - 1 : 0);
}

bool Dma::beat(unsigned s, Port port, uint32_t address, unsigned bytes, bool write, uint64_t t, uint32_t *value,
               uint64_t *cost) {
  const char *why = nullptr;
  for (const OutOfReach &o : kOutOfReach)
    if (address >= o.first && address <= o.last) why = o.what;
  if (!why && number_ == 1 && port == Port::Peripheral && (address < kApb1First || address > kApb1Last))
    why = "DMA1's peripheral port reaches only the APB1 peripherals";
  if (!why) {
    const BusAccess b =
        write ? host_.busWrite(address, bytes, *value, t + *cost) : host_.busRead(address, bytes, t + *cost, value);
    if (b.ok) {
      *cost += b.cycles;
      return true;
    }
    why = write ? "nothing takes the write there" : "nothing answers the read there";
  }
  char where[16];
  std::snprintf(where, sizeof where, "0x%08X", address);
  transferError(s, std::string(write ? "write to " : "read from ") + where + " (" + why + ")");
  return false;
}

void Dma::counted(unsigned s) {
  // NDTR counts the peripheral port's items; HTIF when half of them have
  // gone.
  uint32_t &n = ndtr(s);
  n = (n & ~sxndtr::NDT) | (((n & sxndtr::NDT) - 1) & sxndtr::NDT);
  if ((n & sxndtr::NDT) == state_[s].reload / 2) raise(s, isr::HTIF);
}

uint64_t Dma::serve(unsigned s, const Plan &p, uint64_t t) {
  State &st = state_[s];
  const uint32_t c = cr(s);
  const unsigned psize = psizeBytes(c);
  const unsigned msize = msizeBytes(c);
  const uint32_t pstep = (c & sxcr::PINC) ? ((c & sxcr::PINCOS) ? 4u : psize) : 0u;
  const uint32_t mstep = (c & sxcr::MINC) ? msize : 0u;
  const uint32_t dir = direction(c);
  const unsigned channel = channelOf(c);
  // Whether each beat moves an item on the peripheral port.
  const bool peripheral_port =
      p.step == Step::Direct || p.step == Step::PeripheralToFifo || p.step == Step::FifoToPeripheral;
  uint64_t cost = 0;
  uint32_t v = 0;
  for (unsigned k = 0; k < p.beats; ++k) {
    switch (p.step) {
      case Step::Direct:
        if (!beat(s, Port::Peripheral, st.peripheral, psize, false, t, &v, &cost)) return cost;
        if (!beat(s, Port::Memory, st.memory, msize, true, t, &v, &cost)) return cost;
        st.memory += mstep;
        break;
      case Step::PeripheralToFifo:
        if (!beat(s, Port::Peripheral, st.peripheral, psize, false, t, &v, &cost)) return cost;
        st.fifo.push(v, psize);
        break;
      case Step::FifoToPeripheral:
        v = st.fifo.pop(psize);
        if (!beat(s, Port::Peripheral, st.peripheral, psize, true, t, &v, &cost)) return cost;
        break;
      case Step::MemoryToFifo:
        if (!beat(s, Port::Memory, st.memory, msize, false, t, &v, &cost)) return cost;
        st.fifo.push(v, msize);
        st.memory += mstep;
        st.refilling = st.fifo.space() >= msize;
        break;
      case Step::FifoToMemory: {
        const unsigned threshold = thresholdBytes(fcr(s));
        if (st.drain_left == 0) st.drain_left = std::min(threshold, st.fifo.count());
        v = st.fifo.pop(msize);
        if (!beat(s, Port::Memory, st.memory, msize, true, t, &v, &cost)) return cost;
        st.memory += mstep;
        st.drain_left = st.drain_left > msize ? st.drain_left - msize : 0;
        break;
      }
      case Step::None: break;
    }
    if (peripheral_port) {
      st.peripheral += pstep;
      counted(s);
    }
  }
  // The acknowledge of a served request reaches the peripheral at its
  // access; it drops a request the access itself did not.
  if (peripheral_port && dir != sxcr::kMemoryToMemory) {
    host_.acknowledgeSignal(block_, s * kChannels + channel, t);
    // NDTR at 0 after a peripheral's item: the last transfer, which the
    // peripheral hears at once (circular mode reloads NDTR all the same).
    if ((ndtr(s) & sxndtr::NDT) == 0) host_.pulseSignal(block_, kLast + s * kChannels + channel, t);
    if ((ndtr(s) & sxndtr::NDT) == 1 && dir == sxcr::kPeripheralToMemory)
      host_.pulseSignal(block_, kLastButOne + s * kChannels + channel, t);
  }
  st.ready_at = t + cost;
  finishIfDone(s, t + cost);
  return cost;
}

void Dma::finishIfDone(unsigned s, uint64_t t) {
  State &st = state_[s];
  if (!st.running || (ndtr(s) & sxndtr::NDT) != 0) return;
  const uint32_t c = cr(s);
  const uint32_t dir = direction(c);
  const unsigned msize = msizeBytes(c);
  // Towards memory the transfer ends once the FIFO is empty (of whole
  // items); towards a peripheral with its last item.
  if (dir != sxcr::kMemoryToPeripheral && st.fifo.count() >= msize) return;
  raise(s, isr::TCIF);
  if (!(c & sxcr::CIRC)) {
    cr(s) &= ~sxcr::EN;
    st = State{};
    return;
  }
  // Circular: NDTR reloads and the addresses start again; in double-buffer
  // mode the other memory takes over (CT toggles).
  uint32_t &cc = cr(s);
  if (cc & sxcr::DBM) cc ^= sxcr::CT;
  ndtr(s) = (ndtr(s) & ~sxndtr::NDT) | st.reload;
  const unsigned psize = psizeBytes(cc);
  st.peripheral = reg(at(S0PAR, s)) & ~(psize - 1);
  st.memory = reg(at((cc & sxcr::CT) ? S0M1AR : S0M0AR, s)) & ~(msize - 1);
  st.fifo.clear();
  st.drain_left = 0;
  st.refilling = false;
  st.ready_at = t;
}

}  // namespace

template <>
struct RegisterTable<Dma> {
  using R = Register<Dma>;
  static constexpr R kRows[] = {
      R(LISR, "LISR"),
      R(HISR, "HISR"),
      R(LIFCR, "LIFCR").onWrite(&Dma::ifcrWritten),
      R(HIFCR, "HIFCR").onWrite(&Dma::ifcrWritten),
      R(S0CR, "S#CR")
          .array(kStreams, kStreamStride)
          .rw(sxcr::WRITABLE)
          .unmodelled(kCrUnmodelled)
          .onWrite(&Dma::crWritten),
      R(S0NDTR, "S#NDTR").array(kStreams, kStreamStride).rw(sxndtr::NDT).onWrite(&Dma::lockedWritten),
      R(S0PAR, "S#PAR").array(kStreams, kStreamStride).rw(0xFFFFFFFFu).onWrite(&Dma::lockedWritten),
      R(S0M0AR, "S#M0AR").array(kStreams, kStreamStride).rw(0xFFFFFFFFu).onWrite(&Dma::memoryAddressWritten),
      R(S0M1AR, "S#M1AR").array(kStreams, kStreamStride).rw(0xFFFFFFFFu).onWrite(&Dma::memoryAddressWritten),
      R(S0FCR, "S#FCR")
          .array(kStreams, kStreamStride)
          .reset(sxfcr::RESET)
          .rw(sxfcr::WRITABLE)
          .onRead(&Dma::fcrRead)
          .onWrite(&Dma::fcrWritten),
  };
};

namespace {
Dma::Dma(const ModelArgs &args)
    : TimedTableModel(args), number_(args.block.name[3] == '1' ? 1u : 2u), isr_{&reg(LISR), &reg(HISR)} {
  for (unsigned s = 0; s < kStreams; ++s) {
    cr_[s] = &reg(at(S0CR, s));
    ndtr_[s] = &reg(at(S0NDTR, s));
    fcr_[s] = &reg(at(S0FCR, s));
  }
  reset();
}
}  // namespace

std::unique_ptr<Model> makeDma(const ModelArgs &args) { return makeModel<Dma>(args); }

}  // namespace boardsim
