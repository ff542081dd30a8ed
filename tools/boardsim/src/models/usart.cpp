// USART registers (RM0090, universal synchronous asynchronous receiver
// transmitter) and frame timing.
#include "models/usart.h"

#include <algorithm>
#include <iterator>

#include "chip/chip.h"
#include "chip/memory_map.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { SR = 0x00, DR = 0x04, BRR = 0x08, CR1 = 0x0C, CR2 = 0x10, CR3 = 0x14, GTPR = 0x18 };

namespace sr {
constexpr uint32_t PE = 1u << 0, FE = 1u << 1, NF = 1u << 2, ORE = 1u << 3, IDLE = 1u << 4, RXNE = 1u << 5,
                   TC = 1u << 6, TXE = 1u << 7, LBD = 1u << 8, CTS = 1u << 9;
/// Cleared by a read of SR followed by a read of DR.
constexpr uint32_t READ_CLEARED = PE | FE | NF | ORE | IDLE;
/// Cleared by writing 0 (rc_w0); the others are read-only.
constexpr uint32_t WRITE_CLEARED = RXNE | TC | LBD | CTS;
constexpr uint32_t RESET = TXE | TC;
}  // namespace sr
namespace dr {
constexpr uint32_t DR = 0x1FFu;
}
namespace brr {
constexpr uint32_t DIV_FRACTION = 0xFu, DIV_MANTISSA_POS = 4, WRITABLE = 0xFFFFu;  // bits 16..31 reserved
}
namespace cr1 {
constexpr uint32_t SBK = 1u << 0, RWU = 1u << 1, RE = 1u << 2, TE = 1u << 3, IDLEIE = 1u << 4, RXNEIE = 1u << 5,
                   TCIE = 1u << 6, TXEIE = 1u << 7, PEIE = 1u << 8, PS = 1u << 9, PCE = 1u << 10, WAKE = 1u << 11,
                   M = 1u << 12, UE = 1u << 13, OVER8 = 1u << 15;
constexpr uint32_t WRITABLE = SBK | RWU | RE | TE | IDLEIE | RXNEIE | TCIE | TXEIE | PEIE | PS | PCE | WAKE | M | UE |
                              OVER8;  // bit 14 and bits 16..31 reserved
// No break frame, no mute mode, no parity: frames carry the data bits as
// written and are all received.
constexpr Field kUnmodelled[] = {{"SBK", SBK}, {"RWU", RWU}, {"WAKE", WAKE}, {"PCE", PCE}, {"PS", PS}, {nullptr, 0}};
}  // namespace cr1
namespace cr2 {
constexpr uint32_t ADD = 0xFu, LBDL = 1u << 5, LBDIE = 1u << 6, LBCL = 1u << 8, CPHA = 1u << 9, CPOL = 1u << 10,
                   CLKEN = 1u << 11, STOP_POS = 12, STOP = 3u << STOP_POS, LINEN = 1u << 14;
// Bits 4, 7 and 15..31 reserved.
constexpr uint32_t WRITABLE = ADD | LBDL | LBDIE | LBCL | CPHA | CPOL | CLKEN | STOP | LINEN;
/// STOP: the stop bits of a frame, in half bits (1, 0.5, 2, 1.5 stop bits).
constexpr uint8_t kStopHalfBits[4] = {2, 1, 4, 3};
// Asynchronous frames only: no address mark, no LIN break, no clock pin.
constexpr Field kUnmodelled[] = {{"ADD", ADD},   {"LBDL", LBDL},   {"LBDIE", LBDIE}, {"LBCL", LBCL}, {"CPHA", CPHA},
                                 {"CPOL", CPOL}, {"CLKEN", CLKEN}, {"LINEN", LINEN}, {nullptr, 0}};
}  // namespace cr2
namespace cr3 {
constexpr uint32_t EIE = 1u << 0, IREN = 1u << 1, IRLP = 1u << 2, HDSEL = 1u << 3, NACK = 1u << 4, SCEN = 1u << 5,
                   DMAR = 1u << 6, DMAT = 1u << 7, RTSE = 1u << 8, CTSE = 1u << 9, CTSIE = 1u << 10, ONEBIT = 1u << 11;
constexpr uint32_t WRITABLE =
    EIE | IREN | IRLP | HDSEL | NACK | SCEN | DMAR | DMAT | RTSE | CTSE | CTSIE | ONEBIT;  // bits 12..31 reserved
// All but the DMA requests: no error interrupt of its own, IrDA, half
// duplex, smartcard, hardware flow control or one-bit sampling.
constexpr Field kUnmodelled[] = {{"EIE", EIE},     {"IREN", IREN},     {"IRLP", IRLP}, {"HDSEL", HDSEL},
                                 {"NACK", NACK},   {"SCEN", SCEN},     {"RTSE", RTSE}, {"CTSE", CTSE},
                                 {"CTSIE", CTSIE}, {"ONEBIT", ONEBIT}, {nullptr, 0}};
}  // namespace cr3
namespace gtpr {
constexpr uint32_t PSC = 0xFFu, GT = 0xFFu << 8, WRITABLE = PSC | GT;
// The prescaler and guard time of IrDA and smartcard modes, not modelled.
constexpr Field kUnmodelled[] = {{"PSC", PSC}, {"GT", GT}, {nullptr, 0}};
}  // namespace gtpr

constexpr uint32_t kStartBits = 1;
constexpr uint32_t kMinBrr = 16;  // USARTDIV below 1 is not allowed; BRR 0 would stop time

}  // namespace

// DR's stored word is not used: a read gives the received byte, a write
// queues one for the transmitter (two registers behind one address).
template <>
struct RegisterTable<Usart> {
  static constexpr Register<Usart> kRows[] = {
      Register<Usart>(SR, "SR").reset(sr::RESET).w0c(sr::WRITE_CLEARED).onRead(&Usart::srRead),
      Register<Usart>(DR, "DR").onRead(&Usart::drRead).onWrite(&Usart::drWritten),
      Register<Usart>(BRR, "BRR").rw(brr::WRITABLE),
      Register<Usart>(CR1, "CR1").rw(cr1::WRITABLE).unmodelled(cr1::kUnmodelled).onWrite(&Usart::cr1Written),
      Register<Usart>(CR2, "CR2").rw(cr2::WRITABLE).unmodelled(cr2::kUnmodelled),
      Register<Usart>(CR3, "CR3").rw(cr3::WRITABLE).unmodelled(cr3::kUnmodelled),
      Register<Usart>(GTPR, "GTPR").rw(gtpr::WRITABLE).unmodelled(gtpr::kUnmodelled),
  };
};

namespace {
constexpr const char *kSignalNames[] = {"TX", "RX", "CK", "CTS", "RTS", "DMA_TX", "DMA_RX"};
}  // namespace

SignalNames Usart::signalNames() const { return SignalNames{kSignalNames, std::size(kSignalNames)}; }

PinDrive Usart::signalAtReset(unsigned signal) const {
  // TX idles high; the other lines are inputs or not driven.
  return signal == kTx ? PinDrive{true, true} : PinDrive{};
}

uint64_t Usart::txEdge(unsigned k) const {
  // Bits of one length; the stop bits may be half bits, so the frame is
  // counted in half bits.
  const uint64_t half_bits = 2u * (kStartBits + tx_frame_.data_bits) + tx_frame_.stop_half_bits;
  return tx_frame_.cycle + uint64_t{tx_frame_.frame_cycles} * 2u * k / half_bits;
}

bool Usart::txLevel(uint64_t cycle) const {
  if (!tx_on_line_ || cycle < tx_frame_.cycle || cycle >= tx_frame_.cycle + tx_frame_.frame_cycles) return true;
  unsigned k = 0;
  const unsigned stop = 1u + tx_frame_.data_bits;
  while (k < stop && txEdge(k + 1) <= cycle) ++k;
  if (k == 0) return false;                 // start bit
  if (k == stop) return true;               // stop bits
  if (k > 8) return false;                  // a ninth data bit is 0
  return (tx_frame_.byte >> (k - 1)) & 1u;  // LSB first
}

void Usart::planTxEdges(uint64_t cycle) {
  tx_edge_at_ = kNever;
  if (!tx_on_line_ || !host_.signalWatched(block_, kTx)) return;
  const unsigned edges = 2u + tx_frame_.data_bits;  // the start bit's, each data bit's, the stop bits'
  for (tx_next_edge_ = 0; tx_next_edge_ < edges && txEdge(tx_next_edge_) < cycle; ++tx_next_edge_) {}
  if (tx_next_edge_ < edges) tx_edge_at_ = txEdge(tx_next_edge_);
}

std::optional<bool> Usart::signalLevel(unsigned signal, uint64_t cycle) const {
  if (signal != kTx) return std::nullopt;
  return txLevel(cycle);
}

void Usart::watchChanged(unsigned signal, uint64_t cycle) {
  if (signal != kTx) return;
  // Watched from now on: the line's level now, then its edges; no longer
  // watched: idle high as seen from outside, reads answered by txLevel().
  const bool watched = host_.signalWatched(block_, kTx);
  host_.driveSignal(block_, kTx, true, watched ? txLevel(cycle) : true, cycle);
  if (watched) {
    planTxEdges(cycle + 1);
  } else {
    tx_edge_at_ = kNever;
  }
}

std::unique_ptr<Model> makeUsart(const ModelArgs &args) {
  return makePart<Usart>(args, [](ChipParts &p, Usart &m) {
    if (m.number() >= 1) p.usart[static_cast<size_t>(m.number() - 1)] = &m;
  });
}

Usart::Usart(const ModelArgs &args)
    : TimedTableModel(args),
      number_(parseUart(args.block.name)),
      sr_(reg(SR)),
      brr_(reg(BRR)),
      cr1_(reg(CR1)),
      cr2_(reg(CR2)),
      cr3_(reg(CR3)) {
  reset();
}

void Usart::reset() {
  TableModel::reset();
  tdr_ = rdr_ = shift_ = 0;
  tdr_full_ = false;
  tx_end_ = kNever;
  sr_read_with_errors_ = sr_read_with_tc_ = false;
  tx_on_line_ = false;
  tx_edge_at_ = kNever;
  rx_queue_.clear();
  rx_end_ = kNever;
  rx_line_free_ = 0;
  idle_at_ = kNever;
  idle_armed_ = false;
  dma_tx_ = dma_rx_ = false;  // the chip releases the lines at a reset
}

void Usart::updateRequests(uint64_t cycle) {
  // A request stands while its flag does: the DMA's own access (a DR write
  // clears TXE, a DR read RXNE) takes it away.
  const bool on = (cr1_ & cr1::UE) && clocked();
  const bool tx = on && (cr3_ & cr3::DMAT) && (sr_ & sr::TXE);
  const bool rx = on && (cr3_ & cr3::DMAR) && (sr_ & sr::RXNE);
  if (tx != dma_tx_) {
    dma_tx_ = tx;
    host_.driveSignal(block_, kDmaTx, true, tx, cycle);
  }
  if (rx != dma_rx_) {
    dma_rx_ = rx;
    host_.driveSignal(block_, kDmaRx, true, rx, cycle);
  }
}

uint8_t Usart::stopHalfBits() const { return cr2::kStopHalfBits[(cr2_ & cr2::STOP) >> cr2::STOP_POS]; }

uint64_t Usart::frameCycles() const {
  const uint32_t b = std::max<uint32_t>(brr_, kMinBrr);
  // With OVER8 the fraction's bit 3 is not used and the mantissa counts twice.
  const uint64_t bit_pclk =
      (cr1_ & cr1::OVER8) ? (b >> brr::DIV_MANTISSA_POS) * 8u + (b & (brr::DIV_FRACTION >> 1)) : b;
  const uint64_t half_bits = 2u * (kStartBits + ((cr1_ & cr1::M) ? 9u : 8u)) + stopHalfBits();
  const Bus bus = block_.bus;
  return ((half_bits * bit_pclk) << host_.clockShift(bus)) / 2u;
}

bool Usart::irqLevel(unsigned) const {
  if (!clocked()) return false;
  return ((cr1_ & cr1::TXEIE) && (sr_ & sr::TXE)) || ((cr1_ & cr1::TCIE) && (sr_ & sr::TC)) ||
         ((cr1_ & cr1::RXNEIE) && (sr_ & (sr::RXNE | sr::ORE))) || ((cr1_ & cr1::IDLEIE) && (sr_ & sr::IDLE)) ||
         ((cr1_ & cr1::PEIE) && (sr_ & sr::PE));
}

void Usart::startNextFrame(uint64_t at) {
  if (!tdr_full_ || !(cr1_ & cr1::UE) || !(cr1_ & cr1::TE)) {
    tx_end_ = kNever;
    return;
  }
  shift_ = tdr_;
  tdr_full_ = false;
  sr_ |= sr::TXE;
  tx_end_ = at + frameCycles();
  UartByte b;
  b.byte = shift_;
  b.cycle = at;
  b.frame_cycles = static_cast<uint32_t>(tx_end_ - at);
  b.data_bits = (cr1_ & cr1::M) ? 9 : 8;
  b.stop_half_bits = stopHalfBits();
  host_.serialFrame(number_, b);
  tx_frame_ = b;
  tx_on_line_ = true;
  planTxEdges(at);
}

void Usart::advance(uint64_t cycle) {
  for (;;) {
    // Events in time order: a bit edge on a watched TX line, a frame sent,
    // a frame received, an idle line.
    const uint64_t next = std::min({tx_edge_at_, tx_end_, rx_end_, idle_at_});
    if (next > cycle) return;
    if (tx_edge_at_ == next) {
      host_.driveSignal(block_, kTx, true, txLevel(next), next);
      ++tx_next_edge_;
      tx_edge_at_ = tx_next_edge_ < 2u + tx_frame_.data_bits ? txEdge(tx_next_edge_) : kNever;
      continue;
    }
    if (tx_end_ == next) {
      tx_on_line_ = false;
      if (tdr_full_ && (cr1_ & cr1::UE) && (cr1_ & cr1::TE)) {
        startNextFrame(tx_end_);
      } else {
        tx_end_ = kNever;
        if (sr_ & sr::TXE) sr_ |= sr::TC;
      }
      // A DMA stream served now may write DR (and advance this model) before
      // the next turn of the loop, which looks at the state afresh.
      updateRequests(next);
      continue;
    }
    if (rx_end_ == next) {
      rx_line_free_ = rx_end_;
      rx_end_ = kNever;
      const bool receiving = (cr1_ & cr1::UE) && (cr1_ & cr1::RE) && clocked();
      if (receiving) {
        if (sr_ & sr::RXNE) {
          sr_ |= sr::ORE;  // the new byte is lost, DR keeps the unread one
        } else {
          rdr_ = rx_byte_;
          sr_ |= sr::RXNE;
          idle_armed_ = true;
        }
      }
      if (!rx_queue_.empty()) {
        const RxFrame f = rx_queue_.front();
        rx_queue_.pop_front();
        rx_byte_ = f.byte;
        rx_end_ = std::max(f.start, rx_line_free_) + frameCycles();
      }
      // The line is idle once a frame's time passes without a start bit.
      idle_at_ = kNever;
      if (receiving && idle_armed_) {
        const uint64_t idle = rx_line_free_ + frameCycles();
        const bool next_starts_first = rx_end_ != kNever && rx_end_ - frameCycles() < idle;
        if (!next_starts_first) idle_at_ = idle;
      }
      updateRequests(next);
      continue;
    }
    idle_at_ = kNever;
    if (idle_armed_ && (cr1_ & cr1::UE) && (cr1_ & cr1::RE)) {
      sr_ |= sr::IDLE;
      idle_armed_ = false;
    }
  }
}

void Usart::receive(uint8_t byte, uint64_t start) {
  if (rx_end_ == kNever && rx_queue_.empty()) {
    rx_byte_ = byte;
    rx_end_ = std::max(start, rx_line_free_) + frameCycles();
    // A start bit before the line counted as idle.
    if (idle_at_ != kNever && rx_end_ - frameCycles() < idle_at_) idle_at_ = kNever;
    return;
  }
  rx_queue_.push_back(RxFrame{byte, start});
}

uint64_t Usart::nextEvent() const { return std::min({tx_edge_at_, tx_end_, rx_end_, idle_at_}); }

uint32_t Usart::read(uint32_t offset, unsigned size, uint64_t cycle) {
  const uint32_t value = TimedTableModel::read(offset, size, cycle);
  updateRequests(cycle);
  return value;
}

// APB: the bus delivers whole words (the bridge widens narrower stores).
void Usart::write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) {
  TimedTableModel::write(offset, size, value, cycle);
  updateRequests(cycle);
}

// PE, FE, NF, ORE and IDLE clear by a read of SR then one of DR; TC by a read
// of SR then a write of DR.
uint32_t Usart::srRead(const RegisterAccess &) {
  sr_read_with_errors_ = (sr_ & sr::READ_CLEARED) != 0;
  sr_read_with_tc_ = (sr_ & sr::TC) != 0;
  return sr_;
}

uint32_t Usart::drRead(const RegisterAccess &) {
  sr_ &= ~sr::RXNE;
  if (sr_read_with_errors_) sr_ &= ~sr::READ_CLEARED;
  sr_read_with_errors_ = false;
  return rdr_;
}

void Usart::drWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  if (sr_read_with_tc_) sr_ &= ~sr::TC;
  sr_read_with_tc_ = false;
  tdr_ = static_cast<uint8_t>(written & dr::DR);
  tdr_full_ = true;
  sr_ &= ~sr::TXE;
  if (tx_end_ == kNever) startNextFrame(a.cycle);
}

// Enabling the transmitter sends an idle frame first.
void Usart::cr1Written(const RegisterAccess &a, uint32_t old, uint32_t) {
  const bool was_on = (old & cr1::UE) && (old & cr1::TE);
  const bool on = (cr1_ & cr1::UE) && (cr1_ & cr1::TE);
  if (on && !was_on && tx_end_ == kNever) tx_end_ = a.cycle + frameCycles();
}

}  // namespace boardsim
