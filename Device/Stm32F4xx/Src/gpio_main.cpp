// GPIO pin layer.
#include "gpio_main.h"

#include "STM32.h"

namespace {

// Module settings; zero-initialised, so valid for the constructors of
// global objects that run before main.
uint8_t _GPIO_Speed;
uint8_t _GPIO_Pull;
uint8_t _TypeOut;
bool _Edge;

constexpr uint32_t kPinsPerPort = 16;

// A field update is two stores: the field cleared, then the new value ORed
// in. The value is cut to the field's width so that it cannot reach the
// neighbouring pin's field.
void setField(tamsel::reg32 &reg, uint32_t width_mask, uint32_t shift, uint32_t value) {
  reg = reg & ~(width_mask << shift);
  reg = reg | ((value & width_mask) << shift);
}

// Ports A..H sit at a fixed stride from GPIOA, in the order of their enable
// bits, so the bit follows from the block's offset. Any other block (GPIOI
// included) has no enable bit here; the caller's configuration still goes to
// its registers.
void enablePortClock(const GPIO_TypeDef *port) {
  constexpr uintptr_t kEnabledPorts = 8;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(port) - reinterpret_cast<uintptr_t>(GPIOA);
  if (offset % GPIO_PORT_STRIDE == 0 && offset / GPIO_PORT_STRIDE < kEnabledPorts) {
    RCC->AHB1ENR = RCC->AHB1ENR | (RCC_AHB1ENR_GPIOAEN << (offset / GPIO_PORT_STRIDE));
  }
}

bool selected(uint16_t mask, uint32_t position) {
  const uint32_t bit = 1u << position;
  return (mask & bit) == bit;
}

}  // namespace

void _SetPin(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set, uint8_t IO_Set, uint8_t PULL_Set) {
  enablePortClock(GPIOx_Set);
  for (uint32_t n = 0; n < kPinsPerPort; ++n) {
    if (!selected(GPIO_Pin_Set, n)) {
      continue;
    }
    // The latch first, so an output drives the preset level from the
    // moment its mode changes.
    GPIOx_Set->BSRR = _Edge ? (1u << n) : (1u << (n + 16));
    if (IO_Set != Input) {
      setField(GPIOx_Set->OSPEEDR, 0x3u, 2 * n, _GPIO_Speed);
      setField(GPIOx_Set->OTYPER, 0x1u, n, _TypeOut);
    }
    if (PULL_Set <= Pull_Down) {
      setField(GPIOx_Set->PUPDR, 0x3u, 2 * n, PULL_Set);
    }
    setField(GPIOx_Set->MODER, 0x3u, 2 * n, IO_Set);
  }
}

void _SetPinAlternate(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set, uint8_t Alternate_Set) {
  constexpr uint32_t kModeAlternate = 2;
  enablePortClock(GPIOx_Set);
  for (uint32_t n = 0; n < kPinsPerPort; ++n) {
    if (!selected(GPIO_Pin_Set, n)) {
      continue;
    }
    setField(GPIOx_Set->OSPEEDR, 0x3u, 2 * n, _GPIO_Speed);
    setField(GPIOx_Set->PUPDR, 0x3u, 2 * n, _GPIO_Pull);
    setField(GPIOx_Set->OTYPER, 0x1u, n, _TypeOut);
    setField(GPIOx_Set->AFR[n >> 3], 0xFu, 4 * (n & 7u), Alternate_Set);
    setField(GPIOx_Set->MODER, 0x3u, 2 * n, kModeAlternate);
  }
}

void _SetSpeed(uint8_t Speed_Set) { _GPIO_Speed = Speed_Set; }
void _SetPull(uint8_t Pull_Set) { _GPIO_Pull = Pull_Set; }
void _SetTypeOut(uint8_t TypeOutput) { _TypeOut = TypeOutput; }
void _SetEdge(bool Edge) { _Edge = Edge; }
void _SetDebug_SW() {}

bool _DigitalReadBit(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set) { return (GPIOx_Set->IDR & GPIO_Pin_Set) != 0; }

void _DigitalWriteBit(GPIO_TypeDef *GPIOx_Set, uint16_t GPIO_Pin_Set, bool Level) {
  GPIOx_Set->BSRR = Level ? uint32_t{GPIO_Pin_Set} : (uint32_t{GPIO_Pin_Set} << 16);
}

void _DigitalWrite(GPIO_TypeDef *GPIOx_Set, uint16_t Data, uint8_t FirstPin, uint16_t PinMask) {
  // A shift past the port's pins moves every data bit out of the mask.
  const uint32_t shifted = FirstPin < kPinsPerPort ? (uint32_t{Data} << FirstPin) : 0u;
  GPIOx_Set->ODR = GPIOx_Set->ODR & ~uint32_t{PinMask};
  GPIOx_Set->ODR = GPIOx_Set->ODR | (shifted & PinMask);
}

uint16_t _DigitalRead(GPIO_TypeDef *GPIOx_Set, uint8_t FirstPin, uint16_t PinMask) {
  const uint32_t bits = GPIOx_Set->IDR & PinMask;
  return FirstPin < kPinsPerPort ? static_cast<uint16_t>(bits >> FirstPin) : uint16_t{0};
}
