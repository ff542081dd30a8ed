// Board::Impl: the unicorn core, the engine's view of the memory map, the
// exception model, virtual time and the run loop that ties the chip's
// models to it. The chip (chip/) owns the models and memories; this side
// owns the core and the board around the chip (the outside world, the logs).
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "boardsim/board.h"
#include "chip/chip.h"
#include "chip/nvic.h"
#include "engine/core_mode.h"
#include "engine/core_registers.h"
#include "engine/flash_accelerator.h"
#include "engine/instruction_timing.h"
#include "engine/semihosting.h"
#include "engine/outside_events.h"
#include "engine/stop_cause.h"
#include "engine/time_base.h"
#include "image/elf_image.h"
#include "models/flash_interface.h"
#include "models/gpio.h"
#include "models/pwr.h"
#include "models/rcc.h"
#include "models/scs.h"
#include "models/serial_bus.h"
#include "models/tft_header.h"
#include "models/usart.h"
#include "profile/debug_info.h"
#include "profile/observer.h"

namespace boardsim {

constexpr uint32_t kCallReturn = kSysMemBase;  // `b .` that ends a call()
// SRAM1, the part of SRAM that SYSCFG_MEMRMP can show at address 0.
constexpr uint32_t kSram1Size = 112 * 1024;
// The trampoline that makes the engine take a mode written by hand into its
// translation flags: `msr apsr_nzcvq, r12` then `b .` (see CoreModeAccess).
constexpr uint32_t kSyncStub = kSysMemBase + 0x10, kSyncLoop = kSyncStub + 4;
constexpr uint64_t kEntryCycles = 12, kReturnCycles = 10;
// The two APB buses behind their bridges.
constexpr uint32_t kApb1Base = 0x40000000, kApb1Size = 0x8000, kApb2Base = 0x40010000, kApb2Size = 0x8000;
// The engine's table of pages that hold code covers 1 MB of mapped memory;
// the filler that keeps RAM out of the tables of code sits in reserved space
// above SRAM.
constexpr uint64_t kCodeTableBytes = 1u << 20;
// The engine's translation blocks are far shorter (512 instructions at most).
constexpr uint32_t kMaxBlockBytes = 4096;
constexpr uint32_t kFillerBase = 0x20100000;

namespace ccr_bits {
constexpr uint32_t NONBASETHRDENA = 1u << 0, UNALIGN_TRP = 1u << 3, DIV_0_TRP = 1u << 4;
}
// qemu's exception numbers as unicorn reports them through UC_HOOK_INTR.
constexpr int kExcpSwi = 2, kExcpBkpt = 7, kExcpExceptionExit = 8, kExcpInvstate = 18;
constexpr uint16_t kBkptSemihosting = 0xBEAB;  // BKPT 0xAB

/// "0x0800ABCD".
std::string hexWord(uint32_t v);

struct Board::Impl : ChipHost {
  explicit Impl(BoardOptions options);
  ~Impl() override;

  // ChipHost
  void warn(const std::string &text) override;
  void clockChanged(uint64_t cycle) override;
  void requestSystemReset(ResetCause cause) override;
  void exceptionsChanged() override { requestStop(); }
  void eventScheduled(uint64_t cycle) override {
    if (cycle < run_deadline) requestStop();
  }
  void serialFrame(int port, const UartByte &frame) override { tx_pending[port - 1].push_back(frame); }
  void pinChanged(const PinChange &change) override {
    pins_pending.push_back(change);
    buses.pinChanged(change);
  }
  void analogChanged(const AnalogChange &change) override { analog_pending.push_back(change); }
  uint64_t psAt(uint64_t cycle) const override { return time.psAt(cycle); }
  bool pinWatched(Pin pin) const override;
  uint64_t random() override;
  bool privileged() const override;
  ExternalDevice *externalDevice(int ne) override { return ne == TftHeader::kChipSelect ? &tft : nullptr; }
  SerialBuses *serialBuses() override { return &buses; }
  void stall(unsigned n) override { cycles += n; }
  void stallExternalBus(unsigned n, bool write) override;
  void codeChanged(uint32_t address, uint32_t length) override;
  void flashAccessChanged() override;
  void wakeUp(bool event, uint64_t cycle) override;
  void memoryRemapped(unsigned mode) override;

  /// Failure of a Board call: the reason for lastError(), and false.
  bool fail(const std::string &why) {
    last_error = why;
    return false;
  }

  // ---- set-up
  void mapMemory();
  void mapMemories();
  void resetChip(bool power_on);
  /// SRAM and CCM RAM to the board's fill pattern, as after a power-on.
  void fillRam();
  void flushCode();

  // ---- the core's stores into flash (engine/flash_writes.cpp)
  /// The store at pc into flash (or its alias at 0) that the engine failed
  /// at `address`: run alone with its page writable, its bytes taken back
  /// and handed to the flash interface (which programs them or sets an
  /// error flag). False when it is no such store, or it faults for a reason
  /// of its own: the core is then before it, the fault to be taken.
  bool flashStore(uint32_t pc, uint32_t address);
  /// Drops the block records of the code in [offset, offset + length) of
  /// flash (at its address and the alias's): a program or erase changed it.
  void forgetFlashCode(uint32_t offset, uint32_t length);

  // ---- memory
  bool hostRead(uint32_t address, void *out, size_t length) const;
  uint16_t codeHalf(uint32_t address) const;
  /// Core cycle of an access now: the start of the block running, or the
  /// current count between runs.
  uint64_t accessCycle() const { return in_run ? access_cycle : cycles; }
  /// Finds the instruction of the block running that makes the core's
  /// access to `address` now and sets access_cycle to its cycle: the block's
  /// start, the table's cycles of the instructions before it, the stalls so
  /// far in the block.
  void locateAccess(uint32_t address);
  /// Core register n (0..15) as the engine holds it now.
  uint32_t coreRegister(int n) const;
  /// Charges the core's access to a register at `address` its bus's cycles.
  void busCycles(uint32_t address, bool write);
  uint64_t apb_busy_until = 0;       // a buffered store to an APB goes through until then
  uint64_t external_busy_until = 0;  // and one to the external memory bus
  bool periphRead(uint32_t address, unsigned size, bool from_core, uint32_t *value);
  bool periphWrite(uint32_t address, unsigned size, uint32_t value, bool from_core);
  void record(uint32_t address, uint32_t value, unsigned size, bool write);

  // ---- registers
  uint32_t r(int id) const;
  void w(int id, uint32_t value);

  // ---- time
  uint32_t hz() const { return time.hz(); }

  // ---- blocks
  enum class Hint : uint8_t { None, Wfi, Wfe, Yield };
  /// The block hook's record of a translation block, read on every run of
  /// it: 16 bytes, in a table of kBlockSlots by address. The slot's index
  /// is the block's handle for the rest of its record (ColdBlock) and for
  /// counts kept per block.
  struct HotBlock {
    uint32_t addr = 0;
    uint16_t size = 0;        // bytes (a translation block holds at most 512 instructions)
    uint16_t count = 0;       // instructions; 0: no valid record
    uint32_t cycles = 0;      // by the timing table, run-time terms aside
    uint16_t first_line = 0;  // the flash line (offset / 16) of its first byte, in flash
    uint8_t more_lines = 0;   // flash lines it spans after the first
    uint8_t flags = 0;        // the bits below
    static constexpr uint8_t kInFlash = 1, kLiterals = 2, kDivide = 4, kAttention = 8, kInSram = 16;
  };
  static_assert(sizeof(HotBlock) == 16, "the hot record fills a quarter of a cache line");
  /// The rest of a block's record, read on the rare paths.
  struct ColdBlock {
    // Literal loads of a block in flash (PC-relative, read through the
    // accelerator's data side): their number and the first two addresses.
    uint8_t literals = 0;
    uint32_t literal[2] = {0, 0};
    // Code in SRAM can change under its record (a guest store, the
    // simulator's writes): the bytes it holds for, and the engine's count
    // of translations in SRAM when they were last compared.
    uint64_t code_hash = 0;
    uint64_t sram_translations = 0;
    // A divide whose operands hold at the block's start the values it
    // divides: its early termination is charged from them (-1 none).
    int8_t divide_rn = -1, divide_rm = -1;
    bool divide_signed = false;
    int16_t fp_index = -1;   // first floating-point instruction, -1 none
    uint16_t fp_offset = 0;  // its byte offset in the block
    bool self_loop = false;
    bool writes_special = false;  // holds an MSR (CONTROL, the masks)
    bool sends_event = false;     // holds an SEV
    bool retranslate = false;     // it gained trap checks: translate it again first
    Hint last = Hint::None;       // the block ends with WFI or WFE
  };
  static constexpr size_t kBlockSlots = size_t{1} << 16;
  static size_t blockSlot(uint32_t addr) { return (addr >> 1) & (kBlockSlots - 1); }
  /// The slot of the block at addr of `size` bytes, its record up to date:
  /// a hit inline (the block hook's hot path), decoded on a miss.
  size_t blockRecord(uint32_t addr, uint32_t size) {
    const size_t i = blockSlot(addr);
    const HotBlock &h = hot_blocks[i];
    if (h.addr == addr && h.size == size && h.count != 0 && (!(h.flags & HotBlock::kInSram) || sramCodeHolds(i, size)))
      return i;
    decodeBlock(i, addr, size);
    return i;
  }
  /// Whether the SRAM code under record i is still what it was decoded
  /// from: looked at again only after the engine translated SRAM code anew
  /// (which any change of it makes the engine do), or every time when the
  /// engine's count is not known.
  bool sramCodeHolds(size_t i, uint32_t size);
  /// A hash of the code bytes of [addr, addr + size) (FNV-1a), 0 when they
  /// are not in memory.
  uint64_t codeHash(uint32_t addr, uint32_t size) const;
  void decodeBlock(size_t i, uint32_t addr, uint32_t size);
  /// The block hook's rare cases; false when the block must not run now.
  bool blockNeedsAttention(uint32_t addr, const ColdBlock &info);
  /// Records why the slice stops (the first cause of a slice holds) and
  /// stops the engine.
  void stopFor(StopCause cause);
  /// The same from the block hook, before the block it was called for.
  void stopBefore(StopCause cause);
  /// The start of the block a cause stopped before, if it is such a cause.
  static std::optional<uint32_t> blockStart(const StopCause &cause);
  /// Ends the current slice at the next block boundary.
  void requestStop();
  /// hook_attention from the rare states it stands for.
  void updateHookAttention();
  uint32_t countInstructions(uint32_t from, uint32_t to) const;
  /// Cycles by the timing table of the instructions of the block at
  /// block_addr from `from` on (the part a stop inside the block did not run).
  uint32_t cyclesFrom(uint32_t block_addr, uint32_t block_end, uint32_t from) const;
  /// Extra cycles of the block's divide beyond the table's 2, from its
  /// operands now (the block's start).
  uint32_t divideExtra(const ColdBlock &info) const;
  /// Wait states of the block's literal loads from flash.
  uint32_t literalWaits(const ColdBlock &info);
  static bool is32Bit(uint16_t first_half) { return (first_half >> 11) >= 0x1D; }
  /// The op field of a hint instruction (0 NOP, 1 YIELD, 2 WFE, 3 WFI,
  /// 4 SEV; 16 or 32 bits, hw2 the second halfword of a 32-bit one), or -1
  /// for any other instruction.
  static int hintOp(uint16_t hw, uint16_t hw2) {
    if (!is32Bit(hw)) return (hw & 0xFF0Fu) == 0xBF00u ? (hw >> 4) & 0xF : -1;
    return hw == 0xF3AFu && (hw2 & 0xFF00u) == 0x8000u ? hw2 & 0xFF : -1;
  }
  uint64_t instructionsAt(uint32_t pc) const;

  // ---- exceptions
  /// The execution priority: of the active exceptions, and with_masks of
  /// PRIMASK (unless ignore_primask), FAULTMASK and BASEPRI.
  int executionPriority(bool with_masks, bool ignore_primask = false) const;
  bool takePending();
  /// Stacks the frame of the context taken from and enters the handler of
  /// `exception` (or of one that arrives late with a higher priority when
  /// `late_arrival`). False on a lockup.
  bool enterException(int exception, uint32_t return_pc, bool late_arrival);
  /// Vector, handler mode and LR for an exception whose frame is stacked.
  bool startHandler(int exception, uint32_t exc_return);
  void exceptionReturn(uint32_t exc_return);
  /// The frame of a return could not be read: the fault it derives.
  void unstackingFault(uint32_t exc_return, bool mpu, const std::string &what);
  /// Writes the mode and refreshes the engine's translation flags when they
  /// depend on what changed.
  void setMode(const CoreMode &mode);
  void syncTranslation();
  bool privilegedNow() const;
  /// How a write of the exception model (a frame, a lazy FP save) went: the
  /// MPU's refusal derives a MemManage fault, the bus's a BusFault.
  enum class StackWrite : uint8_t { Done, BusFault, MpuFault };
  /// The write, made with the privilege of the context it is for.
  StackWrite stackWrite(uint32_t address, const void *data, size_t length, bool privileged);
  /// Whether the MPU lets a frame access of `length` bytes at `address`
  /// through at that privilege.
  bool stackAllowed(uint32_t address, size_t length, MpuRegions::Access access, bool privileged) const;
  StackWrite saveFpContext(uint32_t address, bool privileged);
  bool restoreFpContext(uint32_t address);
  /// Whether the next FP instruction needs the exception model first
  /// (*nocp: the FPU is denied to the code now running).
  bool fpAttention(bool *nocp);
  void fpBeforeInstruction();
  void fpAfterSingleStep();
  void raiseFault(int exception, uint32_t cfsr_bits, uint32_t return_pc, const std::string &what);
  /// The instruction of the block running (from `start`) that accessed
  /// `address` and failed (start when it cannot be told).
  uint32_t faultingInstruction(uint32_t start, uint32_t address);

  /// An instruction that faults by its operands alone: an always-aligned
  /// access whose base register `reg` has bits of align_mask set, or a
  /// divide by a zero in `reg` (with CCR.DIV_0_TRP).
  struct TrapCheck {
    uint16_t first_half = 0;  // the instruction's first halfword when the check was made
    uint8_t reg = 0, align_mask = 0;
    bool divide = false;
  };
  static bool trapCandidate(uint16_t hw, uint16_t hw2, TrapCheck *check);
  /// Adds a code hook to every candidate in [start, end) that has none yet;
  /// true when one was added (the block must be translated again).
  bool watchTraps(uint32_t start, uint32_t end);
  std::unordered_map<uint32_t, TrapCheck> trap_checks;

  // ---- access checks of the MPU and CCR.UNALIGN_TRP: while either is on,
  // a memory hook over the whole map looks at every data access first.
  enum class AccessFault : uint8_t { None, Unaligned, Mpu };
  /// Installs or removes the hook as the MPU and UNALIGN_TRP now ask.
  void updateAccessChecks();
  /// After a memory hook is added: no access may take the fast path that
  /// skips the hooks.
  void dropFastMemoryPath();
  /// Why the access at `address` faults, or None.
  AccessFault checkAccess(uint32_t address, unsigned size, bool write);
  /// The MPU's verdict for code running now (its privilege and priority).
  bool mpuAllows(uint32_t address, uint32_t size, MpuRegions::Access access, bool privileged) const;
  /// Fails the access being made (its range's permission taken away).
  void refuseNow(uint32_t address, bool write);
  bool mpuFetchFaults(uint32_t addr);
  // The MPU's verdicts per 32-byte granule (a region and a subregion are at
  // least that and aligned to it, so a granule is all one verdict), for one
  // privilege, priority sign and MPU configuration; a bit per
  // MpuRegions::Access (read, write, fetch).
  struct MpuVerdicts {
    uint32_t granule = UINT32_MAX;
    uint8_t allow = 0;
  };
  static constexpr size_t kMpuVerdicts = 4096;
  std::vector<MpuVerdicts> mpu_verdicts = std::vector<MpuVerdicts>(kMpuVerdicts);
  bool mpu_context_known = false;  // the three below are those of the code running now
  bool mpu_privileged = true, mpu_negative = false;
  uint32_t mpu_generation = 0;
  bool mpuGranuleAllows(uint32_t address, MpuRegions::Access access);
  uc_hook access_hook = 0;
  bool unalign_trap = false, mpu_on = false;
  bool div0_trap = false;  // CCR.DIV_0_TRP
  std::string exceptionName(int exception) const;

  // ---- sleep (B1.5.19 "Power management")
  /// The WFI or WFE that just ran: the core sleeps unless it wakes at once.
  void sleepAfter(Hint hint);
  /// Whether a sleeping core wakes now: an exception that would preempt
  /// with PRIMASK clear, or for WFE an event.
  bool wakes();
  /// The event register, with the SEVONPEND events since it was last seen.
  bool takeEvent();
  /// A sleep with SCB_SCR.SLEEPDEEP entered stop: only an external
  /// interrupt line wakes the core (ChipHost::wakeUp). Standby is the power
  /// controller's own (Pwr::inStandby): nothing wakes the core, a wake-up
  /// source resets the chip.
  bool in_stop = false;
  bool stop_woken = false;  // an external line fired since stop began
  /// Whether the core sleeps in stop or standby now, beyond what an exception
  /// alone can wake.
  bool deepAsleep() const { return (in_stop && !stop_woken) || (chip.pwr() && chip.pwr()->inStandby()); }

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
  /// Whether the run ends before its next slice, and why (the last slice's
  /// cause, the goal's limits, a lockup).
  std::optional<StopReason> runEnds(const Goal &goal, const StopCause &last, RunResult *result);
  /// A RunResult with StopReason::Error and `why`, also kept for lastError().
  RunResult errorResult(const std::string &why);
  void processDue();
  uint64_t deadline(const Goal &goal) const;
  /// The earliest event of the chip's models and of the outside world: a
  /// slice that ends there stops at the first instruction boundary after it.
  uint64_t eventDeadline() const;
  /// Runs the engine from pc until the block hook stops it at `until`
  /// cycles, an event, an exit address or an exception; the slice's cause
  /// as its dispatch leaves it for the run loop.
  StopCause emulateSlice(uint32_t pc, uint64_t until);
  /// Hands the slice's cause on: faults to the exception model, the core's
  /// exceptions (SVC, BKPT, exception returns) to theirs, WFI and WFE to
  /// sleep; returns what the run loop must see (a target, a return, a self
  /// loop, the program's end).
  StopCause dispatchStop(StopCause cause, uc_err err);
  /// Where the engine left the core after a slice, the block's accounts
  /// settled (a stop inside it, a refused access's instruction).
  struct Stopped {
    uint32_t pc = 0, from = 0;  // the core's PC; the start of the block that ran
    bool bad_access = false;    // the engine failed an access at bad_address
    uint32_t bad_address = 0;
    bool data_fault = false;  // the engine failed a load or store
    bool after_wfi = false;   // the block ended with the WFI that stopped it
  };
  Stopped settleSlice(const StopCause &cause, uc_err *err);
  /// What the engine's error code says when no hook gave a cause that
  /// explains it (a fetch fault, an undefined instruction, WFE).
  void engineStopped(uc_err err, const Stopped &st);
  /// The engine's exception `number` at pc.
  StopCause coreException(int number, uint32_t pc);
  /// The semihosting call of the BKPT 0xAB at pc: the program's end or a
  /// console failure, if it made one.
  StopCause semihostingCall(uint32_t pc);
  /// The hint instruction (WFE, YIELD) that ends just before pc in the block
  /// from block_start, if any.
  Hint hintBefore(uint32_t pc, uint32_t block_start) const;
  void collectOutputs();

  // ---- debugger (engine/debug_support.cpp)
  /// One addWatch: its memory hook's user data (the engine keeps the pointer).
  struct Watch {
    Impl *impl = nullptr;
    int id = 0;
    uint32_t begin = 0, end = 0;  // [begin, end)
    bool write = false, read = false;
    uc_hook hook = 0;
  };
  struct DebugState {
    bool active = false;                // a debugRun or debugStep runs: breakpoints and watches apply
    std::vector<uint64_t> breakpoints;  // sorted, without the Thumb bit
    std::vector<std::unique_ptr<Watch>> watches;
    int next_watch_id = 0;
    bool step_off = false;      // the run's first instruction runs whatever stops there
    bool skip_watches = false;  // for the slice that runs it
    bool excluded = false;      // a breakpoint under the PC was left out of this slice's exits
    DebugStop stop;
  };
  DebugState debug;
  /// The memory hook of a watch: a matching access is refused (the run
  /// stops before its instruction) and recorded in debug.stop.
  void watchAccess(Watch &watch, bool write, uint32_t address, uint32_t size);
  /// The breakpoints among a slice's exit addresses (not the one under the
  /// PC when the slice steps off it).
  void debugSliceExits(uint32_t pc, bool stepping_off, std::vector<uint64_t> *exits);
  /// After a slice from pc: a breakpoint reached, translations to drop.
  void debugAfterSlice(uint32_t pc, uc_err err, const StopCause &cause);
  RunResult debugRunGoal(const Goal &goal, bool step_off, bool ignore_watches);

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
  uint64_t rng_state = 0;
  /// The board around the chip: the display on the TFT header.
  TftHeader tft{[this](const std::string &text) { warn(text); }};
  /// And the devices on the serial buses (the SPI flash, the touch
  /// controller, attached I2C devices), which see the board through these.
  struct BusLines : BoardLines {
    explicit BusLines(Impl &owner) : impl(owner) {}
    void warn(const std::string &text) override { impl.warn(text); }
    uint64_t psAt(uint64_t cycle) const override { return impl.time.psAt(cycle); }
    bool level(Pin pin) const override { return impl.chip.pinLevel(pin); }
    void act(Pin pin, PinEvent::Kind kind, uint64_t cycle) override {
      impl.chip.outsidePin(PinEvent{pin, kind, 0.0}, cycle);
    }
    Impl &impl;
  };
  BusLines bus_lines{*this};
  SerialBuses buses{opt.buses, bus_lines};
  Chip chip;
  Rcc &rcc;
  Scs &scs;
  Nvic &nvic;  // the exception state, behind the SCS registers
  FlashInterface &flash_if;
  uc_engine *uc = nullptr;
  uc_context *saved_context = nullptr;
  std::unique_ptr<CoreModeAccess> core_mode;
  bool syncing = false;                   // the trampoline runs (no time passes)
  bool after_msr = false;                 // the block that ran last ends with an MSR
  bool hook_attention = false;            // syncing, deferred, spans, a call, after_msr: the hook looks further
  bool fpca = false, fpca_known = false;  // CONTROL.FPCA as last read
  bool fp_step_clears_fpca = false;       // an FP instruction runs alone with FPCCR.ASPEN clear
  FileConsole standard_console{stdout, stderr, stdin};
  Semihosting semihosting{standard_console};
  uint8_t *flash = nullptr;  // the chip's flash and SRAM
  uint8_t *sram = nullptr;
  ElfImage image;
  bool has_image = false;
  std::string last_error;

  uint64_t cycles = 0, instructions = 0, exception_entries = 0;
  TimeBase time;
  bool in_run = false;
  uint64_t block_start_cycle = 0;
  uint64_t block_charged = 0;  // the cycle count once the block hook charged the block
  uint64_t access_cycle = 0;   // of the core's access being made (locateAccess)
  // The decoded instructions of blocks that access registers, for
  // locateAccess, with the cycles before each; and which of them the last
  // access of the block running matched.
  struct AccessBlock {
    uint32_t size = 0;
    uint64_t code_hash = 0;  // of the bytes decoded (code in SRAM can change)
    std::vector<InstructionInfo> insns;
    std::vector<uint32_t> before;  // cycles of the instructions before each
  };
  std::unordered_map<uint32_t, AccessBlock> access_blocks;
  /// The decoded instructions of the block running (block_addr to
  /// block_end), decoded once and kept; null without a block or when its
  /// code cannot be read.
  const AccessBlock *runningBlockCode();
  /// The same for the block at addr of `size` bytes.
  const AccessBlock *blockCode(uint32_t addr, uint32_t size);

  // ---- a chip event inside a block: the core stops at the first
  // instruction boundary at or after it (a code hook on that instruction
  // for one run of the block), so its interrupt is taken there.
  struct PreciseStop {
    uc_hook hook = 0;
    uint32_t block = 0, block_size = 0, stop_at = 0;
    uint64_t planned_in = 0;  // the slice that planned it
  };
  PreciseStop precise;
  uint64_t precise_event = kNever;  // the slice's deadline when an event (the chip's, the outside's) sets it
  uint64_t slices = 0;              // emulation slices run
  /// Plans the stop for the block at addr starting at cycle `start`; true
  /// when the block must be translated again first (stop before it).
  bool planStopInside(uint32_t addr, uint32_t size, uint64_t start);
  /// Removes the hook once the block has run with it, or when the run ends.
  void endPreciseStop(bool run_ends = false);
  /// Empties the engine's whole code buffer, between two slices, once
  /// opt.code_buffer_flush_bytes of it are used: the engine itself crashes
  /// when a translation finds it full, and the one-run hooks of precise
  /// stops translate their blocks twice each time.
  void flushFullCodeBuffer();
  /// The first instruction of the block running whose data access, with the
  /// registers as they are now (the engine brings them up to date before a
  /// memory access), touches [address, end), from index `from` on and when
  /// `accept` says so; its index in runningBlockCode()'s list.
  std::optional<size_t> instructionReaching(uint32_t address, uint64_t end, size_t from = 0,
                                            const std::function<bool(const InstructionInfo &)> &accept = {});
  uint64_t matched_block_start = UINT64_MAX;
  size_t matched_index = 0;
  uint32_t matched_address = 0;
  // Where the block that ran last ends: a block starting elsewhere was
  // reached by a taken branch and pays the pipeline refill.
  uint32_t fall_through = 0;
  InstructionDecoder decoder;
  FlashAccelerator accel;
  bool flash_waits = false;       // FLASH_ACR.LATENCY is not 0, or a flash operation runs
  uint64_t flash_busy_until = 0;  // the flash operation under way ends then (BSY): fetches wait
  bool block_valid = false;
  uint32_t block_addr = 0, block_end = 0;
  uint64_t run_deadline = kNever;
  std::vector<HotBlock> hot_blocks = std::vector<HotBlock>(kBlockSlots);
  std::vector<ColdBlock> cold_blocks = std::vector<ColdBlock>(kBlockSlots);
  // The engine's count of its translations of SRAM code (store_path.h);
  // nullptr when it is not known.
  const uint64_t *sram_translations = nullptr;
  // The block the hook stopped the last slice before: the next slice goes on
  // there without a refill of its own (kNoAddress: none).
  static constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
  uint32_t resume_at = kNoAddress;
  // A system reset requested during a slice, carried out after it.
  bool reset_pending = false;
  ResetCause reset_cause = ResetCause::Software;

  std::vector<uint64_t> preempted;  // instructions of handlers that preempted depth n

  // Why the slice running now stops: set by the hooks through stopFor, taken
  // by emulateSlice when the engine returns.
  StopCause stop_;
  // The core sits in a loop that branches to itself at this address (0:
  // it does not).
  uint32_t self_loop_pc = 0;
  uint32_t fp_step_at = 0;    // an FP instruction to run alone (FPCCR.ASPEN clear)
  uint32_t fp_stop_addr = 0;  // run up to this FP instruction, then fault
  uint32_t fp_limited_block = 0;
  uint32_t target_addr = 0xFFFFFFFFu;  // of runUntilAddress, none otherwise
  bool step_off_target = false;        // the run starts on its target
  uint32_t step_off_pc = 0;            // where the run started
  int call_depth = 0;                  // calls in progress (Board::call)
  bool deferred = false;
  uint32_t deferred_masks = 0;
  bool lockup = false;
  Hint sleeping = Hint::None;  // the core sleeps in a WFI (or SLEEPONEXIT) or a WFE
  bool event_register = false;
  uint64_t pends_seen = 0;  // Nvic::pendCount() when SEVONPEND events were last taken
  int stalls = 0;           // slices in a row that changed nothing
  std::string fault_detail;

  // The outside world's events.
  OutsideEvents outside;

  // Outputs the models produced, not yet passed on (collectOutputs).
  std::array<std::vector<UartByte>, kUartCount> tx_pending;
  std::vector<PinChange> pins_pending;
  std::vector<AnalogChange> analog_pending;

  // The logs kept in memory, each at most opt.log_limit long (keepBounded).
  std::vector<PinChange> pin_log;
  bool pin_log_full = false;
  bool trace_full = false;
  std::array<std::vector<UartByte>, kUartCount> uart_tx;
  std::vector<AnalogChange> analog_log;
  bool analog_log_full = false;
  std::array<bool, kUartCount> uart_tx_full{};
  std::array<uint64_t, kUartCount> uart_sent{};  // every byte, kept or not
  std::function<void(const PinChange &)> on_pin;
  std::function<void(const AnalogChange &)> on_analog;
  std::function<void(int, const UartByte &)> on_uart;
  std::function<void(const TraceRecord &)> on_trace;
  /// Appends entry to log below opt.log_limit; the first entry past it warns
  /// once (until *full is cleared), unless the limit is 0.
  template <typename T>
  void keepBounded(std::vector<T> &log, bool *full, const T &entry, const char *what) {
    if (log.size() < opt.log_limit) {
      log.push_back(entry);
      return;
    }
    if (!*full && opt.log_limit > 0)
      warn(std::string(what) + " full at " + std::to_string(opt.log_limit) + " entries; later ones are not kept");
    *full = true;
  }

  bool trace_on = false;
  std::vector<std::pair<uint32_t, uint32_t>> trace_ranges;
  std::vector<TraceRecord> trace;

  std::vector<Span> spans;
  // --profile and --coverage (src/profile/): made only when an option asks,
  // so that the hooks test one pointer when neither does.
  std::unique_ptr<ExecutionObserver> observer;
  std::unique_ptr<ImageDebugInfo> image_info;
  /// The observer's names and lines from the image at path, just loaded.
  void observeImage(const std::string &path);
  std::vector<std::string> warnings;
  double host_seconds = 0;
  uint32_t initial_sp = kSramBase + kSramSize;
  uint32_t paint_low = kSramBase;
  bool stack_floor_known = false;  // paint_low comes from _ebss or _end

  /// What an engine register range's callbacks need: the board, the base.
  struct MmioContext {
    Impl *impl;
    uint32_t base;
  };
  std::vector<MmioContext> mmio_ctx;
  uc_hook block_hook = 0, intr_hook = 0, invalid_hook = 0;

  /// A range whose accesses the chip may refuse (Chip::refusableRanges):
  /// its memory hook asks before each access, and a refused one has the
  /// range's permission taken away for that moment, so the engine fails the
  /// access itself, precisely, at the instruction that makes it.
  struct Refusable {
    Impl *impl;
    uint32_t base, size;
    uint32_t perms = UC_PROT_READ | UC_PROT_WRITE;  // as mapped
    uc_hook hook = 0;                               // 0 while the chip refuses nothing there (armRefusals)
  };
  /// armRefusals() when the core's privilege changed since it last ran (a
  /// model's refusesNow() may follow the privilege); between slices.
  void updatePrivilegeHooks();
  bool privileged_at_arming = true;
  std::vector<Refusable> refusable;
  const Refusable *refused = nullptr;    // the range whose permission is away
  std::vector<Refusable> memory_ranges;  // every mapped range, as the access checks refuse them

  /// Gives a refused range its permission back (after the engine stopped).
  void restoreRefused();
  /// Hooks the ranges where the chip may refuse now and unhooks the others
  /// (Chip::refusalArmed); after a clock change and a reset.
  void armRefusals();
  /// What the engine keeps of an MSR otherwise than the chip: BASEPRI's
  /// unimplemented bits cleared.
  void afterMsr();
};

}  // namespace boardsim
