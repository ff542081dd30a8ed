// Peripheral models of the STM32F407 and the Cortex-M4 system control space.
// Each model keeps its registers at their reference-manual offsets and reset
// values; time is the board's core cycle count, passed in by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "boardsim/types.h"

namespace boardsim {

constexpr uint64_t kNever = UINT64_MAX;
constexpr uint32_t kHsiHz = 16000000;

/// What the models need from the board around them.
class ModelHost {
 public:
  virtual ~ModelHost() = default;
  virtual uint64_t now() const = 0;
  /// A register write changed the clock tree.
  virtual void clockChanged() = 0;
  virtual void warn(const std::string &text) = 0;
};

// ---------------------------------------------------------------- RCC, FLASH

class Rcc {
 public:
  Rcc(ModelHost &host, const BoardOptions &options) : host_(host), opt_(options) { reset(); }
  void reset();
  uint32_t read(uint32_t offset);
  void write(uint32_t offset, uint32_t value);
  /// Sets the ready bits whose delay has passed by `now`.
  void advance(uint64_t now);
  uint64_t nextEvent() const;

  uint32_t sysclkHz() const;
  uint32_t hclkHz() const;
  uint32_t pclk1Hz() const { return hclkHz() >> apbShift(1); }
  uint32_t pclk2Hz() const { return hclkHz() >> apbShift(2); }
  /// log2 of the HCLK / PCLKn ratio.
  int apbShift(int bus) const;
  bool gpioClocked(int port) const { return (regs_[0x30 / 4] >> port) & 1u; }
  /// Clock enable of a serial port (1..6).
  bool uartClocked(int port) const;
  uint32_t pllHz() const;

 private:
  void trySwitch();
  ModelHost &host_;
  const BoardOptions &opt_;
  std::array<uint32_t, 0x90 / 4> regs_{};
  uint64_t hse_ready_at_ = kNever;
  uint64_t pll_ready_at_ = kNever;
};

class FlashInterface {
 public:
  explicit FlashInterface(ModelHost &host) : host_(host) {}
  void reset() { acr_ = 0; warned_hz_ = 0; }
  uint32_t read(uint32_t offset) const { return offset == 0 ? acr_ : 0; }
  void write(uint32_t offset, uint32_t value);
  /// Warns (once per frequency) when hclk needs more wait states than set.
  void checkWaitStates(uint32_t hclk_hz);

 private:
  ModelHost &host_;
  uint32_t acr_ = 0;
  uint32_t warned_hz_ = 0;
};

// ---------------------------------------------------------------- GPIO

/// All nine ports and what the board does to their pins.
class Gpio {
 public:
  // The board calls reset() once it can tell the time.
  Gpio(ModelHost &host, const Rcc &rcc, uint64_t seed) : host_(host), rcc_(rcc), seed_(seed) {}
  void reset();
  uint32_t read(int port, uint32_t offset);
  void write(int port, uint32_t offset, uint32_t value);

  void setDrive(Pin pin, int level);  // -1 released, 0 low, 1 high
  void setPull(Pin pin, int pull);    // 0 none, 1 up, 2 down (outside resistor)
  /// A press holds the pin at level (0 low, 1 high) over the outside drive
  /// until its release(); presses add up (the pin is held until the last
  /// release), and with presses to both levels holding, the level pressed
  /// most recently wins. Then the pin returns to its drive (or pulls). A release
  /// without a press is ignored.
  void press(Pin pin, int level);
  void release(Pin pin, int level);
  bool level(Pin pin) const { return (levels_[pin.port] >> pin.index) & 1u; }

  std::vector<PinChange> changes;  // appended by update()

 private:
  struct Port {
    uint32_t moder = 0, otyper = 0, ospeedr = 0, pupdr = 0, odr = 0, lckr = 0;
    uint32_t afr[2] = {0, 0};
  };
  /// Outside circuit of one port: drives and pulls as pin masks, presses
  /// as counts per pin and level.
  struct Outside {
    uint16_t drive_high = 0, drive_low = 0, pull_up = 0, pull_down = 0;
    std::array<uint32_t, 16> presses_low{}, presses_high{};
    uint16_t last_press_high = 0;  // pins whose latest press was to high
  };
  void update(int port);
  /// The port's outside circuit with its presses applied to the drives.
  Outside outsideNow(int port) const;
  uint32_t idr(int port) const;

  ModelHost &host_;
  const Rcc &rcc_;
  uint64_t seed_;
  uint64_t rng_ = 0;
  std::array<Port, kPortCount> ports_{};
  std::array<Outside, kPortCount> outside_{};
  std::array<uint16_t, kPortCount> levels_{};
  std::array<uint16_t, kPortCount> floating_{};       // pins left floating last update
  std::array<uint16_t, kPortCount> floating_level_{};  // their drawn levels
};

// ---------------------------------------------------------------- USART

class Usart {
 public:
  Usart(int number, const Rcc &rcc) : number_(number), rcc_(rcc) { reset(); }
  void reset();
  uint32_t read(uint32_t offset, uint64_t now);
  void write(uint32_t offset, uint32_t value, uint64_t now);
  void advance(uint64_t now);
  uint64_t nextEvent() const;
  /// Level of the port's interrupt request line.
  bool irqLevel() const;
  /// Queues a received byte whose start bit begins at `start` (or when the
  /// line is free).
  void receive(uint8_t byte, uint64_t start);
  /// Core cycles of one frame at the current BRR and bus clock.
  uint64_t frameCycles() const;
  int irq() const;
  bool clocked() const { return rcc_.uartClocked(number_); }

  std::vector<UartByte> sent;  // frames started, in order (time_ps filled by the board)
  size_t reported = 0;         // how many of `sent` the board has passed on

 private:
  void startNextFrame(uint64_t at);
  int number_;
  const Rcc &rcc_;
  uint32_t sr_ = 0, brr_ = 0, cr1_ = 0, cr2_ = 0, cr3_ = 0, gtpr_ = 0;
  uint8_t tdr_ = 0, rdr_ = 0, shift_ = 0;
  bool tdr_full_ = false;
  uint64_t tx_end_ = kNever;  // end of the frame in the shift register
  bool sr_read_with_ore_ = false;
  bool sr_read_with_tc_ = false;
  struct RxFrame {
    uint8_t byte;
    uint64_t start;
  };
  std::deque<RxFrame> rx_queue_;
  uint64_t rx_end_ = kNever;
  uint8_t rx_byte_ = 0;
  uint64_t rx_line_free_ = 0;
};

// ---------------------------------------------------------------- SysTick

class SysTick {
 public:
  void reset();
  uint32_t read(uint32_t offset, uint64_t now);
  void write(uint32_t offset, uint32_t value, uint64_t now);
  /// Counts up to `now`; returns true when the exception was requested.
  bool advance(uint64_t now);
  uint64_t nextEvent() const;

 private:
  uint64_t tickIndex(uint64_t cycle) const { return (ctrl_ & 4u) ? cycle : cycle / 8; }
  uint64_t cycleOfTick(uint64_t tick) const { return (ctrl_ & 4u) ? tick : tick * 8; }
  uint32_t valueAt(uint64_t now) const;
  uint32_t ctrl_ = 0, load_ = 0;
  uint32_t val0_ = 0;      // value at tick base_
  uint64_t base_ = 0;      // tick index where val0_ held
  bool countflag_ = false;
};

// ---------------------------------------------------------------- NVIC, SCB

constexpr int kIrqCount = 82;
constexpr int kExceptionCount = 16 + kIrqCount;

/// Exception state: enables, pendings, actives, priorities, the fault status
/// registers and the SCB/NVIC register file.
class Nvic {
 public:
  void reset();
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint32_t value, uint8_t size);

  /// Group priority of an exception (-3 reset, -2 NMI, -1 HardFault).
  int priority(int exception) const;
  /// Pending and enabled exception that would run first, and its priority;
  /// 0 when none.
  int highestPending(int *prio) const;
  void setPending(int exception) { pending_[exception] = true; }
  void clearPending(int exception) { pending_[exception] = false; }
  bool pending(int exception) const { return pending_[exception]; }
  bool enabled(int irq) const { return enabled_[irq]; }
  void setLevel(int irq, bool level) { level_[irq] = level; }
  void activate(int exception) {
    active_[exception] = true;
    pending_[exception] = false;
  }
  void deactivate(int exception) { active_[exception] = false; }
  bool active(int exception) const { return active_[exception]; }
  /// Configurable fault enabled in SHCSR (4 MemManage, 5 BusFault, 6 UsageFault).
  bool faultEnabled(int exception) const;

  uint32_t vtor() const { return vtor_; }
  uint32_t cpacr() const { return cpacr_; }
  uint32_t ccr() const { return ccr_; }
  bool fpuAllowed() const { return (cpacr_ >> 20 & 1u) && (cpacr_ >> 22 & 1u); }
  bool resetRequested() const { return reset_requested_; }
  void setVectActive(int exception) { vectactive_ = exception; }

  uint32_t cfsr = 0, hfsr = 0, bfar = 0, mmfar = 0;
  uint32_t dwt_ctrl = 0, demcr = 0;
  uint64_t cyccnt_base = 0;  // cycle at which CYCCNT was 0 (when counting)
  uint32_t cyccnt_frozen = 0;
  uint64_t now = 0;          // set by the board before each access

 private:
  uint8_t priorityByte(int exception) const;
  std::array<bool, kExceptionCount> pending_{};
  std::array<bool, kExceptionCount> active_{};
  std::array<bool, kIrqCount> enabled_{};
  std::array<bool, kIrqCount> level_{};
  std::array<uint8_t, kIrqCount> ip_{};
  std::array<uint8_t, 12> shp_{};  // exceptions 4..15
  uint32_t vtor_ = 0, aircr_prigroup_ = 0, scr_ = 0, ccr_ = 0x200, shcsr_ = 0, cpacr_ = 0;
  uint32_t fpccr_ = 0xC0000000u, fpcar_ = 0, fpdscr_ = 0;
  int vectactive_ = 0;
  bool reset_requested_ = false;
};

}  // namespace boardsim
