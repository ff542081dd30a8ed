// The simulator's engine pieces on their own: the mode and stack switches on
// a bare engine, semihosting against a memory in the test, the instruction
// timing of decoded code, the MPU's check and the flash accelerator's waits.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core_mode.h"
#include "engine/flash_accelerator.h"
#include "engine/instruction_timing.h"
#include "models/mpu_regions.h"
#include "engine/semihosting.h"

using namespace boardsim;

namespace {

// ---------------------------------------------------------------- CoreMode

class BareEngine {
 public:
  BareEngine() {
    uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc);  // the model decides the profile
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4);
  }
  ~BareEngine() { uc_close(uc); }
  uint32_t reg(int id) const {
    uint32_t v = 0;
    uc_reg_read(uc, id, &v);
    return v;
  }
  uc_engine *uc = nullptr;
};

std::vector<CoreMode> everyMode() {
  std::vector<CoreMode> modes;
  for (uint32_t ipsr : {0u, 3u, 11u})
    for (bool npriv : {false, true})
      for (bool spsel : {false, true})
        for (bool fpca : {false, true}) {
          if (ipsr != 0 && spsel) continue;  // SPSEL reads 0 in handler mode
          modes.push_back(CoreMode{ipsr, npriv, spsel, fpca});
        }
  return modes;
}

std::string describe(const CoreMode &m) {
  return "IPSR " + std::to_string(m.ipsr) + " CONTROL " + std::to_string(m.control());
}

// Every mode reached from every mode: the mode reads back, both banked
// stack pointers keep their values, and SP is the one the mode uses.
TEST(CoreModeAccess, ReachesEveryModeFromEveryModeKeepingBothStacks) {
  constexpr uint32_t kMsp = 0x20008000, kPsp = 0x20004000;
  BareEngine e;
  CoreModeAccess access(e.uc);
  for (const CoreMode &from : everyMode())
    for (const CoreMode &to : everyMode()) {
      access.write(CoreMode{});
      access.setMsp(kMsp);
      access.setPsp(kPsp);
      for (const CoreMode &m : {from, to}) {
        access.write(m);
        const std::string where = describe(from) + " -> " + describe(to) + ", at " + describe(m);
        EXPECT_EQ(access.read(), m) << where;
        EXPECT_EQ(access.msp(), kMsp) << where;
        EXPECT_EQ(access.psp(), kPsp) << where;
        EXPECT_EQ(e.reg(UC_ARM_REG_SP), m.ipsr == 0 && m.spsel ? kPsp : kMsp) << where;
      }
    }
}

// ---------------------------------------------------------------- semihosting

class TestMemory : public SemihostingMemory {
 public:
  bool read(uint32_t address, void *out, size_t length) override {
    for (size_t i = 0; i < length; ++i) {
      auto it = bytes.find(address + static_cast<uint32_t>(i));
      if (it == bytes.end()) return false;
      static_cast<uint8_t *>(out)[i] = it->second;
    }
    return true;
  }
  bool write(uint32_t address, const void *data, size_t length) override {
    for (size_t i = 0; i < length; ++i) {
      auto it = bytes.find(address + static_cast<uint32_t>(i));
      if (it == bytes.end()) return false;
      it->second = static_cast<const uint8_t *>(data)[i];
    }
    return true;
  }
  void put(uint32_t address, const void *data, size_t length) {
    for (size_t i = 0; i < length; ++i)
      bytes[address + static_cast<uint32_t>(i)] = static_cast<const uint8_t *>(data)[i];
  }
  void putWords(uint32_t address, std::vector<uint32_t> words) { put(address, words.data(), 4 * words.size()); }
  void putString(uint32_t address, const std::string &s) { put(address, s.c_str(), s.size() + 1); }
  uint32_t word(uint32_t address) {
    uint32_t v = 0;
    read(address, &v, 4);
    return v;
  }
  std::map<uint32_t, uint8_t> bytes;
};

// Output and error as files the test reads back.
struct Console {
  Console() : out(std::tmpfile()), err(std::tmpfile()), in(std::tmpfile()), files(out, err, in) {}
  ~Console() {
    std::fclose(out);
    std::fclose(err);
    std::fclose(in);
  }
  static std::string text(std::FILE *f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }
  std::FILE *out, *err, *in;
  FileConsole files;
};

constexpr uint32_t kBlock = 0x1000, kText = 0x2000, kBuf = 0x3000;
constexpr uint32_t kFailed = 0xFFFFFFFFu;

TEST(Semihosting, ConsoleOutputGoesToOutputOrError) {
  Console c;
  Semihosting sh(c.files);
  TestMemory m;
  m.putString(kText, "hello\n");
  const char x = 'x';
  m.put(kBuf, &x, 1);
  EXPECT_EQ(sh.call(0x04, kText, m, 0).r0, 0u);  // SYS_WRITE0
  EXPECT_EQ(sh.call(0x03, kBuf, m, 0).r0, 0u);   // SYS_WRITEC
  m.putWords(kBlock, {2, kText, 3});             // SYS_WRITE, handle 2: standard error
  EXPECT_EQ(sh.call(0x05, kBlock, m, 0).r0, 0u) << "every byte written";
  EXPECT_EQ(Console::text(c.out), "hello\nx");
  EXPECT_EQ(Console::text(c.err), "hel");
}

TEST(Semihosting, TheConsoleHandlesByOpenMode) {
  Console c;
  Semihosting sh(c.files);
  TestMemory m;
  m.putString(kText, ":tt");
  struct Case {
    uint32_t mode, handle;
  };
  for (const Case k : {Case{0, 0}, Case{3, 0}, Case{4, 1}, Case{7, 1}, Case{8, 2}, Case{11, 2}}) {
    m.putWords(kBlock, {kText, k.mode, 3});
    EXPECT_EQ(sh.call(0x01, kBlock, m, 0).r0, k.handle) << "mode " << k.mode;
  }
  m.putString(kText, "/etc/passwd");
  m.putWords(kBlock, {kText, 0, 11});
  EXPECT_EQ(sh.call(0x01, kBlock, m, 0).r0, kFailed) << "no host file is opened";
  EXPECT_EQ(sh.call(0x13, 0, m, 0).r0, static_cast<uint32_t>(ENOENT));  // SYS_ERRNO
}

TEST(Semihosting, InputComesFromTheConsole) {
  Console c;
  std::fputs("ab", c.in);
  std::rewind(c.in);
  Semihosting sh(c.files);
  TestMemory m;
  EXPECT_EQ(sh.call(0x07, 0, m, 0).r0, uint32_t{'a'});  // SYS_READC
  m.put(kBuf, "....", 4);
  m.putWords(kBlock, {0, kBuf, 4});
  EXPECT_EQ(sh.call(0x06, kBlock, m, 0).r0, 3u) << "one byte read of four asked";
  EXPECT_EQ(m.bytes[kBuf], 'b');
  EXPECT_EQ(sh.call(0x07, 0, m, 0).r0, kFailed) << "end of input";
}

TEST(Semihosting, TimeIsSimulatedTime) {
  Console c;
  Semihosting sh(c.files);
  TestMemory m;
  m.putWords(kBlock, {0, 0});
  constexpr uint64_t kUs = 12'345'678'901ull;
  EXPECT_EQ(sh.call(0x10, 0, m, kUs).r0, 1234567u);  // SYS_CLOCK: centiseconds
  EXPECT_EQ(sh.call(0x31, 0, m, kUs).r0, 1000000u);  // SYS_TICKFREQ
  EXPECT_EQ(sh.call(0x30, kBlock, m, kUs).r0, 0u);   // SYS_ELAPSED
  EXPECT_EQ(m.word(kBlock), static_cast<uint32_t>(kUs));
  EXPECT_EQ(m.word(kBlock + 4), static_cast<uint32_t>(kUs >> 32));
}

TEST(Semihosting, ExitReasonsGiveTheStatus) {
  Console c;
  Semihosting sh(c.files);
  TestMemory m;
  struct Case {
    uint32_t op;
    std::vector<uint32_t> block;  // for SYS_EXIT_EXTENDED
    uint32_t reason;
    int status;
  };
  const Case cases[] = {
      {0x18, {}, 0x20026, 0},      // ADP_Stopped_ApplicationExit
      {0x18, {}, 0x20023, 1},      // ADP_Stopped_RunTimeErrorUnknown
      {0x20, {0x20026, 7}, 0, 7},  // extended: the code passed through
      {0x20, {0x20023, 7}, 0, 1},
  };
  for (const Case &k : cases) {
    uint32_t param = k.reason;
    if (!k.block.empty()) {
      m.putWords(kBlock, k.block);
      param = kBlock;
    }
    const SemihostingResult r = sh.call(k.op, param, m, 0);
    EXPECT_TRUE(r.exit);
    EXPECT_EQ(r.exit_status, k.status) << std::hex << k.op << " " << param;
  }
}

TEST(Semihosting, StartUpQueriesOfCRuntimes) {
  Console c;
  Semihosting sh(c.files);
  sh.setHeapInfo({0x20001000, 0x20008000, 0x20020000, 0x20018000});
  TestMemory m;
  m.putWords(kBlock, {kBuf});
  m.putWords(kBuf, {1, 1, 1, 1});
  EXPECT_EQ(sh.call(0x16, kBlock, m, 0).r0, 0u);  // SYS_HEAPINFO
  EXPECT_EQ(m.word(kBuf), 0x20001000u);
  EXPECT_EQ(m.word(kBuf + 12), 0x20018000u);
  m.putWords(kBlock, {kText, 64});
  m.putString(kText, "junk");
  EXPECT_EQ(sh.call(0x15, kBlock, m, 0).r0, 0u);  // SYS_GET_CMDLINE
  EXPECT_EQ(m.bytes[kText], 0) << "an empty command line";
  EXPECT_EQ(m.word(kBlock + 4), 0u);
}

TEST(Semihosting, RefusalsSetErrno) {
  Console c;
  Semihosting sh(c.files);
  TestMemory m;
  EXPECT_EQ(sh.call(0x04, 0xDEAD0000, m, 0).r0, kFailed) << "unreadable string";
  EXPECT_EQ(sh.call(0x13, 0, m, 0).r0, static_cast<uint32_t>(EFAULT));
  EXPECT_EQ(sh.call(0x12, 0, m, 0).r0, kFailed) << "SYS_SYSTEM is not offered";
  EXPECT_EQ(sh.call(0x13, 0, m, 0).r0, static_cast<uint32_t>(ENOSYS));
  m.putWords(kBlock, {7, kText, 1});
  EXPECT_EQ(sh.call(0x05, kBlock, m, 0).r0, kFailed) << "no handle 7";
  EXPECT_EQ(sh.call(0x13, 0, m, 0).r0, static_cast<uint32_t>(EBADF));
}

TEST(Semihosting, AConsoleThatCannotBeWrittenIsReported) {
  std::FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  FileConsole console(full, full, nullptr);
  Semihosting sh(console);
  TestMemory m;
  m.putString(kText, "lost");
  EXPECT_TRUE(sh.call(0x04, kText, m, 0).write_error);
  std::fclose(full);
}

// ---------------------------------------------------------------- timing

// Thumb-2 code assembled with arm-none-eabi-as (listing beside each).
const uint16_t kCode[] = {
    0x6808,          // 00 ldr r0, [r1, #0]
    0x684a,          // 02 ldr r2, [r1, #4]         pipelined after a load
    0x608a,          // 04 str r2, [r1, #8]         pipelined after a load
    0x60cb,          // 06 str r3, [r1, #12]        not after a store
    0x1840,          // 08 adds r0, r0, r1
    0xbf08,          // 0a it eq                    folded onto a 16-bit instruction
    0x2001,          // 0c moveq r0, #1
    0xfbb1, 0xf0f2,  // 0e udiv r0, r1, r2
    0xfb94, 0xf3f5,  // 12 sdiv r3, r4, r5
    0xb5f0,          // 16 push {r4-r7, lr}
    0xbdf0,          // 18 pop {r4-r7, pc}
    0xc80e,          // 1a ldmia r0!, {r1, r2, r3}
    0xe9d2, 0x0100,  // 1c ldrd r0, r1, [r2]
    0xed91, 0x0a00,  // 20 vldr s0, [r1]
    0xee30, 0x0a81,  // 24 vadd.f32 s0, s1, s2
    0xee80, 0x0a81,  // 28 vdiv.f32 s0, s1, s2
    0xed2d, 0x8a04,  // 2c vpush {s16-s19}
    0xed2d, 0x8b04,  // 30 vpush {d8-d9}
    0xf2af, 0x0038,  // 34 subw r0, pc, #56 (adr)
    0x4904,          // 38 ldr r1, [pc, #16]        a literal
    0x467a,          // 3a mov r2, pc
    0x449f,          // 3c add pc, r3
    0xf3bf, 0x8f6f,  // 3e isb sy
    0xbf30,          // 42 wfi
    0xe8d0, 0xf001,  // 44 tbb [r0, r1]
    0x4770,          // 48 bx lr
};

TEST(InstructionTiming, CyclesAndFlagsOfEachClass) {
  InstructionDecoder d;
  const auto v = d.decode(reinterpret_cast<const uint8_t *>(kCode), sizeof kCode, 0x08000000);
  struct Expect {
    uint32_t offset;
    uint8_t cycles;
    const char *flags;  // p writes the PC, d divide, m memory, f FP, r reads the PC, i IT, c conditional, s sleep
  };
  const Expect expect[] = {
      {0x00, 2, "m"},  {0x02, 1, "m"},  {0x04, 1, "m"}, {0x06, 2, "m"},  {0x08, 1, ""},   {0x0a, 0, "i"},
      {0x0c, 1, "c"},  {0x0e, 2, "d"},  {0x12, 2, "d"}, {0x16, 6, "m"},  {0x18, 6, "pm"}, {0x1a, 4, "m"},
      {0x1c, 3, "m"},  {0x20, 2, "mf"}, {0x24, 1, "f"}, {0x28, 14, "f"}, {0x2c, 5, "mf"}, {0x30, 5, "mf"},
      {0x34, 1, "r"},  {0x38, 2, "m"},  {0x3a, 1, "r"}, {0x3c, 1, "p"},  {0x3e, 3, ""},   {0x42, 1, "s"},
      {0x44, 2, "pm"}, {0x48, 1, "p"},
  };
  ASSERT_EQ(v.size(), std::size(expect));
  for (size_t i = 0; i < v.size(); ++i) {
    const InstructionInfo &x = v[i];
    const Expect &e = expect[i];
    std::string flags;
    if (x.writes_pc) flags += 'p';
    if (x.divide) flags += 'd';
    if (x.memory) flags += 'm';
    if (x.fp) flags += 'f';
    if (x.reads_pc) flags += 'r';
    if (x.it) flags += 'i';
    if (x.conditional) flags += 'c';
    if (x.sleep) flags += 's';
    EXPECT_EQ(x.address, 0x08000000u + e.offset);
    EXPECT_EQ(x.cycles, e.cycles) << "at " << std::hex << e.offset;
    EXPECT_EQ(flags, e.flags) << "at " << std::hex << e.offset;
    EXPECT_FALSE(x.undecoded);
  }
  EXPECT_EQ(v[7].divide_rn, 1);
  EXPECT_EQ(v[7].divide_rm, 2);
  EXPECT_TRUE(v[8].signed_divide);
}

TEST(InstructionTiming, ALoadWhoseAddressNeedsTheLoadBeforeItDoesNotPipeline) {
  const uint16_t code[] = {
      0x6808,  // ldr r0, [r1, #0]
      0x6802,  // ldr r2, [r0, #0]   its base is the register just loaded: 2
      0x684b,  // ldr r3, [r1, #4]   after a load, independent of it: 1
  };
  InstructionDecoder d;
  const auto v = d.decode(reinterpret_cast<const uint8_t *>(code), sizeof code, 0x08000000);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].cycles, 2);
  EXPECT_EQ(v[1].cycles, 2);
  EXPECT_EQ(v[2].cycles, 1);
}

TEST(InstructionTiming, BytesThatAreNoInstructionStillCoverTheRange) {
  InstructionDecoder d;
  const uint16_t junk[] = {0xde00, 0xffff, 0xffff};  // udf #0, then an undefined 32-bit encoding
  const auto v = d.decode(reinterpret_cast<const uint8_t *>(junk), sizeof junk, 0);
  uint32_t covered = 0;
  for (const InstructionInfo &x : v) covered += x.size;
  EXPECT_EQ(covered, sizeof junk);
}

TEST(InstructionTiming, DivideTerminatesEarlyByQuotientWidth) {
  struct Case {
    uint32_t n, d;
    bool is_signed;
    uint32_t cycles;
  };
  const Case cases[] = {
      {5, 10, false, 2},                          // quotient 0
      {100, 0, false, 2},                         // division by zero
      {10, 5, false, 3},                          // 2 quotient bits
      {0xFFFFFFFF, 1, false, 12},                 // 32 quotient bits: the manual's maximum
      {0x10000, 1, false, 8},                     // 17 bits
      {static_cast<uint32_t>(-100), 7, true, 4},  // magnitudes: 100 / 7, 4 bits
      {0x80000000u, static_cast<uint32_t>(-1), true, 12},
  };
  for (const Case &c : cases) EXPECT_EQ(divideCycles(c.n, c.d, c.is_signed), c.cycles) << c.n << " / " << c.d;
}

// ---------------------------------------------------------------- MPU

constexpr uint32_t kRasrEnable = 1, kRasrXn = 1u << 28;
uint32_t rasr(uint32_t ap, uint32_t size_log2, uint32_t srd = 0, bool xn = false) {
  return kRasrEnable | ((size_log2 - 1) << 1) | (srd << 8) | (ap << 24) | (xn ? kRasrXn : 0);
}

struct MpuFixture : ::testing::Test {
  void region(uint32_t n, uint32_t base, uint32_t attributes) {
    mpu.write(MpuRegions::kRbar, base | (1u << 4) | n);  // VALID: region n
    mpu.write(MpuRegions::kRasr, attributes);
  }
  MpuRegions::Verdict check(uint32_t a, MpuRegions::Access k, bool priv, uint32_t size = 4) {
    return mpu.check(a, size, k, priv, false);
  }
  MpuRegions mpu;
};

using Access = MpuRegions::Access;
constexpr auto kOk = MpuRegions::Verdict::Allowed, kFault = MpuRegions::Verdict::Fault;

TEST_F(MpuFixture, RegistersReadBack) {
  EXPECT_EQ(mpu.read(MpuRegions::kType), 0x800u) << "eight unified regions";
  region(5, 0x20001000, rasr(3, 12) | (0x27u << 16));
  EXPECT_EQ(mpu.read(MpuRegions::kRnr), 5u) << "RBAR with VALID selects the region";
  EXPECT_EQ(mpu.read(MpuRegions::kRbar), 0x20001005u) << "RBAR reads the region number, not VALID";
  EXPECT_EQ(mpu.read(MpuRegions::kRasr), rasr(3, 12) | (0x27u << 16));
  EXPECT_EQ(mpu.read(MpuRegions::kRbar + 8), 0x20001005u) << "an alias of RBAR";
  mpu.write(MpuRegions::kRasr, 0xFFFFFFFFu);
  EXPECT_EQ(mpu.read(MpuRegions::kRasr), 0x173FFF3Fu) << "reserved bits read zero";
}

TEST_F(MpuFixture, DisabledMpuKeepsOnlyTheDefaultMapsExecuteNever) {
  EXPECT_EQ(check(0x20000000, Access::Write, false), kOk);
  EXPECT_EQ(check(0x40020000, Access::Fetch, true), kFault) << "peripherals are execute-never";
  EXPECT_EQ(check(0xE000E000, Access::Fetch, true), kFault) << "system space is execute-never";
  EXPECT_EQ(check(0x08000000, Access::Fetch, false), kOk);
}

TEST_F(MpuFixture, AccessPermissionsByPrivilege) {
  struct Case {
    uint32_t ap;
    const char *allowed;  // privileged read, write; unprivileged read, write
  };
  const Case cases[] = {{0, "----"}, {1, "RW--"}, {2, "RWR-"}, {3, "RWRW"},
                        {4, "----"}, {5, "R---"}, {6, "R-R-"}, {7, "R-R-"}};
  for (const Case &c : cases) {
    region(0, 0x20000000, rasr(c.ap, 10));
    mpu.write(MpuRegions::kCtrl, 1);
    std::string got;
    got += check(0x20000010, Access::Read, true) == kOk ? 'R' : '-';
    got += check(0x20000010, Access::Write, true) == kOk ? 'W' : '-';
    got += check(0x20000010, Access::Read, false) == kOk ? 'R' : '-';
    got += check(0x20000010, Access::Write, false) == kOk ? 'W' : '-';
    EXPECT_EQ(got, c.allowed) << "AP " << c.ap;
  }
}

TEST_F(MpuFixture, HigherRegionsWinSubregionsFallThrough) {
  region(0, 0x20000000, rasr(3, 16));        // 64 KB full access
  region(1, 0x20000000, rasr(0, 10, 0x02));  // 1 KB no access, subregion 1 disabled
  mpu.write(MpuRegions::kCtrl, 1);
  EXPECT_EQ(check(0x20000000, Access::Read, true), kFault) << "region 1 covers it";
  EXPECT_EQ(check(0x20000080, Access::Read, true), kOk) << "subregion 1 of region 1 is disabled: region 0";
  EXPECT_EQ(check(0x20000100, Access::Read, true), kFault);
  EXPECT_EQ(check(0x20000400, Access::Read, true), kOk) << "past region 1";
  EXPECT_EQ(check(0x2000007E, Access::Read, true, 4), kFault) << "an access across the subregion edge";
}

TEST_F(MpuFixture, BackgroundExecuteNeverAndNegativePriorities) {
  region(0, 0x08000000, rasr(6, 19, 0, true));  // flash read-only, execute-never
  mpu.write(MpuRegions::kCtrl, 1);
  EXPECT_EQ(check(0x08000100, Access::Fetch, true), kFault);
  EXPECT_EQ(check(0x20000000, Access::Read, true), kFault) << "no background without PRIVDEFENA";
  mpu.write(MpuRegions::kCtrl, 1 | 4);
  EXPECT_EQ(check(0x20000000, Access::Read, true), kOk) << "PRIVDEFENA: the default map for privileged code";
  EXPECT_EQ(check(0x20000000, Access::Read, false), kFault) << "not for unprivileged code";
  EXPECT_EQ(check(0xE000ED00, Access::Read, false), kOk) << "the private peripheral bus is not checked";
  EXPECT_EQ(mpu.check(0x20000000, 4, Access::Read, false, true), kOk) << "HardFault and NMI ignore the MPU";
  mpu.write(MpuRegions::kCtrl, 1 | 2);
  EXPECT_EQ(mpu.check(0x20000000, 4, Access::Read, false, true), kFault) << "unless HFNMIENA";
}

// ---------------------------------------------------------------- flash

TEST(FlashAccelerator, WaitStatesPerLineByPrefetchAndCaches) {
  FlashAccelerator f;
  EXPECT_EQ(f.fetch(0x08000000, 64), 0u) << "no wait states at LATENCY 0";
  f.setAcr(5);
  EXPECT_EQ(f.fetch(0x08000000, 8), 5u) << "a line read";
  EXPECT_EQ(f.fetch(0x08000008, 8), 0u) << "the same line";
  EXPECT_EQ(f.fetch(0x08000010, 32), 10u) << "two lines more";
  f.setAcr(5 | (1u << 8));  // PRFTEN
  EXPECT_EQ(f.fetch(0x08000100, 48), 5u) << "only the first of three sequential lines waits";
  EXPECT_EQ(f.fetch(0x08000100, 16), 5u) << "a branch back: no cache";
  f.setAcr(5 | (1u << 9));  // ICEN
  EXPECT_EQ(f.fetch(0x08000200, 48), 15u);
  EXPECT_EQ(f.fetch(0x08000200, 48), 0u) << "a loop's second pass comes from the cache";
  f.setAcr(5 | (1u << 9) | (1u << 11));  // ICRST
  EXPECT_EQ(f.fetch(0x08000200, 16), 5u) << "emptied";
}

TEST(FlashAccelerator, DataCacheKeepsEightLines) {
  FlashAccelerator f;
  f.setAcr(5 | (1u << 10));  // DCEN
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(f.readData(0x08001000 + 16 * i), 5u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(f.readData(0x08001000 + 16 * i), 0u) << i;
  EXPECT_EQ(f.readData(0x08002000), 5u) << "a ninth line";
  EXPECT_EQ(f.readData(0x08001000), 5u) << "the least recently used went";
}

// The accelerator as its header describes it, written the plain way: each
// cache a list of lines, most recent first.
struct PlainAccelerator {
  uint32_t latency = 0;
  bool prefetch = false, icache = false, dcache = false;
  uint32_t current = UINT32_MAX, prefetched = UINT32_MAX;
  std::vector<uint32_t> instructions, data;
  static bool use(std::vector<uint32_t> &lru, uint32_t line) {
    for (size_t i = 0; i < lru.size(); ++i)
      if (lru[i] == line) {
        lru.erase(lru.begin() + static_cast<long>(i));
        lru.insert(lru.begin(), line);
        return true;
      }
    return false;
  }
  static void add(std::vector<uint32_t> &lru, size_t capacity, uint32_t line) {
    lru.insert(lru.begin(), line);
    if (lru.size() > capacity) lru.pop_back();
  }
  void setAcr(uint32_t acr) {
    latency = acr & 7u;
    prefetch = acr & (1u << 8);
    icache = acr & (1u << 9);
    dcache = acr & (1u << 10);
    if (acr & (1u << 11)) instructions.clear();
    if (acr & (1u << 12)) data.clear();
    if (!prefetch) prefetched = UINT32_MAX;
  }
  uint32_t fetchLine(uint32_t line) {
    if (line == current) return 0;
    uint32_t wait = latency;
    if (line == prefetched || (icache && use(instructions, line))) wait = 0;
    if (wait != 0 && icache) add(instructions, FlashAccelerator::kInstructionLines, line);
    current = line;
    prefetched = prefetch ? line + 1 : UINT32_MAX;
    return wait;
  }
  uint32_t readData(uint32_t address) {
    if (latency == 0) return 0;
    const uint32_t line = address / 16;
    if (dcache && use(data, line)) return 0;
    if (dcache) add(data, FlashAccelerator::kDataLines, line);
    return latency;
  }
};

TEST(FlashAccelerator, CachesReplaceExactlyTheLeastRecentlyUsedLine) {
  // Long random runs against the plain model: loops over more lines than a
  // cache holds (every replacement matters), lines 1 MB apart (they share
  // the index), the cache resets and the prefetch switched on and off.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (uint32_t pool : {8u, 63u, 64u, 65u, 80u, 300u}) {
    FlashAccelerator f;
    PlainAccelerator plain;
    for (int step = 0; step < 40000; ++step) {
      const uint32_t r = next();
      if (r % 997 == 0) {
        const uint32_t acr = 5u | (1u << 9) | (1u << 10) | (next() & (1u << 8 | 1u << 11 | 1u << 12));
        f.setAcr(acr);
        plain.setAcr(acr);
      }
      const uint32_t line = (r >> 8) % pool + ((r & 1) ? 0x10000u : 0u);  // the high ones 1 MB up
      if (r & 2) {
        const uint32_t last = line + (r >> 2 & 1);
        uint32_t expected = 0;
        for (uint32_t l = line; l <= last; ++l) expected += plain.fetchLine(l);
        ASSERT_EQ(f.fetchLines(line, last), expected) << "pool " << pool << ", step " << step;
      } else {
        ASSERT_EQ(f.readData(line * 16), plain.readData(line * 16)) << "pool " << pool << ", step " << step;
      }
    }
  }
}

TEST(FlashAccelerator, ALineUsedAgainOutlivesTheOthers) {
  FlashAccelerator f;
  f.setAcr(5 | (1u << 9));  // ICEN, no prefetch
  for (uint32_t line = 0; line < 64; ++line) EXPECT_EQ(f.fetchLines(2 * line, 2 * line), 5u);
  EXPECT_EQ(f.fetchLines(0, 0), 0u) << "the oldest line, used again";
  EXPECT_EQ(f.fetchLines(200, 200), 5u) << "a 65th line replaces the second oldest";
  EXPECT_EQ(f.fetchLines(0, 0), 0u) << "still there";
  EXPECT_EQ(f.fetchLines(2, 2), 5u) << "replaced";
}

}  // namespace

namespace {

// Where the data accesses of decoded instructions go, with r0 = 0x1000,
// r1 = 0x2000, r2 = 3, sp = 0x20008000 (listing beside each).
TEST(InstructionTiming, AccessAddressesFromTheOperands) {
  const uint16_t code[] = {
      0x6888,          // 00 ldr r0, [r1, #8]
      0xf851, 0x0022,  // 02 ldr.w r0, [r1, r2, lsl #2]
      0xf851, 0x0b04,  // 06 ldr.w r0, [r1], #4
      0xf851, 0x0d04,  // 0a ldr.w r0, [r1, #-4]!
      0x70c8,          // 0e strb r0, [r1, #3]
      0x5a88,          // 10 ldrh r0, [r1, r2]
      0x9003,          // 12 str r0, [sp, #12]
      0x4802,          // 14 ldr r0, [pc, #8]
      0xe890, 0x0006,  // 16 ldmia.w r0, {r1, r2}
      0xe920, 0x0006,  // 1a stmdb r0!, {r1, r2}
      0xb40e,          // 1e push {r1, r2, r3}
      0xbc06,          // 20 pop {r1, r2}
      0xe950, 0x2302,  // 22 ldrd r2, r3, [r0, #-8]
      0xe850, 0x1f01,  // 26 ldrex r1, [r0, #4]
      0xed11, 0x0a02,  // 2a vldr s0, [r1, #-8]
      0xed2d, 0x0a04,  // 2e vpush {s0-s3}
      0xe8d0, 0xf001,  // 32 tbb [r0, r1]
  };
  uint32_t r[16] = {};
  r[0] = 0x1000;
  r[1] = 0x2000;
  r[2] = 3;
  r[13] = 0x20008000;
  struct Expect {
    uint32_t address, bytes;
  };
  const Expect expect[] = {
      {0x2008, 4}, {0x200C, 4}, {0x2000, 4},      {0x1FFC, 4},
      {0x2003, 1}, {0x2003, 2}, {0x2000800C, 4},  {0x08000014 + 4 + 8, 4},
      {0x1000, 8}, {0x0FF8, 8}, {0x20007FF4, 12}, {0x20008000, 8},
      {0x0FF8, 8}, {0x1004, 4}, {0x1FF8, 4},      {0x20007FF0, 16},
      {0x3000, 1},
  };
  InstructionDecoder d;
  const auto v = d.decode(reinterpret_cast<const uint8_t *>(code), sizeof code, 0x08000000);
  ASSERT_EQ(v.size(), std::size(expect));
  for (size_t i = 0; i < v.size(); ++i) {
    const auto a = accessAddress(v[i], r);
    ASSERT_TRUE(a.has_value()) << i;
    EXPECT_EQ(*a, expect[i].address) << "instruction " << i;
    EXPECT_EQ(accessBytes(v[i]), expect[i].bytes) << "instruction " << i;
  }
}

}  // namespace
