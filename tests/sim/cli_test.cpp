// The command line of `boardsim`: options, pin ranges, RX and script files.
#include <gtest/gtest.h>

#include <set>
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
  for (const Case &c :
       {Case{"PC13", true, 2, 13}, Case{"pa0", true, 0, 0}, Case{"PI15", true, 8, 15}, Case{"PJ0", false, 0, 0},
        Case{"PC16", false, 0, 0}, Case{"PC", false, 0, 0}, Case{"PC1x", false, 0, 0}, Case{"C13", false, 0, 0}}) {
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
  ASSERT_TRUE(parse({"--no-crystal", "--pll-no-lock", "--seed", "7", "--pull", "PC8-11=up@12.5", "--drive", "PC9=low",
                     "--until-ms", "3000", "--until-bytes", "USART1=30", "image.elf"},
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

TEST(CommandLine, PressBecomesPressAndItsEnd) {
  CliConfig c;
  std::string e;
  ASSERT_TRUE(parse({"--press", "PA0@100-250,400-450", "--press", "PB1@5-6=high", "x.elf"}, &c, &e)) << e;
  ASSERT_EQ(c.board.pin_events.size(), 6u);
  EXPECT_EQ(c.board.pin_events[0].kind, PinEvent::PressLow);
  EXPECT_EQ(c.board.pin_events[1].kind, PinEvent::PressLowEnd);
  EXPECT_DOUBLE_EQ(c.board.pin_events[1].at_ms, 250.0);
  EXPECT_DOUBLE_EQ(c.board.pin_events[2].at_ms, 400.0);
  EXPECT_EQ(c.board.pin_events[4].kind, PinEvent::PressHigh);
  EXPECT_EQ(c.board.pin_events[5].kind, PinEvent::PressHighEnd);
}

TEST(CommandLine, PinsAndTheirLog) {
  CliConfig c;
  std::string e;
  ASSERT_TRUE(parse({"--pins", "PC6,PC8-9", "--pins-log", "pins.log", "x.elf"}, &c, &e)) << e;
  EXPECT_EQ(c.pins, (std::vector<Pin>{Pin{2, 6}, Pin{2, 8}, Pin{2, 9}}));
  EXPECT_EQ(c.pins_log, "pins.log");
}

TEST(CommandLine, BadInputIsRefusedWithAReason) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--drive", "PC9=up", "x.elf"},
                                        {"--pull", "PC9=high", "x.elf"},
                                        {"--drive", "PZ9=low", "x.elf"},
                                        {"--until-ms", "-3", "x.elf"},
                                        {"--until-ms", "abc", "x.elf"},
                                        {"--until-bytes", "USART9=3", "x.elf"},
                                        {"--hse-hz", "100", "x.elf"},
                                        {"--press", "PA0@5-2", "x.elf"},
                                        {"--serial", "SPI1", "x.elf"},
                                        {"--frobnicate", "x.elf"},
                                        {"--until-ms"},
                                        {},
                                        {"a.elf", "b.elf"},
                                        {"--rx", "USART1=/no/such/file", "x.elf"},
                                        {"--pins", "PC13", "--pins-log", "", "x.elf"},
                                        {"--pins", "PC13", "x.elf", "--pins-log"},
                                        {"--pins-log", "pins.log", "x.elf"}}) {
    CliConfig c;
    std::string e;
    EXPECT_FALSE(parse(args, &c, &e)) << (args.empty() ? "(none)" : args[0]);
    EXPECT_FALSE(e.empty());
  }
}

// --help is made from the option table: each option starts a line with its
// argument and its text follows; the parser takes every name and alias the
// table has (a flag refuses a value, the others ask for one); no line is
// wider than 79 columns.
TEST(CommandLine, HelpShowsTheTable) {
  const std::string help = usageText();
  const FileReader no_files = [](const std::string &, std::string *text, std::string *) {
    text->clear();
    return true;
  };
  std::set<std::string> names;
  for (const OptionInfo &o : commandLineOptions()) {
    EXPECT_TRUE(names.insert(o.name).second) << o.name << " is in the table twice";
    EXPECT_EQ(std::string(o.name).rfind("--", 0), 0u) << o.name;
    std::string head = std::string(o.alias ? std::string(o.alias) + ", " : "") + o.name;
    if (*o.argument) head += (o.value == OptionValue::kJoined ? "" : " ") + std::string(o.argument);
    const size_t at = help.find("\n  " + head + " ");
    const size_t alone = help.find("\n  " + head + "\n");
    ASSERT_TRUE(at != std::string::npos || alone != std::string::npos) << head;
    std::string first_word = o.help;
    first_word = first_word.substr(0, first_word.find_first_of(" \t\n"));
    const size_t text_at = help.find_first_not_of(" \n", std::min(at, alone) + 3 + head.size());
    EXPECT_EQ(help.compare(text_at, first_word.size(), first_word), 0) << head << ": its text does not follow it";
    for (const char *name : {o.name, o.alias}) {
      if (!name) continue;
      CliConfig c;
      OptionSetter setter(&c, no_files);
      std::string e;
      if (o.value == OptionValue::kNone) {
        EXPECT_FALSE(setter.apply(name, std::string("x"), &e)) << name;
        EXPECT_NE(e.find("takes no value"), std::string::npos) << name << ": " << e;
        EXPECT_TRUE(setter.apply(name, std::nullopt, &e)) << name << ": " << e;
      } else if (o.value == OptionValue::kNext) {
        EXPECT_FALSE(setter.apply(name, std::nullopt, &e)) << name;
        EXPECT_NE(e.find("needs a value"), std::string::npos) << name << ": " << e;
      } else {
        EXPECT_TRUE(setter.apply(name, std::nullopt, &e)) << name << ": " << e;
      }
    }
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  CliConfig c;
  OptionSetter setter(&c, no_files);
  std::string e;
  EXPECT_FALSE(setter.apply("--no-such-option", std::nullopt, &e));
  EXPECT_NE(e.find("unknown option --no-such-option"), std::string::npos) << e;
}

// Options applied one by one (as a scenario's board settings are) keep the
// command line's rules: a refused value changes nothing, a single-valued
// option keeps its first value, and the checks between options wait for
// finish().
TEST(CommandLine, OptionsOneByOne) {
  CliConfig c;
  OptionSetter setter(&c);
  std::string e;
  ASSERT_TRUE(setter.apply("--seed", std::string("7"), &e)) << e;
  ASSERT_TRUE(setter.apply("--pins", std::string("PC6"), &e)) << e;
  EXPECT_FALSE(setter.apply("--pins", std::string("PC7,PZ1"), &e));
  EXPECT_EQ(c.pins, (std::vector<Pin>{Pin{2, 6}})) << "PC7 kept from a refused value";
  EXPECT_FALSE(setter.apply("--seed", std::string("8"), &e));
  EXPECT_NE(e.find("--seed 8: given twice (first 7)"), std::string::npos) << e;
  EXPECT_EQ(c.board.seed, 7u);
  EXPECT_TRUE(setter.apply("--seed", std::string("7"), &e)) << "the same value again: " << e;
  ASSERT_TRUE(setter.apply("--no-crystal", std::nullopt, &e)) << e;
  ASSERT_TRUE(setter.apply("--hse-hz", std::string("12000000"), &e)) << e;
  EXPECT_FALSE(setter.finish(&e));
  EXPECT_NE(e.find("--no-crystal and --hse-hz"), std::string::npos) << e;
  EXPECT_FALSE(setter.setImage("", &e));
  ASSERT_TRUE(setter.setImage("x.elf", &e)) << e;
  EXPECT_FALSE(setter.setImage("y.elf", &e));
  EXPECT_NE(e.find("more than one image"), std::string::npos) << e;
}

TEST(CommandLine, GdbServerAddress) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    const char *host;
    uint16_t port;
    bool end_on_disconnect;
  } cases[] = {
      {{"--gdb"}, true, "127.0.0.1", 3333, false},
      {{"--gdb=4444"}, true, "127.0.0.1", 4444, false},
      {{"--gdb=0"}, true, "127.0.0.1", 0, false},
      {{"--gdb=0.0.0.0:1234", "--gdb-end-on-disconnect"}, true, "0.0.0.0", 1234, true},
      {{"--gdb=localhost:7"}, true, "127.0.0.1", 7, false},
      {{"--gdb=4444", "--gdb=4444"}, true, "127.0.0.1", 4444, false},
      {{"--gdb="}, false, "", 0, false},
      {{"--gdb=65536"}, false, "", 0, false},
      {{"--gdb=host:1"}, false, "", 0, false},
      {{"--gdb=1:"}, false, "", 0, false},
      {{"--gdb=1", "--gdb=2"}, false, "", 0, false},       // two different places
      {{"--gdb-end-on-disconnect"}, false, "", 0, false},  // nothing to disconnect from
      {{"--gdb", "--realtime"}, false, "", 0, false},      // halts and the wall clock
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("x.elf");
    CliConfig config;
    std::string e;
    ASSERT_EQ(parse(args, &config, &e), c.ok) << args[0] << ": " << e;
    if (!c.ok) {
      EXPECT_FALSE(e.empty());
      continue;
    }
    EXPECT_TRUE(config.gdb);
    EXPECT_EQ(config.gdb_host, c.host);
    EXPECT_EQ(config.gdb_port, c.port);
    EXPECT_EQ(config.gdb_end_on_disconnect, c.end_on_disconnect);
  }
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
  EXPECT_EQ(out[0].kind, PinEvent::PressLow);
  EXPECT_EQ(out[1].kind, PinEvent::PressLowEnd);
  EXPECT_DOUBLE_EQ(out[1].at_ms, 60.0);
  EXPECT_EQ(out[2].kind, PinEvent::PullDown);
  EXPECT_EQ(out[6].kind, PinEvent::Release);
  std::istringstream bad("10 wiggle PA0 1\n");
  EXPECT_FALSE(parseScriptFile(bad, &out, &e));
}

// Each wrong part of a pin name is named: the port letter, the pin number,
// the shape of the name, the order and the port of a range.
TEST(PinNames, MessagesSayWhichPartIsWrong) {
  struct Case {
    const char *text;
    const char *message;
  };
  for (const Case &c : {Case{"PC16", "no pin 16 in PC16"}, Case{"PZ1", "no port Z in PZ1"}, Case{"PJ0", "no port J"},
                        Case{"PC11-8", "PC11-8 runs backwards"}, Case{"PC8-PD2", "PC8-PD2 spans two ports"},
                        Case{"PC8-16", "no pin 16 in PC8-16"}, Case{"C13", "not a pin name"},
                        Case{"PC1x", "not a pin name"}, Case{"", "an empty pin name"}, Case{"PC8-", "not a pin range"},
                        Case{"P\x01"
                             "3",
                             "not a pin name"}}) {
    std::string why;
    EXPECT_TRUE(Pin::parseRange(c.text, &why).empty()) << c.text;
    EXPECT_NE(why.find(c.message), std::string::npos) << c.text << ": " << why;
    for (char ch : why) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << c.text << ": raw byte in " << why;
  }
}

// Options that contradict each other are refused in either order.
TEST(CommandLine, ContradictionsAreRefusedWhateverTheOrder) {
  struct Case {
    std::vector<std::string> first, second;
    const char *message;
  };
  const Case cases[] = {
      {{"--no-crystal"}, {"--hse-hz", "12000000"}, "--no-crystal and --hse-hz"},
      {{"--no-crystal"}, {"--hse-startup-cycles", "10"}, "--no-crystal and --hse-startup-cycles"},
      {{"--pll-no-lock"}, {"--pll-lock-cycles", "5"}, "--pll-no-lock and --pll-lock-cycles"},
      {{"--until-symbol", "main"}, {"--until-bytes", "USART1=3"}, "--until-symbol and --until-bytes"},
      {{"--drive", "PC9=high"}, {"--drive", "PC8-11=low"}, "PC9 is driven"},
      {{"--pull", "PC9=up@5"}, {"--pull", "PC9=down@5"}, "PC9 is pulled"},
      {{"--press", "PA0@1-3"}, {"--press", "PA0@2-4=high"}, "PA0 is pressed low and high"},
      {{"--pins-log", "p.log"}, {"--vcd", "p.log", "--pins", "PC1"}, "both write p.log"},
  };
  for (const Case &c : cases)
    for (bool swapped : {false, true}) {
      std::vector<std::string> args = swapped ? c.second : c.first;
      const std::vector<std::string> &other = swapped ? c.first : c.second;
      args.insert(args.end(), other.begin(), other.end());
      args.push_back("x.elf");
      CliConfig config;
      std::string e;
      EXPECT_FALSE(parse(args, &config, &e)) << args[0] << " " << args[1];
      EXPECT_NE(e.find(c.message), std::string::npos) << args[0] << ": " << e;
    }
}

// What the board accepts as a sequence is not a contradiction.
TEST(CommandLine, SequencesAndRepeatsThatAgreeAreAccepted) {
  CliConfig c;
  std::string e;
  EXPECT_TRUE(
      parse({"--drive", "PC9=high", "--drive", "PC9=low@5", "--drive", "PC8-11=high", "--press", "PA0@1-3,2-4",
             "--press", "PA0@4-5=high", "--pull", "PA0=up", "--pull", "PA0=up", "--pins", "PC6,PC6,PC5-6", "x.elf"},
            &c, &e))
      << e;
  EXPECT_EQ(c.pins, (std::vector<Pin>{Pin{2, 6}, Pin{2, 5}})) << "each pin logged once";
}

// The files --rx and --script name come through the reader (the fuzz
// target gives its own); standard input is read once.
TEST(CommandLine, FilesComeThroughTheReader) {
  std::vector<std::string> asked;
  const FileReader reader = [&](const std::string &path, std::string *text, std::string *) {
    asked.push_back(path);
    *text = path == "rx.txt" ? "1 41\n" : path == "script.txt" ? "2 drive PC1 high\n" : "";
    return true;
  };
  CliConfig c;
  std::string e;
  ASSERT_TRUE(parseCommandLine({"boardsim", "--rx", "USART2=rx.txt", "--script", "script.txt", "--rx", "3=-", "x.elf"},
                               &c, &e, reader))
      << e;
  EXPECT_EQ(asked, (std::vector<std::string>{"rx.txt", "script.txt", "-"}));
  ASSERT_EQ(c.board.rx.size(), 1u);
  EXPECT_EQ(c.board.rx[0].port, 2);
  ASSERT_EQ(c.board.pin_events.size(), 1u);
  EXPECT_EQ(c.inputs, (std::vector<std::string>{"rx.txt", "script.txt", "-"}));
  CliConfig twice;
  EXPECT_FALSE(parseCommandLine({"boardsim", "--rx", "1=-", "--script", "-", "x.elf"}, &twice, &e, reader));
  EXPECT_NE(e.find("standard input is already read"), std::string::npos) << e;
}

// The analog options: the sources, the supplies, the temperature and the
// ADC's errors as the board takes them.
TEST(CommandLine, AnalogOptions) {
  const FileReader reader = [](const std::string &path, std::string *text, std::string *) {
    *text = path == "wave.txt" ? "0 0\n2.5 1.5V # ramp\n2.5 3.0\n" : "";
    return true;
  };
  CliConfig c;
  std::string e;
  ASSERT_TRUE(
      parseCommandLine({"boardsim", "--analog", "PA1=1.65", "--analog", "PC5=2V", "--analog", "PB0=wave.txt", "--vdda",
                        "3.0", "--vbat", "2.5", "--temperature", "-10", "--adc-error", "1.5,-2,0.5", "x.elf"},
                       &c, &e, reader))
      << e;
  ASSERT_EQ(c.board.analog.size(), 3u);
  EXPECT_TRUE(c.board.analog[0].pin == (Pin{0, 1}));
  ASSERT_EQ(c.board.analog[0].points.size(), 1u);
  EXPECT_DOUBLE_EQ(c.board.analog[0].points[0].volts, 1.65);
  EXPECT_DOUBLE_EQ(c.board.analog[1].points[0].volts, 2.0);
  ASSERT_EQ(c.board.analog[2].points.size(), 3u);
  EXPECT_DOUBLE_EQ(c.board.analog[2].points[1].at_ms, 2.5);
  EXPECT_DOUBLE_EQ(c.board.analog[2].points[1].volts, 1.5);
  EXPECT_DOUBLE_EQ(c.board.analog[2].points[2].volts, 3.0);
  EXPECT_DOUBLE_EQ(c.board.vdda, 3.0);
  EXPECT_DOUBLE_EQ(c.board.vbat, 2.5);
  EXPECT_DOUBLE_EQ(c.board.temperature_c, -10);
  EXPECT_DOUBLE_EQ(c.board.adc_errors.offset_lsb, 1.5);
  EXPECT_DOUBLE_EQ(c.board.adc_errors.gain_lsb, -2);
  EXPECT_DOUBLE_EQ(c.board.adc_errors.noise_lsb, 0.5);
  EXPECT_EQ(c.inputs, (std::vector<std::string>{"wave.txt"}));
}

TEST(CommandLine, BadAnalogOptionsSayWhatIsWrong) {
  const FileReader reader = [](const std::string &path, std::string *text, std::string *why) {
    if (path == "missing.txt") {
      *why = "cannot open missing.txt";
      return false;
    }
    *text = path == "high.txt" ? "0 1\n4 3.2\n" : path == "late.txt" ? "5 1\n4 1\n" : "# none\n";
    return true;
  };
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"--analog", "PB5=1"}, "PB5 has no analog function: the analog pins are PA0-PA7, PB0, PB1, PC0-PC5"},
      {{"--analog", "PA1=3.4"}, "3.4 V is above VDDA, 3.3 V (--vdda sets it)"},
      {{"--vdda", "3", "--analog", "PA1=3.2"}, "3.2 V is above VDDA, 3 V"},
      {{"--analog", "PA1=3.2", "--vdda", "3"}, "3.2 V is above VDDA, 3 V"},  // whatever the order
      {{"--vdda", "3", "--analog", "PA1=high.txt"}, "PA1=high.txt: 3.2 V at 4 ms is above VDDA"},
      {{"--analog", "PA1=-0.1"}, "below 0 V"},
      {{"--analog", "PA1=3.7"}, "above 3.6 V, the largest VDDA"},
      {{"--analog", "PA1=1.2x"}, "'1.2x' is not a voltage"},
      {{"--analog", "PA1"}, "expected PIN=VOLTS or PIN=FILE"},
      {{"--analog", "PA1=1", "--analog", "PA1=2"}, "PA1 has a source already"},
      {{"--analog", "PA1=missing.txt"}, "cannot open missing.txt"},
      {{"--analog", "PA1=late.txt"}, "late.txt: line 2: the points go back in time: 4 ms after 5 ms"},
      {{"--analog", "PA1=none.txt"}, "none.txt holds no point"},
      {{"--vdda", "1.7"}, "VDDA is 1.8 to 3.6 V"},
      {{"--vbat", "3.7V"}, "VBAT is 1.65 to 3.6 V"},
      {{"--temperature", "-41"}, "-40 to 125 degrees Celsius"},
      {{"--adc-error", "1,2"}, "three numbers"},
      {{"--adc-error", "1,2,-1"}, "the noise is 0 to 100 LSB RMS"},
      {{"--adc-error", "101,0,0"}, "the offset is -100 to 100 LSB"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args{"boardsim"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("x.elf");
    CliConfig config;
    std::string e;
    EXPECT_FALSE(parseCommandLine(args, &config, &e, reader)) << c.args[0] << " " << c.args[1];
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}

TEST(AnalogFile, PointsInTimeOrderOrTheLineThatIsWrong) {
  struct Case {
    const char *text;
    size_t points;
    const char *error;
  };
  const Case cases[] = {
      {"0 0\n1.5 3.3\n", 2, ""},
      {"# a comment\n\n0 1 # the start\n10 1\n10 2\n", 3, ""},  // a step at 10 ms
      {"0 1 2\n", 0, "line 1: unexpected '2' after the voltage"},
      {"0\n", 0, "line 1: expected 'MS VOLTS'"},
      {"x 1\n", 0, "line 1: expected a time in ms first"},
      {"0 1\n-1 1\n", 0, "line 2: expected a time in ms first: a time cannot be negative"},
      {"0 1\n1 3.61\n", 0, "line 2: above 3.6 V"},
      {"0 1\n2 1\n1 1\n", 0, "line 3: the points go back in time"},
  };
  for (const Case &c : cases) {
    std::istringstream in(c.text);
    std::vector<AnalogPoint> points;
    std::string e;
    const bool ok = parseAnalogFile(in, &points, &e);
    EXPECT_EQ(ok, !*c.error) << c.text;
    if (ok) {
      EXPECT_EQ(points.size(), c.points) << c.text;
    } else {
      EXPECT_NE(e.find(c.error), std::string::npos) << c.text << ": " << e;
    }
  }
}

TEST(RxFile, CommentsAfterTheItemsAndHashesInStrings) {
  std::istringstream in("1 41 42 # A and B\n2 \"#1\" 43#\n3 44\t# tab before\n");
  std::vector<RxBurst> out;
  std::string e;
  ASSERT_FALSE(parseRxFile(in, 1, &out, &e)) << "a comment starts a word";
  EXPECT_NE(e.find("line 2: hex bytes need two digits each: '43#'"), std::string::npos) << e;
  std::istringstream good("1 41 42 # A and B\n2 \"#1\" 43 #\n3 44\t# tab before\n");
  out.clear();
  ASSERT_TRUE(parseRxFile(good, 1, &out, &e)) << e;
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0x41, 0x42}));
  EXPECT_EQ(out[1].bytes, (std::vector<uint8_t>{'#', '1', 0x43}));
  EXPECT_EQ(out[2].bytes, (std::vector<uint8_t>{0x44}));
}

// A binary file, an overlong line and bytes outside ASCII: the line is
// named, the bytes are not echoed.
TEST(RxFile, BadTextIsNamedByLineWithoutItsBytes) {
  struct Case {
    std::string text;
    const char *message;
  };
  const Case cases[] = {
      {std::string("0 41\n\x7F"
                   "ELF\x01\x01\x01\0\0\n",
                   10),
       "line 2: not text (control byte 0x7F at column 1)"},
      {"0 41\n1 4\r1\n", "line 2: not text (control byte 0x0D at column 4)"},
      {"0 41\n0 " + std::string(70000, '4') + "\n", "line 2: longer than 65536 bytes"},
      {"0 \xC3\xA9\n", "line 1: not hexadecimal: '\\xC3\\xA9'"},
      {"\xFF 41\n", "line 1: expected a time in ms first: '\\xFF' is not a time"},
  };
  for (const Case &c : cases) {
    std::istringstream in(c.text);
    std::vector<RxBurst> out;
    std::string e;
    EXPECT_FALSE(parseRxFile(in, 1, &out, &e)) << c.message;
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
    for (char ch : e) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "raw byte in: " << e;
  }
}

TEST(ScriptFile, CommentsAfterTheWordsButNoOtherTrailingWords) {
  std::istringstream good("10 press PA0 50 # the button\n20 drive PC13 high\t#\n");
  std::vector<PinEvent> out;
  std::string e;
  ASSERT_TRUE(parseScriptFile(good, &out, &e)) << e;
  EXPECT_EQ(out.size(), 3u);
  struct Case {
    const char *text;
    const char *message;
  };
  for (const Case &c :
       {Case{"10 drive PC13 high low\n", "line 1: unexpected 'low' after the value"},
        Case{"10 press PA0 50 ms\n", "unexpected 'ms'"}, Case{"10 press PA0\n", "expected 'MS"},
        Case{"10 press PA0 0\n", "a press lasts more than 0 ms"}, Case{"10 wiggle PA0 1\n", "unknown action 'wiggle'"},
        Case{"10 drive PC16 high\n", "no pin 16"}, Case{"-1 drive PC1 high\n", "cannot be negative"},
        Case{"10 pull PC1 high\n", "a pull is up, down or none, got 'high'"}}) {
    std::istringstream in(c.text);
    out.clear();
    EXPECT_FALSE(parseScriptFile(in, &out, &e)) << c.text;
    EXPECT_NE(e.find(c.message), std::string::npos) << c.text << ": " << e;
  }
}

}  // namespace
