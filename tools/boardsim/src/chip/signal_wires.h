// The chip's internal wires between blocks: a block's output signal (a
// timer's trigger output, a peripheral's DMA request, a conversion's end)
// to another block's input (a timer's internal trigger input, a DMA stream's
// channel, an ADC's external trigger), as the reference manual's
// interconnection tables give them. Blocks name both ends by their
// ModelHost signal names; a wire whose ends are not both modelled carries
// nothing.
//
// Rows group by the table of the manual they come from, each group headed
// by its name. The last row is the end mark.
#pragma once

namespace boardsim {

struct SignalWire {
  const char *from_peripheral;  // as the memory map names the block ("TIM2", "SPI2" for "SPI2/I2S2")
  const char *from_signal;      // "TRGO"
  const char *to_peripheral;
  const char *to_signal;  // "ITR1"
};

// clang-format off
inline constexpr SignalWire kSignalWires[] = {
    {nullptr, nullptr, nullptr, nullptr},  // end
};
// clang-format on

}  // namespace boardsim
