// Test image of the ADC and the DAC: functions the tests call through
// Board::call, each using the blocks as a program does (power-up and its
// wait, a start, polling or an interrupt, the calibration words worked out
// in floating point). main clocks GPIOA..C, the three ADCs and the DAC and
// puts every analog pin of the package in analog mode.
#include <stdint.h>

namespace {

inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
inline volatile uint16_t &half(uint32_t a) { return *reinterpret_cast<volatile uint16_t *>(a); }

constexpr uint32_t kRcc = 0x40023800, kRccCr = kRcc + 0x00, kRccPllcfgr = kRcc + 0x04, kRccCfgr = kRcc + 0x08,
                   kRccAhb1enr = kRcc + 0x30, kRccApb1enr = kRcc + 0x40, kRccApb2enr = kRcc + 0x44;
constexpr uint32_t kFlashAcr = 0x40023C00;
constexpr uint32_t kGpioa = 0x40020000, kGpiob = 0x40020400, kGpioc = 0x40020800;
constexpr uint32_t kAdc1 = 0x40012000, kAdcCcr = 0x40012304, kDac = 0x40007400;
constexpr uint32_t SR = 0x00, CR1 = 0x04, CR2 = 0x08, SMPR1 = 0x0C, SMPR2 = 0x10, HTR = 0x24, LTR = 0x28, SQR1 = 0x2C,
                   SQR3 = 0x34, DR = 0x4C;
constexpr uint32_t EOC = 1u << 1, OVR = 1u << 5, AWD = 1u << 0;
constexpr uint32_t EOCIE = 1u << 5, AWDIE = 1u << 6, AWDSGL = 1u << 9, AWDEN = 1u << 23, OVRIE = 1u << 26;
constexpr uint32_t ADON = 1u << 0, CONT = 1u << 1, DMA = 1u << 8, DDS = 1u << 9, EOCS = 1u << 10, SWSTART = 1u << 30;
constexpr uint32_t SCAN = 1u << 8;
constexpr uint32_t kDma2 = 0x40026400, LIFCR = 0x08, S0CR = 0x10, S0NDTR = 0x14, S0PAR = 0x18, S0M0AR = 0x1C;
constexpr uint32_t EN = 1u << 0, TCIE = 1u << 4, CIRC = 1u << 8, MINC = 1u << 10, PSIZE_16 = 1u << 11,
                   MSIZE_16 = 1u << 13;
constexpr uint32_t HTIF0 = 1u << 4, TCIF0 = 1u << 5;
constexpr uint32_t kDma1 = 0x40026000, S5CR = 0x88, S5NDTR = 0x8C, S5PAR = 0x90, S5M0AR = 0x94;
constexpr uint32_t kTim6 = 0x40001000;
constexpr uint32_t TSVREFE = 1u << 23, VBATE = 1u << 22;
constexpr uint32_t kVrefintCal = 0x1FFF7A2A, kTsCal1 = 0x1FFF7A2C, kTsCal2 = 0x1FFF7A2E;
constexpr uint32_t kDwtCyccnt = 0xE0001004, kSysTick = 0xE000E010, kNvicIser0 = 0xE000E100, kNvicIser1 = 0xE000E104;
constexpr uint32_t kAdcIrq = 18;
constexpr uint32_t kTimeout = 0xFFFFFFFFu;

uint32_t g_core_hz = 16000000;

void waitCycles(uint32_t n) {
  const uint32_t start = reg(kDwtCyccnt);
  while (reg(kDwtCyccnt) - start < n) {}
}

// The sample time of `channel` (SMPx, 0..7) in SMPR1 or SMPR2.
void sampleTime(uint32_t adc, uint32_t channel, uint32_t smp) {
  const uint32_t r = channel >= 10 ? adc + SMPR1 : adc + SMPR2, shift = 3 * (channel % 10);
  reg(r) = (reg(r) & ~(7u << shift)) | (smp << shift);
}

// Powers the ADC up and waits its stabilisation time, 3 us at the core
// clock, as the vendor's library does with a counted loop.
void powerUp(uint32_t adc, uint32_t cr2) {
  if (!(reg(adc + CR2) & ADON)) {
    reg(adc + CR2) = cr2 | ADON;
    waitCycles(3 * (g_core_hz / 1000000));
  }
  reg(adc + CR2) = cr2 | ADON;
}

// One regular conversion of `channel`: its result, or kTimeout when EOC
// does not come.
uint32_t convertPolling(uint32_t adc, uint32_t channel, uint32_t cr1, uint32_t cr2) {
  reg(adc + CR1) = cr1;
  reg(adc + SQR1) = 0;
  reg(adc + SQR3) = channel;
  powerUp(adc, cr2);
  reg(adc + SR) = ~(EOC | OVR);
  reg(adc + CR2) = reg(adc + CR2) | SWSTART;
  for (uint32_t n = 0; !(reg(adc + SR) & EOC); ++n)
    if (n > 100000) return kTimeout;
  return reg(adc + DR);
}

// ADC1 on an internal channel, sampled for 480 cycles (the datasheet asks
// for 10 us at least).
uint32_t convertInternal(uint32_t channel, uint32_t ccr) {
  reg(kAdcCcr) = (reg(kAdcCcr) & ~(TSVREFE | VBATE)) | ccr;
  sampleTime(kAdc1, channel, 7);
  return convertPolling(kAdc1, channel, 0, 0);
}

}  // namespace

extern "C" {

volatile uint32_t g_irq_count;
volatile uint32_t g_irq_sr;
// The interrupt's record of timed conversions: CYCCNT at each handler's
// entry and the data, while g_recording.
volatile uint32_t g_recording;
volatile uint32_t g_stamps[16];
volatile uint32_t g_codes[16];

int main() {
  reg(0xE000ED88) |= 0xFu << 20;  // CPACR: CP10 and CP11, the FPU, full access
  asm volatile("dsb\n isb" ::: "memory");
  reg(0xE000EDFC) |= 1u << 24;    // DEMCR.TRCENA
  reg(0xE0001000) |= 1u;          // DWT_CTRL.CYCCNTENA
  reg(kRccAhb1enr) |= 0x7u;       // GPIOA, GPIOB, GPIOC
  reg(kRccApb2enr) |= 0x7u << 8;  // ADC1, ADC2, ADC3
  reg(kRccApb1enr) |= 1u << 29;   // DAC
  reg(kGpioa) |= 0x0000FFFFu;     // PA0..PA7 analog (PA13..PA15 stay the debug port's)
  reg(kGpiob) |= 0x0000000Fu;     // PB0, PB1
  reg(kGpioc) |= 0x00000FFFu;     // PC0..PC5
  return 0;
}

// Crystal 8 MHz -> PLL 168 MHz, APB1 /4, APB2 /2 (84 MHz), 5 wait states;
// ADCPRE divides PCLK2 by 2, 4, 6 or 8 (adcpre 0..3). 0, or 1 when a clock
// did not come up.
uint32_t clock_168(uint32_t adcpre) {
  reg(kRccCr) |= 1u << 16;
  for (uint32_t n = 0; !(reg(kRccCr) & (1u << 17)); ++n)
    if (n > 100000) return 1;
  reg(kRccPllcfgr) = 0x07402A04u | (1u << 22);
  reg(kRccCr) |= 1u << 24;
  for (uint32_t n = 0; !(reg(kRccCr) & (1u << 25)); ++n)
    if (n > 100000) return 1;
  reg(kFlashAcr) = 5;
  reg(kRccCfgr) |= 0x9400u;
  reg(kRccCfgr) |= 2u;
  while ((reg(kRccCfgr) & 0xCu) != 0x8u) {}
  g_core_hz = 168000000;
  reg(kAdcCcr) = (reg(kAdcCcr) & ~(3u << 16)) | (adcpre << 16);
  return 0;
}

// A conversion at `res` (CR1.RES, 0..3) and alignment (`left`).
uint32_t convert(uint32_t adc, uint32_t channel, uint32_t res, uint32_t left) {
  return convertPolling(adc, channel, res << 24, left ? 1u << 11 : 0u);
}

// The core cycles from SWSTART to the first read of SR that shows EOC, the
// fastest conversion (3 cycles of sampling, 12 bits) of ADC1's channel 0.
uint32_t conversion_cycles() {
  reg(kAdc1 + SQR3) = 0;
  sampleTime(kAdc1, 0, 0);
  powerUp(kAdc1, 0);
  reg(kAdc1 + SR) = 0;
  const uint32_t start = reg(kDwtCyccnt);
  reg(kAdc1 + CR2) = ADON | SWSTART;
  while (!(reg(kAdc1 + SR) & EOC)) {}
  return reg(kDwtCyccnt) - start;
}

// ADC1 converting channel 0 at each rising edge of EXTI line 11 (EXTSEL
// 1111): PA11, selected by SYSCFG_EXTICR3 from reset, its rising edge
// selected in EXTI_RTSR; the interrupt records each conversion. Returns at
// once: the edges come from outside.
void exti_triggered() {
  reg(kRccApb2enr) |= 1u << 14;  // SYSCFG
  reg(0x40013C08) |= 1u << 11;   // EXTI_RTSR: line 11
  g_irq_count = 0;
  g_recording = 1;
  reg(kAdc1 + CR1) = EOCIE;
  reg(kAdc1 + SQR3) = 0;
  reg(kNvicIser0) = 1u << kAdcIrq;
  powerUp(kAdc1, 15u << 24 | 1u << 28);  // EXTSEL: EXTI line 11, EXTEN rising
}

// VDDA in millivolts from VREFINT and its calibration word:
// VDDA = 3.3 V x VREFINT_CAL / VREFINT's code.
uint32_t vdda_millivolts() {
  const uint32_t code = convertInternal(17, TSVREFE);
  if (code == kTimeout || code == 0) return 0;
  const float vdda = 3.3f * static_cast<float>(half(kVrefintCal)) / static_cast<float>(code);
  return static_cast<uint32_t>(vdda * 1000.0f + 0.5f);
}

// The temperature in hundredths of a degree from the sensor and its two
// calibration words, the sensor's code first brought to VDDA = 3.3 V
// through VREFINT (as the calibration was made): a signed value.
int32_t temperature_centi() {
  const uint32_t sensor = convertInternal(16, TSVREFE), vrefint = convertInternal(17, TSVREFE);
  if (sensor == kTimeout || vrefint == kTimeout || vrefint == 0) return -100000;
  const float at_3v3 = static_cast<float>(sensor) * static_cast<float>(half(kVrefintCal)) / static_cast<float>(vrefint);
  const float cal1 = half(kTsCal1), cal2 = half(kTsCal2);
  const float celsius = 30.0f + (at_3v3 - cal1) * (110.0f - 30.0f) / (cal2 - cal1);
  return static_cast<int32_t>(celsius * 100.0f + (celsius >= 0 ? 0.5f : -0.5f));
}

// VBAT in millivolts: channel 18 sees VBAT / 2.
uint32_t vbat_millivolts() {
  const uint32_t code = convertInternal(18, VBATE);
  if (code == kTimeout) return 0;
  return static_cast<uint32_t>(2.0f * 3.3f * static_cast<float>(code) / 4096.0f * 1000.0f + 0.5f);
}

// ADC_IRQHandler: while recording, the time and the data of each
// conversion; otherwise the status it found, and it stops the ADC, so the
// flag raises it once.
void IRQ18_Handler() {
  const uint32_t now = reg(kDwtCyccnt);
  const uint32_t n = g_irq_count;
  g_irq_count = n + 1;
  if (g_recording) {
    const uint32_t code = reg(kAdc1 + DR);  // clears EOC
    if (n < 16) {
      g_stamps[n] = now;
      g_codes[n] = code;
    }
    return;
  }
  g_irq_sr = reg(kAdc1 + SR);
  reg(kAdc1 + CR2) = 0;
  reg(kAdc1 + SR) = 0;
}

// ADC1 converting channel 0 at each rising edge of a 1 kHz timer signal:
// TIM2's update as TRGO (EXTSEL 0110), or with `compare` TIM3's channel 1
// in PWM mode 1, its OC1REF rising at each update (EXTSEL 0111, TIM3_CC1).
// The number of conversions the interrupt recorded after `ms` ms.
uint32_t timer_triggered(uint32_t compare, uint32_t ms) {
  const uint32_t tim = compare ? 0x40000400 : 0x40000000;
  reg(kRccApb1enr) |= compare ? 1u << 1 : 1u << 0;
  reg(tim + 0x28) = g_core_hz / 1000000 - 1;  // PSC: 1 MHz
  reg(tim + 0x2C) = 999;                      // ARR: 1 kHz
  if (compare) {
    reg(tim + 0x18) = 6u << 4;  // CCMR1.OC1M: PWM mode 1
    reg(tim + 0x34) = 250;      // CCR1
    reg(tim + 0x20) = 1;        // CCER.CC1E
  } else {
    reg(tim + 0x04) = 2u << 4;  // CR2.MMS: the update as TRGO
  }
  g_irq_count = 0;
  g_recording = 1;
  reg(kAdc1 + CR1) = EOCIE;
  reg(kAdc1 + SQR3) = 0;
  reg(kNvicIser0) = 1u << kAdcIrq;
  const uint32_t trigger = (compare ? 7u : 6u) << 24 | 1u << 28;  // EXTSEL, EXTEN rising
  powerUp(kAdc1, trigger);
  reg(tim + 0x00) = 1;  // CEN
  waitCycles(ms * (g_core_hz / 1000));
  reg(tim + 0x00) = 0;
  reg(kAdc1 + CR2) = 0;
  g_recording = 0;
  return g_irq_count;
}

// Continuous conversions of `channel` with the analog watchdog guarding it
// alone between `low` and `high` and its interrupt: the number of
// interrupts taken within about `wait` polls.
uint32_t watchdog(uint32_t channel, uint32_t low, uint32_t high, uint32_t wait) {
  g_irq_count = 0;
  reg(kAdc1 + LTR) = low;
  reg(kAdc1 + HTR) = high;
  reg(kAdc1 + CR1) = AWDEN | AWDSGL | AWDIE | channel;
  reg(kAdc1 + SQR3) = channel;
  reg(kNvicIser0) = 1u << kAdcIrq;
  powerUp(kAdc1, CONT);
  reg(kAdc1 + CR2) = ADON | CONT | SWSTART;
  for (uint32_t n = 0; n < wait && g_irq_count == 0; ++n) {}
  reg(kAdc1 + CR2) = 0;
  return g_irq_count;
}

// Continuous conversions with EOCS that nobody reads: the overrun's
// interrupt. The status the handler saw (0 when none came).
uint32_t overrun() {
  g_irq_count = 0;
  g_irq_sr = 0;
  reg(kAdc1 + CR1) = OVRIE;
  reg(kAdc1 + SQR3) = 0;
  reg(kNvicIser0) = 1u << kAdcIrq;
  powerUp(kAdc1, CONT | EOCS);
  reg(kAdc1 + CR2) = ADON | CONT | EOCS | SWSTART;
  for (uint32_t n = 0; n < 10000 && g_irq_count == 0; ++n) {}
  return g_irq_count ? g_irq_sr : 0;
}

// The three channels' codes as DMA2 stream 0 (channel 0, ADC1) leaves
// them, two rounds of the sequence, and the rounds the stream's
// transfer-complete interrupt counted.
volatile uint16_t g_scan[6];
volatile uint32_t g_rounds;

// DMA2_Stream0_IRQHandler: a round done (TCIF0); the stream runs on.
void IRQ56_Handler() {
  reg(kDma2 + LIFCR) = TCIF0 | HTIF0;
  g_rounds = g_rounds + 1;
}

// ADC1 converting PA1, PB0 and PC3 (channels 1, 8, 13) continuously in a
// scan, each result taken by DMA2 stream 0 in circular mode into g_scan;
// with `dds` the ADC goes on requesting after the stream's last transfer
// of a round. It runs on once this returns.
void dma_scan(uint32_t dds) {
  reg(kRccAhb1enr) |= 1u << 22;  // DMA2
  g_rounds = 0;
  reg(kDma2 + S0PAR) = kAdc1 + DR;
  reg(kDma2 + S0M0AR) = reinterpret_cast<uint32_t>(g_scan);
  reg(kDma2 + S0NDTR) = 6;
  reg(kDma2 + S0CR) = MSIZE_16 | PSIZE_16 | MINC | CIRC | TCIE | EN;  // CHSEL 0, peripheral to memory
  reg(kNvicIser1) = 1u << (56 - 32);
  reg(kAdc1 + CR1) = SCAN;
  reg(kAdc1 + SQR1) = 2u << 20;                  // L: three conversions
  reg(kAdc1 + SQR3) = 1u | 8u << 5 | 13u << 10;  // SQ1..SQ3
  const uint32_t cr2 = CONT | DMA | (dds ? DDS : 0u);
  powerUp(kAdc1, cr2);
  reg(kAdc1 + CR2) = ADON | cr2 | SWSTART;
}

// DAC channel 1 without its buffer at `value`, read back on PA4 by ADC1's
// channel 4.
uint32_t dac_readback(uint32_t value) {
  reg(kDac + 0x00) = (1u << 0) | (1u << 1);  // EN1, BOFF1
  reg(kDac + 0x08) = value;                  // DHR12R1
  waitCycles(10);
  return convert(kAdc1, 4, 0, 0);
}

// A wave for DAC channel 1 to take by DMA, one item each trigger.
volatile uint16_t g_wave[4] = {500, 1500, 2500, 3500};

// DAC channel 1 without its buffer, triggered by TIM6's update every
// 100 us (TSEL1 000), each trigger's request served by DMA1 stream 5
// (channel 7) in circular mode from g_wave into DHR12R1; without `stream`
// the stream is left off. It runs on once this returns.
void dac_dma(uint32_t stream) {
  reg(kRccAhb1enr) |= 1u << 21;  // DMA1
  reg(kRccApb1enr) |= 1u << 4;   // TIM6
  reg(kDma1 + S5PAR) = kDac + 0x08;
  reg(kDma1 + S5M0AR) = reinterpret_cast<uint32_t>(g_wave);
  reg(kDma1 + S5NDTR) = 4;
  // CHSEL 7, memory to peripheral.
  if (stream) reg(kDma1 + S5CR) = 7u << 25 | MSIZE_16 | PSIZE_16 | MINC | CIRC | 1u << 6 | EN;
  reg(kDac + 0x00) = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 12);  // EN1, BOFF1, TEN1, DMAEN1
  reg(kTim6 + 0x28) = g_core_hz / 1000000 - 1;                        // PSC: 1 MHz
  reg(kTim6 + 0x2C) = 99;                                             // ARR: 10 kHz
  reg(kTim6 + 0x04) = 2u << 4;                                        // CR2.MMS: the update as TRGO
  reg(kTim6 + 0x00) = 1;                                              // CEN
}

// SysTick_Handler: the software trigger of both DAC channels.
void SysTick_Handler() { reg(kDac + 0x04) = 3; }

// DAC channel 1 making a triangle of amplitude 2^(mamp + 1) - 1 above
// `base`, one step every `period` core cycles (SysTick's software
// triggers). It runs on once this returns.
void triangle(uint32_t mamp, uint32_t base, uint32_t period) {
  reg(kDac + 0x08) = base;
  reg(kDac + 0x00) = (1u << 0) | (1u << 2) | (7u << 3) | (2u << 6) | (mamp << 8);  // EN1 TEN1 TSEL1=111 WAVE1=10
  reg(kSysTick + 0x04) = period - 1;
  reg(kSysTick + 0x08) = 0;
  reg(kSysTick + 0x00) = 7;  // the core clock, the interrupt, enabled
}
}
