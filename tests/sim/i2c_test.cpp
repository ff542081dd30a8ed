// I2C1..I2C3 against RM0090's master sequences and a 24C32 EEPROM against
// its datasheet, on the i2c probe image at 16 MHz: a bus scan, the bit
// time from CCR, DUTY and TRISE, the one-, two- and N-byte reads, page
// writes and their write cycle, and what a line held from outside does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_board.h"

using namespace boardsim;
using bus_test::kHsiHz;

namespace {

constexpr uint32_t kTimeout = 0xFFFFFFFFu, kNack = 0xFFFFFFFEu;
namespace sr1 {
constexpr uint32_t ADDR = 1u << 1, BERR = 1u << 8, ARLO = 1u << 9, AF = 1u << 10;
}
namespace sr2 {
constexpr uint32_t MSL = 1u << 0, BUSY = 1u << 1;
}
namespace ccr {
constexpr uint32_t FS = 1u << 15, DUTY = 1u << 14;
}
constexpr uint32_t kStandard100k = 80, kRiseCovered = 17;  // CCR and TRISE for 100 kHz at 16 MHz (1000 ns + 1)
constexpr Pin kScl{1, 6}, kSda{1, 7};
constexpr uint32_t kCyccnt = 0xE0001004;

BoardOptions withEeprom(uint8_t address = 0x50) {
  BoardOptions o;
  o.buses.attached.push_back(I2cAttachment{1, "eeprom24c32", address});
  return o;
}

class I2c : public bus_test::BusTest {
 protected:
  void open(BoardOptions options = withEeprom()) {
    boot("i2c.elf", std::move(options));
    f("i2c_open", {kStandard100k, kRiseCovered, 16});
  }
  std::vector<uint8_t> buf(size_t n) { return bytes("g_buf", n); }
  // The core's cycle of a CYCCNT value read by the image.
  uint64_t cycleOf(uint32_t cyccnt) { return board->cycles() - (board->read32(kCyccnt) - cyccnt); }
  // What ee_write writes.
  static std::vector<uint8_t> pattern(uint32_t n, uint8_t seed) { return bus_test::pattern(n, seed, 3); }
};

TEST_F(I2c, AScanIsAcknowledgedAtTheEepromAloneAndNeverTimesOut) {
  for (uint8_t address : {0x50, 0x53, 0x57}) {
    SCOPED_TRACE(address);
    open(withEeprom(address));
    EXPECT_EQ(f("scan"), 1u);
    const std::vector<uint8_t> found = bytes("g_found", 128);
    for (unsigned a = 0x08; a <= 0x77; ++a) EXPECT_EQ(found[a], a == address ? 1 : 0) << "address " << a;
  }
}

TEST_F(I2c, ABitTakesTheTimeCcrDutyAndTriseGive) {
  // RM0090, I2C_CCR: standard mode Thigh = Tlow = CCR x TPCLK1; fast mode
  // Tlow = 2 CCR, Thigh = CCR, or with DUTY Tlow = 16 CCR, Thigh = 9 CCR.
  // The board's SCL rises in 250 ns (4 PCLK1 periods at 16 MHz); TRISE - 1
  // periods of it count into the high time, the rest lengthens it. The
  // address byte is nine bits from the DR write to ADDR.
  struct Case {
    uint32_t ccr, trise, bit;
  };
  const Case cases[] = {
      {kStandard100k, kRiseCovered, 160},    // 100 kHz
      {kStandard100k, 2, 160 + 3},           // the reset TRISE: 3 cycles of the rise uncovered
      {ccr::FS | 13, 6, 39},                 // 410 kHz
      {ccr::FS | ccr::DUTY | 2, 6, 50},      // 320 kHz
      {ccr::FS | ccr::DUTY | 2, 1, 50 + 4},  // TRISE 1 covers nothing of the rise
      {2, kRiseCovered, 4 * 2},              // CCR below the standard mode's 4: as 4
  };
  open();
  for (const Case &c : cases) {
    SCOPED_TRACE("CCR " + std::to_string(c.ccr) + " TRISE " + std::to_string(c.trise));
    f("i2c_open", {c.ccr, c.trise, 16});
    const uint32_t written = f("start_no_wait", {0x50 << 1});
    EXPECT_TRUE(f("finish_address") & sr1::ADDR);
    const uint32_t took = board->read32(kCyccnt) - board->read32(*board->symbol("g_dr_cycle"));
    (void)written;
    EXPECT_GE(took, 9 * c.bit);
    EXPECT_LE(took, 9 * c.bit + 40) << "the address byte and the call's return";
    f("stop");
  }
}

TEST_F(I2c, APageWriteIsPolledByAcknowledgeAndReadsBack) {
  open();
  EXPECT_EQ(f("ee_write", {0x50, 0x0120, 16, 0x40}), 0u);
  // The 24C32 acknowledges nothing during its 5 ms write cycle.
  const double cycle_ms = f("ee_poll", {0x50}) / kHsiHz * 1e3;
  EXPECT_GE(cycle_ms, 5.0 - 0.2);  // the STOP came a little before the first poll
  EXPECT_LE(cycle_ms, 5.0 + 0.3);  // the last refused poll's length
  EXPECT_EQ(f("ee_read", {0x50, 0x0120, 16}), 0u);
  EXPECT_EQ(buf(16), pattern(16, 0x40));
}

TEST_F(I2c, APageWriteWrapsInsideItsPage) {
  open();
  // 8 bytes from the page's 28th: 28..31, then 0..3 of the same page.
  EXPECT_EQ(f("ee_write", {0x50, 0x0040 + 28, 8, 0x10}), 0u);
  f("ee_poll", {0x50});
  EXPECT_EQ(f("ee_read", {0x50, 0x0040, 32}), 0u);
  const std::vector<uint8_t> page = buf(32), p = pattern(8, 0x10);
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 28, page.end()), std::vector<uint8_t>(p.begin(), p.begin() + 4));
  EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 4), std::vector<uint8_t>(p.begin() + 4, p.end()));
  EXPECT_EQ(page[4], 0xFF);
  EXPECT_EQ(f("ee_read", {0x50, 0x0060, 1}), 0u);
  EXPECT_EQ(buf(1)[0], 0xFF) << "the next page untouched";
}

TEST_F(I2c, ReadsOfOneTwoAndMoreBytesTakeExactlyTheirBytes) {
  // The manual's sequences for one byte, two (POS) and N: each byte comes
  // in, and the last is not acknowledged, so the EEPROM's address counter
  // stands right after it: the next byte read is the one that follows.
  open();
  EXPECT_EQ(f("ee_write", {0x50, 0x0200, 32, 0x01}), 0u);
  f("ee_poll", {0x50});
  const std::vector<uint8_t> data = pattern(32, 0x01);
  uint32_t at = 0;
  for (uint32_t n : {1u, 2u, 3u, 5u, 1u, 2u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(f("ee_read", {0x50, 0x0200 + at, n}), 0u);
    EXPECT_EQ(buf(n), std::vector<uint8_t>(data.begin() + at, data.begin() + at + n));
    EXPECT_EQ(f("receive", {0x50, 1}), 0u) << "a current-address read";
    EXPECT_EQ(buf(1)[0], data[at + n]) << "the counter after the last byte";
    at += n + 1;
  }
}

TEST_F(I2c, ADmaReadWithLastLeavesTheLastByteUnacknowledged) {
  // DMA1 stream 0 channel 1 (I2C1_RX) with LAST: EOT_1 makes the last
  // byte's acknowledge a NACK, so the EEPROM stops there and its counter
  // stands right after it.
  open();
  EXPECT_EQ(f("ee_write", {0x50, 0x0300, 32, 0x07}), 0u);
  f("ee_poll", {0x50});
  const std::vector<uint8_t> data = pattern(32, 0x07);
  for (uint32_t n : {2u, 7u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(f("ee_read_dma", {0x50, 0x0300, n}), 0u);
    EXPECT_EQ(buf(n), std::vector<uint8_t>(data.begin(), data.begin() + n));
    EXPECT_EQ(f("receive", {0x50, 1}), 0u);
    EXPECT_EQ(buf(1)[0], data[n]);
  }
}

TEST_F(I2c, SdaHeldLowKeepsTheBusBusyUntilItIsReleased) {
  // BUSY follows a line held low; a START waits for the bus to be free and
  // goes out once it is.
  BoardOptions o = withEeprom();
  o.pin_events.push_back(PinEvent{kSda, PinEvent::DriveLow, 1.0});
  open(o);
  board->runUntilMs(1.5);
  EXPECT_TRUE(f("i2c_sr2") & sr2::BUSY);
  EXPECT_EQ(f("start", {0x50 << 1}), kTimeout);
  EXPECT_FALSE(f("i2c_sr2") & sr2::MSL);
  ASSERT_TRUE(board->schedulePin(PinEvent{kSda, PinEvent::Release, board->ms()}));
  board->runCycles(1000);
  EXPECT_TRUE(f("i2c_sr2") & sr2::MSL) << "the START waiting went out";
}

TEST_F(I2c, ALineForcedInsideAByteIsArbitrationLostOrABusError) {
  // The address 0x50 + W is 1010 0000: SDA pulled low from inside bit 0's
  // low half loses arbitration at that bit's sample (ARLO: the block turns
  // slave); a low pulse inside bit 1's high half, a 0 the master sends,
  // is a misplaced START and STOP (BERR) and costs no arbitration.
  struct Case {
    uint32_t from, to;  // cycles after the address's DR write (a bit: 160)
    uint32_t flags;
    bool master_after;
  };
  const Case cases[] = {{20, 1000, sr1::ARLO, false}, {270, 300, sr1::BERR, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from);
    open();
    const uint32_t written = f("start_no_wait", {0x50 << 1});
    const uint64_t at = cycleOf(written);
    ASSERT_TRUE(board->schedulePinAtCycle(PinEvent{kSda, PinEvent::DriveLow, 0}, at + c.from));
    ASSERT_TRUE(board->schedulePinAtCycle(PinEvent{kSda, PinEvent::Release, 0}, at + c.to));
    const uint32_t sr = f("finish_address");
    EXPECT_EQ(sr & (sr1::ARLO | sr1::BERR), c.flags);
    EXPECT_EQ((f("i2c_sr2") & sr2::MSL) != 0, c.master_after);
    f("i2c_clear_errors");
    EXPECT_EQ(f("i2c_sr1") & (sr1::ARLO | sr1::BERR), 0u) << "rc_w0";
  }
}

TEST_F(I2c, TheEventAndErrorInterruptsFollowTheirFlags) {
  // I2C1_EV is IRQ 31, I2C1_ER IRQ 32: pending while ITEVTEN and an event
  // flag (SB here), while ITERREN and an error flag (AF), each alone.
  open();
  constexpr uint32_t kIspr0 = 0xE000E200, kIspr1 = 0xE000E204, kIcpr0 = 0xE000E280, kIcpr1 = 0xE000E284;
  constexpr uint32_t kCr1 = 0x40005400, kPe = 1u << 0, kStart = 1u << 8;
  f("i2c_write_cr2", {16u | (1u << 9)});  // FREQ 16, ITEVTEN
  board->write32(kCr1, kPe | kStart);
  board->runCycles(2000);  // the START's time: SB
  EXPECT_TRUE(board->read32(kIspr0) & (1u << 31)) << "the event line";
  EXPECT_FALSE(board->read32(kIspr1) & 1u);
  f("i2c_open", {kStandard100k, kRiseCovered, 16});  // PE = 0 clears SB (RM0090), then on again
  f("i2c_write_cr2", {16u | (1u << 8)});             // ITERREN
  board->write32(kIcpr0, 1u << 31);
  board->write32(kIcpr1, 1u);
  EXPECT_EQ(f("start", {0x21 << 1}), kNack);
  EXPECT_TRUE(board->read32(kIspr1) & 1u) << "the error line";
  EXPECT_FALSE(board->read32(kIspr0) & (1u << 31)) << "SB without ITEVTEN";
  f("stop");
}

TEST_F(I2c, NoDeviceAnswersOnAnotherBusOrOtherPins) {
  // The EEPROM sits on I2C1's PB6/PB7; wired elsewhere by the options,
  // I2C1 on PB6/PB7 reaches nothing and gets AF.
  BoardOptions o = withEeprom();
  o.buses.i2c[0] = I2cWiring{Pin{1, 8}, Pin{1, 9}};
  o.pin_events.push_back(PinEvent{kScl, PinEvent::PullUp, 0});
  o.pin_events.push_back(PinEvent{kSda, PinEvent::PullUp, 0});
  open(o);
  EXPECT_EQ(f("start", {0x50 << 1}), kNack);
}

}  // namespace
