// WWDG (RM0090, window watchdog): a 7-bit down-counter (CR.T) on PCLK1 /
// 4096 / 2^WDGTB, started by WDGA (which only a reset clears). The chip
// resets with RCC_CSR.WWDGRSTF when T6 clears (the counter passes from 0x40
// to 0x3F) or when CR is written while the counter is above the window
// (CFR.W); the early wake-up interrupt (EWI, IRQ 0) comes when the counter
// reaches 0x40. The count runs from the cycle of each refresh, and is
// re-based when the bus clock changes.
#include "models/timed_table_model.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { CR = 0x0, CFR = 0x4, SR = 0x8 };

namespace cr {
constexpr uint32_t T = 0x7Fu, T6 = 1u << 6, WDGA = 1u << 7;  // bits 8..31 reserved
constexpr uint32_t RESET = T;
}  // namespace cr
namespace cfr {
constexpr uint32_t W = 0x7Fu, WDGTB_POS = 7, WDGTB = 3u << WDGTB_POS, EWI = 1u << 9;  // bits 10..31 reserved
constexpr uint32_t WRITABLE = W | WDGTB | EWI;
constexpr uint32_t RESET = W;
}  // namespace cfr
namespace sr {
constexpr uint32_t EWIF = 1u << 0;  // rc_w0
}

constexpr uint64_t kBaseDivider = 4096;  // PCLK1 / 4096 before the prescaler

class Wwdg : public TimedTableModel<Wwdg> {
 public:
  explicit Wwdg(const ModelArgs &args) : TimedTableModel(args), cr_(reg(CR)), cfr_(reg(CFR)), sr_(reg(SR)) { reset(); }

  void reset() override {
    TableModel::reset();
    rebase(last_cycle_, cr::RESET);
  }
  void powerOnReset() override {
    // Time starts again from 0 at a power-on (Board::reset).
    last_cycle_ = 0;
    TimedTableModel::powerOnReset();
  }
  void advance(uint64_t cycle) override {
    last_cycle_ = std::max(last_cycle_, cycle);
    if (!(cr_ & cr::WDGA)) return;
    const uint32_t count = countAt(cycle);
    cr_ = (cr_ & ~cr::T) | (count & cr::T);
    // EWIF is set once, as the counter reaches 0x40.
    if (count <= cr::T6 && !ewi_done_) {
      ewi_done_ = true;
      sr_ |= sr::EWIF;
    }
    if (count < cr::T6) expire();
  }
  uint64_t nextEvent() const override {
    if (!(cr_ & cr::WDGA)) return kNever;
    // The early wake-up at 0x40, then the reset at 0x3F.
    const uint32_t target = ewi_done_ ? cr::T6 - 1 : cr::T6;
    if (base_count_ < target) return base_cycle_;
    return base_cycle_ + uint64_t{base_count_ - target} * tickCycles();
  }
  void clockChanged(uint64_t cycle) override {
    // Re-based on the new PCLK1: the count so far stands.
    if (!(cr_ & cr::WDGA)) return;
    advance(cycle);
    rebase(cycle, cr_ & cr::T);
  }
  /// WWDG: the early wake-up interrupt.
  bool irqLevel(unsigned) const override { return (sr_ & sr::EWIF) && (cfr_ & cfr::EWI); }

 private:
  friend struct RegisterTable<Wwdg>;

  uint64_t tickCycles() const {
    return (kBaseDivider << ((cfr_ & cfr::WDGTB) >> cfr::WDGTB_POS)) << host_.clockShift(Bus::Apb1);
  }
  uint32_t countAt(uint64_t cycle) const {
    const uint64_t ticks = cycle > base_cycle_ ? (cycle - base_cycle_) / tickCycles() : 0;
    return ticks >= base_count_ ? 0 : static_cast<uint32_t>(base_count_ - ticks);
  }
  void rebase(uint64_t cycle, uint32_t count) {
    base_cycle_ = cycle;
    base_count_ = count;
    ewi_done_ = count <= cr::T6;
  }
  void crWritten(const RegisterAccess &a, uint32_t old, uint32_t written) {
    // WDGA is set by software only; a reset alone clears it.
    if (old & cr::WDGA) cr_ |= cr::WDGA;
    const bool running = old & cr::WDGA;
    // A refresh while the counter is above the window resets the chip.
    if (running && (old & cr::T) > (cfr_ & cfr::W)) {
      expire();
      return;
    }
    (void)written;
    if (cr_ & cr::WDGA) rebase(a.cycle, cr_ & cr::T);
    // Writing T with T6 clear resets at once (RM0090: the counter must be
    // written above 0x3F).
    if ((cr_ & cr::WDGA) && !(cr_ & cr::T6)) expire();
  }
  /// The chip resets with WWDGRSTF; the watchdog does nothing further until
  /// the reset.
  void expire() {
    host_.requestSystemReset(ResetCause::WindowWatchdog);
    cr_ &= ~cr::WDGA;
  }
  void cfrWritten(const RegisterAccess &a, uint32_t, uint32_t) {
    // A new prescaler counts from here.
    if (cr_ & cr::WDGA) rebase(a.cycle, cr_ & cr::T);
  }

  uint32_t &cr_, &cfr_, &sr_;
  uint64_t base_cycle_ = 0;
  uint32_t base_count_ = cr::RESET;
  bool ewi_done_ = false;  // EWIF has been set since the last refresh
  uint64_t last_cycle_ = 0;
};

}  // namespace

template <>
struct RegisterTable<Wwdg> {
  static constexpr Register<Wwdg> kRows[] = {
      Register<Wwdg>(CR, "CR").reset(cr::RESET).rw(cr::T | cr::WDGA).onWrite(&Wwdg::crWritten),
      Register<Wwdg>(CFR, "CFR").reset(cfr::RESET).rw(cfr::WRITABLE).onWrite(&Wwdg::cfrWritten),
      Register<Wwdg>(SR, "SR").w0c(sr::EWIF),
  };
};

std::unique_ptr<Model> makeWwdg(const ModelArgs &args) { return makeModel<Wwdg>(args); }

}  // namespace boardsim
