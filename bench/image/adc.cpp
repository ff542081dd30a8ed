// An ADC image: the core at 168 MHz (board_clock), ADC1 converting PA0 in
// continuous mode from the 84 MHz APB2 clock through ADCPRE /4 (21 MHz),
// the fastest sample time (3 + 12 cycles: 1.4 million conversions a
// second), then one simulated second of a polling loop on DWT's cycle
// counter, then adc_done(), where the simulator stops (--until-symbol
// adc_done). ADC_MODE 1 moves each result by DMA2 stream 0 (channel 0) into
// a circular buffer of 256 halfwords, with DDS; ADC_MODE 2 has the polling
// loop read DR whenever EOC is set; ADC_MODE 0 sets up the same pin, clock
// and registers but never starts the ADC: the twin that costs what the ADC
// does not (bench/analog_figures.sh). adc_done() takes the number of
// results that arrived (the buffer's halfwords written by DMA, the reads).
#include <cstdint>

#include "board_clock.h"

#ifndef ADC_MODE
#error "ADC_MODE must be 0 (off), 1 (DMA) or 2 (interrupt)"
#endif

namespace {

constexpr uint32_t kRccAhb1enr = 0x40023830, kRccApb2enr = 0x40023844, kGpioa = 0x40020000;
constexpr uint32_t kAdc1 = 0x40012000, kAdcCcr = 0x40012304, kDma2S0 = 0x40026400 + 0x10;
constexpr uint32_t SR = 0x00, CR1 = 0x04, CR2 = 0x08, SQR3 = 0x34, DR = 0x4C;
constexpr uint32_t S0CR = 0x00, S0NDTR = 0x04, S0PAR = 0x08, S0M0AR = 0x0C;
constexpr uint32_t EOC = 1u << 1;

volatile uint16_t g_buffer[256];

}  // namespace

extern "C" __attribute__((noinline, noipa, used)) void adc_done(uint32_t results) {
  asm volatile("" : : "r"(results) : "memory");
}

int main() {
  boardClock168MHz();
  for (volatile uint16_t &v : g_buffer) v = 0xFFFFu;             // so the stream's writes show
  reg(kRccAhb1enr) = reg(kRccAhb1enr) | (1u << 0) | (1u << 22);  // GPIOA, DMA2
  reg(kRccApb2enr) = reg(kRccApb2enr) | (1u << 8);               // ADC1
  reg(kGpioa + 0x00) = reg(kGpioa + 0x00) | 3u;                  // PA0 analog
  reg(kAdcCcr) = 1u << 16;                                       // ADCPRE: PCLK2 / 4
  reg(kAdc1 + SQR3) = 0;                                         // channel 0, 3 cycles of sampling
  uint32_t cr2 = (1u << 0) | (1u << 1);                          // ADON, CONT
  if (ADC_MODE == 1) {
    // DMA2 stream 0, channel 0: ADC1_DR to the buffer, halfwords, the
    // memory address incremented, circular; the ADC with DMA and DDS.
    reg(kDma2S0 + S0PAR) = kAdc1 + DR;
    reg(kDma2S0 + S0M0AR) = reinterpret_cast<uint32_t>(g_buffer);
    reg(kDma2S0 + S0NDTR) = 256;
    reg(kDma2S0 + S0CR) = (1u << 13) | (1u << 11) | (1u << 10) | (1u << 8) | 1u;  // MSIZE, PSIZE 16, MINC, CIRC, EN
    cr2 |= (1u << 8) | (1u << 9);
  }
  reg(kAdc1 + CR2) = cr2;
  for (volatile int i = 0; i < 600; ++i) {}  // tSTAB, 3 us
  startCycleCounter();
  if (ADC_MODE != 0) reg(kAdc1 + CR2) = cr2 | (1u << 30);  // SWSTART
  uint32_t results = 0;
  while (cycleCount() < kCoreHz)
    if (ADC_MODE == 2 && (reg(kAdc1 + SR) & EOC)) {
      g_buffer[results & 0xFFu] = static_cast<uint16_t>(reg(kAdc1 + DR));  // reading DR clears EOC
      ++results;
    }
  if (ADC_MODE == 1) {
    // The stream's writes: the buffer was all 0xFFFF; a result is 12 bits.
    results = 0;
    for (uint16_t v : g_buffer) results += v != 0xFFFFu;
  }
  adc_done(results);
  for (;;) {}
}
