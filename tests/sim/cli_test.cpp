// The command line of `boardsim`: options, pin ranges, RX and script files.
#include <gtest/gtest.h>

#include <sstream>

#include "boardsim/cli.h"

using namespace boardsim;

namespace {

bool parse(std::vector<std::string> args, CliConfig *c, std::string *error) {
  args.insert(args.begin(), "boardsim");
  return parseCommandLine(args, c, error);
}

TEST(PinNames, ParseAndPrint) {
  struct Case {
    const char *text;
    bool ok;
    uint8_t port, index;
  };
  for (const Case &c : {Case{"PC13", true, 2, 13}, Case{"pa0", true, 0, 0}, Case{"PI15", true, 8, 15},
                        Case{"PJ0", false, 0, 0}, Case{"PC16", false, 0, 0}, Case{"PC", false, 0, 0},
                        Case{"PC1x", false, 0, 0}, Case{"C13", false, 0, 0}}) {
    auto p = Pin::parse(c.text);
    ASSERT_EQ(p.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p->port, c.port) << c.text;
      EXPECT_EQ(p->index, c.index) << c.text;
    }
  }
  EXPECT_EQ((Pin{2, 13}.name()), "PC13");
}

TEST(PinNames, Ranges) {
  EXPECT_EQ(Pin::parseRange("PC8-11").size(), 4u);
  EXPECT_EQ(Pin::parseRange("PC8-PC11").size(), 4u);
  EXPECT_EQ(Pin::parseRange("PC9").size(), 1u);
  EXPECT_TRUE(Pin::parseRange("PC11-8").empty());
  EXPECT_TRUE(Pin::parseRange("PC8-PD11").empty());
  EXPECT_TRUE(Pin::parseRange("PC8-16").empty());
}

TEST(PortNames, ParseAndPrint) {
  EXPECT_EQ(parseUart("USART1"), 1);
  EXPECT_EQ(parseUart("uart4"), 4);
  EXPECT_EQ(parseUart("6"), 6);
  EXPECT_EQ(parseUart("USART7"), 0);
  EXPECT_EQ(parseUart("0"), 0);
  EXPECT_EQ(parseUart("SPI1"), 0);
  EXPECT_EQ(uartName(5), "UART5");
}

TEST(CommandLine, BoardOptions) {
  CliConfig c;
  std::string e;
  ASSERT_TRUE(parse({"--no-crystal", "--pll-no-lock", "--seed", "7", "--pull", "PC8-11=up@12.5", "--drive",
                     "PC9=low", "--until-ms", "3000", "--until-bytes", "USART1=30", "image.elf"},
                    &c, &e))
      << e;
  EXPECT_FALSE(c.board.hse_hz.has_value());
  EXPECT_TRUE(c.board.pll_never_locks);
  EXPECT_EQ(c.board.seed, 7u);
  ASSERT_EQ(c.board.pin_events.size(), 5u);
  EXPECT_EQ(c.board.pin_events[0].kind, PinEvent::PullUp);
  EXPECT_DOUBLE_EQ(c.board.pin_events[3].at_ms, 12.5);
  EXPECT_EQ(c.board.pin_events[4].kind, PinEvent::DriveLow);
  EXPECT_DOUBLE_EQ(c.board.pin_events[4].at_ms, 0.0);
  EXPECT_EQ(*c.until_ms, 3000.0);
  EXPECT_EQ(c.until_bytes_port, 1);
  EXPECT_EQ(c.until_bytes, 30u);
  EXPECT_EQ(c.image, "image.elf");
}

TEST(CommandLine, PressBecomesDriveAndRelease) {
  CliConfig c;
  std::string e;
  ASSERT_TRUE(parse({"--press", "PA0@100-250,400-450", "x.elf"}, &c, &e)) << e;
  ASSERT_EQ(c.board.pin_events.size(), 4u);
  EXPECT_EQ(c.board.pin_events[0].kind, PinEvent::DriveLow);
  EXPECT_EQ(c.board.pin_events[1].kind, PinEvent::Release);
  EXPECT_DOUBLE_EQ(c.board.pin_events[1].at_ms, 250.0);
  EXPECT_DOUBLE_EQ(c.board.pin_events[2].at_ms, 400.0);
}

TEST(CommandLine, PinsAndTheirLog) {
  CliConfig c;
  std::string e;
  ASSERT_TRUE(parse({"--pins", "PC6,PC8-9", "--pins-log", "pins.log", "x.elf"}, &c, &e)) << e;
  EXPECT_EQ(c.pins, (std::vector<Pin>{Pin{2, 6}, Pin{2, 8}, Pin{2, 9}}));
  EXPECT_EQ(c.pins_log, "pins.log");
}

TEST(CommandLine, BadInputIsRefusedWithAReason) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--drive", "PC9=up", "x.elf"}, {"--pull", "PC9=high", "x.elf"},
        {"--drive", "PZ9=low", "x.elf"}, {"--until-ms", "-3", "x.elf"}, {"--until-ms", "abc", "x.elf"},
        {"--until-bytes", "USART9=3", "x.elf"}, {"--hse-hz", "100", "x.elf"}, {"--press", "PA0@5-2", "x.elf"},
        {"--serial", "SPI1", "x.elf"}, {"--frobnicate", "x.elf"}, {"--until-ms"}, {}, {"a.elf", "b.elf"},
        {"--rx", "USART1=/no/such/file", "x.elf"}, {"--pins", "PC13", "--pins-log", "", "x.elf"},
        {"--pins", "PC13", "x.elf", "--pins-log"}, {"--pins-log", "pins.log", "x.elf"}}) {
    CliConfig c;
    std::string e;
    EXPECT_FALSE(parse(args, &c, &e)) << (args.empty() ? "(none)" : args[0]);
    EXPECT_FALSE(e.empty());
  }
}

TEST(CommandLine, HelpNamesEveryOption) {
  const std::string help = usageText();
  for (const char *opt : {"--until-ms", "--until-bytes", "--until-symbol", "--keep-running", "--serial",
                          "--timestamps", "--rx", "--hse-hz", "--no-crystal", "--hse-startup-cycles",
                          "--pll-lock-cycles", "--pll-no-lock", "--drive", "--pull", "--press", "--script",
                          "--seed", "--pins", "--pins-log", "--vcd", "--trace", "--stats", "--realtime"})
    EXPECT_NE(help.find(opt), std::string::npos) << opt;
}

TEST(RxFile, TimesHexAndStrings) {
  std::istringstream in("# comment\n\n1.5 48 65 6C6C 6F\n  20 \"a\\r\\n\\x7F\\\"\"\n");
  std::vector<RxBurst> out;
  std::string e;
  ASSERT_TRUE(parseRxFile(in, 2, &out, &e)) << e;
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].port, 2);
  EXPECT_DOUBLE_EQ(out[0].at_ms, 1.5);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{'H', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(out[1].bytes, (std::vector<uint8_t>{'a', '\r', '\n', 0x7F, '"'}));
}

TEST(RxFile, MalformedLinesNameTheLine) {
  for (const char *text : {"x 41\n", "1 4\n", "1 4G\n", "1 \"open\n", "1 \"\\q\"\n"}) {
    std::istringstream in(std::string("0 41\n") + text);
    std::vector<RxBurst> out;
    std::string e;
    EXPECT_FALSE(parseRxFile(in, 1, &out, &e)) << text;
    EXPECT_NE(e.find("line 2"), std::string::npos) << e;
  }
}

TEST(ScriptFile, DrivesPullsAndPresses) {
  std::istringstream in("# button\n10 press PA0 50\n100 pull PC8-11 down\n200 drive PC13 none\n");
  std::vector<PinEvent> out;
  std::string e;
  ASSERT_TRUE(parseScriptFile(in, &out, &e)) << e;
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0].kind, PinEvent::DriveLow);
  EXPECT_DOUBLE_EQ(out[1].at_ms, 60.0);
  EXPECT_EQ(out[2].kind, PinEvent::PullDown);
  EXPECT_EQ(out[6].kind, PinEvent::Release);
  std::istringstream bad("10 wiggle PA0 1\n");
  EXPECT_FALSE(parseScriptFile(bad, &out, &e));
}

}  // namespace
