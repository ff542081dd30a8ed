// USART/UART: transmit and receive frames timed from BRR and the port's bus
// clock, with the TXE, TC, RXNE, ORE and IDLE flags and their interrupt.
#pragma once

#include <cstdint>
#include <deque>

#include "models/timed_table_model.h"

namespace boardsim {

class Usart : public TimedTableModel<Usart> {
 public:
  explicit Usart(const ModelArgs &args);
  void reset() override;
  uint32_t read(uint32_t offset, unsigned size, uint64_t cycle) override;
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override;
  void advance(uint64_t cycle) override;
  uint64_t nextEvent() const override;
  bool irqLevel(unsigned line) const override;

  /// Queues a received byte whose start bit begins at `start` (or when the
  /// line is free).
  void receive(uint8_t byte, uint64_t start);
  /// Core cycles of one frame at the current BRR and bus clock.
  uint64_t frameCycles() const;
  /// 1 = USART1 … 6 = USART6.
  int number() const { return number_; }

  // ---- the port's pins: TX is driven (idle high, a frame's bits while it
  // is sent), RX, CK, CTS and RTS are named but not modelled as levels
  // (received bytes arrive through receive()). Then the DMA requests: TX
  // while TXE with CR3.DMAT, RX while RXNE with CR3.DMAR (the port
  // enabled).
  enum Signal : unsigned { kTx, kRx, kCk, kCts, kRts, kDmaTx, kDmaRx };
  SignalNames signalNames() const override;
  PinDrive signalAtReset(unsigned signal) const override;
  std::optional<bool> signalLevel(unsigned signal, uint64_t cycle) const override;
  void watchChanged(unsigned signal, uint64_t cycle) override;

 private:
  friend struct RegisterTable<Usart>;
  uint32_t srRead(const RegisterAccess &a);
  uint32_t drRead(const RegisterAccess &a);
  void drWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void cr1Written(const RegisterAccess &a, uint32_t old, uint32_t written);

  void startNextFrame(uint64_t at);
  /// Drives the DMA request lines from the flags and enables as they are
  /// at `cycle`.
  void updateRequests(uint64_t cycle);
  /// The TX line's level at `cycle`: the frame on the line's bits, high
  /// between frames.
  bool txLevel(uint64_t cycle) const;
  /// The cycle at which bit `k` of the frame on the line starts (k = 0 the
  /// start bit, then the data bits, then the stop bits).
  uint64_t txEdge(unsigned k) const;
  /// Plans an event per bit edge after `cycle` while TX is watched.
  void planTxEdges(uint64_t cycle);
  uint8_t stopHalfBits() const;
  bool clocked() const { return host_.clocked(block_); }

  int number_;
  uint32_t &sr_, &brr_, &cr1_, &cr2_, &cr3_;  // words of the table
  bool dma_tx_ = false, dma_rx_ = false;      // the request lines as last driven
  uint8_t tdr_ = 0, rdr_ = 0, shift_ = 0;
  bool tdr_full_ = false;
  uint64_t tx_end_ = kNever;  // end of the frame in the shift register
  UartByte tx_frame_;         // the frame on the TX line, while tx_on_line_
  bool tx_on_line_ = false;
  unsigned tx_next_edge_ = 0;  // its next bit edge to drive, while watched
  uint64_t tx_edge_at_ = kNever;
  bool sr_read_with_errors_ = false;
  bool sr_read_with_tc_ = false;
  struct RxFrame {
    uint8_t byte;
    uint64_t start;
  };
  std::deque<RxFrame> rx_queue_;
  uint64_t rx_end_ = kNever;
  uint8_t rx_byte_ = 0;
  uint64_t rx_line_free_ = 0;
  // IDLE: the line idle for a frame after a received frame, once per frame
  // received (RXNE set since the last idle line).
  uint64_t idle_at_ = kNever;
  bool idle_armed_ = false;
};

}  // namespace boardsim
