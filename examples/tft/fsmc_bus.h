// FsmcBus: the ILI9341's 16-bit parallel interface on the STM32F407's
// external memory controller (FSMC), as the common STM32F407VE board's TFT
// header wires it: chip select on NE1 (bank 1, 0x60000000), register select
// (D/CX) on address line A18, write strobe on NWE, read strobe on NOE, data
// on D0..D15. In 16-bit mode the controller drives A[24:0] from byte-address
// bits 25..1, so A18 is byte-address bit 19: a halfword store at 0x60000000
// is a command write, one at 0x60080000 a data write, a halfword load there a
// data read.
//
// The panel's reset line is the board's reset on that header, so the bus has
// no reset pin: the driver starts with a software reset. The backlight is
// PB1, lit while driven high.
#ifndef TFT_FSMC_BUS_H
#define TFT_FSMC_BUS_H

#include <cstdint>

#include "STM32.h"

struct FsmcBus {
    static constexpr uint32_t kCommandAddress = 0x60000000u;
    static constexpr uint32_t kDataAddress = 0x60000000u + (1u << 19);  // A18 high

    /// Routes the bus pins to the FSMC (alternate function 12, very high
    /// speed, no pull), enables the FSMC clock and programs bank 1 as a
    /// 16-bit SRAM in mode A with the read and write timings of fsmc_bus.cpp,
    /// for a 168 MHz HCLK. Call once, after SystemClock_Config. Leaves the
    /// GPIO layer's speed and pull settings at their start values (Speed_Low,
    /// No_Pull).
    static void init();
    /// Makes PB1 an output driving high: the backlight on.
    static void backlightOn();

    /// A command write: register select low.
    void command(uint8_t code) const { *reinterpret_cast<volatile uint16_t *>(kCommandAddress) = code; }
    /// A parameter or pixel write: register select high.
    void data(uint16_t word) const { *reinterpret_cast<volatile uint16_t *>(kDataAddress) = word; }
    /// A read with register select high.
    uint16_t read() const { return *reinterpret_cast<volatile uint16_t *>(kDataAddress); }
    /// Busy-waits ms milliseconds (the 1 ms tick must run).
    void waitMs(uint16_t ms) const { delay(ms); }
};

#endif  // TFT_FSMC_BUS_H
