// ADC1, ADC2 and ADC3 (RM0090, analog-to-digital converter) and their
// common registers. Each ADC converts a regular sequence (SQR1-3, up to 16
// ranks) and an injected one (JSQR, up to 4), started by SWSTART/JSWSTART
// or by an edge of the external trigger its EXTSEL/JEXTSEL selects, in
// single, continuous, scan and discontinuous mode; an injected trigger
// interrupts a regular conversion, which is done again after the injected
// group, and JAUTO converts the injected group after each regular one. A
// conversion lasts its channel's sample time plus the resolution's bits in
// ADC clock cycles (ADCCLK = PCLK2 / ADCPRE); the input is sampled at the
// end of the sample time and converted ideally (the nearest code) unless
// the board's options give errors. EOC (each conversion with EOCS, else the
// end of the sequence), JEOC, STRT, JSTRT, OVR and the analog watchdog's
// AWD raise the one ADC interrupt line (18, shared by the three); with DMA
// each regular conversion raises the DMA request until ADC_DR is read.
//
// Inputs: channels 0..15 are the pins of the package's analog function
// table (their pad voltages); ADC1's channel 16 is the temperature sensor
// and 17 VREFINT (with TSVREFE), 18 VBAT / 2 (with VBATE). ADC2's and
// ADC3's channels 16..18, and ADC3's channels on port F (not bonded), read
// 0 V. The common registers reach the ADCs, and the ADCs' flags reach
// ADC_CSR, as wires (signal_wires.h).
//
// Simplified: the trigger's latency and the ADC clock's phase are not
// modelled (a conversion starts at its trigger's cycle); ADON waits tSTAB
// before the first conversion starts (one asked for earlier waits); a
// conversion keeps going while the ADC's clock enable is cleared; the
// multi-ADC modes (ADC_CCR's MULTI, DELAY, DMA, DDS) are not modelled.
#include <algorithm>
#include <bitset>
#include <cmath>
#include <iterator>
#include <string>

#include "chip/memory_map.h"
#include "chip/registers.h"
#include "models/analog_values.h"
#include "models/timed_table_model.h"

namespace boardsim {
namespace {

// ---------------------------------------------------------------- one ADC's registers

enum Offset : uint32_t {
  SR = 0x00,
  CR1 = 0x04,
  CR2 = 0x08,
  SMPR1 = 0x0C,
  SMPR2 = 0x10,
  JOFR1 = 0x14,  // JOFR1..JOFR4
  HTR = 0x24,
  LTR = 0x28,
  SQR1 = 0x2C,
  SQR2 = 0x30,
  SQR3 = 0x34,
  JSQR = 0x38,
  JDR1 = 0x3C,  // JDR1..JDR4
  DR = 0x4C,
};

namespace sr {
constexpr uint32_t AWD = 1u << 0, EOC = 1u << 1, JEOC = 1u << 2, JSTRT = 1u << 3, STRT = 1u << 4, OVR = 1u << 5;
constexpr uint32_t FLAGS = AWD | EOC | JEOC | JSTRT | STRT | OVR;  // rc_w0; bits 6..31 reserved
}  // namespace sr
namespace cr1 {
constexpr uint32_t AWDCH = 0x1Fu, EOCIE = 1u << 5, AWDIE = 1u << 6, JEOCIE = 1u << 7, SCAN = 1u << 8, AWDSGL = 1u << 9,
                   JAUTO = 1u << 10, DISCEN = 1u << 11, JDISCEN = 1u << 12, DISCNUM_POS = 13,
                   DISCNUM = 7u << DISCNUM_POS, JAWDEN = 1u << 22, AWDEN = 1u << 23, RES_POS = 24, RES = 3u << RES_POS,
                   OVRIE = 1u << 26;
// Bits 16..21 and 27..31 reserved.
constexpr uint32_t WRITABLE =
    AWDCH | EOCIE | AWDIE | JEOCIE | SCAN | AWDSGL | JAUTO | DISCEN | JDISCEN | DISCNUM | JAWDEN | AWDEN | RES | OVRIE;
/// RES: the resolution in bits (and the conversion's cycles beyond sampling).
constexpr unsigned kResolutionBits[4] = {12, 10, 8, 6};
}  // namespace cr1
namespace cr2 {
constexpr uint32_t ADON = 1u << 0, CONT = 1u << 1, DMA = 1u << 8, DDS = 1u << 9, EOCS = 1u << 10, ALIGN = 1u << 11,
                   JEXTSEL_POS = 16, JEXTSEL = 0xFu << JEXTSEL_POS, JEXTEN_POS = 20, JEXTEN = 3u << JEXTEN_POS,
                   JSWSTART = 1u << 22, EXTSEL_POS = 24, EXTSEL = 0xFu << EXTSEL_POS, EXTEN_POS = 28,
                   EXTEN = 3u << EXTEN_POS, SWSTART = 1u << 30;
// Bits 2..7, 12..15, 23 and 31 reserved.
constexpr uint32_t WRITABLE =
    ADON | CONT | DMA | DDS | EOCS | ALIGN | JEXTSEL | JEXTEN | JSWSTART | EXTSEL | EXTEN | SWSTART;
}  // namespace cr2
/// EXTEN and JEXTEN: which edges of the selected trigger start a conversion.
namespace exten {
constexpr uint32_t DISABLED = 0, RISING = 1, FALLING = 2, BOTH = 3;
}
namespace smpr {
constexpr uint32_t SMP_BITS = 3, SMP = 7u;
constexpr uint32_t SMPR1_WRITABLE = 0x07FFFFFFu;  // SMP10..SMP18; bits 27..31 reserved
constexpr uint32_t SMPR2_WRITABLE = 0x3FFFFFFFu;  // SMP0..SMP9; bits 30, 31 reserved
constexpr unsigned kFirstInSmpr1 = 10;
/// SMPx: the sample time in ADC clock cycles.
constexpr unsigned kCycles[8] = {3, 15, 28, 56, 84, 112, 144, 480};
}  // namespace smpr
namespace jofr {
constexpr uint32_t JOFFSET = 0xFFFu;  // bits 12..31 reserved
}
namespace tr {
constexpr uint32_t THRESHOLD = 0xFFFu;  // HT, LT; bits 12..31 reserved
}
namespace sqr {
constexpr uint32_t SQ_BITS = 5, SQ = 0x1Fu, PER_REGISTER = 6;
constexpr uint32_t L_POS = 20, L = 0xFu << L_POS;
constexpr uint32_t SQR1_WRITABLE = 0x000FFFFFu | L;  // SQ13..SQ16, L; bits 24..31 reserved
constexpr uint32_t WRITABLE = 0x3FFFFFFFu;           // SQR2, SQR3: six SQx; bits 30, 31 reserved
}  // namespace sqr
namespace jsqr {
constexpr uint32_t JL_POS = 20, JL = 3u << JL_POS;
constexpr uint32_t WRITABLE = 0x000FFFFFu | JL;  // JSQ1..JSQ4, JL; bits 22..31 reserved
constexpr unsigned kRanks = 4;
}  // namespace jsqr

// ---------------------------------------------------------------- its signals

enum Signal : unsigned {
  // Channels 0..15: the analog inputs (analog_pins.h).
  kIn0 = 0,
  // The external triggers of RM0090's tables for regular and injected
  // channels, one input per source.
  kTim1Cc1 = 16,
  kTim1Cc2,
  kTim1Cc3,
  kTim1Cc4,
  kTim1Trgo,
  kTim2Cc1,
  kTim2Cc2,
  kTim2Cc3,
  kTim2Cc4,
  kTim2Trgo,
  kTim3Cc1,
  kTim3Cc2,
  kTim3Cc4,
  kTim3Trgo,
  kTim4Cc1,
  kTim4Cc2,
  kTim4Cc3,
  kTim4Cc4,
  kTim4Trgo,
  kTim5Cc1,
  kTim5Cc2,
  kTim5Cc3,
  kTim5Cc4,
  kTim5Trgo,
  kTim8Cc1,
  kTim8Cc2,
  kTim8Cc3,
  kTim8Cc4,
  kTim8Trgo,
  kExti11,
  kExti15,
  // From the common registers: ADCPRE's two bits, the internal channels'
  // switches.
  kAdcpre0,
  kAdcpre1,
  kTsvrefe,
  kVbate,
  // The DMA request, and the stream's last transfer (DDS).
  kDma,
  kDmaLast,
  // SR's flags, to ADC_CSR, in SR's bit order.
  kFlagAwd,
  kSignalCount = kFlagAwd + 6,
};
constexpr const char *kSignalNames[kSignalCount] = {
    "IN0",      "IN1",      "IN2",       "IN3",       "IN4",      "IN5",      "IN6",      "IN7",       "IN8",
    "IN9",      "IN10",     "IN11",      "IN12",      "IN13",     "IN14",     "IN15",     "TIM1_CC1",  "TIM1_CC2",
    "TIM1_CC3", "TIM1_CC4", "TIM1_TRGO", "TIM2_CC1",  "TIM2_CC2", "TIM2_CC3", "TIM2_CC4", "TIM2_TRGO", "TIM3_CC1",
    "TIM3_CC2", "TIM3_CC4", "TIM3_TRGO", "TIM4_CC1",  "TIM4_CC2", "TIM4_CC3", "TIM4_CC4", "TIM4_TRGO", "TIM5_CC1",
    "TIM5_CC2", "TIM5_CC3", "TIM5_CC4",  "TIM5_TRGO", "TIM8_CC1", "TIM8_CC2", "TIM8_CC3", "TIM8_CC4",  "TIM8_TRGO",
    "EXTI11",   "EXTI15",   "ADCPRE0",   "ADCPRE1",   "TSVREFE",  "VBATE",    "DMA",      "DMA_LAST",  "AWD",
    "EOC",      "JEOC",     "JSTRT",     "STRT",      "OVR",
};
static_assert(std::size(kSignalNames) == kSignalCount, "a name for every signal");

/// EXTSEL (RM0090, external trigger for regular channels).
constexpr Signal kRegularTriggers[16] = {kTim1Cc1,  kTim1Cc2, kTim1Cc3,  kTim2Cc2, kTim2Cc3, kTim2Cc4,
                                         kTim2Trgo, kTim3Cc1, kTim3Trgo, kTim4Cc4, kTim5Cc1, kTim5Cc2,
                                         kTim5Cc3,  kTim8Cc1, kTim8Trgo, kExti11};
/// JEXTSEL (RM0090, external trigger for injected channels).
constexpr Signal kInjectedTriggers[16] = {kTim1Cc4, kTim1Trgo, kTim2Cc1, kTim2Trgo, kTim3Cc2, kTim3Cc4,
                                          kTim4Cc1, kTim4Cc2,  kTim4Cc3, kTim4Trgo, kTim5Cc4, kTim5Trgo,
                                          kTim8Cc2, kTim8Cc3,  kTim8Cc4, kExti15};
constexpr bool isTrigger(unsigned s) { return s >= kTim1Cc1 && s <= kExti15; }

// ---------------------------------------------------------------- analog facts (datasheet)

constexpr unsigned kSensorChannel = 16, kVrefintChannel = 17, kVbatChannel = 18, kLastChannel = 18;
constexpr double kStabilisationSeconds = 3e-6;       // tSTAB, the ADC's power-up time (its maximum)
constexpr double kMinInternalSampleSeconds = 10e-6;  // TS_temp and TS_vrefint: the shortest sample time
constexpr double kMaxClockHz = 36e6;                 // fADC at VDDA 2.4 to 3.6 V
constexpr unsigned kScaleBits = 12;                  // thresholds and errors are on the 12-bit scale

class Adc : public TimedTableModel<Adc> {
 public:
  explicit Adc(const ModelArgs &args);

  void reset() override;
  /// The ADC's own warnings may be given again, as the table's are.
  void powerOnReset() override {
    warned_ = 0;
    TimedTableModel::powerOnReset();
  }
  void advance(uint64_t cycle) override {
    runTo(cycle);
    publish(cycle);
  }
  uint64_t nextEvent() const override { return conv_.on ? conv_.end : start_at_; }
  /// The ADC global interrupt (shared by the three ADCs): a flag with its
  /// enable.
  bool irqLevel(unsigned) const override {
    return ((sr_ & sr::EOC) && (cr1_ & cr1::EOCIE)) || ((sr_ & sr::JEOC) && (cr1_ & cr1::JEOCIE)) ||
           ((sr_ & sr::AWD) && (cr1_ & cr1::AWDIE)) || ((sr_ & sr::OVR) && (cr1_ & cr1::OVRIE));
  }
  SignalNames signalNames() const override { return SignalNames{kSignalNames, kSignalCount}; }
  /// The ADC looks at the trigger EXTSEL selects while EXTEN is set, and at
  /// JEXTSEL's while JEXTEN is.
  bool listensTo(unsigned signal) const override { return !isTrigger(signal) || listened(cr2_, signal); }
  void signalChanged(unsigned signal, bool level, uint64_t cycle) override;
  void signalPulsed(unsigned signal, uint64_t cycle) override;
  void clockChanged(uint64_t cycle) override {
    runTo(cycle);
    rebase(cycle);
  }

 private:
  friend struct RegisterTable<Adc>;
  enum class Group : uint8_t { Regular, Injected };
  // A group's progress through its sequence.
  struct Sequence {
    bool active = false;  // converting, or to convert as soon as the ADC is free
    unsigned rank = 0;    // the next rank to convert
    unsigned left = 0;    // discontinuous mode: conversions left of the subgroup
  };
  struct Conversion {
    bool on = false;
    Group group = Group::Regular;
    unsigned rank = 0, channel = 0, bits = 12;
    uint64_t clock = 1;  // core cycles per ADC clock cycle
    uint64_t sampled = 0, end = 0;
  };

  // Time.
  void runTo(uint64_t cycle);
  void startNext(uint64_t at);
  void begin(Group group, uint64_t at);
  void finish();
  void rebase(uint64_t cycle);
  uint64_t adcClock() const;

  // The groups.
  void regularTrigger(uint64_t at);
  void injectedTrigger(uint64_t at);
  void edge(unsigned signal, bool rising, uint64_t cycle);
  static bool listened(uint32_t cr2, unsigned signal);
  void triggersChanged(uint32_t old, uint64_t cycle);
  void regularDone(uint32_t code, uint64_t at);
  void injectedDone(uint32_t code);
  void powerDown(uint64_t cycle);
  unsigned regularLength() const;
  unsigned injectedLength() const;
  unsigned injectedRanks() const { return ((jsqr_ & jsqr::JL) >> jsqr::JL_POS) + 1; }
  unsigned regularChannel(unsigned rank) const;
  unsigned injectedChannel(unsigned rank) const;
  unsigned sampleCycles(unsigned channel) const;

  // Conversion.
  double inputVolts(unsigned channel, uint64_t cycle);
  uint32_t convert(double volts, unsigned bits);
  double normal();
  void watchdog(Group group, unsigned channel, uint32_t code12);
  uint32_t alignRegular(uint32_t code, unsigned bits) const;
  uint32_t alignInjected(int32_t value, unsigned bits) const;

  // DMA and the flags' wires.
  bool dmaOn() const { return (cr2_ & cr2::DMA) && !dma_stopped_ && !(sr_ & sr::OVR); }
  void request(bool on, uint64_t cycle);
  void publish(uint64_t cycle);
  /// Warns of `what` once per power-on. The checks run at every conversion,
  /// so `text()` makes the words only for the warning given.
  template <class Text>
  void warnOnce(unsigned what, const Text &text) {
    if (warned_ & (1u << what)) return;
    warned_ |= 1u << what;
    warnRegister(text());
  }

  // The register table's hooks.
  void cr2Written(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t drRead(const RegisterAccess &a);
  void srWritten(const RegisterAccess &a, uint32_t old, uint32_t written);

  const int number_;  // 1..3
  const double vdda_, vbat_, celsius_;
  const AdcErrors errors_;
  uint32_t &sr_, &cr1_, &cr2_, &smpr1_, &smpr2_, &htr_, &ltr_, &sqr1_, &sqr2_, &sqr3_, &jsqr_, &dr_;
  Sequence regular_, injected_;
  Conversion conv_;
  uint64_t stable_at_ = kNever;  // ADON's tSTAB ends
  uint64_t start_at_ = kNever;   // a conversion waits for tSTAB until then
  bool dr_unread_ = false;       // a regular result not yet read from DR (overrun detection)
  bool dma_stopped_ = false;     // DDS clear and the stream's last transfer done
  bool requesting_ = false;
  std::bitset<kSignalCount> trigger_levels_;
  bool settling_ = false;   // a source drives its level as the ADC starts to look: no edge
  uint32_t published_ = 0;  // the flags as last driven to ADC_CSR
  uint32_t warned_ = 0;
};

// Warnings, once each per power-on.
enum Warning : unsigned { kFastClock, kShortSensorSample, kShortVrefintSample, kNoChannel };

}  // namespace

template <>
struct RegisterTable<Adc> {
  using R = Register<Adc>;
  static constexpr R kRows[] = {
      R(SR, "SR").w0c(sr::FLAGS).onWrite(&Adc::srWritten),
      R(CR1, "CR1").rw(cr1::WRITABLE),
      R(CR2, "CR2").rw(cr2::WRITABLE).onWrite(&Adc::cr2Written),
      R(SMPR1, "SMPR1").rw(smpr::SMPR1_WRITABLE),
      R(SMPR2, "SMPR2").rw(smpr::SMPR2_WRITABLE),
      R(JOFR1, "JOFR#").array(4).rw(jofr::JOFFSET),
      R(HTR, "HTR").reset(tr::THRESHOLD).rw(tr::THRESHOLD),
      R(LTR, "LTR").rw(tr::THRESHOLD),
      R(SQR1, "SQR1").rw(sqr::SQR1_WRITABLE),
      R(SQR2, "SQR2").rw(sqr::WRITABLE),
      R(SQR3, "SQR3").rw(sqr::WRITABLE),
      R(JSQR, "JSQR").rw(jsqr::WRITABLE),
      R(JDR1, "JDR#").array(4),
      R(DR, "DR").onRead(&Adc::drRead),
  };
};

namespace {

Adc::Adc(const ModelArgs &args)
    : TimedTableModel(args),
      number_(args.block.name[3] - '0'),
      vdda_(args.options.vdda),
      vbat_(args.options.vbat),
      celsius_(args.options.temperature_c),
      errors_(args.options.adc_errors),
      sr_(reg(SR)),
      cr1_(reg(CR1)),
      cr2_(reg(CR2)),
      smpr1_(reg(SMPR1)),
      smpr2_(reg(SMPR2)),
      htr_(reg(HTR)),
      ltr_(reg(LTR)),
      sqr1_(reg(SQR1)),
      sqr2_(reg(SQR2)),
      sqr3_(reg(SQR3)),
      jsqr_(reg(JSQR)),
      dr_(reg(DR)) {
  reset();
}

void Adc::reset() {
  TableModel::reset();
  regular_ = injected_ = Sequence{};
  conv_ = Conversion{};
  stable_at_ = start_at_ = kNever;
  dr_unread_ = dma_stopped_ = requesting_ = false;
  trigger_levels_.reset();
  published_ = 0;
}

// ---------------------------------------------------------------- time

void Adc::runTo(uint64_t cycle) {
  for (;;) {
    if (conv_.on) {
      if (conv_.end > cycle) return;
      const uint64_t end = conv_.end;
      finish();
      startNext(end);
    } else if (start_at_ <= cycle) {
      const uint64_t at = start_at_;
      start_at_ = kNever;
      startNext(at);
      if (!conv_.on) return;
    } else {
      return;
    }
  }
}

void Adc::startNext(uint64_t at) {
  if (!(cr2_ & cr2::ADON) || conv_.on) return;
  const bool regular = regular_.active && !(sr_ & sr::OVR);
  if (!injected_.active && !regular) return;
  if (at < stable_at_) {
    start_at_ = stable_at_;
    return;
  }
  // The injected group goes first: it interrupts the regular one.
  begin(injected_.active ? Group::Injected : Group::Regular, at);
}

uint64_t Adc::adcClock() const {
  // ADCCLK = PCLK2 / ADCPRE's 2, 4, 6 or 8, counted in core cycles.
  const unsigned adcpre =
      (host_.signalInput(block_, kAdcpre0) ? 1u : 0u) | (host_.signalInput(block_, kAdcpre1) ? 2u : 0u);
  return (uint64_t{1} << host_.clockShift(Bus::Apb2)) * 2u * (adcpre + 1u);
}

void Adc::begin(Group group, uint64_t at) {
  const bool injected = group == Group::Injected;
  const unsigned rank = injected ? injected_.rank : regular_.rank;
  const unsigned channel = injected ? injectedChannel(rank) : regularChannel(rank);
  conv_ =
      Conversion{true, group, rank, channel, cr1::kResolutionBits[(cr1_ & cr1::RES) >> cr1::RES_POS], adcClock(), 0, 0};
  const unsigned sample = sampleCycles(channel);
  conv_.sampled = at + sample * conv_.clock;
  conv_.end = conv_.sampled + conv_.bits * conv_.clock;
  // The start bit is cleared as the conversion starts; STRT or JSTRT tells it.
  cr2_ &= ~(injected ? cr2::JSWSTART : cr2::SWSTART);
  sr_ |= injected ? sr::JSTRT : sr::STRT;

  const double hz = host_.coreHz();
  const double adc_hz = hz / static_cast<double>(conv_.clock);
  if (adc_hz > kMaxClockHz)
    warnOnce(kFastClock, [&] {
      return "the ADC clock runs at " + std::to_string(adc_hz / 1e6) +
             " MHz, above the datasheet's 36 MHz (ADC_CCR.ADCPRE divides PCLK2)";
    });
  const double seconds = static_cast<double>(sample * conv_.clock) / hz;
  if (number_ == 1 && seconds < kMinInternalSampleSeconds) {
    if (channel == kSensorChannel)
      warnOnce(kShortSensorSample, [&] {
        return "samples the temperature sensor for " + std::to_string(seconds * 1e6) +
               " us, below the datasheet's 10 us: the reading is not accurate on a chip";
      });
    if (channel == kVrefintChannel)
      warnOnce(kShortVrefintSample, [&] {
        return "samples VREFINT for " + std::to_string(seconds * 1e6) +
               " us, below the datasheet's 10 us: the reading is not accurate on a chip";
      });
  }
  if (channel > kLastChannel)
    warnOnce(kNoChannel, [&] {
      return "converts channel " + std::to_string(channel) + ", which does not exist (0..18): it reads 0 V";
    });
}

void Adc::finish() {
  conv_.on = false;
  const uint32_t code = convert(inputVolts(conv_.channel, conv_.sampled), conv_.bits);
  watchdog(conv_.group, conv_.channel, code << (kScaleBits - conv_.bits));
  if (conv_.group == Group::Regular) {
    regularDone(code, conv_.end);
  } else {
    injectedDone(code);
  }
}

void Adc::rebase(uint64_t cycle) {
  const uint64_t now = adcClock();
  if (!conv_.on || now == conv_.clock) return;
  // The ADC clock cycles left of the conversion under way take the new rate.
  auto left = [&](uint64_t at) { return at > cycle ? (at - cycle + conv_.clock - 1) / conv_.clock : 0; };
  const uint64_t to_sample = left(conv_.sampled), to_end = left(conv_.end);
  if (to_sample) conv_.sampled = cycle + to_sample * now;
  conv_.end = cycle + to_end * now;
  conv_.clock = now;
}

// ---------------------------------------------------------------- the groups

unsigned Adc::regularLength() const { return (cr1_ & cr1::SCAN) ? ((sqr1_ & sqr::L) >> sqr::L_POS) + 1 : 1; }

unsigned Adc::injectedLength() const { return (cr1_ & cr1::SCAN) ? injectedRanks() : 1; }

unsigned Adc::regularChannel(unsigned rank) const {
  // SQ1..SQ6 in SQR3, SQ7..SQ12 in SQR2, SQ13..SQ16 in SQR1.
  const uint32_t regs[3] = {sqr3_, sqr2_, sqr1_};
  const uint32_t r = regs[rank / sqr::PER_REGISTER];
  return (r >> (sqr::SQ_BITS * (rank % sqr::PER_REGISTER))) & sqr::SQ;
}

unsigned Adc::injectedChannel(unsigned rank) const {
  // A sequence shorter than four ranks is the last ones: JL = 0 converts
  // JSQ4 alone, JL = 1 JSQ3 then JSQ4 (RM0090, ADC_JSQR); without SCAN
  // only the first of them.
  const unsigned first = jsqr::kRanks - injectedRanks();
  return (jsqr_ >> (sqr::SQ_BITS * (first + rank))) & sqr::SQ;
}

unsigned Adc::sampleCycles(unsigned channel) const {
  if (channel > kLastChannel) return smpr::kCycles[0];
  const uint32_t r = channel >= smpr::kFirstInSmpr1 ? smpr1_ : smpr2_;
  const unsigned k = channel >= smpr::kFirstInSmpr1 ? channel - smpr::kFirstInSmpr1 : channel;
  return smpr::kCycles[(r >> (smpr::SMP_BITS * k)) & smpr::SMP];
}

void Adc::regularTrigger(uint64_t at) {
  // A trigger while the ADC is off or an overrun stands is ignored, and so
  // is one while the group converts (SWSTART then stays as it is: set
  // until the group's next conversion starts).
  if (!(cr2_ & cr2::ADON) || (sr_ & sr::OVR)) {
    cr2_ &= ~cr2::SWSTART;
    return;
  }
  if (regular_.active) return;
  regular_.active = true;
  if (cr1_ & cr1::DISCEN) regular_.left = ((cr1_ & cr1::DISCNUM) >> cr1::DISCNUM_POS) + 1;
  startNext(at);
}

void Adc::injectedTrigger(uint64_t at) {
  // With JAUTO the injected group follows the regular one and takes no
  // trigger of its own.
  if (!(cr2_ & cr2::ADON) || (cr1_ & cr1::JAUTO)) {
    cr2_ &= ~cr2::JSWSTART;
    return;
  }
  if (injected_.active) return;
  injected_.active = true;
  if (conv_.on && conv_.group == Group::Regular) {
    // The regular conversion is reset; its rank is converted again after
    // the injected group.
    conv_.on = false;
  }
  startNext(at);
}

void Adc::edge(unsigned signal, bool rising, uint64_t cycle) {
  auto fires = [&](uint32_t e) { return e == exten::BOTH || (e == (rising ? exten::RISING : exten::FALLING)); };
  const uint32_t ext = (cr2_ & cr2::EXTEN) >> cr2::EXTEN_POS, jext = (cr2_ & cr2::JEXTEN) >> cr2::JEXTEN_POS;
  if (ext != exten::DISABLED && kRegularTriggers[(cr2_ & cr2::EXTSEL) >> cr2::EXTSEL_POS] == signal && fires(ext))
    regularTrigger(cycle);
  if (jext != exten::DISABLED && kInjectedTriggers[(cr2_ & cr2::JEXTSEL) >> cr2::JEXTSEL_POS] == signal && fires(jext))
    injectedTrigger(cycle);
}

bool Adc::listened(uint32_t cr2, unsigned signal) {
  return ((cr2 & cr2::EXTEN) && kRegularTriggers[(cr2 & cr2::EXTSEL) >> cr2::EXTSEL_POS] == signal) ||
         ((cr2 & cr2::JEXTEN) && kInjectedTriggers[(cr2 & cr2::JEXTSEL) >> cr2::JEXTSEL_POS] == signal);
}

void Adc::triggersChanged(uint32_t old, uint64_t cycle) {
  // The sources of the triggers looked at before and now: those whose
  // state changed make their edges again, or no longer.
  const unsigned sources[] = {kRegularTriggers[(old & cr2::EXTSEL) >> cr2::EXTSEL_POS],
                              kInjectedTriggers[(old & cr2::JEXTSEL) >> cr2::JEXTSEL_POS],
                              kRegularTriggers[(cr2_ & cr2::EXTSEL) >> cr2::EXTSEL_POS],
                              kInjectedTriggers[(cr2_ & cr2::JEXTSEL) >> cr2::JEXTSEL_POS]};
  settling_ = true;
  for (unsigned s : sources)
    if (listened(old, s) != listened(cr2_, s)) host_.listeningChanged(block_, s, cycle);
  settling_ = false;
}

void Adc::regularDone(uint32_t code, uint64_t at) {
  // Overrun detection (with DMA or EOCS): a result while the last one is
  // unread is lost, the group stops and takes no trigger until OVR is
  // cleared, and the DMA requests stop.
  if (((cr2_ & cr2::EOCS) || dmaOn()) && dr_unread_) {
    sr_ |= sr::OVR;
    regular_.active = false;
    request(false, at);
    return;
  }
  dr_ = alignRegular(code, conv_.bits);
  dr_unread_ = true;
  const bool end = ++regular_.rank >= regularLength();
  if (end) regular_.rank = 0;
  if (end || (cr2_ & cr2::EOCS)) sr_ |= sr::EOC;
  if (cr1_ & cr1::DISCEN) {
    if (--regular_.left == 0 || end) regular_.active = false;
  } else if (end && !(cr2_ & cr2::CONT)) {
    regular_.active = false;
  }
  if (end && (cr1_ & cr1::JAUTO)) {
    injected_.active = true;
    injected_.rank = 0;
  }
  // Last: a DMA that serves the request at once reads DR, as after EOC.
  if (dmaOn()) request(true, at);
}

void Adc::injectedDone(uint32_t code) {
  const unsigned rank = injected_.rank;
  const auto offset = static_cast<int32_t>(reg(JOFR1 + 4 * rank) & jofr::JOFFSET);
  reg(JDR1 + 4 * rank) = alignInjected(static_cast<int32_t>(code) - offset, conv_.bits);
  if (++injected_.rank >= injectedLength()) {
    injected_.rank = 0;
    injected_.active = false;
    sr_ |= sr::JEOC;
  } else if (cr1_ & cr1::JDISCEN) {
    injected_.active = false;  // the next rank waits for the next trigger
  }
}

void Adc::powerDown(uint64_t cycle) {
  conv_.on = false;
  dr_unread_ = false;
  regular_ = injected_ = Sequence{};
  stable_at_ = start_at_ = kNever;
  cr2_ &= ~(cr2::SWSTART | cr2::JSWSTART);
  request(false, cycle);
}

// ---------------------------------------------------------------- conversion

double Adc::inputVolts(unsigned channel, uint64_t cycle) {
  if (channel < 16) return host_.analogInput(block_, kIn0 + channel, cycle).value_or(0.0);
  if (number_ != 1) return 0.0;
  const bool tsvrefe = host_.signalInput(block_, kTsvrefe), vbate = host_.signalInput(block_, kVbate);
  switch (channel) {
    case kSensorChannel: return tsvrefe ? analog::sensorVolts(celsius_) : 0.0;
    case kVrefintChannel: return tsvrefe ? analog::kVrefintVolts : 0.0;
    case kVbatChannel: return vbate ? vbat_ / analog::kVbatDivider : 0.0;
    default: return 0.0;
  }
}

uint32_t Adc::convert(double volts, unsigned bits) {
  // On the 12-bit scale: the ideal value, then the errors the options give.
  constexpr double kScale = 1u << kScaleBits;
  double x = volts / vdda_ * kScale;
  if (errors_.any()) {
    x += errors_.offset_lsb + errors_.gain_lsb * x / kScale;
    if (errors_.noise_lsb > 0) x += errors_.noise_lsb * normal();
  }
  return analog::idealCode(x, kScale, bits);
}

double Adc::normal() {
  // Box-Muller on two draws of the board's seeded stream: the same seed,
  // the same noise.
  auto uniform = [&] { return (static_cast<double>(host_.random() >> 11) + 1.0) * 0x1.0p-53; };
  const double u = uniform(), v = uniform();
  constexpr double kTwoPi = 6.283185307179586;
  return std::sqrt(-2.0 * std::log(u)) * std::cos(kTwoPi * v);
}

void Adc::watchdog(Group group, unsigned channel, uint32_t code12) {
  const bool on = group == Group::Regular ? (cr1_ & cr1::AWDEN) : (cr1_ & cr1::JAWDEN);
  if (!on || ((cr1_ & cr1::AWDSGL) && channel != (cr1_ & cr1::AWDCH))) return;
  if (code12 > (htr_ & tr::THRESHOLD) || code12 < (ltr_ & tr::THRESHOLD)) sr_ |= sr::AWD;
}

uint32_t Adc::alignRegular(uint32_t code, unsigned bits) const {
  if (!(cr2_ & cr2::ALIGN)) return code;
  // Left alignment fills the half-word, but 6 bits are aligned on a byte.
  return bits == 6 ? code << 2 : code << (16 - bits);
}

uint32_t Adc::alignInjected(int32_t value, unsigned bits) const {
  // The offset may make it negative: the bits above the data repeat the
  // sign (SEXT); left aligned, the sign takes bit 15 (bit 7 at 6 bits).
  const int32_t shifted = !(cr2_ & cr2::ALIGN) ? value : bits == 6 ? value * 2 : value * (1 << (15 - bits));
  return static_cast<uint32_t>(shifted) & 0xFFFFu;
}

// ---------------------------------------------------------------- DMA, flags, signals

void Adc::request(bool on, uint64_t cycle) {
  if (on == requesting_) return;
  requesting_ = on;
  host_.driveSignal(block_, kDma, true, on, cycle);
}

void Adc::publish(uint64_t cycle) {
  const uint32_t flags = sr_ & sr::FLAGS;
  const uint32_t changed = flags ^ published_;
  if (!changed) return;
  published_ = flags;
  for (unsigned k = 0; k < 6; ++k)
    if ((changed >> k) & 1u) host_.driveSignal(block_, kFlagAwd + k, true, (flags >> k) & 1u, cycle);
}

void Adc::signalChanged(unsigned signal, bool level, uint64_t cycle) {
  runTo(cycle);
  if (isTrigger(signal)) {
    const bool was = trigger_levels_[signal];
    trigger_levels_[signal] = level;
    if (was != level && !settling_) edge(signal, level, cycle);
  } else if (signal == kAdcpre0 || signal == kAdcpre1) {
    rebase(cycle);
  } else if (signal == kDmaLast && level && !(cr2_ & cr2::DDS)) {
    dma_stopped_ = true;
    request(false, cycle);
  }
  publish(cycle);
}

void Adc::signalPulsed(unsigned signal, uint64_t cycle) {
  // A pulse is a rising edge and a falling one at the same cycle.
  runTo(cycle);
  if (isTrigger(signal)) {
    edge(signal, true, cycle);
    edge(signal, false, cycle);
  } else if (signal == kDmaLast && !(cr2_ & cr2::DDS)) {
    dma_stopped_ = true;
    request(false, cycle);
  }
  publish(cycle);
}

void Adc::cr2Written(const RegisterAccess &a, uint32_t old, uint32_t written) {
  const bool on = cr2_ & cr2::ADON;
  if (on && !(old & cr2::ADON)) {
    stable_at_ = a.cycle + static_cast<uint64_t>(std::ceil(host_.coreHz() * kStabilisationSeconds));
  }
  if (!on && (old & cr2::ADON)) powerDown(a.cycle);
  // The DMA bit written 0, then 1, starts a new transfer after DDS stopped it.
  if (!(cr2_ & cr2::DMA)) {
    dma_stopped_ = false;
    request(false, a.cycle);
  }
  constexpr uint32_t kTriggers = cr2::EXTEN | cr2::EXTSEL | cr2::JEXTEN | cr2::JEXTSEL;
  if ((old ^ cr2_) & kTriggers) triggersChanged(old, a.cycle);
  if (written & cr2::SWSTART) regularTrigger(a.cycle);
  if (written & cr2::JSWSTART) injectedTrigger(a.cycle);
  publish(a.cycle);
}

void Adc::srWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  // Clearing EOC gives the result up as read: the software that clears it
  // before a new start (as the vendor's library does) has no overrun.
  if ((old & sr::EOC) && !(sr_ & sr::EOC)) dr_unread_ = false;
  publish(a.cycle);
}

uint32_t Adc::drRead(const RegisterAccess &a) {
  // Reading the data clears EOC and serves the DMA request.
  sr_ &= ~sr::EOC;
  dr_unread_ = false;
  request(false, a.cycle);
  publish(a.cycle);
  return dr_;
}

}  // namespace

// ---------------------------------------------------------------- the common registers

namespace {

enum CommonOffset : uint32_t { CSR = 0x00, CCR = 0x04, CDR = 0x08 };

namespace ccr {
constexpr uint32_t MULTI = 0x1Fu, DELAY = 0xFu << 8, DDS = 1u << 13, DMA = 3u << 14, ADCPRE_POS = 16,
                   ADCPRE = 3u << ADCPRE_POS, VBATE = 1u << 22, TSVREFE = 1u << 23;
// Bits 5..7, 12, 18..21 and 24..31 reserved.
constexpr uint32_t WRITABLE = MULTI | DELAY | DDS | DMA | ADCPRE | VBATE | TSVREFE;
// The multi-ADC modes are not modelled: each ADC converts on its own.
constexpr Field kMultiMode[] = {{"MULTI", MULTI}, {"DELAY", DELAY}, {"DDS", DDS}, {"DMA", DMA}, {nullptr, 0}};
}  // namespace ccr
namespace csr {
constexpr unsigned kBitsPerAdc = 8, kFlags = 6;  // ADC1's flags in bits 0..5, ADC2's 8..13, ADC3's 16..21
}

enum CommonSignal : unsigned { kOutAdcpre0, kOutAdcpre1, kOutTsvrefe, kOutVbate, kFirstFlag };
constexpr const char *kCommonSignalNames[] = {
    "ADCPRE0",   "ADCPRE1",  "TSVREFE",   "VBATE",      "ADC1_AWD",  "ADC1_EOC",   "ADC1_JEOC", "ADC1_JSTRT",
    "ADC1_STRT", "ADC1_OVR", "ADC2_AWD",  "ADC2_EOC",   "ADC2_JEOC", "ADC2_JSTRT", "ADC2_STRT", "ADC2_OVR",
    "ADC3_AWD",  "ADC3_EOC", "ADC3_JEOC", "ADC3_JSTRT", "ADC3_STRT", "ADC3_OVR",
};
static_assert(std::size(kCommonSignalNames) == kFirstFlag + 3 * csr::kFlags, "each ADC's six flags");

class AdcCommon : public TableModel<AdcCommon> {
 public:
  explicit AdcCommon(const ModelArgs &args) : TableModel(args), ccr_(reg(CCR)) { reset(); }
  SignalNames signalNames() const override { return SignalNames{kCommonSignalNames, std::size(kCommonSignalNames)}; }

 private:
  friend struct RegisterTable<AdcCommon>;
  void ccrWritten(const RegisterAccess &a, uint32_t, uint32_t) {
    const uint32_t adcpre = (ccr_ & ccr::ADCPRE) >> ccr::ADCPRE_POS;
    host_.driveSignal(block_, kOutAdcpre0, true, adcpre & 1u, a.cycle);
    host_.driveSignal(block_, kOutAdcpre1, true, adcpre & 2u, a.cycle);
    host_.driveSignal(block_, kOutTsvrefe, true, ccr_ & ccr::TSVREFE, a.cycle);
    host_.driveSignal(block_, kOutVbate, true, ccr_ & ccr::VBATE, a.cycle);
  }
  // A read-only copy of the three ADCs' status registers.
  uint32_t csrRead(const RegisterAccess &) {
    uint32_t v = 0;
    for (unsigned adc = 0; adc < 3; ++adc)
      for (unsigned k = 0; k < csr::kFlags; ++k)
        if (host_.signalInput(block_, kFirstFlag + adc * csr::kFlags + k)) v |= 1u << (adc * csr::kBitsPerAdc + k);
    return v;
  }

  uint32_t &ccr_;
};

}  // namespace

template <>
struct RegisterTable<AdcCommon> {
  using R = Register<AdcCommon>;
  static constexpr R kRows[] = {
      R(CSR, "CSR").onRead(&AdcCommon::csrRead),
      R(CCR, "CCR").rw(ccr::WRITABLE).unmodelled(ccr::kMultiMode).onWrite(&AdcCommon::ccrWritten),
      // The multi-ADC modes' data register: they are not modelled.
      R(CDR, "CDR"),
  };
};

std::unique_ptr<Model> makeAdc(const ModelArgs &args) { return makeModel<Adc>(args); }
std::unique_ptr<Model> makeAdcCommon(const ModelArgs &args) { return makeModel<AdcCommon>(args); }

}  // namespace boardsim
