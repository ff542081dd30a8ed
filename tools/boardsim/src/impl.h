// Board::Impl: the unicorn core, the memory map, the exception model and the
// run loop that ties the peripheral models to virtual time.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "elf_image.h"
#include "memory_map.h"
#include "models.h"

namespace boardsim {

constexpr uint32_t kCallReturn = kSysMemBase;  // `b .` that ends a call()
constexpr uint64_t kEntryCycles = 12, kReturnCycles = 10;

/// Milliseconds -> picoseconds; NaN and negative times are 0, huge ones the
/// end of time.
inline uint64_t msToPs(double ms) {
  if (!(ms > 0)) return 0;
  if (ms >= 1.8e10) return UINT64_MAX;
  return static_cast<uint64_t>(ms * 1e9 + 0.5);
}

struct Board::Impl : ModelHost {
  explicit Impl(BoardOptions options);
  ~Impl() override;

  // ModelHost
  uint64_t now() const override { return in_run ? block_start_cycle : cycles; }
  void clockChanged() override;
  void warn(const std::string &text) override;

  // ---- set-up
  void mapMemory();
  void resetChip(bool power_on);
  void rebuildEventQueue();
  void flushCode();

  // ---- memory
  bool hostRead(uint32_t address, void *out, size_t length) const;
  uint16_t codeHalf(uint32_t address) const;
  uint32_t periphRead(uint32_t address, unsigned size, bool from_core);
  void periphWrite(uint32_t address, unsigned size, uint32_t value, bool from_core);
  uint32_t peripheralWord(uint32_t address, bool side_effects);
  void record(uint32_t address, uint32_t value, unsigned size, bool write);

  // ---- registers
  uint32_t r(int id) const;
  void w(int id, uint32_t value);

  // ---- time
  struct Segment {
    uint64_t cycle, ps;
    uint32_t hz;
  };
  uint64_t psAt(uint64_t cycle) const;
  uint64_t cycleAtPs(uint64_t ps) const;
  uint32_t hz() const { return segments.back().hz; }

  // ---- blocks
  struct BlockInfo {
    uint32_t addr = 0, size = 0;
    uint16_t count = 0;
    int16_t fp_index = -1;  // first floating-point instruction, -1 none
    uint16_t fp_offset = 0; // its byte offset in the block
    bool self_loop = false;
  };
  const BlockInfo &blockInfo(uint32_t addr, uint32_t size);
  uint32_t countInstructions(uint32_t from, uint32_t to) const;
  static bool is32Bit(uint16_t first_half) { return (first_half >> 11) >= 0x1D; }
  uint64_t instructionsAt(uint32_t pc) const;

  // ---- exceptions
  int executionPriority(bool with_masks) const;
  bool takePending();
  bool enterException(int exception, uint32_t return_pc);
  void exceptionReturn(uint32_t exc_return);
  void raiseFault(int exception, uint32_t cfsr_bits, uint32_t return_pc, const std::string &what);
  std::string exceptionName(int exception) const;

  // ---- running
  struct Goal {
    uint64_t max_cycle = kNever;
    uint64_t until_ps = kNever;
    int uart_port = 0;
    size_t uart_count = 0;
    bool handler_loop = false;
    bool call = false;
  };
  RunResult run(const Goal &goal);
  void processDue();
  uint64_t deadline(const Goal &goal) const;
  /// Runs the engine from pc until the block hook stops it at `until`
  /// cycles, an event, an exit address or an exception.
  void emulateSlice(uint32_t pc, uint64_t until);
  void afterEmulation(uc_err err);
  bool hintBefore(uint32_t pc, uint32_t block_start) const;
  void collectOutputs();

  // ---- spans
  struct Span {
    uint32_t entry = 0;
    uint32_t exit = 0;
    bool has_exit = false;
    SpanStats stats;
    bool open = false, handler = false;
    uint64_t start_instr = 0, start_preempt = 0;
    size_t depth = 0;
    uint32_t return_addr = 0, entry_sp = 0;
  };
  /// Opens and closes spans at the start of a translation block.
  void spansAtBlock(uint32_t addr);
  void openSpan(Span &s, uint32_t pc);
  void closeSpan(Span &s, uint64_t at_instr);

  BoardOptions opt;
  uc_engine *uc = nullptr;
  uc_context *saved_context = nullptr;
  std::vector<uint8_t> flash, sram, ccm, sysmem;
  ElfImage image;
  bool has_image = false;

  Rcc rcc;
  FlashInterface flash_if;
  Gpio gpio;
  std::vector<std::unique_ptr<Usart>> usarts;  // index 0 = USART1
  SysTick systick;
  Nvic nvic;

  uint64_t cycles = 0, instructions = 0, exception_entries = 0;
  std::vector<Segment> segments;
  bool in_run = false;
  uint64_t block_start_cycle = 0;
  bool block_valid = false;
  uint32_t block_addr = 0, block_end = 0;
  bool stop_request = false;
  uint64_t run_deadline = kNever;
  std::vector<BlockInfo> block_cache;

  struct Active {
    int exception;
    std::array<uint64_t, 16> d;  // S0..S31 of the interrupted context
    uint32_t fpscr;
    uint32_t control;
    uint64_t entry_instr;
  };
  std::vector<Active> active;
  std::vector<uint64_t> preempted;  // instructions of handlers that preempted depth n

  // Filled by hooks during one emulation slice.
  int intr_no = -1;
  uint32_t self_loop_pc = 0;
  bool fp_fault = false;
  uint32_t fp_stop_addr = 0;  // run up to this FP instruction, then fault
  uint32_t fp_limited_block = 0;
  bool bad_access = false;
  uint32_t bad_address = 0;
  bool addr_hit = false;
  uint32_t target_addr = 0xFFFFFFFFu;  // of runUntilAddress, none otherwise
  bool step_off_target = false;  // the run starts on its target
  bool call_returned = false;
  int call_depth = 0;  // calls in progress (Board::call)
  bool deferred = false;
  uint32_t deferred_masks = 0;
  bool lockup = false;
  int stalls = 0;  // slices in a row that changed nothing
  std::string fault_detail;

  // Outside world.
  struct Timed {
    uint64_t ps;
    uint64_t seq;
    bool is_pin;
    PinEvent pin;
    RxBurst rx;
  };
  /// Queue order: by time, press ends after every other event of the same
  /// time (so touching presses hold the pin without a gap), then as added.
  static bool before(const Timed &x, const Timed &y) {
    auto late = [](const Timed &t) {
      return t.is_pin && (t.pin.kind == PinEvent::PressLowEnd || t.pin.kind == PinEvent::PressHighEnd);
    };
    return x.ps != y.ps ? x.ps < y.ps : late(x) < late(y);
  }
  std::vector<Timed> events;  // sorted by before(), then seq
  size_t next_event = 0;
  uint64_t event_seq = 0;
  std::vector<Timed> scheduled;  // added through the interface, survive reset
  /// Pin events at cycle counts (Timed::ps holds the cycle), sorted.
  std::vector<Timed> cycle_events;
  size_t next_cycle_event = 0;
  void applyPinEvent(const PinEvent &p);

  std::vector<PinChange> pin_log;
  bool pin_log_full = false;
  bool trace_full = false;
  std::array<std::vector<UartByte>, kUartCount> uart_tx;
  std::function<void(const PinChange &)> on_pin;
  std::function<void(int, const UartByte &)> on_uart;

  bool trace_on = false;
  std::vector<std::pair<uint32_t, uint32_t>> trace_ranges;
  std::vector<TraceRecord> trace;

  std::vector<Span> spans;
  std::vector<std::string> warnings;
  double host_seconds = 0;
  uint32_t initial_sp = kSramBase + kSramSize;
  uint32_t paint_low = kSramBase;
  bool stack_floor_known = false;  // paint_low comes from _ebss or _end

  std::pair<Impl *, uint32_t> mmio_ctx[3];
  uc_hook block_hook = 0, intr_hook = 0, invalid_hook = 0;
};

}  // namespace boardsim
