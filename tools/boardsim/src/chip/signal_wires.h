// The chip's internal wires between blocks: a block's output signal (a
// timer's trigger output, a peripheral's DMA request, a conversion's end)
// to another block's input (a timer's internal trigger input, a DMA stream's
// channel, an ADC's external trigger), as the reference manual's
// interconnection tables give them. Blocks name both ends by their
// ModelHost signal names; a wire whose ends are not both modelled carries
// nothing.
//
// Rows group by the table of the manual they come from, each group headed
// by its name. The last row is the end mark.
#pragma once

namespace boardsim {

struct SignalWire {
  const char *from_peripheral;  // as the memory map names the block ("TIM2", "SPI2" for "SPI2/I2S2")
  const char *from_signal;      // "TRGO"
  const char *to_peripheral;
  const char *to_signal;  // "ITR1"
};

// clang-format off
inline constexpr SignalWire kSignalWires[] = {
    // ---- TIMx internal trigger connection (the timer chapters' ITRx tables)
    {"TIM5", "TRGO", "TIM1", "ITR0"}, {"TIM2", "TRGO", "TIM1", "ITR1"}, {"TIM3", "TRGO", "TIM1", "ITR2"}, {"TIM4", "TRGO", "TIM1", "ITR3"},
    {"TIM1", "TRGO", "TIM8", "ITR0"}, {"TIM2", "TRGO", "TIM8", "ITR1"}, {"TIM4", "TRGO", "TIM8", "ITR2"}, {"TIM5", "TRGO", "TIM8", "ITR3"},
    {"TIM1", "TRGO", "TIM2", "ITR0"}, {"TIM8", "TRGO", "TIM2", "ITR1"}, {"TIM3", "TRGO", "TIM2", "ITR2"}, {"TIM4", "TRGO", "TIM2", "ITR3"},
    {"TIM1", "TRGO", "TIM3", "ITR0"}, {"TIM2", "TRGO", "TIM3", "ITR1"}, {"TIM5", "TRGO", "TIM3", "ITR2"}, {"TIM4", "TRGO", "TIM3", "ITR3"},
    {"TIM1", "TRGO", "TIM4", "ITR0"}, {"TIM2", "TRGO", "TIM4", "ITR1"}, {"TIM3", "TRGO", "TIM4", "ITR2"}, {"TIM8", "TRGO", "TIM4", "ITR3"},
    {"TIM2", "TRGO", "TIM5", "ITR0"}, {"TIM3", "TRGO", "TIM5", "ITR1"}, {"TIM4", "TRGO", "TIM5", "ITR2"}, {"TIM8", "TRGO", "TIM5", "ITR3"},
    // TIM9 and TIM12: two general-purpose timers' TRGO, two one-channel timers' OC1REF.
    {"TIM2", "TRGO", "TIM9", "ITR0"}, {"TIM3", "TRGO", "TIM9", "ITR1"}, {"TIM10", "OC1REF", "TIM9", "ITR2"}, {"TIM11", "OC1REF", "TIM9", "ITR3"},
    {"TIM4", "TRGO", "TIM12", "ITR0"}, {"TIM5", "TRGO", "TIM12", "ITR1"}, {"TIM13", "OC1REF", "TIM12", "ITR2"}, {"TIM14", "OC1REF", "TIM12", "ITR3"},
    // RM0090, the external interrupt/event line mapping: lines 16..22.
    {"PWR", "PVD_OUT", "EXTI", "LINE16"},
    {"RTC", "ALARM", "EXTI", "LINE17"},
    {"RTC", "TAMP_STAMP", "EXTI", "LINE21"},
    {"RTC", "WKUP", "EXTI", "LINE22"},
    // RM0090, exiting standby: the RTC's alarm, tamper, time stamp and
    // wake-up events wake the chip.
    {"RTC", "ALARM", "PWR", "RTC_ALARM"},
    {"RTC", "TAMP_STAMP", "PWR", "RTC_TAMP_STAMP"},
    {"RTC", "WKUP", "PWR", "RTC_WKUP"},
    // The DMA controllers' request mapping tables (RM0090, DMA1 and DMA2
    // request mapping): a peripheral's request line to the channel input
    // REQ_STRx_CHy of each stream x that can serve it on channel y, in the
    // tables' order (by channel, then stream); a cell with several requests
    // (TIM2_UP/TIM2_CH3) is one row each, and the stream sees their OR. The
    // requests of the STM32F42x/43x only are left out. A peripheral names
    // its request lines "DMA_TX", "DMA_RX" (serial ports, SPI, I2C, the
    // I2S extensions), "DMA" (an ADC, SDIO, DCMI), "DMA_CH1"/"DMA_CH2" (the
    // DAC's channels), "DMA_IN"/"DMA_OUT" (CRYP, HASH), and a timer
    // "UPDATE_DMA", "CC1_DMA".."CC4_DMA", "TRIG_DMA", "COM_DMA"; it holds
    // the line high while it wants service (the USART's TXE with DMAT) and
    // hears the stream's acknowledge (Model::signalAcknowledged).
    // ---- DMA1 request mapping
    {"SPI3", "DMA_RX", "DMA1", "REQ_STR0_CH0"}, {"SPI3", "DMA_RX", "DMA1", "REQ_STR2_CH0"},
    {"SPI2", "DMA_RX", "DMA1", "REQ_STR3_CH0"}, {"SPI2", "DMA_TX", "DMA1", "REQ_STR4_CH0"},
    {"SPI3", "DMA_TX", "DMA1", "REQ_STR5_CH0"}, {"SPI3", "DMA_TX", "DMA1", "REQ_STR7_CH0"},
    {"I2C1", "DMA_RX", "DMA1", "REQ_STR0_CH1"}, {"TIM7", "UPDATE_DMA", "DMA1", "REQ_STR2_CH1"},
    {"TIM7", "UPDATE_DMA", "DMA1", "REQ_STR4_CH1"}, {"I2C1", "DMA_RX", "DMA1", "REQ_STR5_CH1"},
    {"I2C1", "DMA_TX", "DMA1", "REQ_STR6_CH1"}, {"I2C1", "DMA_TX", "DMA1", "REQ_STR7_CH1"},
    {"TIM4", "CC1_DMA", "DMA1", "REQ_STR0_CH2"}, {"I2S3ext", "DMA_RX", "DMA1", "REQ_STR2_CH2"},
    {"TIM4", "CC2_DMA", "DMA1", "REQ_STR3_CH2"}, {"I2S2ext", "DMA_TX", "DMA1", "REQ_STR4_CH2"},
    {"I2S3ext", "DMA_TX", "DMA1", "REQ_STR5_CH2"}, {"TIM4", "UPDATE_DMA", "DMA1", "REQ_STR6_CH2"},
    {"TIM4", "CC3_DMA", "DMA1", "REQ_STR7_CH2"},
    {"I2S3ext", "DMA_RX", "DMA1", "REQ_STR0_CH3"}, {"TIM2", "UPDATE_DMA", "DMA1", "REQ_STR1_CH3"},
    {"TIM2", "CC3_DMA", "DMA1", "REQ_STR1_CH3"}, {"I2C3", "DMA_RX", "DMA1", "REQ_STR2_CH3"},
    {"I2S2ext", "DMA_RX", "DMA1", "REQ_STR3_CH3"}, {"I2C3", "DMA_TX", "DMA1", "REQ_STR4_CH3"},
    {"TIM2", "CC1_DMA", "DMA1", "REQ_STR5_CH3"}, {"TIM2", "CC2_DMA", "DMA1", "REQ_STR6_CH3"},
    {"TIM2", "CC4_DMA", "DMA1", "REQ_STR6_CH3"}, {"TIM2", "UPDATE_DMA", "DMA1", "REQ_STR7_CH3"},
    {"TIM2", "CC4_DMA", "DMA1", "REQ_STR7_CH3"},
    {"UART5", "DMA_RX", "DMA1", "REQ_STR0_CH4"}, {"USART3", "DMA_RX", "DMA1", "REQ_STR1_CH4"},
    {"UART4", "DMA_RX", "DMA1", "REQ_STR2_CH4"}, {"USART3", "DMA_TX", "DMA1", "REQ_STR3_CH4"},
    {"UART4", "DMA_TX", "DMA1", "REQ_STR4_CH4"}, {"USART2", "DMA_RX", "DMA1", "REQ_STR5_CH4"},
    {"USART2", "DMA_TX", "DMA1", "REQ_STR6_CH4"}, {"UART5", "DMA_TX", "DMA1", "REQ_STR7_CH4"},
    {"TIM3", "CC4_DMA", "DMA1", "REQ_STR2_CH5"}, {"TIM3", "UPDATE_DMA", "DMA1", "REQ_STR2_CH5"},
    {"TIM3", "CC1_DMA", "DMA1", "REQ_STR4_CH5"}, {"TIM3", "TRIG_DMA", "DMA1", "REQ_STR4_CH5"},
    {"TIM3", "CC2_DMA", "DMA1", "REQ_STR5_CH5"}, {"TIM3", "CC3_DMA", "DMA1", "REQ_STR7_CH5"},
    {"TIM5", "CC3_DMA", "DMA1", "REQ_STR0_CH6"}, {"TIM5", "UPDATE_DMA", "DMA1", "REQ_STR0_CH6"},
    {"TIM5", "CC4_DMA", "DMA1", "REQ_STR1_CH6"}, {"TIM5", "TRIG_DMA", "DMA1", "REQ_STR1_CH6"},
    {"TIM5", "CC1_DMA", "DMA1", "REQ_STR2_CH6"}, {"TIM5", "CC4_DMA", "DMA1", "REQ_STR3_CH6"},
    {"TIM5", "TRIG_DMA", "DMA1", "REQ_STR3_CH6"}, {"TIM5", "CC2_DMA", "DMA1", "REQ_STR4_CH6"},
    {"TIM5", "UPDATE_DMA", "DMA1", "REQ_STR6_CH6"},
    {"TIM6", "UPDATE_DMA", "DMA1", "REQ_STR1_CH7"}, {"I2C2", "DMA_RX", "DMA1", "REQ_STR2_CH7"},
    {"I2C2", "DMA_RX", "DMA1", "REQ_STR3_CH7"}, {"USART3", "DMA_TX", "DMA1", "REQ_STR4_CH7"},
    {"DAC", "DMA_CH1", "DMA1", "REQ_STR5_CH7"}, {"DAC", "DMA_CH2", "DMA1", "REQ_STR6_CH7"},
    {"I2C2", "DMA_TX", "DMA1", "REQ_STR7_CH7"},

    // ---- DMA2 request mapping
    {"ADC1", "DMA", "DMA2", "REQ_STR0_CH0"}, {"TIM8", "CC1_DMA", "DMA2", "REQ_STR2_CH0"},
    {"TIM8", "CC2_DMA", "DMA2", "REQ_STR2_CH0"}, {"TIM8", "CC3_DMA", "DMA2", "REQ_STR2_CH0"},
    {"ADC1", "DMA", "DMA2", "REQ_STR4_CH0"}, {"TIM1", "CC1_DMA", "DMA2", "REQ_STR6_CH0"},
    {"TIM1", "CC2_DMA", "DMA2", "REQ_STR6_CH0"}, {"TIM1", "CC3_DMA", "DMA2", "REQ_STR6_CH0"},
    {"DCMI", "DMA", "DMA2", "REQ_STR1_CH1"}, {"ADC2", "DMA", "DMA2", "REQ_STR2_CH1"},
    {"ADC2", "DMA", "DMA2", "REQ_STR3_CH1"}, {"DCMI", "DMA", "DMA2", "REQ_STR7_CH1"},
    {"ADC3", "DMA", "DMA2", "REQ_STR0_CH2"}, {"ADC3", "DMA", "DMA2", "REQ_STR1_CH2"},
    {"CRYP", "DMA_OUT", "DMA2", "REQ_STR5_CH2"}, {"CRYP", "DMA_IN", "DMA2", "REQ_STR6_CH2"},
    {"HASH", "DMA_IN", "DMA2", "REQ_STR7_CH2"},
    {"SPI1", "DMA_RX", "DMA2", "REQ_STR0_CH3"}, {"SPI1", "DMA_RX", "DMA2", "REQ_STR2_CH3"},
    {"SPI1", "DMA_TX", "DMA2", "REQ_STR3_CH3"}, {"SPI1", "DMA_TX", "DMA2", "REQ_STR5_CH3"},
    {"USART1", "DMA_RX", "DMA2", "REQ_STR2_CH4"}, {"SDIO", "DMA", "DMA2", "REQ_STR3_CH4"},
    {"USART1", "DMA_RX", "DMA2", "REQ_STR5_CH4"}, {"SDIO", "DMA", "DMA2", "REQ_STR6_CH4"},
    {"USART1", "DMA_TX", "DMA2", "REQ_STR7_CH4"},
    {"USART6", "DMA_RX", "DMA2", "REQ_STR1_CH5"}, {"USART6", "DMA_RX", "DMA2", "REQ_STR2_CH5"},
    {"USART6", "DMA_TX", "DMA2", "REQ_STR6_CH5"}, {"USART6", "DMA_TX", "DMA2", "REQ_STR7_CH5"},
    {"TIM1", "TRIG_DMA", "DMA2", "REQ_STR0_CH6"}, {"TIM1", "CC1_DMA", "DMA2", "REQ_STR1_CH6"},
    {"TIM1", "CC2_DMA", "DMA2", "REQ_STR2_CH6"}, {"TIM1", "CC1_DMA", "DMA2", "REQ_STR3_CH6"},
    {"TIM1", "CC4_DMA", "DMA2", "REQ_STR4_CH6"}, {"TIM1", "TRIG_DMA", "DMA2", "REQ_STR4_CH6"},
    {"TIM1", "COM_DMA", "DMA2", "REQ_STR4_CH6"}, {"TIM1", "UPDATE_DMA", "DMA2", "REQ_STR5_CH6"},
    {"TIM1", "CC3_DMA", "DMA2", "REQ_STR6_CH6"},
    {"TIM8", "UPDATE_DMA", "DMA2", "REQ_STR1_CH7"}, {"TIM8", "CC1_DMA", "DMA2", "REQ_STR2_CH7"},
    {"TIM8", "CC2_DMA", "DMA2", "REQ_STR3_CH7"}, {"TIM8", "CC3_DMA", "DMA2", "REQ_STR4_CH7"},
    {"TIM8", "CC4_DMA", "DMA2", "REQ_STR7_CH7"}, {"TIM8", "TRIG_DMA", "DMA2", "REQ_STR7_CH7"},
    {"TIM8", "COM_DMA", "DMA2", "REQ_STR7_CH7"},
    {nullptr, nullptr, nullptr, nullptr},  // end
};
// clang-format on

}  // namespace boardsim
