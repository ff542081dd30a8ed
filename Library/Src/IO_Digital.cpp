// Digital IO object.
#include "io_digital.h"

IO_Digital::IO_Digital(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, bool IO, uint8_t PULL)
    : _GPIOx(GPIOx), _GPIO_Pin(GPIO_Pin), _IO(IO), _PULL(PULL) {
  _SetPin(_GPIOx, _GPIO_Pin, _IO, _PULL);
}

IO_Digital::IO_Digital(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, bool Edge)
    : _GPIOx(GPIOx), _GPIO_Pin(GPIO_Pin), _IO(true), _PULL(No_Pull) {
  _SetEdge(Edge);
  _SetPin(_GPIOx, _GPIO_Pin, _IO, _PULL);
  _SetEdge(false);
}

IO_Digital::IO_Digital(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, uint8_t Size, bool IO, uint8_t PULL)
    : _GPIOx(GPIOx), _IO(IO), _PULL(PULL) {
  // The number of the highest set bit: 255 (wrapped) for an empty mask,
  // which the bus operations then treat as "no pin".
  for (uint16_t rest = GPIO_Pin; rest != 0; rest = static_cast<uint16_t>(rest >> 1)) {
    ++_FirstPin;
  }
  --_FirstPin;
  uint16_t mask = 0;
  for (uint8_t i = 0; i < Size; ++i) {
    mask = static_cast<uint16_t>((mask << 1) | GPIO_Pin);
  }
  _PinMask = mask;
  _GPIO_Pin = mask;
  _SetPin(_GPIOx, mask, _IO, _PULL);
}

void IO_Digital::digitalWrite(bool DWrite) { _DigitalWriteBit(_GPIOx, _GPIO_Pin, DWrite); }

bool IO_Digital::digitalRead() { return _DigitalReadBit(_GPIOx, _GPIO_Pin); }

void IO_Digital::digitalTogglePin() { _DigitalWriteBit(_GPIOx, _GPIO_Pin, !_DigitalReadBit(_GPIOx, _GPIO_Pin)); }

void IO_Digital::digitalWriteByte(uint16_t Data) { _DigitalWrite(_GPIOx, Data, _FirstPin, _PinMask); }

uint16_t IO_Digital::digitalReadByte() { return _DigitalRead(_GPIOx, _FirstPin, _PinMask); }

void IO_Digital::setInput() { _SetPin(_GPIOx, _PinMask, Input, _PULL); }

void IO_Digital::setOutput() { _SetPin(_GPIOx, _PinMask, Output, _PULL); }
