// --view on the command line: its address, the options it refuses beside
// it (the page shows what they would write), and the board options the
// recorder writes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardsim/cli.h"

namespace {

using boardsim::CliConfig;
using boardsim::parseCommandLine;

bool parse(std::vector<std::string> args, CliConfig *c, std::string *error) {
  args.insert(args.begin(), "boardsim");
  return parseCommandLine(args, c, error, [](const std::string &, std::string *text, std::string *) {
    *text = "10 press PE4 5\n";
    return true;
  });
}

TEST(ViewCommand, TheAddressDefaultsToTheLoopbackOne) {
  const std::pair<std::vector<std::string>, std::pair<const char *, int>> cases[] = {
      {{"--view", "a.elf"}, {"127.0.0.1", 8407}},
      {{"--view=9000", "a.elf"}, {"127.0.0.1", 9000}},
      {{"--view=localhost:0", "a.elf"}, {"127.0.0.1", 0}},
      {{"--view=0.0.0.0:8407", "a.elf"}, {"0.0.0.0", 8407}},
  };
  for (const auto &[args, where] : cases) {
    CliConfig c;
    std::string error;
    ASSERT_TRUE(parse(args, &c, &error)) << args[0] << ": " << error;
    EXPECT_TRUE(c.view);
    EXPECT_EQ(c.view_host, where.first) << args[0];
    EXPECT_EQ(c.view_port, where.second) << args[0];
  }
}

TEST(ViewCommand, OptionsThatWriteOrStopTheRunAreRefused) {
  const std::vector<std::string> refused[] = {
      {"--gdb"},
      {"--serial", "USART1=-"},
      {"--baud", "USART1=9600"},
      {"--timestamps"},
      {"--pins", "PC6"},
      {"--vcd", "x.vcd"},
      {"--trace", "t.txt"},
      {"--lcd", "x.png"},
      {"--stats"},
      {"--until-bytes", "USART1=3"},
      {"--until-symbol", "main"},
  };
  for (const auto &extra : refused) {
    std::vector<std::string> args = {"--view"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("a.elf");
    CliConfig c;
    std::string error;
    EXPECT_FALSE(parse(args, &c, &error)) << extra[0];
    EXPECT_EQ(error.rfind("--view and " + extra[0] + " cannot be combined", 0), 0u) << error;
  }
  CliConfig c;
  std::string error;
  EXPECT_FALSE(parse({"--view=host:1", "a.elf"}, &c, &error));
  EXPECT_NE(error.find("expected [ADDR:]PORT"), std::string::npos) << error;
}

TEST(ViewCommand, TheOptionsAsGivenAreKeptForTheRecorder) {
  CliConfig c;
  std::string error;
  ASSERT_TRUE(
      parse({"--seed", "7", "--view=0", "--no-crystal", "--script", "s.txt", "--until-ms", "5", "a.elf"}, &c, &error))
      << error;
  const std::vector<std::pair<std::string, std::string>> given = {
      {"seed", "7"}, {"view", "0"}, {"no-crystal", "true"}, {"script", "s.txt"}, {"until-ms", "5"}};
  EXPECT_EQ(c.given, given);
  EXPECT_EQ(c.until_ms, 5.0);  // with --view: where the run pauses
}

}  // namespace
