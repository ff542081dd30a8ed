// Common header of the device layer: the register map, the device-layer
// units and the bit macros. Every library header includes it, so each unit
// sees the whole device layer.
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

// Bit macros for an integer value and a bit number 0..31.
#define bitRead(value, bit) (((value) >> (bit)) & 0x01UL)
#define bitSet(value, bit) ((value) |= (1UL << (bit)))
#define bitClear(value, bit) ((value) &= ~(1UL << (bit)))
#define bitToggle(value, bit) ((value) ^= (1UL << (bit)))
#define bitWrite(value, bit, bitvalue) ((bitvalue) ? bitSet(value, bit) : bitClear(value, bit))

#endif
