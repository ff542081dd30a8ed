// Fixture for tests of units that touch registers: every test starts from
// the chip's reset state, with the GPIO layer's module settings at their
// start values and the access trace recording.
#ifndef TAMSEL_TEST_HOST_CHIP_H
#define TAMSEL_TEST_HOST_CHIP_H

#include <gtest/gtest.h>

#include <vector>

#include "STM32.h"

class HostChip : public ::testing::Test {
 protected:
  void SetUp() override {
    tamsel::host::reset();
    // The module settings outlive a test; start each from their defaults.
    _SetSpeed(Speed_Low);
    _SetPull(No_Pull);
    _SetTypeOut(Out_Normal);
    _SetEdge(false);
    tamsel::host::trace_enable(true);
  }
  void TearDown() override { tamsel::host::reset(); }

  static uint32_t addr(const volatile void *reg) { return tamsel::host::chip_address(reg); }

  // Pin `pin`'s field of `width` bits in a per-pin register value.
  static uint32_t field(uint32_t reg, uint32_t pin, uint32_t width) {
    return (reg >> (pin * width)) & ((1u << width) - 1u);
  }

  // The writes of the trace, in order, to registers within [first, last].
  static std::vector<tamsel::host::Access> writes_in(uint32_t first, uint32_t last) {
    std::vector<tamsel::host::Access> out;
    for (const auto &a : tamsel::host::trace_in(first, last)) {
      if (a.op == tamsel::host::Op::Write) {
        out.push_back(a);
      }
    }
    return out;
  }

  // Index in the trace of the first write to `reg` that satisfies `pred`;
  // -1 when there is none.
  template <typename Pred>
  static long first_write(const volatile void *reg, Pred pred) {
    const uint32_t a = addr(reg);
    const auto &t = tamsel::host::trace();
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].op == tamsel::host::Op::Write && t[i].address == a && pred(t[i].value)) {
        return static_cast<long>(i);
      }
    }
    return -1;
  }
};

#endif
