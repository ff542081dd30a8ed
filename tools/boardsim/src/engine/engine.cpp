// The engine side of the board: the memory map as the engine sees it, the
// unicorn hooks, time keeping and the path from the engine to the chip's bus.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/impl.h"
#include "engine/store_path.h"

namespace boardsim {
namespace {

Board::Impl *self(void *user) { return static_cast<Board::Impl *>(user); }

// The hint instructions the block record keeps (their op field: 2 WFE,
// 3 WFI, 4 SEV); the engine ends a block after WFI and WFE.
void hint(Board::Impl::ColdBlock &e, int op, bool last) {
  if (op == 4) e.sends_event = true;
  if (last && op == 3) e.last = Board::Impl::Hint::Wfi;
  if (last && op == 2) e.last = Board::Impl::Hint::Wfe;
}

// ---- unicorn callbacks

void onBlock(uc_engine *, uint64_t address, uint32_t size, void *user) {
  Board::Impl &b = *self(user);
  const uint32_t addr = static_cast<uint32_t>(address);
  // The hot path: one compare for the deadline and every stop request
  // (requestStop lowers the deadline), the block's record, two flags for
  // everything rarer; then the block's cycles: the refill when a taken
  // branch led here, the flash's wait states, the table's cycles.
  if (b.cycles >= b.run_deadline) return b.stopBefore(stop::BeforeBlock{addr});
  using Hot = Board::Impl::HotBlock;
  const size_t i = b.blockRecord(addr, size);
  const Hot &info = b.hot_blocks[i];
  if (((info.flags & Hot::kAttention) || b.hook_attention) && !b.blockNeedsAttention(addr, b.cold_blocks[i])) return;
  uint64_t start = b.cycles + (addr != b.fall_through ? kRefillCycles : 0);
  if ((info.flags & Hot::kInFlash) && b.flash_waits) {
    start = std::max(start, b.flash_busy_until);
    start += b.accel.fetchLines(info.first_line, info.first_line + info.more_lines);
    if (info.flags & Hot::kLiterals) start += b.literalWaits(b.cold_blocks[i]);
  }
  uint64_t end = start + info.cycles;
  if (info.flags & Hot::kDivide) end += b.divideExtra(b.cold_blocks[i]);
  // A chip event due inside the block: the block runs up to the first
  // instruction boundary at or after it, then stops there.
  if (end > b.run_deadline && b.planStopInside(addr, size, start)) return b.stopBefore(stop::BeforeBlock{addr});
  if (b.observer) b.observer->block(i, addr, size, b.cycles, b.instructions);
  b.block_start_cycle = start;
  b.cycles = end;
  b.block_charged = b.cycles;
  b.instructions += info.count;
  b.block_valid = true;
  b.block_addr = addr;
  b.block_end = b.fall_through = addr + size;
}

void onIntr(uc_engine *, uint32_t intno, void *user) {
  self(user)->stopFor(stop::CoreException{static_cast<int>(intno)});
}

bool onInvalid(uc_engine *, uc_mem_type, uint64_t address, int, int64_t, void *user) {
  // The engine fails the access (it returns an error after this); the
  // cause of a refusal made on purpose (a check, a watch) came first.
  self(user)->stopFor(stop::BadAccess{static_cast<uint32_t>(address)});
  return false;
}

bool onRefusable(uc_engine *uc, uc_mem_type type, uint64_t address, int size, int64_t, void *user) {
  auto *r = static_cast<Board::Impl::Refusable *>(user);
  Board::Impl &b = *r->impl;
  const bool write = type == UC_MEM_WRITE;
  b.locateAccess(static_cast<uint32_t>(address));
  if (b.refused || !b.chip.refuses(static_cast<uint32_t>(address), static_cast<unsigned>(size), write, b.accessCycle()))
    return true;
  // Without the permission the engine fails this access before it happens.
  uc_mem_protect(uc, r->base, r->size, write ? UC_PROT_READ : UC_PROT_WRITE);
  b.refused = r;
  return true;
}

uint64_t mmioRead(uc_engine *, uint64_t offset, unsigned size, void *user) {
  auto *ctx = static_cast<Board::Impl::MmioContext *>(user);
  uint32_t value = 0;
  ctx->impl->periphRead(ctx->base + static_cast<uint32_t>(offset), size, true, &value);
  return value;
}

void mmioWrite(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user) {
  auto *ctx = static_cast<Board::Impl::MmioContext *>(user);
  ctx->impl->periphWrite(ctx->base + static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value), true);
}

}  // namespace

std::string hexWord(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// ------------------------------------------------------------------ set-up

Board::Impl::Impl(BoardOptions options)
    : opt(std::move(options)),
      rng_state(opt.seed),
      chip(*this, opt),
      rcc(*chip.rcc()),
      scs(*chip.scs()),
      nvic(scs.nvic()),
      flash_if(*chip.flashInterface()) {
  flash = chip.memoryAt(kFlashBase, kFlashSize);
  sram = chip.memoryAt(kSramBase, kSramSize);
  uint8_t *sysmem = chip.memoryAt(kSysMemBase, kSysMemSize);
  sysmem[0] = 0xFE;  // b .
  sysmem[1] = 0xE7;
  // The synchronising trampoline: msr apsr_nzcvq, r12; b .
  static constexpr uint8_t kSync[] = {0x8C, 0xF3, 0x00, 0x88, 0xFE, 0xE7};
  std::memcpy(sysmem + (kSyncStub - kSysMemBase), kSync, sizeof kSync);
  trace_on = opt.trace;
  time.reset(kHsiHz);
  mapMemory();
  if (opt.profile || opt.coverage)
    observer = std::make_unique<ExecutionObserver>(
        kBlockSlots,
        ExecutionObserver::Core{[this](uint32_t a) { return codeHalf(a); }, [this] { return r(UC_ARM_REG_SP); },
                                [this](int e) { return exceptionName(e); }});
  resetChip(true);
}

Board::Impl::~Impl() {
  if (saved_context) uc_context_free(saved_context);
  if (uc) uc_close(uc);
}

void Board::Impl::mapMemory() {
  if (uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc) != UC_ERR_OK) {
    std::fprintf(stderr, "boardsim: cannot open the unicorn engine\n");
    std::abort();
  }
  // The Cortex-M4 model, asked for without the engine's M-class mode: with
  // UC_MODE_MCLASS this engine makes a Cortex-M33 whatever model is asked
  // for (an ARMv8-M core, with SFPA, stack limits and v8-M's SPSEL rule).
  if (uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4) != UC_ERR_OK) {
    std::fprintf(stderr, "boardsim: the unicorn engine has no Cortex-M4 model\n");
    std::abort();
  }
  mapMemories();
  // Registers and the bit-band aliases through the chip's bus, each block
  // (or page of blocks) apart: reserved space between them stays unmapped
  // and faults in the engine, as on the chip.
  const std::vector<Chip::Range> ranges = chip.registerRanges(opt.strict);
  mmio_ctx.reserve(ranges.size());  // the engine keeps pointers into it
  memory_ranges.reserve(memory_ranges.size() + ranges.size());
  for (const Chip::Range &r : ranges) {
    mmio_ctx.push_back(MmioContext{this, r.base});
    MmioContext *ctx = &mmio_ctx.back();
    memory_ranges.push_back(Refusable{this, r.base, r.size});
    if (uc_mmio_map(uc, r.base, r.size, mmioRead, ctx, mmioWrite, ctx) != UC_ERR_OK) {
      std::fprintf(stderr, "boardsim: the engine cannot map 0x%08X (%u bytes)\n", r.base, r.size);
      std::abort();
    }
  }
  const std::vector<Chip::Range> refusing = chip.refusableRanges(opt.strict);
  refusable.reserve(refusing.size());  // the engine keeps pointers into it
  for (const Chip::Range &r : refusing) refusable.push_back(Refusable{this, r.base, r.size});
  uc_ctl_exits_enable(uc);
  uc_hook_add(uc, &block_hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(onBlock), this, 1, 0);
  uc_hook_add(uc, &intr_hook, UC_HOOK_INTR, reinterpret_cast<void *>(onIntr), this, 1, 0);
  uc_hook_add(uc, &invalid_hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(onInvalid), this, 1, 0);
  uc_context_alloc(uc, &saved_context);
  sram_translations = watchTranslations(uc, kSramBase, kSramBase + kSramSize);
  core_mode = std::make_unique<CoreModeAccess>(uc);
}

void Board::Impl::stopFor(StopCause cause) {
  // An access refused on purpose (a check, a watch) or found wanting stops
  // the engine by failing: the engine must go on to fail it.
  const auto *watch = std::get_if<stop::Watch>(&cause);
  const bool fails_access = std::holds_alternative<stop::AccessCheck>(cause) ||
                            std::holds_alternative<stop::BadAccess>(cause) || (watch && watch->pc != 0);
  // The first cause of a slice is its cause: an access the engine fails
  // after a check refused it is the check's.
  if (std::holds_alternative<std::monostate>(stop_)) stop_ = std::move(cause);
  if (!fails_access) uc_emu_stop(uc);
}

void Board::Impl::stopBefore(StopCause cause) {
  // A stop here keeps the block from running at all, so it is not counted.
  block_valid = false;
  stopFor(std::move(cause));
}

void Board::Impl::requestStop() { run_deadline = 0; }

void Board::Impl::updateHookAttention() {
  hook_attention = syncing || deferred || !spans.empty() || call_depth > 0 || after_msr || mpu_on;
}

bool Board::Impl::blockNeedsAttention(uint32_t addr, const ColdBlock &info) {
  if (syncing) {
    // The trampoline: no time passes, it stops at its own `b .`.
    if (addr == kSyncLoop) uc_emu_stop(uc);
    return false;
  }
  if (info.retranslate) {
    stopBefore(stop::BeforeBlock{addr});
    return false;
  }
  if (mpu_on && mpuFetchFaults(addr)) {
    stopBefore(stop::MpuFetch{addr});
    return false;
  }
  if (deferred) {
    uint32_t pm = 0, bp = 0, fm = 0;
    uc_reg_read(uc, UC_ARM_REG_PRIMASK, &pm);
    uc_reg_read(uc, UC_ARM_REG_BASEPRI, &bp);
    uc_reg_read(uc, UC_ARM_REG_FAULTMASK, &fm);
    if (((pm & 1) | (fm & 1) << 1 | (bp & 0xFF) << 8) != deferred_masks) {
      stopBefore(stop::BeforeBlock{addr});
      return false;
    }
  }
  if (!spans.empty()) spansAtBlock(addr);
  if (addr == kCallReturn && call_depth > 0) {
    stopBefore(stop::CallReturned{});
    return false;
  }
  if (info.self_loop) {
    // A run-until target that branches to itself is reached as it runs.
    if (addr == target_addr) {
      stopBefore(stop::TargetReached{addr});
    } else {
      stopBefore(stop::SelfLoop{addr});
    }
    return false;
  }
  if (info.sends_event) event_register = true;  // before the block's WFE, if any, as SEV is
  if (after_msr) {
    afterMsr();
    if (privileged() != privileged_at_arming) {
      // CONTROL.nPRIV changed: the refusal hooks of unprivileged code
      // change between slices.
      stopBefore(stop::BeforeBlock{addr});
      return false;
    }
  }
  if (info.writes_special) {
    // An MSR ends its block: the next block's hook sees what it wrote.
    after_msr = true;
    fpca_known = false;
    updateHookAttention();
  }
  bool nocp = false;
  if (info.fp_index >= 0 && addr != fp_limited_block && fpAttention(&nocp)) {
    // Stop before the block's first FP instruction (at once when it is the
    // first): the FPU denied, a lazy save or a new FP context comes first.
    if (info.fp_index == 0) {
      stopBefore(stop::FpInstruction{addr});
    } else {
      fp_stop_addr = addr + info.fp_offset;
      stopBefore(stop::BeforeBlock{addr});
    }
    return false;
  }
  return true;
}

void Board::Impl::afterMsr() {
  after_msr = false;
  mpu_context_known = false;
  updateHookAttention();
  // BASEPRI keeps only the implemented priority bits (the engine keeps all
  // eight that MSR writes).
  const uint32_t basepri = r(UC_ARM_REG_BASEPRI);
  if (basepri & ~Nvic::kImplementedPriority) w(UC_ARM_REG_BASEPRI, basepri & Nvic::kImplementedPriority);
}

void Board::Impl::mapMemories() {
  // The memories as host memory the engine reads and runs directly; CCM
  // data RAM is not on the instruction bus.
  //
  // The order matters for speed: the engine keeps its record of which pages
  // hold translated code in tables of 1024 pages (1 MB), filled in the order
  // memory is mapped, and a store to a page whose table also covers code
  // takes a slow path. So the code memories (flash and its alias at 0, 1 MB
  // together) come first, then the RAMs, then an inaccessible filler up to
  // the next megabyte, and system memory (where the simulator's own
  // trampolines run) after it: stores to RAM never share a table with code,
  // unless the firmware runs code from RAM.
  auto prot = [](const Block &b) -> uint32_t {
    if (b.kind == Kind::Ram) return b.base == kCcmBase ? UC_PROT_READ | UC_PROT_WRITE : UC_PROT_ALL;
    return UC_PROT_READ | UC_PROT_EXEC;
  };
  uint64_t mapped = 0;
  for (Kind kind : {Kind::Alias, Kind::Flash, Kind::Ram, Kind::Rom}) {
    if (kind == Kind::Rom && mapped % kCodeTableBytes != 0) {
      const uint32_t filler = static_cast<uint32_t>(kCodeTableBytes - mapped % kCodeTableBytes);
      uc_mem_map(uc, kFillerBase, filler, UC_PROT_NONE);  // reserved space: faults as it would unmapped
      mapped += filler;
    }
    for (size_t i = 0; i < chip.lines(); ++i) {
      const Block &b = chip.line(i);
      if (b.kind != kind) continue;
      uc_mem_map_ptr(uc, b.base, b.size, prot(b), chip.memory(b));
      memory_ranges.push_back(Refusable{this, b.base, b.size, prot(b)});
      mapped += b.size;
    }
  }
}

void Board::Impl::updatePrivilegeHooks() {
  // Models that refuse only unprivileged accesses (the system control
  // space) arm their hooks as the privilege changes.
  if (privileged() != privileged_at_arming) armRefusals();
}

void Board::Impl::armRefusals() {
  // A memory hook, wherever it is bounded, sends every load and store the
  // engine translates while it exists through the slow path (the FSMC's
  // made Pellory 4 times slower), so each range has one only while the chip
  // may refuse there. Accesses to the registers take the slow path anyway,
  // so a hook added during a block sees the block's next access.
  privileged_at_arming = privileged();
  for (Refusable &r : refusable) {
    const bool armed = chip.refusalArmed(Chip::Range{r.base, r.size}, opt.strict);
    if (armed == (r.hook != 0)) continue;
    if (armed) {
      uc_hook_add(uc, &r.hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(onRefusable), &r, r.base,
                  r.base + (r.size - 1));
    } else {
      uc_hook_del(uc, r.hook);
      r.hook = 0;
    }
  }
}

void Board::Impl::restoreRefused() {
  if (!refused) return;
  uc_mem_protect(uc, refused->base, refused->size, refused->perms);
  refused = nullptr;
}

bool Board::Impl::privileged() const {
  // Handler mode always; thread mode unless CONTROL.nPRIV.
  return (r(UC_ARM_REG_IPSR) & 0x1FFu) != 0 || !(r(UC_ARM_REG_CONTROL) & 1u);
}

void Board::Impl::flushCode() {
  // Dropping the translations of the code regions only: a whole TB flush
  // clears the engine's entire code buffer and costs seconds.
  uc_ctl_remove_cache(uc, kFlashBase, kFlashBase + kFlashSize);
  uc_ctl_remove_cache(uc, 0, kFlashSize);
  uc_ctl_remove_cache(uc, kSramBase, kSramBase + kSramSize);
  std::fill(hot_blocks.begin(), hot_blocks.end(), HotBlock{});
  access_blocks.clear();
}

void Board::Impl::resetChip(bool power_on) {
  if (observer) observer->reset(cycles, instructions, power_on);
  // A power cycle during a run is a power-on of the chip and the panel
  // while the board's time and logs go on.
  const bool power_cycle = !power_on && reset_cause == ResetCause::PowerCycle;
  if (power_on) {
    rng_state = opt.seed;
  } else {
    // The outputs so far belong to the run before the reset.
    collectOutputs();
    rcc.recordReset(reset_cause);
  }
  chip.reset(power_on || power_cycle, power_on ? ResetCause::PowerOn : reset_cause);
  armRefusals();
  // The panel's reset line is the board's: every reset of the chip pulls it.
  // The serial devices have no reset line: only a power-on (or a power
  // cycle) restarts them, their resistors part of the board as it powers on.
  if (power_on || power_cycle) {
    tft.powerOn(opt.seed);
    buses.powerOn(power_cycle);
  } else {
    tft.reset();
  }
  // Standby and a power cycle lose SRAM and CCM RAM with the core domain.
  if (power_cycle || (!power_on && reset_cause == ResetCause::StandbyWakeup)) fillRam();
  in_stop = false;
  stop_woken = false;
  accel.reset();
  flash_waits = false;
  flash_busy_until = 0;
  apb_busy_until = external_busy_until = 0;
  reset_pending = false;
  preempted.assign(1, 0);
  self_loop_pc = 0;
  fp_step_at = 0;
  fp_stop_addr = 0;
  deferred = false;
  after_msr = false;
  sleeping = Hint::None;
  event_register = false;
  pends_seen = nvic.pendCount();
  updateHookAttention();
  lockup = false;
  fault_detail.clear();
  block_valid = false;
  if (power_on) {
    cycles = instructions = exception_entries = 0;
    time.reset(kHsiHz);
    fillRam();
    pin_log.clear();
    pin_log_full = false;
    for (auto &t : uart_tx) t.clear();
    uart_tx_full.fill(false);
    uart_sent.fill(0);
    for (auto &t : tx_pending) t.clear();
    pins_pending.clear();
    analog_log.clear();
    analog_log_full = false;
    analog_pending.clear();
    trace.clear();
    trace_full = false;
    for (auto &s : spans) {
      s.stats = SpanStats{};
      s.open = false;
    }
    outside.restart(opt);
  } else {
    clockChanged(cycles);
  }
  // Registers: the core loads MSP and PC from the vector table.
  uint32_t words[2] = {0, 0};
  std::memcpy(words, flash, 8);
  initial_sp = words[0];
  for (int n = 0; n <= 12; ++n) w(engineRegister(n), 0);
  // Privileged thread mode on the main stack, no FP context: the masks
  // cleared while still privileged.
  core_mode->write(CoreMode{});
  w(UC_ARM_REG_PRIMASK, 0);
  w(UC_ARM_REG_BASEPRI, 0);
  w(UC_ARM_REG_FAULTMASK, 0);
  core_mode->setPsp(0);
  w(UC_ARM_REG_SP, words[0] & ~3u);
  w(UC_ARM_REG_LR, 0xFFFFFFFFu);
  w(UC_ARM_REG_XPSR, 0x01000000u);
  w(UC_ARM_REG_PC, words[1] & ~1u);
  fpca_known = false;
  fp_step_clears_fpca = false;
  syncTranslation();
  if (!(words[1] & 1u) && has_image) {
    // A reset vector without the Thumb bit faults at the first instruction.
    raiseFault(kUsageFault, cfsr::INVSTATE, words[1] & ~1u, "reset vector without the Thumb bit");
  }
  auto sym = image.symbols.find("_ebss");
  if (sym == image.symbols.end()) sym = image.symbols.find("_end");
  stack_floor_known = sym != image.symbols.end();
  paint_low = stack_floor_known ? (sym->second.address + 3u) & ~3u : kSramBase;
  if (paint_low < kSramBase || paint_low > kSramBase + kSramSize) {
    paint_low = kSramBase;
    stack_floor_known = false;
  }
}

void Board::Impl::fillRam() {
  for (size_t i = 0; i < kSramSize; i += 4) std::memcpy(&sram[i], &opt.ram_fill, 4);
  uint8_t *ccm = chip.memoryAt(kCcmBase, kCcmSize);
  for (size_t i = 0; i < kCcmSize; i += 4) std::memcpy(&ccm[i], &opt.ram_fill, 4);
}

// ------------------------------------------------------------------ time

void Board::Impl::clockChanged(uint64_t cycle) {
  const uint32_t new_hz = std::max<uint32_t>(rcc.hclkHz(), 1);
  requestStop();
  armRefusals();
  if (new_hz == hz()) return;
  time.change(cycle, new_hz);
  flash_if.checkWaitStates(new_hz);
}

void Board::Impl::requestSystemReset(ResetCause cause) {
  // Two resets in one slice (a watchdog's in standby, then the wake-up's):
  // the first one's cause stands.
  if (!reset_pending) reset_cause = cause;
  reset_pending = true;
  requestStop();
}

void Board::Impl::wakeUp(bool event, uint64_t) {
  // An external line wakes the core from stop; its event line also sets
  // the event register WFE waits for.
  if (event) event_register = true;
  if (in_stop) stop_woken = true;
  requestStop();
}

void Board::Impl::memoryRemapped(unsigned mode) {
  // SYSCFG_MEMRMP.MEM_MODE: main flash, system memory, FSMC bank 1 or SRAM1
  // (112 KB) at address 0. The alias is mapped again onto the memory chosen
  // and the translations of its range dropped.
  uint32_t target = kFlashBase, size = kFlashSize;
  switch (mode & 3u) {
    case 1:
      target = kSysMemBase;
      size = kSysMemSize & ~0x3FFu;
      break;
    case 2:
      warn("SYSCFG: FSMC bank 1 at address 0 (MEMRMP.MEM_MODE 10) is not modelled; address 0 keeps what it showed");
      return;
    case 3:
      target = kSramBase;
      size = kSram1Size;
      break;
    default: break;
  }
  if (target == chip.bootAliasTarget()) return;
  uint8_t *host = chip.memoryAt(target, size);
  if (!host) return;
  const uint32_t old_size = chip.bootAliasSize();
  uc_mem_unmap(uc, 0, old_size);
  const uint32_t prot = target == kSramBase ? UC_PROT_ALL : UC_PROT_READ | UC_PROT_EXEC;
  uc_mem_map_ptr(uc, 0, size, prot, host);
  for (Refusable &r : memory_ranges)
    if (r.base == 0) {
      r.size = size;
      r.perms = prot;
    }
  chip.remapBootAlias(target, size);
  uc_ctl_remove_cache(uc, 0, std::max(size, old_size));
  std::fill(hot_blocks.begin(), hot_blocks.end(), HotBlock{});
  access_blocks.clear();
  requestStop();
}

uint64_t Board::Impl::random() {
  // splitmix64: a seeded stream, the same for the same seed.
  uint64_t z = (rng_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void Board::Impl::warn(const std::string &text) {
  warnings.push_back(text);
  if (opt.warnings_to_stderr) std::fprintf(stderr, "boardsim: warning: %s\n", text.c_str());
}

// ------------------------------------------------------------------ memory

bool Board::Impl::hostRead(uint32_t address, void *out, size_t length) const {
  // Code runs from flash almost always: look there first.
  const uint8_t *m = address - kFlashBase < kFlashSize && length <= kFlashSize - (address - kFlashBase)
                         ? flash + (address - kFlashBase)
                         : chip.memoryAt(address, length);
  if (!m) return false;
  std::memcpy(out, m, length);
  return true;
}

uint16_t Board::Impl::codeHalf(uint32_t address) const {
  uint16_t hw = 0;
  hostRead(address, &hw, 2);
  return hw;
}

void Board::Impl::record(uint32_t address, uint32_t value, unsigned size, bool write) {
  if (!trace_on) return;
  if (!trace_ranges.empty()) {
    bool in = false;
    for (const auto &r : trace_ranges) in = in || (address >= r.first && address <= r.second);
    if (!in) return;
  }
  const TraceRecord t{accessCycle(), address, value, static_cast<uint8_t>(size), write};
  keepBounded(trace, &trace_full, t, "register trace");
  if (on_trace) on_trace(t);
}

void Board::Impl::busCycles(uint32_t address, bool write) {
  // The AHB-APB bridges: an access waits one clock of its bus (the bus's
  // prescaler in core cycles) on top of the core's own. A store is buffered
  // (the core's write buffer holds one): the core goes on, and the next
  // access to either APB waits until the store has gone through.
  const bool apb1 = address - kApb1Base < kApb1Size, apb2 = address - kApb2Base < kApb2Size;
  if (!apb1 && !apb2) return;
  const uint64_t at = accessCycle();
  if (apb_busy_until > at) stall(static_cast<unsigned>(apb_busy_until - at));
  const uint64_t cost = uint64_t{1} << chip.clockShift(apb1 ? Bus::Apb1 : Bus::Apb2);
  if (write) {
    apb_busy_until = std::max(apb_busy_until, at) + cost;
  } else {
    stall(static_cast<unsigned>(cost));
  }
}

void Board::Impl::stallExternalBus(unsigned n, bool write) {
  const uint64_t at = accessCycle();
  if (external_busy_until > at) stall(static_cast<unsigned>(external_busy_until - at));
  if (write) {
    external_busy_until = std::max(external_busy_until, at) + n;
  } else {
    stall(n);
  }
}

bool Board::Impl::periphRead(uint32_t address, unsigned size, bool from_core, uint32_t *value) {
  if (from_core && in_run) {
    locateAccess(address);
    busCycles(address, false);
  }
  const bool ok = chip.read(address, size, Access{accessCycle(), block_addr, from_core}, value);
  if (from_core) record(address, *value, size, false);
  return ok;
}

bool Board::Impl::periphWrite(uint32_t address, unsigned size, uint32_t value, bool from_core) {
  if (from_core && in_run) {
    locateAccess(address);
    busCycles(address, true);
  }
  if (from_core) record(address, value, size, true);
  const bool ok = chip.write(address, size, value, Access{accessCycle(), block_addr, from_core});
  return ok;
}

// ------------------------------------------------------------------ registers

uint32_t Board::Impl::r(int id) const {
  uint32_t v = 0;
  uc_reg_read(uc, id, &v);
  return v;
}

void Board::Impl::w(int id, uint32_t value) { uc_reg_write(uc, id, &value); }

// ------------------------------------------------------------------ blocks

void Board::Impl::decodeBlock(size_t i, uint32_t addr, uint32_t size) {
  HotBlock &h = hot_blocks[i];
  ColdBlock &e = cold_blocks[i];
  h = HotBlock{};
  e = ColdBlock{};
  h.addr = addr;
  h.size = static_cast<uint16_t>(size);
  uint32_t a = addr;
  int index = 0;
  while (a < addr + size) {
    const uint16_t hw = codeHalf(a);
    if (is32Bit(hw)) {
      const uint16_t hw2 = codeHalf(a + 2);
      if (e.fp_index < 0 && (hw & 0xEC00u) == 0xEC00u && ((hw2 >> 9) & 7u) == 5u) {
        e.fp_index = static_cast<int16_t>(index);
        e.fp_offset = static_cast<uint16_t>(a - addr);
      }
      if (size == 4 && hw == 0xF7FFu && hw2 == 0xBFFEu) e.self_loop = true;                  // b.w .
      if ((hw & 0xFFF0u) == 0xF380u && (hw2 & 0xFF00u) == 0x8800u) e.writes_special = true;  // MSR
      hint(e, hintOp(hw, hw2), a + 4 == addr + size);
      a += 4;
    } else {
      if (size == 2 && hw == 0xE7FEu) e.self_loop = true;      // b .
      if ((hw & 0xFFE8u) == 0xB660u) e.writes_special = true;  // CPS (the masks)
      hint(e, hintOp(hw, 0), a + 2 == addr + size);
      a += 2;
    }
    ++index;
  }
  h.count = static_cast<uint16_t>(std::max(index, 1));
  if (watchTraps(addr, addr + size)) {
    e.retranslate = true;
    h.count = 0;  // decoded again when it runs next
  }
  if (e.self_loop || e.writes_special || e.sends_event || e.retranslate || e.fp_index >= 0 || addr == kCallReturn)
    h.flags |= HotBlock::kAttention;
  // The cycles, decoded once here and kept with the block.
  const uint8_t *code = chip.memoryAt(addr, size);
  if (!code) {
    h.cycles = h.count;
    return;
  }
  if (addr - kSramBase < kSramSize) {
    h.flags |= HotBlock::kInSram;
    e.code_hash = codeHash(addr, size);
    e.sram_translations = sram_translations ? *sram_translations : 0;
  }
  const bool from_flash = addr - kFlashBase < kFlashSize || addr < kFlashSize;  // flash or its alias at 0
  if (from_flash) {
    const uint32_t offset = addr < kFlashSize ? addr : addr - kFlashBase;
    const uint32_t first = offset / FlashAccelerator::kLineBytes,
                   last = (offset + size - 1) / FlashAccelerator::kLineBytes;
    h.flags |= HotBlock::kInFlash;
    h.first_line = static_cast<uint16_t>(first);
    h.more_lines = static_cast<uint8_t>(std::min<uint32_t>(last - first, 255));
  }
  uint32_t written = 0;  // core registers written so far in the block
  uint32_t sum = 0;
  for (const InstructionInfo &x : decoder.decode(code, size, addr)) {
    sum += x.cycles;
    if (from_flash && x.memory && x.access.base == 15 && !x.writes_pc && x.access.count == 1) {
      // A literal load: its address is fixed by the instruction's own.
      const uint32_t regs[16] = {};
      if (e.literals < 2) e.literal[e.literals] = accessAddress(x, regs).value_or(0);
      if (e.literals < 255) ++e.literals;
    }
    if (x.divide && e.divide_rn < 0 && !(written >> x.divide_rn & 1u) && !(written >> x.divide_rm & 1u)) {
      e.divide_rn = static_cast<int8_t>(x.divide_rn);
      e.divide_rm = static_cast<int8_t>(x.divide_rm);
      e.divide_signed = x.signed_divide;
    } else if (x.divide) {
      sum += kDivideUnknownCycles - 2;  // operands computed in the block: a full quotient
    }
    written |= x.writes;
  }
  if (e.literals) h.flags |= HotBlock::kLiterals;
  if (e.divide_rn >= 0) h.flags |= HotBlock::kDivide;
  h.cycles = sum;
}

bool Board::Impl::sramCodeHolds(size_t i, uint32_t size) {
  ColdBlock &e = cold_blocks[i];
  if (sram_translations && e.sram_translations == *sram_translations) return true;
  if (codeHash(hot_blocks[i].addr, size) != e.code_hash) return false;
  if (sram_translations) e.sram_translations = *sram_translations;
  return true;
}

uint64_t Board::Impl::codeHash(uint32_t addr, uint32_t size) const {
  const uint8_t *code = chip.memoryAt(addr, size);
  if (!code) return 0;
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t i = 0; i < size; ++i) h = (h ^ code[i]) * 0x100000001B3ull;
  return h;
}

uint32_t Board::Impl::cyclesFrom(uint32_t block_addr, uint32_t block_end, uint32_t from) const {
  const uint8_t *code = chip.memoryAt(block_addr, block_end - block_addr);
  if (!code) return countInstructions(from, block_end);
  uint32_t sum = 0;
  for (const InstructionInfo &x : decoder.decode(code, block_end - block_addr, block_addr))
    if (x.address >= from) sum += x.cycles + (x.divide ? kDivideUnknownCycles - 2 : 0);
  return sum;
}

uint32_t Board::Impl::divideExtra(const ColdBlock &info) const {
  return divideCycles(coreRegister(info.divide_rn), coreRegister(info.divide_rm), info.divide_signed) - 2;
}

uint32_t Board::Impl::coreRegister(int n) const { return r(engineRegister(n)); }

namespace {

void onPreciseStop(uc_engine *, uint64_t address, uint32_t, void *user) {
  Board::Impl &b = *static_cast<Board::Impl *>(user);
  if (static_cast<uint32_t>(address) != b.precise.stop_at) return;
  b.stopFor(stop::InsideBlock{b.precise.stop_at});  // before the instruction: the PC is its address
}

}  // namespace

bool Board::Impl::planStopInside(uint32_t addr, uint32_t size, uint64_t start) {
  // Only for a chip event (the run's own limits end at block boundaries)
  // and not in a slice with exit addresses or the debugger. The first time:
  // a code hook on the first instruction outside an IT block at whose start
  // the event has come, and the block translated again with it; the second
  // time (the block running with the hook) it runs.
  if (precise.hook || run_deadline != precise_event) return false;
  const AccessBlock *code = blockCode(addr, size);
  if (!code) return false;
  for (size_t k = 1; k < code->insns.size(); ++k) {
    const InstructionInfo &x = code->insns[k];
    if (start + code->before[k] < run_deadline || x.conditional || code->insns[k - 1].it) continue;
    precise.block = addr;
    precise.block_size = size;
    precise.stop_at = x.address;
    precise.planned_in = slices;
    uc_hook_add(uc, &precise.hook, UC_HOOK_CODE, reinterpret_cast<void *>(onPreciseStop), this, x.address,
                x.address + x.size - 1);
    uc_ctl_remove_cache(uc, addr, addr + size);
    return true;
  }
  return false;
}

void Board::Impl::endPreciseStop(bool run_ends) {
  // After the slice that ran the block with its hook, or when the run ends:
  // the block is translated again without it.
  if (!precise.hook || (precise.planned_in == slices && !run_ends)) return;
  uc_hook_del(uc, precise.hook);
  uc_ctl_remove_cache(uc, precise.block, precise.block + precise.block_size);
  precise = PreciseStop{};
}

void Board::Impl::flushFullCodeBuffer() {
  const EngineCodeStats code = engineCodeStats(uc);
  if (!code.known || code.buffer_bytes == 0) return;
  if (code.buffer_used < std::min(opt.code_buffer_flush_bytes, code.buffer_bytes / 2)) return;
  flushEngineCode(uc);
}

void Board::Impl::locateAccess(uint32_t address) {
  // The engine tells the start of the block only, but its registers are
  // those of the accessing instruction: the instruction is the first
  // memory instruction, from the one matched last on, whose operands give
  // the address. Accesses of one instruction (LDM, STRD, a split access)
  // come in rising address order; a second access to an address not above
  // the last one is the next instruction's.
  access_cycle = block_start_cycle + (cycles - block_charged);
  const AccessBlock *a = runningBlockCode();
  if (!a) return;
  if (matched_block_start != block_start_cycle) {
    matched_block_start = block_start_cycle;
    matched_index = 0;
    matched_address = 0;
  } else if (address <= matched_address) {
    ++matched_index;
  }
  const std::optional<size_t> i = instructionReaching(address, uint64_t{address} + 1, matched_index);
  if (!i) return;
  matched_index = *i;
  matched_address = address;
  access_cycle = block_start_cycle + a->before[*i] + (cycles - block_charged);
}

const Board::Impl::AccessBlock *Board::Impl::runningBlockCode() {
  return block_valid ? blockCode(block_addr, block_end - block_addr) : nullptr;
}

const Board::Impl::AccessBlock *Board::Impl::blockCode(uint32_t addr, uint32_t size) {
  auto it = access_blocks.find(addr);
  const bool in_sram = addr - kSramBase < kSramSize;
  if (it == access_blocks.end() || it->second.size != size ||
      (in_sram && it->second.code_hash != codeHash(addr, size))) {
    const uint8_t *code = chip.memoryAt(addr, size);
    if (!code) return nullptr;
    AccessBlock a;
    a.size = size;
    if (in_sram) a.code_hash = codeHash(addr, a.size);
    a.insns = decoder.decode(code, a.size, addr);
    uint32_t sum = 0;
    for (const InstructionInfo &x : a.insns) {
      a.before.push_back(sum);
      sum += x.cycles;
    }
    it = access_blocks.insert_or_assign(addr, std::move(a)).first;
  }
  return &it->second;
}

std::optional<size_t> Board::Impl::instructionReaching(uint32_t address, uint64_t end, size_t from,
                                                       const std::function<bool(const InstructionInfo &)> &accept) {
  const AccessBlock *a = runningBlockCode();
  if (!a) return std::nullopt;
  uint32_t regs[16] = {};
  uint32_t known = 0;  // registers read so far
  for (size_t i = from; i < a->insns.size(); ++i) {
    const InstructionInfo &x = a->insns[i];
    if (!x.memory || x.access.base < 0) continue;
    for (int n : {static_cast<int>(x.access.base), static_cast<int>(x.access.index)}) {
      if (n < 0 || n == 15 || (known >> n & 1u)) continue;
      regs[n] = coreRegister(n);
      known |= 1u << n;
    }
    const std::optional<uint32_t> first = accessAddress(x, regs);
    if (!first || uint64_t{*first} >= end || uint64_t{*first} + std::max<uint32_t>(accessBytes(x), 1) <= address)
      continue;
    if (accept && !accept(x)) continue;
    return i;
  }
  return std::nullopt;
}

uint32_t Board::Impl::literalWaits(const ColdBlock &info) {
  // The first two literals of the block are looked up in the data cache;
  // any further ones wait as the second did (a block seldom loads more).
  uint32_t wait = 0, last = 0;
  for (unsigned i = 0; i < info.literals; ++i) {
    if (i < 2) last = accel.readData(info.literal[i] < kFlashSize ? info.literal[i] : info.literal[i] - kFlashBase);
    wait += last;
  }
  return wait;
}

void Board::Impl::flashAccessChanged() {
  // The cache reset bits are not kept in the register but act on the write.
  accel.setAcr(flash_if.acr() | flash_if.takeCacheResets());
  flash_busy_until = flash_if.busyUntil();
  flash_waits = (flash_if.acr() & FlashAccelerator::kLatencyMask) != 0 || flash_busy_until != 0;
}

void Board::Impl::codeChanged(uint32_t address, uint32_t length) {
  // Only memory the core can run from holds translations: flash (and its
  // alias at 0) and SRAM.
  if (length == 0) return;
  const bool sram = address - kSramBase < kSramSize, flash_range = address - kFlashBase < kFlashSize;
  if (!sram && !flash_range && address >= kFlashSize) return;
  uc_ctl_remove_cache(uc, address, uint64_t{address} + length);
  if (flash_range) uc_ctl_remove_cache(uc, address - kFlashBase, uint64_t{address - kFlashBase} + length);
  if (flash_range || address < kFlashSize) forgetFlashCode(flash_range ? address - kFlashBase : address, length);
}

bool Board::Impl::pinWatched(Pin pin) const {
  return opt.watch_every_pin || std::find(opt.watch_pins.begin(), opt.watch_pins.end(), pin) != opt.watch_pins.end();
}

uint32_t Board::Impl::countInstructions(uint32_t from, uint32_t to) const {
  uint32_t n = 0;
  while (from < to) {
    from += is32Bit(codeHalf(from)) ? 4 : 2;
    ++n;
  }
  return n;
}

uint64_t Board::Impl::instructionsAt(uint32_t pc) const {
  if (block_valid && pc >= block_addr && pc < block_end) return instructions - countInstructions(pc, block_end);
  return instructions;
}

}  // namespace boardsim
