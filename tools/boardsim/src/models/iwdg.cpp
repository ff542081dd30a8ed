// IWDG (RM0090, independent watchdog): a 12-bit down-counter on the LSI
// through a prescaler of 4 to 256, started by the key 0xCCCC, reloaded
// from RLR by 0xAAAA; 0x5555 opens PR and RLR to writes, whose updates
// take effect after a few LSI periods (PVU, RVU). When the counter reaches
// 0 the chip resets with RCC_CSR.IWDGRSTF. Once started it runs in stop and
// standby too, and nothing but a reset stops it.
//
// Simplified: the LSI is taken at its nominal 32 kHz (the datasheet's range
// is 17 to 47 kHz), and starting the watchdog does not show in RCC_CSR's
// LSION/LSIRDY (the hardware forces the LSI on without them). The counter
// counts from the cycle of the key; the reset comes at the cycle the count
// ends.
#include "models/timed_table_model.h"
#include "models/tick_clock.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { KR = 0x0, PR = 0x4, RLR = 0x8, SR = 0xC };

namespace kr {
constexpr uint32_t KEY = 0xFFFFu;  // bits 16..31 reserved
constexpr uint32_t kUnlock = 0x5555, kReload = 0xAAAA, kStart = 0xCCCC;
}  // namespace kr
namespace pr {
constexpr uint32_t PR = 7u << 0;  // bits 3..31 reserved
/// PR: log2 of the prescaler's division (4, 8, … 256; 110 and 111 both 256).
constexpr uint8_t kShift[8] = {2, 3, 4, 5, 6, 7, 8, 8};
}  // namespace pr
namespace rlr {
constexpr uint32_t RL = 0xFFFu;  // bits 12..31 reserved
}
namespace sr {
constexpr uint32_t PVU = 1u << 0, RVU = 1u << 1;
}

constexpr uint64_t kLsiHz = 32000;
// PR and RLR reach the watchdog's LSI domain after up to five LSI periods
// (RM0090, the IWDG status register).
constexpr uint64_t kUpdateTicks = 5;

class Iwdg : public TimedTableModel<Iwdg> {
 public:
  explicit Iwdg(const ModelArgs &args) : TimedTableModel(args), pr_(reg(PR)), rlr_(reg(RLR)), sr_(reg(SR)) { reset(); }

  void reset() override {
    TableModel::reset();
    running_ = unlocked_ = false;
    expires_ = update_done_ = kNever;
    counting_pr_ = 0;
    counting_rl_ = rlr::RL;
    clock_.restart(0);
  }
  void powerOnReset() override {
    // Time starts again from 0 at a power-on (Board::reset).
    last_cycle_ = 0;
    TimedTableModel::powerOnReset();
  }
  void clockChanged(uint64_t cycle) override {
    last_cycle_ = cycle;
    clock_.rebase(cycle, running_ ? kLsiHz : 0, host_.coreHz());
    reschedule();
  }
  void advance(uint64_t cycle) override {
    last_cycle_ = std::max(last_cycle_, cycle);
    if (cycle >= update_done_) {
      sr_ = 0;
      update_done_ = kNever;
      // The values reach the counter's domain: they count from the next
      // reload.
      counting_pr_ = pr_;
      counting_rl_ = rlr_;
    }
    if (cycle >= expires_) {
      expires_ = kNever;
      host_.requestSystemReset(ResetCause::IndependentWatchdog);
    }
  }
  uint64_t nextEvent() const override { return std::min(expires_, update_done_); }

 private:
  friend struct RegisterTable<Iwdg>;

  // The hooks run after the write has advanced the model to its cycle.
  void krWritten(const RegisterAccess &a, uint32_t, uint32_t) {
    switch (reg(KR) & kr::KEY) {
      case kr::kUnlock: unlocked_ = true; break;
      case kr::kStart:
        if (!running_) {
          running_ = true;
          clock_.rebase(a.cycle, kLsiHz, host_.coreHz());
        }
        reload();
        unlocked_ = false;
        break;
      case kr::kReload:
        reload();
        unlocked_ = false;
        break;
      default: unlocked_ = false; break;
    }
    reg(KR) = 0;  // write-only: reads 0
  }
  void protectedWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
    const uint32_t now = reg(a.offset);
    if (!unlocked_) {
      reg(a.offset) = old;  // the key 0x5555 opens them
      return;
    }
    if (now == old) return;
    sr_ |= a.offset == PR ? sr::PVU : sr::RVU;
    const uint64_t tick = clock_.running() ? clock_.ticksAt(a.cycle) : 0;
    // Without the watchdog running its LSI is off: the update lands once
    // it starts, counted here at the LSI's rate from now.
    update_done_ =
        clock_.running() ? clock_.cycleOfTick(tick + kUpdateTicks) : a.cycle + kUpdateTicks * host_.coreHz() / kLsiHz;
  }
  /// LSI ticks from a reload to 0: the counter starts from RL and reaches 0
  /// after RL + 1 prescaled ticks.
  uint64_t periodTicks() const { return (uint64_t{counting_rl_} + 1) << pr::kShift[counting_pr_ & pr::PR]; }
  void reload() {
    if (!running_) return;
    reload_tick_ = clock_.ticksAt(last_cycle_);
    expires_ = clock_.cycleOfTick(reload_tick_ + periodTicks());
  }
  void reschedule() {
    if (!running_ || expires_ == kNever) return;
    expires_ = clock_.cycleOfTick(reload_tick_ + periodTicks());
  }

  uint32_t &pr_, &rlr_, &sr_;
  TickClock clock_;
  bool running_ = false, unlocked_ = false;
  uint32_t counting_pr_ = 0, counting_rl_ = rlr::RL;  // the values the counter uses
  uint64_t reload_tick_ = 0;
  uint64_t expires_ = kNever, update_done_ = kNever;
  uint64_t last_cycle_ = 0;
};

}  // namespace

template <>
struct RegisterTable<Iwdg> {
  static constexpr Register<Iwdg> kRows[] = {
      Register<Iwdg>(KR, "KR").rw(kr::KEY).onWrite(&Iwdg::krWritten),
      Register<Iwdg>(PR, "PR").rw(pr::PR).onWrite(&Iwdg::protectedWritten),
      Register<Iwdg>(RLR, "RLR").reset(rlr::RL).rw(rlr::RL).onWrite(&Iwdg::protectedWritten),
      Register<Iwdg>(SR, "SR"),
  };
};

std::unique_ptr<Model> makeIwdg(const ModelArgs &args) { return makeModel<Iwdg>(args); }

}  // namespace boardsim
