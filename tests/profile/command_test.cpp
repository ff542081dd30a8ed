// --profile and --coverage as a user gives them: the files and the table of
// a run, outputs refused before the run, the note for an image without
// lines, and the scenario runner's outputs and --coverage.
#include <sys/stat.h>

#include <fstream>

#include "profile_files.h"
#include "run_command.h"

namespace profile_test {
namespace {

using test_support::runCommand;

TEST(ProfileCommand, WritesBothFilesAndTheTable) {
  Scratch dir;
  const auto r = runCommand(
      {BOARDSIM_COMMAND, "--until-ms", "5", "--profile", dir / "p.folded", "--coverage", dir / "c.info", image()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("boardsim: profile: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  work\n"), std::string::npos) << r.err;
  EXPECT_EQ(readFolded(readFile(dir / "p.folded")).at("Reset_Handler;main;work"), kMainCalls * kWorkCycles);
  EXPECT_NE(readFile(dir / "p.folded.callgrind").find("events: Cycles Instructions"), std::string::npos);
  EXPECT_EQ(readLcov(readFile(dir / "c.info")).count(std::string(PROFILE_IMAGE_SRC_DIR) + "/pick.s"), 1u);
}

TEST(ProfileCommand, OutputsThatCannotBeWrittenAreRefusedBeforeTheRun) {
  Scratch dir;
  mkdir((dir / "folder").c_str(), 0755);
  mkdir((dir / "taken.folded.callgrind").c_str(), 0755);  // the callgrind file's place is a folder
  symlink((dir / "elsewhere").c_str(), (dir / "link.info").c_str());
  struct Case {
    const char *option;
    std::string file;
    const char *says;
  };
  const Case cases[] = {
      {"--profile", dir / "missing/p.folded", "--profile"},
      {"--profile", dir / "folder", "--profile"},
      {"--profile", dir / "taken.folded", "taken.folded.callgrind"},
      {"--profile", "-", "not to standard output"},
      {"--coverage", dir / "missing/c.info", "--coverage"},
      {"--coverage", dir / "link.info", "symbolic link"},
      {"--coverage", image(), "image"},
      {"--coverage", "", "empty file name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.file);
    const auto r = runCommand({BOARDSIM_COMMAND, "--until-ms", "5", c.option, c.file, image()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("profile: "), std::string::npos) << "the run went ahead: " << r.err;
  }
  EXPECT_NE(access((dir / "elsewhere").c_str(), F_OK), 0) << "written through the link";
  const auto both = runCommand({BOARDSIM_COMMAND, "--profile", dir / "x", "--coverage", dir / "x", image()});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("both write"), std::string::npos) << both.err;
}

TEST(ProfileCommand, AnImageWithoutLinesGetsANote) {
  Scratch dir;
  const auto r = runCommand(
      {BOARDSIM_COMMAND, "--until-ms", "5", "--profile", dir / "p.folded", image("profile_probe-nodebug.elf")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("no line information"), std::string::npos) << r.err;
  EXPECT_EQ(readFolded(readFile(dir / "p.folded")).at("Reset_Handler;main;work"), kMainCalls * kWorkCycles);
}

void writeText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

TEST(ProfileCommand, ScenariosWriteTheirOwnAndOneTracefileOfAll) {
  Scratch dir;
  const std::string steps = "steps:\n  - wait-symbol: {symbol: finished, timeout: 100ms}\n";
  writeText(dir / "first.yaml", "name: first\nimage: " + image() + "\nboard:\n  profile: first.folded\n" + steps);
  writeText(dir / "second.yaml", "name: second\nimage: " + image() + "\n" + steps);
  const auto r = runCommand({BOARDSIM_COMMAND, "--scenario", dir / "first.yaml", dir / "second.yaml", "-j", "2",
                             "--coverage", dir / "all.info"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The scenario's own profile, beside the file that names it.
  EXPECT_EQ(readFolded(readFile(dir / "first.folded")).at("[SysTick_Handler];SysTick_Handler;work"),
            kTicks * kCallsPerTick * kWorkCycles);
  const auto files = readLcov(readFile(dir / "all.info"));
  const LcovFile &pick = files.at(std::string(PROFILE_IMAGE_SRC_DIR) + "/pick.s");
  EXPECT_EQ(pick.tests, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(pick.functions.at("pick"), 2 * kPicks);
  // A scenario's output that cannot be made refuses the file before any run.
  writeText(dir / "bad.yaml", "name: bad\nimage: " + image() + "\nboard:\n  coverage: missing/c.info\n" + steps);
  const auto bad = runCommand({BOARDSIM_COMMAND, "--scenario", dir / "bad.yaml"});
  EXPECT_EQ(bad.status, 10) << bad.err;
  EXPECT_NE(bad.err.find("--coverage"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace profile_test
