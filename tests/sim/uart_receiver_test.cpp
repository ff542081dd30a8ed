// The receiving terminal of `boardsim --baud`: a receiver at its own rate
// on the TX line rebuilt from the frames a port sent. Frames are made here
// at chosen rates; the command is run on an image whose port runs at
// 302158 baud where 115200 was meant (uart::init before the clock set-up).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "boardsim/cli.h"
#include "boardsim/uart_receiver.h"
#include "run_command.h"

using namespace boardsim;

namespace {

constexpr uint64_t kPs = 1'000'000'000'000ull;

// The frames of `text` sent at `baud`, 8N1, from `start_ps` on, `gap_ps`
// of idle line between them (0: back to back).
std::vector<UartByte> frames(const std::string &text, double baud, uint64_t start_ps, uint64_t gap_ps = 0,
                             uint8_t stop_half_bits = 2) {
  std::vector<UartByte> v;
  const double bit_ps = static_cast<double>(kPs) / baud;
  uint64_t t = start_ps;
  for (const char c : text) {
    UartByte b;
    b.byte = static_cast<uint8_t>(c);
    b.time_ps = t;
    b.end_ps = t + static_cast<uint64_t>((9.0 + stop_half_bits / 2.0) * bit_ps + 0.5);
    b.stop_half_bits = stop_half_bits;
    v.push_back(b);
    t = b.end_ps + gap_ps;
  }
  return v;
}

struct Decoded {
  std::string text;  // the bytes, a framing error as '~'
  int framing_errors = 0;
  std::vector<uint64_t> times;
};

// Feeds every frame, then ends the line.
Decoded receive(const std::vector<UartByte> &sent, uint32_t baud) {
  UartReceiver rx(baud);
  std::vector<UartReceiver::Byte> all;
  for (const UartByte &f : sent)
    for (const auto &b : rx.frame(f)) all.push_back(b);
  for (const auto &b : rx.finish()) all.push_back(b);
  Decoded d;
  for (const auto &b : all) {
    d.text.push_back(b.framing_error ? '~' : static_cast<char>(b.byte));
    d.framing_errors += b.framing_error ? 1 : 0;
    d.times.push_back(b.time_ps);
  }
  return d;
}

const std::string kText = "The quick brown fox\r\n\x00\xFF\x55\xAA";

// Within a few per cent a receiver resynchronises on every start bit and
// reads the text exactly, back to back or with idle line between frames.
TEST(UartReceiver, RatesCloseEnoughGiveTheExactText) {
  struct Case {
    const char *name;
    double sent;
    uint64_t gap_ps;
    uint8_t stop_half_bits;
  };
  for (const Case c :
       {Case{"the same rate", 115200, 0, 2}, Case{"2 % fast", 115200 * 1.02, 0, 2},
        Case{"2 % slow", 115200 * 0.98, 0, 2}, Case{"2 % fast, idle between", 115200 * 1.02, 3'000'000, 2},
        Case{"2 % slow, idle between", 115200 * 0.98, 3'000'000, 2}, Case{"two stop bits", 115200, 0, 4},
        Case{"the real 115384.6 of BRR 0x16C", 115384.62, 0, 2}}) {
    const Decoded d = receive(frames(kText, c.sent, 1'000'000, c.gap_ps, c.stop_half_bits), 115200);
    EXPECT_EQ(d.text, kText) << c.name;
    EXPECT_EQ(d.framing_errors, 0) << c.name;
  }
}

// A port at 302158 baud (2.6 times too fast) read at 115200: each received
// byte spans two or three frames, so the text is gone and stop bits fall on
// low data bits.
TEST(UartReceiver, ThreeHundredKilobaudAt115200IsGarbageWithFramingErrors) {
  const std::string text = "early init\r\n";
  const Decoded d = receive(frames(text, 302158, 1'000'000), 115200);
  EXPECT_NE(d.text, text);
  EXPECT_LT(d.text.size(), text.size()) << "fewer, longer bytes";
  EXPECT_GT(d.framing_errors, 0);
  EXPECT_EQ(d.text.find("early"), std::string::npos);
}

// A slow port read fast: 0x01 at 9600 baud is a low start bit, a high bit
// and seven low ones, each 12 of the receiver's bits long. The start bit
// reads as 0x00 with a low stop bit; the receiver then waits for the line to
// fall again, which it does once, after the high bit: a second 0x00 with a
// low stop bit; the long low run after it has no falling edge.
TEST(UartReceiver, NineThousandSixHundredAt115200) {
  const Decoded d = receive(frames("\x01", 9600, 0), 115200);
  EXPECT_EQ(d.text, "~~");
  EXPECT_EQ(d.framing_errors, 2);
}

// The bits are sampled in the middle of the receiver's bit times: a byte's
// time is its stop-bit sample, 9.5 bit times after its start edge.
TEST(UartReceiver, ByteTimeIsTheStopBitSample) {
  const Decoded d = receive(frames("AB", 115200, 5'000'000), 115200);
  ASSERT_EQ(d.times.size(), 2u);
  const double bit = static_cast<double>(kPs) / 115200;
  EXPECT_NEAR(static_cast<double>(d.times[0]), 5'000'000 + 9.5 * bit, 2.0);
  EXPECT_NEAR(static_cast<double>(d.times[1]), 5'000'000 + 19.5 * bit, 2.0);
}

// A byte comes out only once the line is known up to its stop-bit sample:
// the sample may fall after the end of the last frame (here half a stop bit
// at a rate 1 % fast), where the line is idle only once the board says that
// nothing else started.
TEST(UartReceiver, WaitsUntilTheLineIsKnown) {
  const auto sent = frames("U", 115200 * 1.01, 0, 0, 1);
  UartReceiver rx(115200);
  const uint64_t sample = 19 * kPs / (2 * 115200);
  ASSERT_GT(sample, sent[0].end_ps) << "the stop sample lies after the frame";
  EXPECT_TRUE(rx.frame(sent[0]).empty());
  EXPECT_TRUE(rx.advanceTo(sample).empty()) << "not known at the sample itself";
  const auto got = rx.advanceTo(sample + 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].byte, 'U');
  EXPECT_FALSE(got[0].framing_error);
}

// The terminals pass other ports' bytes as sent, show a framing error as
// U+FFFD in UTF-8, and warn once per port whose rate is off.
TEST(SerialTerminals, MarksFramingErrorsAndWarnsOnce) {
  SerialTerminals terms({{2, 115200}}, nullptr);
  std::string port1, port2;
  const auto out = terms.wrap(
      [&](int port, const UartByte &b) { (port == 1 ? port1 : port2).push_back(static_cast<char>(b.byte)); });
  for (const UartByte &f : frames("hi", 9600, 0)) out(1, f);
  for (const UartByte &f : frames("early init\r\n", 302158, 0)) out(2, f);
  terms.finish();
  EXPECT_EQ(port1, "hi") << "no receiver: as sent";
  EXPECT_NE(port2.find(SerialTerminals::kFramingMark), std::string::npos);
  ASSERT_EQ(terms.warnings().size(), 1u);
  EXPECT_NE(terms.warnings()[0].find("USART2 sends at 302158 baud"), std::string::npos) << terms.warnings()[0];
  EXPECT_NE(terms.warnings()[0].find("115200"), std::string::npos);

  SerialTerminals exact({{2, 115200}}, nullptr);
  std::string text;
  const auto out2 = exact.wrap([&](int, const UartByte &b) { text.push_back(static_cast<char>(b.byte)); });
  for (const UartByte &f : frames("ok\r\n", 115384.62, 0)) out2(2, f);
  exact.finish();
  EXPECT_EQ(text, "ok\r\n");
  EXPECT_TRUE(exact.warnings().empty()) << "0.16 % apart";
}

TEST(SerialTerminals, BaudOption) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int port;
    uint32_t baud;
  };
  for (const Case &c : {Case{{"--baud", "USART2=115200"}, true, 2, 115200}, Case{{"--baud", "6=300"}, true, 6, 300},
                        Case{{"--baud", "USART2"}, false, 0, 0}, Case{{"--baud", "USART7=9600"}, false, 0, 0},
                        Case{{"--baud", "USART2=0"}, false, 0, 0}, Case{{"--baud", "USART2=fast"}, false, 0, 0},
                        Case{{"--baud", "USART2=20000001"}, false, 0, 0}, Case{{"--baud"}, false, 0, 0}}) {
    std::vector<std::string> args = {"boardsim"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("image.elf");
    CliConfig cfg;
    std::string error;
    const bool ok = parseCommandLine(args, &cfg, &error);
    EXPECT_EQ(ok, c.ok) << c.args.back() << ": " << error;
    if (ok) {
      ASSERT_EQ(cfg.baud.size(), 1u);
      EXPECT_EQ(cfg.baud[0].first, c.port);
      EXPECT_EQ(cfg.baud[0].second, c.baud);
    } else {
      EXPECT_NE(error.find("--baud"), std::string::npos) << error;
    }
  }
}

using test_support::CommandResult;

// The command with the options every run here shares, then `more`.
CommandResult run(const std::vector<std::string> &more) {
  std::vector<std::string> argv{BOARDSIM_COMMAND, "--until-ms", "5", "--serial", "USART1=none", "--serial", "USART2=-"};
  argv.insert(argv.end(), more.begin(), more.end());
  return test_support::runCommand(argv);
}

// The image that starts USART2 before raising the clock: at 115200 the
// terminal shows marks and the command warns; at the port's real rate the
// text is exact; without --baud it is exact as ever.
TEST(BaudOption, WrongRateShowsGarbageRightRateTheText) {
  const std::string image = TAMSEL_FIRMWARE_DIR "/tests/board/images/early_uart/early_uart.elf";

  const CommandResult wrong = run({"--baud", "USART2=115200", image});
  EXPECT_EQ(wrong.status, 0) << wrong.err;
  EXPECT_NE(wrong.out.find(SerialTerminals::kFramingMark), std::string::npos) << wrong.out;
  EXPECT_EQ(wrong.out.find("init"), std::string::npos) << wrong.out;
  EXPECT_NE(wrong.err.find("USART2 sends at 302158 baud, but --baud receives it at 115200"), std::string::npos)
      << wrong.err;

  const CommandResult right = run({"--baud", "USART2=302158", image});
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(right.out, "early init\r\n");
  EXPECT_EQ(right.err, "");

  const CommandResult exact = run({image});
  EXPECT_EQ(exact.out, "early init\r\n");
  EXPECT_EQ(exact.err, "");
}

}  // namespace
