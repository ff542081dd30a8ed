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
    // ---- The ADC block diagram (RM0090): ADC_CCR's prescaler bits to the three ADCs and the internal
    // channels' switches to ADC1 (the sensor, VREFINT and VBAT are on its inputs 16..18); each ADC's
    // status flags to ADC_CSR.
    {"ADC common", "ADCPRE0", "ADC1", "ADCPRE0"}, {"ADC common", "ADCPRE1", "ADC1", "ADCPRE1"},
    {"ADC common", "ADCPRE0", "ADC2", "ADCPRE0"}, {"ADC common", "ADCPRE1", "ADC2", "ADCPRE1"},
    {"ADC common", "ADCPRE0", "ADC3", "ADCPRE0"}, {"ADC common", "ADCPRE1", "ADC3", "ADCPRE1"},
    {"ADC common", "TSVREFE", "ADC1", "TSVREFE"}, {"ADC common", "VBATE", "ADC1", "VBATE"},
    {"ADC1", "AWD", "ADC common", "ADC1_AWD"}, {"ADC1", "EOC", "ADC common", "ADC1_EOC"}, {"ADC1", "JEOC", "ADC common", "ADC1_JEOC"},
    {"ADC1", "JSTRT", "ADC common", "ADC1_JSTRT"}, {"ADC1", "STRT", "ADC common", "ADC1_STRT"}, {"ADC1", "OVR", "ADC common", "ADC1_OVR"},
    {"ADC2", "AWD", "ADC common", "ADC2_AWD"}, {"ADC2", "EOC", "ADC common", "ADC2_EOC"}, {"ADC2", "JEOC", "ADC common", "ADC2_JEOC"},
    {"ADC2", "JSTRT", "ADC common", "ADC2_JSTRT"}, {"ADC2", "STRT", "ADC common", "ADC2_STRT"}, {"ADC2", "OVR", "ADC common", "ADC2_OVR"},
    {"ADC3", "AWD", "ADC common", "ADC3_AWD"}, {"ADC3", "EOC", "ADC common", "ADC3_EOC"}, {"ADC3", "JEOC", "ADC common", "ADC3_JEOC"},
    {"ADC3", "JSTRT", "ADC common", "ADC3_JSTRT"}, {"ADC3", "STRT", "ADC common", "ADC3_STRT"}, {"ADC3", "OVR", "ADC common", "ADC3_OVR"},
    // ---- External trigger for regular channels and for injected channels (RM0090's ADC tables): each
    // source reaches the three ADCs, which select one by EXTSEL and one by JEXTSEL. A timer's CCx event
    // is its channel's reference OCxREF (a PWM mode makes its edges).
    {"TIM1", "OC1REF", "ADC1", "TIM1_CC1"}, {"TIM1", "OC1REF", "ADC2", "TIM1_CC1"}, {"TIM1", "OC1REF", "ADC3", "TIM1_CC1"},
    {"TIM1", "OC2REF", "ADC1", "TIM1_CC2"}, {"TIM1", "OC2REF", "ADC2", "TIM1_CC2"}, {"TIM1", "OC2REF", "ADC3", "TIM1_CC2"},
    {"TIM1", "OC3REF", "ADC1", "TIM1_CC3"}, {"TIM1", "OC3REF", "ADC2", "TIM1_CC3"}, {"TIM1", "OC3REF", "ADC3", "TIM1_CC3"},
    {"TIM1", "OC4REF", "ADC1", "TIM1_CC4"}, {"TIM1", "OC4REF", "ADC2", "TIM1_CC4"}, {"TIM1", "OC4REF", "ADC3", "TIM1_CC4"},
    {"TIM1", "TRGO", "ADC1", "TIM1_TRGO"}, {"TIM1", "TRGO", "ADC2", "TIM1_TRGO"}, {"TIM1", "TRGO", "ADC3", "TIM1_TRGO"},
    {"TIM2", "OC1REF", "ADC1", "TIM2_CC1"}, {"TIM2", "OC1REF", "ADC2", "TIM2_CC1"}, {"TIM2", "OC1REF", "ADC3", "TIM2_CC1"},
    {"TIM2", "OC2REF", "ADC1", "TIM2_CC2"}, {"TIM2", "OC2REF", "ADC2", "TIM2_CC2"}, {"TIM2", "OC2REF", "ADC3", "TIM2_CC2"},
    {"TIM2", "OC3REF", "ADC1", "TIM2_CC3"}, {"TIM2", "OC3REF", "ADC2", "TIM2_CC3"}, {"TIM2", "OC3REF", "ADC3", "TIM2_CC3"},
    {"TIM2", "OC4REF", "ADC1", "TIM2_CC4"}, {"TIM2", "OC4REF", "ADC2", "TIM2_CC4"}, {"TIM2", "OC4REF", "ADC3", "TIM2_CC4"},
    {"TIM2", "TRGO", "ADC1", "TIM2_TRGO"}, {"TIM2", "TRGO", "ADC2", "TIM2_TRGO"}, {"TIM2", "TRGO", "ADC3", "TIM2_TRGO"},
    {"TIM3", "OC1REF", "ADC1", "TIM3_CC1"}, {"TIM3", "OC1REF", "ADC2", "TIM3_CC1"}, {"TIM3", "OC1REF", "ADC3", "TIM3_CC1"},
    {"TIM3", "OC2REF", "ADC1", "TIM3_CC2"}, {"TIM3", "OC2REF", "ADC2", "TIM3_CC2"}, {"TIM3", "OC2REF", "ADC3", "TIM3_CC2"},
    {"TIM3", "OC4REF", "ADC1", "TIM3_CC4"}, {"TIM3", "OC4REF", "ADC2", "TIM3_CC4"}, {"TIM3", "OC4REF", "ADC3", "TIM3_CC4"},
    {"TIM3", "TRGO", "ADC1", "TIM3_TRGO"}, {"TIM3", "TRGO", "ADC2", "TIM3_TRGO"}, {"TIM3", "TRGO", "ADC3", "TIM3_TRGO"},
    {"TIM4", "OC1REF", "ADC1", "TIM4_CC1"}, {"TIM4", "OC1REF", "ADC2", "TIM4_CC1"}, {"TIM4", "OC1REF", "ADC3", "TIM4_CC1"},
    {"TIM4", "OC2REF", "ADC1", "TIM4_CC2"}, {"TIM4", "OC2REF", "ADC2", "TIM4_CC2"}, {"TIM4", "OC2REF", "ADC3", "TIM4_CC2"},
    {"TIM4", "OC3REF", "ADC1", "TIM4_CC3"}, {"TIM4", "OC3REF", "ADC2", "TIM4_CC3"}, {"TIM4", "OC3REF", "ADC3", "TIM4_CC3"},
    {"TIM4", "OC4REF", "ADC1", "TIM4_CC4"}, {"TIM4", "OC4REF", "ADC2", "TIM4_CC4"}, {"TIM4", "OC4REF", "ADC3", "TIM4_CC4"},
    {"TIM4", "TRGO", "ADC1", "TIM4_TRGO"}, {"TIM4", "TRGO", "ADC2", "TIM4_TRGO"}, {"TIM4", "TRGO", "ADC3", "TIM4_TRGO"},
    {"TIM5", "OC1REF", "ADC1", "TIM5_CC1"}, {"TIM5", "OC1REF", "ADC2", "TIM5_CC1"}, {"TIM5", "OC1REF", "ADC3", "TIM5_CC1"},
    {"TIM5", "OC2REF", "ADC1", "TIM5_CC2"}, {"TIM5", "OC2REF", "ADC2", "TIM5_CC2"}, {"TIM5", "OC2REF", "ADC3", "TIM5_CC2"},
    {"TIM5", "OC3REF", "ADC1", "TIM5_CC3"}, {"TIM5", "OC3REF", "ADC2", "TIM5_CC3"}, {"TIM5", "OC3REF", "ADC3", "TIM5_CC3"},
    {"TIM5", "OC4REF", "ADC1", "TIM5_CC4"}, {"TIM5", "OC4REF", "ADC2", "TIM5_CC4"}, {"TIM5", "OC4REF", "ADC3", "TIM5_CC4"},
    {"TIM5", "TRGO", "ADC1", "TIM5_TRGO"}, {"TIM5", "TRGO", "ADC2", "TIM5_TRGO"}, {"TIM5", "TRGO", "ADC3", "TIM5_TRGO"},
    {"TIM8", "OC1REF", "ADC1", "TIM8_CC1"}, {"TIM8", "OC1REF", "ADC2", "TIM8_CC1"}, {"TIM8", "OC1REF", "ADC3", "TIM8_CC1"},
    {"TIM8", "OC2REF", "ADC1", "TIM8_CC2"}, {"TIM8", "OC2REF", "ADC2", "TIM8_CC2"}, {"TIM8", "OC2REF", "ADC3", "TIM8_CC2"},
    {"TIM8", "OC3REF", "ADC1", "TIM8_CC3"}, {"TIM8", "OC3REF", "ADC2", "TIM8_CC3"}, {"TIM8", "OC3REF", "ADC3", "TIM8_CC3"},
    {"TIM8", "OC4REF", "ADC1", "TIM8_CC4"}, {"TIM8", "OC4REF", "ADC2", "TIM8_CC4"}, {"TIM8", "OC4REF", "ADC3", "TIM8_CC4"},
    {"TIM8", "TRGO", "ADC1", "TIM8_TRGO"}, {"TIM8", "TRGO", "ADC2", "TIM8_TRGO"}, {"TIM8", "TRGO", "ADC3", "TIM8_TRGO"},
    {"EXTI", "LINE11", "ADC1", "EXTI11"}, {"EXTI", "LINE11", "ADC2", "EXTI11"}, {"EXTI", "LINE11", "ADC3", "EXTI11"},
    {"EXTI", "LINE15", "ADC1", "EXTI15"}, {"EXTI", "LINE15", "ADC2", "EXTI15"}, {"EXTI", "LINE15", "ADC3", "EXTI15"},
    // ---- DAC trigger selection (RM0090, DAC_CR's TSELx): both channels select among the same sources.
    {"TIM6", "TRGO", "DAC", "TIM6_TRGO"}, {"TIM8", "TRGO", "DAC", "TIM8_TRGO"}, {"TIM7", "TRGO", "DAC", "TIM7_TRGO"},
    {"TIM5", "TRGO", "DAC", "TIM5_TRGO"}, {"TIM2", "TRGO", "DAC", "TIM2_TRGO"}, {"TIM4", "TRGO", "DAC", "TIM4_TRGO"},
    {"EXTI", "LINE9", "DAC", "EXTI9"},
    // ---- A DMA2 stream's last transfer (NDTR reaching 0) on the ADC's channel, its output
    // LAST_STRx_CHy, back to the ADC (its requests are in the request mapping below): without DDS
    // the ADC stops requesting.
    {"DMA2", "LAST_STR0_CH0", "ADC1", "DMA_LAST"}, {"DMA2", "LAST_STR4_CH0", "ADC1", "DMA_LAST"},
    {"DMA2", "LAST_STR2_CH1", "ADC2", "DMA_LAST"}, {"DMA2", "LAST_STR3_CH1", "ADC2", "DMA_LAST"},
    {"DMA2", "LAST_STR0_CH2", "ADC3", "DMA_LAST"}, {"DMA2", "LAST_STR1_CH2", "ADC3", "DMA_LAST"},
    // ---- A DMA1 stream's last transfer but one from an I2C (EOT_1), its output
    // EOT1_STRx_CHy, back to the I2C on the stream's receive channel: with LAST
    // the I2C leaves the byte after it unacknowledged.
    {"DMA1", "EOT1_STR0_CH1", "I2C1", "DMA_EOT_1"}, {"DMA1", "EOT1_STR5_CH1", "I2C1", "DMA_EOT_1"},
    {"DMA1", "EOT1_STR2_CH7", "I2C2", "DMA_EOT_1"}, {"DMA1", "EOT1_STR3_CH7", "I2C2", "DMA_EOT_1"},
    {"DMA1", "EOT1_STR2_CH3", "I2C3", "DMA_EOT_1"},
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
