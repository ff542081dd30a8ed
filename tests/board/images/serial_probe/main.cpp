// Probe image: small functions of the library that the board tests call
// through the simulator, each by its symbol. Ports are named by their number
// on the chip (1 = USART1 ... 6 = USART6); three of them have an object.
#include <cstring>

#include "../buffer_print.h"
#include "STM32.h"
#include "print.h"
#include "uart.h"

#define PROBE extern "C" __attribute__((used, noinline))

uart Port1(USART1, false);
uart Port2(USART2, false);
uart Port6(USART6, false);

// Text handed in by the tests and formatted text handed back.
// Named without mangling and kept, so the tests find them by symbol.
extern "C" {
__attribute__((used)) char probe_in_a[128];
__attribute__((used)) char probe_in_b[128];
__attribute__((used)) char probe_out[128];
}

namespace {

uart *port(uint32_t n) {
  switch (n) {
    case 1: return &Port1;
    case 2: return &Port2;
    case 6: return &Port6;
    default: return nullptr;
  }
}

using BufferSink = BufferPrint<probe_out, sizeof probe_out>;

}  // namespace

PROBE void probe_clock(uint32_t quartz) { SystemClock_Config(static_cast<uint8_t>(quartz)); }
PROBE uint32_t probe_core_clock() { return SystemCoreClock; }

PROBE void probe_delay(uint32_t ms) { delay(static_cast<uint16_t>(ms)); }
PROBE void probe_delay_us(uint32_t us) { delayMicroseconds(static_cast<uint16_t>(us)); }
PROBE uint32_t probe_millis() { return millis(); }
PROBE uint32_t probe_micros() { return micros(); }
PROBE void probe_calibrate() { usCalibr(); }
// delayMicroseconds(us) with every interrupt masked, timed as usCalibr times
// it (a read of a counter, the call, a read), by DWT CYCCNT: its cycles.
PROBE uint32_t probe_delay_us_timed(uint32_t us) {
  auto &demcr = *reinterpret_cast<volatile uint32_t *>(0xE000EDFCu);
  auto &dwt_ctrl = *reinterpret_cast<volatile uint32_t *>(0xE0001000u);
  auto &cyccnt = *reinterpret_cast<volatile uint32_t *>(0xE0001004u);
  demcr = demcr | (1u << 24);  // TRCENA
  dwt_ctrl = dwt_ctrl | 1u;    // CYCCNTENA
  const uint32_t primask = __get_PRIMASK();
  __disable_irq();
  const uint32_t t0 = cyccnt;
  delayMicroseconds(static_cast<uint16_t>(us));
  const uint32_t t1 = cyccnt;
  __set_PRIMASK(primask);
  return t1 - t0;
}
// Two micros() readings `us` apart with every interrupt masked, so a tick
// falls due between them without being counted; returns the difference.
PROBE uint32_t probe_micros_masked(uint32_t us) {
  __disable_irq();
  const uint32_t first = micros();
  delayMicroseconds(static_cast<uint16_t>(us));
  const uint32_t second = micros();
  __enable_irq();
  return second - first;
}

PROBE void probe_init(uint32_t n, uint32_t baud) { port(n)->init(baud); }
PROBE uint32_t probe_write(uint32_t n, uint32_t byte) {
  return static_cast<uint32_t>(port(n)->write(static_cast<uint8_t>(byte)));
}
// Writes until `queued` bytes wait in the transmit ring; returns the number
// of bytes written.
PROBE uint32_t probe_fill(uint32_t n, uint32_t queued) {
  uart *u = port(n);
  uint32_t written = 0;
  while (static_cast<uint32_t>(u->BytesToWrite()) < queued) {
    written += static_cast<uint32_t>(u->write(static_cast<uint8_t>('.')));
  }
  return written;
}
PROBE uint32_t probe_queued(uint32_t n) { return static_cast<uint32_t>(port(n)->BytesToWrite()); }
PROBE uint32_t probe_waiting(uint32_t n) { return static_cast<uint32_t>(port(n)->BytesToRead()); }
PROBE int32_t probe_read(uint32_t n) { return port(n)->read(); }
PROBE uint32_t probe_overruns(uint32_t n) { return port(n)->OverrunCount(); }
PROBE uint32_t probe_dropped(uint32_t n) { return port(n)->ReadBuffDropCount(); }
PROBE uint32_t probe_tx_finished(uint32_t n) { return port(n)->isTxFinish() ? 1u : 0u; }
PROBE void probe_line(uint32_t irq, uint32_t on) {
  if (on != 0) {
    __NVIC_EnableIRQ(static_cast<IRQn_Type>(irq));
  } else {
    __NVIC_DisableIRQ(static_cast<IRQn_Type>(irq));
  }
}

// Pellory's print of one reading.
PROBE void probe_println_hex(uint32_t x) { Port1.println(static_cast<int>(x), 16); }
// Bytes written as fast as the program can.
PROBE void probe_burst(uint32_t n, uint32_t count) {
  uart *u = port(n);
  for (uint32_t i = 0; i < count; ++i) {
    u->write(static_cast<uint8_t>('A' + i % 26));
  }
}
PROBE uint32_t probe_print_text(uint32_t n) { return static_cast<uint32_t>(port(n)->print(probe_in_a)); }
// Two ports fed byte by byte in turn.
PROBE void probe_two_ports(uint32_t a, uint32_t b) {
  const size_t la = strlen(probe_in_a), lb = strlen(probe_in_b);
  for (size_t i = 0; i < la || i < lb; ++i) {
    if (i < la) port(a)->write(static_cast<uint8_t>(probe_in_a[i]));
    if (i < lb) port(b)->write(static_cast<uint8_t>(probe_in_b[i]));
  }
}

// Formatting where long is 32 bits.
PROBE uint32_t probe_format_long(int32_t value, int32_t base) {
  BufferSink s;
  return static_cast<uint32_t>(s.print(static_cast<long>(value), static_cast<int>(base)));
}
PROBE uint32_t probe_format_int(int32_t value, int32_t base) {
  BufferSink s;
  return static_cast<uint32_t>(s.print(static_cast<int>(value), static_cast<int>(base)));
}
PROBE uint32_t probe_format_ulong(uint32_t value, int32_t base) {
  BufferSink s;
  return static_cast<uint32_t>(s.print(static_cast<unsigned long>(value), static_cast<int>(base)));
}
// A double from its two halves (the core registers carry no double).
PROBE uint32_t probe_format_double(uint32_t low, uint32_t high, int32_t digits) {
  const uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
  double d;
  memcpy(&d, &bits, sizeof d);
  BufferSink s;
  return static_cast<uint32_t>(s.print(d, static_cast<int>(digits)));
}

// Every probe, so that the linker keeps them although nothing calls them.
void (*const probe_entries[])() = {
    reinterpret_cast<void (*)()>(probe_clock),          reinterpret_cast<void (*)()>(probe_core_clock),
    reinterpret_cast<void (*)()>(probe_delay),          reinterpret_cast<void (*)()>(probe_delay_us),
    reinterpret_cast<void (*)()>(probe_millis),         reinterpret_cast<void (*)()>(probe_micros),
    reinterpret_cast<void (*)()>(probe_calibrate),      reinterpret_cast<void (*)()>(probe_init),
    reinterpret_cast<void (*)()>(probe_delay_us_timed), reinterpret_cast<void (*)()>(probe_micros_masked),
    reinterpret_cast<void (*)()>(probe_write),          reinterpret_cast<void (*)()>(probe_fill),
    reinterpret_cast<void (*)()>(probe_queued),         reinterpret_cast<void (*)()>(probe_waiting),
    reinterpret_cast<void (*)()>(probe_read),           reinterpret_cast<void (*)()>(probe_overruns),
    reinterpret_cast<void (*)()>(probe_dropped),        reinterpret_cast<void (*)()>(probe_tx_finished),
    reinterpret_cast<void (*)()>(probe_line),           reinterpret_cast<void (*)()>(probe_println_hex),
    reinterpret_cast<void (*)()>(probe_burst),          reinterpret_cast<void (*)()>(probe_print_text),
    reinterpret_cast<void (*)()>(probe_two_ports),      reinterpret_cast<void (*)()>(probe_format_long),
    reinterpret_cast<void (*)()>(probe_format_int),     reinterpret_cast<void (*)()>(probe_format_ulong),
    reinterpret_cast<void (*)()>(probe_format_double),
};

int main(void) {
  while (true) {
    __asm volatile("" : : "r"(probe_entries) : "memory");
  }
}
