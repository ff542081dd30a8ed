// EXTI (RM0090, external interrupt/event controller): 23 lines, each with
// its edge selection, interrupt and event masks, software trigger and
// pending bit. The chip tells it when SYSCFG selects other pins.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

#include "chip/registers.h"

namespace boardsim {

class Exti : public TableModel<Exti> {
 public:
  static constexpr unsigned kLines = 23, kGpioLines = 16;

  explicit Exti(const ModelArgs &args);
  void reset() override;
  /// Interrupt k of the map line: EXTI0..EXTI4, EXTI9_5, EXTI15_10, then
  /// lines 16..22 one each; high while a line it serves is pending and
  /// unmasked.
  bool irqLevel(unsigned k) const override;
  SignalNames signalNames() const override;
  /// Lines 16..22: an edge of their source.
  void signalChanged(unsigned signal, bool level, uint64_t cycle) override;
  /// Whether an output of lines 9, 11, 15 is looked at changed: the pins
  /// listened to follow.
  void watchChanged(unsigned signal, uint64_t cycle) override;
  /// Lines 0..15: an edge of the pin SYSCFG selects.
  void pinEdge(Pin pin, bool level, uint64_t cycle) override;
  /// SYSCFG_EXTICRx changed: the pins listened to follow.
  void routingChanged() { listen(); }

 private:
  friend struct RegisterTable<Exti>;
  void edge(unsigned line, bool rising, uint64_t cycle);
  /// A selected edge or a software trigger of `bits`: the pending bits of
  /// the interrupt lines, a pulse of the event lines.
  void trigger(uint32_t bits, uint64_t cycle);
  void configWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void swierWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void prWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  /// Listens to the pin of each GPIO line enabled with an edge (by a mask,
  /// or its trigger output looked at), and to no other.
  void listen();
  /// The lines among 9, 11, 15 whose output is looked at.
  uint32_t triggersWatched() const;

  uint32_t &imr_, &emr_, &rtsr_, &ftsr_, &swier_, &pr_;
  std::array<Pin, kGpioLines> listened_;
};

}  // namespace boardsim
