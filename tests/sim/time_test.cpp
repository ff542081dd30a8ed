// The simulator's time and the engine underneath it: code in RAM that
// changes under the engine (the store path workaround must keep the engine's
// invalidation of translated code), on the model test image; the cycle model
// against the core's instruction timing, the flash's wait states and the
// exact time of a register read, on the timing image's probe loops.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "engine/store_path.h"

using namespace boardsim;

namespace {

constexpr uint64_t kCallLimit = 1'000'000;

// A board with one of the simulator test images loaded and run to its idle
// loop, warnings kept quiet.
void startImage(std::unique_ptr<Board> *board, const std::string &image) {
  BoardOptions options;
  options.warnings_to_stderr = false;
  *board = std::make_unique<Board>(options);
  std::string error;
  ASSERT_TRUE((*board)->loadElf(std::string(SIM_IMAGE_DIR) + "/" + image, &error)) << error;
  ASSERT_EQ((*board)->runUntilSymbol("Idle", 1'000'000).reason, StopReason::AddressReached);
}
// Free SRAM in the model image (its data sits far below).
constexpr uint32_t kCode = 0x20018000;
// Thumb encodings.
constexpr uint16_t kBxLr = 0x4770;
constexpr uint16_t movsR0(uint8_t imm) { return static_cast<uint16_t>(0x2000u | imm); }
constexpr uint16_t kStrhR1AtR0 = 0x8001;  // strh r1, [r0]
constexpr uint16_t kLdrR0AtSp = 0x9800;   // ldr r0, [sp]: one cycle more than movs

class CodeInRam : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startImage(&board, "model.elf"));
    // value(): movs r0, #1; bx lr.  patch(at, halfword): strh r1, [r0]; bx lr.
    const uint16_t code[] = {movsR0(1), kBxLr, kStrhR1AtR0, kBxLr};
    ASSERT_TRUE(board->writeBlock(kCode, code, sizeof code));
  }

  // value() a few times, so its translation is cached and chained.
  uint32_t value() {
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
      RunResult r;
      const auto got = board->call(kCode, {}, kCallLimit, &r);
      EXPECT_TRUE(got.has_value()) << stopReasonName(r.reason) << " " << r.detail;
      v = got.value_or(0xFFFFFFFFu);
    }
    return v;
  }

  // Simulated cycles of one more call of value().
  uint64_t callCycles() {
    value();
    const uint64_t before = board->cycles();
    EXPECT_TRUE(board->call(kCode, {}, kCallLimit).has_value());
    return board->cycles() - before;
  }

  std::unique_ptr<Board> board;
};

TEST_F(CodeInRam, AGuestStoreIntoRunningCodeIsSeenOnTheNextCall) {
  ASSERT_EQ(value(), 1u);
  const uint64_t locks_before = storePathWorkaroundCalls();
  RunResult r;
  ASSERT_TRUE(board->call(kCode + 4, {kCode, movsR0(2)}, kCallLimit, &r).has_value()) << r.detail;
  EXPECT_EQ(board->read16(kCode), movsR0(2));
  EXPECT_EQ(value(), 2u) << "the engine ran its stale translation of the patched code";
  // The store into a page of code went through the engine's invalidation
  // path, with the replacement lock in place when this build has it.
  if (kStorePathWorkaround) {
    EXPECT_GT(storePathWorkaroundCalls(), locks_before);
  }
}

// The patched code also costs what it now holds: movs (1 cycle) becomes an
// ldr (2), written by the core and by the simulator.
TEST_F(CodeInRam, PatchedCodeCostsItsNewInstructions) {
  const uint64_t with_movs = callCycles();
  RunResult r;
  ASSERT_TRUE(board->call(kCode + 4, {kCode, kLdrR0AtSp}, kCallLimit, &r).has_value()) << r.detail;
  EXPECT_EQ(callCycles(), with_movs + 1) << "patched by a guest store";
  ASSERT_TRUE(board->write16(kCode, movsR0(1)));
  EXPECT_EQ(callCycles(), with_movs);
  ASSERT_TRUE(board->write16(kCode, kLdrR0AtSp));
  EXPECT_EQ(callCycles(), with_movs + 1) << "patched by the simulator";
}

TEST_F(CodeInRam, CodeTheSimulatorWritesIsSeenOnTheNextCall) {
  ASSERT_EQ(value(), 1u);
  ASSERT_TRUE(board->write16(kCode, movsR0(3)));
  EXPECT_EQ(value(), 3u);
  const uint16_t block[] = {movsR0(4)};
  ASSERT_TRUE(board->writeBlock(kCode, block, sizeof block));
  EXPECT_EQ(value(), 4u);
}

// Code and data in one page of SRAM, and a block that runs on into the
// next page: the replacement invalidation returns at once only for pages
// that never held code, so each patch below, made by a guest store, must
// be seen by the next call. Each case: where value() starts, its code, the
// halfword the patch writes and where, and what value() returns after it.
struct SharedPageCase {
  const char *name;
  uint32_t at;  // value()'s first instruction
  std::vector<uint16_t> code;
  uint32_t patch_at;
  uint16_t patch;
  uint32_t before, after;
};

constexpr uint16_t kNop = 0xBF00;
constexpr uint16_t kStrR1AtR0 = 0x6001;  // str r1, [r0]
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kPatchRoutine = kCode + 3 * kPage;  // strh r1, [r0]; bx lr: a page of its own

class SharedPage : public ::testing::TestWithParam<SharedPageCase> {};

TEST_P(SharedPage, AGuestStoreIntoCodeIsSeenWhateverElseThePageHolds) {
  const SharedPageCase &c = GetParam();
  std::unique_ptr<Board> board;
  ASSERT_NO_FATAL_FAILURE(startImage(&board, "model.elf"));
  const uint16_t patcher[] = {kStrhR1AtR0, kBxLr};
  ASSERT_TRUE(board->writeBlock(kPatchRoutine, patcher, sizeof patcher));
  ASSERT_TRUE(board->writeBlock(c.at, c.code.data(), 2 * c.code.size()));
  // value(data): the code stores its argument at `data`, 64 bytes past it in
  // the same page, on every call (cases without the str ignore it).
  const uint32_t data = c.at + 64;
  auto value = [&](uint32_t stored) {
    RunResult r;
    const auto got = board->call(c.at, {data, stored}, kCallLimit, &r);
    EXPECT_TRUE(got.has_value()) << stopReasonName(r.reason) << " " << r.detail;
    return got.value_or(0xFFFFFFFFu);
  };
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(value(i), c.before) << c.name;
  RunResult r;
  ASSERT_TRUE(board->call(kPatchRoutine, {c.patch_at, c.patch}, kCallLimit, &r).has_value()) << r.detail;
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(value(i), c.after) << c.name << ": the stale translation ran";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedPage,
    ::testing::Values(
        // Data stored beside the code on every call, then the movs patched.
        SharedPageCase{
            "data beside code", kCode + kPage, {kStrR1AtR0, movsR0(1), kBxLr}, kCode + kPage + 2, movsR0(7), 1, 7},
        // One block from the end of a page into the next; the patch lands in
        // the second page, where no block starts.
        SharedPageCase{"block across a page boundary",
                       kCode + 2 * kPage - 4,
                       {kNop, kNop, movsR0(2), kBxLr},
                       kCode + 2 * kPage,
                       movsR0(9),
                       2,
                       9}),
    [](const ::testing::TestParamInfo<SharedPageCase> &info) {
      std::string name = info.param.name;
      for (char &ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

// The other side: stores to a page that never held code skip the engine's
// invalidation (the point of the replacement), those to a page of code
// still reach it.
TEST(StorePath, OnlyStoresToPagesOfCodeReachTheEngineInvalidation) {
  if (!kStorePathWorkaround) GTEST_SKIP() << "this build keeps the engine's own store path";
  std::unique_ptr<Board> board;
  ASSERT_NO_FATAL_FAILURE(startImage(&board, "model.elf"));
  // store(at, v): str r1, [r0]; bx lr, in its own page.
  const uint16_t store[] = {kStrR1AtR0, kBxLr};
  ASSERT_TRUE(board->writeBlock(kPatchRoutine, store, sizeof store));
  const uint32_t data_page = kCode + 5 * kPage;
  ASSERT_TRUE(board->call(kPatchRoutine, {data_page, 0}, kCallLimit).has_value());  // translated now
  const uint64_t before = invalidationsForwarded();
  for (uint32_t i = 0; i < 100; ++i)
    ASSERT_TRUE(board->call(kPatchRoutine, {data_page + 4 * i, i}, kCallLimit).has_value());
  EXPECT_EQ(invalidationsForwarded(), before) << "stores to a page without code";
  // Fewer than ten: from the tenth store into one page of code on, the
  // engine keeps a bitmap of the page's code that it never frees (the leak
  // checker of the sanitizer build reports it).
  for (uint32_t i = 0; i < 5; ++i)
    ASSERT_TRUE(board->call(kPatchRoutine, {kPatchRoutine + 64 + 4 * i, i}, kCallLimit).has_value());
  EXPECT_GE(invalidationsForwarded(), before + 5) << "stores beside the code's own";
}

// Code the guest patches over and over is translated anew each time; the
// engine's code buffer fills and is emptied between two slices, counted,
// and the code runs on as patched.
TEST(CodeBuffer, AFilledBufferIsEmptiedBetweenSlicesAndCodeRunsOn) {
  if (!kStorePathWorkaround) GTEST_SKIP() << "this build cannot see the engine's code buffer";
  BoardOptions options;
  options.warnings_to_stderr = false;
  options.code_buffer_flush_bytes = 256u << 10;
  Board board(options);
  std::string error;
  ASSERT_TRUE(board.loadElf(std::string(SIM_IMAGE_DIR) + "/model.elf", &error)) << error;
  ASSERT_EQ(board.runUntilSymbol("Idle", 1'000'000).reason, StopReason::AddressReached);
  const uint16_t value[] = {movsR0(0), kBxLr}, patcher[] = {kStrhR1AtR0, kBxLr};
  ASSERT_TRUE(board.writeBlock(kCode, value, sizeof value));
  ASSERT_TRUE(board.writeBlock(kPatchRoutine, patcher, sizeof patcher));
  const RunStats before = board.stats();
  ASSERT_TRUE(before.code_known);
  for (uint32_t i = 1; i <= 3000; ++i) {
    const uint8_t n = static_cast<uint8_t>(i);
    ASSERT_TRUE(board.call(kPatchRoutine, {kCode, movsR0(n)}, kCallLimit).has_value());
    ASSERT_EQ(board.call(kCode, {}, kCallLimit).value_or(0xFFFFFFFFu), n) << "call " << i;
  }
  const RunStats after = board.stats();
  EXPECT_GE(after.translations, before.translations + 3000) << "each patched call translated anew";
  EXPECT_GE(after.full_flushes, before.full_flushes + 1);
  EXPECT_LE(after.code_buffer_used, 2 * options.code_buffer_flush_bytes) << "emptied once past the limit";
}

// ---------------------------------------------------------------- cycles

constexpr uint32_t kFlashAcr = 0x40023C00, kRccCfgr = 0x40023808, kRccApb2enr = 0x40023844;
constexpr uint32_t kUsart1Gtpr = 0x40011018;
constexpr uint32_t kRccAhb3enr = 0x40023838, kFsmcBtr1 = 0xA0000004, kFsmcBank1 = 0x60000000;
constexpr uint32_t kLatency5 = 5, kPrften = 1u << 8, kIcen = 1u << 9, kDcen = 1u << 10, kIcrst = 1u << 11;
// The loop around a probe's body: subs (1), bne taken (1 + P, P = 2).
constexpr uint32_t kLoopCycles = 4;

class TimingProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startImage(&board, "timing.elf"));
    ASSERT_TRUE(board->call("timing_init", {}, kCallLimit).has_value());
  }

  // CYCCNT's count over `passes` passes of the probe's loop.
  uint32_t run(uint32_t address, uint32_t passes, uint32_t a, uint32_t b) {
    RunResult r;
    const auto v = board->call(address, {passes, a, b}, kCallLimit, &r);
    EXPECT_TRUE(v.has_value()) << stopReasonName(r.reason) << " " << r.detail;
    return v.value_or(0);
  }

  // Cycles of one pass of the probe's loop (at `address`, the probe's own
  // by default): the difference of 10 and 110 passes, over 100.
  uint32_t perPass(const std::string &probe, uint32_t a = 0, uint32_t b = 0, std::optional<uint32_t> address = {}) {
    const uint32_t at = address.value_or(board->symbol(probe).value_or(0));
    EXPECT_NE(at, 0u) << probe;
    run(at, 10, a, b);  // translated and in the caches
    const uint32_t few = run(at, 10, a, b), many = run(at, 110, a, b);
    EXPECT_EQ((many - few) % 100, 0u) << probe << ": the passes differ";
    return (many - few) / 100;
  }

  std::unique_ptr<Board> board;
};

// The body's cycles by the Cortex-M4's instruction timing (the README's time
// section lists the rows); the loop's own 4 cycles come on top.
TEST_F(TimingProbes, InstructionClassesFollowTheTimingTable) {
  struct Row {
    const char *probe;
    uint32_t body;
    const char *why;
  };
  const Row rows[] = {
      {"probe_nop", 4, "NOP 1"},
      {"probe_alu", 4, "data processing, shifted operand included: 1"},
      {"probe_mul", 2, "MUL 1"},
      {"probe_mla", 4, "MLA, MLS 2"},
      {"probe_long_mul", 2, "UMULL, SMLAL 1"},
      {"probe_ldr", 3, "LDR 2, then an ALU instruction 1"},
      {"probe_ldr_ldr", 4, "LDR 2, each load right after it 1"},
      {"probe_ldr_str", 3, "LDR 2, a store right after it 1"},
      {"probe_str_str", 4, "STR 2, nothing pipelines after a store"},
      {"probe_ldrd", 3, "LDRD 1 + N"},
      {"probe_ldm", 4, "LDM 1 + N"},
      {"probe_push_pop", 8, "PUSH, POP 1 + N"},
      {"probe_it", 2, "CMP 1, IT folded 0, the conditional MOV 1"},
      {"probe_branch", 3, "B taken 1 + P"},
      {"probe_call", 6, "BL 1 + P, BX LR 1 + P"},
      {"probe_fp_add", 2, "VADD, VMUL 1"},
      {"probe_fp_mla", 3, "VMLA 3"},
      {"probe_fp_div", 14, "VDIV 14"},
      {"probe_fp_sqrt", 14, "VSQRT 14"},
      {"probe_fp_load", 7, "VLDR 2, VLDM 1 + N"},
  };
  for (const Row &r : rows) EXPECT_EQ(perPass(r.probe), r.body + kLoopCycles) << r.probe << ": " << r.why;
}

// UDIV and SDIV: 2 cycles with a zero quotient, then by the quotient's
// width up to 12 (divideCycles()).
TEST_F(TimingProbes, DividesTerminateEarlyByTheirOperands) {
  struct Row {
    const char *probe;
    uint32_t n, d, body;
  };
  const Row rows[] = {
      {"probe_udiv", 5, 10, 2},           {"probe_udiv", 100, 0, 2},
      {"probe_udiv", 10, 5, 3},           {"probe_udiv", 0x10000, 1, 8},
      {"probe_udiv", 0xFFFFFFFF, 1, 12},  {"probe_sdiv", static_cast<uint32_t>(-100), 7, 4},
      {"probe_sdiv", 0x80000000u, 1, 12},
  };
  for (const Row &r : rows)
    EXPECT_EQ(perPass(r.probe, r.n, r.d), r.body + kLoopCycles) << r.probe << " " << r.n << " / " << r.d;
}

// The same loop of 18 NOPs, its block over three 16-byte flash lines, at
// LATENCY 0 and 5 with the accelerator's prefetch and instruction cache off
// and on, and copied to SRAM (no wait states).
TEST_F(TimingProbes, FlashWaitStatesThroughTheAccelerator) {
  constexpr uint32_t kSpan = 18 + kLoopCycles, kLines = 3;
  struct Row {
    uint32_t acr, per_pass;
    const char *why;
  };
  const Row rows[] = {
      {0, kSpan, "no wait states"},
      {kLatency5, kSpan + 5 * kLines, "every line read waits"},
      {kLatency5 | kPrften, kSpan + 5, "the branch target's line waits, the prefetch brings the next"},
      {kLatency5 | kIcen, kSpan, "every line from the cache"},
      {kLatency5 | kPrften | kIcen, kSpan, "every line from the cache"},
  };
  for (const Row &r : rows) {
    ASSERT_TRUE(board->write32(kFlashAcr, r.acr | kIcrst));
    EXPECT_EQ(perPass("probe_span"), r.per_pass) << std::hex << "ACR 0x" << r.acr << ": " << r.why;
  }
  // From SRAM: the flash's wait states do not apply.
  const uint32_t from = *board->symbol("probe_span"), to = *board->symbol("probe_span_end");
  std::vector<uint8_t> code(to - from);
  ASSERT_TRUE(board->readBlock(from, code.data(), code.size()));
  ASSERT_TRUE(board->writeBlock(kCode, code.data(), code.size()));
  EXPECT_EQ(perPass("probe_span", 0, 0, kCode | 1u), kSpan) << "from SRAM at LATENCY 5";
}

// A literal load from flash (2 cycles) reads through the accelerator's data
// side: LATENCY wait states, none once its line is in the data cache.
TEST_F(TimingProbes, LiteralLoadsFromFlashWaitUnlessCached) {
  constexpr uint32_t kBody = 2 + kLoopCycles;
  struct Row {
    uint32_t acr, per_pass;
  };
  // The instruction cache on throughout: the fetches wait for nothing.
  const Row rows[] = {{0, kBody}, {kLatency5 | kIcen, kBody + 5}, {kLatency5 | kIcen | kDcen, kBody}};
  for (const Row &r : rows) {
    ASSERT_TRUE(board->write32(kFlashAcr, r.acr));
    EXPECT_EQ(perPass("probe_literal"), r.per_pass) << std::hex << "ACR 0x" << r.acr;
  }
}

// An APB2 register read waits one bus clock; stores are buffered one deep,
// so two in a row at APB2 = HCLK / 16 are bound by the bus: 16 cycles each.
TEST_F(TimingProbes, ApbAccessesWaitForTheirBus) {
  ASSERT_TRUE(board->write32(kRccApb2enr, 1u << 4));  // USART1
  EXPECT_EQ(perPass("probe_apb_read", kUsart1Gtpr), 2 + 1 + kLoopCycles) << "APB2 at HCLK";
  ASSERT_TRUE(board->write32(kRccCfgr, 7u << 13));  // PPRE2: HCLK / 16
  EXPECT_EQ(perPass("probe_apb_read", kUsart1Gtpr), 2 + 16 + kLoopCycles);
  EXPECT_EQ(perPass("probe_apb_stores", kUsart1Gtpr), 2 * 16u);
}

// The FSMC's accesses cost their programmed cycles through the same write
// buffer: a store lets the core go on while the bus is busy, so two in a
// row are bound by the bus; a load waits for its own transactions. BTR1:
// ADDSET 1, DATAST 10, BUSTURN 0: a write 1 + 10 + 1 = 12 HCLK, a read 11;
// the probes' word accesses are two transactions each on the 16-bit bank.
TEST_F(TimingProbes, ExternalBusStoresAreBufferedLoadsWait) {
  ASSERT_TRUE(board->write32(kRccAhb3enr, 1u));  // FSMCEN
  ASSERT_TRUE(board->write32(kFsmcBtr1, 1u | 10u << 8));
  EXPECT_EQ(perPass("probe_apb_stores", kFsmcBank1), 2 * 2 * 12u);
  EXPECT_EQ(perPass("probe_apb_read", kFsmcBank1), 2 + 2 * 11 + kLoopCycles);
}

// An interrupt a chip event pends inside a block is taken at the first
// instruction boundary after the event's cycle: with the tick due at any
// NOP of a straight run, the handler starts the same time after the tick
// (the entry's 12 cycles, then the handler's literal load), so the delay
// does not depend on where in the block the tick fell. The tick period is
// the delay: above the handler's 20 cycles or so, so the handler stops
// SysTick before a second tick comes.
TEST_F(TimingProbes, AnInterruptIsTakenAtTheBoundaryAfterItsEvent) {
  std::vector<int64_t> delays;
  for (uint32_t ticks : {30u, 37u, 44u, 51u, 68u, 85u, 100u}) {
    RunResult r;
    const auto v = board->call("tick_in_nops", {ticks}, kCallLimit, &r);
    ASSERT_TRUE(v.has_value()) << r.detail;
    delays.push_back(static_cast<int64_t>(*v) - static_cast<int64_t>(ticks));
  }
  for (int64_t d : delays) EXPECT_EQ(d, delays.front());
  EXPECT_GE(delays.front(), 12);
  EXPECT_LE(delays.front(), 12 + 6);
}

// CYCCNT read twice in one block across 20 NOPs: each read sees the cycle of
// its own instruction, so they differ by the 20 NOPs and the first read's own
// 2 cycles (its address comes from the literal load before it: no pipelining).
TEST_F(TimingProbes, CycleCounterReadsSeeTheCycleOfTheirInstruction) {
  RunResult r;
  const auto v = board->call("cyccnt_twice", {}, kCallLimit, &r);
  ASSERT_TRUE(v.has_value()) << r.detail;
  EXPECT_EQ(*v, 20u + 2u);
}

}  // namespace
