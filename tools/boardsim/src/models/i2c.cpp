// I2C1..I2C3 (RM0090, inter-integrated circuit interface) in master mode,
// by the manual's event sequence: START and SB, the address byte and ADDR
// (cleared by a read of SR1 then SR2), TXE, RXNE and BTF with SCL held low
// while the software lags, STOP; the acknowledge of received bytes by ACK
// and POS; AF when nothing acknowledges; ARLO and BERR when something else
// holds SDA; BUSY from the lines; SCL's timing from CCR, DUTY and TRISE;
// the event and error interrupts and the DMA requests with LAST.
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
  OAR1 = 0x08,
  OAR2 = 0x0C,
  DR = 0x10,
  SR1 = 0x14,
  SR2 = 0x18,
  CCR = 0x1C,
  TRISE = 0x20,
  FLTR = 0x24,
};

namespace cr1 {
constexpr uint32_t PE = 1u << 0, SMBUS = 1u << 1, SMBTYPE = 1u << 3, ENARP = 1u << 4, ENPEC = 1u << 5, ENGC = 1u << 6,
                   NOSTRETCH = 1u << 7, START = 1u << 8, STOP = 1u << 9, ACK = 1u << 10, POS = 1u << 11, PEC = 1u << 12,
                   ALERT = 1u << 13, SWRST = 1u << 15;
constexpr uint32_t WRITABLE = PE | SMBUS | SMBTYPE | ENARP | ENPEC | ENGC | NOSTRETCH | START | STOP | ACK | POS | PEC |
                              ALERT | SWRST;  // bits 2, 14 and 16..31 reserved
// The SMBus, packet error checking and the slave's options: the block is a
// master only.
constexpr Field kUnmodelled[] = {{"SMBUS", SMBUS}, {"SMBTYPE", SMBTYPE}, {"ENARP", ENARP},
                                 {"ENPEC", ENPEC}, {"ENGC", ENGC},       {"NOSTRETCH", NOSTRETCH},
                                 {"PEC", PEC},     {"ALERT", ALERT},     {nullptr, 0}};
/// What PE = 0 clears (RM0090: START, STOP, ACK and PEC are cleared by hardware when PE = 0).
constexpr uint32_t CLEARED_OFF = START | STOP | ACK | PEC;
}  // namespace cr1
namespace cr2 {
constexpr uint32_t FREQ = 0x3Fu, ITERREN = 1u << 8, ITEVTEN = 1u << 9, ITBUFEN = 1u << 10, DMAEN = 1u << 11,
                   LAST = 1u << 12;
constexpr uint32_t WRITABLE = FREQ | ITERREN | ITEVTEN | ITBUFEN | DMAEN | LAST;  // bits 6, 7, 13..31 reserved
constexpr uint32_t kMinMhz = 2, kMaxMhz = 42;  // FREQ's allowed range (50 MHz on the F42x is not this chip's)
}  // namespace cr2
namespace oar1 {
constexpr uint32_t ADD = 0x3FFu, KEEP_SET = 1u << 14, ADDMODE = 1u << 15;
constexpr uint32_t WRITABLE = ADD | KEEP_SET | ADDMODE;
// The own address is a slave's.
constexpr Field kUnmodelled[] = {{"ADD", ADD}, {"ADDMODE", ADDMODE}, {nullptr, 0}};
}  // namespace oar1
namespace oar2 {
constexpr uint32_t ENDUAL = 1u << 0, ADD2 = 0xFEu;
constexpr uint32_t WRITABLE = ENDUAL | ADD2;
constexpr Field kUnmodelled[] = {{"ENDUAL", ENDUAL}, {"ADD2", ADD2}, {nullptr, 0}};
}  // namespace oar2
namespace sr1 {
constexpr uint32_t SB = 1u << 0, ADDR = 1u << 1, BTF = 1u << 2, ADD10 = 1u << 3, STOPF = 1u << 4, RXNE = 1u << 6,
                   TXE = 1u << 7, BERR = 1u << 8, ARLO = 1u << 9, AF = 1u << 10, OVR = 1u << 11, PECERR = 1u << 12,
                   TIMEOUT = 1u << 14, SMBALERT = 1u << 15;
constexpr uint32_t ERRORS = BERR | ARLO | AF | OVR | PECERR | TIMEOUT | SMBALERT;  // rc_w0
constexpr uint32_t EVENTS = SB | ADDR | ADD10 | STOPF | BTF;
}  // namespace sr1
namespace sr2 {
constexpr uint32_t MSL = 1u << 0, BUSY = 1u << 1, TRA = 1u << 2;
}
namespace ccr {
constexpr uint32_t CCR = 0xFFFu, DUTY = 1u << 14, FS = 1u << 15;
constexpr uint32_t WRITABLE = CCR | DUTY | FS;  // bits 12, 13 and 16..31 reserved
// The manual's least CCR: 0x04 in standard mode, 0x01 in fast mode.
constexpr uint32_t kMinStandard = 4, kMinFast = 1;
}  // namespace ccr
namespace trise {
constexpr uint32_t TRISE = 0x3Fu, RESET = 0x0002u;
}
namespace fltr {
constexpr uint32_t DNF = 0xFu, ANOFF = 1u << 4, WRITABLE = DNF | ANOFF;
// The noise filters change nothing on lines without noise.
constexpr Field kUnmodelled[] = {{"DNF", DNF}, {"ANOFF", ANOFF}, {nullptr, 0}};
}  // namespace fltr

constexpr const char *kSignalNames[] = {"SCL", "SDA", "SMBA", "DMA_RX", "DMA_TX", "DMA_EOT_1"};

// SCL's rise on the board: 4.7 kOhm pull-ups on some 60 pF of line and
// pins, 0.85 RC (the I2C-bus standard's 30 % to 70 % rise).
constexpr uint64_t kRisePs = 250000;
constexpr unsigned kBitsPerByte = 9;  // eight data bits and the acknowledge
constexpr uint8_t kRead = 1;          // the address byte's R/W bit

}  // namespace

class I2c : public TimedTableModel<I2c> {
 public:
  enum Signal : unsigned { kScl, kSda, kSmba, kDmaRx, kDmaTx, kDmaEot1 };

  explicit I2c(const ModelArgs &args)
      : TimedTableModel(args),
        cr1_(reg(CR1)),
        cr2_(reg(CR2)),
        sr1_(reg(SR1)),
        sr2_(reg(SR2)),
        ccr_(reg(CCR)),
        trise_(reg(TRISE)) {
    reset();
  }

  void reset() override {
    TableModel::reset();
    phase_ = Phase::Idle;
    end_ = loss_at_ = kNever;
    start_pending_ = stop_pending_ = false;
    dr_ = shift_ = 0;
    dr_full_ = shift_full_ = false;
    sr1_read_ = false;
    nack_next_ = last_nacked_ = false;
    pins_dirty_ = true;
    warned_freq_ = false;
  }

  uint32_t read(uint32_t offset, unsigned size, uint64_t cycle) override {
    const uint32_t v = TimedTableModel::read(offset, size, cycle);
    updateRequests(cycle);
    return v;
  }
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override {
    TimedTableModel::write(offset, size, value, cycle);
    updateRequests(cycle);
  }

  void advance(uint64_t cycle) override {
    for (;;) {
      const uint64_t next = std::min(end_, loss_at_);
      if (next > cycle) return;
      if (loss_at_ == next) {
        loseArbitration(next);
      } else {
        end_ = kNever;
        phaseEnded(next);
      }
      updateRequests(next);
    }
  }
  uint64_t nextEvent() const override { return std::min(end_, loss_at_); }

  bool irqLevel(unsigned line) const override {
    if (line == 1) return (cr2_ & cr2::ITERREN) && (sr1_ & sr1::ERRORS);
    if (!(cr2_ & cr2::ITEVTEN)) return false;
    return (sr1_ & sr1::EVENTS) || ((cr2_ & cr2::ITBUFEN) && (sr1_ & (sr1::TXE | sr1::RXNE)));
  }

  SignalNames signalNames() const override { return SignalNames{kSignalNames, std::size(kSignalNames)}; }
  PinDrive signalAtReset(unsigned signal) const override {
    // The lines are open drain: the block lets them go high (a push-pull
    // pin drives them high).
    return signal == kScl || signal == kSda ? PinDrive{true, true} : PinDrive{};
  }
  void watchChanged(unsigned, uint64_t) override { pins_dirty_ = true; }
  void signalChanged(unsigned signal, bool level, uint64_t cycle) override {
    if (signal == kSda) sdaChanged(level, cycle);
    if (signal == kScl || signal == kSda) busLinesChanged(cycle);
  }
  void signalPulsed(unsigned signal, uint64_t) override {
    // The DMA's EOT_1, as it takes the last byte but one: with LAST the byte
    // after it, the one coming in now, is not acknowledged (RM0090, DMA
    // requests in master receiver mode).
    if (signal == kDmaEot1 && (cr2_ & cr2::LAST)) nack_next_ = true;
  }

 private:
  friend struct RegisterTable<I2c>;

  enum class Phase : uint8_t {
    Idle,          // not the master
    Start,         // the START condition going out
    WaitAddress,   // SB: SCL held low until the address is written
    Address,       // the address byte going out
    AddressHeld,   // ADDR: SCL held low until SR1 and SR2 are read
    Transmit,      // a data byte going out
    TransmitHeld,  // the shift register empty: SCL held low until DR is written
    Receive,       // a data byte coming in
    ReceiveHeld,   // BTF: DR and the shift register full, SCL held low until DR is read
    Held,          // after AF, or a byte read without an acknowledge: SCL low until STOP or START
    Stop,          // the STOP condition going out
  };

  bool on() const { return (cr1_ & cr1::PE) && !(cr1_ & cr1::SWRST); }
  bool master() const { return sr2_ & sr2::MSL; }

  // ---- SCL's timing (RM0090, I2C_CCR and I2C_TRISE), in core cycles
  uint64_t pclk() const { return uint64_t{1} << host_.clockShift(block_.bus); }
  uint64_t lowCycles() const {
    const uint64_t c = std::max<uint32_t>(ccr_ & ccr::CCR, (ccr_ & ccr::FS) ? ccr::kMinFast : ccr::kMinStandard);
    if (!(ccr_ & ccr::FS)) return c * pclk();
    return ((ccr_ & ccr::DUTY) ? 16 : 2) * c * pclk();
  }
  uint64_t highCycles() const {
    const uint64_t c = std::max<uint32_t>(ccr_ & ccr::CCR, (ccr_ & ccr::FS) ? ccr::kMinFast : ccr::kMinStandard);
    const uint64_t high = ((ccr_ & ccr::FS) && (ccr_ & ccr::DUTY) ? 9 : 1) * c * pclk();
    // TRISE - 1 PCLK1 periods of the rise count into the high time; a
    // longer rise lengthens it.
    const uint64_t rise = kRisePs * host_.coreHz() / 1000000000000ull;
    const uint64_t covered = ((trise_ & trise::TRISE) > 0 ? (trise_ & trise::TRISE) - 1 : 0) * pclk();
    return high + (rise > covered ? rise - covered : 0);
  }
  uint64_t bitCycles() const { return lowCycles() + highCycles(); }
  /// When bit k (0 the first) of the byte from `start` is sampled: SCL's
  /// high phase, in its middle.
  uint64_t sampleAt(uint64_t start, unsigned k) const {
    return start + k * bitCycles() + lowCycles() + highCycles() / 2;
  }

  // ---- the lines
  const MasterPins &pins() {
    if (pins_dirty_) {
      pins_.clock = host_.signalPins(block_, kScl);
      pins_.out = host_.signalPins(block_, kSda);
      pins_dirty_ = false;
    }
    return pins_;
  }
  /// A line's level: its pin's, high when no pin carries it (nothing
  /// reaches it, nothing holds it).
  bool lineHigh(unsigned signal) {
    const std::vector<Pin> &p = signal == kScl ? pins().clock : pins().out;
    return p.empty() || host_.signalInput(block_, signal);
  }
  bool busFree() { return lineHigh(kScl) && lineHigh(kSda); }
  /// SCL's level at `cycle` during the byte from byte_start_ (low, then high
  /// each bit); high outside bytes unless held.
  bool sclHighAt(uint64_t cycle) const {
    if (cycle < byte_start_) return false;
    return (cycle - byte_start_) % bitCycles() >= lowCycles();
  }
  bool inByte() const { return phase_ == Phase::Address || phase_ == Phase::Transmit || phase_ == Phase::Receive; }
  bool transmitting() const { return phase_ == Phase::Address || phase_ == Phase::Transmit; }

  /// A START waiting for a free bus goes once it is.
  void busLinesChanged(uint64_t cycle) {
    if (!master() && (cr1_ & cr1::START) && on() && phase_ == Phase::Idle && busFree())
      begin(Phase::Start, cycle, bitCycles());
  }
  void sdaChanged(bool level, uint64_t cycle) {
    if (!master() || !inByte()) return;
    // An edge while SCL is high inside a byte: a START or STOP out of place.
    if (sclHighAt(cycle)) sr1_ |= sr1::BERR;
    sda_edges_.push_back({cycle, level});
    if (transmitting()) planLoss(cycle);
  }
  /// The level SDA had at `cycle` in the byte from its start, as the outside
  /// leaves it (the devices' bits aside).
  bool sdaHighAt(uint64_t cycle) const {
    bool level = sda_at_start_;
    for (const auto &e : sda_edges_)
      if (e.first <= cycle) level = e.second;
    return level;
  }
  /// The first bit the master sends as 1 while SDA is held low from `from`
  /// on: arbitration is lost there (RM0090, ARLO).
  void planLoss(uint64_t from) {
    loss_at_ = kNever;
    if (sdaHighAt(from)) return;
    for (unsigned k = 0; k < 8; ++k) {
      const uint64_t at = sampleAt(byte_start_, k);
      if (at >= from && ((byte_ >> (7 - k)) & 1u)) {
        loss_at_ = at;
        return;
      }
    }
  }
  void loseArbitration(uint64_t cycle) {
    loss_at_ = kNever;
    end_ = kNever;
    sr1_ |= sr1::ARLO;
    // The block turns slave; the bus is the other master's.
    sr2_ &= ~(sr2::MSL | sr2::TRA);
    phase_ = Phase::Idle;
    start_pending_ = stop_pending_ = false;
    busLinesChanged(cycle);
  }

  // ---- the master's phases
  void begin(Phase p, uint64_t cycle, uint64_t duration) {
    phase_ = p;
    end_ = cycle + duration;
  }
  void startByte(Phase p, uint8_t byte, uint64_t cycle) {
    byte_ = byte;
    byte_start_ = cycle;
    sda_at_start_ = lineHigh(kSda);
    sda_edges_.clear();
    begin(p, cycle, kBitsPerByte * bitCycles());
    if (p != Phase::Receive) planLoss(cycle);
  }
  /// The start of the next byte to receive: the device's byte now, the
  /// acknowledge POS asks for settled now or at the byte's end.
  void startReceive(uint64_t cycle) {
    ack_at_start_ = (cr1_ & cr1::ACK) != 0;
    const uint8_t byte = host_.serialBuses() ? host_.serialBuses()->i2cRead(pins(), cycle) : 0xFF;
    startByte(Phase::Receive, byte, cycle);
  }
  /// The byte after one received: none after a byte the master did not
  /// acknowledge (it ends the read; SCL held low until a STOP or START).
  void nextReceive(uint64_t cycle) {
    if (last_nacked_) {
      phase_ = Phase::Held;
    } else {
      startReceive(cycle);
    }
  }
  /// After a byte, or when the software lets SCL go: a STOP or START asked
  /// for comes first.
  bool pendingCondition(uint64_t cycle) {
    if (stop_pending_) {
      stop_pending_ = false;
      begin(Phase::Stop, cycle, bitCycles());
      return true;
    }
    if (start_pending_) {
      start_pending_ = false;
      begin(Phase::Start, cycle, bitCycles());
      return true;
    }
    return false;
  }

  void phaseEnded(uint64_t cycle) {
    SerialBuses *buses = host_.serialBuses();
    switch (phase_) {
      case Phase::Start:
        cr1_ &= ~cr1::START;
        sr1_ = (sr1_ | sr1::SB) & ~(sr1::TXE | sr1::BTF);
        sr2_ = (sr2_ | sr2::MSL | sr2::BUSY) & ~sr2::TRA;
        sr1_read_ = false;
        phase_ = Phase::WaitAddress;
        if (buses) buses->i2cStart(pins(), cycle);
        if (stop_pending_) pendingCondition(cycle);
        break;
      case Phase::Address: {
        const bool ack = (buses && buses->i2cAddress(pins(), byte_, cycle)) || !sdaHighAt(sampleAt(byte_start_, 8));
        if (!(byte_ & kRead)) sr2_ |= sr2::TRA;
        if (ack) {
          sr1_ |= sr1::ADDR;
          phase_ = Phase::AddressHeld;
        } else {
          sr1_ |= sr1::AF;  // RM0090: no acknowledge after the address's ninth clock
          phase_ = Phase::Held;
          pendingCondition(cycle);
        }
        break;
      }
      case Phase::Transmit: {
        const bool ack = (buses && buses->i2cWrite(pins(), byte_, cycle)) || !sdaHighAt(sampleAt(byte_start_, 8));
        if (!ack) {
          sr1_ |= sr1::AF;
          phase_ = Phase::Held;
          pendingCondition(cycle);
          break;
        }
        if (pendingCondition(cycle)) break;
        if (dr_full_) {
          dr_full_ = false;
          sr1_ |= sr1::TXE;
          startByte(Phase::Transmit, dr_, cycle);
        } else {
          sr1_ |= sr1::BTF;  // the byte gone and DR empty: SCL held low
          phase_ = Phase::TransmitHeld;
        }
        break;
      }
      case Phase::Receive: {
        // Bits sampled while SDA is held low from outside read 0.
        uint8_t byte = byte_;
        for (unsigned k = 0; k < 8; ++k)
          if (!sdaHighAt(sampleAt(byte_start_, k))) byte = static_cast<uint8_t>(byte & ~(1u << (7 - k)));
        // POS = 1: ACK as it was when this byte began (it was meant for the
        // byte then next); POS = 0: ACK as it is now. LAST after EOT_1: no
        // acknowledge.
        const bool ack = ((cr1_ & cr1::POS) ? ack_at_start_ : (cr1_ & cr1::ACK) != 0) && !nack_next_;
        nack_next_ = false;
        if (buses) buses->i2cReadAcknowledge(pins(), ack);
        last_nacked_ = !ack;
        if (sr1_ & sr1::RXNE) {
          shift_ = byte;
          shift_full_ = true;
          sr1_ |= sr1::BTF;  // both full: SCL held low until DR is read
          phase_ = Phase::ReceiveHeld;
          break;
        }
        dr_ = byte;
        sr1_ |= sr1::RXNE;
        if (!pendingCondition(cycle)) nextReceive(cycle);
        break;
      }
      case Phase::Stop:
        cr1_ &= ~cr1::STOP;
        sr2_ &= ~(sr2::MSL | sr2::TRA);
        phase_ = Phase::Idle;
        sr1_ &= ~(sr1::TXE | sr1::BTF);  // cleared by a STOP, as by a START
        nack_next_ = false;
        if (buses) buses->i2cStop(pins(), cycle);
        busLinesChanged(cycle);
        break;
      default: break;
    }
  }

  void updateRequests(uint64_t cycle) {
    const bool dma = cr2_ & cr2::DMAEN;
    host_.driveSignal(block_, kDmaTx, true, dma && (sr1_ & sr1::TXE), cycle);
    host_.driveSignal(block_, kDmaRx, true, dma && (sr1_ & sr1::RXNE), cycle);
  }

  void warnFrequency() {
    const uint32_t freq = cr2_ & cr2::FREQ;
    const uint32_t pclk_mhz = host_.coreHz() / static_cast<uint32_t>(pclk()) / 1000000;
    if (warned_freq_ || (freq == pclk_mhz && freq >= cr2::kMinMhz && freq <= cr2::kMaxMhz)) return;
    warned_freq_ = true;
    warnRegister("CR2.FREQ is " + std::to_string(freq) + " MHz where PCLK1 runs at " + std::to_string(pclk_mhz) +
                 " MHz (FREQ gives the block's own timings: 2 to 42, the bus clock in MHz); SCL still runs from "
                 "CCR and the real clock");
  }

  // ---- the register hooks
  void cr1Written(const RegisterAccess &a, uint32_t old, uint32_t) {
    if (cr1_ & cr1::SWRST) {
      // Under reset: every register at its reset value but SWRST.
      TableModel::reset();
      reset();
      cr1_ = cr1::SWRST;
      return;
    }
    if (!(cr1_ & cr1::PE)) {
      if (old & cr1::PE) {
        phase_ = Phase::Idle;
        end_ = loss_at_ = kNever;
        sr1_ = 0;
        sr2_ = 0;
        dr_full_ = shift_full_ = false;
        start_pending_ = stop_pending_ = false;
      }
      cr1_ &= ~cr1::CLEARED_OFF;
      busLinesChanged(a.cycle);
      return;
    }
    if (!(old & cr1::PE)) warnFrequency();
    if ((cr1_ & cr1::START) && !(old & cr1::START)) requestStart(a.cycle);
    if ((cr1_ & cr1::STOP) && !(old & cr1::STOP)) requestStop(a.cycle);
  }
  void requestStart(uint64_t cycle) {
    if (!master()) {
      // A START waits for a free bus (BUSY clear).
      busLinesChanged(cycle);
      return;
    }
    // A repeated START after the byte under way, or now where SCL is held.
    if (inByte() || phase_ == Phase::Start || phase_ == Phase::Stop) {
      start_pending_ = true;
    } else {
      begin(Phase::Start, cycle, bitCycles());
    }
  }
  void requestStop(uint64_t cycle) {
    if (!master()) {
      if (phase_ != Phase::Start) cr1_ &= ~cr1::STOP;
      if (phase_ == Phase::Start) stop_pending_ = true;
      return;
    }
    if (inByte() || phase_ == Phase::Start || phase_ == Phase::Stop) {
      stop_pending_ = phase_ != Phase::Stop;
    } else {
      begin(Phase::Stop, cycle, bitCycles());
    }
  }
  uint32_t sr1Read(const RegisterAccess &) {
    sr1_read_ = true;
    return sr1_;
  }
  uint32_t sr2Read(const RegisterAccess &a) {
    // BUSY: the master's from its START to its STOP, otherwise SDA or SCL
    // low (still updated with PE = 0).
    if (!master()) sr2_ = busFree() ? sr2_ & ~sr2::BUSY : sr2_ | sr2::BUSY;
    // ADDR clears by a read of SR1 then SR2 (its value is what SR2 held).
    const uint32_t value = sr2_;
    if (sr1_read_ && (sr1_ & sr1::ADDR)) {
      sr1_ &= ~sr1::ADDR;
      addressCleared(a.cycle);
    }
    sr1_read_ = false;
    return value;
  }
  void addressCleared(uint64_t cycle) {
    if (phase_ != Phase::AddressHeld) return;
    if (pendingCondition(cycle)) return;
    if (sr2_ & sr2::TRA) {
      sr1_ |= sr1::TXE;
      if (dr_full_) {
        dr_full_ = false;
        startByte(Phase::Transmit, dr_, cycle);
      } else {
        phase_ = Phase::TransmitHeld;
      }
    } else {
      startReceive(cycle);
    }
  }
  uint32_t drRead(const RegisterAccess &a) {
    const uint8_t value = dr_;
    sr1_ &= ~sr1::BTF;
    if (shift_full_) {
      // The byte waiting in the shift register moves up; RXNE stays.
      dr_ = shift_;
      shift_full_ = false;
      if (phase_ == Phase::ReceiveHeld && !pendingCondition(a.cycle)) nextReceive(a.cycle);
    } else {
      sr1_ &= ~sr1::RXNE;
    }
    return value;
  }
  void drWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
    const uint8_t byte = static_cast<uint8_t>(written);
    sr1_ &= ~sr1::BTF;
    if (phase_ == Phase::WaitAddress) {
      // SB clears by a read of SR1 then this write; the address goes out.
      if (sr1_read_) sr1_ &= ~sr1::SB;
      sr1_read_ = false;
      startByte(Phase::Address, byte, a.cycle);
      return;
    }
    dr_ = byte;
    if (phase_ == Phase::TransmitHeld) {
      startByte(Phase::Transmit, byte, a.cycle);  // DR empty again at once: TXE stays
      return;
    }
    dr_full_ = true;
    sr1_ &= ~sr1::TXE;
  }

  uint32_t &cr1_, &cr2_, &sr1_, &sr2_, &ccr_, &trise_;
  Phase phase_ = Phase::Idle;
  uint64_t end_ = kNever;      // the phase's end
  uint64_t loss_at_ = kNever;  // arbitration lost there
  bool start_pending_ = false, stop_pending_ = false;
  uint8_t dr_ = 0, shift_ = 0;
  bool dr_full_ = false, shift_full_ = false;
  bool sr1_read_ = false;  // SR1 read since SB or ADDR set (their clearing sequences)
  // The byte on the bus.
  uint8_t byte_ = 0;
  uint64_t byte_start_ = 0;
  bool sda_at_start_ = true;
  std::vector<std::pair<uint64_t, bool>> sda_edges_;
  bool ack_at_start_ = false;
  bool last_nacked_ = false;  // the last byte received went without an acknowledge
  bool nack_next_ = false;    // LAST: EOT_1 came, the byte coming in gets no acknowledge
  MasterPins pins_;
  bool pins_dirty_ = true;
  bool warned_freq_ = false;
};

// DR is the data register and the shift register's window; SR1's error
// flags clear by writing 0, SR2 is read only.
template <>
struct RegisterTable<I2c> {
  using R = Register<I2c>;
  static constexpr R kRows[] = {
      R(CR1, "CR1").rw(cr1::WRITABLE).unmodelled(cr1::kUnmodelled).onWrite(&I2c::cr1Written),
      R(CR2, "CR2").rw(cr2::WRITABLE),
      R(OAR1, "OAR1").rw(oar1::WRITABLE).unmodelled(oar1::kUnmodelled),
      R(OAR2, "OAR2").rw(oar2::WRITABLE).unmodelled(oar2::kUnmodelled),
      R(DR, "DR").onRead(&I2c::drRead).onWrite(&I2c::drWritten),
      R(SR1, "SR1").w0c(sr1::ERRORS).onRead(&I2c::sr1Read),
      R(SR2, "SR2").onRead(&I2c::sr2Read),
      R(CCR, "CCR").rw(ccr::WRITABLE),
      R(TRISE, "TRISE").reset(trise::RESET).rw(trise::TRISE),
      R(FLTR, "FLTR").rw(fltr::WRITABLE).unmodelled(fltr::kUnmodelled),
  };
};

std::unique_ptr<Model> makeI2c(const ModelArgs &args) { return makeModel<I2c>(args); }

}  // namespace boardsim
