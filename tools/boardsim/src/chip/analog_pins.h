// The pins' analog functions on the STM32F407VE's LQFP100 package: the ADC
// inputs and the DAC outputs, from the datasheet's pin definitions (the
// "additional functions" column): ADC123_IN0 on PA0 is three rows, one per
// ADC. ADC3's inputs IN4..IN9, IN14 and IN15 are on port F, which this
// package does not bond: those channels have no pin here.
//
// A row names the peripheral as the memory map does and the signal as the
// model names it ("IN5" of ADC1, "OUT1" of the DAC). The analog path of a
// pad is there in every mode of its GPIO port (RM0090's I/O port bit
// structure): what a pin carries is worked out by the chip (Chip::padVoltage).
#pragma once

#include <cstdint>

namespace boardsim {

struct AnalogFunction {
  uint8_t port;  // 0 = A .. 8 = I
  uint8_t pin;   // 0..15
  const char *peripheral;
  const char *signal;
  bool output = false;  // the block drives the pin (the DAC), rather than reads it
};

namespace analog_table {
constexpr uint8_t A = 0, B = 1, C = 2;
}  // namespace analog_table

// clang-format off
inline constexpr AnalogFunction kAnalogFunctions[] = {
    {analog_table::A, 0, "ADC1", "IN0"},  {analog_table::A, 0, "ADC2", "IN0"},  {analog_table::A, 0, "ADC3", "IN0"},
    {analog_table::A, 1, "ADC1", "IN1"},  {analog_table::A, 1, "ADC2", "IN1"},  {analog_table::A, 1, "ADC3", "IN1"},
    {analog_table::A, 2, "ADC1", "IN2"},  {analog_table::A, 2, "ADC2", "IN2"},  {analog_table::A, 2, "ADC3", "IN2"},
    {analog_table::A, 3, "ADC1", "IN3"},  {analog_table::A, 3, "ADC2", "IN3"},  {analog_table::A, 3, "ADC3", "IN3"},
    {analog_table::A, 4, "ADC1", "IN4"},  {analog_table::A, 4, "ADC2", "IN4"},  {analog_table::A, 4, "DAC", "OUT1", true},
    {analog_table::A, 5, "ADC1", "IN5"},  {analog_table::A, 5, "ADC2", "IN5"},  {analog_table::A, 5, "DAC", "OUT2", true},
    {analog_table::A, 6, "ADC1", "IN6"},  {analog_table::A, 6, "ADC2", "IN6"},
    {analog_table::A, 7, "ADC1", "IN7"},  {analog_table::A, 7, "ADC2", "IN7"},
    {analog_table::B, 0, "ADC1", "IN8"},  {analog_table::B, 0, "ADC2", "IN8"},
    {analog_table::B, 1, "ADC1", "IN9"},  {analog_table::B, 1, "ADC2", "IN9"},
    {analog_table::C, 0, "ADC1", "IN10"}, {analog_table::C, 0, "ADC2", "IN10"}, {analog_table::C, 0, "ADC3", "IN10"},
    {analog_table::C, 1, "ADC1", "IN11"}, {analog_table::C, 1, "ADC2", "IN11"}, {analog_table::C, 1, "ADC3", "IN11"},
    {analog_table::C, 2, "ADC1", "IN12"}, {analog_table::C, 2, "ADC2", "IN12"}, {analog_table::C, 2, "ADC3", "IN12"},
    {analog_table::C, 3, "ADC1", "IN13"}, {analog_table::C, 3, "ADC2", "IN13"}, {analog_table::C, 3, "ADC3", "IN13"},
    {analog_table::C, 4, "ADC1", "IN14"}, {analog_table::C, 4, "ADC2", "IN14"},
    {analog_table::C, 5, "ADC1", "IN15"}, {analog_table::C, 5, "ADC2", "IN15"},
};
// clang-format on

/// The pins of the table, as messages name them.
inline constexpr const char *kAnalogPinsText = "PA0-PA7, PB0, PB1, PC0-PC5";

}  // namespace boardsim
