// The pins' alternate functions: which signal of which block a pin carries
// in each of its alternate functions (AF0..AF15, GPIOx_AFRL/AFRH), from
// the STM32F405xx/07xx datasheet's alternate function mapping table, in its
// order: by port, by pin, by alternate function. The STM32F407VE comes in
// the LQFP100 package: ports A to E and PH0/PH1 (the crystal); the other
// ports' pins are not bonded, and their alternate functions carry nothing.
//
// A row names the peripheral as the memory map does (a map line whose name
// is the peripheral's, or starts with it and '/': "SPI2" is the line
// "SPI2/I2S2") and the signal as the datasheet's suffix ("TIM2_CH1_ETR" is
// two rows, CH1 and ETR; an I2S alternative on an SPI pin is left out: I2S
// is not modelled). Rows of blocks the simulator does not model, or of a
// signal their model does not have, carry nothing. Left out: AF0's debug
// port (JTAG and SWD pins belong to the debugger, not to the firmware),
// AF15's EVENTOUT and the RTC's reference input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace boardsim {

struct PinFunction {
  uint8_t port;  // 0 = A .. 8 = I
  uint8_t pin;   // 0..15
  uint8_t af;    // 0..15
  const char *peripheral;
  const char *signal;
};

namespace af_table {
constexpr uint8_t A = 0, B = 1, C = 2, D = 3, E = 4, H = 7;
}  // namespace af_table

// clang-format off
inline constexpr PinFunction kPinFunctions[] = {
    // ---- port A
    {af_table::A, 0, 1, "TIM2", "CH1"}, {af_table::A, 0, 1, "TIM2", "ETR"}, {af_table::A, 0, 2, "TIM5", "CH1"},
    {af_table::A, 0, 3, "TIM8", "ETR"}, {af_table::A, 0, 7, "USART2", "CTS"}, {af_table::A, 0, 8, "UART4", "TX"},
    {af_table::A, 0, 11, "Ethernet MAC", "MII_CRS"},
    {af_table::A, 1, 1, "TIM2", "CH2"}, {af_table::A, 1, 2, "TIM5", "CH2"}, {af_table::A, 1, 7, "USART2", "RTS"},
    {af_table::A, 1, 8, "UART4", "RX"}, {af_table::A, 1, 11, "Ethernet MAC", "MII_RX_CLK"},
    {af_table::A, 2, 1, "TIM2", "CH3"}, {af_table::A, 2, 2, "TIM5", "CH3"}, {af_table::A, 2, 3, "TIM9", "CH1"},
    {af_table::A, 2, 7, "USART2", "TX"}, {af_table::A, 2, 11, "Ethernet MAC", "MDIO"},
    {af_table::A, 3, 1, "TIM2", "CH4"}, {af_table::A, 3, 2, "TIM5", "CH4"}, {af_table::A, 3, 3, "TIM9", "CH2"},
    {af_table::A, 3, 7, "USART2", "RX"}, {af_table::A, 3, 10, "USB OTG HS", "ULPI_D0"},
    {af_table::A, 3, 11, "Ethernet MAC", "MII_COL"},
    {af_table::A, 4, 5, "SPI1", "NSS"}, {af_table::A, 4, 6, "SPI3", "NSS"}, {af_table::A, 4, 7, "USART2", "CK"},
    {af_table::A, 4, 12, "USB OTG HS", "SOF"}, {af_table::A, 4, 13, "DCMI", "HSYNC"},
    {af_table::A, 5, 1, "TIM2", "CH1"}, {af_table::A, 5, 1, "TIM2", "ETR"}, {af_table::A, 5, 3, "TIM8", "CH1N"},
    {af_table::A, 5, 5, "SPI1", "SCK"}, {af_table::A, 5, 10, "USB OTG HS", "ULPI_CK"},
    {af_table::A, 6, 1, "TIM1", "BKIN"}, {af_table::A, 6, 2, "TIM3", "CH1"}, {af_table::A, 6, 3, "TIM8", "BKIN"},
    {af_table::A, 6, 5, "SPI1", "MISO"}, {af_table::A, 6, 9, "TIM13", "CH1"}, {af_table::A, 6, 13, "DCMI", "PIXCLK"},
    {af_table::A, 7, 1, "TIM1", "CH1N"}, {af_table::A, 7, 2, "TIM3", "CH2"}, {af_table::A, 7, 3, "TIM8", "CH1N"},
    {af_table::A, 7, 5, "SPI1", "MOSI"}, {af_table::A, 7, 9, "TIM14", "CH1"},
    {af_table::A, 7, 11, "Ethernet MAC", "MII_RX_DV"},
    {af_table::A, 8, 0, "RCC", "MCO1"}, {af_table::A, 8, 1, "TIM1", "CH1"}, {af_table::A, 8, 4, "I2C3", "SCL"},
    {af_table::A, 8, 7, "USART1", "CK"}, {af_table::A, 8, 10, "USB OTG FS", "SOF"},
    {af_table::A, 9, 1, "TIM1", "CH2"}, {af_table::A, 9, 4, "I2C3", "SMBA"}, {af_table::A, 9, 7, "USART1", "TX"},
    {af_table::A, 9, 13, "DCMI", "D0"},
    {af_table::A, 10, 1, "TIM1", "CH3"}, {af_table::A, 10, 7, "USART1", "RX"}, {af_table::A, 10, 10, "USB OTG FS", "ID"},
    {af_table::A, 10, 13, "DCMI", "D1"},
    {af_table::A, 11, 1, "TIM1", "CH4"}, {af_table::A, 11, 7, "USART1", "CTS"}, {af_table::A, 11, 9, "CAN1", "RX"},
    {af_table::A, 11, 10, "USB OTG FS", "DM"},
    {af_table::A, 12, 1, "TIM1", "ETR"}, {af_table::A, 12, 7, "USART1", "RTS"}, {af_table::A, 12, 9, "CAN1", "TX"},
    {af_table::A, 12, 10, "USB OTG FS", "DP"},
    {af_table::A, 15, 1, "TIM2", "CH1"}, {af_table::A, 15, 1, "TIM2", "ETR"}, {af_table::A, 15, 5, "SPI1", "NSS"},
    {af_table::A, 15, 6, "SPI3", "NSS"},
    // ---- port B
    {af_table::B, 0, 1, "TIM1", "CH2N"}, {af_table::B, 0, 2, "TIM3", "CH3"}, {af_table::B, 0, 3, "TIM8", "CH2N"},
    {af_table::B, 0, 10, "USB OTG HS", "ULPI_D1"}, {af_table::B, 0, 11, "Ethernet MAC", "MII_RXD2"},
    {af_table::B, 1, 1, "TIM1", "CH3N"}, {af_table::B, 1, 2, "TIM3", "CH4"}, {af_table::B, 1, 3, "TIM8", "CH3N"},
    {af_table::B, 1, 10, "USB OTG HS", "ULPI_D2"}, {af_table::B, 1, 11, "Ethernet MAC", "MII_RXD3"},
    {af_table::B, 3, 1, "TIM2", "CH2"}, {af_table::B, 3, 5, "SPI1", "SCK"}, {af_table::B, 3, 6, "SPI3", "SCK"},
    {af_table::B, 4, 2, "TIM3", "CH1"}, {af_table::B, 4, 5, "SPI1", "MISO"}, {af_table::B, 4, 6, "SPI3", "MISO"},
    {af_table::B, 5, 2, "TIM3", "CH2"}, {af_table::B, 5, 4, "I2C1", "SMBA"}, {af_table::B, 5, 5, "SPI1", "MOSI"},
    {af_table::B, 5, 6, "SPI3", "MOSI"}, {af_table::B, 5, 9, "CAN2", "RX"}, {af_table::B, 5, 10, "USB OTG HS", "ULPI_D7"},
    {af_table::B, 5, 11, "Ethernet MAC", "PPS_OUT"}, {af_table::B, 5, 13, "DCMI", "D10"},
    {af_table::B, 6, 2, "TIM4", "CH1"}, {af_table::B, 6, 4, "I2C1", "SCL"}, {af_table::B, 6, 7, "USART1", "TX"},
    {af_table::B, 6, 9, "CAN2", "TX"}, {af_table::B, 6, 13, "DCMI", "D5"},
    {af_table::B, 7, 2, "TIM4", "CH2"}, {af_table::B, 7, 4, "I2C1", "SDA"}, {af_table::B, 7, 7, "USART1", "RX"},
    {af_table::B, 7, 12, "FSMC", "NL"}, {af_table::B, 7, 13, "DCMI", "VSYNC"},
    {af_table::B, 8, 2, "TIM4", "CH3"}, {af_table::B, 8, 3, "TIM10", "CH1"}, {af_table::B, 8, 4, "I2C1", "SCL"},
    {af_table::B, 8, 9, "CAN1", "RX"}, {af_table::B, 8, 11, "Ethernet MAC", "MII_TXD3"}, {af_table::B, 8, 12, "SDIO", "D4"},
    {af_table::B, 8, 13, "DCMI", "D6"},
    {af_table::B, 9, 2, "TIM4", "CH4"}, {af_table::B, 9, 3, "TIM11", "CH1"}, {af_table::B, 9, 4, "I2C1", "SDA"},
    {af_table::B, 9, 5, "SPI2", "NSS"}, {af_table::B, 9, 9, "CAN1", "TX"}, {af_table::B, 9, 12, "SDIO", "D5"},
    {af_table::B, 9, 13, "DCMI", "D7"},
    {af_table::B, 10, 1, "TIM2", "CH3"}, {af_table::B, 10, 4, "I2C2", "SCL"}, {af_table::B, 10, 5, "SPI2", "SCK"},
    {af_table::B, 10, 7, "USART3", "TX"}, {af_table::B, 10, 10, "USB OTG HS", "ULPI_D3"},
    {af_table::B, 10, 11, "Ethernet MAC", "MII_RX_ER"},
    {af_table::B, 11, 1, "TIM2", "CH4"}, {af_table::B, 11, 4, "I2C2", "SDA"}, {af_table::B, 11, 7, "USART3", "RX"},
    {af_table::B, 11, 10, "USB OTG HS", "ULPI_D4"}, {af_table::B, 11, 11, "Ethernet MAC", "MII_TX_EN"},
    {af_table::B, 12, 1, "TIM1", "BKIN"}, {af_table::B, 12, 4, "I2C2", "SMBA"}, {af_table::B, 12, 5, "SPI2", "NSS"},
    {af_table::B, 12, 7, "USART3", "CK"}, {af_table::B, 12, 9, "CAN2", "RX"}, {af_table::B, 12, 10, "USB OTG HS", "ULPI_D5"},
    {af_table::B, 12, 11, "Ethernet MAC", "MII_TXD0"}, {af_table::B, 12, 12, "USB OTG HS", "ID"},
    {af_table::B, 13, 1, "TIM1", "CH1N"}, {af_table::B, 13, 5, "SPI2", "SCK"}, {af_table::B, 13, 7, "USART3", "CTS"},
    {af_table::B, 13, 9, "CAN2", "TX"}, {af_table::B, 13, 10, "USB OTG HS", "ULPI_D6"},
    {af_table::B, 13, 11, "Ethernet MAC", "MII_TXD1"},
    {af_table::B, 14, 1, "TIM1", "CH2N"}, {af_table::B, 14, 3, "TIM8", "CH2N"}, {af_table::B, 14, 5, "SPI2", "MISO"},
    {af_table::B, 14, 7, "USART3", "RTS"}, {af_table::B, 14, 9, "TIM12", "CH1"}, {af_table::B, 14, 12, "USB OTG HS", "DM"},
    {af_table::B, 15, 1, "TIM1", "CH3N"}, {af_table::B, 15, 3, "TIM8", "CH3N"}, {af_table::B, 15, 5, "SPI2", "MOSI"},
    {af_table::B, 15, 9, "TIM12", "CH2"}, {af_table::B, 15, 12, "USB OTG HS", "DP"},
    // ---- port C
    {af_table::C, 0, 10, "USB OTG HS", "ULPI_STP"},
    {af_table::C, 1, 11, "Ethernet MAC", "MDC"},
    {af_table::C, 2, 5, "SPI2", "MISO"}, {af_table::C, 2, 10, "USB OTG HS", "ULPI_DIR"},
    {af_table::C, 2, 11, "Ethernet MAC", "MII_TXD2"},
    {af_table::C, 3, 5, "SPI2", "MOSI"}, {af_table::C, 3, 10, "USB OTG HS", "ULPI_NXT"},
    {af_table::C, 3, 11, "Ethernet MAC", "MII_TX_CLK"},
    {af_table::C, 4, 11, "Ethernet MAC", "MII_RXD0"},
    {af_table::C, 5, 11, "Ethernet MAC", "MII_RXD1"},
    {af_table::C, 6, 2, "TIM3", "CH1"}, {af_table::C, 6, 3, "TIM8", "CH1"}, {af_table::C, 6, 8, "USART6", "TX"},
    {af_table::C, 6, 12, "SDIO", "D6"}, {af_table::C, 6, 13, "DCMI", "D0"},
    {af_table::C, 7, 2, "TIM3", "CH2"}, {af_table::C, 7, 3, "TIM8", "CH2"}, {af_table::C, 7, 8, "USART6", "RX"},
    {af_table::C, 7, 12, "SDIO", "D7"}, {af_table::C, 7, 13, "DCMI", "D1"},
    {af_table::C, 8, 2, "TIM3", "CH3"}, {af_table::C, 8, 3, "TIM8", "CH3"}, {af_table::C, 8, 8, "USART6", "CK"},
    {af_table::C, 8, 12, "SDIO", "D0"}, {af_table::C, 8, 13, "DCMI", "D2"},
    {af_table::C, 9, 0, "RCC", "MCO2"}, {af_table::C, 9, 2, "TIM3", "CH4"}, {af_table::C, 9, 3, "TIM8", "CH4"},
    {af_table::C, 9, 4, "I2C3", "SDA"}, {af_table::C, 9, 12, "SDIO", "D1"}, {af_table::C, 9, 13, "DCMI", "D3"},
    {af_table::C, 10, 6, "SPI3", "SCK"}, {af_table::C, 10, 7, "USART3", "TX"}, {af_table::C, 10, 8, "UART4", "TX"},
    {af_table::C, 10, 12, "SDIO", "D2"}, {af_table::C, 10, 13, "DCMI", "D8"},
    {af_table::C, 11, 6, "SPI3", "MISO"}, {af_table::C, 11, 7, "USART3", "RX"}, {af_table::C, 11, 8, "UART4", "RX"},
    {af_table::C, 11, 12, "SDIO", "D3"}, {af_table::C, 11, 13, "DCMI", "D4"},
    {af_table::C, 12, 6, "SPI3", "MOSI"}, {af_table::C, 12, 7, "USART3", "CK"}, {af_table::C, 12, 8, "UART5", "TX"},
    {af_table::C, 12, 12, "SDIO", "CK"}, {af_table::C, 12, 13, "DCMI", "D9"},
    // ---- port D
    {af_table::D, 0, 9, "CAN1", "RX"}, {af_table::D, 0, 12, "FSMC", "D2"},
    {af_table::D, 1, 9, "CAN1", "TX"}, {af_table::D, 1, 12, "FSMC", "D3"},
    {af_table::D, 2, 2, "TIM3", "ETR"}, {af_table::D, 2, 8, "UART5", "RX"}, {af_table::D, 2, 12, "SDIO", "CMD"},
    {af_table::D, 2, 13, "DCMI", "D11"},
    {af_table::D, 3, 7, "USART2", "CTS"}, {af_table::D, 3, 12, "FSMC", "CLK"},
    {af_table::D, 4, 7, "USART2", "RTS"}, {af_table::D, 4, 12, "FSMC", "NOE"},
    {af_table::D, 5, 7, "USART2", "TX"}, {af_table::D, 5, 12, "FSMC", "NWE"},
    {af_table::D, 6, 7, "USART2", "RX"}, {af_table::D, 6, 12, "FSMC", "NWAIT"},
    {af_table::D, 7, 7, "USART2", "CK"}, {af_table::D, 7, 12, "FSMC", "NE1"},
    {af_table::D, 8, 7, "USART3", "TX"}, {af_table::D, 8, 12, "FSMC", "D13"},
    {af_table::D, 9, 7, "USART3", "RX"}, {af_table::D, 9, 12, "FSMC", "D14"},
    {af_table::D, 10, 7, "USART3", "CK"}, {af_table::D, 10, 12, "FSMC", "D15"},
    {af_table::D, 11, 7, "USART3", "CTS"}, {af_table::D, 11, 12, "FSMC", "A16"},
    {af_table::D, 12, 2, "TIM4", "CH1"}, {af_table::D, 12, 7, "USART3", "RTS"}, {af_table::D, 12, 12, "FSMC", "A17"},
    {af_table::D, 13, 2, "TIM4", "CH2"}, {af_table::D, 13, 12, "FSMC", "A18"},
    {af_table::D, 14, 2, "TIM4", "CH3"}, {af_table::D, 14, 12, "FSMC", "D0"},
    {af_table::D, 15, 2, "TIM4", "CH4"}, {af_table::D, 15, 12, "FSMC", "D1"},
    // ---- port E
    {af_table::E, 0, 2, "TIM4", "ETR"}, {af_table::E, 0, 12, "FSMC", "NBL0"}, {af_table::E, 0, 13, "DCMI", "D2"},
    {af_table::E, 1, 12, "FSMC", "NBL1"}, {af_table::E, 1, 13, "DCMI", "D3"},
    {af_table::E, 2, 11, "Ethernet MAC", "MII_TXD3"}, {af_table::E, 2, 12, "FSMC", "A23"},
    {af_table::E, 3, 12, "FSMC", "A19"},
    {af_table::E, 4, 12, "FSMC", "A20"}, {af_table::E, 4, 13, "DCMI", "D4"},
    {af_table::E, 5, 3, "TIM9", "CH1"}, {af_table::E, 5, 12, "FSMC", "A21"}, {af_table::E, 5, 13, "DCMI", "D6"},
    {af_table::E, 6, 3, "TIM9", "CH2"}, {af_table::E, 6, 12, "FSMC", "A22"}, {af_table::E, 6, 13, "DCMI", "D7"},
    {af_table::E, 7, 1, "TIM1", "ETR"}, {af_table::E, 7, 12, "FSMC", "D4"},
    {af_table::E, 8, 1, "TIM1", "CH1N"}, {af_table::E, 8, 12, "FSMC", "D5"},
    {af_table::E, 9, 1, "TIM1", "CH1"}, {af_table::E, 9, 12, "FSMC", "D6"},
    {af_table::E, 10, 1, "TIM1", "CH2N"}, {af_table::E, 10, 12, "FSMC", "D7"},
    {af_table::E, 11, 1, "TIM1", "CH2"}, {af_table::E, 11, 12, "FSMC", "D8"},
    {af_table::E, 12, 1, "TIM1", "CH3N"}, {af_table::E, 12, 12, "FSMC", "D9"},
    {af_table::E, 13, 1, "TIM1", "CH3"}, {af_table::E, 13, 12, "FSMC", "D10"},
    {af_table::E, 14, 1, "TIM1", "CH4"}, {af_table::E, 14, 12, "FSMC", "D11"},
    {af_table::E, 15, 1, "TIM1", "BKIN"}, {af_table::E, 15, 12, "FSMC", "D12"},
};
// clang-format on
constexpr size_t kPinFunctionCount = sizeof kPinFunctions / sizeof kPinFunctions[0];

namespace af_table {
/// Rows in the datasheet's order: by port, pin, then alternate function.
constexpr bool ordered() {
  for (size_t i = 1; i < kPinFunctionCount; ++i) {
    const PinFunction &a = kPinFunctions[i - 1], &b = kPinFunctions[i];
    const unsigned ka = a.port * 256u + a.pin * 16u + a.af, kb = b.port * 256u + b.pin * 16u + b.af;
    if (kb < ka || b.pin > 15 || b.af > 15) return false;
  }
  return true;
}
}  // namespace af_table
static_assert(af_table::ordered(), "alternate function rows out of the datasheet's order");

}  // namespace boardsim
