// A little behaviour for the host register map, for the clock and timer
// tests: the RCC ready flags and the clock-switch status follow their enable
// bits, and the SysTick counter counts down in model cycles that advance by
// a fixed step at every read of VAL or CTRL (a stand-in for the cost of one
// poll), reloading from LOAD, with COUNTFLAG and a pending flag in ICSR.
#ifndef TAMSEL_TEST_CORE_MODEL_H
#define TAMSEL_TEST_CORE_MODEL_H

#include <cstdint>
#include <functional>

#include "STM32.h"

class CoreModel {
 public:
  // RCC
  bool crystal = true;    // HSERDY follows HSEON
  bool pll_locks = true;  // PLLRDY follows PLLON
  unsigned cr_reads = 0;  // reads of RCC->CR

  // SysTick
  uint32_t cycles_per_read = 7;
  uint64_t now = 0;  // model cycles
  // Answer of SCB->ICSR's pending-SysTick bit; may be replaced.
  std::function<bool()> systick_pending = [] { return false; };
  // Called after each store to a register, with the chip address.
  std::function<void(uint32_t, uint32_t)> on_store;

  void install() {
    tamsel::host::set_read_hook([this](uint32_t a, uint32_t &v) { return read(a, v); });
    tamsel::host::set_write_hook([this](uint32_t a, uint32_t v) { written(a, v); });
  }

  // Counter value now, as the chip would show it.
  uint32_t value() const {
    const uint64_t load = SysTick->LOAD.peek();
    const uint64_t d = now - written_at_;
    if (d == 0) {
      return 0;
    }
    return static_cast<uint32_t>(load - ((d - 1) % (load + 1)));
  }

  // Times the counter has reached 0 since VAL was last written.
  uint64_t wraps() const { return enabled() ? (now - written_at_) / (uint64_t{SysTick->LOAD.peek()} + 1) : 0; }

 private:
  static constexpr uint32_t kCr = RCC_BASE + 0x00;
  static constexpr uint32_t kCfgr = RCC_BASE + 0x08;
  static constexpr uint32_t kCtrl = SysTick_BASE + 0x00;
  static constexpr uint32_t kVal = SysTick_BASE + 0x08;
  static constexpr uint32_t kIcsr = SCB_BASE + 0x04;

  uint64_t written_at_ = 0;
  uint64_t wraps_seen_ = 0;

  bool enabled() const { return (SysTick->CTRL.peek() & SysTick_CTRL_ENABLE_Msk) != 0; }

  bool read(uint32_t a, uint32_t &v) {
    switch (a) {
      case kCr:
        ++cr_reads;
        if (crystal && (v & RCC_CR_HSEON)) v |= RCC_CR_HSERDY;
        if (pll_locks && (v & RCC_CR_PLLON)) v |= RCC_CR_PLLRDY;
        return true;
      case kCfgr: v = (v & ~RCC_CFGR_SWS_Msk) | ((v & RCC_CFGR_SW_Msk) << 2); return true;
      case kVal:
        now += cycles_per_read;
        v = enabled() ? value() : 0;
        return true;
      case kCtrl: {
        now += cycles_per_read;
        if (wraps() > wraps_seen_) {
          v |= SysTick_CTRL_COUNTFLAG_Msk;
        }
        wraps_seen_ = wraps();
        return true;
      }
      case kIcsr:
        if (systick_pending()) v |= 1u << 26;
        return true;
      default: return false;
    }
  }

  void written(uint32_t a, uint32_t v) {
    if (a == kCr) {
      RCC->CR.poke(v & ~(RCC_CR_HSERDY | RCC_CR_PLLRDY));  // read-only flags
    } else if (a == kCfgr) {
      RCC->CFGR.poke(v & ~RCC_CFGR_SWS_Msk);
    } else if (a == kVal) {
      written_at_ = now;
      wraps_seen_ = 0;
      SysTick->VAL.poke(0);
    }
    if (on_store) {
      on_store(a, v);
    }
  }
};

#endif
