// USART/UART: transmit and receive frames timed from BRR and the port's bus
// clock, with the TXE, TC, RXNE and ORE flags and their interrupts.
#include <algorithm>

#include "models.h"

namespace boardsim {
namespace {

constexpr uint32_t kSr = 0x00, kDr = 0x04, kBrr = 0x08, kCr1 = 0x0C, kCr2 = 0x10, kCr3 = 0x14,
                   kGtpr = 0x18;
constexpr uint32_t kPe = 1u << 0, kFe = 1u << 1, kNf = 1u << 2, kOre = 1u << 3, kIdle = 1u << 4,
                   kRxne = 1u << 5, kTc = 1u << 6, kTxe = 1u << 7;
constexpr uint32_t kRe = 1u << 2, kTe = 1u << 3, kIdleie = 1u << 4, kRxneie = 1u << 5,
                   kTcie = 1u << 6, kTxeie = 1u << 7, kPeie = 1u << 8, kM = 1u << 12,
                   kUe = 1u << 13, kOver8 = 1u << 15;

}  // namespace

void Usart::reset() {
  sr_ = kTxe | kTc;
  brr_ = cr1_ = cr2_ = cr3_ = gtpr_ = 0;
  tdr_ = rdr_ = shift_ = 0;
  tdr_full_ = false;
  tx_end_ = kNever;
  sr_read_with_ore_ = sr_read_with_tc_ = false;
  rx_queue_.clear();
  rx_end_ = kNever;
  rx_line_free_ = 0;
  sent.clear();
  reported = 0;
}

int Usart::irq() const {
  static constexpr int kIrq[7] = {0, 37, 38, 39, 52, 53, 71};
  return kIrq[number_];
}

uint64_t Usart::frameCycles() const {
  const uint32_t brr = std::max<uint32_t>(brr_, 16);
  const uint64_t bit_pclk = (cr1_ & kOver8) ? (brr >> 4) * 8u + (brr & 7u) : brr;
  const uint32_t stop = (cr2_ >> 12) & 3u;  // 1, 0.5, 2, 1.5 stop bits
  const uint64_t half_bits = 2u * (1u + ((cr1_ & kM) ? 9u : 8u)) + (stop == 0 ? 2 : stop == 1 ? 1 : stop == 2 ? 4 : 3);
  const int bus = (number_ == 1 || number_ == 6) ? 2 : 1;
  return ((half_bits * bit_pclk) << rcc_.apbShift(bus)) / 2u;
}

bool Usart::irqLevel() const {
  if (!clocked()) return false;
  return ((cr1_ & kTxeie) && (sr_ & kTxe)) || ((cr1_ & kTcie) && (sr_ & kTc)) ||
         ((cr1_ & kRxneie) && (sr_ & (kRxne | kOre))) || ((cr1_ & kIdleie) && (sr_ & kIdle)) ||
         ((cr1_ & kPeie) && (sr_ & kPe));
}

void Usart::startNextFrame(uint64_t at) {
  if (!tdr_full_ || !(cr1_ & kUe) || !(cr1_ & kTe)) {
    tx_end_ = kNever;
    return;
  }
  shift_ = tdr_;
  tdr_full_ = false;
  sr_ |= kTxe;
  tx_end_ = at + frameCycles();
  UartByte b;
  b.byte = shift_;
  b.cycle = at;
  b.frame_cycles = static_cast<uint32_t>(tx_end_ - at);
  b.data_bits = (cr1_ & kM) ? 9 : 8;
  const uint32_t stop = (cr2_ >> 12) & 3u;  // 1, 0.5, 2, 1.5 stop bits
  b.stop_half_bits = static_cast<uint8_t>(stop == 0 ? 2 : stop == 1 ? 1 : stop == 2 ? 4 : 3);
  sent.push_back(b);
}

void Usart::advance(uint64_t now) {
  while (tx_end_ <= now) {
    const uint64_t end = tx_end_;
    if (tdr_full_ && (cr1_ & kUe) && (cr1_ & kTe)) {
      startNextFrame(end);
    } else {
      tx_end_ = kNever;
      if (sr_ & kTxe) sr_ |= kTc;
    }
  }
  while (rx_end_ <= now) {
    rx_line_free_ = rx_end_;
    rx_end_ = kNever;
    if ((cr1_ & kUe) && (cr1_ & kRe) && clocked()) {
      if (sr_ & kRxne) {
        sr_ |= kOre;  // the new byte is lost, DR keeps the unread one
      } else {
        rdr_ = rx_byte_;
        sr_ |= kRxne;
      }
    }
    if (!rx_queue_.empty()) {
      const RxFrame f = rx_queue_.front();
      rx_queue_.pop_front();
      rx_byte_ = f.byte;
      rx_end_ = std::max(f.start, rx_line_free_) + frameCycles();
    }
  }
}

void Usart::receive(uint8_t byte, uint64_t start) {
  if (rx_end_ == kNever && rx_queue_.empty()) {
    rx_byte_ = byte;
    rx_end_ = std::max(start, rx_line_free_) + frameCycles();
    return;
  }
  rx_queue_.push_back(RxFrame{byte, start});
}

uint64_t Usart::nextEvent() const { return std::min(tx_end_, rx_end_); }

uint32_t Usart::read(uint32_t offset, uint64_t now) {
  advance(now);
  if (!clocked()) return 0;
  switch (offset) {
    case kSr:
      sr_read_with_ore_ = (sr_ & (kOre | kNf | kFe | kPe | kIdle)) != 0;
      sr_read_with_tc_ = (sr_ & kTc) != 0;
      return sr_;
    case kDr: {
      sr_ &= ~kRxne;
      if (sr_read_with_ore_) sr_ &= ~(kOre | kNf | kFe | kPe | kIdle);
      sr_read_with_ore_ = false;
      return rdr_;
    }
    case kBrr: return brr_;
    case kCr1: return cr1_;
    case kCr2: return cr2_;
    case kCr3: return cr3_;
    case kGtpr: return gtpr_;
    default: return 0;
  }
}

void Usart::write(uint32_t offset, uint32_t value, uint64_t now) {
  advance(now);
  if (!clocked()) return;
  switch (offset) {
    case kSr:
      // RXNE, TC, LBD and CTS clear by writing 0; the rest is read-only.
      sr_ &= value | ~(kRxne | kTc | (1u << 8) | (1u << 9));
      break;
    case kDr:
      if (sr_read_with_tc_) sr_ &= ~kTc;
      sr_read_with_tc_ = false;
      tdr_ = static_cast<uint8_t>(value);
      tdr_full_ = true;
      sr_ &= ~kTxe;
      if (tx_end_ == kNever) startNextFrame(now);
      break;
    case kBrr: brr_ = value & 0xFFFFu; break;
    case kCr1: {
      const bool was_on = (cr1_ & kUe) && (cr1_ & kTe);
      cr1_ = value & 0xBFFFu;
      const bool on = (cr1_ & kUe) && (cr1_ & kTe);
      // Enabling the transmitter sends an idle frame first.
      if (on && !was_on && tx_end_ == kNever) {
        tx_end_ = now + frameCycles();
      }
      break;
    }
    case kCr2: cr2_ = value & 0x7F7Fu; break;
    case kCr3: cr3_ = value & 0x0FFFu; break;
    case kGtpr: gtpr_ = value & 0xFFFFu; break;
    default: break;
  }
}

}  // namespace boardsim
