// EXTI (RM0090, external interrupt/event controller): 23 lines, each with
// its rising and falling edge selection, interrupt mask (IMR), event mask
// (EMR), software trigger (SWIER) and pending bit (PR, cleared by writing
// 1). Lines 0..15 are the GPIO pins SYSCFG_EXTICRx selects, listened to
// only while the line is enabled with an edge (other pins cost nothing),
// each edge at its own cycle; lines 16..22 are the PVD, the RTC alarm, the
// USB OTG FS wake-up, the Ethernet wake-up, the USB OTG HS wake-up, the
// RTC's tamper and time stamp and the RTC wake-up, reached by wires
// (signal_wires.h). A pending line raises its interrupt; an event line
// sends the core an event (WFE); both wake the chip from stop. Lines 9, 11
// and 15 are the DAC's and the ADCs' external triggers too: each selected
// edge (or software trigger) of those lines is a pulse of an output, before
// the masks, and a line whose output is looked at is listened to as well.
//
// Simplified: the USB and Ethernet wake-up lines have no source (those
// blocks are not modelled).
#include "models/exti.h"

#include <iterator>

#include "chip/chip.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { IMR = 0x00, EMR = 0x04, RTSR = 0x08, FTSR = 0x0C, SWIER = 0x10, PR = 0x14 };

constexpr uint32_t kLineBits = (1u << Exti::kLines) - 1;  // bits 23..31 of every register reserved

// The lines each of the map line's interrupt numbers serves, in its order.
constexpr uint32_t kIrqLines[] = {
    1u << 0,  1u << 1,  1u << 2,  1u << 3,  1u << 4,  0x3E0u,   0xFC00u,
    1u << 16, 1u << 17, 1u << 18, 1u << 19, 1u << 20, 1u << 21, 1u << 22,
};

// Inputs of lines 16..22, by line; then the outputs of the lines that
// trigger conversions.
constexpr unsigned kInputs = Exti::kLines - Exti::kGpioLines;
constexpr unsigned kTriggerLines[] = {9, 11, 15};
constexpr unsigned kSignalCount = kInputs + std::size(kTriggerLines);
constexpr const char *kSignalNames[kSignalCount] = {"LINE16", "LINE17", "LINE18", "LINE19", "LINE20",
                                                    "LINE21", "LINE22", "LINE9",  "LINE11", "LINE15"};

constexpr Pin kNoPin{0xFF, 0xFF};

}  // namespace

template <>
struct RegisterTable<Exti> {
  static constexpr Register<Exti> kRows[] = {
      Register<Exti>(IMR, "IMR").rw(kLineBits).onWrite(&Exti::configWritten),
      Register<Exti>(EMR, "EMR").rw(kLineBits).onWrite(&Exti::configWritten),
      Register<Exti>(RTSR, "RTSR").rw(kLineBits).onWrite(&Exti::configWritten),
      Register<Exti>(FTSR, "FTSR").rw(kLineBits).onWrite(&Exti::configWritten),
      Register<Exti>(SWIER, "SWIER").rw(kLineBits).onWrite(&Exti::swierWritten),
      Register<Exti>(PR, "PR").w1c(kLineBits).onWrite(&Exti::prWritten),
  };
};

std::unique_ptr<Model> makeExti(const ModelArgs &args) {
  return makePart<Exti>(args, [](ChipParts &p, Exti &m) { p.exti = &m; });
}

Exti::Exti(const ModelArgs &args)
    : TableModel(args),
      imr_(reg(IMR)),
      emr_(reg(EMR)),
      rtsr_(reg(RTSR)),
      ftsr_(reg(FTSR)),
      swier_(reg(SWIER)),
      pr_(reg(PR)) {
  listened_.fill(kNoPin);
  reset();
}

void Exti::reset() {
  TableModel::reset();
  listen();
}

bool Exti::irqLevel(unsigned k) const { return k < std::size(kIrqLines) && (pr_ & imr_ & kIrqLines[k]); }

SignalNames Exti::signalNames() const { return {kSignalNames, kSignalCount}; }

void Exti::signalChanged(unsigned signal, bool level, uint64_t cycle) {
  if (signal < kInputs) edge(kGpioLines + signal, level, cycle);
}

void Exti::watchChanged(unsigned signal, uint64_t) {
  if (signal >= kInputs) listen();
}

uint32_t Exti::triggersWatched() const {
  uint32_t lines = 0;
  for (unsigned k = 0; k < std::size(kTriggerLines); ++k)
    if (host_.signalWatched(block_, kInputs + k)) lines |= 1u << kTriggerLines[k];
  return lines;
}

void Exti::pinEdge(Pin pin, bool level, uint64_t cycle) {
  if (pin.index < kGpioLines && listened_[pin.index] == pin) edge(pin.index, level, cycle);
}

void Exti::edge(unsigned line, bool rising, uint64_t cycle) {
  const uint32_t bit = 1u << line;
  if ((rising ? rtsr_ : ftsr_) & bit) trigger(bit, cycle);
}

void Exti::trigger(uint32_t bits, uint64_t cycle) {
  for (unsigned k = 0; k < std::size(kTriggerLines); ++k)
    if (bits & (1u << kTriggerLines[k])) host_.pulseSignal(block_, kInputs + k, cycle);
  // The block diagram of RM0090's EXTI: the mask gates the pending bit, the
  // event mask the pulse to the core.
  const uint32_t interrupt = bits & imr_, event = bits & emr_;
  pr_ |= interrupt;
  if (interrupt || event) host_.wakeUp(event != 0, cycle);
}

void Exti::configWritten(const RegisterAccess &, uint32_t, uint32_t) { listen(); }

void Exti::swierWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  // Writing 1 where the bit was 0 triggers the line.
  const uint32_t rising = swier_ & ~old;
  if (rising) trigger(rising, a.cycle);
}

void Exti::prWritten(const RegisterAccess &, uint32_t old, uint32_t) {
  // Clearing a pending bit clears its software trigger too.
  swier_ &= ~(old & ~pr_);
}

void Exti::listen() {
  const uint32_t wanted = (imr_ | emr_ | triggersWatched()) & (rtsr_ | ftsr_);
  for (unsigned line = 0; line < kGpioLines; ++line) {
    Pin pin = kNoPin;
    const int port = host_.extiPort(line);
    if (((wanted >> line) & 1u) && port >= 0 && port < kPortCount)
      pin = Pin{static_cast<uint8_t>(port), static_cast<uint8_t>(line)};
    if (pin == listened_[line]) continue;
    if (!(listened_[line] == kNoPin)) host_.listenToPin(block_, listened_[line], false);
    listened_[line] = pin;
    if (!(pin == kNoPin)) host_.listenToPin(block_, pin, true);
  }
}

}  // namespace boardsim
