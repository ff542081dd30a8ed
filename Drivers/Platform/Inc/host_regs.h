// Host stand-in for the chip's registers.
//
// On the host the register blocks live in ordinary memory, one window per
// block at the chip's own address map, so the library's units compile and run
// unchanged. Every register is a Reg<T>: it stores its value like the real
// register and reports each load and store to the host map, which
//   - keeps an ordered trace of accesses (chip address, value, read or write),
//   - models the few registers whose value is not what was last stored
//     (GPIO BSRR and IDR, NVIC ISER/ICER), so results read like the chip's,
//   - lets a test supply the value of a read (a status flag that the hardware
//     would set) through a read hook.
#ifndef TAMSEL_HOST_REGS_H
#define TAMSEL_HOST_REGS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tamsel::host {

enum class Op : uint8_t { Read, Write, Barrier };

struct Access {
  Op op;
  uint32_t address;  // chip address; 0 for a barrier
  uint32_t value;
  uint8_t width;  // bytes: 1 or 4

  bool operator==(const Access &o) const {
    return op == o.op && address == o.address && value == o.value && width == o.width;
  }
};

// Chip address of a register in host memory (0 when it is not one).
uint32_t chip_address(const volatile void *p);
// Host memory standing for a chip address; nullptr outside the modelled blocks.
void *host_pointer(uint32_t chip_addr);

template <typename T>
T *block(uint32_t chip_addr) {
  return static_cast<T *>(host_pointer(chip_addr));
}

// Every register back to its reset value, the trace emptied, hooks removed,
// PRIMASK clear and the pins' outside levels low.
void reset();

// The trace records only while enabled (it is off after reset()).
void trace_enable(bool on);
std::vector<Access> &trace();
// Accesses of the trace within [first, last] chip addresses, in order.
std::vector<Access> trace_in(uint32_t first, uint32_t last);

// A read hook may replace the value a read returns; it returns true when it did.
using ReadHook = std::function<bool(uint32_t address, uint32_t &value)>;
void set_read_hook(ReadHook hook);
// A write hook runs after each store has been applied.
using WriteHook = std::function<void(uint32_t address, uint32_t value)>;
void set_write_hook(WriteHook hook);

// Level driven onto the pins of a GPIO port from outside (bit n for pin n);
// an input pin reads it, an output pin reads its own latch.
void set_pin_inputs(unsigned port_index, uint16_t levels);

// PRIMASK of the host "core".
uint32_t primask();
void set_primask(uint32_t value);
// Data and instruction barriers appear in the trace.
void barrier();

// Called by Reg<T> on each access. on_write stores the value itself, since
// some registers do not simply keep what is written (BSRR, ICER).
uint32_t on_read(const volatile void *reg, uint32_t raw, uint8_t width);
void on_write(volatile void *reg, uint32_t value, uint8_t width);

// One register of T bits. Standard layout and exactly sizeof(T), so the
// blocks keep the chip's offsets.
template <typename T>
class Reg {
 public:
  operator T() const { return static_cast<T>(on_read(&raw_, raw_, sizeof(T))); }
  // The host map stores the value (or what the register makes of it).
  Reg &operator=(T v) {
    on_write(&raw_, v, sizeof(T));
    return *this;
  }
  Reg &operator=(const Reg &o) { return *this = static_cast<T>(o); }
  Reg &operator|=(T m) { return *this = static_cast<T>(static_cast<T>(*this) | m); }
  Reg &operator&=(T m) { return *this = static_cast<T>(static_cast<T>(*this) & m); }
  Reg &operator^=(T m) { return *this = static_cast<T>(static_cast<T>(*this) ^ m); }

  // Test access without trace or model.
  T peek() const { return raw_; }
  void poke(T v) { raw_ = v; }

 private:
  volatile T raw_;
};

static_assert(sizeof(Reg<uint32_t>) == 4 && sizeof(Reg<uint8_t>) == 1);

}  // namespace tamsel::host

#endif
