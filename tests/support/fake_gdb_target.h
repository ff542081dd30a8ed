// A fake board for the GDB server's tests and its fuzzer: registers and
// memory in host memory and a tiny program it steps through.
//
// Memory:
//   0x08000000  flash, 64 KiB (the debugger may write it; word 0 is the
//               initial SP, word 1 the reset vector, as on the chip)
//   0x20000000  RAM, 16 KiB: COUNTER at 0x20000000, LIMIT at 0x20000004
//   0x40000000  OUT: a write appends its low byte to output(); reads 0
//   0x40000004  READS: a read returns how often it was read before (a
//               read side effect, as peripheral registers have)
// Every other address is unmapped: reads and writes fail.
//
// The program, one 2-byte instruction per cycle (1 MHz), from the reset
// vector 0x08000101:
//   0x08000100  r1 = LIMIT                  (reads LIMIT)
//   0x08000102  COUNTER += 1, r0 = COUNTER  (reads and writes COUNTER);
//               a fault instead when r1 is 0
//   0x08000104  OUT = r0                    (writes OUT)
//   0x08000106  r0 >= r1: to 0x0800010a
//   0x08000108  back to 0x08000100
//   0x0800010a  the run ends, exit code r0 & 0xff
// Anywhere else in flash an instruction does nothing; outside flash it
// faults. After max_steps instructions since reset the run ends with exit
// code 0, as a time limit would end it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "gdb_target.h"

namespace fake {

using namespace boardsim::gdb;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kFlashSize = 0x10000;
constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kRamSize = 0x4000;
constexpr uint32_t kCounter = kRam;
constexpr uint32_t kLimit = kRam + 4;
constexpr uint32_t kOut = 0x40000000;
constexpr uint32_t kReads = 0x40000004;
constexpr uint32_t kLoop = 0x08000100;
constexpr uint32_t kAdd = 0x08000102;
constexpr uint32_t kWriteOut = 0x08000104;
constexpr uint32_t kCompare = 0x08000106;
constexpr uint32_t kBack = 0x08000108;
constexpr uint32_t kDone = 0x0800010a;
constexpr uint32_t kInitialSp = kRam + kRamSize;
constexpr uint32_t kDefaultLimit = 3;
// d0 holds s0 = 1.0f and s1 = 1.5f, so gdb's derived s registers show.
constexpr uint64_t kD0 = 0x3FC000003F800000ull;

class FakeTarget : public GdbTarget {
 public:
  explicit FakeTarget(uint64_t max_steps = 50'000'000) : max_steps_(max_steps) {
    flash_.assign(kFlashSize, 0);
    put32(&flash_, 0, kInitialSp);
    put32(&flash_, 4, kLoop | 1);
    reset(true);
  }

  // ---- what the tests look at --------------------------------------------

  std::string output;                    // bytes written to OUT
  std::vector<ResumeMode> resumes;       // every resume() call's mode
  uint32_t reads_count = 0;              // READS' value
  std::set<std::tuple<int, uint32_t, uint32_t>> points;
  uint64_t steps = 0;                    // instructions since reset
  int resets = 0;
  // Host time each slice of 64 instructions takes at least, so a test can
  // stand in the middle of a run without a long one.
  int pace_us = 0;
  std::vector<int> written_regs;         // every writeRegister() call's register

  uint32_t ram32(uint32_t address) const { return get32(ram_, address - kRam); }
  void setRam32(uint32_t address, uint32_t v) { put32(&ram_, address - kRam, v); }
  bool faulted() const { return faulted_; }

  // ---- GdbTarget ---------------------------------------------------------

  bool readRegister(int reg, uint64_t *value) override {
    if (reg < 0 || reg >= kRegCount) return false;
    *value = reg == kRegSp ? activeSp() : regs_[reg];
    return true;
  }

  bool writeRegister(int reg, uint64_t value) override {
    if (reg < 0 || reg >= kRegCount) return false;
    written_regs.push_back(reg);
    const uint64_t mask = regSize(reg) == 8 ? ~0ull : 0xFFFFFFFFull;
    if (reg == kRegSp) {
      regs_[(regs_[kRegControl] & 2) ? kRegPsp : kRegMsp] = value & mask;
    } else if (reg == kRegPc) {
      regs_[reg] = value & 0xFFFFFFFEu;  // Thumb: bit 0 is not part of the address
    } else {
      regs_[reg] = value & mask;
    }
    return true;
  }

  size_t readMemory(uint32_t address, uint8_t *out, size_t length) override {
    size_t n = 0;
    bool counted = false;
    for (; n < length; ++n) {
      const uint64_t a = uint64_t{address} + n;
      if (a >= kFlash && a < kFlash + kFlashSize) {
        out[n] = flash_[a - kFlash];
      } else if (a >= kRam && a < kRam + kRamSize) {
        out[n] = ram_[a - kRam];
      } else if (a >= kOut && a < kOut + 4) {
        out[n] = 0;
      } else if (a >= kReads && a < kReads + 4) {
        if (!counted) {
          snapshot_ = reads_count++;
          counted = true;
        }
        out[n] = static_cast<uint8_t>(snapshot_ >> (8 * (a - kReads)));
      } else {
        break;
      }
    }
    return n;
  }

  bool writeMemory(uint32_t address, const uint8_t *data, size_t length) override {
    for (size_t n = 0; n < length; ++n) {
      const uint64_t a = uint64_t{address} + n;
      if (a >= kFlash && a < kFlash + kFlashSize) {
        flash_[a - kFlash] = data[n];
      } else if (a >= kRam && a < kRam + kRamSize) {
        ram_[a - kRam] = data[n];
      } else if (a == kOut) {
        output.push_back(static_cast<char>(data[n]));
      } else if (!(a > kOut && a < kReads + 4)) {
        return false;
      }
    }
    return true;
  }

  bool insertPoint(PointKind kind, uint32_t address, uint32_t length) override {
    const bool code = kind == PointKind::kSoftware || kind == PointKind::kHardware;
    const bool ok = code ? inFlash(address) : (inRam(address) || (address >= kOut && address < kReads + 4));
    if (!ok) return false;
    points.insert({static_cast<int>(kind), address, length});
    return true;
  }

  bool removePoint(PointKind kind, uint32_t address, uint32_t length) override {
    points.erase({static_cast<int>(kind), address, length});
    return true;
  }

  Stop resume(ResumeMode mode, const StopRequested &stop_requested) override {
    resumes.push_back(mode);
    if (exited_) return exit(exit_code_);
    if (faulted_) return mode == ResumeMode::kFree ? finish(4) : fault();
    for (uint64_t n = 0;; ++n) {
      if (mode != ResumeMode::kStep && n % 64 == 0) {
        if (pace_us > 0 && n > 0) std::this_thread::sleep_for(std::chrono::microseconds(pace_us));
        if (stop_requested()) return Stop{};
      }
      if (mode == ResumeMode::kContinue && n > 0 && breakpointAt(pc())) return Stop(Stop::kBreakpoint);
      if (steps >= max_steps_) return finish(0);
      Stop stop;
      // Watchpoints stop before the access, as gdb expects of ARM.
      if ((mode == ResumeMode::kStep || (mode == ResumeMode::kContinue && n > 0)) && watchHit(pc(), &stop)) {
        return stop;
      }
      if (!execute(&stop)) return mode == ResumeMode::kFree && stop.kind == Stop::kFault ? finish(4) : stop;
      if (mode == ResumeMode::kStep) return Stop(Stop::kStep);
    }
  }

  void reset(bool halt) override {
    (void)halt;
    ++resets;
    ram_.assign(kRamSize, 0);
    put32(&ram_, kLimit - kRam, kDefaultLimit);
    for (uint64_t &r : regs_) r = 0;
    for (int r = 0; r <= 12; ++r) regs_[r] = static_cast<uint64_t>(r);
    regs_[kRegMsp] = get32(flash_, 0);
    regs_[kRegPc] = get32(flash_, 4) & ~1u;
    regs_[kRegLr] = 0xFFFFFFFF;
    regs_[kRegXpsr] = 0x01000000;
    regs_[kRegD0] = kD0;
    steps = 0;
    exited_ = faulted_ = false;
  }

  TargetTime time() override { return TargetTime{steps * 1'000'000, steps, 1'000'000}; }

  bool monitor(const std::string &command, std::string *out) override {
    if (command != "counter") return false;
    *out = "counter " + std::to_string(ram32(kCounter)) + "\n";
    return true;
  }
  std::string monitorHelp() override { return "  counter           the fake program's COUNTER\n"; }

 private:
  static uint32_t get32(const std::vector<uint8_t> &m, uint32_t at) {
    uint32_t v = 0;
    std::memcpy(&v, m.data() + at, 4);
    return v;
  }
  static void put32(std::vector<uint8_t> *m, uint32_t at, uint32_t v) { std::memcpy(m->data() + at, &v, 4); }
  static bool inFlash(uint64_t a) { return a >= kFlash && a < kFlash + kFlashSize; }
  static bool inRam(uint64_t a) { return a >= kRam && a + 4 <= kRam + kRamSize; }

  uint32_t pc() const { return static_cast<uint32_t>(regs_[kRegPc]); }
  uint64_t activeSp() const { return regs_[(regs_[kRegControl] & 2) ? kRegPsp : kRegMsp]; }

  bool breakpointAt(uint32_t address) const {
    for (const auto &[kind, a, length] : points) {
      if (a == address && kind <= static_cast<int>(PointKind::kHardware)) return true;
    }
    return false;
  }

  Stop exit(int code) {
    Stop s(Stop::kExited);
    s.exit_code = code;
    return s;
  }
  Stop finish(int code) {
    exited_ = true;
    exit_code_ = code;
    return exit(code);
  }
  Stop fault() {
    Stop s(Stop::kFault);
    s.description = "UsageFault (DIVBYZERO) at pc 0x08000102";
    return s;
  }

  // One instruction; false when it stopped the core (*stop says how).
  bool execute(Stop *stop) {
    const uint32_t at = pc();
    if (!inFlash(at)) {
      faulted_ = true;
      *stop = fault();
      stop->description = "HardFault (pc outside flash)";
      return false;
    }
    ++steps;
    regs_[kRegPc] = at + 2;
    switch (at) {
      case kLoop:
        regs_[1] = ram32(kLimit);
        break;
      case kAdd:
        if (regs_[1] == 0) {
          regs_[kRegPc] = at;
          faulted_ = true;
          *stop = fault();
          return false;
        }
        setRam32(kCounter, ram32(kCounter) + 1);
        regs_[0] = ram32(kCounter);
        break;
      case kWriteOut:
        output.push_back(static_cast<char>(regs_[0]));
        break;
      case kCompare:
        if (regs_[0] >= regs_[1]) regs_[kRegPc] = kDone;
        break;
      case kBack:
        regs_[kRegPc] = kLoop;
        break;
      case kDone:
        regs_[kRegPc] = at;
        *stop = finish(static_cast<int>(regs_[0] & 0xFF));
        return false;
      default:
        break;
    }
    return true;
  }

  // The 4-byte data accesses of the instruction at `at`: (address, write).
  static std::vector<std::pair<uint32_t, bool>> accessesOf(uint32_t at) {
    switch (at) {
      case kLoop:
        return {{kLimit, false}};
      case kAdd:
        return {{kCounter, false}, {kCounter, true}};
      case kWriteOut:
        return {{kOut, true}};
      default:
        return {};
    }
  }

  // The first watchpoint the instruction at `at` would trigger.
  bool watchHit(uint32_t at, Stop *stop) const {
    for (const auto &[address, write] : accessesOf(at)) {
      for (const auto &[kind, a, length] : points) {
        const auto k = static_cast<PointKind>(kind);
        const bool wants = k == PointKind::kAccess || (k == PointKind::kWrite && write) ||
                           (k == PointKind::kRead && !write);
        if (!wants || address + 4 <= a || address >= uint64_t{a} + length) continue;
        *stop = Stop(Stop::kWatchpoint);
        stop->data_address = address > a ? address : a;
        stop->watch = k;
        return true;
      }
    }
    return false;
  }

  uint64_t max_steps_;
  uint64_t regs_[kRegCount] = {};
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> ram_;
  uint32_t snapshot_ = 0;
  bool exited_ = false;
  bool faulted_ = false;
  int exit_code_ = 0;
};

}  // namespace fake
