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
#define GPIO_PIN_0 ((uint16_t)0x0001)
#define GPIO_PIN_1 ((uint16_t)0x0002)
#define GPIO_PIN_2 ((uint16_t)0x0004)
#define GPIO_PIN_3 ((uint16_t)0x0008)
#define GPIO_PIN_4 ((uint16_t)0x0010)
#define GPIO_PIN_5 ((uint16_t)0x0020)
#define GPIO_PIN_6 ((uint16_t)0x0040)
#define GPIO_PIN_7 ((uint16_t)0x0080)
#define GPIO_PIN_8 ((uint16_t)0x0100)
#define GPIO_PIN_9 ((uint16_t)0x0200)
#define GPIO_PIN_10 ((uint16_t)0x0400)
#define GPIO_PIN_11 ((uint16_t)0x0800)
#define GPIO_PIN_12 ((uint16_t)0x1000)
#define GPIO_PIN_13 ((uint16_t)0x2000)
#define GPIO_PIN_14 ((uint16_t)0x4000)
#define GPIO_PIN_15 ((uint16_t)0x8000)
/// @}
/// All 16 pins of a port.
#define GPIO_PIN_All ((uint16_t)0xFFFF)
/// The bits a pin mask may have, as an unsigned 32-bit constant.
#define GPIO_PIN_MASK 0x0000FFFFU

/// @name Alternate-function numbers
/// @{

/// Alternate-function number for _SetPinAlternate: GPIO_AFn_X is n, the
/// function that routes peripheral X to a pin (which pins carry which
/// peripheral is the chip's datasheet's pin table).
#define GPIO_AF0_RTC_50Hz ((uint8_t)0x00)
#define GPIO_AF0_MCO ((uint8_t)0x00)
#define GPIO_AF0_TAMPER ((uint8_t)0x00)
#define GPIO_AF0_SWJ ((uint8_t)0x00)
#define GPIO_AF0_TRACE ((uint8_t)0x00)
#define GPIO_AF1_TIM1 ((uint8_t)0x01)
#define GPIO_AF1_TIM2 ((uint8_t)0x01)
#define GPIO_AF2_TIM3 ((uint8_t)0x02)
#define GPIO_AF2_TIM4 ((uint8_t)0x02)
#define GPIO_AF2_TIM5 ((uint8_t)0x02)
#define GPIO_AF3_TIM8 ((uint8_t)0x03)
#define GPIO_AF3_TIM9 ((uint8_t)0x03)
#define GPIO_AF3_TIM10 ((uint8_t)0x03)
#define GPIO_AF3_TIM11 ((uint8_t)0x03)
#define GPIO_AF4_I2C1 ((uint8_t)0x04)
#define GPIO_AF4_I2C2 ((uint8_t)0x04)
#define GPIO_AF4_I2C3 ((uint8_t)0x04)
#define GPIO_AF5_SPI1 ((uint8_t)0x05)
#define GPIO_AF5_SPI2 ((uint8_t)0x05)
#define GPIO_AF5_I2S3ext ((uint8_t)0x05)
#define GPIO_AF6_SPI3 ((uint8_t)0x06)
#define GPIO_AF6_I2S2ext ((uint8_t)0x06)
#define GPIO_AF7_USART1 ((uint8_t)0x07)
#define GPIO_AF7_USART2 ((uint8_t)0x07)
#define GPIO_AF7_USART3 ((uint8_t)0x07)
#define GPIO_AF7_I2S3ext ((uint8_t)0x07)
#define GPIO_AF8_UART4 ((uint8_t)0x08)
#define GPIO_AF8_UART5 ((uint8_t)0x08)
#define GPIO_AF8_USART6 ((uint8_t)0x08)
#define GPIO_AF9_CAN1 ((uint8_t)0x09)
#define GPIO_AF9_CAN2 ((uint8_t)0x09)
#define GPIO_AF9_TIM12 ((uint8_t)0x09)
#define GPIO_AF9_TIM13 ((uint8_t)0x09)
#define GPIO_AF9_TIM14 ((uint8_t)0x09)
#define GPIO_AF10_OTG_FS ((uint8_t)0x0A)
#define GPIO_AF10_OTG_HS ((uint8_t)0x0A)
#define GPIO_AF11_ETH ((uint8_t)0x0B)
#define GPIO_AF12_FSMC ((uint8_t)0x0C)
#define GPIO_AF12_OTG_HS_FS ((uint8_t)0x0C)
#define GPIO_AF12_SDIO ((uint8_t)0x0C)
#define GPIO_AF13_DCMI ((uint8_t)0x0D)
#define GPIO_AF15_EVENTOUT ((uint8_t)0x0F)
/// @}

/// Port index as uint8_t: 0 (GPIOA) to 7 (GPIOH); 8 for any other pointer
/// (GPIOI included). Evaluates its argument up to eight times.
#define GPIO_GET_INDEX(__GPIOx__)                 \
    (((__GPIOx__) == (GPIOA))   ? (uint8_t)0U     \
     : ((__GPIOx__) == (GPIOB)) ? (uint8_t)1U     \
     : ((__GPIOx__) == (GPIOC)) ? (uint8_t)2U     \
     : ((__GPIOx__) == (GPIOD)) ? (uint8_t)3U     \
     : ((__GPIOx__) == (GPIOE)) ? (uint8_t)4U     \
     : ((__GPIOx__) == (GPIOF)) ? (uint8_t)5U     \
     : ((__GPIOx__) == (GPIOG)) ? (uint8_t)6U     \
     : ((__GPIOx__) == (GPIOH)) ? (uint8_t)7U     \
                                : (uint8_t)8U)

/// True for an alternate-function number this chip assigns: 0 to 13, or
/// 15 (14 is unused).
#define IS_GPIO_AF(AF) (((AF) <= 13U) || ((AF) == 15U))

#endif
