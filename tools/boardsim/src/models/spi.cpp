// SPI1..SPI3 (RM0090, serial peripheral interface) in master mode: frames
// timed from the baud rate prescaler and the block's APB clock, the TX and
// RX buffers with TXE, RXNE, BSY, OVR and MODF, software and hardware NSS,
// the CRC unit, the interrupt and the DMA requests, and the devices the
// board wires to the pins the block's signals are on.
#include <algorithm>
#include <iterator>

#include "chip/chip.h"
#include "models/timed_table_model.h"
#include "models/serial_bus.h"

namespace boardsim {
namespace {

enum Offset : uint32_t {
  CR1 = 0x00,
  CR2 = 0x04,
  SR = 0x08,
  DR = 0x0C,
  CRCPR = 0x10,
  RXCRCR = 0x14,
  TXCRCR = 0x18,
  I2SCFGR = 0x1C,
  I2SPR = 0x20,
};

namespace cr1 {
constexpr uint32_t CPHA = 1u << 0, CPOL = 1u << 1, MSTR = 1u << 2, BR_POS = 3, BR = 7u << BR_POS, SPE = 1u << 6,
                   LSBFIRST = 1u << 7, SSI = 1u << 8, SSM = 1u << 9, RXONLY = 1u << 10, DFF = 1u << 11,
                   CRCNEXT = 1u << 12, CRCEN = 1u << 13, BIDIOE = 1u << 14, BIDIMODE = 1u << 15;
constexpr uint32_t WRITABLE = 0xFFFFu;  // bits 16..31 reserved
// One-line bidirectional mode: the master here always has its two lines.
constexpr Field kUnmodelled[] = {{"BIDIMODE", BIDIMODE}, {"BIDIOE", BIDIOE}, {nullptr, 0}};
}  // namespace cr1
namespace cr2 {
constexpr uint32_t RXDMAEN = 1u << 0, TXDMAEN = 1u << 1, SSOE = 1u << 2, FRF = 1u << 4, ERRIE = 1u << 5,
                   RXNEIE = 1u << 6, TXEIE = 1u << 7;
constexpr uint32_t WRITABLE = RXDMAEN | TXDMAEN | SSOE | FRF | ERRIE | RXNEIE | TXEIE;  // bit 3, 8..31 reserved
// The TI frame format (and its FRE flag).
constexpr Field kUnmodelled[] = {{"FRF", FRF}, {nullptr, 0}};
}  // namespace cr2
namespace sr {
constexpr uint32_t RXNE = 1u << 0, TXE = 1u << 1, CHSIDE = 1u << 2, UDR = 1u << 3, CRCERR = 1u << 4, MODF = 1u << 5,
                   OVR = 1u << 6, BSY = 1u << 7, FRE = 1u << 8;
constexpr uint32_t RESET = TXE;
constexpr uint32_t WRITE_CLEARED = CRCERR;  // rc_w0; the others are read-only
constexpr uint32_t ERRORS = CRCERR | MODF | OVR | FRE;
// CHSIDE and UDR belong to I2S, which is not modelled: they stay 0.
static_assert((ERRORS & (CHSIDE | UDR)) == 0, "the I2S flags are none of the SPI's errors");
}  // namespace sr
namespace crcpr {
constexpr uint32_t RESET = 0x0007u, WRITABLE = 0xFFFFu;
}
namespace i2scfgr {
constexpr uint32_t CHLEN = 1u << 0, DATLEN = 3u << 1, CKPOL = 1u << 3, I2SSTD = 3u << 4, PCMSYNC = 1u << 7,
                   I2SCFG = 3u << 8, I2SE = 1u << 10, I2SMOD = 1u << 11;
constexpr uint32_t WRITABLE = CHLEN | DATLEN | CKPOL | I2SSTD | PCMSYNC | I2SCFG | I2SE | I2SMOD;
// I2S is not modelled: the block is an SPI only.
constexpr Field kUnmodelled[] = {{"CHLEN", CHLEN},   {"DATLEN", DATLEN},   {"CKPOL", CKPOL},
                                 {"I2SSTD", I2SSTD}, {"PCMSYNC", PCMSYNC}, {"I2SCFG", I2SCFG},
                                 {"I2SE", I2SE},     {"I2SMOD", I2SMOD},   {nullptr, 0}};
}  // namespace i2scfgr
namespace i2spr {
constexpr uint32_t I2SDIV = 0xFFu, ODD = 1u << 8, MCKOE = 1u << 9;
constexpr uint32_t RESET = 0x0002u, WRITABLE = I2SDIV | ODD | MCKOE;
constexpr Field kUnmodelled[] = {{"I2SDIV", I2SDIV}, {"ODD", ODD}, {"MCKOE", MCKOE}, {nullptr, 0}};
}  // namespace i2spr

constexpr const char *kSignalNames[] = {"NSS", "SCK", "MISO", "MOSI", "DMA_RX", "DMA_TX"};

/// The bits of a frame in the other order (LSBFIRST: the wire carries bit 0 first).
uint16_t reversed(uint16_t v, unsigned bits) {
  uint16_t r = 0;
  for (unsigned i = 0; i < bits; ++i)
    if (v & (1u << i)) r = static_cast<uint16_t>(r | (1u << (bits - 1 - i)));
  return r;
}

/// The CRC register after a frame, its bits in wire order into the
/// polynomial's shift register (RM0090: CRC calculation, polynomial CRCPR,
/// 8 or 16 bits with DFF).
uint16_t crcStep(uint16_t crc, uint16_t wire, unsigned bits, uint16_t polynomial) {
  const uint32_t top = 1u << (bits - 1), mask = (1u << bits) - 1u;
  uint32_t c = crc;
  for (unsigned i = bits; i-- > 0;) {
    const bool in = (wire >> i) & 1u;
    const bool out = (c & top) != 0;
    c = (c << 1) & mask;
    if (in != out) c ^= polynomial & mask;
  }
  return static_cast<uint16_t>(c);
}

}  // namespace

class Spi : public TimedTableModel<Spi> {
 public:
  enum Signal : unsigned { kNss, kSck, kMiso, kMosi, kDmaRx, kDmaTx };

  explicit Spi(const ModelArgs &args)
      : TimedTableModel(args),
        cr1_(reg(CR1)),
        cr2_(reg(CR2)),
        sr_(reg(SR)),
        crcpr_(reg(CRCPR)),
        rxcrcr_(reg(RXCRCR)),
        txcrcr_(reg(TXCRCR)) {
    reset();
  }

  void reset() override {
    TableModel::reset();
    tx_ = rx_ = 0;
    frame_ = Frame{};
    last_mosi_ = false;
    dr_read_in_overrun_ = sr_read_in_fault_ = false;
    warned_slave_ = false;
    pins_dirty_ = true;
    edge_at_ = kNever;
  }

  uint32_t read(uint32_t offset, unsigned size, uint64_t cycle) override {
    const uint32_t v = TimedTableModel::read(offset, size, cycle);
    updateLines(cycle);  // a read of DR drops the RX request
    return v;
  }
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override {
    TimedTableModel::write(offset, size, value, cycle);
    updateLines(cycle);
  }

  void advance(uint64_t cycle) override {
    for (;;) {
      const uint64_t next = std::min(edge_at_, frame_.on ? frame_.end : kNever);
      if (next > cycle) return;
      if (edge_at_ == next && (!frame_.on || edge_at_ < frame_.end)) {
        driveBusLines(next);
        planEdge(next + 1);
        continue;
      }
      endFrame(frame_.end);
    }
  }
  uint64_t nextEvent() const override { return std::min(edge_at_, frame_.on ? frame_.end : kNever); }
  bool irqLevel(unsigned) const override {
    return ((cr2_ & cr2::TXEIE) && (sr_ & sr::TXE)) || ((cr2_ & cr2::RXNEIE) && (sr_ & sr::RXNE)) ||
           ((cr2_ & cr2::ERRIE) && (sr_ & sr::ERRORS));
  }

  SignalNames signalNames() const override { return SignalNames{kSignalNames, std::size(kSignalNames)}; }
  std::optional<bool> signalLevel(unsigned signal, uint64_t cycle) const override {
    if (signal == kSck) return sckLevel(cycle);
    if (signal == kMosi) return mosiLevel(cycle);
    return std::nullopt;
  }
  void watchChanged(unsigned signal, uint64_t cycle) override {
    // A routing change (or the board's watch list): the pins looked up
    // afresh, the waveform made edge by edge only while someone watches.
    pins_dirty_ = true;
    if (signal == kSck || signal == kMosi) {
      driveBusLines(cycle);
      planEdge(cycle + 1);
    }
  }
  void signalChanged(unsigned signal, bool level, uint64_t cycle) override {
    if (signal == kNss && !level) checkModeFault(cycle);
  }
  void clockChanged(uint64_t) override {}  // a frame keeps the rate it started at

 private:
  friend struct RegisterTable<Spi>;

  // The frame in the shift register.
  struct Frame {
    bool on = false;
    bool crc = false;  // the CRC phase's frame
    unsigned bits = 8;
    uint16_t wire = 0;  // MOSI's bits in wire order
    uint64_t start = 0, end = 0, bit = 0;
    unsigned mode = 0;
  };

  bool master() const { return (cr1_ & cr1::MSTR) && (cr1_ & cr1::SPE); }
  bool receiveOnly() const { return (cr1_ & cr1::RXONLY) != 0; }
  unsigned frameBits() const { return (cr1_ & cr1::DFF) ? 16u : 8u; }
  unsigned mode() const { return (cr1_ & cr1::CPOL ? 2u : 0u) | (cr1_ & cr1::CPHA ? 1u : 0u); }
  uint16_t frameMask() const { return frameBits() == 16 ? 0xFFFFu : 0x00FFu; }
  uint16_t toWire(uint16_t v) const { return (cr1_ & cr1::LSBFIRST) ? reversed(v, frameBits()) : v; }
  uint16_t fromWire(uint16_t v) const { return toWire(v); }
  // f_PCLK / 2^(BR + 1), in core cycles per bit.
  uint64_t bitCycles() const {
    return (uint64_t{2} << ((cr1_ & cr1::BR) >> cr1::BR_POS)) << host_.clockShift(block_.bus);
  }

  // ---- the lines
  bool sckLevel(uint64_t cycle) const {
    const bool idle = cr1_ & cr1::CPOL;
    if (!frame_.on || cycle < frame_.start || cycle >= frame_.end) return idle;
    // CPHA 0: the first edge in each bit's middle (sampling), CPHA 1: at
    // its start (the data changes), the second half a bit later.
    const uint64_t into = (cycle - frame_.start) % frame_.bit;
    const bool second_half = into * 2 >= frame_.bit;
    return (frame_.mode & 1u) ? (second_half ? idle : !idle) : (second_half ? !idle : idle);
  }
  bool mosiLevel(uint64_t cycle) const {
    if (!frame_.on || cycle < frame_.start || cycle >= frame_.end) return last_mosi_;
    const unsigned k = static_cast<unsigned>((cycle - frame_.start) / frame_.bit);
    return (frame_.wire >> (frame_.bits - 1 - k)) & 1u;
  }
  bool sckWatched() const { return host_.signalWatched(block_, kSck) || host_.signalWatched(block_, kMosi); }
  /// SCK and MOSI as they stand at `cycle`.
  void driveBusLines(uint64_t cycle) {
    const bool on = master();
    host_.driveSignal(block_, kSck, on, on && sckLevel(cycle), cycle);
    host_.driveSignal(block_, kMosi, on && !receiveOnly(), mosiLevel(cycle), cycle);
  }
  /// The next half-bit edge after `cycle` while the lines are watched.
  void planEdge(uint64_t cycle) {
    edge_at_ = kNever;
    if (!frame_.on || !sckWatched() || cycle >= frame_.end) return;
    const uint64_t half = std::max<uint64_t>(frame_.bit / 2, 1);
    const uint64_t n = (cycle > frame_.start ? cycle - frame_.start + half - 1 : 0) / half;
    edge_at_ = std::min(frame_.start + n * half, frame_.end);
  }
  /// The outputs and requests after a register access or an event.
  void updateLines(uint64_t cycle) {
    driveBusLines(cycle);
    // NSS output (SSOE, hardware NSS): low while the master is enabled;
    // otherwise released (the board's pull-up, or a slave's, takes it).
    const bool nss = master() && !(cr1_ & cr1::SSM) && (cr2_ & cr2::SSOE);
    host_.driveSignal(block_, kNss, nss, false, cycle);
    host_.driveSignal(block_, kDmaTx, true, (cr2_ & cr2::TXDMAEN) && (sr_ & sr::TXE), cycle);
    host_.driveSignal(block_, kDmaRx, true, (cr2_ & cr2::RXDMAEN) && (sr_ & sr::RXNE), cycle);
  }

  // ---- frames
  void startFrame(uint64_t at) {
    if (!master() || frame_.on) return;
    Frame f;
    f.bits = frameBits();
    f.mode = mode();
    f.bit = bitCycles();
    f.start = at;
    f.end = at + f.bit * f.bits;
    if (receiveOnly()) {
      f.wire = 0;  // the clock runs on its own; MOSI is not driven
    } else if (crc_next_) {
      // The CRC phase: TXCRCR goes out after the last data; CRCNEXT is the
      // hardware's to clear once it does.
      f.crc = true;
      crc_next_ = false;
      cr1_ &= ~cr1::CRCNEXT;
      f.wire = static_cast<uint16_t>(txcrcr_ & frameMask());
    } else if (!(sr_ & sr::TXE)) {
      f.wire = toWire(tx_);
      sr_ |= sr::TXE;
      if (cr1_ & cr1::CRCEN) txcrcr_ = crcStep(static_cast<uint16_t>(txcrcr_), f.wire, f.bits, polynomial());
    } else {
      return;
    }
    f.on = true;
    frame_ = f;
    sr_ |= sr::BSY;
    planEdge(at);
    updateLines(at);
  }

  void endFrame(uint64_t at) {
    const Frame f = frame_;
    frame_.on = false;
    last_mosi_ = f.wire & 1u;
    edge_at_ = kNever;
    const uint16_t wire = sample(f);
    const uint16_t received = fromWire(wire);
    if (f.crc) {
      // The CRC frame: checked against what was received, and kept in DR.
      if (wire != (rxcrcr_ & frameMask())) sr_ |= sr::CRCERR;
    } else if (cr1_ & cr1::CRCEN) {
      rxcrcr_ = crcStep(static_cast<uint16_t>(rxcrcr_), wire, f.bits, polynomial());
    }
    if (sr_ & sr::RXNE) {
      sr_ |= sr::OVR;  // the new frame is lost; DR keeps the unread one
    } else {
      rx_ = received;
      sr_ |= sr::RXNE;
    }
    // CRCNEXT set with the last data written: the CRC follows that data,
    // once the TX buffer is empty.
    if ((cr1_ & cr1::CRCNEXT) && (cr1_ & cr1::CRCEN) && !f.crc && (sr_ & sr::TXE)) crc_next_ = true;
    sr_ &= ~sr::BSY;
    if (receiveOnly() || crc_next_ || !(sr_ & sr::TXE)) startFrame(at);
    updateLines(at);
  }

  /// MISO over the frame: the devices the pins reach, else the line's level.
  uint16_t sample(const Frame &f) {
    if (pins_dirty_) {
      pins_.clock = host_.signalPins(block_, kSck);
      pins_.out = host_.signalPins(block_, kMosi);
      pins_.in = host_.signalPins(block_, kMiso);
      pins_dirty_ = false;
    }
    SpiFrame frame;
    frame.mode = f.mode;
    frame.bits = f.bits;
    frame.out = receiveOnly() ? 0 : f.wire;
    frame.clock_hz = static_cast<uint32_t>(host_.coreHz() / std::max<uint64_t>(f.bit, 1));
    frame.end_cycle = f.end;
    SerialBuses *buses = host_.serialBuses();
    const std::optional<uint16_t> driven = buses ? buses->spiFrame(pins_, frame) : std::nullopt;
    if (driven) return static_cast<uint16_t>(*driven & ((1u << f.bits) - 1u));
    return host_.signalInput(block_, kMiso) ? static_cast<uint16_t>((1u << f.bits) - 1u) : 0;
  }

  uint16_t polynomial() const { return static_cast<uint16_t>(crcpr_); }

  // ---- the master's NSS input
  bool nssLow() const {
    if (cr1_ & cr1::SSM) return !(cr1_ & cr1::SSI);
    if (cr2_ & cr2::SSOE) return false;  // an output: no multi-master fault
    // A pin carrying NSS; none routed reads as high here.
    return !host_.signalPins(block_, kNss).empty() && !host_.signalInput(block_, kNss);
  }
  void checkModeFault(uint64_t cycle) {
    if (!master() || !nssLow()) return;
    // RM0090, mode fault: another master pulled NSS low; this one turns
    // slave and stops.
    sr_ |= sr::MODF;
    cr1_ &= ~(cr1::SPE | cr1::MSTR);
    frame_.on = false;
    edge_at_ = kNever;
    sr_ &= ~sr::BSY;
    updateLines(cycle);
  }

  // ---- the register hooks
  void cr1Written(const RegisterAccess &a, uint32_t old, uint32_t) {
    // MODF clears by an access to SR while it is set, then a write of CR1.
    if (sr_read_in_fault_) sr_ &= ~sr::MODF;
    sr_read_in_fault_ = false;
    if ((cr1_ & cr1::CRCEN) && !(old & cr1::CRCEN)) rxcrcr_ = txcrcr_ = 0;
    if (!(cr1_ & cr1::SPE) && frame_.on) {
      // Disabled mid-frame: the frame is cut (the manual asks to wait for BSY).
      frame_.on = false;
      edge_at_ = kNever;
      sr_ &= ~sr::BSY;
    }
    if ((cr1_ & cr1::SPE) && !(cr1_ & cr1::MSTR) && !warned_slave_) {
      warned_slave_ = true;
      warnRegister("slave mode is not modelled: the block neither sends nor receives");
    }
    checkModeFault(a.cycle);
    if (master()) startFrame(a.cycle);
  }
  void cr2Written(const RegisterAccess &a, uint32_t, uint32_t) { checkModeFault(a.cycle); }
  uint32_t srRead(const RegisterAccess &) {
    if (sr_ & sr::MODF) sr_read_in_fault_ = true;
    // OVR clears by a read of DR then one of SR.
    if (dr_read_in_overrun_) {
      sr_ &= ~sr::OVR;
      dr_read_in_overrun_ = false;
    }
    return sr_;
  }
  void srWritten(const RegisterAccess &, uint32_t, uint32_t) {
    if (sr_ & sr::MODF) sr_read_in_fault_ = true;
  }
  uint32_t drRead(const RegisterAccess &) {
    if (sr_ & sr::OVR) dr_read_in_overrun_ = true;
    sr_ &= ~sr::RXNE;
    return rx_ & frameMask();
  }
  void drWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
    tx_ = static_cast<uint16_t>(written & frameMask());
    sr_ &= ~sr::TXE;
    startFrame(a.cycle);
  }

  uint32_t &cr1_, &cr2_, &sr_, &crcpr_, &rxcrcr_, &txcrcr_;
  uint16_t tx_ = 0, rx_ = 0;  // the TX and RX buffers behind DR
  Frame frame_;
  bool crc_next_ = false;
  bool last_mosi_ = false;
  bool dr_read_in_overrun_ = false, sr_read_in_fault_ = false;
  bool warned_slave_ = false;
  MasterPins pins_;
  bool pins_dirty_ = true;
  uint64_t edge_at_ = kNever;
};

// DR is two registers behind one address: a read gives the RX buffer, a
// write fills the TX buffer. RXCRCR and TXCRCR are the CRC unit's, read only.
template <>
struct RegisterTable<Spi> {
  using R = Register<Spi>;
  static constexpr R kRows[] = {
      R(CR1, "CR1").rw(cr1::WRITABLE).unmodelled(cr1::kUnmodelled).onWrite(&Spi::cr1Written),
      R(CR2, "CR2").rw(cr2::WRITABLE).unmodelled(cr2::kUnmodelled).onWrite(&Spi::cr2Written),
      R(SR, "SR").reset(sr::RESET).w0c(sr::WRITE_CLEARED).onRead(&Spi::srRead).onWrite(&Spi::srWritten),
      R(DR, "DR").onRead(&Spi::drRead).onWrite(&Spi::drWritten),
      R(CRCPR, "CRCPR").reset(crcpr::RESET).rw(crcpr::WRITABLE),
      R(RXCRCR, "RXCRCR"),
      R(TXCRCR, "TXCRCR"),
      R(I2SCFGR, "I2SCFGR").rw(i2scfgr::WRITABLE).unmodelled(i2scfgr::kUnmodelled),
      R(I2SPR, "I2SPR").reset(i2spr::RESET).rw(i2spr::WRITABLE).unmodelled(i2spr::kUnmodelled),
  };
};

std::unique_ptr<Model> makeSpi(const ModelArgs &args) { return makeModel<Spi>(args); }

}  // namespace boardsim
