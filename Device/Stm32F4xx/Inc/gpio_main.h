/// @file
/// GPIO pin layer: configure, read and write pins of any port directly in the
/// port's registers. A port is named by its register block (GPIOA...GPIOH), pins
/// by a 16-bit mask (bit n = pin n, see stm32f4xx_gpio.h); every operation
/// accepts several pins and walks them from pin 0 up.
///
/// Four module-wide settings (speed, pull of alternate-function pins, output
/// type, initial output level) apply to every pin configured after they are
/// set, until they are set again. They start at Speed_Low, No_Pull,
/// Out_Normal and Low, and are valid for the constructors of global objects.
/// A caller that changes one for a configuration sets it back itself;
/// uart::init leaves the pull setting at Pull_Up.
///
/// Out-of-range enumeration values are cut to their register field's width,
/// so they can never spill into a neighbouring pin's bits. No operation
/// checks a port pointer or reports an error.
///
/// No locking: configuration and _DigitalWrite are read-modify-write
/// sequences of the port's registers, and the settings are shared; use the
/// layer from one context (no handler configures pins). _DigitalWriteBit and
/// the reads are single accesses.
#ifndef TAMSEL_GPIO_MAIN_H
#define TAMSEL_GPIO_MAIN_H

#include <cstdint>

#include "stm32f407_regs.h"

/// Pin mode, the value of the pin's MODER field: input, general-purpose
/// output, analog (IDR reads 0). Value 2, alternate function, has no name:
/// _SetPinAlternate sets it.
enum IO_Type { Input = 0, Output = 1, Analog = 3 };
/// Internal pull resistor, the value of the pin's PUPDR field.
enum PULL_IO { No_Pull = 0, Pull_Up = 1, Pull_Down = 2 };
/// Output slew rate, the value of the pin's OSPEEDR field; Speed_WeryHigh is
/// very high.
enum Speed_IO { Speed_Low = 0, Speed_Medium = 1, Speed_High = 2, Speed_WeryHigh = 3 };
/// Output driver, the pin's OTYPER bit: push-pull (Out_Normal) or open-drain.
enum TypeOut { Out_Normal = 0, Out_Open = 1 };
/// Pin level.
enum IO_Level { Low = 0, High = 1 };

/// Enables the port clock, then configures each pin of the mask, lowest
/// first: latch preset to the initial-level setting (for every mode, inputs
/// included), speed and output type from the settings (not for inputs),
/// pull PULL_Set, mode IO_Set last. A pin that becomes an output therefore
/// drives the preset level from its first instant.
///
/// Only GPIOA to GPIOH have their clock enabled here; for any other block
/// (GPIOI included) the registers are written all the same and take effect
/// only if its clock is on. A mask of 0 only enables the clock.
/// @param IO_Set   an IO_Type value; 2 gives alternate-function mode with
///                 whatever AFR holds.
/// @param PULL_Set a PULL_IO value; values above 2 leave the pull as it was.
void _SetPin(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set, uint8_t IO_Set, uint8_t PULL_Set);
/// Enables the port clock (as _SetPin does), then makes each pin of the mask
/// alternate function Alternate_Set (0..15, cut to 4 bits) with speed, pull
/// and output type from the settings, mode last. Writes no latch level; the
/// pull comes only from the pull setting.
void _SetPinAlternate(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set, uint8_t Alternate_Set);

/// Speed setting (a Speed_IO value) for every later configuration of an
/// output, analog or alternate-function pin. Starts at Speed_Low;
/// uart::init sets it to Speed_Low when it is done.
void _SetSpeed(uint8_t Speed_Set);
/// Pull setting (a PULL_IO value) for every later _SetPinAlternate;
/// _SetPin takes its pull as an argument. Starts at No_Pull; uart::init
/// leaves it at Pull_Up.
void _SetPull(uint8_t Pull_Set);
/// Output-type setting (a TypeOut value) for every later configuration of
/// an output, analog or alternate-function pin. Starts at Out_Normal.
void _SetTypeOut(uint8_t TypeOutput);
/// Initial-level setting for every later _SetPin: true presets the latch
/// high, false low. Starts false; IO_Digital's output-with-level constructor
/// sets it and puts it back to false.
void _SetEdge(bool Edge);
/// Kept for source compatibility: does nothing, since the debug pins need
/// no set-up here.
void _SetDebug_SW();

/// True when at least one pin of the mask reads high in IDR: the level on
/// the pin, for outputs too.
bool _DigitalReadBit(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set);
/// Drives every pin of the mask high or low with one BSRR store; the other
/// pins are not touched.
void _DigitalWriteBit(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set, bool Level);
/// Writes Data << FirstPin into the ODR bits of PinMask, the others kept;
/// data bits that land outside the mask are dropped. Two ODR stores: the
/// masked pins are all low between them. FirstPin 16 or more writes zeros.
void _DigitalWrite(GPIO_TypeDef *GPIOx_Set, uint16_t Data, uint8_t FirstPin, uint16_t PinMask);
/// The IDR bits of PinMask shifted right by FirstPin (0 for FirstPin 16 or
/// more). Note the order of the arguments: the first pin before the mask.
uint16_t _DigitalRead(GPIO_TypeDef *GPIOx_Set, uint8_t FirstPin, uint16_t PinMask);

#endif
