/// @file
/// Common header of the device layer: the register map, the device-layer
/// units and the bit macros. Every library header includes it, so each unit
/// sees the whole device layer; stm32.h is the same header.
#ifndef TAMSEL_STM32_H
#define TAMSEL_STM32_H

#include <cstddef>
#include <cstdint>

#include "stm32f407_regs.h"
#include "system_stm32f4xx.h"
#include "RCC_HSE_Init.h"
#include "Timers.h"
#include "gpio_main.h"
#include "stm32f4xx_gpio.h"

// Bit macros for an integer value and a bit number 0..31: the masks are
// built from 1UL, which has 32 bits on the target, so a larger bit number
// is undefined behaviour there.

/// Bit `bit` of `value` as 0 or 1 (unsigned long).
#define bitRead(value, bit) (((value) >> (bit)) & 0x01UL)
/// Sets bit `bit` of the modifiable `value`; yields the new value.
#define bitSet(value, bit) ((value) |= (1UL << (bit)))
/// Clears bit `bit` of the modifiable `value`; yields the new value. The
/// mask is inverted in `value`'s own (promoted) type, so that on a host
/// whose unsigned long is wider no wider mask meets a 32-bit value.
#define bitClear(value, bit) ((value) &= ~static_cast<decltype(+(value))>(1UL << (bit)))
/// Inverts bit `bit` of the modifiable `value`; yields the new value.
#define bitToggle(value, bit) ((value) ^= (1UL << (bit)))
/// bitSet when `bitvalue` is non-zero, else bitClear; each argument is
/// evaluated once.
#define bitWrite(value, bit, bitvalue) ((bitvalue) ? bitSet(value, bit) : bitClear(value, bit))

#endif
