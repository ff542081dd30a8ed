// STM32F407 register blocks, base addresses and interrupt numbers used by
// Tamsel, from the reference manual's memory map (RM0090). Offsets are
// checked at compile time; a block lists its registers up to the last one
// the library touches, with the gaps reserved.
#ifndef TAMSEL_STM32F407_REGS_H
#define TAMSEL_STM32F407_REGS_H

#include <cstddef>
#include <cstdint>

#include "reg_access.h"

// Exception and interrupt numbers: negative for the core's system
// exceptions, 0..81 for the device's interrupt lines (vector word 16 + n).
// int8_t holds them all and keeps a stored number to one byte.
enum IRQn_Type : int8_t {
  NonMaskableInt_IRQn = -14,
  MemoryManagement_IRQn = -12,
  BusFault_IRQn = -11,
  UsageFault_IRQn = -10,
  SVCall_IRQn = -5,
  DebugMonitor_IRQn = -4,
  PendSV_IRQn = -2,
  SysTick_IRQn = -1,
  WWDG_IRQn = 0,
  PVD_IRQn = 1,
  TAMP_STAMP_IRQn = 2,
  RTC_WKUP_IRQn = 3,
  FLASH_IRQn = 4,
  RCC_IRQn = 5,
  EXTI0_IRQn = 6,
  EXTI1_IRQn = 7,
  EXTI2_IRQn = 8,
  EXTI3_IRQn = 9,
  EXTI4_IRQn = 10,
  DMA1_Stream0_IRQn = 11,
  DMA1_Stream1_IRQn = 12,
  DMA1_Stream2_IRQn = 13,
  DMA1_Stream3_IRQn = 14,
  DMA1_Stream4_IRQn = 15,
  DMA1_Stream5_IRQn = 16,
  DMA1_Stream6_IRQn = 17,
  ADC_IRQn = 18,
  CAN1_TX_IRQn = 19,
  CAN1_RX0_IRQn = 20,
  CAN1_RX1_IRQn = 21,
  CAN1_SCE_IRQn = 22,
  EXTI9_5_IRQn = 23,
  TIM1_BRK_TIM9_IRQn = 24,
  TIM1_UP_TIM10_IRQn = 25,
  TIM1_TRG_COM_TIM11_IRQn = 26,
  TIM1_CC_IRQn = 27,
  TIM2_IRQn = 28,
  TIM3_IRQn = 29,
  TIM4_IRQn = 30,
  I2C1_EV_IRQn = 31,
  I2C1_ER_IRQn = 32,
  I2C2_EV_IRQn = 33,
  I2C2_ER_IRQn = 34,
  SPI1_IRQn = 35,
  SPI2_IRQn = 36,
  USART1_IRQn = 37,
  USART2_IRQn = 38,
  USART3_IRQn = 39,
  EXTI15_10_IRQn = 40,
  RTC_Alarm_IRQn = 41,
  OTG_FS_WKUP_IRQn = 42,
  TIM8_BRK_TIM12_IRQn = 43,
  TIM8_UP_TIM13_IRQn = 44,
  TIM8_TRG_COM_TIM14_IRQn = 45,
  TIM8_CC_IRQn = 46,
  DMA1_Stream7_IRQn = 47,
  FSMC_IRQn = 48,
  SDIO_IRQn = 49,
  TIM5_IRQn = 50,
  SPI3_IRQn = 51,
  UART4_IRQn = 52,
  UART5_IRQn = 53,
  TIM6_DAC_IRQn = 54,
  TIM7_IRQn = 55,
  DMA2_Stream0_IRQn = 56,
  DMA2_Stream1_IRQn = 57,
  DMA2_Stream2_IRQn = 58,
  DMA2_Stream3_IRQn = 59,
  DMA2_Stream4_IRQn = 60,
  ETH_IRQn = 61,
  ETH_WKUP_IRQn = 62,
  CAN2_TX_IRQn = 63,
  CAN2_RX0_IRQn = 64,
  CAN2_RX1_IRQn = 65,
  CAN2_SCE_IRQn = 66,
  OTG_FS_IRQn = 67,
  DMA2_Stream5_IRQn = 68,
  DMA2_Stream6_IRQn = 69,
  DMA2_Stream7_IRQn = 70,
  USART6_IRQn = 71,
  I2C3_EV_IRQn = 72,
  I2C3_ER_IRQn = 73,
  OTG_HS_EP1_OUT_IRQn = 74,
  OTG_HS_EP1_IN_IRQn = 75,
  OTG_HS_WKUP_IRQn = 76,
  OTG_HS_IRQn = 77,
  DCMI_IRQn = 78,
  HASH_RNG_IRQn = 80,
  FPU_IRQn = 81,
};

// Interrupt lines of the device; line 79 is not implemented on this chip.
constexpr int TAMSEL_DEVICE_IRQ_COUNT = 82;

struct GPIO_TypeDef {
  tamsel::reg32 MODER;    // 0x00
  tamsel::reg32 OTYPER;   // 0x04
  tamsel::reg32 OSPEEDR;  // 0x08
  tamsel::reg32 PUPDR;    // 0x0C
  tamsel::reg32 IDR;      // 0x10
  tamsel::reg32 ODR;      // 0x14
  tamsel::reg32 BSRR;     // 0x18
  tamsel::reg32 LCKR;     // 0x1C
  tamsel::reg32 AFR[2];   // 0x20, 0x24
};

struct USART_TypeDef {
  tamsel::reg32 SR;    // 0x00
  tamsel::reg32 DR;    // 0x04
  tamsel::reg32 BRR;   // 0x08
  tamsel::reg32 CR1;   // 0x0C
  tamsel::reg32 CR2;   // 0x10
  tamsel::reg32 CR3;   // 0x14
  tamsel::reg32 GTPR;  // 0x18
};

struct RCC_TypeDef {
  tamsel::reg32 CR;            // 0x00
  tamsel::reg32 PLLCFGR;       // 0x04
  tamsel::reg32 CFGR;          // 0x08
  tamsel::reg32 CIR;           // 0x0C
  tamsel::reg32 AHB1RSTR;      // 0x10
  tamsel::reg32 AHB2RSTR;      // 0x14
  tamsel::reg32 AHB3RSTR;      // 0x18
  tamsel::reg32 RESERVED0;     // 0x1C
  tamsel::reg32 APB1RSTR;      // 0x20
  tamsel::reg32 APB2RSTR;      // 0x24
  tamsel::reg32 RESERVED1[2];  // 0x28
  tamsel::reg32 AHB1ENR;       // 0x30
  tamsel::reg32 AHB2ENR;       // 0x34
  tamsel::reg32 AHB3ENR;       // 0x38
  tamsel::reg32 RESERVED2;     // 0x3C
  tamsel::reg32 APB1ENR;       // 0x40
  tamsel::reg32 APB2ENR;       // 0x44
};

struct FLASH_TypeDef {
  tamsel::reg32 ACR;      // 0x00
  tamsel::reg32 KEYR;     // 0x04
  tamsel::reg32 OPTKEYR;  // 0x08
  tamsel::reg32 SR;       // 0x0C
  tamsel::reg32 CR;       // 0x10
  tamsel::reg32 OPTCR;    // 0x14
};

static_assert(offsetof(GPIO_TypeDef, MODER) == 0x00);
static_assert(offsetof(GPIO_TypeDef, OTYPER) == 0x04);
static_assert(offsetof(GPIO_TypeDef, OSPEEDR) == 0x08);
static_assert(offsetof(GPIO_TypeDef, PUPDR) == 0x0C);
static_assert(offsetof(GPIO_TypeDef, IDR) == 0x10);
static_assert(offsetof(GPIO_TypeDef, ODR) == 0x14);
static_assert(offsetof(GPIO_TypeDef, BSRR) == 0x18);
static_assert(offsetof(GPIO_TypeDef, AFR) == 0x20);
static_assert(offsetof(GPIO_TypeDef, AFR) + sizeof(tamsel::reg32) == 0x24);
static_assert(offsetof(USART_TypeDef, SR) == 0x00);
static_assert(offsetof(USART_TypeDef, DR) == 0x04);
static_assert(offsetof(USART_TypeDef, BRR) == 0x08);
static_assert(offsetof(USART_TypeDef, CR1) == 0x0C);
static_assert(offsetof(USART_TypeDef, CR2) == 0x10);
static_assert(offsetof(USART_TypeDef, CR3) == 0x14);
static_assert(offsetof(RCC_TypeDef, CR) == 0x00);
static_assert(offsetof(RCC_TypeDef, PLLCFGR) == 0x04);
static_assert(offsetof(RCC_TypeDef, CFGR) == 0x08);
static_assert(offsetof(RCC_TypeDef, AHB1ENR) == 0x30);
static_assert(offsetof(RCC_TypeDef, APB1ENR) == 0x40);
static_assert(offsetof(RCC_TypeDef, APB2ENR) == 0x44);
static_assert(offsetof(FLASH_TypeDef, ACR) == 0x00);

// Base addresses.
constexpr uint32_t PERIPH_BASE = 0x40000000u;
constexpr uint32_t APB1PERIPH_BASE = PERIPH_BASE;
constexpr uint32_t APB2PERIPH_BASE = PERIPH_BASE + 0x00010000u;
constexpr uint32_t AHB1PERIPH_BASE = PERIPH_BASE + 0x00020000u;

constexpr uint32_t GPIO_PORT_STRIDE = 0x400u;
constexpr uint32_t GPIOA_BASE = AHB1PERIPH_BASE + 0x0000u;
constexpr uint32_t GPIOB_BASE = GPIOA_BASE + 1 * GPIO_PORT_STRIDE;
constexpr uint32_t GPIOC_BASE = GPIOA_BASE + 2 * GPIO_PORT_STRIDE;
constexpr uint32_t GPIOD_BASE = GPIOA_BASE + 3 * GPIO_PORT_STRIDE;
constexpr uint32_t GPIOE_BASE = GPIOA_BASE + 4 * GPIO_PORT_STRIDE;
constexpr uint32_t GPIOF_BASE = GPIOA_BASE + 5 * GPIO_PORT_STRIDE;
constexpr uint32_t GPIOG_BASE = GPIOA_BASE + 6 * GPIO_PORT_STRIDE;
constexpr uint32_t GPIOH_BASE = GPIOA_BASE + 7 * GPIO_PORT_STRIDE;
constexpr uint32_t GPIOI_BASE = GPIOA_BASE + 8 * GPIO_PORT_STRIDE;
constexpr uint32_t RCC_BASE = AHB1PERIPH_BASE + 0x3800u;
constexpr uint32_t FLASH_R_BASE = AHB1PERIPH_BASE + 0x3C00u;

constexpr uint32_t USART2_BASE = APB1PERIPH_BASE + 0x4400u;
constexpr uint32_t USART3_BASE = APB1PERIPH_BASE + 0x4800u;
constexpr uint32_t UART4_BASE = APB1PERIPH_BASE + 0x4C00u;
constexpr uint32_t UART5_BASE = APB1PERIPH_BASE + 0x5000u;
constexpr uint32_t USART1_BASE = APB2PERIPH_BASE + 0x1000u;
constexpr uint32_t USART6_BASE = APB2PERIPH_BASE + 0x1400u;

static_assert(GPIOA_BASE == 0x40020000u && GPIOH_BASE == 0x40021C00u);
static_assert(RCC_BASE == 0x40023800u && FLASH_R_BASE == 0x40023C00u);
static_assert(USART1_BASE == 0x40011000u && USART6_BASE == 0x40011400u);

#define GPIOA TAMSEL_BLOCK(GPIO_TypeDef, GPIOA_BASE)
#define GPIOB TAMSEL_BLOCK(GPIO_TypeDef, GPIOB_BASE)
#define GPIOC TAMSEL_BLOCK(GPIO_TypeDef, GPIOC_BASE)
#define GPIOD TAMSEL_BLOCK(GPIO_TypeDef, GPIOD_BASE)
#define GPIOE TAMSEL_BLOCK(GPIO_TypeDef, GPIOE_BASE)
#define GPIOF TAMSEL_BLOCK(GPIO_TypeDef, GPIOF_BASE)
#define GPIOG TAMSEL_BLOCK(GPIO_TypeDef, GPIOG_BASE)
#define GPIOH TAMSEL_BLOCK(GPIO_TypeDef, GPIOH_BASE)
#define GPIOI TAMSEL_BLOCK(GPIO_TypeDef, GPIOI_BASE)
#define RCC TAMSEL_BLOCK(RCC_TypeDef, RCC_BASE)
#define FLASH TAMSEL_BLOCK(FLASH_TypeDef, FLASH_R_BASE)
#define USART1 TAMSEL_BLOCK(USART_TypeDef, USART1_BASE)
#define USART2 TAMSEL_BLOCK(USART_TypeDef, USART2_BASE)
#define USART3 TAMSEL_BLOCK(USART_TypeDef, USART3_BASE)
#define UART4 TAMSEL_BLOCK(USART_TypeDef, UART4_BASE)
#define UART5 TAMSEL_BLOCK(USART_TypeDef, UART5_BASE)
#define USART6 TAMSEL_BLOCK(USART_TypeDef, USART6_BASE)

// RCC bits.
constexpr uint32_t RCC_CR_HSION = 1u << 0;
constexpr uint32_t RCC_CR_HSIRDY = 1u << 1;
constexpr uint32_t RCC_CR_HSEON = 1u << 16;
constexpr uint32_t RCC_CR_HSERDY = 1u << 17;
constexpr uint32_t RCC_CR_PLLON = 1u << 24;
constexpr uint32_t RCC_CR_PLLRDY = 1u << 25;

constexpr uint32_t RCC_PLLCFGR_PLLM_Pos = 0;
constexpr uint32_t RCC_PLLCFGR_PLLM_Msk = 0x3Fu << RCC_PLLCFGR_PLLM_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLN_Pos = 6;
constexpr uint32_t RCC_PLLCFGR_PLLN_Msk = 0x1FFu << RCC_PLLCFGR_PLLN_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLP_Pos = 16;
constexpr uint32_t RCC_PLLCFGR_PLLP_Msk = 0x3u << RCC_PLLCFGR_PLLP_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLSRC_HSE = 1u << 22;
constexpr uint32_t RCC_PLLCFGR_PLLQ_Pos = 24;
constexpr uint32_t RCC_PLLCFGR_PLLQ_Msk = 0xFu << RCC_PLLCFGR_PLLQ_Pos;

constexpr uint32_t RCC_CFGR_SW_Msk = 0x3u;
constexpr uint32_t RCC_CFGR_SW_PLL = 0x2u;
constexpr uint32_t RCC_CFGR_SWS_Msk = 0xCu;
constexpr uint32_t RCC_CFGR_SWS_HSI = 0x0u;
constexpr uint32_t RCC_CFGR_SWS_HSE = 0x4u;
constexpr uint32_t RCC_CFGR_SWS_PLL = 0x8u;
constexpr uint32_t RCC_CFGR_HPRE_Pos = 4;
constexpr uint32_t RCC_CFGR_PPRE1_Pos = 10;
constexpr uint32_t RCC_CFGR_PPRE2_Pos = 13;
constexpr uint32_t RCC_CFGR_PPRE1_DIV4 = 0x5u << RCC_CFGR_PPRE1_Pos;
constexpr uint32_t RCC_CFGR_PPRE2_DIV2 = 0x4u << RCC_CFGR_PPRE2_Pos;

constexpr uint32_t RCC_AHB1ENR_GPIOAEN = 1u << 0;
constexpr uint32_t RCC_APB1ENR_USART2EN = 1u << 17;
constexpr uint32_t RCC_APB1ENR_USART3EN = 1u << 18;
constexpr uint32_t RCC_APB1ENR_UART4EN = 1u << 19;
constexpr uint32_t RCC_APB1ENR_UART5EN = 1u << 20;
constexpr uint32_t RCC_APB1ENR_PWREN = 1u << 28;
constexpr uint32_t RCC_APB2ENR_USART1EN = 1u << 4;
constexpr uint32_t RCC_APB2ENR_USART6EN = 1u << 5;
constexpr uint32_t RCC_APB2ENR_SYSCFGEN = 1u << 14;

// FLASH bits.
constexpr uint32_t FLASH_ACR_LATENCY_Msk = 0x7u;
constexpr uint32_t FLASH_ACR_LATENCY_5WS = 0x5u;
constexpr uint32_t FLASH_ACR_PRFTEN = 1u << 8;
constexpr uint32_t FLASH_ACR_ICEN = 1u << 9;
constexpr uint32_t FLASH_ACR_DCEN = 1u << 10;

// USART bits.
constexpr uint32_t USART_SR_PE = 1u << 0;
constexpr uint32_t USART_SR_FE = 1u << 1;
constexpr uint32_t USART_SR_NE = 1u << 2;
constexpr uint32_t USART_SR_ORE = 1u << 3;
constexpr uint32_t USART_SR_IDLE = 1u << 4;
constexpr uint32_t USART_SR_RXNE = 1u << 5;
constexpr uint32_t USART_SR_TC = 1u << 6;
constexpr uint32_t USART_SR_TXE = 1u << 7;
constexpr uint32_t USART_CR1_RE = 1u << 2;
constexpr uint32_t USART_CR1_TE = 1u << 3;
constexpr uint32_t USART_CR1_RXNEIE = 1u << 5;
constexpr uint32_t USART_CR1_TCIE = 1u << 6;
constexpr uint32_t USART_CR1_TXEIE = 1u << 7;
constexpr uint32_t USART_CR1_UE = 1u << 13;

#include "cortex_m4.h"

#endif
