/// @file
/// Pin masks and alternate-function numbers of the STM32F407, for the GPIO
/// layer (gpio_main.h) and IO_Digital.
#ifndef TAMSEL_STM32F4XX_GPIO_H
#define TAMSEL_STM32F4XX_GPIO_H

#include <cstdint>

#include "stm32f407_regs.h"

/// @name Pin masks
/// @{

/// Mask of one pin of a port, GPIO_PIN_n = 1 << n; masks combine with `|`.
/// Typed constants rather than macros: they need no cast, so code using them
/// compiles clean under -Wold-style-cast and -Wconversion.
constexpr uint16_t GPIO_PIN_0 = 0x0001;
constexpr uint16_t GPIO_PIN_1 = 0x0002;
constexpr uint16_t GPIO_PIN_2 = 0x0004;
constexpr uint16_t GPIO_PIN_3 = 0x0008;
constexpr uint16_t GPIO_PIN_4 = 0x0010;
constexpr uint16_t GPIO_PIN_5 = 0x0020;
constexpr uint16_t GPIO_PIN_6 = 0x0040;
constexpr uint16_t GPIO_PIN_7 = 0x0080;
constexpr uint16_t GPIO_PIN_8 = 0x0100;
constexpr uint16_t GPIO_PIN_9 = 0x0200;
constexpr uint16_t GPIO_PIN_10 = 0x0400;
constexpr uint16_t GPIO_PIN_11 = 0x0800;
constexpr uint16_t GPIO_PIN_12 = 0x1000;
constexpr uint16_t GPIO_PIN_13 = 0x2000;
constexpr uint16_t GPIO_PIN_14 = 0x4000;
constexpr uint16_t GPIO_PIN_15 = 0x8000;
/// @}
/// All 16 pins of a port.
constexpr uint16_t GPIO_PIN_All = 0xFFFF;
/// The bits a pin mask may have, as an unsigned 32-bit constant.
constexpr uint32_t GPIO_PIN_MASK = 0x0000FFFFU;

/// @name Alternate-function numbers
/// @{

/// Alternate-function number for _SetPinAlternate: GPIO_AFn_X is n, the
/// function that routes peripheral X to a pin (which pins carry which
/// peripheral is the chip's datasheet's pin table).
constexpr uint8_t GPIO_AF0_RTC_50Hz = 0x00;
constexpr uint8_t GPIO_AF0_MCO = 0x00;
constexpr uint8_t GPIO_AF0_TAMPER = 0x00;
constexpr uint8_t GPIO_AF0_SWJ = 0x00;
constexpr uint8_t GPIO_AF0_TRACE = 0x00;
constexpr uint8_t GPIO_AF1_TIM1 = 0x01;
constexpr uint8_t GPIO_AF1_TIM2 = 0x01;
constexpr uint8_t GPIO_AF2_TIM3 = 0x02;
constexpr uint8_t GPIO_AF2_TIM4 = 0x02;
constexpr uint8_t GPIO_AF2_TIM5 = 0x02;
constexpr uint8_t GPIO_AF3_TIM8 = 0x03;
constexpr uint8_t GPIO_AF3_TIM9 = 0x03;
constexpr uint8_t GPIO_AF3_TIM10 = 0x03;
constexpr uint8_t GPIO_AF3_TIM11 = 0x03;
constexpr uint8_t GPIO_AF4_I2C1 = 0x04;
constexpr uint8_t GPIO_AF4_I2C2 = 0x04;
constexpr uint8_t GPIO_AF4_I2C3 = 0x04;
constexpr uint8_t GPIO_AF5_SPI1 = 0x05;
constexpr uint8_t GPIO_AF5_SPI2 = 0x05;
constexpr uint8_t GPIO_AF5_I2S3ext = 0x05;
constexpr uint8_t GPIO_AF6_SPI3 = 0x06;
constexpr uint8_t GPIO_AF6_I2S2ext = 0x06;
constexpr uint8_t GPIO_AF7_USART1 = 0x07;
constexpr uint8_t GPIO_AF7_USART2 = 0x07;
constexpr uint8_t GPIO_AF7_USART3 = 0x07;
constexpr uint8_t GPIO_AF7_I2S3ext = 0x07;
constexpr uint8_t GPIO_AF8_UART4 = 0x08;
constexpr uint8_t GPIO_AF8_UART5 = 0x08;
constexpr uint8_t GPIO_AF8_USART6 = 0x08;
constexpr uint8_t GPIO_AF9_CAN1 = 0x09;
constexpr uint8_t GPIO_AF9_CAN2 = 0x09;
constexpr uint8_t GPIO_AF9_TIM12 = 0x09;
constexpr uint8_t GPIO_AF9_TIM13 = 0x09;
constexpr uint8_t GPIO_AF9_TIM14 = 0x09;
constexpr uint8_t GPIO_AF10_OTG_FS = 0x0A;
constexpr uint8_t GPIO_AF10_OTG_HS = 0x0A;
constexpr uint8_t GPIO_AF11_ETH = 0x0B;
constexpr uint8_t GPIO_AF12_FSMC = 0x0C;
constexpr uint8_t GPIO_AF12_OTG_HS_FS = 0x0C;
constexpr uint8_t GPIO_AF12_SDIO = 0x0C;
constexpr uint8_t GPIO_AF13_DCMI = 0x0D;
constexpr uint8_t GPIO_AF15_EVENTOUT = 0x0F;
/// @}

/// Port index as uint8_t: 0 (GPIOA) to 7 (GPIOH); 8 for any other pointer
/// (GPIOI included). Evaluates its argument up to eight times.
#define GPIO_GET_INDEX(__GPIOx__)                       \
    (((__GPIOx__) == (GPIOA))   ? static_cast<uint8_t>(0U) \
     : ((__GPIOx__) == (GPIOB)) ? static_cast<uint8_t>(1U) \
     : ((__GPIOx__) == (GPIOC)) ? static_cast<uint8_t>(2U) \
     : ((__GPIOx__) == (GPIOD)) ? static_cast<uint8_t>(3U) \
     : ((__GPIOx__) == (GPIOE)) ? static_cast<uint8_t>(4U) \
     : ((__GPIOx__) == (GPIOF)) ? static_cast<uint8_t>(5U) \
     : ((__GPIOx__) == (GPIOG)) ? static_cast<uint8_t>(6U) \
     : ((__GPIOx__) == (GPIOH)) ? static_cast<uint8_t>(7U) \
                                : static_cast<uint8_t>(8U))

/// True for an alternate-function number this chip assigns: 0 to 13, or
/// 15 (14 is unused).
#define IS_GPIO_AF(AF) (((AF) <= 13U) || ((AF) == 15U))

#endif
