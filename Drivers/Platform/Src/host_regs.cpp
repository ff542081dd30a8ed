// Host register map: the chip's register blocks in host memory, with the
// access trace and the little register behaviour that host tests rely on.
#include "host_regs.h"

#include <array>
#include <cstring>

#include "stm32f407_regs.h"

namespace tamsel::host {
namespace {

struct Window {
  uint32_t base;
  uint32_t size;
  uint8_t *mem;
};

alignas(8) uint8_t gpio_mem[9 * GPIO_PORT_STRIDE];
alignas(8) uint8_t rcc_mem[0x400];
alignas(8) uint8_t flash_mem[0x400];
alignas(8) uint8_t apb1_usart_mem[4 * 0x400];  // USART2, USART3, UART4, UART5
alignas(8) uint8_t apb2_usart_mem[2 * 0x400];  // USART1, USART6
alignas(8) uint8_t scs_mem[0x1000];

const std::array<Window, 6> windows{{
    {GPIOA_BASE, sizeof gpio_mem, gpio_mem},
    {RCC_BASE, sizeof rcc_mem, rcc_mem},
    {FLASH_R_BASE, sizeof flash_mem, flash_mem},
    {USART2_BASE, sizeof apb1_usart_mem, apb1_usart_mem},
    {USART1_BASE, sizeof apb2_usart_mem, apb2_usart_mem},
    {SCS_BASE, sizeof scs_mem, scs_mem},
}};

bool tracing = false;
std::vector<Access> accesses;
ReadHook read_hook;
WriteHook write_hook;
uint32_t primask_bit = 0;
std::array<uint16_t, 9> pin_inputs{};

uint32_t load(uint32_t addr) {
  uint32_t v = 0;
  std::memcpy(&v, host_pointer(addr), sizeof v);
  return v;
}

void store(uint32_t addr, uint32_t v) { std::memcpy(host_pointer(addr), &v, sizeof v); }

void store_sized(volatile void *reg, uint32_t v, uint8_t width) {
  if (width == 1) {
    *static_cast<volatile uint8_t *>(reg) = static_cast<uint8_t>(v);
  } else {
    *static_cast<volatile uint32_t *>(reg) = v;
  }
}

constexpr uint32_t kGpioEnd = GPIOA_BASE + 9 * GPIO_PORT_STRIDE;

bool in_gpio(uint32_t addr) { return addr >= GPIOA_BASE && addr < kGpioEnd; }

// The level a port's pins read in IDR: an output or alternate-function pin
// reads its latch (an open-drain high is released to the outside level), an
// input or analog pin reads what is driven from outside.
uint32_t gpio_idr(uint32_t port_base) {
  const unsigned port = (port_base - GPIOA_BASE) / GPIO_PORT_STRIDE;
  const uint32_t moder = load(port_base + 0x00);
  const uint32_t otyper = load(port_base + 0x04);
  const uint32_t odr = load(port_base + 0x14);
  uint32_t idr = 0;
  for (unsigned pin = 0; pin < 16; ++pin) {
    const uint32_t mode = (moder >> (2 * pin)) & 3u;
    const bool outside = (pin_inputs[port] >> pin) & 1u;
    bool level = outside;
    if (mode == 1 || mode == 2) {
      const bool latch = (odr >> pin) & 1u;
      const bool open_drain = (otyper >> pin) & 1u;
      level = open_drain ? (latch && outside) : latch;
    }
    idr |= static_cast<uint32_t>(level) << pin;
  }
  return idr;
}

// NVIC set/clear pairs: the set register at `set`, the clear one 0x80 above.
bool nvic_pair(uint32_t addr, uint32_t &set_addr, bool &is_clear) {
  for (uint32_t pair : {0x000u, 0x100u}) {
    const uint32_t set_first = NVIC_BASE + pair;
    if (addr >= set_first && addr < set_first + 0x20) {
      set_addr = addr;
      is_clear = false;
      return true;
    }
    if (addr >= set_first + 0x80 && addr < set_first + 0xA0) {
      set_addr = addr - 0x80;
      is_clear = true;
      return true;
    }
  }
  return false;
}

}  // namespace

void *host_pointer(uint32_t chip_addr) {
  for (const Window &w : windows) {
    if (chip_addr >= w.base && chip_addr - w.base < w.size) {
      return w.mem + (chip_addr - w.base);
    }
  }
  return nullptr;
}

uint32_t chip_address(const volatile void *p) {
  const auto *b = static_cast<const volatile uint8_t *>(p);
  for (const Window &w : windows) {
    if (b >= w.mem && b < w.mem + w.size) {
      return w.base + static_cast<uint32_t>(b - w.mem);
    }
  }
  return 0;
}

void reset() {
  for (const Window &w : windows) {
    std::memset(w.mem, 0, w.size);
  }
  store(RCC_BASE + 0x00, 0x00000083u);    // HSI on and ready
  store(RCC_BASE + 0x04, 0x24003010u);    // PLLCFGR
  store(RCC_BASE + 0x30, 0x00100000u);    // CCM data RAM clock
  store(GPIOA_BASE + 0x00, 0xA8000000u);  // debug pins PA13..15
  store(GPIOA_BASE + 0x08, 0x0C000000u);
  store(GPIOA_BASE + 0x0C, 0x64000000u);
  store(GPIOB_BASE + 0x00, 0x00000280u);  // debug pins PB3, PB4
  store(GPIOB_BASE + 0x08, 0x000000C0u);
  store(GPIOB_BASE + 0x0C, 0x00000100u);
  for (uint32_t base : {USART1_BASE, USART2_BASE, USART3_BASE, UART4_BASE, UART5_BASE, USART6_BASE}) {
    store(base + 0x00, USART_SR_TXE | USART_SR_TC);
  }
  store(SCB_BASE + 0x00, 0x410FC241u);  // CPUID of a Cortex-M4 r0p1
  tracing = false;
  accesses.clear();
  read_hook = nullptr;
  write_hook = nullptr;
  primask_bit = 0;
  pin_inputs.fill(0);
}

void trace_enable(bool on) { tracing = on; }
std::vector<Access> &trace() { return accesses; }

std::vector<Access> trace_in(uint32_t first, uint32_t last) {
  std::vector<Access> out;
  for (const Access &a : accesses) {
    if (a.op != Op::Barrier && a.address >= first && a.address <= last) {
      out.push_back(a);
    }
  }
  return out;
}

void set_read_hook(ReadHook hook) { read_hook = std::move(hook); }
void set_write_hook(WriteHook hook) { write_hook = std::move(hook); }

void set_pin_inputs(unsigned port_index, uint16_t levels) {
  if (port_index < pin_inputs.size()) {
    pin_inputs[port_index] = levels;
  }
}

uint32_t primask() { return primask_bit; }
void set_primask(uint32_t value) { primask_bit = value & 1u; }

void barrier() {
  if (tracing) {
    accesses.push_back({Op::Barrier, 0, 0, 0});
  }
}

uint32_t on_read(const volatile void *reg, uint32_t raw, uint8_t width) {
  const uint32_t addr = chip_address(reg);
  uint32_t value = raw;
  if (in_gpio(addr) && (addr & (GPIO_PORT_STRIDE - 1)) == 0x10) {
    value = gpio_idr(addr & ~(GPIO_PORT_STRIDE - 1));
  }
  if (read_hook) {
    read_hook(addr, value);
  }
  if (tracing) {
    accesses.push_back({Op::Read, addr, value, width});
  }
  return value;
}

void on_write(volatile void *reg, uint32_t value, uint8_t width) {
  const uint32_t addr = chip_address(reg);
  if (tracing) {
    accesses.push_back({Op::Write, addr, value, width});
  }
  uint32_t set_addr = 0;
  bool is_clear = false;
  if (in_gpio(addr) && (addr & (GPIO_PORT_STRIDE - 1)) == 0x18) {
    // BSRR: set bits win over reset bits; the register itself reads 0.
    const uint32_t odr_addr = addr - 0x18 + 0x14;
    const uint32_t odr = (load(odr_addr) & ~(value >> 16)) | (value & 0xFFFFu);
    store(odr_addr, odr & 0xFFFFu);
    store(addr, 0);
  } else if (nvic_pair(addr, set_addr, is_clear)) {
    const uint32_t state = is_clear ? (load(set_addr) & ~value) : (load(set_addr) | value);
    store(set_addr, state);
    store(set_addr + 0x80, state);
  } else {
    store_sized(reg, value, width);
  }
  if (write_hook) {
    write_hook(addr, value);
  }
}

}  // namespace tamsel::host
