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
    // ---- DMA1 and DMA2 request mapping (RM0090): ADC1 on DMA2 stream 0 or 4 channel 0, ADC2 on stream 2 or
    // 3 channel 1, ADC3 on stream 0 or 1 channel 2; DAC1 and DAC2 on DMA1 streams 5 and 6, channel 7, to
    // the streams' inputs REQ_STRx_CHy. A stream's last transfer (NDTR reaching 0), its output
    // LAST_STRx_CHy, back to an ADC stops its requests unless DDS is set.
    {"ADC1", "DMA", "DMA2", "REQ_STR0_CH0"}, {"ADC1", "DMA", "DMA2", "REQ_STR4_CH0"},
    {"ADC2", "DMA", "DMA2", "REQ_STR2_CH1"}, {"ADC2", "DMA", "DMA2", "REQ_STR3_CH1"},
    {"ADC3", "DMA", "DMA2", "REQ_STR0_CH2"}, {"ADC3", "DMA", "DMA2", "REQ_STR1_CH2"},
    {"DAC", "DMA_CH1", "DMA1", "REQ_STR5_CH7"}, {"DAC", "DMA_CH2", "DMA1", "REQ_STR6_CH7"},
    {"DMA2", "LAST_STR0_CH0", "ADC1", "DMA_LAST"}, {"DMA2", "LAST_STR4_CH0", "ADC1", "DMA_LAST"},
    {"DMA2", "LAST_STR2_CH1", "ADC2", "DMA_LAST"}, {"DMA2", "LAST_STR3_CH1", "ADC2", "DMA_LAST"},
    {"DMA2", "LAST_STR0_CH2", "ADC3", "DMA_LAST"}, {"DMA2", "LAST_STR1_CH2", "ADC3", "DMA_LAST"},
    {nullptr, nullptr, nullptr, nullptr},  // end
};
// clang-format on

}  // namespace boardsim
