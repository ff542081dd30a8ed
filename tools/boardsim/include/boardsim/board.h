// An STM32F407VE board on the unicorn Cortex-M4 core: flash, SRAM and CCM
// RAM, the exception model, RCC with the backup domain, PWR with stop and
// standby, EXTI, SYSCFG, the RTC with its backup registers, the backup
// SRAM, IWDG, WWDG, FLASH, GPIO A..I, USART1..6, the timers, ADC1..3 and
// the DAC with the pins' analog levels, the RNG, the FSMC's bank 1 with its
// registers, SysTick, NVIC and SCB, DWT, DBGMCU and the device ID and
// calibration words, with virtual time in core cycles; on the board, an
// ILI9341 display on the TFT header (the display section below). Every
// other block of the chip's memory map is there as a hole: its first access
// warns, and with BoardOptions::strict it is a bus fault.
//
// Errors: a call that cannot do what it was asked (a pin or port that does
// not exist, an interrupt number out of range, a schedule in the past, an
// unknown symbol, an address that answers nothing) changes nothing and says
// so by its result: false, an empty optional, a RunResult with
// StopReason::Error, or for a call that returns a plain value (read32, reg)
// 0. The reason, one line, is then in lastError(), which keeps the latest
// failure's reason until the next failure (successful calls leave it).
//
// Time model (README, "Time model"): instructions cost the Cortex-M4's
// cycles by its instruction timing table, plus the pipeline refill of a taken
// branch, flash wait states through the accelerator model and APB bridge
// waits; an exception entry takes 12 cycles, a return 10, a tail-chain 6. The
// core frequency follows RCC (HSI 16 MHz, the HSE, or the PLL), so simulated
// time is cycles divided by the frequency of each stretch. A register access
// happens at the cycle of its own instruction; an interrupt a peripheral's
// event or an outside event (a pin driven, a press, a received byte) pends
// is taken at the first instruction boundary after the event's cycle, one
// the core pends itself at the end of its translation block (no later than
// the next ISB; README, "Time model"). Runs to an address and runs under
// the debugger take a peripheral's interrupt at the end of the block the
// event falls in. The same image and options
// always give the same run.
//
// Floating point across exceptions, as the architecture gives it: with
// CONTROL.FPCA set an exception stacks the extended frame (S0..S15 and
// FPSCR after the basic eight words), lazily when FPCCR.LSPEN is set (the
// space reserved, the registers saved when the handler first uses the FPU),
// and EXC_RETURN says which frame was stacked (bit 4 clear: extended).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boardsim/types.h"

namespace boardsim {

class Board {
 public:
  explicit Board(BoardOptions options = {});
  ~Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  // ---- image and reset -------------------------------------------------

  /// Loads an ELF image into flash (by physical address) and resets. On
  /// failure returns false and leaves the board without image; the reason
  /// is in lastError() (and in *error when given).
  bool loadElf(const std::string &path, std::string *error = nullptr);
  /// Loads an ELF image as loadElf does, but over `flash` (flashBytes()
  /// bytes: what a file kept of the flash) instead of erased flash; with
  /// `flash_segments` false the image's segments in flash are left out (the
  /// flash holds `flash` alone; its RAM segments and symbols are taken).
  /// Fails as loadElf does, and for `flash` of another size.
  bool loadElfOverFlash(const std::string &path, const std::vector<uint8_t> &flash, bool flash_segments,
                        std::string *error = nullptr);
  /// The flash's bytes as they are now: the image with what the firmware
  /// programmed and erased since.
  std::vector<uint8_t> flashContent() const;
  /// The flash's size: 512 KB.
  static uint32_t flashBytes();
  /// Loads raw bytes at an address inside flash or RAM (for hand-made tests);
  /// does not reset. False when they do not fit in one of them.
  bool loadBytes(uint32_t address, const std::vector<uint8_t> &bytes);
  /// Power-on reset: peripherals at their reset values, RAM filled with the
  /// fill pattern, MSP from word 0 and PC from word 1 of the vector table,
  /// time 0. Keeps the image, options and scheduled pin/RX events.
  void reset();

  /// Address of a symbol of the loaded ELF (functions without the Thumb bit).
  /// Here and wherever a symbol is named, the name is the image's own, or a
  /// demangled C++ name with or without its parameter list
  /// ("uart::write(unsigned char)", "uart::write"); a name that means more
  /// than one symbol (overloads) fails, saying which.
  std::optional<uint32_t> symbol(const std::string &name) const;
  /// Size of a symbol (0 when unknown).
  uint32_t symbolSize(const std::string &name) const;
  /// Address, size and kind (function, data, other) of a symbol of the
  /// loaded ELF; nullopt when the image defines no such symbol.
  std::optional<SymbolInfo> symbolInfo(const std::string &name) const;
  /// The image's names of the symbols `name` means: one, none, or several
  /// for an ambiguous name.
  std::vector<std::string> symbolsNamed(const std::string &name) const;
  /// Up to `count` demangled names of the image's symbols nearest to `name`,
  /// nearest first (same last part, then fewest edits); none when nothing
  /// is near.
  std::vector<std::string> nearestSymbols(const std::string &name, size_t count) const;
  /// Where the core starts: the target of the reset vector (word 1 of the
  /// vector table at the start of flash), Thumb bit removed.
  uint32_t entryPoint() const;
  /// Run-time address and size of an allocated section (".init_array").
  std::optional<std::pair<uint32_t, uint32_t>> section(const std::string &name) const;

  // ---- running ---------------------------------------------------------

  /// Runs for n cycles (ends at the first block boundary at or after them;
  /// earlier on a handler loop or lockup).
  RunResult runCycles(uint64_t n);
  /// Runs until the simulated time reaches ms since reset.
  RunResult runUntilMs(double ms);
  /// Runs until the core is about to execute the instruction at address
  /// (its next arrival there: from the address itself it first steps on),
  /// at most max_cycles cycles.
  RunResult runUntilAddress(uint32_t address, uint64_t max_cycles);
  /// The same for a symbol; Error when the symbol is unknown.
  RunResult runUntilSymbol(const std::string &name, uint64_t max_cycles);
  /// Runs until the port has sent `count` bytes in total since reset.
  RunResult runUntilUartBytes(int port, size_t count, uint64_t max_cycles);
  /// Runs until the core sits in a handler that branches to itself.
  RunResult runUntilHandlerLoop(uint64_t max_cycles);

  /// Calls the function at address (Thumb bit optional) with up to four
  /// integer arguments in r0..r3 on the current stack, from the current
  /// state; returns r0 when it returns. Registers are then restored, memory
  /// and peripheral effects stay. nullopt when it did not return within
  /// max_cycles or stopped (handler loop, lockup): the board then stays where
  /// it stopped, for inspection; *result tells why. More than four
  /// arguments or an unknown symbol: nullopt, Error, nothing run.
  std::optional<uint32_t> call(uint32_t address, const std::vector<uint32_t> &args, uint64_t max_cycles,
                               RunResult *result = nullptr);
  std::optional<uint32_t> call(const std::string &symbol, const std::vector<uint32_t> &args, uint64_t max_cycles,
                               RunResult *result = nullptr);

  // ---- memory and registers --------------------------------------------

  /// Reads/writes as the core would: RAM and flash directly, peripheral
  /// registers through the chip's bus (with their side effects: reading a
  /// USART DR clears RXNE; the widths as the bus makes them). These accesses
  /// are not recorded in the trace. An address that answers nothing
  /// (reserved space, an unaligned register access, with strict an
  /// unmodelled block) reads 0 / is ignored: a failure.
  uint32_t read32(uint32_t address);
  uint16_t read16(uint32_t address);
  uint8_t read8(uint32_t address);
  bool write32(uint32_t address, uint32_t value);
  bool write16(uint32_t address, uint16_t value);
  bool write8(uint32_t address, uint8_t value);
  bool readBlock(uint32_t address, void *out, size_t length);
  bool writeBlock(uint32_t address, const void *data, size_t length);

  /// Core registers r0..r15 (13 SP, 14 LR, 15 PC); another index fails.
  uint32_t reg(int index) const;
  bool setReg(int index, uint32_t value);
  bool primask() const;

  /// The special registers of the M profile as a debugger sees them:
  /// xPSR (APSR, IPSR, EPSR together), the banked stack pointers whatever
  /// the mode and privilege, the masks and CONTROL (nPRIV, SPSEL, FPCA),
  /// FPSCR.
  enum class SpecialReg { Xpsr, Msp, Psp, Primask, Basepri, Faultmask, Control, Fpscr };
  uint32_t specialReg(SpecialReg which) const;
  /// Writes one as a debugger may, whatever the core's privilege: xPSR's
  /// APSR flags and EPSR's IT bits (IPSR follows the exception model and T
  /// stays set, the core running Thumb code only: what the debugger writes
  /// there is ignored), MSP or PSP (SP too when it
  /// is the active one), the masks with their implemented bits, CONTROL's
  /// nPRIV and FPCA (SPSEL only in thread mode, as the stacks need),
  /// FPSCR. Always true.
  bool setSpecialReg(SpecialReg which, uint32_t value);
  /// Double-precision FPU register d0..d15 (s2n in the low word, s2n+1 in
  /// the high one); another index fails (0 / false).
  uint64_t fpReg(int index) const;
  bool setFpReg(int index, uint64_t value);

  // ---- exceptions --------------------------------------------------------

  /// Exception number being handled (0 in thread mode; 3 HardFault,
  /// 15 SysTick, 16 + n device interrupt n).
  int activeException() const;
  /// Active exceptions, outermost first.
  std::vector<int> activeExceptions() const;
  /// Whether the core sits in a handler whose code branches to itself, and
  /// which exception brought it there.
  bool inHandlerLoop() const;
  int handlerLoopException() const;
  /// Pends a device interrupt line 0..81 (as a peripheral would, once).
  bool pendIrq(int irq);

  // ---- debugger ----------------------------------------------------------
  //
  // What a debugger needs to stop the core exactly: code breakpoints through
  // the engine's exit addresses (no per-instruction hook), data watchpoints
  // through memory hooks bounded to the watched bytes, and single steps.
  // With no breakpoint or watchpoint set the runs cost what they cost
  // without a debugger.

  /// Sets the code breakpoints: a debugRun() stops before the core executes
  /// an instruction at any of them (addresses without the Thumb bit). Replaces
  /// the previous set; an empty list removes all. Other runs ignore them.
  void setBreakpoints(std::vector<uint32_t> addresses);
  /// Watches [address, address + length) for the core's data accesses
  /// (`write`, `read` or both): a debugRun() or debugStep() stops before the
  /// instruction that would make a matching access, which has not happened
  /// then. RAM and peripheral registers; at most kMaxWatches at once, length
  /// 1..2^31. Returns an id for removeWatch, nullopt (lastError) when the
  /// range answers nothing, the length is 0 or too many are set. The
  /// exception model's own stacking is not watched.
  static constexpr int kMaxWatches = 4;
  std::optional<int> addWatch(uint32_t address, uint32_t length, bool write, bool read);
  /// Removes a watch; false for an id addWatch did not give (or removed).
  bool removeWatch(int id);

  /// Why the last debugRun() or debugStep() stopped, beyond its RunResult.
  struct DebugStop {
    bool breakpoint = false;    // at one of setBreakpoints' addresses (the PC)
    bool watch = false;         // before an access that matched a watch:
    int watch_id = -1;          //   which one,
    uint32_t data_address = 0;  // the first watched byte it would touch,
    bool watch_write = false;   // and whether it is a write
  };
  /// Runs at most max_cycles (ends at the first block boundary at or after
  /// them, an instruction boundary), or until `until_ps` of simulated time,
  /// stopping earlier at a breakpoint (AddressReached, DebugStop::breakpoint),
  /// a watch (AddressReached, DebugStop::watch), a handler loop, a lockup or
  /// a semihosting exit. `step_off` runs the instruction under the PC first
  /// even when a breakpoint or watch would stop it (resuming from a stop
  /// there); without it a breakpoint at the PC stops the run at once. With
  /// uart_port (1..6), also ends at uart_count bytes sent (BytesReached).
  /// handler_loop false: a handler loop stops the run only as
  /// BoardOptions::stop_in_handler_loop says (as without a debugger).
  RunResult debugRun(uint64_t max_cycles, uint64_t until_ps, bool step_off, int uart_port = 0, size_t uart_count = 0,
                     bool handler_loop = true);
  /// Executes one instruction, or, when an exception is pending that can be
  /// taken now, enters its handler and stops before its first instruction
  /// (CycleLimit either way). An instruction that would make a watched
  /// access does not run: AddressReached with DebugStop::watch, nothing
  /// changed, unless `ignore_watches`. Other ends as for debugRun.
  RunResult debugStep(bool ignore_watches);
  const DebugStop &debugStop() const;
  /// Reads as a debugger does: memory directly, peripheral registers through
  /// their models (read side effects included) with the widest access the
  /// address and the bytes left allow (word, halfword, byte). Returns how
  /// many bytes from the start were read: less than length at the first
  /// address that answers nothing (lastError says which).
  size_t debugRead(uint32_t address, void *out, size_t length);
  /// Writes the same way; flash is written as a programmer would (the
  /// engine's translations of it dropped). False at the first byte that
  /// takes no write (the bytes before it stay written).
  bool debugWrite(uint32_t address, const void *data, size_t length);

  // ---- time --------------------------------------------------------------

  uint64_t cycles() const;
  uint64_t instructions() const;
  /// Core (HCLK) frequency now, in Hz.
  uint32_t coreHz() const;
  /// APB1 and APB2 bus clocks now, in Hz.
  uint32_t pclk1Hz() const;
  uint32_t pclk2Hz() const;
  /// Simulated time since reset.
  double ms() const;
  uint64_t timePs() const;
  /// Cycles at the current frequency -> seconds.
  double cyclesToSeconds(uint64_t cycles) const;

  // ---- outside world -----------------------------------------------------

  /// Schedules an outside drive, pull or press edge at at_ms (now or later);
  /// how they combine is told at PinEvent. A pin that does not exist or a
  /// time in the past fails.
  bool schedulePin(const PinEvent &event);
  /// The same at a core cycle count (now or later) instead of a time (at_ms
  /// is ignored).
  bool schedulePinAtCycle(const PinEvent &event, uint64_t cycle);
  /// A button: holds the pin low (or high) from press_ms to release_ms over
  /// whatever drives or pulls it, which it then returns to. Overlapping
  /// presses of a pin hold it until the last one ends (PressLow/PressLowEnd,
  /// PressHigh/PressHighEnd events). A release before the press is one at
  /// the press; failures as for schedulePin.
  bool schedulePress(Pin pin, double press_ms, double release_ms, bool active_level = false);
  /// Queues bytes on a serial port's RX line (port 1..6) at at_ms (now or
  /// later).
  bool scheduleRx(const RxBurst &burst);
  /// A reset from outside at reset.at_ms (now or later): the reset button,
  /// or a power cycle (see OutsideReset). A time in the past fails.
  bool scheduleReset(const OutsideReset &reset);
  /// The supply VDD from change.at_ms (now or later) on, for the power
  /// controller's voltage detector; 0 to 5000 mV, a time in the past or a
  /// value outside that range fails.
  bool scheduleVdd(const VddChange &change);

  /// Level of a pin as seen from outside (false for a pin that does not
  /// exist: a failure).
  bool pinLevel(Pin pin) const;
  /// Every pin level change since reset, in time order (at most
  /// BoardOptions::log_limit of them).
  const std::vector<PinChange> &pinChanges() const;
  /// Called for each pin change as it happens (nullptr to clear).
  void onPinChange(std::function<void(const PinChange &)> callback);
  /// The pins whose peripheral waveforms (a serial port's TX line, a
  /// timer's PWM) are made edge by edge from now on, replacing the set
  /// BoardOptions::watch_pins began with; `every` watches every pin. See
  /// BoardOptions::watch_pins for what an unwatched pin shows.
  void watchPins(std::vector<Pin> pins, bool every = false);

  // ---- analog pins --------------------------------------------------------
  //
  // A pin with an analog function (hasAnalogFunction) carries a voltage as
  // the ADC sees it (README, "Analog pins": the strongest of a digital
  // drive, the DAC, the outside source, a pull, a floating level). The
  // outside analog sources (BoardOptions::analog and setAnalog) survive a
  // reset, as scheduled pin events do.

  /// From at_ms on (now or later), the outside source of `pin` holds
  /// `volts`: a step there, dropping what the source held after it (a
  /// file's later points). Fails (lastError) for a pin without an analog
  /// function, a voltage outside 0..VDDA or a time in the past.
  bool setAnalog(Pin pin, double volts, double at_ms);
  /// The voltage on the pad of `pin` now, as an ADC would convert it;
  /// nullopt (a failure) for a pin without an analog function.
  std::optional<double> pinVoltage(Pin pin) const;
  /// Every change of a voltage a block drives onto a pin (the DAC's on PA4
  /// and PA5) since reset, in time order, at most BoardOptions::log_limit.
  const std::vector<AnalogChange> &analogChanges() const;
  /// Called for each such change as it happens (nullptr to clear).
  void onAnalogChange(std::function<void(const AnalogChange &)> callback);

  /// Bytes each port has sent since reset (port 1..6; another port: none,
  /// a failure), at most BoardOptions::log_limit of them.
  const std::vector<UartByte> &uartTx(int port) const;
  std::string uartText(int port) const;
  std::vector<UartLine> uartLines(int port) const;
  /// Called for each byte as its frame starts (nullptr to clear).
  void onUartByte(std::function<void(int port, const UartByte &)> callback);

  // ---- the display on the TFT header ------------------------------------
  //
  // An ILI9341 controller with a 240 x 320 RGB565 panel, wired as the common
  // board's TFT header does: chip select on the FSMC's NE1, register select
  // on A18 (in 16-bit mode commands at 0x60000000, data at 0x60080000), its
  // reset line on the board's reset; it sees the bus only while the bus's
  // pins are in alternate function 12 (see the FSMC model). The backlight
  // is lit while PB1 is high (low with
  // BoardOptions::lcd_backlight_active_low) and dark while PB1 floats. At
  // power-on the frame memory holds noise drawn from BoardOptions::seed.

  /// The frame memory as the controller holds it: kLcdHeight rows of
  /// kLcdWidth RGB565 pixels (index row * kLcdWidth + column). The reference
  /// holds until the next power-on reset (reset(), loadElf), which makes a
  /// fresh controller.
  const std::vector<uint16_t> &lcdFrameMemory() const;
  /// What a person sees on the panel now: kLcdHeight rows of kLcdWidth
  /// pixels of three bytes (red, green, blue) from the top left, each
  /// RGB565 component widened to 8 bits by repeating its top bits and
  /// inverted while the controller's inversion is on; all black while the
  /// backlight is dark, the display is off or the controller sleeps.
  std::vector<uint8_t> lcdPicture() const;
  /// Writes lcdPicture() as an 8-bit RGB PNG to path, replacing the file as
  /// a whole (an existing target must be a regular file). False when it
  /// cannot, with the reason in lastError(); the target is then as it was.
  bool writeLcdPng(const std::string &path) const;
  /// Whether the backlight is lit now.
  bool lcdBacklight() const;
  /// The controller's bus traffic since power-on.
  LcdCounters lcdCounters() const;

  // ---- the serial buses' devices ----------------------------------------
  //
  // As BoardOptions::buses fits them: the W25Q16 SPI flash, the display
  // header's touch controller, devices attached to the I2C buses (see
  // README, "The serial buses"). Options with a fault serialBusFault names
  // are taken as far as they go, with the fault as a warning.

  /// Touches the display's panel at touch.at_ms (now or later) for
  /// touch.duration_ms. False, nothing scheduled, for a touch off the panel,
  /// of no duration, in the past, or on a board without a touch controller.
  bool scheduleTouch(const TouchEvent &touch);
  /// The panel pressed at pixel (x, y) at at_ms (down), or released there:
  /// a person's touch, whose length is not known as it starts. A press
  /// holds the panel until a release, as TouchEvent's do; failures as for
  /// scheduleTouch.
  bool scheduleTouchEdge(double at_ms, int x, int y, bool down);
  /// The SPI flash's array: 2 MB (erased 0xFF until a program), kept by
  /// every reset, the power-on ones too; empty on a board without a flash.
  const std::vector<uint8_t> &spiFlash() const;
  /// Replaces the array (a file's contents); false, nothing changed, unless
  /// the board has a flash and data is as long as its array.
  bool loadSpiFlash(const std::vector<uint8_t> &data);
  /// Whether a program or erase changed the array since the last
  /// loadSpiFlash (or since the board was made).
  bool spiFlashChanged() const;

  // ---- register trace ----------------------------------------------------

  /// Switches recording of the core's peripheral register accesses on/off.
  void setTrace(bool on);
  /// "USART1.SR": the block and register at `address`, as the models'
  /// register tables name them; "" where no table names one.
  std::string registerName(uint32_t address) const;
  /// Records only accesses inside these [first, last] address ranges
  /// (inclusive); an empty list records every peripheral access.
  void setTraceFilter(std::vector<std::pair<uint32_t, uint32_t>> ranges);
  /// The accesses recorded since reset or clearTrace(), at most
  /// BoardOptions::log_limit of them.
  const std::vector<TraceRecord> &trace() const;
  void clearTrace();
  /// Called for each access as it is recorded (the filter applies; the
  /// limit does not), from inside the run: it must not call into the board.
  /// nullptr to clear.
  void onTraceRecord(std::function<void(const TraceRecord &)> callback);

  // ---- measurements ------------------------------------------------------

  /// Watches a span of code: it opens whenever the core reaches `entry` and
  /// closes when the function (or exception handler) entered there returns,
  /// or, when `exit` is given, when the core reaches `exit`. Instructions of
  /// exceptions that preempt the span are not counted. Entry and exit are
  /// seen where execution arrives by a branch, call, return or exception
  /// (function entries, handler entries, branch targets), not in the middle
  /// of straight-line code. Returns its id.
  std::optional<int> watchSpan(uint32_t entry, std::optional<uint32_t> exit = std::nullopt);
  /// Same by symbol names; nullopt when a symbol is unknown.
  std::optional<int> watchSpan(const std::string &entry, const std::string &exit = "");
  /// The counts of a span; nullopt for an id watchSpan did not give.
  std::optional<SpanStats> spanStats(int id) const;

  /// Lowest RAM address written below the initial stack pointer: the lowest
  /// word above the end of .bss that no longer holds the reset fill pattern.
  /// Returns the initial stack pointer when nothing was written.
  uint32_t stackLowWater() const;
  /// Bytes of stack used at most: initial SP - stackLowWater().
  uint32_t stackUsed() const;
  /// Whether the image names the end of its RAM data (_ebss or _end), the
  /// floor stackLowWater() searches down to. Without it (a stripped image)
  /// the search runs to the start of SRAM, .data and .bss count as stack,
  /// and stackUsed() means nothing.
  bool stackMeasurable() const;

  // ---- profile and coverage (BoardOptions::profile, ::coverage) ---------
  //
  // Counted from the loaded image's reset on, across resets (a new image
  // starts them afresh); functions and lines come from the image's symbols
  // and DWARF line table. An image without line information gives the
  // functions only, with a warning when it is loaded. Time halted between
  // runs (a debugger's) is not counted: the counts follow simulated time.

  /// The profile's call stacks so far, by their names; empty without
  /// BoardOptions::profile (a failure).
  std::vector<ProfileStack> profileStacks() const;
  /// Writes the profile: folded stacks ("Reset_Handler;main;work 1234" per
  /// line, the input of flame-graph tools) to folded_path and a callgrind
  /// profile (KCachegrind, callgrind_annotate) to callgrind_path; an empty
  /// path skips that file. Each file replaces its target as a whole (an
  /// existing one must be a regular file). False with lastError() without
  /// BoardOptions::profile or when a file cannot be written; a file not
  /// written is left as it was.
  bool writeProfile(const std::string &folded_path, const std::string &callgrind_path) const;
  /// The functions with the most own cycles, at most `rows`, as a table of
  /// text ("" without BoardOptions::profile).
  std::string profileTable(size_t rows) const;
  /// The coverage so far as an lcov tracefile (genhtml, lcov -a), its test
  /// name `test_name` (letters, digits and '_'; others become '_'); "" without
  /// BoardOptions::coverage (a failure).
  std::string coverageTracefile(const std::string &test_name) const;
  /// Writes coverageTracefile(test_name) to path, replacing it as a whole.
  /// False with lastError() as writeProfile.
  bool writeCoverage(const std::string &path, const std::string &test_name) const;

  RunStats stats() const;
  /// Warnings of the models and the bus (too few flash wait states, an
  /// access to a block that is not modelled, …), in order.
  const std::vector<std::string> &warnings() const;
  /// The reason of the latest call that failed ("" before any).
  const std::string &lastError() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace boardsim
