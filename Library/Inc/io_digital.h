/// @file
/// A digital IO object: one pin, or a run of adjacent pins of one port used as
/// a parallel bus. It configures its pins at construction through the GPIO
/// layer (gpio_main.h), so a global object is ready before main; speed and
/// output type come from that layer's module settings at that moment.
#ifndef TAMSEL_IO_DIGITAL_H
#define TAMSEL_IO_DIGITAL_H

#include <cstdint>

#include "STM32.h"

/// One pin, or a bus of adjacent pins of one port.
class IO_Digital {
 public:
  /// A pin (or any mask) as input (IO false) or output (IO true) with pull
  /// PULL, by _SetPin: the latches are preset from the GPIO layer's
  /// initial-level setting (normally low). The bus operations act on no pin
  /// of such an object.
  /// @param PULL a PULL_IO value; above 2 the pull is left as it was.
  IO_Digital(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, bool IO, uint8_t PULL);
  /// An output without pull whose latch starts at Edge, so it drives that
  /// level from its first instant. The module's initial-level setting ends
  /// low afterwards, whatever it was before.
  IO_Digital(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, bool Edge);
  /// A bus of Size pins from the pin GPIO_Pin upwards, configured as
  /// IO_Digital(GPIOx, mask, IO, PULL) would; bus bit i is pin
  /// (GPIO_Pin's pin + i). Pins above 15 are cut off; Size 0 configures no
  /// pin. The single-pin operations act on all bus pins at once.
  /// @param GPIO_Pin the mask of the bus's lowest pin, one pin (with several,
  ///        bus bit 0 is the highest of them and the bus is the union of
  ///        their runs).
  IO_Digital(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, uint8_t Size, bool IO, uint8_t PULL);

  /// Drives the object's pins (on a bus, all of them) high or low with one
  /// BSRR store; on an input it only sets the latch.
  void digitalWrite(bool DWrite);
  /// True when at least one of the object's pins reads high (IDR).
  bool digitalRead();
  /// Inverts the level present on the pin (read from IDR, not the latch),
  /// then writes it with one BSRR store. On a bus every pin goes low when
  /// any pin reads high, else every pin goes high.
  void digitalTogglePin();

  /// Writes the low Size bits of Data to the bus, bit i to pin (first + i),
  /// the port's other pins kept. Two ODR stores, all bus pins low between
  /// them; not atomic against other writers of the port's ODR. Acts on no
  /// pin for an object built on a single pin.
  void digitalWriteByte(uint16_t Data);
  /// The bus pins' input levels, pin (first + i) as bit i; 0 for an object
  /// built on a single pin.
  uint16_t digitalReadByte();
  /// Makes the bus inputs with the pull given at construction; the latches
  /// are preset from the GPIO layer's initial-level setting (normally low),
  /// speed and output type are kept. No pin for a single-pin object.
  void setInput();
  /// Makes the bus outputs with the pull given at construction; the latches
  /// are preset from the initial-level setting first (normally low, so the
  /// bus drives 0 until the next digitalWriteByte), speed and output type
  /// come from the settings. No pin for a single-pin object.
  void setOutput();

 private:
  GPIO_TypeDef *_GPIOx;
  uint16_t _GPIO_Pin;
  bool _IO;
  uint8_t _PULL;
  uint8_t _FirstPin = 0;
  uint16_t _PinMask = 0;
};

#endif
