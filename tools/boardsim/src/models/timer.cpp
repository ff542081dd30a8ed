// TIM1..TIM14 (RM0090: advanced-control timers TIM1/TIM8, general-purpose
// timers TIM2..TIM5 and TIM9..TIM14, basic timers TIM6/TIM7), one model for
// every kind; timer_kinds.h says which registers and fields each kind has.
//
// Time: the counter is computed from the core's cycle count, never stepped
// per cycle. While it counts its internal clock it has a step length in core
// cycles ((PSC + 1) timer clocks) and an origin; a read brings it up to the
// read's cycle, walking only the steps where something happens (a match, a
// wrap) and jumping over whole periods that repeat. The model asks for an
// event only where the outside must see the step at its cycle: an interrupt
// or DMA enable, a watched output, a trigger output with a listener, one-
// pulse mode. A timer whose flags nobody enables and whose pins nobody
// watches costs nothing between reads.
//
// The timer clock is the APB clock, twice it when the APB prescaler is not 1
// (RM0090's clock tree): in core cycles, 2^(shift - 1) per timer clock for a
// bus at HCLK / 2^shift, 1 for a bus at HCLK.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "chip/memory_map.h"
#include "models/timed_table_model.h"
#include "models/timer_kinds.h"

namespace boardsim {
namespace {

using namespace timer;

enum Signal : unsigned {
  kCh1,
  kCh2,
  kCh3,
  kCh4,
  kCh1n,
  kCh2n,
  kCh3n,
  kEtr,
  kBkin,
  kTrgo,
  kItr0,
  kItr1,
  kItr2,
  kItr3,
  kOc1Ref,
  kUpdateDma,
  kCc1Dma,
  kCc2Dma,
  kCc3Dma,
  kCc4Dma,
  kTrigDma,
  kComDma,
  // The other channels' references, which the ADC's external trigger
  // tables call the timer's CC2..CC4 events (OC1REF is CC1's).
  kOc2Ref,
  kOc3Ref,
  kOc4Ref,
};
constexpr const char *kSignalNames[] = {"CH1",     "CH2",        "CH3",     "CH4",     "CH1N",    "CH2N",    "CH3N",
                                        "ETR",     "BKIN",       "TRGO",    "ITR0",    "ITR1",    "ITR2",    "ITR3",
                                        "OC1REF",  "UPDATE_DMA", "CC1_DMA", "CC2_DMA", "CC3_DMA", "CC4_DMA", "TRIG_DMA",
                                        "COM_DMA", "OC2REF",     "OC3REF",  "OC4REF"};
/// Channel ch's reference as a signal.
constexpr unsigned ocRef(unsigned ch) { return ch == 0 ? kOc1Ref : kOc2Ref + (ch - 1); }
constexpr bool isOcRef(unsigned signal) { return signal == kOc1Ref || (signal >= kOc2Ref && signal <= kOc4Ref); }
constexpr unsigned kOutputs = 7;  // CH1..CH4, CH1N..CH3N: the signals that drive pins

/// The input filter (CCMRx ICxF): its sampling clock, as a divider of f_DTS
/// (0: f_CK_INT), and the number of samples N an edge must hold for.
struct Filter {
  uint8_t dts_divider;
  uint8_t samples;
};
constexpr Filter kFilters[16] = {{0, 0}, {0, 2}, {0, 4},  {0, 8},  {2, 6},  {2, 8},  {4, 6},  {4, 8},
                                 {8, 6}, {8, 8}, {16, 5}, {16, 6}, {16, 8}, {32, 5}, {32, 6}, {32, 8}};

/// BDTR.DTG: the dead time in t_DTS periods.
constexpr uint32_t deadTimeDts(uint32_t dtg) {
  if ((dtg & 0x80u) == 0) return dtg;                           // 0xx: DTG[7:0] x t_DTS
  if ((dtg & 0xC0u) == 0x80u) return (64 + (dtg & 0x3Fu)) * 2;  // 10x: (64 + DTG[5:0]) x 2 t_DTS
  if ((dtg & 0xE0u) == 0xC0u) return (32 + (dtg & 0x1Fu)) * 8;  // 110: (32 + DTG[4:0]) x 8 t_DTS
  return (32 + (dtg & 0x1Fu)) * 16;                             // 111: (32 + DTG[4:0]) x 16 t_DTS
}

int timerNumber(const char *name) { return std::atoi(name + 3); }  // "TIM12"

// Fields kept without an effect, warned about once when set.
constexpr Field kCr2Unmodelled[] = {{"CCPC", cr2::CCPC}, {"CCUS", cr2::CCUS}, {"CCDS", cr2::CCDS}, {nullptr, 0}};
constexpr Field kSmcrUnmodelled[] = {{"MSM", smcr::MSM}, {nullptr, 0}};
constexpr Field kCcmrUnmodelled[] = {
    {"OC1FE", ccmr::OCFE}, {"OC1CE", ccmr::OCCE}, {"OC2FE", ccmr::OCFE << 8}, {"OC2CE", ccmr::OCCE << 8}, {nullptr, 0}};
constexpr Field kBdtrUnmodelled[] = {{"LOCK", bdtr::LOCK}, {nullptr, 0}};
constexpr Field kDcrUnmodelled[] = {{"DBA", dcr::DBA}, {"DBL", dcr::DBL}, {nullptr, 0}};
constexpr Field kDmarUnmodelled[] = {{"DMAB", 0xFFFFFFFFu}, {nullptr, 0}};
constexpr Field kOrUnmodelled[] = {{"ITR1_RMP", 3u << 10}, {"TI4_RMP", 3u << 6}, {"TI1_RMP", 3u << 0}, {nullptr, 0}};

/// The counter's state as time moves it: what a prediction copies.
struct Count {
  uint32_t cnt = 0;
  bool down = false;
  bool running = false;  // counting its internal clock
  int64_t origin = 0;    // core cycle from which steps are counted (the prescaler's phase folded in)
  uint64_t steps = 0;    // steps made since origin
  uint64_t step_cycles = 1;
  uint32_t rep = 0;  // the repetition down-counter
  // The active (shadow) registers, loaded at the update event.
  uint32_t arr = 0, psc = 0, rcr = 0;
  std::array<uint32_t, 4> ccr{};
  std::array<bool, 4> ref{};  // OCxREF
  /// The core cycle at which step n after origin ends.
  uint64_t cycleOfStep(uint64_t n) const { return static_cast<uint64_t>(origin) + n * step_cycles; }
};

class Timer : public TimedTableModel<Timer> {
 public:
  explicit Timer(const ModelArgs &args);

  void reset() override;
  bool decodes(uint32_t offset) const override { return present(offset & ~3u) && TableModel::decodes(offset); }
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override {
    sync(cycle);
    // The kind's own bits only: the others keep what they hold (a reserved
    // bit of this kind stays 0, an rc_w0 flag it lacks is never set).
    const uint32_t at = offset & ~3u, mask = writableOf(at);
    TableModel::write(at, 4, (value & mask) | (reg(at) & ~mask), cycle);
    (void)size;  // APB: the bridge delivers whole words
  }
  void advance(uint64_t cycle) override { sync(cycle); }
  uint64_t nextEvent() const override;
  bool irqLevel(unsigned line) const override;
  void clockChanged(uint64_t cycle) override;
  std::vector<RegisterInfo> registers() const override;
  std::string registerName(uint32_t offset) const override {
    return present(offset & ~3u) ? TableModel::registerName(offset) : std::string();
  }

  SignalNames signalNames() const override { return SignalNames{kSignalNames, std::size(kSignalNames)}; }
  std::optional<bool> signalLevel(unsigned signal, uint64_t cycle) const override;
  void watchChanged(unsigned signal, uint64_t cycle) override;
  void signalChanged(unsigned signal, bool level, uint64_t cycle) override;
  void signalPulsed(unsigned signal, uint64_t cycle) override;
  /// The DMA stream served a request of the timer's: it drops until the
  /// next event that makes one.
  void signalAcknowledged(unsigned signal, uint64_t cycle) override {
    if (signal >= kUpdateDma && signal <= kComDma) host_.driveSignal(block_, signal, true, false, cycle);
  }

 private:
  friend struct RegisterTable<Timer>;

  // ---- the kind
  bool present(uint32_t offset) const;
  uint32_t writableOf(uint32_t offset) const;
  uint32_t counterMask() const { return kind_.wide ? 0xFFFFFFFFu : 0xFFFFu; }

  // ---- configuration, from the registers
  bool center() const { return kind_.up_down && (cr1_ & cr1::CMS) && !encoder(); }
  uint32_t sms() const { return kind_.slave ? smcr_ & smcr::SMS : smcr::kDisabled; }
  uint32_t ts() const { return (smcr_ & smcr::TS) >> smcr::TS_POS; }
  bool encoder() const { return kind_.up_down && sms() >= smcr::kEncoder1 && sms() <= smcr::kEncoder3; }
  bool externallyClocked() const {
    return encoder() || sms() == smcr::kExternalClock || (kind_.external && (smcr_ & smcr::ECE));
  }
  uint32_t mms() const { return kind_.master ? (cr2_ & cr2::MMS) >> cr2::MMS_POS : cr2::kReset; }
  uint32_t ccmrByte(unsigned ch) const { return ((ch < 2 ? ccmr1_ : ccmr2_) >> (8 * (ch & 1u))) & 0xFFu; }
  bool isOutput(unsigned ch) const { return ch < kind_.channels && (ccmrByte(ch) & ccmr::CCS) == ccmr::kOutput; }
  bool isInput(unsigned ch) const { return ch < kind_.channels && (ccmrByte(ch) & ccmr::CCS) != ccmr::kOutput; }
  uint32_t ocMode(unsigned ch) const { return (ccmrByte(ch) & ccmr::OCM) >> ccmr::OCM_POS; }
  uint32_t ccerBits(unsigned ch) const { return (ccer_ >> ccer::shift(ch)) & 0xFu; }
  uint32_t &ccrRegister(unsigned ch) { return reg(CCR1 + 4 * ch); }
  uint32_t ccrRegister(unsigned ch) const { return reg(CCR1 + 4 * ch); }
  uint64_t tickCycles() const;
  uint64_t dtsTicks() const { return uint64_t{1} << ((cr1_ & cr1::CKD) >> cr1::CKD_POS); }
  uint64_t deadTimeCycles() const { return deadTimeDts(bdtr_ & bdtr::DTG) * dtsTicks() * tick_; }
  bool watched(unsigned signal) const { return host_.signalWatched(block_, signal); }

  // ---- the counter
  // Steps in 64 bits: a 32-bit counter's period is 2^32 steps.
  uint64_t stepsToWrap(const Count &c) const;
  uint64_t stepsToValue(const Count &c, uint32_t v) const;
  uint64_t stepsToPoint(const Count &c) const;
  // `fx` is the model whose flags, pins and triggers a step acts on: this
  // one for its own count, nullptr for a prediction (a pin's level now).
  void run(Count &c, uint64_t until, Timer *fx) const;
  bool skipPeriods(Count &c, uint64_t due, Timer *fx) const;
  void step(Count &c, uint64_t cycle, Timer *fx) const;
  void updateEvent(Count &c, uint64_t cycle, Timer *fx, bool from_counter) const;
  void compareAfterStep(Count &c, uint64_t cycle, bool counting_down, Timer *fx) const;
  bool pwmRef(unsigned ch, const Count &c) const;
  void refAfterConfig(unsigned ch);
  /// Whether an update event, any wrap, a match must be seen at its cycle
  /// (an event).
  bool updateWanted() const;
  bool wrapWanted() const;
  bool matchWanted(unsigned ch) const;
  bool outputWatched(unsigned ch) const;

  // ---- the model's own state over time
  void sync(uint64_t cycle);
  uint64_t nextSideEvent() const;
  void startStop(uint64_t cycle);
  /// The counter stops counting its internal clock at `cycle` (synced).
  void pause(uint64_t cycle);
  void reinitialise(uint64_t cycle);  // UG or a slave reset: counter and prescaler
  void softwareUpdate(uint64_t cycle);
  void tickExternal(uint64_t cycle);

  // ---- effects (of the model's own count, never of a prediction)
  // A kind without an enable never has it set (its DIER bits are reserved):
  // the enables are tested alone.
  void flag(uint32_t bits) { sr_ |= bits; }
  /// A capture of channel ch: CCRx takes the counter, with CCxOF when CCxIF
  /// is still set.
  void captureCount(unsigned ch) {
    if (sr_ & sr::ccif(ch)) flag(sr::ccof(ch));
    ccrRegister(ch) = count_.cnt;
  }
  /// Channel ch's capture or compare event: CCxIF and its DMA request.
  void channelEvent(unsigned ch, uint64_t cycle) {
    flag(sr::ccif(ch));
    if (dier_ & dier::ccde(ch)) request(kCc1Dma + ch, cycle);
  }
  void trgoPulse(uint64_t cycle) { host_.pulseSignal(block_, kTrgo, cycle); }
  void request(unsigned signal, uint64_t cycle) { host_.driveSignal(block_, signal, true, true, cycle); }
  void refChanged(unsigned ch, uint64_t cycle);
  void driveTrgoLevel(uint64_t cycle);
  void stopOnePulse(uint64_t cycle);

  // ---- outputs
  PinDrive outputDrive(unsigned out, const Count &c, const Count *dead) const;
  void refreshOutputs(uint64_t cycle);
  void driveEdge(unsigned out, uint64_t cycle);

  // ---- inputs
  void tiChanged(unsigned k, bool level, uint64_t cycle);
  void etrChanged(bool level, uint64_t cycle);
  /// Input `k` (TI1..TI4, then ETR's prescaled ETRP) through its filter.
  void filter(unsigned k, bool level, bool seen, const Filter &f, uint64_t cycle);
  void filtered(unsigned k, bool level, uint64_t cycle);
  void tiEdge(unsigned k, bool level, uint64_t cycle);
  void etrEdge(bool level, uint64_t cycle);
  void capture(unsigned ch, uint64_t cycle);
  void encoderEdge(unsigned k, bool rising, uint64_t cycle);
  void triggerInput(bool level, uint64_t cycle);
  bool trgiLevel() const;
  void breakInput(bool level, uint64_t cycle);

  // ---- the register table's hooks
  uint32_t cr1Read(const RegisterAccess &a);
  uint32_t cntRead(const RegisterAccess &a);
  uint32_t ccrRead(const RegisterAccess &a);
  void cr1Written(const RegisterAccess &a, uint32_t old, uint32_t written);
  void cr2Written(const RegisterAccess &a, uint32_t old, uint32_t written);
  void smcrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void dierWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void egrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void channelsWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void cntWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void arrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void ccrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void bdtrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);

  const TimerKind &kind_;
  uint32_t &cr1_, &cr2_, &smcr_, &dier_, &sr_, &ccmr1_, &ccmr2_, &ccer_, &psc_, &arr_, &rcr_, &bdtr_;
  uint64_t tick_ = 1;  // core cycles per timer clock
  Count count_;
  uint64_t synced_ = 0;                     // the cycle the model is brought up to
  uint32_t psc_phase_ = 0;                  // prescaler clocks counted while not running on the internal clock
  bool gate_ = false;                       // TRGI's level, for the gated mode
  std::array<bool, 4> ti_{};                // TIx after its filter
  std::array<bool, 4> pin_{};               // CHx's pin, as it reaches the channel
  std::array<uint8_t, 4> ic_events_{};      // input capture prescaler's count
  static constexpr unsigned kEtrInput = 4;  // ETR's place among the filtered inputs
  bool etrp_ = false, etrf_ = false;        // ETR after polarity and prescaler, after the filter
  uint8_t etr_rises_ = 0;                   // the prescaler's count of ETR's rising edges
  std::array<uint64_t, 5> filter_at_{kNever, kNever, kNever, kNever, kNever};  // edges waiting for N samples
  std::array<bool, 5> filter_level_{};
  std::array<uint64_t, kOutputs> dead_at_{};  // a delayed edge (dead time) per output
  std::array<bool, kOutputs> dead_level_{};
  bool break_active_ = false;
};

}  // namespace

template <>
struct RegisterTable<Timer> {
  using R = Register<Timer>;
  // The advanced-control timers' map, their bits; each kind keeps its own
  // registers and bits of it (Timer::present, Timer::writableOf).
  static constexpr R kRows[] = {
      R(CR1, "CR1").rw(cr1::FULL).onRead(&Timer::cr1Read).onWrite(&Timer::cr1Written),
      R(CR2, "CR2").rw(cr2::ADVANCED).unmodelled(kCr2Unmodelled).onWrite(&Timer::cr2Written),
      R(SMCR, "SMCR").rw(smcr::FULL).unmodelled(kSmcrUnmodelled).onWrite(&Timer::smcrWritten),
      R(DIER, "DIER").rw(dier::ADVANCED).onWrite(&Timer::dierWritten),
      R(SR, "SR").w0c(sr::ADVANCED),
      R(EGR, "EGR").onWrite(&Timer::egrWritten),  // write-only: reads 0
      R(CCMR1, "CCMR1").rw(0xFFFFu).unmodelled(kCcmrUnmodelled).onWrite(&Timer::channelsWritten),
      R(CCMR2, "CCMR2").rw(0xFFFFu).unmodelled(kCcmrUnmodelled).onWrite(&Timer::channelsWritten),
      R(CCER, "CCER").rw(ccer::ADVANCED | ccer::GENERAL).onWrite(&Timer::channelsWritten),
      R(CNT, "CNT").rw(0xFFFFFFFFu).onRead(&Timer::cntRead).onWrite(&Timer::cntWritten),
      R(PSC, "PSC").rw(0xFFFFu),  // loaded at the update event
      R(ARR, "ARR").reset(0xFFFFFFFFu).rw(0xFFFFFFFFu).onWrite(&Timer::arrWritten),
      R(RCR, "RCR").rw(0xFFu),  // loaded at the update event
      R(CCR1, "CCR1").rw(0xFFFFFFFFu).onRead(&Timer::ccrRead).onWrite(&Timer::ccrWritten),
      R(CCR2, "CCR2").rw(0xFFFFFFFFu).onRead(&Timer::ccrRead).onWrite(&Timer::ccrWritten),
      R(CCR3, "CCR3").rw(0xFFFFFFFFu).onRead(&Timer::ccrRead).onWrite(&Timer::ccrWritten),
      R(CCR4, "CCR4").rw(0xFFFFFFFFu).onRead(&Timer::ccrRead).onWrite(&Timer::ccrWritten),
      R(BDTR, "BDTR").rw(0xFFFFu).unmodelled(kBdtrUnmodelled).onWrite(&Timer::bdtrWritten),
      R(DCR, "DCR").rw(dcr::WRITABLE).unmodelled(kDcrUnmodelled),
      R(DMAR, "DMAR").rw(0xFFFFFFFFu).unmodelled(kDmarUnmodelled),
      R(OR, "OR").rw(0xFFFFFFFFu).unmodelled(kOrUnmodelled),
  };
};

namespace {

Timer::Timer(const ModelArgs &args)
    : TimedTableModel(args),
      kind_(*kindOf(timerNumber(args.block.name))),
      cr1_(reg(CR1)),
      cr2_(reg(CR2)),
      smcr_(reg(SMCR)),
      dier_(reg(DIER)),
      sr_(reg(SR)),
      ccmr1_(reg(CCMR1)),
      ccmr2_(reg(CCMR2)),
      ccer_(reg(CCER)),
      psc_(reg(PSC)),
      arr_(reg(ARR)),
      rcr_(reg(RCR)),
      bdtr_(reg(BDTR)) {
  reset();
}

// ------------------------------------------------------------------ the kind

bool Timer::present(uint32_t offset) const {
  switch (offset) {
    case CR2: return kind_.master;
    case SMCR: return kind_.slave;
    case CCMR1:
    case CCER:
    case CCR1: return kind_.channels >= 1;
    case CCR2: return kind_.channels >= 2;
    case CCMR2:
    case CCR3:
    case CCR4: return kind_.channels >= 4;
    case RCR:
    case BDTR: return kind_.advanced;
    case DCR:
    case DMAR: return kind_.dma;
    case OR: return kind_.or_fields != 0;
    default: return true;
  }
}

uint32_t Timer::writableOf(uint32_t offset) const {
  switch (offset) {
    case CR1: return kind_.cr1;
    case CR2: return kind_.cr2;
    case SMCR: return kind_.smcr;
    case DIER: return kind_.dier;
    case SR: return kind_.sr;
    case EGR: return kind_.egr;
    case CCMR1: return kind_.channels >= 2 ? 0xFFFFu : 0xFFu;
    case CCER: return kind_.ccer;
    case CNT:
    case ARR:
    case CCR1:
    case CCR2:
    case CCR3:
    case CCR4: return counterMask();
    case OR: return kind_.or_fields;
    default: return 0xFFFFFFFFu;
  }
}

std::vector<RegisterInfo> Timer::registers() const {
  std::vector<RegisterInfo> out;
  for (RegisterInfo r : TableModel::registers()) {
    if (!present(r.offset)) continue;
    r.writable &= writableOf(r.offset);
    if (r.offset == ARR) r.reset = counterMask();
    out.push_back(r);
  }
  return out;
}

void Timer::reset() {
  TableModel::reset();
  arr_ = counterMask();
  count_ = Count{};
  count_.arr = counterMask();
  tick_ = tickCycles();
  count_.step_cycles = tick_;
  psc_phase_ = 0;
  gate_ = break_active_ = false;
  ti_ = {};
  pin_ = {};
  ic_events_ = {};
  filter_at_.fill(kNever);
  etrp_ = etrf_ = false;
  etr_rises_ = 0;
  dead_at_.fill(kNever);
}

uint64_t Timer::tickCycles() const {
  const int shift = host_.clockShift(block_.bus);
  return shift > 0 ? uint64_t{1} << (shift - 1) : 1;
}

// ------------------------------------------------------------------ the counter

uint64_t Timer::stepsToWrap(const Count &c) const {
  if (center()) {
    if (!c.down) return c.cnt < c.arr ? c.arr - c.cnt : 1;
    return std::max<uint32_t>(c.cnt, 1);
  }
  if (c.down) return uint64_t{c.cnt} + 1;  // down to 0, then the underflow
  // Up to ARR, then the overflow; a counter written above ARR runs on to
  // the top of its range first.
  const uint32_t top = c.cnt <= c.arr ? c.arr : counterMask();
  return uint64_t{top} - c.cnt + 1;
}

uint64_t Timer::stepsToValue(const Count &c, uint32_t v) const {
  // Steps before the wrap after which the counter holds v; 0 when it does not
  // reach v before the wrap (the wrap's own step is checked when taken).
  const uint64_t wrap = stepsToWrap(c);
  uint64_t n = 0;
  if (!c.down && v > c.cnt) n = v - c.cnt;
  if (c.down && v < c.cnt) n = c.cnt - v;
  return n < wrap ? n : 0;
}

uint64_t Timer::stepsToPoint(const Count &c) const {
  uint64_t n = stepsToWrap(c);
  for (unsigned ch = 0; ch < kind_.channels; ++ch) {
    if (!isOutput(ch)) continue;
    const uint64_t m = stepsToValue(c, c.ccr[ch]);
    if (m) n = std::min(n, m);
  }
  return n;
}

bool Timer::pwmRef(unsigned ch, const Count &c) const {
  // PWM mode 1: active while CNT < CCR counting up, while CNT <= CCR counting
  // down (RM0090's PWM mode); mode 2 the inverse.
  const bool active = c.down ? c.cnt <= c.ccr[ch] : c.cnt < c.ccr[ch];
  return ocMode(ch) == ccmr::kPwm1 ? active : !active;
}

void Timer::run(Count &c, uint64_t until, Timer *fx) const {
  while (c.running) {
    // Up to a pending side event at most (a delayed edge, a filtered input):
    // the caller takes it, then runs on.
    const uint64_t bound = fx ? std::min(until, fx->nextSideEvent()) : until;
    const uint64_t next = c.cycleOfStep(c.steps + 1);
    if (next > bound) return;
    const uint64_t due = (bound - static_cast<uint64_t>(c.origin)) / c.step_cycles - c.steps;
    if (skipPeriods(c, due, fx)) continue;
    const uint64_t n = stepsToPoint(c);
    if (n > due) {
      c.cnt = c.down ? c.cnt - static_cast<uint32_t>(due) : c.cnt + static_cast<uint32_t>(due);
      c.steps += due;
      return;
    }
    c.cnt = c.down ? c.cnt - static_cast<uint32_t>(n - 1) : c.cnt + static_cast<uint32_t>(n - 1);
    c.steps += n - 1;
    step(c, c.cycleOfStep(c.steps + 1), fx);
  }
}

bool Timer::skipPeriods(Count &c, uint64_t due, Timer *fx) const {
  // Whole periods that repeat the last one: from a period's start, nothing
  // waiting for the update event, no repetition count, not one-pulse, and
  // nothing that wants the steps at their cycles.
  const bool edge_start = !center() && c.cnt == (c.down ? c.arr : 0u);
  const bool center_start = center() && c.cnt == 0 && !c.down;
  if (!(edge_start || center_start) || c.arr == 0 || (cr1_ & cr1::OPM) || c.rep || c.rcr) return false;
  if (c.arr != (arr_ & counterMask()) || c.psc != psc_) return false;
  if (fx && (updateWanted() || wrapWanted())) return false;
  for (unsigned ch = 0; ch < kind_.channels; ++ch) {
    if (!isOutput(ch)) continue;
    if (c.ccr[ch] != (ccrRegister(ch) & counterMask())) return false;
    if (fx && matchWanted(ch)) return false;
  }
  const uint64_t period = center() ? 2ull * c.arr : uint64_t{c.arr} + 1;
  const uint64_t k = due / period;
  if (k == 0) return false;
  c.steps += k * period;
  if (fx && !(cr1_ & cr1::UDIS)) fx->flag(sr::UIF);
  for (unsigned ch = 0; ch < kind_.channels; ++ch) {
    if (!isOutput(ch) || c.ccr[ch] > c.arr) continue;
    const uint64_t matches = center() && c.ccr[ch] != 0 && c.ccr[ch] != c.arr ? 2 : 1;
    if (fx) fx->flag(sr::ccif(ch));
    const uint32_t mode = ocMode(ch);
    if (mode == ccmr::kActive) c.ref[ch] = true;
    if (mode == ccmr::kInactive) c.ref[ch] = false;
    if (mode == ccmr::kToggle && (k * matches) % 2) c.ref[ch] = !c.ref[ch];
  }
  return true;
}

void Timer::step(Count &c, uint64_t cycle, Timer *fx) const {
  ++c.steps;
  const bool counting_down = c.down;
  if (stepsToWrap(c) > 1) {
    c.cnt = c.down ? c.cnt - 1 : c.cnt + 1;
    compareAfterStep(c, cycle, counting_down, fx);
    return;
  }
  // The wrap: an overflow or underflow, an update event unless the
  // repetition counter still counts (RM0090: REP_CNT decrements at each
  // overflow and underflow; the update event comes when it reaches 0).
  if (center()) {
    if (!c.down) {
      c.cnt = c.arr;
      c.down = true;
    } else {
      c.cnt = 0;
      c.down = false;
    }
  } else if (!c.down) {
    c.cnt = 0;
  }
  bool uev = true;
  if (kind_.advanced && c.rep > 0) {
    --c.rep;
    uev = false;
  }
  if (uev && !(cr1_ & cr1::UDIS)) updateEvent(c, cycle, fx, true);
  if (!center() && c.down) c.cnt = c.arr;  // reloaded with the new ARR
  compareAfterStep(c, cycle, counting_down, fx);
  if (uev && (cr1_ & cr1::OPM)) {
    // One-pulse mode: the counter stops at the update event.
    c.running = false;
    if (fx) fx->stopOnePulse(cycle);
  }
}

void Timer::updateEvent(Count &c, uint64_t cycle, Timer *fx, bool from_counter) const {
  // The preload registers' transfer (RM0090: ARR when ARPE is set, PSC, the
  // CCRx of output channels with OCxPE, RCR); without preload the active
  // register already holds what was written.
  c.arr = arr_ & counterMask();
  c.psc = psc_;
  c.step_cycles = (uint64_t{c.psc} + 1) * tick_;
  c.origin = static_cast<int64_t>(cycle);
  c.steps = 0;
  for (unsigned ch = 0; ch < kind_.channels; ++ch)
    if (isOutput(ch)) c.ccr[ch] = ccrRegister(ch) & counterMask();
  if (kind_.advanced) {
    c.rcr = rcr_;
    c.rep = c.rcr;
  }
  if (!fx) return;
  // URS: only an overflow or underflow sets UIF and requests DMA.
  if (from_counter || !(cr1_ & cr1::URS)) {
    fx->flag(sr::UIF);
    if (dier_ & dier::UDE) fx->request(kUpdateDma, cycle);
  }
  if (mms() == cr2::kUpdate) fx->trgoPulse(cycle);
  if (kind_.advanced && (bdtr_ & bdtr::AOE) && !break_active_ && !(bdtr_ & bdtr::MOE)) {
    fx->bdtr_ |= bdtr::MOE;  // automatic output enable
    fx->refreshOutputs(cycle);
  }
}

void Timer::compareAfterStep(Count &c, uint64_t cycle, bool counting_down, Timer *fx) const {
  for (unsigned ch = 0; ch < kind_.channels; ++ch) {
    if (!isOutput(ch)) continue;
    const bool before = c.ref[ch];
    const uint32_t mode = ocMode(ch);
    if (c.cnt == c.ccr[ch]) {
      // In centre-aligned modes 1 and 2 the flag is set counting down only,
      // counting up only (CMS); mode 3 and edge-aligned both ways.
      const uint32_t cms = (cr1_ & cr1::CMS) >> cr1::CMS_POS;
      const bool flagged = !center() || cms == 3 || (cms == 1) == counting_down;
      if (fx && flagged) {
        fx->channelEvent(ch, cycle);
        if (ch == 0 && mms() == cr2::kComparePulse) fx->trgoPulse(cycle);
      }
      if (mode == ccmr::kActive) c.ref[ch] = true;
      if (mode == ccmr::kInactive) c.ref[ch] = false;
      if (mode == ccmr::kToggle) c.ref[ch] = !c.ref[ch];
    }
    if (mode == ccmr::kPwm1 || mode == ccmr::kPwm2) c.ref[ch] = pwmRef(ch, c);
    if (fx && c.ref[ch] != before) fx->refChanged(ch, cycle);
  }
}

void Timer::refAfterConfig(unsigned ch) {
  // A forced level holds at once; a PWM mode follows the comparison at once;
  // frozen and the match modes keep the reference until a match.
  switch (ocMode(ch)) {
    case ccmr::kForceInactive: count_.ref[ch] = false; break;
    case ccmr::kForceActive: count_.ref[ch] = true; break;
    case ccmr::kPwm1:
    case ccmr::kPwm2: count_.ref[ch] = pwmRef(ch, count_); break;
    default: break;
  }
}

bool Timer::outputWatched(unsigned ch) const {
  if (watched(kCh1 + ch) || (kind_.advanced && ch < 3 && watched(kCh1n + ch))) return true;
  if (watched(ocRef(ch))) return true;
  return mms() == cr2::kOc1Ref + ch && watched(kTrgo);
}

bool Timer::updateWanted() const {
  return (dier_ & (dier::UIE | dier::UDE)) || (cr1_ & cr1::OPM) || (mms() == cr2::kUpdate && watched(kTrgo));
}

bool Timer::wrapWanted() const {
  // A PWM reference changes at each wrap, an update or not.
  for (unsigned ch = 0; ch < kind_.channels; ++ch) {
    const uint32_t mode = ocMode(ch);
    if (isOutput(ch) && (mode == ccmr::kPwm1 || mode == ccmr::kPwm2) && outputWatched(ch)) return true;
  }
  return false;
}

bool Timer::matchWanted(unsigned ch) const {
  if (!isOutput(ch)) return false;
  if (dier_ & (dier::ccie(ch) | dier::ccde(ch))) return true;
  if (ch == 0 && mms() == cr2::kComparePulse && watched(kTrgo)) return true;
  const uint32_t mode = ocMode(ch);
  return mode != ccmr::kFrozen && mode != ccmr::kForceInactive && mode != ccmr::kForceActive && outputWatched(ch);
}

// ------------------------------------------------------------------ time

void Timer::sync(uint64_t cycle) {
  if (cycle < synced_) {
    synced_ = cycle;  // a reset of the cycle count
    return;
  }
  for (;;) {
    // Steps and side events in time order (a step at a side event's cycle
    // first): run stops before the first step after a pending side event.
    run(count_, cycle, this);
    const uint64_t side = nextSideEvent();
    if (side > cycle) break;
    for (unsigned k = 0; k < filter_at_.size(); ++k)
      if (filter_at_[k] == side) {
        filter_at_[k] = kNever;
        filtered(k, filter_level_[k], side);
      }
    for (unsigned out = 0; out < kOutputs; ++out)
      if (dead_at_[out] == side) {
        dead_at_[out] = kNever;
        host_.driveSignal(block_, out, true, dead_level_[out], side);
      }
  }
  synced_ = cycle;
}

uint64_t Timer::nextSideEvent() const {
  uint64_t t = kNever;
  for (uint64_t f : filter_at_) t = std::min(t, f);
  for (uint64_t d : dead_at_) t = std::min(t, d);
  return t;
}

uint64_t Timer::nextEvent() const {
  uint64_t t = nextSideEvent();
  const Count &c = count_;
  if (!c.running || c.arr == 0) return t;
  bool any = wrapWanted();
  uint64_t n = any ? stepsToWrap(c) : UINT64_MAX;
  if (updateWanted()) {
    // The update comes after the repetition counter's overflows.
    const uint64_t period = center() ? c.arr : uint64_t{c.arr} + 1;
    n = std::min<uint64_t>(n, stepsToWrap(c) + (kind_.advanced ? c.rep * period : 0));
    any = true;
  }
  for (unsigned ch = 0; ch < kind_.channels; ++ch) {
    if (!matchWanted(ch)) continue;
    any = true;
    const uint64_t m = stepsToValue(c, c.ccr[ch]);
    n = std::min(n, m ? m : stepsToWrap(c));
  }
  if (!any) return t;
  return std::min(t, c.cycleOfStep(c.steps + n));
}

void Timer::clockChanged(uint64_t cycle) {
  sync(cycle);
  const uint64_t t = tickCycles();
  if (t != tick_) {
    // The prescaler keeps the timer clocks it has counted; they last the
    // new clock's length from here on.
    if (count_.running) pause(cycle);
    tick_ = t;
  }
  startStop(cycle);
}

void Timer::startStop(uint64_t cycle) {
  // The counter counts its internal clock while enabled, clocked, with a
  // non-zero ARR (RM0090: the counter is blocked while ARR is 0), not
  // clocked from outside and, in gated mode, while the trigger input is high.
  Count &c = count_;
  const bool on = (cr1_ & cr1::CEN) && host_.clocked(block_) && c.arr != 0 && !externallyClocked() &&
                  (sms() != smcr::kGated || gate_);
  if (on == c.running) return;
  if (!on) {
    pause(cycle);
    return;
  }
  tick_ = tickCycles();  // the bus prescaler may have changed while stopped (a reset)
  c.step_cycles = (uint64_t{c.psc} + 1) * tick_;
  c.origin = static_cast<int64_t>(cycle) - static_cast<int64_t>(uint64_t{psc_phase_} * tick_);
  c.steps = 0;
  c.running = true;
  psc_phase_ = 0;
}

void Timer::pause(uint64_t cycle) {
  // The timer clocks counted into the step under way stay in the prescaler.
  Count &c = count_;
  const uint64_t into = cycle - c.cycleOfStep(c.steps);
  psc_phase_ = static_cast<uint32_t>(std::min<uint64_t>(into / tick_, c.psc));
  c.running = false;
}

void Timer::reinitialise(uint64_t cycle) {
  // The counter restarts (at ARR counting down edge-aligned, else at 0) and
  // the prescaler's count clears.
  Count &c = count_;
  c.cnt = !center() && c.down ? c.arr : 0;
  if (center()) c.down = false;
  c.origin = static_cast<int64_t>(cycle);
  c.steps = 0;
  psc_phase_ = 0;
  for (unsigned ch = 0; ch < kind_.channels; ++ch) {
    if (!isOutput(ch)) continue;
    const bool before = c.ref[ch];
    refAfterConfig(ch);
    if (c.ref[ch] != before) refChanged(ch, cycle);
  }
}

void Timer::softwareUpdate(uint64_t cycle) {
  // UG, or a slave reset: the registers' update (unless UDIS) and the
  // counter's reinitialisation (even with UDIS).
  Count &c = count_;
  if (!(cr1_ & cr1::UDIS)) updateEvent(c, cycle, this, false);
  reinitialise(cycle);
  if (mms() == cr2::kReset) trgoPulse(cycle);
  startStop(cycle);
}

void Timer::tickExternal(uint64_t cycle) {
  // A clock from outside (a trigger input's edge, an encoder's transition)
  // goes through the prescaler like the internal one.
  if (!(cr1_ & cr1::CEN) || !host_.clocked(block_) || count_.arr == 0) return;
  if (++psc_phase_ <= count_.psc) return;
  psc_phase_ = 0;
  step(count_, cycle, this);
}

// ------------------------------------------------------------------ effects

void Timer::refChanged(unsigned ch, uint64_t cycle) {
  if (mms() == cr2::kOc1Ref + ch) driveTrgoLevel(cycle);
  host_.driveSignal(block_, ocRef(ch), true, count_.ref[ch], cycle);
  driveEdge(kCh1 + ch, cycle);
  if (kind_.advanced && ch < 3) driveEdge(kCh1n + ch, cycle);
}

void Timer::stopOnePulse(uint64_t cycle) {
  cr1_ &= ~cr1::CEN;
  driveTrgoLevel(cycle);
}

void Timer::driveTrgoLevel(uint64_t cycle) {
  const uint32_t m = mms();
  if (m == cr2::kEnable) {
    host_.driveSignal(block_, kTrgo, true, (cr1_ & cr1::CEN) && (sms() != smcr::kGated || gate_), cycle);
  } else if (m >= cr2::kOc1Ref) {
    host_.driveSignal(block_, kTrgo, true, count_.ref[m - cr2::kOc1Ref], cycle);
  } else {
    host_.driveSignal(block_, kTrgo, true, false, cycle);
  }
}

// ------------------------------------------------------------------ outputs

PinDrive Timer::outputDrive(unsigned out, const Count &c, const Count *dead) const {
  // RM0090's output control: OCx = OCxREF xor CCxP while CCxE; the advanced
  // timers' complementary pair with MOE, OSSR, OSSI, the idle levels and the
  // dead time (an output rises only once OCxREF has held for the dead time:
  // `dead` is the count the dead time before, when it applies).
  const bool complementary = out >= kCh1n;
  const unsigned ch = complementary ? out - kCh1n : out;
  if (!isOutput(ch)) return {};
  const uint32_t e = ccerBits(ch);
  const bool on = e & ccer::CCE, n_on = kind_.advanced && (e & ccer::CCNE);
  const bool mine = complementary ? n_on : on;
  const bool polarity = complementary ? (e & ccer::CCNP) : (e & ccer::CCP);
  if (!kind_.advanced) return on && !complementary ? PinDrive{true, c.ref[ch] != polarity} : PinDrive{};
  if (!(bdtr_ & bdtr::MOE)) {
    // Outputs off, or at their idle levels with OSSI.
    if (!(bdtr_ & bdtr::OSSI) || !(on || n_on)) return {};
    const uint32_t ois = cr2::OIS1 << (2 * ch + (complementary ? 1 : 0));
    return PinDrive{true, (cr2_ & ois) != 0};
  }
  if (!mine) {
    // The other one of the pair on: this one at its inactive level with OSSR.
    if ((on || n_on) && (bdtr_ & bdtr::OSSR)) return PinDrive{true, polarity};
    return {};
  }
  bool active = complementary && on ? !c.ref[ch] : c.ref[ch];
  if (on && n_on && dead) active = active && (complementary ? !dead->ref[ch] : dead->ref[ch]);
  return PinDrive{true, active != polarity};
}

void Timer::refreshOutputs(uint64_t cycle) {
  for (unsigned out = 0; out < kOutputs; ++out) {
    dead_at_[out] = kNever;
    const PinDrive d = outputDrive(out, count_, nullptr);
    host_.driveSignal(block_, out, d.driven, d.level, cycle);
  }
  for (unsigned ch = 0; ch < kind_.channels; ++ch) host_.driveSignal(block_, ocRef(ch), true, count_.ref[ch], cycle);
  driveTrgoLevel(cycle);
}

void Timer::driveEdge(unsigned out, uint64_t cycle) {
  // Edge by edge only where someone looks; otherwise signalLevel answers.
  if (!watched(out)) return;
  const PinDrive d = outputDrive(out, count_, nullptr);
  const unsigned ch = out >= kCh1n ? out - kCh1n : out;
  const uint32_t e = ccerBits(ch);
  const bool pair = kind_.advanced && ch < 3 && (e & ccer::CCE) && (e & ccer::CCNE) && (bdtr_ & bdtr::MOE);
  if (pair && d.driven) {
    const bool polarity = out >= kCh1n ? (e & ccer::CCNP) : (e & ccer::CCP);
    const bool active = d.level != polarity;
    const uint64_t dead = deadTimeCycles();
    if (active && dead) {
      // Rises the dead time later, unless OCxREF turns back before.
      dead_at_[out] = cycle + dead;
      dead_level_[out] = d.level;
      return;
    }
    dead_at_[out] = kNever;
  }
  host_.driveSignal(block_, out, d.driven, d.level, cycle);
}

std::optional<bool> Timer::signalLevel(unsigned signal, uint64_t cycle) const {
  if (signal >= kOutputs || watched(signal) || cycle < synced_) return std::nullopt;
  // Nobody watches the pin: its level now, from a prediction of the count.
  Count now = count_;
  run(now, cycle, nullptr);
  const uint64_t dead = kind_.advanced ? deadTimeCycles() : 0;
  if (dead && cycle >= synced_ + dead) {
    Count before = count_;
    run(before, cycle - dead, nullptr);
    return outputDrive(signal, now, &before).level;
  }
  return outputDrive(signal, now, dead ? &count_ : nullptr).level;
}

void Timer::watchChanged(unsigned signal, uint64_t cycle) {
  if (signal >= kOutputs && signal != kTrgo && !isOcRef(signal)) return;
  sync(cycle);
  // From now on edge by edge, or no longer: the level now either way.
  if (signal < kOutputs) {
    dead_at_[signal] = kNever;
    const PinDrive d = outputDrive(signal, count_, nullptr);
    host_.driveSignal(block_, signal, d.driven, d.level, cycle);
  } else if (isOcRef(signal)) {
    const unsigned ch = signal == kOc1Ref ? 0 : signal - kOc2Ref + 1;
    if (ch < kind_.channels) host_.driveSignal(block_, signal, true, count_.ref[ch], cycle);
  }
}

// ------------------------------------------------------------------ inputs

void Timer::signalChanged(unsigned signal, bool level, uint64_t cycle) {
  sync(cycle);
  if (signal <= kCh4) {
    tiChanged(signal, level, cycle);
  } else if (signal == kEtr) {
    if (kind_.external) etrChanged(level, cycle);
  } else if (signal == kBkin) {
    breakInput(level, cycle);
  } else if (signal >= kItr0 && signal <= kItr3) {
    if (ts() == signal - kItr0) triggerInput(level, cycle);
  }
}

void Timer::signalPulsed(unsigned signal, uint64_t cycle) {
  // A trigger output's pulse (an update, a reset, a compare pulse): a
  // rising edge on the trigger input, and its falling edge a timer clock
  // later (the gate it opens in gated mode closes again within the clock,
  // before the counter counts).
  if (signal < kItr0 || signal > kItr3 || ts() != signal - kItr0) return;
  sync(cycle);
  triggerInput(true, cycle);
  if (sms() == smcr::kGated) triggerInput(false, cycle);
}

void Timer::tiChanged(unsigned k, bool level, uint64_t cycle) {
  pin_[k] = level;
  // TI1S: TI1 is the XOR of CH1, CH2 and CH3 (a Hall sensor's three lines).
  const bool xored = (cr2_ & cr2::TI1S) && kind_.channels == 4;
  if (xored && k <= 2 && isInput(0))
    filter(0, (pin_[0] != pin_[1]) != pin_[2], ti_[0], kFilters[(ccmrByte(0) & ccmr::ICF) >> ccmr::ICF_POS], cycle);
  if (xored && k == 0) return;
  // A channel in output mode drives its own pin: the level it sees is its own.
  if (!isInput(k)) return;
  filter(k, level, ti_[k], kFilters[(ccmrByte(k) & ccmr::ICF) >> ccmr::ICF_POS], cycle);
}

void Timer::etrChanged(bool level, uint64_t cycle) {
  // ETR, its polarity (ETP), the prescaler (ETPS: ETRP at ETR's frequency
  // over 1, 2, 4 or 8, toggling every half of that many rising edges), then
  // the filter (ETF, the input filters' table) to ETRF.
  const bool etr = level != ((smcr_ & smcr::ETP) != 0);
  const unsigned divider = 1u << ((smcr_ & smcr::ETPS) >> smcr::ETPS_POS);
  if (divider == 1) {
    etrp_ = etr;
  } else if (etr && ++etr_rises_ >= divider / 2) {
    etr_rises_ = 0;
    etrp_ = !etrp_;
  }
  filter(kEtrInput, etrp_, etrf_, kFilters[(smcr_ & smcr::ETF) >> smcr::ETF_POS], cycle);
}

void Timer::filter(unsigned k, bool level, bool seen, const Filter &f, uint64_t cycle) {
  if (f.samples == 0) {
    filter_at_[k] = kNever;
    if (level != seen) filtered(k, level, cycle);
    return;
  }
  // The filter takes an edge once N consecutive samples see the new level
  // (RM0090's ICxF and ETF); a level that turns back before is never seen.
  // The sampling clock's phase is not modelled: the N samples start at the
  // edge.
  if (level == seen) {
    filter_at_[k] = kNever;
    return;
  }
  const uint64_t sample = f.dts_divider ? f.dts_divider * dtsTicks() * tick_ : tick_;
  filter_at_[k] = cycle + f.samples * sample;
  filter_level_[k] = level;
}

void Timer::filtered(unsigned k, bool level, uint64_t cycle) {
  if (k == kEtrInput) {
    etrEdge(level, cycle);
  } else {
    tiEdge(k, level, cycle);
  }
}

void Timer::etrEdge(bool level, uint64_t cycle) {
  etrf_ = level;
  if (ts() == smcr::kEtr) triggerInput(level, cycle);
  // External clock mode 2: ETRF's rising edges clock the counter.
  if ((smcr_ & smcr::ECE) && level) tickExternal(cycle);
}

void Timer::tiEdge(unsigned k, bool level, uint64_t cycle) {
  ti_[k] = level;
  // Input capture: each input channel whose source is TIk and whose edge this is.
  for (unsigned ch = 0; ch < kind_.channels; ++ch) {
    if (!isInput(ch)) continue;
    const uint32_t source = ccmrByte(ch) & ccmr::CCS;
    const unsigned ti = source == ccmr::kOwnInput ? ch : ch ^ 1u;
    if (source == ccmr::kTrc || ti != k) continue;
    const uint32_t e = ccerBits(ch);
    const bool both = (e & ccer::CCP) && (e & ccer::CCNP), falling = e & ccer::CCP;
    if (both || level != falling) capture(ch, cycle);
  }
  if (k > 1) return;
  if (encoder()) {
    const bool polarity = ccerBits(k) & ccer::CCP;
    encoderEdge(k, level != polarity, cycle);
  }
  const uint32_t t = ts();
  if (sms() == smcr::kDisabled || encoder()) return;
  if (t == smcr::kTi1Edge && k == 0) {
    triggerInput(true, cycle);  // TI1F_ED: both edges
  } else if ((t == smcr::kTi1 && k == 0) || (t == smcr::kTi2 && k == 1)) {
    triggerInput(level != ((ccerBits(k) & ccer::CCP) != 0), cycle);
  }
}

void Timer::capture(unsigned ch, uint64_t cycle) {
  const uint32_t e = ccerBits(ch);
  if (!(e & ccer::CCE)) return;
  // ICxPSC: a capture every 1, 2, 4 or 8 events.
  const unsigned every = 1u << ((ccmrByte(ch) & ccmr::ICPSC) >> ccmr::ICPSC_POS);
  if (++ic_events_[ch] < every) return;
  ic_events_[ch] = 0;
  captureCount(ch);
  channelEvent(ch, cycle);
  if (ch == 0 && mms() == cr2::kComparePulse) trgoPulse(cycle);
}

void Timer::encoderEdge(unsigned k, bool rising, uint64_t cycle) {
  // RM0090's table of counting direction against the encoder signals: on a
  // TI1FP1 edge up when it rises with TI2FP2 low or falls with it high; on
  // a TI2FP2 edge the other way round.
  const uint32_t mode = sms();
  if ((mode == smcr::kEncoder1 && k != 0) || (mode == smcr::kEncoder2 && k != 1)) return;
  const unsigned other = k ^ 1u;
  const bool other_high = ti_[other] != ((ccerBits(other) & ccer::CCP) != 0);
  const bool up = k == 0 ? rising != other_high : rising == other_high;
  count_.down = !up;
  tickExternal(cycle);
}

bool Timer::trgiLevel() const {
  const uint32_t t = ts();
  if (t <= 3) return host_.signalInput(block_, kItr0 + t);
  if (t == smcr::kTi1 || t == smcr::kTi1Edge) return ti_[0] != ((ccerBits(0) & ccer::CCP) != 0);
  if (t == smcr::kTi2) return ti_[1] != ((ccerBits(1) & ccer::CCP) != 0);
  return kind_.external && etrf_;
}

void Timer::triggerInput(bool level, uint64_t cycle) {
  const uint32_t mode = sms();
  if (mode == smcr::kDisabled || encoder()) return;
  if (mode == smcr::kGated) {
    // Gated: the counter counts while TRGI is high; TIF at both edges.
    if (level == gate_) return;
    gate_ = level;
    flag(sr::TIF);
    startStop(cycle);
    if (mms() == cr2::kEnable) driveTrgoLevel(cycle);
  } else {
    if (!level) return;  // the other modes act on the rising edge
    flag(sr::TIF);
    if (mode == smcr::kReset) softwareUpdate(cycle);
    if (mode == smcr::kTrigger && !(cr1_ & cr1::CEN)) {
      cr1_ |= cr1::CEN;
      startStop(cycle);
      if (mms() == cr2::kEnable) driveTrgoLevel(cycle);
    }
    if (mode == smcr::kExternalClock) tickExternal(cycle);
  }
  if (dier_ & dier::TDE) request(kTrigDma, cycle);
}

void Timer::breakInput(bool level, uint64_t cycle) {
  if (!kind_.advanced) return;
  // BKIN at BKP is the break: MOE clears at once (asynchronously), BIF.
  break_active_ = (bdtr_ & bdtr::BKE) && level == ((bdtr_ & bdtr::BKP) != 0);
  if (!break_active_) return;
  bdtr_ &= ~bdtr::MOE;
  flag(sr::BIF);
  refreshOutputs(cycle);
}

// ------------------------------------------------------------------ hooks

uint32_t Timer::cr1Read(const RegisterAccess &) {
  // DIR is read-only in the centre-aligned and encoder modes: the direction.
  if (center() || encoder()) return (cr1_ & ~cr1::DIR) | (count_.down ? cr1::DIR : 0u);
  return cr1_;
}

uint32_t Timer::cntRead(const RegisterAccess &) { return count_.cnt; }

uint32_t Timer::ccrRead(const RegisterAccess &a) {
  // In input capture mode a read of CCRx clears CCxIF.
  const unsigned ch = (a.offset - CCR1) / 4;
  if (isInput(ch)) sr_ &= ~sr::ccif(ch);
  return ccrRegister(ch);
}

void Timer::cr1Written(const RegisterAccess &a, uint32_t old, uint32_t) {
  if (!center() && !encoder()) count_.down = (cr1_ & cr1::DIR) != 0;
  if ((old ^ cr1_) & cr1::CMS) {
    for (unsigned ch = 0; ch < kind_.channels; ++ch)
      if (isOutput(ch)) refAfterConfig(ch);
  }
  startStop(a.cycle);
  if ((old ^ cr1_) & cr1::CEN) driveTrgoLevel(a.cycle);
  if ((old ^ cr1_) & (cr1::CMS | cr1::DIR)) refreshOutputs(a.cycle);
}

void Timer::cr2Written(const RegisterAccess &a, uint32_t, uint32_t) { refreshOutputs(a.cycle); }

void Timer::smcrWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  if (sms() == smcr::kGated && (old & smcr::SMS) != smcr::kGated) gate_ = trgiLevel();
  startStop(a.cycle);
}

void Timer::dierWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  // A request stands until the DMA acknowledges it, or its enable is
  // cleared.
  if (!kind_.dma) return;
  const uint32_t cleared = old & ~dier_;
  if (cleared & dier::UDE) host_.driveSignal(block_, kUpdateDma, true, false, a.cycle);
  for (unsigned ch = 0; ch < 4; ++ch)
    if (cleared & dier::ccde(ch)) host_.driveSignal(block_, kCc1Dma + ch, true, false, a.cycle);
  if (cleared & dier::TDE) host_.driveSignal(block_, kTrigDma, true, false, a.cycle);
  if (cleared & dier::COMDE) host_.driveSignal(block_, kComDma, true, false, a.cycle);
}

void Timer::egrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  if (written & egr::UG) softwareUpdate(a.cycle);
  for (unsigned ch = 0; ch < kind_.channels; ++ch) {
    if (!(written & egr::ccg(ch))) continue;
    // CCxG: a capture in input mode, else only the flag (and its request).
    if (isInput(ch)) captureCount(ch);
    channelEvent(ch, a.cycle);
  }
  if (written & egr::TG) {
    flag(sr::TIF);
    if (dier_ & dier::TDE) request(kTrigDma, a.cycle);
  }
  if (written & egr::COMG) {
    flag(sr::COMIF);
    if (dier_ & dier::COMDE) request(kComDma, a.cycle);
  }
  if (written & egr::BG) {
    bdtr_ &= ~bdtr::MOE;
    flag(sr::BIF);
    refreshOutputs(a.cycle);
  }
}

void Timer::channelsWritten(const RegisterAccess &a, uint32_t, uint32_t) {
  for (unsigned ch = 0; ch < kind_.channels; ++ch) {
    if (!isOutput(ch)) continue;
    // Without preload (OCxPE clear) the active CCRx is the register itself.
    if (!(ccmrByte(ch) & ccmr::OCPE)) count_.ccr[ch] = ccrRegister(ch) & counterMask();
    refAfterConfig(ch);
  }
  refreshOutputs(a.cycle);
}

void Timer::cntWritten(const RegisterAccess &a, uint32_t, uint32_t) {
  count_.cnt = reg(CNT) & counterMask();
  for (unsigned ch = 0; ch < kind_.channels; ++ch)
    if (isOutput(ch)) refAfterConfig(ch);
  refreshOutputs(a.cycle);
}

void Timer::arrWritten(const RegisterAccess &a, uint32_t, uint32_t) {
  // Without ARPE the active auto-reload is the register itself.
  if (!(cr1_ & cr1::ARPE)) count_.arr = arr_ & counterMask();
  startStop(a.cycle);
}

void Timer::ccrWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  const unsigned ch = (a.offset - CCR1) / 4;
  if (isInput(ch)) {
    ccrRegister(ch) = old;  // read-only in input mode: it holds the capture
    return;
  }
  if (ccmrByte(ch) & ccmr::OCPE) return;  // loaded at the update event
  count_.ccr[ch] = ccrRegister(ch) & counterMask();
  const bool before = count_.ref[ch];
  refAfterConfig(ch);
  if (count_.ref[ch] != before) refreshOutputs(a.cycle);
}

void Timer::bdtrWritten(const RegisterAccess &a, uint32_t, uint32_t) {
  if (break_active_) bdtr_ &= ~bdtr::MOE;  // MOE cannot be set while the break input is active
  refreshOutputs(a.cycle);
}

bool Timer::irqLevel(unsigned line) const {
  constexpr uint32_t kCcFlags = forChannels(sr::CC1IF, 4);
  const uint32_t pending = sr_ & dier_ & (sr::ADVANCED & 0xFFu);
  if (!kind_.advanced) return pending != 0;
  // TIM1 and TIM8: break, update, trigger and commutation, capture/compare.
  switch (line) {
    case 0: return pending & sr::BIF;
    case 1: return pending & sr::UIF;
    case 2: return pending & (sr::TIF | sr::COMIF);
    default: return pending & kCcFlags;
  }
}

}  // namespace

std::unique_ptr<Model> makeTimer(const ModelArgs &args) { return makeModel<Timer>(args); }

}  // namespace boardsim
