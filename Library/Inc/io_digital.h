// A digital IO object: one pin, or a run of adjacent pins of one port used as
// a parallel bus. It configures its pins at construction, so a global object
// is ready before main.
#ifndef TAMSEL_IO_DIGITAL_H
#define TAMSEL_IO_DIGITAL_H

#include <cstdint>

#include "STM32.h"

class IO_Digital {
public:
    // A pin (or any mask) as input (IO false) or output (IO true) with pull PULL.
    IO_Digital(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, bool IO, uint8_t PULL);
    // An output without pull whose latch starts at Edge, so it drives that
    // level from its first instant. The module's initial-level setting ends
    // low afterwards.
    IO_Digital(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, bool Edge);
    // A bus of Size pins from GPIO_Pin upwards (cut off above pin 15); bus
    // bit i is pin (lowest pin + i).
    IO_Digital(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, uint8_t Size, bool IO, uint8_t PULL);

    // Single-pin operations: on a bus they act on all bus pins at once.
    void digitalWrite(bool DWrite);
    bool digitalRead();
    // Inverts the level present on the pin (read from IDR, not the latch).
    void digitalTogglePin();

    // Bus operations: act on no pin for an object built on a single pin.
    void digitalWriteByte(uint16_t Data);
    uint16_t digitalReadByte();
    // Direction changes of the bus; both preset the latches from the GPIO
    // layer's initial-level setting (normally low).
    void setInput();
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
