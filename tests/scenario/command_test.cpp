// `boardsim --scenario` as a user runs it: exit statuses, result lines in
// the order given whatever -j, the JUnit report, refused files that stop the
// whole suite before it runs, and the same outputs byte for byte from runs
// in different folders under different -j.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boardsim/cli.h"
#include "run_command.h"
#include "scenario_files.h"

namespace {

using namespace scenario_test;
using test_support::runCommand;

namespace fs = std::filesystem;

// A scenario that writes every output the board options can name: serial
// files with stamps, the pin log, the VCD, the display at the end, and a
// screenshot step.
std::string outputsScenario(const std::string &name, const std::string &ping) {
  return probeScenario(name,
                       "  seed: 7\n  serial: [USART1=" + name + "-usart1.txt, USART2=" + name +
                           "-usart2.txt]\n  timestamps: true\n  pins: PA6,PC13\n  pins-log: " + name +
                           "-pins.txt\n  vcd: " + name + ".vcd\n  lcd: " + name + "-end.png\n",
                       "  - wait-serial: {port: USART1, text: probe ready, timeout: 5ms}\n"
                       "  - write-serial: {port: USART1, text: \"" +
                           ping +
                           "\\r\"}\n"
                           "  - click: {key: K0, hold: 80ms}\n"
                           "  - screenshot: {file: " +
                           name + "-shot.png}\n  - delay: 20ms\n");
}

std::vector<std::string> filesOf(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ScenarioCommand, SameOutputsEveryRunWhateverTheFolderAndJobs) {
  const std::string a = freshFolder("same_a"), b = freshFolder("same_b") + "/deeper";
  fs::create_directories(b);
  for (const std::string &dir : {a, b})
    for (const char *n : {"one", "two", "three"}) writeText(dir + "/" + n + ".yaml", outputsScenario(n, "ping"));
  const auto ra = runCommand({BOARDSIM_COMMAND, "--scenario", a, "-j", "1"});
  const auto rb = runCommand({BOARDSIM_COMMAND, "--scenario", b, "-j", "3"});
  ASSERT_EQ(ra.status, 0) << ra.out << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.out << rb.err;
  const std::vector<std::string> files = filesOf(a);
  ASSERT_EQ(files, filesOf(b));
  ASSERT_EQ(files.size(), 3u * 7u) << "each scenario and its six outputs";
  for (const std::string &f : files) {
    const std::string x = readText(a + "/" + f), y = readText(b + "/" + f);
    EXPECT_FALSE(x.empty()) << f;
    EXPECT_TRUE(x == y) << f << " differs between the runs";
  }
  // The outputs hold the run: the serial line, the press on PC13, the VCD's
  // signals.
  EXPECT_NE(readText(a + "/one-usart1.txt").find("] pong 1\r\n"), std::string::npos);
  EXPECT_NE(readText(a + "/one-pins.txt").find("PC13=0"), std::string::npos);
  EXPECT_NE(readText(a + "/one.vcd").find("USART1_TX"), std::string::npos);
}

TEST(ScenarioCommand, ResultsInTheOrderGivenAndTheFirstFailuresStatus) {
  const std::string dir = freshFolder("order");
  writeText(dir + "/pass.yaml", probeScenario("passes", "", "  - wait-serial: {port: USART1, text: ready}\n"));
  writeText(dir + "/slow.yaml", probeScenario("slow pass", "", "  - delay: 300ms\n"));
  writeText(dir + "/timeout.yaml",
            probeScenario("times out", "", "  - wait-serial: {port: USART1, text: never, timeout: 20ms}\n"));
  writeText(dir + "/fail.yaml", probeScenario("fails", "",
                                              "  - wait-serial: {port: USART1, text: ready}\n"
                                              "  - expect-pin: {pin: PC13, level: low}\n"));
  for (const char *jobs : {"1", "4"}) {
    const auto r = runCommand({BOARDSIM_COMMAND, "--scenario", dir + "/slow.yaml", dir + "/timeout.yaml",
                               dir + "/pass.yaml", dir + "/fail.yaml", "-j", jobs, "--junit", dir + "/report.xml"});
    EXPECT_EQ(r.status, boardsim::kExitTimeout) << jobs << "\n" << r.out << r.err;
    const size_t slow = r.out.find("pass  slow pass"), timeout = r.out.find("FAIL  times out"),
                 pass = r.out.find("pass  passes"), fail = r.out.find("FAIL  fails");
    ASSERT_NE(fail, std::string::npos) << r.out;
    EXPECT_LT(slow, timeout) << r.out;
    EXPECT_LT(timeout, pass) << r.out;
    EXPECT_LT(pass, fail) << r.out;
    EXPECT_NE(r.out.find("[exit status 9]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[exit status 8]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 scenarios, 2 passed, 2 failed\n"), std::string::npos) << r.out;

    const std::string xml = readText(dir + "/report.xml");
    EXPECT_NE(xml.find("<testsuite name=\"boardsim scenarios\" tests=\"4\" failures=\"2\" errors=\"0\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<testcase name=\"fails\" classname=\"" + dir + "/fail.yaml\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure type=\"timeout\" message=\"step 1 (line 4) wait-serial: timed out at 20."),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<failure type=\"failed\" message=\"step 2 (line 5) expect-pin: failed at"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("expected: PC13 low\n  seen:     high\n"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<system-out>simulated 300.0"), std::string::npos) << xml;
    // What the waits that passed found, and when (the banner, in the first
    // millisecond).
    EXPECT_NE(xml.find("step 1 (line 4) wait-serial: &quot;probe ready&quot; at 0."), std::string::npos) << xml;
  }
}

// A fault ends the scenario with the command's own status for it, as
// without --scenario.
TEST(ScenarioCommand, AFaultGivesTheFaultStatus) {
  const std::string dir = freshFolder("fault");
  writeText(dir + "/fault.yaml",
            probeScenario("faults", "",
                          "  - wait-serial: {port: USART1, text: ready}\n"
                          "  - write-serial: {port: USART1, text: \"fault\\r\"}\n  - delay: 50ms\n"));
  const auto r = runCommand({BOARDSIM_COMMAND, "--scenario", dir + "/fault.yaml"});
  EXPECT_EQ(r.status, boardsim::kExitFault) << r.out << r.err;
  EXPECT_NE(r.out.find("the core stopped: handler loop"), std::string::npos) << r.out;
}

TEST(ScenarioCommand, RefusedBeforeAnythingRuns) {
  const std::string dir = freshFolder("refused");
  writeText(dir + "/a-good.yaml", probeScenario("good", "  serial: USART1=good.txt\n", "  - delay: 5ms\n"));
  writeText(dir + "/b-bad.yaml", probeScenario("bad", "", "  - delay: 5ms\n  - wait-pin: {pin: PA0}\n"));
  writeText(dir + "/c-image.yaml", "name: no image\nimage: gone.elf\nsteps:\n  - delay: 5ms\n");
  const struct {
    const char *what;
    std::vector<std::string> args;
    int status;
    const char *message;
  } cases[] = {
      {"a bad file in the suite", {"--scenario", dir}, boardsim::kExitBadScenario, "b-bad.yaml:5:5: missing 'level'"},
      {"an image that cannot be read", {"--scenario", dir + "/c-image.yaml"}, boardsim::kExitLoad, "gone.elf"},
      {"no scenario named", {"--scenario"}, boardsim::kExitUsage, "no scenario file or folder"},
      {"a file that does not exist", {"--scenario", dir + "/none.yaml"}, boardsim::kExitBadScenario, "none.yaml"},
      {"no jobs", {"--scenario", dir, "-j", "0"}, boardsim::kExitUsage, "1 to 256"},
      {"an option of a plain run",
       {"--scenario", dir, "--until-ms", "5"},
       boardsim::kExitUsage,
       "unknown option --until-ms with --scenario"},
      {"two images", {"--scenario", dir, "x.elf", "y.elf"}, boardsim::kExitUsage, "more than one image"},
      {"a report to standard output", {"--scenario", dir, "--junit", "-"}, boardsim::kExitUsage, "FILE.xml"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv = {BOARDSIM_COMMAND};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = runCommand(argv);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.what;
  }
  EXPECT_FALSE(fs::exists(dir + "/good.txt")) << "a suite with a refused file runs none of its scenarios";
}

TEST(ScenarioCommand, HelpAndTheImageFromTheCommandLine) {
  const std::string dir = freshFolder("help");
  auto r = runCommand({BOARDSIM_COMMAND, "--scenario", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: boardsim --scenario PATH..."), std::string::npos) << r.out;
  writeText(dir + "/s.yml", "name: from the command line\nsteps:\n  - wait-serial: {port: USART1, text: ready}\n");
  r = runCommand({BOARDSIM_COMMAND, "--scenario", dir + "/s.yml", probeImage()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = runCommand({BOARDSIM_COMMAND, "--scenario", dir + "/s.yml"});
  EXPECT_EQ(r.status, boardsim::kExitBadScenario) << r.err;
  EXPECT_NE(r.err.find("s.yml:1:1: no image"), std::string::npos) << r.err;
}

}  // namespace
