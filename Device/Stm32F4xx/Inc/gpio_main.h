// GPIO pin layer: configure, read and write pins of any port directly in the
// port's registers. A port is named by its register block (GPIOA...GPIOH), pins
// by a 16-bit mask (bit n = pin n); every operation accepts several pins.
//
// Four module-wide settings (speed, pull of alternate-function pins, output
// type, initial output level) apply to every pin configured after they are
// set, until they are set again. They start at Speed_Low, No_Pull,
// Out_Normal and Low.
//
// Out-of-range enumeration values are cut to their register field's width,
// so they can never spill into a neighbouring pin's bits.
#ifndef TAMSEL_GPIO_MAIN_H
#define TAMSEL_GPIO_MAIN_H

#include <cstdint>

#include "stm32f407_regs.h"

enum IO_Type { Input = 0, Output = 1, Analog = 3 };
enum PULL_IO { No_Pull = 0, Pull_Up = 1, Pull_Down = 2 };
enum Speed_IO { Speed_Low = 0, Speed_Medium = 1, Speed_High = 2, Speed_WeryHigh = 3 };
enum TypeOut { Out_Normal = 0, Out_Open = 1 };
enum IO_Level { Low = 0, High = 1 };

// Enables the port clock, then configures each pin of the mask, lowest
// first: latch preset to the initial-level setting, speed and output type
// from the settings (not for inputs), pull PULL_Set (values above 2 leave the
// pull as it was), mode IO_Set last. A pin that becomes an output therefore
// drives the preset level from its first instant.
void _SetPin(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set, uint8_t IO_Set, uint8_t PULL_Set);
// Enables the port clock, then makes each pin of the mask alternate function
// Alternate_Set (0..15) with speed, pull and output type from the settings.
void _SetPinAlternate(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set, uint8_t Alternate_Set);

void _SetSpeed(uint8_t Speed_Set);
void _SetPull(uint8_t Pull_Set);
void _SetTypeOut(uint8_t TypeOutput);
void _SetEdge(bool Edge);
// Kept for source compatibility: the debug pins need no set-up here.
void _SetDebug_SW();

// True when at least one pin of the mask reads high.
bool _DigitalReadBit(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set);
// Drives every pin of the mask high or low with one BSRR store.
void _DigitalWriteBit(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set, bool Level);
// Writes Data << FirstPin into the ODR bits of PinMask, the others kept. The
// masked pins are all low between the two ODR stores. FirstPin 16 or more
// writes zeros.
void _DigitalWrite(GPIO_TypeDef *GPIOx_Set, uint16_t Data, uint8_t FirstPin, uint16_t PinMask);
// The IDR bits of PinMask shifted right by FirstPin (0 for FirstPin 16 or more).
uint16_t _DigitalRead(GPIO_TypeDef *GPIOx_Set, uint8_t FirstPin, uint16_t PinMask);

#endif
