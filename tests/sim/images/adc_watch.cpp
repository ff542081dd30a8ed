// Test image of an ADC watched from outside: ADC1 converts PA1 (channel 1)
// continuously and the main loop keeps the latest result in g_code, so a
// scenario or a test sees the pin's voltage as the firmware does. The DAC
// holds PA4 at 1024 / 4095 of VDDA (0.825 V), without its buffer.
#include <stdint.h>

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
constexpr uint32_t kAdc1 = 0x40012000, SR = 0x00, CR2 = 0x08, SMPR2 = 0x10, SQR3 = 0x34, DR = 0x4C;
constexpr uint32_t EOC = 1u << 1, ADON = 1u << 0, CONT = 1u << 1, SWSTART = 1u << 30;
}  // namespace

extern "C" {
volatile uint32_t g_code = 0xFFFFFFFFu;

int main() {
  reg(0x40023830) |= 1u << 0;    // RCC_AHB1ENR: GPIOA
  reg(0x40023844) |= 1u << 8;    // RCC_APB2ENR: ADC1
  reg(0x40023840) |= 1u << 29;   // RCC_APB1ENR: DAC
  reg(0x40007408) = 1024;        // DAC_DHR12R1
  reg(0x40007400) = 3;           // DAC_CR: EN1, BOFF1
  reg(0x40020000) |= 3u << 2;    // PA1 analog
  reg(kAdc1 + SMPR2) = 7u << 3;  // channel 1: 480 cycles
  reg(kAdc1 + SQR3) = 1;
  reg(kAdc1 + CR2) = ADON | CONT;
  for (volatile int i = 0; i < 20; ++i) {}  // tSTAB
  reg(kAdc1 + CR2) = ADON | CONT | SWSTART;
  for (;;)
    if (reg(kAdc1 + SR) & EOC) g_code = reg(kAdc1 + DR);
}
}
