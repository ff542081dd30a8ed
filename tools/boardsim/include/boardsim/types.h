// Plain records shared by the board simulator's interface: pins, ports,
// options and the logs a run produces.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim {

/// A GPIO pin: port 0 = A … 8 = I, index 0..15. Parsed from "PC13".
struct Pin {
  uint8_t port = 0;
  uint8_t index = 0;
  bool operator==(const Pin &o) const { return port == o.port && index == o.index; }
  bool operator<(const Pin &o) const { return port != o.port ? port < o.port : index < o.index; }
  /// "PC13".
  std::string name() const;
  /// "PC13" -> pin; nullopt for anything else (port J and above, pin 16+),
  /// with *why (when given) saying which part is wrong: the port letter,
  /// the pin number, or the shape of the name.
  static std::optional<Pin> parse(const std::string &text, std::string *why = nullptr);
  /// "PC8-11", "PC8-PC11" or "PC13" -> the pins in order; empty on a
  /// malformed range, with *why (when given) naming the fault: a bad end, a
  /// range that runs backwards or spans two ports.
  static std::vector<Pin> parseRange(const std::string &text, std::string *why = nullptr);
};

/// Milliseconds (the options' unit) -> picoseconds (the board's time);
/// NaN and negative times are 0, huge ones the end of time.
inline uint64_t msToPs(double ms) {
  if (!(ms > 0)) return 0;
  if (ms >= 1.8e10) return UINT64_MAX;
  return static_cast<uint64_t>(ms * 1e9 + 0.5);
}

constexpr int kPortCount = 9;  // GPIOA .. GPIOI
constexpr int kUartCount = 6;  // USART1, USART2, USART3, UART4, UART5, USART6

/// A key of the common board: K0 and K1 switch their pin to ground (the
/// firmware gives it a pull-up), WK_UP switches PA0 to 3.3 V (the board has
/// a pull-down on it).
struct BoardKey {
  const char *name;
  Pin pin;
  bool active_high;
};
inline constexpr std::array<BoardKey, 3> kBoardKeys = {{
    {"K0", Pin{4, 4}, false},    // PE4
    {"K1", Pin{4, 3}, false},    // PE3
    {"WK_UP", Pin{0, 0}, true},  // PA0
}};
/// The key of that name (exactly as listed), nullptr for another.
const BoardKey *findKey(std::string_view name);

/// Serial ports by their number on the chip: 1 = USART1 … 6 = USART6.
/// parseUart accepts "USART1", "UART4", "usart6", "1"; 0 when unknown.
int parseUart(const std::string &text);
/// "USART1", "UART4", …; "?" for a number outside 1..6.
std::string uartName(int port);

/// What an outside circuit does to a pin from a given simulated time on.
///
/// Drives and pulls set the pin's outside drive (high, low, released) and
/// outside resistor until the next event of their kind. A press (a button)
/// holds the pin low or high from its PressLow/PressHigh to the matching
/// PressLowEnd/PressHighEnd over whatever drive is set, and the pin then
/// returns to that drive (or, released, to its pulls). Presses of one pin
/// add up: overlapping presses hold it until the last one ends; while
/// presses to both levels hold it, the level pressed most recently wins. At equal
/// times press ends come after every other event, so presses that touch
/// hold the pin without a gap.
struct PinEvent {
  enum Kind : uint8_t {
    DriveHigh,
    DriveLow,
    Release,
    PullUp,
    PullDown,
    PullNone,
    PressLow,
    PressHigh,
    PressLowEnd,
    PressHighEnd,
  };
  Pin pin;
  Kind kind = Release;
  double at_ms = 0.0;  // simulated time, from reset
};

/// The first contradiction among outside pin events, as a message ("" when
/// there is none), whatever their order: two different drives, or two
/// different pulls, of one pin at one time; presses of one pin to opposite
/// levels that overlap. (The board itself accepts all of these: the later
/// event, or the later press, wins.)
std::string pinEventConflict(const std::vector<PinEvent> &events);
/// The same, with the positions in `events` of the two events that
/// contradict each other in *first and *second when there is a conflict
/// (for presses, the one that starts while the other holds, and the latest
/// of the other level to start before it).
std::string pinEventConflict(const std::vector<PinEvent> &events, size_t *first, size_t *second);

/// Whether `pin` has an analog function on the board's LQFP100 package: an
/// ADC input (PA0..PA7, PB0, PB1, PC0..PC5) or a DAC output (PA4, PA5).
bool hasAnalogFunction(Pin pin);
/// Whether a block of the chip can drive a voltage onto `pin` (the DAC's
/// outputs, PA4 and PA5).
bool hasAnalogOutput(Pin pin);
/// The pins with an analog function, for messages: "PA0-PA7, PB0, PB1, PC0-PC5".
const char *analogPinsText();

/// A point of an outside analog source: the pin carries `volts` at `at_ms`.
struct AnalogPoint {
  double at_ms = 0.0;
  double volts = 0.0;
};

/// What an outside circuit holds an analog pin at (a sensor, a divider, a
/// signal generator), from reset on: the voltage is linear between two
/// consecutive points, the first point's before it and the last one's after
/// it; two points at one time make a step. The ADC converts it unless
/// something stronger drives the pad (README, "Analog"); the pin's digital
/// input does not see it.
struct AnalogSource {
  Pin pin;
  std::vector<AnalogPoint> points;  // in time order, at least one
};

/// The ADC's departures from its ideal transfer function, on the 12-bit
/// scale (LSB = VREF+ / 4096), for every conversion of the three ADCs.
struct AdcErrors {
  double offset_lsb = 0.0;  // added to every code
  double gain_lsb = 0.0;    // at full scale: a code x grows by gain_lsb * x / 4096
  double noise_lsb = 0.0;   // RMS of a normal draw from the board's seeded stream
  bool any() const { return offset_lsb != 0.0 || gain_lsb != 0.0 || noise_lsb != 0.0; }
};

/// A change of the voltage a block drives onto a pin (the DAC's outputs on
/// PA4 and PA5), as seen from outside.
struct AnalogChange {
  Pin pin;
  bool driven = false;  // false: released (the DAC channel disabled)
  double volts = 0.0;
  uint64_t cycle = 0;
  uint64_t time_ps = 0;
};

/// A symbol of the loaded image.
struct SymbolInfo {
  enum Kind : uint8_t { Function, Object, Other };
  uint32_t address = 0;  // Thumb bit removed for functions
  uint32_t size = 0;
  Kind kind = Other;  // from the ELF symbol type: STT_FUNC, STT_OBJECT, the rest
};

/// Bytes that arrive on a serial port's RX line; the first frame starts at
/// at_ms, the rest follow back to back at the port's configured rate.
struct RxBurst {
  int port = 1;
  double at_ms = 0.0;
  std::vector<uint8_t> bytes;
};

/// A date and time of the RTC's calendar (years 2000 to 2099, as the RTC
/// counts them).
struct CalendarTime {
  int year = 2000;  // 2000..2099
  int month = 1;    // 1..12
  int day = 1;      // 1..the month's days
  int hour = 0, minute = 0, second = 0;
  /// "2027-01-03T12:00:00" (or with a space for the T; the seconds may be
  /// left out) -> the time; nullopt for anything else, with *why (when
  /// given) naming the fault: the shape, a field out of range, a day the
  /// month does not have, a year outside 2000..2099.
  static std::optional<CalendarTime> parse(const std::string &text, std::string *why = nullptr);
  /// The day of the week, 1 Monday … 7 Sunday (the RTC's WDU).
  int weekday() const;
};
/// A reset from outside the chip at a simulated time: the board's reset
/// button (NRST low: RCC_CSR.PINRSTF), or a power cycle (PORRSTF; the
/// backup domain is kept only with BoardOptions::coin_cell).
struct OutsideReset {
  double at_ms = 0.0;
  bool power_cycle = false;
};
/// The supply VDD as the power controller's detector sees it from a
/// simulated time on.
struct VddChange {
  double at_ms = 0.0;
  uint32_t millivolts = 3300;
};
/// The highest VDD the board takes, in millivolts (the chip's absolute
/// maximum is 4 V; the supply itself may go higher).
constexpr uint32_t kMaxVddMv = 5000;

/// The pins of a device on SPI lines: the clock, the device's data output
/// (the master's MISO), its data input (MOSI) and its chip select, active
/// low.
struct SpiWiring {
  Pin sck, miso, mosi, cs;
};

/// The touch controller's wiring: its SPI lines and its pen-down output
/// (PENIRQ, active low, open drain).
struct TouchWiring {
  SpiWiring spi;
  Pin pen;
};

/// The pins of one I2C bus on the board.
struct I2cWiring {
  Pin scl, sda;
};

/// A device attached to an I2C bus ("I2C1:eeprom24c32@0x50").
struct I2cAttachment {
  int bus = 1;                       // I2C1..I2C3
  std::string kind = "eeprom24c32";  // one of i2cDeviceKinds()
  uint8_t address = 0x50;            // 7-bit
};

/// A kind of device an I2C bus takes: its name, what it is, and the 7-bit
/// addresses its own address pins can give it.
struct I2cDeviceKind {
  const char *name;  // "eeprom24c32"
  const char *what;  // "a 24C32 EEPROM (4 KB, 32-byte pages)"
  uint8_t first_address, last_address;
};
/// Every kind of I2C device the board can carry.
const std::vector<I2cDeviceKind> &i2cDeviceKinds();

/// A touch of the display's touch panel: pressed at at_ms on pixel (x, y)
/// of the panel upright (x 0..239 across, y 0..319 down, as the display's
/// picture), held for duration_ms. Touches that overlap hold the panel
/// until the last one ends, at the position of the latest.
struct TouchEvent {
  double at_ms = 0.0;
  int x = 0, y = 0;
  double duration_ms = 100.0;
};

/// The common STM32F407VE board's serial devices: the W25Q16 on SPI1's pins
/// PB3 (SCK), PB4 (MISO), PB5 (MOSI) with chip select PB0; the display
/// header's touch controller on SPI2's PB13, PB14, PB15, chip select PB12,
/// pen line PC5; I2C1 on PB6/PB7, I2C2 on PB10/PB11, I2C3 on PA8/PC9 (each
/// bus's first pins in the datasheet's table).
constexpr SpiWiring kSpiFlashWiring = {{1, 3}, {1, 4}, {1, 5}, {1, 0}};
constexpr TouchWiring kTouchWiring = {{{1, 13}, {1, 14}, {1, 15}, {1, 12}}, {2, 5}};
constexpr std::array<I2cWiring, 3> kI2cWiring = {I2cWiring{{1, 6}, {1, 7}}, I2cWiring{{1, 10}, {1, 11}},
                                                 I2cWiring{{0, 8}, {2, 9}}};

/// What the board carries on its serial buses.
struct SerialBusOptions {
  /// The W25Q16 SPI flash; nullopt: none fitted.
  std::optional<SpiWiring> spi_flash = kSpiFlashWiring;
  /// The touch controller; nullopt: none fitted.
  std::optional<TouchWiring> touch = kTouchWiring;
  /// The pins of I2C1, I2C2 and I2C3 on the board, where attached devices sit.
  std::array<I2cWiring, 3> i2c = kI2cWiring;
  /// Devices attached to the I2C buses.
  std::vector<I2cAttachment> attached;
  /// Touches of the panel, in any order.
  std::vector<TouchEvent> touches;
};

/// "" when `pin` is bonded on the STM32F407VE's package (LQFP100: ports A
/// to E; PH0 and PH1 carry the crystal), else why it cannot carry a bus line.
std::string boardPinFault(Pin pin);

/// The first fault of the options as a message ("" when there is none): a
/// bus other than 1..3, an unknown device kind, an address outside
/// 0x08..0x77 or outside the kind's own, two devices at one address of one
/// bus, a wiring pin not on the package or one pin on two lines of the
/// board, a touch outside the panel or of no duration.
std::string serialBusFault(const SerialBusOptions &options);

/// Everything that describes the board around the chip. Same options and
/// image give the same run, cycle for cycle.
struct BoardOptions {
  /// The engine's code buffer is emptied between two slices once this many
  /// bytes of it are used (or half of it, when that is less): what stays
  /// resident of it, as the engine never gives pages of it back.
  uint64_t code_buffer_flush_bytes = uint64_t{4} << 20;
  /// Crystal on OSC_IN/OSC_OUT; nullopt = no crystal (HSERDY never sets).
  std::optional<uint32_t> hse_hz = 8000000;
  /// HSEON -> HSERDY delay, in core cycles at the clock then running.
  uint32_t hse_startup_cycles = 4096;
  /// PLLON -> PLLRDY delay (once the PLL's source runs), in core cycles.
  uint32_t pll_lock_cycles = 1600;
  /// The PLL never reports lock.
  bool pll_never_locks = false;
  /// PLLI2SON -> PLLI2SRDY delay (once its source runs), in core cycles.
  uint32_t plli2s_lock_cycles = 1600;
  /// LSION -> LSIRDY delay, in core cycles: 40 us, the datasheet's longest
  /// LSI start-up, at the 16 MHz the core runs on from reset.
  uint32_t lsi_startup_cycles = 640;
  /// The 96-bit unique device ID at 0x1FFF7A10, as its three words: a
  /// made-up one of the manual's shape (X and Y on the wafer 0x0041 and
  /// 0x0029, wafer number 0x13, lot number "QJ71234" in ASCII, its first
  /// three characters in bits 63:40).
  std::array<uint32_t, 3> unique_id = {0x00290041u, 0x374A5113u, 0x34333231u};
  /// DBGMCU_IDCODE's REV_ID: 0x1000 revision A, 0x1001 Z, 0x1003 Y,
  /// 0x1007 1, 0x2001 3. DEV_ID is always 0x413.
  uint16_t rev_id = 0x1007;
  /// An access to a block the simulator does not model is a bus fault, as
  /// one to reserved space is, instead of a warning with reads of 0.
  bool strict = false;
  /// ARM semihosting through BKPT 0xAB (console, simulated time, the
  /// program's exit; see Board::setSemihostingConsole). Without it a BKPT is
  /// what it is on a core with no debugger attached: a HardFault with
  /// HFSR.DEBUGEVT.
  bool semihosting = false;
  /// Seed of the levels that floating inputs read.
  uint64_t seed = 1;
  /// Outside drives and pulls, in any order (applied in time order).
  std::vector<PinEvent> pin_events;
  /// Bytes arriving on RX lines, in any order.
  std::vector<RxBurst> rx;
  /// Stop a run when the core sits in a handler that branches to itself.
  bool stop_in_handler_loop = true;
  /// Print warnings (flash wait states too few for the clock, …) on stderr;
  /// they are always kept in Board::warnings().
  bool warnings_to_stderr = true;
  /// Record peripheral register accesses from reset on (see Board::setTrace).
  bool trace = false;
  /// At most this many pin changes, trace records and bytes of each serial
  /// port are kept in memory (Board::pinChanges, trace, uartTx; about 100 MB
  /// each at the default); past it a warning is given once and further
  /// entries are dropped. The callbacks (onPinChange, onTraceRecord,
  /// onUartByte) still see every one, and runUntilUartBytes counts every
  /// byte. 0 keeps none and warns nothing: for a caller that streams them.
  size_t log_limit = size_t{1} << 22;
  /// Fill value of SRAM and CCM RAM at reset: RAM is not zero on a real chip,
  /// and the stack high-water mark is found against this pattern.
  uint32_t ram_fill = 0xA5A5A5A5u;
  /// Pins whose peripheral waveform (a serial port's TX line, a timer's
  /// PWM) is made edge by edge, so the pin log and the callbacks see each
  /// edge at its cycle; every pin with watch_every_pin. A pin driven by a
  /// peripheral and not watched shows its idle level from outside, while the
  /// firmware's own reads of it see the waveform; pins driven by GPIO
  /// output registers log every change either way. Watching costs host
  /// time per edge.
  std::vector<Pin> watch_pins;
  bool watch_every_pin = false;
  /// The 32.768 kHz crystal on OSC32_IN/OSC32_OUT (the common board has
  /// one); without it LSERDY never sets.
  bool lse_fitted = true;
  /// LSEON -> LSERDY delay, in ms (the datasheet's typical start-up is 2 s),
  /// counted in core cycles at the clock running when LSEON is set.
  double lse_startup_ms = 2000.0;
  /// The RTC's calendar at the board's power-on (and after a power cycle
  /// that loses the backup domain); nullopt: the reset value, Monday
  /// 2000-01-01 00:00:00, not initialised (RTC_ISR.INITS clear).
  std::optional<CalendarTime> rtc_start;
  /// A coin cell on VBAT: a power cycle keeps the backup domain (RCC_BDCR,
  /// the RTC with its backup registers, the backup SRAM while its regulator
  /// runs).
  bool coin_cell = false;
  /// The supply VDD in millivolts at power-on, for the power controller's
  /// voltage detector (PVD), and its changes during the run, in any order.
  uint32_t vdd_mv = 3300;
  std::vector<VddChange> vdd_changes;
  /// Resets from outside during the run, in any order.
  std::vector<OutsideReset> outside_resets;
  /// The analog supply VDDA in volts (1.8 to 3.6): the ADC's and the DAC's
  /// reference (VREF+ is tied to it on the board), and the voltage of a pin
  /// at a digital high.
  double vdda = 3.3;
  /// The backup supply VBAT in volts (1.65 to 3.6): ADC1's channel 18
  /// converts half of it.
  double vbat = 3.3;
  /// The die's temperature in degrees Celsius, as the temperature sensor
  /// (ADC1's channel 16) sees it.
  double temperature_c = 25.0;
  /// Outside analog sources, at most one per pin, each on a pin with an
  /// analog function (hasAnalogFunction); voltages from 0 to vdda. The board
  /// takes them as they are: the command line checks them.
  std::vector<AnalogSource> analog;
  /// The ADC's errors; none by default, so that conversions are exact.
  AdcErrors adc_errors;
  /// Count, from the block hook's per-block record, the cycles and
  /// instructions of every call stack (Board::writeProfile) and every
  /// instruction the core runs (Board::writeCoverage). Off, they cost
  /// nothing; on, about a quarter of the simulator's speed (README,
  /// "Profiling and coverage").
  bool profile = false;
  bool coverage = false;
  /// The display's backlight (Board::lcdPicture) is lit while PB1 is low
  /// instead of high, as on boards that switch it with a PNP transistor.
  bool lcd_backlight_active_low = false;
  /// The devices on the serial buses, their pins and the panel's touches.
  SerialBusOptions buses;
};

/// The display on the TFT header: its frame memory and picture are
/// kLcdWidth columns by kLcdHeight rows (the panel upright, 240 x 320).
constexpr int kLcdWidth = 240, kLcdHeight = 320;

/// Bus traffic the display controller has seen since power-on: writes with
/// register select low (commands) and high (parameters and pixels), reads
/// with it high, and the pixels stored in its frame memory.
struct LcdCounters {
  uint64_t commands = 0;
  uint64_t data_writes = 0;
  uint64_t data_reads = 0;
  uint64_t pixels = 0;
};

/// One peripheral register access by the core, in program order.
struct TraceRecord {
  uint64_t cycle = 0;
  uint32_t address = 0;
  uint32_t value = 0;  // value written, or value the core read
  uint8_t size = 4;    // bytes
  bool write = false;
};

/// One byte a serial port sent; cycle is when its start bit began. The
/// frame on the TX line: a start bit (low), data_bits data bits LSB first
/// (a ninth one is 0), stop_half_bits / 2 stop bits (high), all of one
/// length, from time_ps to end_ps.
struct UartByte {
  uint8_t byte = 0;
  uint64_t cycle = 0;
  uint64_t time_ps = 0;
  uint64_t end_ps = 0;         // end of its stop bit(s)
  uint32_t frame_cycles = 0;   // core cycles the frame lasts
  uint8_t data_bits = 8;       // 8, or 9 with CR1.M
  uint8_t stop_half_bits = 2;  // CR2.STOP: 1, 2, 3 or 4 half bits
};

/// A line of serial output (CR and LF removed), stamped with the start of
/// its first byte.
struct UartLine {
  double ms = 0.0;
  std::string text;
};

/// A pin level change as seen from outside the chip.
struct PinChange {
  Pin pin;
  bool level = false;
  uint64_t cycle = 0;
  uint64_t time_ps = 0;
};

/// Why a run returned.
enum class StopReason : uint8_t {
  CycleLimit,      // the requested number of cycles, or the time, was reached
  AddressReached,  // runUntilAddress / runUntilSymbol target reached
  BytesReached,    // runUntilUartBytes count reached
  HandlerLoop,     // the core sits in a handler that branches to itself
  Lockup,          // a fault while a fault could not be taken (lockup)
  Returned,        // callFunction: the function returned
  Exited,          // the program ended through semihosting (SYS_EXIT): RunResult::exit_code
  Error,           // the engine reported something the model cannot handle
};
const char *stopReasonName(StopReason reason);

struct RunResult {
  StopReason reason = StopReason::CycleLimit;
  /// Exception number active when the core stopped (0 = thread mode).
  int exception = 0;
  /// Readable detail for HandlerLoop, Lockup and Error.
  std::string detail;
  /// For Exited: 0 for ADP_Stopped_ApplicationExit (SYS_EXIT_EXTENDED: its
  /// code), 1 for any other reason.
  int exit_code = 0;
};
/// The reason's name and the detail when there is one: "lockup: ...".
std::string describeStop(const RunResult &result);

/// A call stack of the profile, outermost function first ("Reset_Handler",
/// "main", "work"; a handler's stack starts at its root "[SysTick_Handler]",
/// which holds the exception's entry and return; "[WFI]" and "[WFE]" are the
/// time asleep under the code that slept), with the cycles of the time model
/// and the instructions spent in its innermost function itself.
struct ProfileStack {
  std::vector<std::string> frames;
  uint64_t cycles = 0;
  uint64_t instructions = 0;
};

/// Counts of the instructions spent between an entry and an exit.
struct SpanStats {
  uint64_t calls = 0;  // completed spans
  uint64_t total = 0;  // instructions over all completed spans
  uint64_t min = 0;
  uint64_t max = 0;
  uint64_t last = 0;
};

struct RunStats {
  uint64_t cycles = 0;
  uint64_t instructions = 0;
  uint64_t exceptions = 0;  // exception entries
  uint64_t time_ps = 0;     // simulated time
  double host_seconds = 0;  // host time spent inside run calls
  /// The engine's work on code since the board was made: known only in a
  /// build whose configure check found the engine's translation entry points.
  bool code_known = false;
  uint64_t translations = 0;  // translation blocks made
  uint64_t full_flushes = 0;  // times the whole code buffer was emptied
  uint64_t code_buffer_used = 0, code_buffer_bytes = 0;
};

}  // namespace boardsim
