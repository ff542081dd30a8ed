// The serial driver on the simulated board at 168 MHz: baud-rate register
// and control bits after init, the transmit window of 60 bytes, the receive
// ring keeping the newest 64 and counting the bytes it drops, two ports at
// once and an overrun left pending with RXNE clear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_board.h"

using namespace board_test;

namespace {

constexpr uint64_t kFrameCycles = 10 * 656;  // 256000 baud from 84 MHz: BRR 20.5 x 16 bus clocks a bit

class SerialBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p);
    p.start168MHz();
  }
  uint32_t reg(uint32_t base, uint32_t offset) { return p.board->read32(base + offset); }
  Probe p;
};

TEST_F(SerialBoard, BaudRateRegister) {
  struct Case {
    uint32_t port, base, baud, brr;
  };
  for (const Case c : {Case{1, kUsart1, 256000, 0x148}, Case{2, kUsart2, 115200, 0x16C},
                       Case{1, kUsart1, 100962, 0x340}, Case{6, kUsart6, 9600, 0x222E}}) {
    p.call("probe_init", {c.port, c.baud});
    EXPECT_EQ(reg(c.base, kBrr), c.brr) << "port " << c.port << " at " << c.baud;
  }
}

TEST_F(SerialBoard, ControlBitsAfterInit) {
  p.call("probe_init", {1, 256000});
  EXPECT_EQ(reg(kUsart1, kCr1), 0x202Cu) << "UE, TE, RE, RXNEIE; TXEIE clear";
  EXPECT_EQ(p.board->read32(kNvicIser + 4) & (1u << 5), 1u << 5) << "NVIC line 37";
  EXPECT_EQ(p.board->read32(kRccApb2enr) & (1u << 4), 1u << 4) << "USART1 clock";
  EXPECT_EQ(p.call("probe_tx_finished", {1}), 1u);
}

TEST_F(SerialBoard, SixtyQueuedBytesMakeWriteWaitOneFrame) {
  p.call("probe_init", {1, 256000});
  const uint32_t written = p.call("probe_fill", {1, 59});
  ASSERT_EQ(p.call("probe_queued", {1}), 59u);
  const uint64_t at59 = p.cyclesOf("probe_write", {1, 'x'});
  EXPECT_LT(at59, 300u) << "five places free: no wait";
  ASSERT_EQ(p.call("probe_queued", {1}), 60u);
  const uint64_t at60 = p.cyclesOf("probe_write", {1, 'y'});
  EXPECT_GT(at60, 300u) << "four places free: waits for the handler";
  EXPECT_LE(at60, kFrameCycles + 300u);
  EXPECT_EQ(p.call("probe_queued", {1}), 60u) << "one byte out, one in";
  // Nothing is lost: every byte leaves, the last two in order.
  p.board->runUntilUartBytes(1, written + 2, 70 * kFrameCycles);
  const std::string sent = p.board->uartText(1);
  ASSERT_EQ(sent.size(), written + 2);
  EXPECT_EQ(sent.substr(written), "xy");
  p.board->runCycles(2 * kFrameCycles);
  EXPECT_EQ(p.call("probe_tx_finished", {1}), 1u);
}

TEST_F(SerialBoard, SeventyBytesReceivedLeaveTheLast64) {
  p.call("probe_init", {1, 256000});
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 70; ++i) bytes.push_back(static_cast<uint8_t>(0xB0 + i));
  p.board->scheduleRx({1, p.board->ms(), bytes});
  p.board->runUntilMs(p.board->ms() + 4.0);
  EXPECT_EQ(p.call("probe_waiting", {1}), 64u);
  for (int i = 6; i < 70; ++i) {
    ASSERT_EQ(static_cast<int32_t>(p.call("probe_read", {1})), 0xB0 + i) << i;
  }
  EXPECT_EQ(static_cast<int32_t>(p.call("probe_read", {1})), -1);
  EXPECT_EQ(p.call("probe_overruns", {1}), 0u);
  EXPECT_EQ(p.call("probe_dropped", {1}), 6u);
}

// A 200-byte burst with no read during it: the ring keeps the newest 64, and
// the other 136 are counted as dropped by the ring, none as lost by the port.
TEST_F(SerialBoard, BurstOf200WithoutAReadDrops136) {
  p.call("probe_init", {1, 256000});
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<uint8_t>(i));
  p.board->scheduleRx({1, p.board->ms(), bytes});
  p.board->runUntilMs(p.board->ms() + 201 * kFrameCycles / 168000.0);
  EXPECT_EQ(p.call("probe_dropped", {1}), 136u);
  EXPECT_EQ(p.call("probe_overruns", {1}), 0u);
  EXPECT_EQ(p.call("probe_waiting", {1}), 64u);
  EXPECT_EQ(static_cast<int32_t>(p.call("probe_read", {1})), 136);
  p.call("probe_init", {1, 256000});
  EXPECT_EQ(p.call("probe_dropped", {1}), 0u) << "init starts a new count";
}

TEST_F(SerialBoard, TwoPortsSendTheirOwnTextAtOnce) {
  p.call("probe_init", {1, 256000});
  p.call("probe_init", {6, 115200});
  const std::string a = "USART1 carries this line, and only this one.\r\n";
  const std::string b = "USART6 has a different text to send.\r\n";
  p.setText("probe_in_a", a);
  p.setText("probe_in_b", b);
  p.call("probe_two_ports", {1, 6});
  p.board->runUntilUartBytes(6, b.size(), 200'000'000);
  p.board->runUntilUartBytes(1, a.size(), 200'000'000);
  EXPECT_EQ(p.board->uartText(1), a);
  EXPECT_EQ(p.board->uartText(6), b);
  // And each receives its own bytes.
  p.board->scheduleRx({1, p.board->ms(), {'1'}});
  p.board->scheduleRx({6, p.board->ms(), {'6'}});
  p.board->runUntilMs(p.board->ms() + 1.0);
  EXPECT_EQ(static_cast<int32_t>(p.call("probe_read", {1})), '1');
  EXPECT_EQ(static_cast<int32_t>(p.call("probe_read", {6})), '6');
  EXPECT_EQ(static_cast<int32_t>(p.call("probe_read", {1})), -1);
}

// Two bytes arrive while the line is off: the second overruns. A read of DR
// alone (no SR read before it) takes the first and leaves ORE set with RXNE
// clear. Once the line is on again, the handler must clear ORE and count it,
// or the overrun interrupt would hold the core.
TEST_F(SerialBoard, OverrunWithRxneClearDoesNotHoldTheCore) {
  p.call("probe_init", {1, 256000});
  p.call("probe_line", {37, 0});
  p.board->scheduleRx({1, p.board->ms(), {0x11, 0x22}});
  p.board->runUntilMs(p.board->ms() + 0.2);
  EXPECT_EQ(p.board->read32(kUsart1 + kDr) & 0xFFu, 0x11u);
  ASSERT_EQ(reg(kUsart1, kSr) & 0x28u, 0x08u) << "ORE pending, RXNE clear";
  p.call("probe_line", {37, 1});
  const double before = p.board->ms();
  EXPECT_TRUE(test_support::callImage(*p.board, "probe_millis", {}, 1'000'000).has_value())
      << "thread mode runs again";
  p.board->runUntilMs(before + 2.0);
  EXPECT_EQ(p.board->activeException(), 0);
  EXPECT_EQ(reg(kUsart1, kSr) & 0x08u, 0u);
  EXPECT_EQ(p.call("probe_overruns", {1}), 1u);
  EXPECT_EQ(p.call("probe_waiting", {1}), 0u) << "the lost byte is not made up";
  // The port goes on receiving.
  p.board->scheduleRx({1, p.board->ms(), {0x33}});
  p.board->runUntilMs(p.board->ms() + 0.2);
  EXPECT_EQ(static_cast<int32_t>(p.call("probe_read", {1})), 0x33);
}

// Formatting where long is 32 bits: the two's-complement texts of the
// target, which the host tests can only check for the host's width.
TEST(PrintOnTarget, ThirtyTwoBitTexts) {
  Probe p;
  ASSERT_TRUE(p);
  struct Case {
    const char *probe;
    uint32_t value;
    int32_t base;
    std::string text;
  };
  const Case cases[] = {
      {"probe_format_int", 0xFFFFFFFFu, 16, "FFFFFFFF"},
      {"probe_format_long", 0xFFFFFFFFu, 16, "FFFFFFFF"},
      {"probe_format_long", 0xFFFFFFFFu, 2, std::string(32, '1')},
      {"probe_format_long", 0x80000000u, 10, "-2147483648"},
      {"probe_format_long", static_cast<uint32_t>(-5), 1, "4294967291"},
      {"probe_format_long", static_cast<uint32_t>(-5), 266, "4294967291"},
      {"probe_format_long", static_cast<uint32_t>(-255), 10, "-255"},
      {"probe_format_ulong", 0xFFFFFFFFu, 2, std::string(32, '1')},
      {"probe_format_ulong", 0xFFFFFFFFu, 10, "4294967295"},
      {"probe_format_int", 255, 16, "FF"},
  };
  for (const Case &c : cases) {
    const uint32_t n = p.call(c.probe, {c.value, static_cast<uint32_t>(c.base)});
    EXPECT_EQ(p.out(), c.text) << c.probe << " " << c.value << " base " << c.base;
    EXPECT_EQ(n, c.text.size()) << c.probe << " " << c.value;
  }
  // int_part is 32 bits: 4294967295.4 fits, 4294967295.5 rounds to 2^32.
  struct FloatCase {
    double value;
    int32_t digits;
    const char *text;
  };
  for (const FloatCase c : {FloatCase{4294967295.4, 0, "4294967295"}, FloatCase{4294967295.5, 0, "ovf"},
                            FloatCase{-4294967296.0, 2, "ovf"}, FloatCase{-2.5, 0, "-3"}, FloatCase{3.14159, 2, "3.14"}}) {
    uint64_t bits;
    std::memcpy(&bits, &c.value, sizeof bits);
    p.call("probe_format_double",
           {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(c.digits)});
    EXPECT_EQ(p.out(), c.text) << c.value;
  }
}

}  // namespace
