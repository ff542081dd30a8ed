// The analog values of the STM32F405xx/07xx datasheet that the ADC's
// internal channels and the factory calibration words in system memory
// share: one source, so that a program computing with the calibration words
// gets back the voltage and the temperature the board was given.
#pragma once

#include <cstdint>

namespace boardsim::analog {

/// VREFINT, the internal reference (ADC1's channel 17): its typical value.
constexpr double kVrefintVolts = 1.21;
/// The temperature sensor (ADC1's channel 16): V25, its voltage at 25 C,
/// and Avg_Slope, both typical.
constexpr double kSensorV25 = 0.76;
constexpr double kSensorSlope = 0.0025;  // volts per degree Celsius
/// VBAT reaches ADC1's channel 18 through a divider by 2 on this chip.
constexpr double kVbatDivider = 2.0;
/// The conditions the calibration words were measured in: VDDA = VREF+ =
/// 3.3 V, and 30 C and 110 C for the temperature sensor.
constexpr double kCalibrationVdda = 3.3;
constexpr double kTsCal1Celsius = 30.0, kTsCal2Celsius = 110.0;

/// The sensor's voltage at `celsius` (the datasheet's linear law).
constexpr double sensorVolts(double celsius) { return kSensorV25 + kSensorSlope * (celsius - 25.0); }

/// The ideal code of `volts` at `bits` of resolution with reference `vref`:
/// one LSB is vref / 2^bits, each code's transition half an LSB above its
/// own voltage (the nearest code), 0 below and 2^bits - 1 above the scale.
constexpr uint32_t idealCode(double volts, double vref, unsigned bits) {
  const double full = static_cast<double>(1u << bits);
  const double x = volts / vref * full + 0.5;
  if (!(x >= 1.0)) return 0;
  return x >= full ? (1u << bits) - 1 : static_cast<uint32_t>(x);
}

/// The factory calibration words (datasheet, "embedded reference voltage"
/// and "temperature sensor calibration values"): 12-bit codes taken by the
/// ADC at kCalibrationVdda. These are the ideal codes of the typical values
/// above, the plausible middle of what real parts hold.
constexpr uint16_t kVrefintCal = static_cast<uint16_t>(idealCode(kVrefintVolts, kCalibrationVdda, 12));
constexpr uint16_t kTsCal1 = static_cast<uint16_t>(idealCode(sensorVolts(kTsCal1Celsius), kCalibrationVdda, 12));
constexpr uint16_t kTsCal2 = static_cast<uint16_t>(idealCode(sensorVolts(kTsCal2Celsius), kCalibrationVdda, 12));
static_assert(kVrefintCal == 1502 && kTsCal1 == 959 && kTsCal2 == 1207, "the values README.md gives");

}  // namespace boardsim::analog
