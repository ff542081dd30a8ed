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
    {nullptr, nullptr, nullptr, nullptr},  // end
};
// clang-format on

}  // namespace boardsim
