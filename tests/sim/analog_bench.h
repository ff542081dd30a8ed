// A chip of the analog blocks alone for the model tests: ADC1..ADC3 and
// their common registers, the DAC, GPIO A..C for the pads, the SCS for the
// interrupt lines, and stand-ins for what the ADC and the DAC are wired to:
// "TIM2", "TIM6" and "EXTI" whose register writes pulse or drive their
// trigger outputs, and "DMA2" whose stream 0 channel 0 reads ADC1_DR when
// ADC1 requests (its last transfer pulses LAST_STR0_CH0 back). No RCC: the
// core runs at the 16 MHz of reset and both APB buses at its rate, so an
// ADC clock cycle is 2 x (ADCPRE + 1) core cycles.
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/types.h"
#include "chip/chip.h"
#include "chip/registers.h"
#include "models/scs.h"
#include "quiet_host.h"

namespace analog_test {

using namespace boardsim;

// ---- addresses (RM0090's register maps)
constexpr uint32_t kTim2 = 0x40000000, kTim6 = 0x40001000, kDac = 0x40007400, kExti = 0x40013C00;
constexpr uint32_t kAdc1 = 0x40012000, kAdc2 = 0x40012100, kAdc3 = 0x40012200, kAdcCommon = 0x40012300;
constexpr uint32_t kGpioa = 0x40020000, kGpiob = 0x40020400, kGpioc = 0x40020800, kDma2 = 0x40026400;
constexpr uint32_t SR = 0x00, CR1 = 0x04, CR2 = 0x08, SMPR1 = 0x0C, SMPR2 = 0x10, JOFR1 = 0x14, HTR = 0x24, LTR = 0x28,
                   SQR1 = 0x2C, SQR2 = 0x30, SQR3 = 0x34, JSQR = 0x38, JDR1 = 0x3C, DR = 0x4C;
constexpr uint32_t CSR = 0x00, CCR = 0x04;
// ADC_SR, ADC_CR1, ADC_CR2, ADC_CCR bits.
constexpr uint32_t AWD = 1u << 0, EOC = 1u << 1, JEOC = 1u << 2, JSTRT = 1u << 3, STRT = 1u << 4, OVR = 1u << 5;
constexpr uint32_t EOCIE = 1u << 5, AWDIE = 1u << 6, SCAN = 1u << 8, AWDSGL = 1u << 9, JAUTO = 1u << 10,
                   DISCEN = 1u << 11, JDISCEN = 1u << 12, JAWDEN = 1u << 22, AWDEN = 1u << 23, OVRIE = 1u << 26;
constexpr uint32_t ADON = 1u << 0, CONT = 1u << 1, DMA = 1u << 8, DDS = 1u << 9, EOCS = 1u << 10, ALIGN = 1u << 11,
                   JSWSTART = 1u << 22, SWSTART = 1u << 30;
constexpr uint32_t TSVREFE = 1u << 23, VBATE = 1u << 22;
constexpr uint32_t res(unsigned code) { return code << 24; }      // CR1.RES: 0 12 bits .. 3 6 bits
constexpr uint32_t discnum(unsigned n) { return (n - 1) << 13; }  // CR1.DISCNUM: n channels a trigger
constexpr uint32_t extsel(unsigned sel, unsigned en) { return sel << 24 | en << 28; }
constexpr uint32_t jextsel(unsigned sel, unsigned en) { return sel << 16 | en << 20; }
constexpr uint32_t adcpre(unsigned code) { return code << 16; }
constexpr unsigned kRising = 1, kFalling = 2, kBoth = 3;
constexpr unsigned kHsiHz = 16000000;
/// SQR3 with SQ1.. from the list.
inline uint32_t sq(std::initializer_list<unsigned> channels) {
  uint32_t v = 0, k = 0;
  for (unsigned c : channels) v |= c << (5 * k++);
  return v;
}
/// The cycles of a conversion: sample + bits ADC clocks, each 2 (ADCPRE + 1) core cycles here.
constexpr uint64_t conversionCycles(unsigned sample, unsigned bits, unsigned adcpre_code = 0) {
  return uint64_t{sample + bits} * 2u * (adcpre_code + 1u);
}
/// tSTAB (3 us) at 16 MHz.
constexpr uint64_t kStab = 48;

// ---- the stand-ins

// Trigger outputs: a write to PULSE pulses each output whose bit is set,
// one to LEVEL drives each output at its bit. LAZY holds levels not driven
// yet, as a timer's waveform nobody watches: an output is driven at its
// LAZY level when it becomes watched or stops being so (watchChanged).
// WATCHED reads which outputs are watched now.
class FakeTriggers : public TableModel<FakeTriggers> {
 public:
  explicit FakeTriggers(const ModelArgs &args) : TableModel(args) {}
  SignalNames signalNames() const override { return SignalNames{kNames, std::size(kNames)}; }
  void watchChanged(unsigned signal, uint64_t cycle) override {
    ++watch_changes;
    host_.driveSignal(block_, signal, true, (reg(kLazy) >> signal) & 1u, cycle);
  }
  static constexpr uint32_t kLazy = 0x08, kWatched = 0x0C;
  unsigned watch_changes = 0;
  static constexpr const char *kNames[] = {"OC1REF", "OC2REF", "OC3REF", "OC4REF", "TRGO", "LINE9", "LINE11", "LINE15"};

 private:
  friend struct boardsim::RegisterTable<FakeTriggers>;
  void pulsed(const RegisterAccess &a, uint32_t, uint32_t written) {
    for (unsigned k = 0; k < std::size(kNames); ++k)
      if ((written >> k) & 1u) host_.pulseSignal(block_, k, a.cycle);
  }
  void levels(const RegisterAccess &a, uint32_t, uint32_t written) {
    for (unsigned k = 0; k < std::size(kNames); ++k) host_.driveSignal(block_, k, true, (written >> k) & 1u, a.cycle);
  }
  uint32_t watchedNow(const RegisterAccess &) {
    uint32_t v = 0;
    for (unsigned k = 0; k < std::size(kNames); ++k) v |= host_.signalWatched(block_, k) ? 1u << k : 0u;
    return v;
  }
};

// DMA2 stream 0 channel 0: reads ADC1_DR (a halfword) at each rising
// request while SERVE is set, NDTR transfers, then pulses the last
// transfer back (NDTR reloads: a circular stream).
class FakeDma : public TableModel<FakeDma> {
 public:
  explicit FakeDma(const ModelArgs &args) : TableModel(args) {}
  SignalNames signalNames() const override { return SignalNames{kNames, std::size(kNames)}; }
  void signalChanged(unsigned signal, bool level, uint64_t cycle) override {
    if (signal != 0 || !level || !reg(kServe)) return;
    uint32_t v = 0;
    if (!host_.busRead(kAdc1 + DR, 2, cycle, &v).ok) return;
    values.push_back(v);
    cycles.push_back(cycle);
    if (reg(kNdtr) && values.size() % reg(kNdtr) == 0) host_.pulseSignal(block_, 1, cycle);
  }
  static constexpr const char *kNames[] = {"REQ_STR0_CH0", "LAST_STR0_CH0"};
  static constexpr uint32_t kNdtr = 0x00, kServe = 0x04;
  std::vector<uint32_t> values;
  std::vector<uint64_t> cycles;
};

}  // namespace analog_test

template <>
struct boardsim::RegisterTable<analog_test::FakeTriggers> {
  using R = Register<analog_test::FakeTriggers>;
  static constexpr R kRows[] = {
      R(0x00, "PULSE").onWrite(&analog_test::FakeTriggers::pulsed),
      R(0x04, "LEVEL").onWrite(&analog_test::FakeTriggers::levels),
      R(analog_test::FakeTriggers::kLazy, "LAZY").rw(0xFFu),
      R(analog_test::FakeTriggers::kWatched, "WATCHED").onRead(&analog_test::FakeTriggers::watchedNow)};
};
template <>
struct boardsim::RegisterTable<analog_test::FakeDma> {
  using R = Register<analog_test::FakeDma>;
  static constexpr R kRows[] = {R(analog_test::FakeDma::kNdtr, "NDTR").rw(0xFFFFu),
                                R(analog_test::FakeDma::kServe, "SERVE").rw(1u)};
};

namespace analog_test {

// Warnings and the analog changes the chip reports.
class RecordingHost : public test_support::QuietHost {
 public:
  uint64_t random() override {
    // A splitmix64 stream: the noise tests need numbers, not a pattern.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  void analogChanged(const AnalogChange &c) override { analog.push_back(c); }
  std::vector<AnalogChange> analog;
  uint64_t state = 1;
};

constexpr int kAdcIrq = 18, kDacIrq = 54;
constexpr Block kAnalogMap[] = {
    map::device("TIM2", kTim2, 0x400, Bus::Apb1, -1, map::kApb, makeModel<FakeTriggers>),
    map::device("TIM6", kTim6, 0x400, Bus::Apb1, -1, map::kApb, makeModel<FakeTriggers>),
    map::withIrq(map::device("DAC", kDac, 0x400, Bus::Apb1, -1, map::kApb, makeDac), kDacIrq),
    map::withIrq(map::device("ADC1", kAdc1, 0x100, Bus::Apb2, -1, map::kApb, makeAdc), kAdcIrq),
    map::withIrq(map::device("ADC2", kAdc2, 0x100, Bus::Apb2, -1, map::kApb, makeAdc), kAdcIrq),
    map::withIrq(map::device("ADC3", kAdc3, 0x100, Bus::Apb2, -1, map::kApb, makeAdc), kAdcIrq),
    map::device("ADC common", kAdcCommon, 0x100, Bus::Apb2, -1, map::kApb, makeAdcCommon),
    map::device("EXTI", kExti, 0x400, Bus::Apb2, -1, map::kApb, makeModel<FakeTriggers>),
    map::device("GPIOA", kGpioa, 0x400, Bus::Ahb1, -1, kAnyWidth, makeGpioPort),
    map::device("GPIOB", kGpiob, 0x400, Bus::Ahb1, -1, kAnyWidth, makeGpioPort),
    map::device("GPIOC", kGpioc, 0x400, Bus::Ahb1, -1, kAnyWidth, makeGpioPort),
    map::device("DMA2", kDma2, 0x400, Bus::Ahb1, -1, kAnyWidth, makeModel<FakeDma>),
    map::device("SCS", kScsBase, 0x1000, Bus::Ppb, -1, kAnyWidth, makeScs),
};

/// The chip at a cycle of the test's choosing: each access happens at `now`.
class Bench {
 public:
  explicit Bench(BoardOptions options = {}) : options_(std::move(options)) {
    chip_ = std::make_unique<Chip>(host, options_, kAnalogMap, std::size(kAnalogMap));
    chip_->reset(true);
  }
  /// Brings the chip to `cycle` (its events run) and makes it the time of
  /// the next accesses.
  void at(uint64_t cycle) {
    now = cycle;
    chip_->advance(cycle);
  }
  void write(uint32_t address, uint32_t value) { ASSERT_TRUE(chip_->write(address, 4, value, access())); }
  uint32_t read(uint32_t address) {
    uint32_t v = 0;
    EXPECT_TRUE(chip_->read(address, 4, access(), &v));
    return v;
  }
  /// ADC `base` on, its ADON's stabilisation over, at a cycle after `now`.
  void powerUp(uint32_t base, uint32_t cr2 = 0) {
    write(base + CR2, ADON | cr2);
    at(now + kStab);
  }
  bool irq(int number) const { return chip_->scs()->nvic().level(number); }
  FakeDma &dma() { return model<FakeDma>("DMA2"); }
  Chip &chip() { return *chip_; }
  template <class M>
  M &model(const std::string &name) {
    for (size_t i = 0; i < chip_->lines(); ++i)
      if (chip_->line(i).name == name) return dynamic_cast<M &>(*chip_->model(i));
    throw std::runtime_error("no line " + name);
  }

  RecordingHost host;
  uint64_t now = 0;

 private:
  Access access() const { return Access{now, 0, true}; }
  BoardOptions options_;
  std::unique_ptr<Chip> chip_;
};

/// Options with constant outside sources: {pin, volts}.
inline BoardOptions withSources(std::initializer_list<std::pair<Pin, double>> sources, BoardOptions o = {}) {
  for (const auto &s : sources) o.analog.push_back(AnalogSource{s.first, {AnalogPoint{0.0, s.second}}});
  return o;
}
constexpr Pin kPa0{0, 0}, kPa1{0, 1}, kPa2{0, 2}, kPa3{0, 3}, kPa4{0, 4}, kPa5{0, 5}, kPc0{2, 0};

}  // namespace analog_test
