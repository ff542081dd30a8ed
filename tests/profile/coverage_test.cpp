// The coverage on the probe: pick's branch goes one way only, so its lines
// and branch counts are known; a line never reached reads 0; two runs
// merged by lcov add up, and genhtml takes the tracefile.
#include "profile_files.h"
#include "run_command.h"

namespace profile_test {
namespace {

using boardsim::BoardOptions;

BoardOptions covering() {
  BoardOptions o;
  o.coverage = true;
  return o;
}

const std::string kPick = std::string(PROFILE_IMAGE_SRC_DIR) + "/pick.s";

// The line of pick.s that holds `text` (after `after`, for the second of two
// alike): the file itself is the fact, not a number copied from it.
int lineOf(const std::string &text, int after = 0) {
  std::istringstream in(readFile(kPick));
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (n > after && line.find(text) != std::string::npos && line.find("/*") == std::string::npos) return n;
  ADD_FAILURE() << "no '" << text << "' in " << kPick;
  return -1;
}

struct LineCount {
  const char *what;
  int line;
  uint64_t count;  // per run of the probe
};

std::vector<LineCount> pickLines() {
  const int first_return = lineOf("bx lr");
  return {
      {"the compare", lineOf("cmp r0, #10"), kPicks}, {"the branch", lineOf("bgt 1f"), kPicks},
      {"x <= 10, never", lineOf("movs r0, #1"), 0},   {"its return, never", first_return, 0},
      {"x > 10", lineOf("movs r0, #2"), kPicks},      {"its return", lineOf("bx lr", first_return), kPicks},
  };
}

void expectPick(const std::map<std::string, LcovFile> &files, uint64_t runs) {
  ASSERT_EQ(files.count(kPick), 1u) << "no record of " << kPick;
  const LcovFile &f = files.at(kPick);
  for (const LineCount &l : pickLines()) {
    SCOPED_TRACE(l.what);
    ASSERT_EQ(f.lines.count(l.line), 1u) << "line " << l.line;
    EXPECT_EQ(f.lines.at(l.line), runs * l.count);
  }
  // bgt: taken every time (branch 0), never fallen through (branch 1).
  const int branch = lineOf("bgt 1f");
  ASSERT_EQ(f.branches.count(branch), 1u);
  EXPECT_EQ(f.branches.at(branch), (std::vector<long long>{static_cast<long long>(runs * kPicks), 0}));
  EXPECT_EQ(f.functions.at("pick"), runs * kPicks);
}

TEST(Coverage, LinesAndTheBranchTakenOneWay) {
  auto board = probeBoard(covering());
  ASSERT_TRUE(board);
  expectPick(readLcov(board->coverageTracefile("probe")), 1);
}

TEST(Coverage, ABranchThatNeverRanReadsDash) {
  // SysTick_Handler's test of the tick count is a conditional branch;
  // before any tick it has not run at all.
  auto board = std::make_unique<boardsim::Board>(covering());
  ASSERT_TRUE(board->loadElf(image()));
  ASSERT_EQ(board->runUntilSymbol("outer", 1'000'000).reason, boardsim::StopReason::AddressReached);
  const auto files = readLcov(board->coverageTracefile("probe"));
  const LcovFile &probe = files.at(std::string(PROFILE_IMAGE_SRC_DIR) + "/profile_probe.cpp");
  size_t dashes = 0;
  for (const auto &[line, list] : probe.branches)
    for (long long b : list) dashes += b == -1;
  EXPECT_GT(dashes, 0u);
  // pick has not run yet: its lines are there, at 0.
  for (const auto &[line, n] : files.at(kPick).lines) EXPECT_EQ(n, 0u) << "line " << line;
}

TEST(Coverage, TwoRunsMergedByLcovAddUpAndGenhtmlTakesThem) {
  if (std::string(LCOV_COMMAND).empty() || std::string(GENHTML_COMMAND).empty())
    GTEST_SKIP() << "lcov is not installed";
  Scratch dir;
  for (const char *name : {"a.info", "b.info"}) {
    auto board = probeBoard(covering());
    ASSERT_TRUE(board);
    ASSERT_TRUE(board->writeCoverage(dir / name, name)) << board->lastError();
  }
  const auto merged = test_support::runCommand({LCOV_COMMAND, "--quiet", "--rc", "lcov_branch_coverage=1", "-a",
                                                dir / "a.info", "-a", dir / "b.info", "-o", dir / "all.info"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  expectPick(readLcov(readFile(dir / "all.info")), 2);
  const auto html = test_support::runCommand(
      {GENHTML_COMMAND, "--quiet", "--rc", "lcov_branch_coverage=1", "-o", dir / "html", dir / "all.info"});
  EXPECT_EQ(html.status, 0) << html.err;
  EXPECT_EQ(access((dir / "html/index.html").c_str(), R_OK), 0);
}

TEST(Coverage, AnImageWithoutLinesListsItsFunctions) {
  auto board = probeBoard(covering(), image("profile_probe-nodebug.elf"));
  ASSERT_TRUE(board);
  const std::string text = board->coverageTracefile("probe");
  EXPECT_EQ(text.find("\nDA:"), std::string::npos) << text;
  const auto files = readLcov(text);
  ASSERT_EQ(files.size(), 1u);
  const LcovFile &f = files.begin()->second;
  EXPECT_EQ(f.functions.at("work"), kMainCalls + kOuterCalls + kTicks * kCallsPerTick);
  EXPECT_EQ(f.functions.at("pick"), kPicks);
}

}  // namespace
}  // namespace profile_test
