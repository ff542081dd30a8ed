// Scenario files refused before anything runs, each at the line and column
// of what is wrong, with a message that says what.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardsim/scenario.h"
#include "scenario_files.h"

namespace {

using namespace scenario_test;

struct Case {
  const char *what;
  std::string text;  // after the name and image lines (lines 1 and 2)
  int line, column;
  const char *message;  // found in the error's message
};

const std::vector<Case> kCases = {
    {"an unknown step", "steps:\n  - frobnicate: {}\n", 4, 5, "unknown step 'frobnicate' (wait-serial,"},
    {"a value of the wrong type", "steps:\n  - delay: {for: [1, 2]}\n", 4, 18, "for: expected a text"},
    {"a missing field", "steps:\n  - set-pin: {pin: PA0}\n", 4, 5, "missing 'level'"},
    {"a timeout of zero", "steps:\n  - wait-serial: {port: USART1, text: x, timeout: 0}\n", 4, 51, "a time of zero"},
    {"a port that does not exist", "steps:\n  - wait-serial: {port: USART7, text: x}\n", 4, 25,
     "no serial port 'USART7'"},
    {"a pin that does not exist", "steps:\n  - expect-pin: {pin: PJ3, level: high}\n", 4, 23, "not a pin"},
    {"a key the board lacks", "steps:\n  - press: {key: K2}\n", 4, 18, "no key 'K2'"},
    {"a level that is neither", "steps:\n  - set-pin: {pin: PA0, level: up}\n", 4, 32, "high or low"},
    {"an unknown key of a step", "steps:\n  - delay: {for: 5ms, four: 5ms}\n", 4, 29, "unknown key 'four'"},
    {"a time without a unit it knows", "steps:\n  - delay: 5 minutes\n", 4, 12, "is not a time"},
    {"both text and regex", "steps:\n  - wait-serial: {port: 1, text: a, regex: b}\n", 4, 44, "not both"},
    {"a regular expression that is not one", "steps:\n  - wait-serial: {port: 1, regex: 'a('}\n", 4, 35,
     "not a regular expression"},
    {"a step of two keys", "steps:\n  - delay: 5ms\n    reset: {}\n", 4, 5, "a step is a map of one key"},
    {"a touch off the panel", "steps:\n  - touch: {x: 240, y: 160}\n", 4, 16, "above the largest value, 239"},
    {"an analog voltage on a pin without an analog function", "steps:\n  - set-analog: {pin: PB5, volts: 1.5}\n", 4, 23,
     "PB5 has no analog function"},
    {"an analog voltage below zero", "steps:\n  - set-analog: {pin: PA1, volts: -1}\n", 4, 35, "0 to VDDA"},
    {"a byte above 255", "steps:\n  - write-serial: {port: 1, bytes: [0x68, 256]}\n", 4, 43, "a byte is 0 to 255"},
    {"a symbol the image lacks", "steps:\n  - expect-symbol: {symbol: g_nothing, value: 1}\n", 4, 29, "no 'g_nothing'"},
    {"a function taken for a variable", "steps:\n  - expect-symbol: {symbol: main, value: 1}\n", 4, 29,
     "not a variable"},
    {"a variable taken for a function", "steps:\n  - wait-symbol: {symbol: g_pings}\n", 4, 27, "not a function"},
    {"an expectation too wide for its size", "steps:\n  - expect-memory: {address: 0x20000000, size: 1, value: 256}\n",
     4, 58, "does not fit in 1 bytes"},
    {"a picture that cannot be read", "steps:\n  - expect-screen: {file: no-such.png}\n", 4, 27, "no-such.png"},
    {"no steps", "steps: []\n", 3, 8, "expected a list of steps"},
    {"a key twice", "steps:\n  - delay: 5ms\nsteps:\n  - delay: 6ms\n", 5, 1, "'steps' given twice"},
    {"an unknown top-level key", "stepz:\n  - delay: 5ms\n", 3, 1, "unknown key 'stepz'"},
    {"broken YAML", "steps:\n  - delay: {for: 5ms\n", 5, 1, "not a YAML document"},
    {"an option the command line lacks", "board:\n  frobnicate: 3\nsteps:\n  - delay: 5ms\n", 4, 3,
     "unknown option --frobnicate"},
    {"a bad value of an option", "board:\n  seed: seven\nsteps:\n  - delay: 5ms\n", 4, 9, "--seed seven"},
    {"a flag given a value", "board:\n  no-crystal: 5\nsteps:\n  - delay: 5ms\n", 4, 15, "takes no value"},
    {"a stop condition of the command", "board:\n  until-ms: 50\nsteps:\n  - delay: 5ms\n", 3, 1,
     "the steps say how long"},
    {"output to standard output", "board:\n  serial: USART1=-\nsteps:\n  - delay: 5ms\n", 3, 1, "outputs go to files"},
    {"an SPI flash kept between runs", "board:\n  spi-flash-file: f.bin\nsteps:\n  - delay: 5ms\n", 3, 1,
     "--spi-flash-file: a scenario starts from an erased SPI flash"},
    {"a bus device at an address it cannot have", "board:\n  attach: I2C1:eeprom24c32@0x20\nsteps:\n  - delay: 5ms\n",
     4, 11, "answers at 0x50 to 0x57 only"},
    {"an output that is the image under another name",
     "board:\n  vcd: " + probeImage().insert(probeImage().rfind('/'), "/.") + "\nsteps:\n  - delay: 5ms\n", 3, 1,
     "is the image; it would be overwritten"},
    {"an input from standard input", "board:\n  rx: USART1=-\nsteps:\n  - delay: 5ms\n", 4, 7, "not standard input"},
};

TEST(ScenarioRefusals, EachAtItsLineAndColumn) {
  const std::string dir = freshFolder("refusals");
  for (const Case &c : kCases) {
    const std::string text = "name: refused\nimage: " + probeImage() + "\n" + c.text;
    boardsim::Scenario s;
    boardsim::ScenarioError e;
    EXPECT_FALSE(boardsim::loadScenarioText(text, dir + "/bad.yaml", "", &s, &e)) << c.what;
    EXPECT_EQ(e.file, dir + "/bad.yaml") << c.what;
    EXPECT_EQ(e.line, c.line) << c.what << ": " << e.text();
    EXPECT_EQ(e.column, c.column) << c.what << ": " << e.text();
    EXPECT_NE(e.message.find(c.message), std::string::npos) << c.what << ": " << e.text();
  }
}

// A file that is a PNG in name only; a picture of another size.
TEST(ScenarioRefusals, PicturesThatCannotBeCompared) {
  const std::string dir = freshFolder("pictures");
  writeText(dir + "/text.png", "not a picture\n");
  for (const char *file : {"text.png", "../../../../../../../../../etc/hostname"}) {
    boardsim::Scenario s;
    boardsim::ScenarioError e;
    const std::string text = probeScenario("pictures", "", std::string("  - expect-screen: {file: ") + file + "}\n");
    EXPECT_FALSE(boardsim::loadScenarioText(text, dir + "/s.yaml", "", &s, &e)) << file;
    EXPECT_EQ(e.line, 4) << e.text();
  }
}

// Where the image comes from: the file's own (from its folder), else the
// command line's, else nowhere.
TEST(ScenarioRefusals, TheImage) {
  const std::string dir = freshFolder("image");
  boardsim::Scenario s;
  boardsim::ScenarioError e;
  bool unreadable = false;
  EXPECT_FALSE(boardsim::loadScenarioText("name: x\nsteps:\n  - delay: 1ms\n", dir + "/s.yaml", "", &s, &e));
  EXPECT_NE(e.message.find("no image"), std::string::npos) << e.text();
  EXPECT_TRUE(boardsim::loadScenarioText("name: x\nsteps:\n  - delay: 1ms\n", dir + "/s.yaml", probeImage(), &s, &e))
      << e.text();
  EXPECT_EQ(s.image, probeImage());
  EXPECT_FALSE(boardsim::loadScenarioText("name: x\nimage: missing.elf\nsteps:\n  - delay: 1ms\n", dir + "/s.yaml",
                                          probeImage(), &s, &e, &unreadable));
  EXPECT_TRUE(unreadable);
  EXPECT_EQ(e.line, 2);
  EXPECT_NE(e.message.find(dir + "/missing.elf"), std::string::npos) << e.text();
}

}  // namespace
