// The simulated board as the GDB server's target (debug/board_target.h) on
// the debug test image: breakpoints stop before their instruction, inside a
// block too and at the reset handler's first instruction; steps execute one
// instruction or take a pending exception; watchpoints stop before the
// accessing instruction with memory unchanged; interrupts halt at an
// instruction boundary; faults, the end of the run, flash writes and the
// special registers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board_target.h"
#include "boardsim/board.h"

using boardsim::Board;
using namespace boardsim::gdb;

namespace {

const std::string kImage = std::string(SIM_IMAGE_DIR) + "/debug.elf";
constexpr uint32_t kIcsr = 0xE000ED04, kPendSvSet = 1u << 28;
constexpr uint32_t kGpiocOdr = 0x40020814;

class DebugTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board.loadElf(kImage)) << board.lastError();
    target = std::make_unique<BoardTarget>(board, end);
  }
  uint32_t sym(const std::string &name) {
    const auto a = board.symbol(name);
    EXPECT_TRUE(a) << name;
    return a.value_or(0);
  }
  uint64_t reg(int r) {
    uint64_t v = 0;
    EXPECT_TRUE(target->readRegister(r, &v)) << r;
    return v;
  }
  uint32_t word(uint32_t address) {
    uint32_t v = 0;
    EXPECT_EQ(target->readMemory(address, reinterpret_cast<uint8_t *>(&v), 4), 4u);
    return v;
  }
  void setWord(uint32_t address, uint32_t v) {
    EXPECT_TRUE(target->writeMemory(address, reinterpret_cast<const uint8_t *>(&v), 4));
  }
  // Runs on; the client "interrupts" after `polls` looks (the core in the
  // endless loop at the end of main by then).
  Stop resume(ResumeMode mode = ResumeMode::kContinue, int polls = 5) {
    int n = 0;
    return target->resume(mode, [&] { return ++n > polls; });
  }
  void runTo(const std::string &label) {
    ASSERT_TRUE(target->insertPoint(PointKind::kSoftware, sym(label), 2));
    const Stop s = resume();
    ASSERT_EQ(s.kind, Stop::kBreakpoint) << label;
    ASSERT_EQ(reg(kRegPc), sym(label));
    ASSERT_TRUE(target->removePoint(PointKind::kSoftware, sym(label), 2));
  }

  Board board;
  RunEnd end;
  std::unique_ptr<BoardTarget> target;
};

}  // namespace

TEST_F(DebugTarget, BreakpointsStopBeforeTheirInstructionInsideABlock) {
  // dbg_second is the second instruction of a straight run of code.
  ASSERT_TRUE(target->insertPoint(PointKind::kSoftware, sym("dbg_second"), 2));
  ASSERT_TRUE(target->insertPoint(PointKind::kHardware, sym("dbg_store"), 2));
  Stop s = resume();
  ASSERT_EQ(s.kind, Stop::kBreakpoint);
  EXPECT_EQ(reg(kRegPc), sym("dbg_second"));
  EXPECT_EQ(reg(0), 1u);  // the instruction before ran,
  EXPECT_EQ(reg(1), 0u);  // this one not
  const uint64_t instructions = board.instructions();
  // From a breakpoint it stopped at, a continue runs that instruction first.
  s = resume();
  ASSERT_EQ(s.kind, Stop::kBreakpoint);
  EXPECT_EQ(reg(kRegPc), sym("dbg_store"));
  EXPECT_EQ(board.instructions() - instructions, 3u);  // movs, str, adds
  EXPECT_EQ(word(sym("g_other")), 2u);
  EXPECT_EQ(word(sym("g_word")), 0x11111111u);
  // Removed, it no longer stops: on to the loop.
  EXPECT_TRUE(target->removePoint(PointKind::kHardware, sym("dbg_store"), 2));
  EXPECT_TRUE(target->removePoint(PointKind::kSoftware, sym("dbg_second"), 2));
  EXPECT_EQ(resume().kind, Stop::kInterrupted);
  EXPECT_EQ(word(sym("g_word")), 3u);
}

TEST_F(DebugTarget, ABreakpointOnTheResetHandlersFirstInstructionIsHitAfterReset) {
  runTo("dbg_loop");
  target->reset(true);
  const uint32_t entry = board.entryPoint();
  EXPECT_EQ(reg(kRegPc), entry);
  ASSERT_TRUE(target->insertPoint(PointKind::kSoftware, entry, 2));
  Stop s = resume();
  EXPECT_EQ(s.kind, Stop::kBreakpoint);
  EXPECT_EQ(reg(kRegPc), entry);
  EXPECT_EQ(board.cycles(), 0u);
  // Continued from there it runs on.
  ASSERT_TRUE(target->insertPoint(PointKind::kSoftware, sym("dbg_start"), 2));
  s = resume();
  EXPECT_EQ(s.kind, Stop::kBreakpoint);
  EXPECT_EQ(reg(kRegPc), sym("dbg_start"));
}

TEST_F(DebugTarget, AStepExecutesOneInstructionOrEntersAPendingHandler) {
  runTo("dbg_start");
  Stop s = resume(ResumeMode::kStep);
  EXPECT_EQ(s.kind, Stop::kStep);
  EXPECT_EQ(reg(kRegPc), sym("dbg_second"));
  EXPECT_EQ(reg(0), 1u);

  // PendSV pending at the step: the step ends at the handler's first
  // instruction, in handler mode, with the instruction not executed.
  setWord(kIcsr, kPendSvSet);
  s = resume(ResumeMode::kStep);
  EXPECT_EQ(s.kind, Stop::kStep);
  EXPECT_EQ(reg(kRegPc), sym("PendSV_Handler"));
  EXPECT_EQ(reg(kRegXpsr) & 0x1FFu, 14u);
  EXPECT_EQ(reg(kRegLr), 0xFFFFFFF9u);
  EXPECT_EQ(reg(1), 0u);
  // Step out through the handler: back at the instruction, which then runs.
  for (int i = 0; i < 5 && reg(kRegPc) != sym("dbg_second"); ++i) resume(ResumeMode::kStep);
  EXPECT_EQ(reg(kRegPc), sym("dbg_second"));
  EXPECT_EQ(word(sym("g_pendsv")), 1u);
  EXPECT_EQ(reg(kRegXpsr) & 0x1FFu, 0u);

  // Masked by PRIMASK: the step executes the instruction, PendSV waits.
  ASSERT_TRUE(target->writeRegister(kRegPrimask, 1));
  setWord(kIcsr, kPendSvSet);
  s = resume(ResumeMode::kStep);
  EXPECT_EQ(reg(kRegPc), sym("dbg_second") + 2);
  EXPECT_EQ(reg(1), 2u);
  EXPECT_NE(word(kIcsr) & kPendSvSet, 0u);
  EXPECT_EQ(word(sym("g_pendsv")), 1u);
}

TEST_F(DebugTarget, WatchpointsStopBeforeTheAccessingInstruction) {
  const uint32_t g_word = sym("g_word");
  const struct {
    const char *what;
    PointKind kind;
    uint32_t address, length;
    const char *at;         // the instruction stopped before
    uint32_t data_address;  // reported
    uint32_t word_then;     // g_word there (not yet written by it)
    uint32_t r3_then;       // what the load of g_word gave (0: not yet run)
  } cases[] = {
      {"write", PointKind::kWrite, g_word, 4, "dbg_store", g_word, 0x11111111u, 0},
      // The store before it computes the same address: the load is found by
      // its direction.
      {"read", PointKind::kRead, g_word, 4, "dbg_load", g_word, 3, 0},
      {"access: the write first", PointKind::kAccess, g_word, 4, "dbg_store", g_word, 0x11111111u, 0},
      {"one byte inside the word", PointKind::kWrite, g_word + 1, 1, "dbg_store", g_word + 1, 0x11111111u, 0},
      {"a peripheral register", PointKind::kWrite, kGpiocOdr, 4, "dbg_periph", kGpiocOdr, 3, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    target->reset(true);
    runTo("dbg_start");
    ASSERT_TRUE(target->insertPoint(c.kind, c.address, c.length));
    const Stop s = resume();
    ASSERT_EQ(s.kind, Stop::kWatchpoint);
    EXPECT_EQ(s.watch, c.kind);
    EXPECT_EQ(s.data_address, c.data_address);
    EXPECT_EQ(reg(kRegPc), sym(c.at));
    EXPECT_EQ(word(g_word), c.word_then);
    EXPECT_EQ(word(sym("g_other")), 2u);  // the store before it in the block ran
    EXPECT_EQ(reg(3), c.r3_then);
    EXPECT_EQ(word(kGpiocOdr), 0u);
    // A step stops again before it (gdb steps it with its watchpoints out);
    // a continue from there runs it and goes on.
    EXPECT_EQ(resume(ResumeMode::kStep).kind, Stop::kWatchpoint);
    EXPECT_EQ(reg(kRegPc), sym(c.at));
    const Stop next = resume();
    EXPECT_TRUE(next.kind == Stop::kInterrupted || next.kind == Stop::kWatchpoint);
    EXPECT_NE(reg(kRegPc), sym(c.at));
    ASSERT_TRUE(target->removePoint(c.kind, c.address, c.length));
  }
  EXPECT_EQ(word(kGpiocOdr), 3u);  // the watched store went through in the end
}

TEST_F(DebugTarget, AnInterruptHaltsAtAnInstructionBoundaryAndTimeStandsStill) {
  const Stop s = resume(ResumeMode::kContinue, 3);
  EXPECT_EQ(s.kind, Stop::kInterrupted);
  const uint64_t pc = reg(kRegPc);
  EXPECT_TRUE(pc == sym("dbg_loop") || pc == sym("dbg_loop") + 2) << std::hex << pc;
  const TargetTime t = target->time();
  EXPECT_GT(t.cycles, 0u);
  // Halted: reading and writing the board moves no time on.
  word(sym("g_word"));
  setWord(sym("g_other"), 9);
  EXPECT_EQ(target->time().cycles, t.cycles);
  EXPECT_EQ(target->time().picoseconds, t.picoseconds);
}

TEST_F(DebugTarget, AFaultInAHandlerLoopIsReportedWithItsName) {
  runTo("dbg_start");
  ASSERT_TRUE(target->writeRegister(kRegPc, sym("dbg_fault")));
  const Stop s = resume();
  EXPECT_EQ(s.kind, Stop::kFault);
  EXPECT_NE(s.description.find("HardFault"), std::string::npos) << s.description;
  EXPECT_EQ(reg(kRegXpsr) & 0x1FFu, 3u);
}

TEST(DebugTargetEnd, TheRunsEndIsAnExitUntilAReset) {
  Board board;
  ASSERT_TRUE(board.loadElf(kImage));
  RunEnd end;
  end.until_ps = 1000000000;  // 1 ms
  BoardTarget target(board, end, [](const boardsim::RunResult &) { return 42; });
  const auto never = [] { return false; };
  Stop s = target.resume(ResumeMode::kContinue, never);
  EXPECT_EQ(s.kind, Stop::kExited);
  EXPECT_EQ(s.exit_code, 42);
  EXPECT_GE(board.timePs(), end.until_ps);
  EXPECT_EQ(target.resume(ResumeMode::kStep, never).kind, Stop::kExited);
  target.reset(true);
  EXPECT_EQ(target.resume(ResumeMode::kStep, never).kind, Stop::kStep);
}

TEST(DebugTargetEnd, ASemihostingExitEndsTheRunWithItsStatus) {
  boardsim::BoardOptions options;
  options.semihosting = true;
  Board board(options);
  ASSERT_TRUE(board.loadElf(kImage));
  BoardTarget target(board, RunEnd{}, [](const boardsim::RunResult &r) { return r.exit_code; });
  ASSERT_TRUE(target.writeRegister(kRegPc, *board.symbol("dbg_exit")));
  const Stop s = target.resume(ResumeMode::kContinue, [] { return false; });
  EXPECT_EQ(s.kind, Stop::kExited);
  EXPECT_EQ(s.exit_code, 3);
  EXPECT_EQ(target.endResult().reason, boardsim::StopReason::Exited);
}

TEST_F(DebugTarget, FlashIsWritableSoALoadedImageRuns) {
  // movs r0, #7 over the instruction at dbg_start (movs r0, #1).
  const uint8_t movs_r0_7[] = {0x07, 0x20};
  ASSERT_TRUE(target->writeMemory(sym("dbg_start"), movs_r0_7, 2));
  uint8_t back[2] = {};
  EXPECT_EQ(target->readMemory(sym("dbg_start"), back, 2), 2u);
  EXPECT_EQ(back[0], 0x07);
  runTo("dbg_second");
  EXPECT_EQ(reg(0), 7u);
}

TEST_F(DebugTarget, SpecialAndFpuRegistersAsTheDebuggerSeesThem) {
  runTo("dbg_start");
  EXPECT_EQ(reg(kRegXpsr) & 0x0700FFFFu, 1u << 24);  // thread mode, Thumb, no IT block
  ASSERT_TRUE(target->writeRegister(kRegXpsr, 0x80000000u | 14u));
  // N set, the other flags clear; IPSR stays as the exception model has it
  // and T set.
  EXPECT_EQ(reg(kRegXpsr), 0x81000000u);
  const uint64_t sp = reg(kRegSp);
  EXPECT_EQ(reg(kRegMsp), sp);
  ASSERT_TRUE(target->writeRegister(kRegPsp, 0x20001000u));
  EXPECT_EQ(reg(kRegPsp), 0x20001000u);
  EXPECT_EQ(reg(kRegSp), sp);  // MSP is the active one
  ASSERT_TRUE(target->writeRegister(kRegBasepri, 0xFF));
  EXPECT_EQ(reg(kRegBasepri), 0xF0u);  // four priority bits implemented
  ASSERT_TRUE(target->writeRegister(kRegFaultmask, 1));
  EXPECT_EQ(reg(kRegFaultmask), 1u);
  EXPECT_EQ(reg(kRegControl), 0u);
  ASSERT_TRUE(target->writeRegister(kRegD0 + 3, 0x400921FB54442D18ull));  // pi in d3
  EXPECT_EQ(reg(kRegD0 + 3), 0x400921FB54442D18ull);
  ASSERT_TRUE(target->writeRegister(kRegFpscr, 0x00C00000u));
  EXPECT_EQ(reg(kRegFpscr), 0x00C00000u);
  uint64_t v = 0;
  EXPECT_FALSE(target->readRegister(kRegCount, &v));
  EXPECT_FALSE(target->writeRegister(-1, 0));
}
