// The profile on the probe of known costs: each stack's cycles to the
// cycle, its callers, the handler as a root of its own, sleep, every cycle
// of the run charged once; the same through a reset, a system reset and
// the debugger's stops; the folded and callgrind files read back.
#include <numeric>

#include "profile_files.h"
#include "run_command.h"

namespace profile_test {
namespace {

using boardsim::Board;
using boardsim::BoardOptions;
using boardsim::ProfileStack;

BoardOptions profiling() {
  BoardOptions o;
  o.profile = true;
  return o;
}

std::string joined(const std::vector<std::string> &frames) {
  std::string s;
  for (const std::string &f : frames) s += (s.empty() ? "" : ";") + f;
  return s;
}

std::map<std::string, ProfileStack> byPath(const std::vector<ProfileStack> &stacks) {
  std::map<std::string, ProfileStack> m;
  for (const ProfileStack &s : stacks) m[joined(s.frames)] = s;
  return m;
}

struct Expected {
  const char *stack;
  uint64_t cycles, instructions;
};
// What the probe's run to finished() must show, `runs` times over.
std::vector<Expected> expectedStacks(uint64_t runs) {
  return {
      {"Reset_Handler;main;work", runs * kMainCalls * kWorkCycles, runs * kMainCalls * kWorkInstructions},
      {"Reset_Handler;main;outer;work", runs * kOuterCalls * kWorkCycles, runs * kOuterCalls * kWorkInstructions},
      {"[SysTick_Handler];SysTick_Handler;work", runs * kTicks * kCallsPerTick * kWorkCycles,
       runs * kTicks * kCallsPerTick * kWorkInstructions},
      // The root holds the exception's entry and return, and no instruction.
      {"[SysTick_Handler]", runs * kTicks * (kEntryCycles + kReturnCycles), 0},
  };
}

// `earlier`: the board's cycles and instructions before its last power-on
// reset, which started its counters at 0 again.
void expectStacks(const Board &board, uint64_t runs, std::pair<uint64_t, uint64_t> earlier = {0, 0}) {
  const auto stacks = byPath(board.profileStacks());
  for (const Expected &e : expectedStacks(runs)) {
    SCOPED_TRACE(e.stack);
    auto it = stacks.find(e.stack);
    ASSERT_NE(it, stacks.end());
    EXPECT_EQ(it->second.cycles, e.cycles);
    EXPECT_EQ(it->second.instructions, e.instructions);
  }
  // Every cycle and instruction of the run is some stack's, once.
  uint64_t cycles = 0, instructions = 0;
  for (const auto &[path, s] : stacks) {
    cycles += s.cycles;
    instructions += s.instructions;
  }
  EXPECT_EQ(cycles, earlier.first + board.cycles());
  EXPECT_EQ(instructions, earlier.second + board.instructions());
  // main sleeps in WFI between the ticks: time, no instruction.
  auto sleep = stacks.find("Reset_Handler;main;[WFI]");
  ASSERT_NE(sleep, stacks.end());
  EXPECT_GT(sleep->second.cycles, 3 * 9000u);  // most of three SysTick periods of 10000 cycles
  EXPECT_EQ(sleep->second.instructions, 0u);
}

TEST(Profile, KnownCostsByStackWithHandlerRootAndSleep) {
  auto board = probeBoard(profiling());
  ASSERT_TRUE(board);
  expectStacks(*board, 1);
}

TEST(Profile, CountsGoOnAcrossAPowerOnAndASystemReset) {
  auto board = probeBoard(profiling());
  ASSERT_TRUE(board);
  const std::pair<uint64_t, uint64_t> first_run{board->cycles(), board->instructions()};
  board->reset();
  ASSERT_EQ(board->runUntilSymbol("finished", 10'000'000).reason, boardsim::StopReason::AddressReached);
  expectStacks(*board, 2, first_run);
  // SYSRESETREQ in AIRCR (with its key): the core starts again from the
  // reset vector, its stacks afresh, time going on.
  ASSERT_TRUE(board->write32(0xE000ED0C, 0x05FA0004));
  ASSERT_EQ(board->runUntilSymbol("finished", 10'000'000).reason, boardsim::StopReason::AddressReached);
  expectStacks(*board, 3, first_run);
}

TEST(Profile, TheDebuggersStopsAndStepsChangeNoCount) {
  BoardOptions o = profiling();
  o.warnings_to_stderr = false;
  Board board(o);
  ASSERT_TRUE(board.loadElf(image()));
  // Stop inside work (its first block cut at the breakpoint), step on,
  // go on to the end: the blocks the stops cut run as shorter ones, the
  // costs stay the model's.
  const uint32_t inside_work = *board.symbol("work") + 8;
  board.setBreakpoints({inside_work, *board.symbol("finished")});
  ASSERT_EQ(board.debugRun(10'000'000, UINT64_MAX, false).reason, boardsim::StopReason::AddressReached);
  ASSERT_EQ(board.reg(15), inside_work);
  for (int i = 0; i < 5; ++i) board.debugStep(true);
  board.setBreakpoints({*board.symbol("finished")});
  ASSERT_EQ(board.debugRun(10'000'000, UINT64_MAX, true).reason, boardsim::StopReason::AddressReached);
  ASSERT_EQ(board.reg(15), *board.symbol("finished"));
  expectStacks(board, 1);
}

TEST(Profile, WithoutTheOptionThereIsNone) {
  auto board = probeBoard(BoardOptions{});
  ASSERT_TRUE(board);
  EXPECT_TRUE(board->profileStacks().empty());
  EXPECT_NE(board->lastError().find("BoardOptions::profile"), std::string::npos) << board->lastError();
  Scratch dir;
  EXPECT_FALSE(board->writeProfile(dir / "p.folded", ""));
  EXPECT_NE(access((dir / "p.folded").c_str(), F_OK), 0);
}

TEST(Profile, FoldedFileReadsBackAsTheStacks) {
  auto board = probeBoard(profiling());
  ASSERT_TRUE(board);
  Scratch dir;
  ASSERT_TRUE(board->writeProfile(dir / "p.folded", "")) << board->lastError();
  const auto folded = readFolded(readFile(dir / "p.folded"));
  for (const Expected &e : expectedStacks(1)) {
    SCOPED_TRACE(e.stack);
    ASSERT_EQ(folded.count(e.stack), 1u);
    EXPECT_EQ(folded.at(e.stack), e.cycles);
  }
  uint64_t total = 0;
  for (const auto &[path, cycles] : folded) total += cycles;
  EXPECT_EQ(total, board->cycles());
  EXPECT_NE(access((dir / "p.folded.callgrind").c_str(), F_OK), 0) << "an empty path writes nothing";
}

// The callgrind file's own costs by function and its calls, read with the
// format's rules (fn= opens a function, calls= makes the next cost line a
// call's inclusive cost).
struct Callgrind {
  uint64_t summary_cycles = 0;
  std::map<std::string, std::pair<uint64_t, uint64_t>> own;                            // cycles, instructions
  std::map<std::pair<std::string, std::string>, std::pair<uint64_t, uint64_t>> calls;  // count, inclusive cycles
  std::map<std::string, std::vector<int>> lines;                                       // of each function's costs
};

Callgrind readCallgrind(const std::string &text) {
  Callgrind c;
  std::istringstream in(text);
  std::string line, fn, cfn;
  uint64_t pending_calls = 0;
  bool call_line = false;
  while (std::getline(in, line)) {
    if (line.rfind("summary: ", 0) == 0) c.summary_cycles = std::stoull(line.substr(9));
    if (line.rfind("fn=", 0) == 0) fn = line.substr(3);
    if (line.rfind("cfn=", 0) == 0) cfn = line.substr(4);
    if (line.rfind("calls=", 0) == 0) {
      pending_calls = std::stoull(line.substr(6));
      call_line = true;
      continue;
    }
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    std::istringstream costs(line);
    int at = 0;
    uint64_t cycles = 0, instructions = 0;
    costs >> at >> cycles >> instructions;
    if (call_line) {
      auto &edge = c.calls[{fn, cfn}];
      edge.first += pending_calls;
      edge.second += cycles;
      call_line = false;
    } else {
      c.own[fn].first += cycles;
      c.own[fn].second += instructions;
      c.lines[fn].push_back(at);
    }
  }
  return c;
}

TEST(Profile, CallgrindFileHasTheCostsTheCallsAndTheLines) {
  auto board = probeBoard(profiling());
  ASSERT_TRUE(board);
  Scratch dir;
  ASSERT_TRUE(board->writeProfile("", dir / "p.callgrind")) << board->lastError();
  const std::string text = readFile(dir / "p.callgrind");
  const Callgrind c = readCallgrind(text);
  EXPECT_EQ(c.summary_cycles, board->cycles());
  uint64_t own_total = 0;
  for (const auto &[fn, cost] : c.own) own_total += cost.first;
  EXPECT_EQ(own_total, board->cycles());
  const uint64_t work_calls = kMainCalls + kOuterCalls + kTicks * kCallsPerTick;
  EXPECT_EQ(c.own.at("work"), std::make_pair(work_calls * kWorkCycles, work_calls * kWorkInstructions));
  EXPECT_EQ(c.calls.at({"main", "work"}), std::make_pair(kMainCalls, kMainCalls * kWorkCycles));
  EXPECT_EQ(c.calls.at({"outer", "work"}), std::make_pair(kOuterCalls, kOuterCalls * kWorkCycles));
  EXPECT_EQ(c.calls.at({"SysTick_Handler", "work"}).first, kTicks * kCallsPerTick);
  EXPECT_EQ(c.calls.at({"[SysTick_Handler]", "SysTick_Handler"}).first, kTicks);
  // work's costs sit on its source lines (none is line 0, which means none known).
  ASSERT_FALSE(c.lines.at("work").empty());
  for (int l : c.lines.at("work")) EXPECT_GT(l, 0);
  EXPECT_NE(text.find("fl=" + std::string(PROFILE_IMAGE_SRC_DIR) + "/profile_probe.cpp"), std::string::npos);
  if (std::string(CALLGRIND_ANNOTATE).empty()) GTEST_SKIP() << "callgrind_annotate (valgrind) is not installed";
  const auto annotated = test_support::runCommand({CALLGRIND_ANNOTATE, "--threshold=100", dir / "p.callgrind"});
  EXPECT_EQ(annotated.status, 0) << annotated.err;
  EXPECT_NE(annotated.out.find("PROGRAM TOTALS"), std::string::npos) << annotated.out;
  EXPECT_NE(annotated.out.find(":work"), std::string::npos) << annotated.out;
}

TEST(Profile, AnImageWithoutLinesIsProfiledByFunction) {
  auto board = probeBoard(profiling(), image("profile_probe-nodebug.elf"));
  ASSERT_TRUE(board);
  bool noted = false;
  for (const std::string &w : board->warnings()) noted = noted || w.find("no line information") != std::string::npos;
  EXPECT_TRUE(noted);
  expectStacks(*board, 1);
  Scratch dir;
  ASSERT_TRUE(board->writeProfile("", dir / "p.callgrind"));
  const Callgrind c = readCallgrind(readFile(dir / "p.callgrind"));
  for (int l : c.lines.at("work")) EXPECT_EQ(l, 0);
}

}  // namespace
}  // namespace profile_test
