// DAC (RM0090, digital-to-analog converter): two 12-bit channels driving
// DAC_OUT1 on PA4 and DAC_OUT2 on PA5 while enabled. A write to a data
// holding register (12 bits right or left aligned, 8 bits, or both
// channels at once) reaches DOR one APB1 clock later, or with TEN three
// APB1 clocks after the selected trigger (a timer's TRGO, EXTI line 9, or
// SWTRIGR), which also steps the noise (LFSR) or triangle wave added to
// DHR. With DMAEN, an external trigger raises the channel's DMA request,
// served by a write to DHR; a trigger while it still stands sets DMAUDR,
// which stops the requests until it is cleared, and with DMAUDRIE raises
// the TIM6_DAC interrupt line. The output is VDDA x DOR / 4095, kept 0.2 V
// away from either rail while the output buffer is on (the datasheet's
// buffered range).
//
// Simplified: the output settles at once (the datasheet gives a few
// microseconds) and is on from the cycle EN is set (no wake-up time); the
// noise register follows the manual's polynomial as a Fibonacci register
// (its value after each trigger, not its bit order on the chip).
#include <algorithm>
#include <iterator>
#include <optional>

#include "chip/memory_map.h"
#include "chip/registers.h"
#include "models/timed_table_model.h"

namespace boardsim {
namespace {

enum Offset : uint32_t {
  CR = 0x00,
  SWTRIGR = 0x04,
  DHR12R1 = 0x08,
  DHR12L1 = 0x0C,
  DHR8R1 = 0x10,
  DHR12R2 = 0x14,
  DHR12L2 = 0x18,
  DHR8R2 = 0x1C,
  DHR12RD = 0x20,
  DHR12LD = 0x24,
  DHR8RD = 0x28,
  DOR1 = 0x2C,
  DOR2 = 0x30,
  SR = 0x34,
};

/// CR: channel 2's fields are channel 1's, 16 bits up.
namespace cr {
constexpr uint32_t EN = 1u << 0, BOFF = 1u << 1, TEN = 1u << 2, TSEL_POS = 3, TSEL = 7u << TSEL_POS, WAVE_POS = 6,
                   WAVE = 3u << WAVE_POS, MAMP_POS = 8, MAMP = 0xFu << MAMP_POS, DMAEN = 1u << 12, DMAUDRIE = 1u << 13;
constexpr uint32_t CHANNEL = EN | BOFF | TEN | TSEL | WAVE | MAMP | DMAEN | DMAUDRIE;  // bits 14, 15 reserved
constexpr unsigned kChannel2Shift = 16;
constexpr uint32_t WRITABLE = CHANNEL | (CHANNEL << kChannel2Shift);
}  // namespace cr
/// WAVE: 00 none, 01 noise, 1x triangle.
namespace wave {
constexpr uint32_t NONE = 0, NOISE = 1;
}
namespace tsel {
constexpr uint32_t SOFTWARE = 7;
}
namespace swtrigr {
constexpr uint32_t SWTRIG1 = 1u << 0, SWTRIG2 = 1u << 1, WRITABLE = SWTRIG1 | SWTRIG2;
}
namespace dhr {
constexpr uint32_t D12 = 0xFFFu, D12L_POS = 4, D8_POS = 4, D8 = 0xFFu;
constexpr unsigned kDualShift = 16;  // DHR12RD, DHR12LD: channel 2 in the upper half
constexpr unsigned kDual8Shift = 8;  // DHR8RD: channel 2 in bits 15:8
}  // namespace dhr
namespace sr {
constexpr uint32_t DMAUDR1 = 1u << 13, DMAUDR2 = 1u << 29;  // rc_w1; the other bits reserved
constexpr uint32_t kUnderrun[2] = {DMAUDR1, DMAUDR2};
}  // namespace sr

constexpr uint32_t kFullScale = 4095;         // DOR's largest code: the output is VDDA x DOR / 4095
constexpr double kBufferedMarginVolts = 0.2;  // the buffered output stays this far from VSSA and VDDA
constexpr uint16_t kLfsrPreload = 0xAAA;
constexpr unsigned kWriteLoadClocks = 1, kTriggerLoadClocks = 3;  // APB1 clocks from a write or a trigger to DOR

enum Signal : unsigned {
  kOut1,
  kOut2,
  kDma1,
  kDma2,
  // The triggers of TSEL's table, in its order (111, software, has no wire).
  kTim6Trgo,
  kTim8Trgo,
  kTim7Trgo,
  kTim5Trgo,
  kTim2Trgo,
  kTim4Trgo,
  kExti9,
  kSignalCount,
};
constexpr const char *kSignalNames[kSignalCount] = {"OUT1",      "OUT2",      "DMA_CH1",   "DMA_CH2",
                                                    "TIM6_TRGO", "TIM8_TRGO", "TIM7_TRGO", "TIM5_TRGO",
                                                    "TIM2_TRGO", "TIM4_TRGO", "EXTI9"};
static_assert(kExti9 - kTim6Trgo == tsel::SOFTWARE - 1, "TSEL 0..6 are the wired triggers");

/// One step of the noise register: x^12 + x^6 + x^4 + x + 1.
constexpr uint16_t lfsrStep(uint16_t r) {
  const unsigned bit = (r ^ (r >> 1) ^ (r >> 4) ^ (r >> 6)) & 1u;
  return static_cast<uint16_t>((r >> 1) | (bit << 11));
}
/// MAMP: the wave's amplitude mask, 2^(MAMP + 1) - 1 (4095 from 11 up).
constexpr uint32_t amplitude(uint32_t mamp) { return mamp >= 11 ? kFullScale : (2u << mamp) - 1u; }

class Dac : public TimedTableModel<Dac> {
 public:
  explicit Dac(const ModelArgs &args);
  void reset() override;
  void advance(uint64_t cycle) override;
  uint64_t nextEvent() const override { return std::min(ch_[0].load_at, ch_[1].load_at); }
  /// TIM6_DAC: a DMA underrun with its interrupt enable.
  bool irqLevel(unsigned) const override {
    return ((sr_ & sr::DMAUDR1) && (cr_ & cr::DMAUDRIE)) ||
           ((sr_ & sr::DMAUDR2) && (cr_ & (cr::DMAUDRIE << cr::kChannel2Shift)));
  }
  SignalNames signalNames() const override { return SignalNames{kSignalNames, kSignalCount}; }
  /// The DAC looks at the trigger a channel with TEN selects.
  bool listensTo(unsigned signal) const override {
    return signal < kTim6Trgo || signal >= kSignalCount || listened(cr_, signal);
  }
  void signalChanged(unsigned signal, bool level, uint64_t cycle) override;
  void signalPulsed(unsigned signal, uint64_t cycle) override;

 private:
  friend struct RegisterTable<Dac>;
  struct Channel {
    uint16_t dhr = 0;  // the holding register, 12 bits right aligned
    uint64_t load_at = kNever;
    bool triggered = false;  // the pending load follows a trigger (the wave steps)
    uint16_t lfsr = kLfsrPreload;
    uint16_t triangle = 0;
    bool falling = false;
    bool requesting = false;
  };
  uint32_t field(unsigned ch, uint32_t mask) const { return (cr_ >> (ch * cr::kChannel2Shift)) & mask; }
  uint64_t apb1Clocks(unsigned n) const { return uint64_t{n} << host_.clockShift(Bus::Apb1); }
  void holdingWritten(unsigned ch, uint32_t value, uint64_t cycle);
  void trigger(unsigned ch, bool software, uint64_t cycle);
  void load(unsigned ch, uint64_t cycle);
  void drive(unsigned ch, uint64_t cycle);
  void request(unsigned ch, bool on, uint64_t cycle);
  void triggerInput(unsigned signal, uint64_t cycle);
  static bool listened(uint32_t cr, unsigned signal);

  // The register table's hooks.
  void crWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void swtrigrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void dhrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t dhrRead(const RegisterAccess &a);

  const double vdda_;
  uint32_t &cr_, &swtrigr_, &sr_;
  Channel ch_[2];
  std::optional<double> driven_[2];
  uint32_t trigger_levels_ = 0;  // per trigger signal, its last level
  bool settling_ = false;        // a source drives its level as the DAC starts to look: no edge
};

}  // namespace

template <>
struct RegisterTable<Dac> {
  using R = Register<Dac>;
  // The holding registers are views of each channel's one DHR, so their
  // hooks read and write it.
  static constexpr R kRows[] = {
      R(CR, "CR").rw(cr::WRITABLE).onWrite(&Dac::crWritten),
      R(SWTRIGR, "SWTRIGR").rw(swtrigr::WRITABLE).onWrite(&Dac::swtrigrWritten),
      R(DHR12R1, "DHR12R1").onRead(&Dac::dhrRead).onWrite(&Dac::dhrWritten),
      R(DHR12L1, "DHR12L1").onRead(&Dac::dhrRead).onWrite(&Dac::dhrWritten),
      R(DHR8R1, "DHR8R1").onRead(&Dac::dhrRead).onWrite(&Dac::dhrWritten),
      R(DHR12R2, "DHR12R2").onRead(&Dac::dhrRead).onWrite(&Dac::dhrWritten),
      R(DHR12L2, "DHR12L2").onRead(&Dac::dhrRead).onWrite(&Dac::dhrWritten),
      R(DHR8R2, "DHR8R2").onRead(&Dac::dhrRead).onWrite(&Dac::dhrWritten),
      R(DHR12RD, "DHR12RD").onRead(&Dac::dhrRead).onWrite(&Dac::dhrWritten),
      R(DHR12LD, "DHR12LD").onRead(&Dac::dhrRead).onWrite(&Dac::dhrWritten),
      R(DHR8RD, "DHR8RD").onRead(&Dac::dhrRead).onWrite(&Dac::dhrWritten),
      R(DOR1, "DOR1"),
      R(DOR2, "DOR2"),
      R(SR, "SR").w1c(sr::DMAUDR1 | sr::DMAUDR2),
  };
};

namespace {

Dac::Dac(const ModelArgs &args)
    : TimedTableModel(args), vdda_(args.options.vdda), cr_(reg(CR)), swtrigr_(reg(SWTRIGR)), sr_(reg(SR)) {
  reset();
}

void Dac::reset() {
  TableModel::reset();
  ch_[0] = ch_[1] = Channel{};
  driven_[0] = driven_[1] = std::nullopt;
  trigger_levels_ = 0;
}

void Dac::advance(uint64_t cycle) {
  for (unsigned ch = 0; ch < 2; ++ch)
    if (ch_[ch].load_at <= cycle) load(ch, ch_[ch].load_at);
}

void Dac::holdingWritten(unsigned ch, uint32_t value, uint64_t cycle) {
  Channel &c = ch_[ch];
  c.dhr = static_cast<uint16_t>(value & dhr::D12);
  // A write to DHR serves the channel's DMA request.
  request(ch, false, cycle);
  if (!field(ch, cr::TEN)) {
    c.load_at = cycle + apb1Clocks(kWriteLoadClocks);
    c.triggered = false;
  }
}

void Dac::trigger(unsigned ch, bool software, uint64_t cycle) {
  Channel &c = ch_[ch];
  if (!field(ch, cr::TEN)) return;
  if (!software && field(ch, cr::DMAEN)) {
    if (c.requesting) {
      // The last request was not served before this trigger: an underrun.
      sr_ |= sr::kUnderrun[ch];
      request(ch, false, cycle);
    }
  }
  c.load_at = cycle + apb1Clocks(kTriggerLoadClocks);
  c.triggered = true;
}

void Dac::load(unsigned ch, uint64_t cycle) {
  Channel &c = ch_[ch];
  c.load_at = kNever;
  uint32_t value = c.dhr;
  if (c.triggered) {
    const uint32_t mode = field(ch, cr::WAVE) >> cr::WAVE_POS;
    const uint32_t mask = amplitude(field(ch, cr::MAMP) >> cr::MAMP_POS);
    if (mode == wave::NOISE) {
      c.lfsr = lfsrStep(c.lfsr ? c.lfsr : 1);  // a zero register gets a 1 back (no lock-up)
      value += c.lfsr & mask;
    } else if (mode != wave::NONE) {
      if (c.falling) {
        if (c.triangle == 0 || --c.triangle == 0) c.falling = false;
      } else if (++c.triangle >= mask) {
        c.triangle = static_cast<uint16_t>(mask);
        c.falling = true;
      }
      value += c.triangle;
    }
    // DHR plus the wave, without overflow.
    value = std::min(value, kFullScale);
    if (field(ch, cr::TSEL) >> cr::TSEL_POS == tsel::SOFTWARE) swtrigr_ &= ~(ch ? swtrigr::SWTRIG2 : swtrigr::SWTRIG1);
    // An external trigger with DMAEN asks for the next value.
    if (field(ch, cr::DMAEN) && field(ch, cr::TSEL) >> cr::TSEL_POS != tsel::SOFTWARE && !(sr_ & sr::kUnderrun[ch]))
      request(ch, true, cycle);
  }
  reg(ch ? DOR2 : DOR1) = value;
  drive(ch, cycle);
}

void Dac::drive(unsigned ch, uint64_t cycle) {
  std::optional<double> volts;
  if (field(ch, cr::EN)) {
    double v = vdda_ * static_cast<double>(reg(ch ? DOR2 : DOR1)) / kFullScale;
    if (!field(ch, cr::BOFF)) v = std::clamp(v, kBufferedMarginVolts, vdda_ - kBufferedMarginVolts);
    volts = v;
  }
  if (volts == driven_[ch]) return;
  driven_[ch] = volts;
  host_.driveAnalog(block_, ch ? kOut2 : kOut1, volts, cycle);
}

void Dac::request(unsigned ch, bool on, uint64_t cycle) {
  Channel &c = ch_[ch];
  if (c.requesting == on) return;
  c.requesting = on;
  host_.driveSignal(block_, ch ? kDma2 : kDma1, true, on, cycle);
}

void Dac::triggerInput(unsigned signal, uint64_t cycle) {
  advance(cycle);
  for (unsigned ch = 0; ch < 2; ++ch) {
    const uint32_t sel = field(ch, cr::TSEL) >> cr::TSEL_POS;
    if (sel != tsel::SOFTWARE && kTim6Trgo + sel == signal) trigger(ch, false, cycle);
  }
}

bool Dac::listened(uint32_t cr, unsigned signal) {
  for (unsigned ch = 0; ch < 2; ++ch) {
    const uint32_t f = cr >> (ch * cr::kChannel2Shift), sel = (f & cr::TSEL) >> cr::TSEL_POS;
    if ((f & cr::TEN) && sel != tsel::SOFTWARE && kTim6Trgo + sel == signal) return true;
  }
  return false;
}

void Dac::signalChanged(unsigned signal, bool level, uint64_t cycle) {
  if (signal < kTim6Trgo || signal >= kSignalCount) return;
  const uint32_t bit = 1u << signal;
  const bool rising = level && !(trigger_levels_ & bit);
  trigger_levels_ = level ? (trigger_levels_ | bit) : (trigger_levels_ & ~bit);
  if (rising && !settling_) triggerInput(signal, cycle);
}

void Dac::signalPulsed(unsigned signal, uint64_t cycle) {
  if (signal >= kTim6Trgo && signal < kSignalCount) triggerInput(signal, cycle);
}

void Dac::crWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  // The sources of triggers looked at before or now make their edges again,
  // or no longer.
  settling_ = true;
  for (unsigned signal = kTim6Trgo; signal < kSignalCount; ++signal)
    if (listened(old, signal) != listened(cr_, signal)) host_.listeningChanged(block_, signal, a.cycle);
  settling_ = false;
  for (unsigned ch = 0; ch < 2; ++ch) {
    const uint32_t shift = ch * cr::kChannel2Shift;
    if (!((cr_ >> shift) & cr::DMAEN)) request(ch, false, a.cycle);
    // Enabling or disabling the channel, or its buffer, changes the pad.
    if (((old ^ cr_) >> shift) & (cr::EN | cr::BOFF)) drive(ch, a.cycle);
  }
}

void Dac::swtrigrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  for (unsigned ch = 0; ch < 2; ++ch) {
    const uint32_t bit = ch ? swtrigr::SWTRIG2 : swtrigr::SWTRIG1;
    if (!(written & bit)) continue;
    // SWTRIGx triggers only a channel that selects it, and is cleared once
    // DHR has reached DOR.
    if (field(ch, cr::TEN) && field(ch, cr::TSEL) >> cr::TSEL_POS == tsel::SOFTWARE) {
      trigger(ch, true, a.cycle);
    } else {
      swtrigr_ &= ~bit;
    }
  }
}

void Dac::dhrWritten(const RegisterAccess &a, uint32_t, uint32_t written) {
  // An APB register: a narrower store arrives widened to the whole word.
  const uint32_t low8 = (written & dhr::D8) << dhr::D8_POS, high8 = ((written >> dhr::kDual8Shift) & dhr::D8)
                                                                    << dhr::D8_POS;
  switch (a.offset) {
    case DHR12R1: holdingWritten(0, written, a.cycle); break;
    case DHR12L1: holdingWritten(0, written >> dhr::D12L_POS, a.cycle); break;
    case DHR8R1: holdingWritten(0, low8, a.cycle); break;
    case DHR12R2: holdingWritten(1, written, a.cycle); break;
    case DHR12L2: holdingWritten(1, written >> dhr::D12L_POS, a.cycle); break;
    case DHR8R2: holdingWritten(1, low8, a.cycle); break;
    case DHR12RD:
      holdingWritten(0, written, a.cycle);
      holdingWritten(1, written >> dhr::kDualShift, a.cycle);
      break;
    case DHR12LD:
      holdingWritten(0, written >> dhr::D12L_POS, a.cycle);
      holdingWritten(1, written >> (dhr::kDualShift + dhr::D12L_POS), a.cycle);
      break;
    case DHR8RD:
      holdingWritten(0, low8, a.cycle);
      holdingWritten(1, high8, a.cycle);
      break;
    default: break;
  }
}

uint32_t Dac::dhrRead(const RegisterAccess &a) {
  const uint32_t d1 = ch_[0].dhr, d2 = ch_[1].dhr;
  switch (a.offset) {
    case DHR12R1: return d1;
    case DHR12L1: return d1 << dhr::D12L_POS;
    case DHR8R1: return d1 >> dhr::D8_POS;
    case DHR12R2: return d2;
    case DHR12L2: return d2 << dhr::D12L_POS;
    case DHR8R2: return d2 >> dhr::D8_POS;
    case DHR12RD: return d1 | d2 << dhr::kDualShift;
    case DHR12LD: return (d1 | d2 << dhr::kDualShift) << dhr::D12L_POS;
    case DHR8RD: return d1 >> dhr::D8_POS | (d2 >> dhr::D8_POS) << dhr::kDual8Shift;
    default: return 0;
  }
}

}  // namespace

std::unique_ptr<Model> makeDac(const ModelArgs &args) { return makeModel<Dac>(args); }

}  // namespace boardsim
