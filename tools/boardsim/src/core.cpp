// The core side of the board: memory map, unicorn hooks, time keeping and
// the peripheral bus.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "impl.h"

namespace boardsim {
namespace {

Board::Impl *self(void *user) { return static_cast<Board::Impl *>(user); }

bool is32(uint16_t hw) { return (hw >> 11) >= 0x1D; }

// ---- unicorn callbacks

void onBlock(uc_engine *uc, uint64_t address, uint32_t size, void *user) {
  Board::Impl &b = *self(user);
  const uint32_t addr = static_cast<uint32_t>(address);
  // A stop here keeps the block from running at all, so it is not counted.
  auto stop = [&] {
    b.block_valid = false;
    uc_emu_stop(uc);
  };
  if (b.stop_request || b.cycles >= b.run_deadline) return stop();
  if (b.deferred) {
    uint32_t pm = 0, bp = 0, fm = 0;
    uc_reg_read(uc, UC_ARM_REG_PRIMASK, &pm);
    uc_reg_read(uc, UC_ARM_REG_BASEPRI, &bp);
    uc_reg_read(uc, UC_ARM_REG_FAULTMASK, &fm);
    if (((pm & 1) | (fm & 1) << 1 | (bp & 0xFF) << 8) != b.deferred_masks) return stop();
  }
  if (!b.spans.empty()) b.spansAtBlock(addr);
  if (addr == kCallReturn && b.call_depth > 0) {
    b.call_returned = true;
    return stop();
  }
  const Board::Impl::BlockInfo &info = b.blockInfo(addr, size);
  if (info.self_loop) {
    if (addr == b.target_addr) {
      // A run-until target that branches to itself: reached as it runs.
      b.addr_hit = true;
      return stop();
    }
    b.self_loop_pc = addr;
    return stop();
  }
  if (info.fp_index >= 0 && !b.nvic.fpuAllowed() && addr != b.fp_limited_block) {
    if (info.fp_index == 0) {
      b.fp_fault = true;
    } else {
      b.fp_stop_addr = addr + info.fp_offset;
    }
    return stop();
  }
  b.block_start_cycle = b.cycles;
  b.cycles += info.count;
  b.instructions += info.count;
  b.block_valid = true;
  b.block_addr = addr;
  b.block_end = addr + size;
}

void onIntr(uc_engine *uc, uint32_t intno, void *user) {
  self(user)->intr_no = static_cast<int>(intno);
  uc_emu_stop(uc);
}

bool onInvalid(uc_engine *, uc_mem_type, uint64_t address, int, int64_t, void *user) {
  Board::Impl &b = *self(user);
  b.bad_access = true;
  b.bad_address = static_cast<uint32_t>(address);
  return false;
}

uint64_t mmioRead(uc_engine *, uint64_t offset, unsigned size, void *user) {
  auto *ctx = static_cast<std::pair<Board::Impl *, uint32_t> *>(user);
  return ctx->first->periphRead(ctx->second + static_cast<uint32_t>(offset), size, true);
}

void mmioWrite(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user) {
  auto *ctx = static_cast<std::pair<Board::Impl *, uint32_t> *>(user);
  ctx->first->periphWrite(ctx->second + static_cast<uint32_t>(offset), size,
                          static_cast<uint32_t>(value), true);
}

}  // namespace

// ------------------------------------------------------------------ set-up

Board::Impl::Impl(BoardOptions options)
    : opt(std::move(options)),
      rcc(*this, opt),
      flash_if(*this),
      gpio(*this, rcc, opt.seed),
      block_cache(1u << 16) {
  for (int i = 1; i <= kUartCount; ++i) usarts.push_back(std::make_unique<Usart>(i, rcc));
  flash.assign(kFlashSize, 0xFF);
  sram.assign(kSramSize, 0);
  ccm.assign(kCcmSize, 0);
  sysmem.assign(kSysMemSize, 0);
  sysmem[0] = 0xFE;  // b .
  sysmem[1] = 0xE7;
  trace_on = opt.trace;
  mapMemory();
  resetChip(true);
}

Board::Impl::~Impl() {
  if (saved_context) uc_context_free(saved_context);
  if (uc) uc_close(uc);
}

void Board::Impl::mapMemory() {
  if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc) != UC_ERR_OK) {
    std::fprintf(stderr, "boardsim: cannot open the unicorn engine\n");
    std::abort();
  }
  uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4);
  const uint32_t rx = UC_PROT_READ | UC_PROT_EXEC;
  uc_mem_map_ptr(uc, kFlashBase, kFlashSize, rx, flash.data());
  uc_mem_map_ptr(uc, 0, kFlashSize, rx, flash.data());  // boot alias (BOOT0 low)
  uc_mem_map_ptr(uc, kSramBase, kSramSize, UC_PROT_ALL, sram.data());
  uc_mem_map_ptr(uc, kCcmBase, kCcmSize, UC_PROT_READ | UC_PROT_WRITE, ccm.data());
  uc_mem_map_ptr(uc, kSysMemBase, kSysMemSize, rx, sysmem.data());
  mmio_ctx[0] = {this, kPeriphBase};
  mmio_ctx[1] = {this, kPpbBase};
  mmio_ctx[2] = {this, kSramBitBand};
  auto *periph = &mmio_ctx[0];
  auto *ppb = &mmio_ctx[1];
  auto *bitband = &mmio_ctx[2];
  uc_mmio_map(uc, kPeriphBase, kPeriphSize, mmioRead, periph, mmioWrite, periph);
  uc_mmio_map(uc, kPpbBase, kPpbSize, mmioRead, ppb, mmioWrite, ppb);
  uc_mmio_map(uc, kSramBitBand, kBitBandSize, mmioRead, bitband, mmioWrite, bitband);
  uc_ctl_exits_enable(uc);
  uc_hook_add(uc, &block_hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(onBlock), this, 1, 0);
  uc_hook_add(uc, &intr_hook, UC_HOOK_INTR, reinterpret_cast<void *>(onIntr), this, 1, 0);
  uc_hook_add(uc, &invalid_hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(onInvalid), this, 1, 0);
  uc_context_alloc(uc, &saved_context);
}

void Board::Impl::flushCode() {
  // Dropping the translations of the code regions only: a whole TB flush
  // clears the engine's entire code buffer and costs seconds.
  uc_ctl_remove_cache(uc, kFlashBase, kFlashBase + kFlashSize);
  uc_ctl_remove_cache(uc, 0, kFlashSize);
  uc_ctl_remove_cache(uc, kSramBase, kSramBase + kSramSize);
  for (auto &e : block_cache) e = BlockInfo{};
}

void Board::Impl::resetChip(bool power_on) {
  rcc.reset();
  flash_if.reset();
  for (auto &u : usarts) u->reset();
  systick.reset();
  nvic.reset();
  active.clear();
  preempted.assign(1, 0);
  intr_no = -1;
  self_loop_pc = 0;
  fp_fault = false;
  fp_stop_addr = 0;
  bad_access = false;
  addr_hit = false;
  call_returned = false;
  deferred = false;
  lockup = false;
  fault_detail.clear();
  stop_request = false;
  block_valid = false;
  if (power_on) {
    cycles = instructions = exception_entries = 0;
    segments.assign(1, Segment{0, 0, kHsiHz});
    for (size_t i = 0; i < sram.size(); i += 4) std::memcpy(&sram[i], &opt.ram_fill, 4);
    for (size_t i = 0; i < ccm.size(); i += 4) std::memcpy(&ccm[i], &opt.ram_fill, 4);
    pin_log.clear();
    pin_log_full = false;
    for (auto &t : uart_tx) t.clear();
    trace.clear();
    trace_full = false;
    gpio.reset();
    for (auto &s : spans) {
      s.stats = SpanStats{};
      s.open = false;
    }
    rebuildEventQueue();
  } else {
    gpio.reset();
    clockChanged();
  }
  // Registers: the core loads MSP and PC from the vector table.
  uint32_t words[2] = {0, 0};
  std::memcpy(words, flash.data(), 8);
  initial_sp = words[0];
  for (int i = UC_ARM_REG_R0; i <= UC_ARM_REG_R12; ++i) w(i, 0);
  w(UC_ARM_REG_CONTROL, 0);
  w(UC_ARM_REG_PRIMASK, 0);
  w(UC_ARM_REG_BASEPRI, 0);
  w(UC_ARM_REG_FAULTMASK, 0);
  w(UC_ARM_REG_SP, words[0] & ~3u);
  w(UC_ARM_REG_LR, 0xFFFFFFFFu);
  w(UC_ARM_REG_XPSR, 0x01000000u);
  w(UC_ARM_REG_PC, words[1] & ~1u);
  if (!(words[1] & 1u) && has_image) {
    // A reset vector without the Thumb bit faults at the first instruction.
    raiseFault(6, 1u << 17, words[1] & ~1u, "reset vector without the Thumb bit");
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

void Board::Impl::rebuildEventQueue() {
  events.clear();
  next_event = 0;
  next_cycle_event = 0;
  uint64_t seq = 0;
  for (const auto &p : opt.pin_events) events.push_back(Timed{msToPs(p.at_ms), seq++, true, p, {}});
  for (const auto &x : opt.rx) events.push_back(Timed{msToPs(x.at_ms), seq++, false, {}, x});
  for (auto t : scheduled) {
    t.seq = seq++;
    events.push_back(t);
  }
  std::stable_sort(events.begin(), events.end(), before);
  event_seq = seq;
}

// ------------------------------------------------------------------ time

void Board::Impl::clockChanged() {
  const uint32_t new_hz = std::max<uint32_t>(rcc.hclkHz(), 1);
  stop_request = true;
  if (new_hz == hz()) return;
  const uint64_t c = now();
  const uint64_t ps = psAt(c);
  if (segments.back().cycle == c) {
    segments.back().hz = new_hz;
  } else {
    segments.push_back(Segment{c, ps, new_hz});
  }
  flash_if.checkWaitStates(new_hz);
}

void Board::Impl::warn(const std::string &text) {
  warnings.push_back(text);
  if (opt.warnings_to_stderr) std::fprintf(stderr, "boardsim: warning: %s\n", text.c_str());
}

uint64_t Board::Impl::psAt(uint64_t cycle) const {
  auto it = std::upper_bound(segments.begin(), segments.end(), cycle,
                             [](uint64_t c, const Segment &s) { return c < s.cycle; });
  const Segment &s = it == segments.begin() ? segments.front() : *(it - 1);
  const unsigned __int128 d = static_cast<unsigned __int128>(cycle - std::min(cycle, s.cycle)) * 1000000000000ull;
  return s.ps + static_cast<uint64_t>(d / s.hz);
}

uint64_t Board::Impl::cycleAtPs(uint64_t ps) const {
  const Segment &s = segments.back();
  const uint64_t base = std::max(cycles, s.cycle);
  const uint64_t base_ps = psAt(base);
  if (ps <= base_ps) return base;
  const unsigned __int128 num = static_cast<unsigned __int128>(ps - base_ps) * s.hz + 999999999999ull;
  return base + static_cast<uint64_t>(num / 1000000000000ull);
}

// ------------------------------------------------------------------ memory

bool Board::Impl::hostRead(uint32_t address, void *out, size_t length) const {
  auto from = [&](const std::vector<uint8_t> &mem, uint32_t base) {
    if (address < base || address - base > mem.size() || length > mem.size() - (address - base))
      return false;
    std::memcpy(out, mem.data() + (address - base), length);
    return true;
  };
  return from(flash, kFlashBase) || from(flash, 0) || from(sram, kSramBase) || from(ccm, kCcmBase) ||
         from(sysmem, kSysMemBase);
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
  if (trace.size() >= opt.log_limit) {
    if (!trace_full) warn("register trace full at " + std::to_string(opt.log_limit) + " records; later accesses are not kept");
    trace_full = true;
    return;
  }
  trace.push_back(TraceRecord{now(), address, value, static_cast<uint8_t>(size), write});
}

uint32_t Board::Impl::peripheralWord(uint32_t a, bool side_effects) {
  const uint64_t t = now();
  nvic.now = t;
  if (a >= 0x40020000 && a < 0x40022400) {
    const int port = static_cast<int>((a - 0x40020000) / 0x400);
    return gpio.read(port, a & 0x3FCu);
  }
  if (a >= 0x40023800 && a < 0x40023C00) return rcc.read(a & 0x3FCu);
  if (a >= 0x40023C00 && a < 0x40024000) return flash_if.read(a & 0x3FCu);
  static constexpr uint32_t kUartBase[kUartCount] = {0x40011000, 0x40004400, 0x40004800,
                                                     0x40004C00, 0x40005000, 0x40011400};
  for (int i = 0; i < kUartCount; ++i)
    if (a >= kUartBase[i] && a < kUartBase[i] + 0x400) {
      if (!side_effects && ((a & 0x3FCu) == 0 || (a & 0x3FCu) == 4)) return 0;
      return usarts[i]->read(a & 0x3FCu, t);
    }
  if (a >= 0xE000E010 && a < 0xE000E020) {
    if (systick.advance(t)) nvic.setPending(15);
    if (!side_effects && a == 0xE000E010) return 0;
    return systick.read(a & 0xFu, t);
  }
  if ((a >= 0xE000E000 && a < 0xE000F000) || (a >= 0xE0001000 && a < 0xE0002000)) return nvic.read(a);
  return 0;
}

uint32_t Board::Impl::periphRead(uint32_t address, unsigned size, bool from_core) {
  uint32_t value = 0;
  if (address >= kSramBitBand && address < kSramBitBand + kBitBandSize) {
    const uint32_t off = address - kSramBitBand;
    const uint32_t byte = kSramBase + off / 32;
    uint8_t v = 0;
    hostRead(byte, &v, 1);
    value = (v >> ((off / 4) % 8)) & 1u;
  } else if (address >= 0x42000000 && address < 0x44000000) {
    const uint32_t off = address - 0x42000000;
    const uint32_t word = (kPeriphBase + off / 32) & ~3u;
    value = (peripheralWord(word, true) >> ((off / 4) % 32)) & 1u;
  } else {
    const uint32_t word = peripheralWord(address & ~3u, true);
    value = word >> (8 * (address & 3u));
    if (size < 4) value &= (1u << (8 * size)) - 1u;
  }
  if (from_core) record(address, value, size, false);
  return value;
}

void Board::Impl::periphWrite(uint32_t a, unsigned size, uint32_t value, bool from_core) {
  if (from_core) record(a, value, size, true);
  if (a >= kSramBitBand && a < kSramBitBand + kBitBandSize) {
    const uint32_t off = a - kSramBitBand;
    uint8_t &byte = sram[off / 32];
    const uint8_t bit = static_cast<uint8_t>(1u << ((off / 4) % 8));
    byte = static_cast<uint8_t>((value & 1u) ? (byte | bit) : (byte & ~bit));
    return;
  }
  if (a >= 0x42000000 && a < 0x44000000) {
    const uint32_t off = a - 0x42000000;
    const uint32_t word = (kPeriphBase + off / 32) & ~3u;
    const uint32_t bit = 1u << ((off / 4) % 32);
    const uint32_t old = peripheralWord(word, false);
    periphWrite(word, 4, (value & 1u) ? (old | bit) : (old & ~bit), false);
    return;
  }
  const uint64_t t = now();
  nvic.now = t;
  const uint32_t aligned = a & ~3u;
  const unsigned shift = 8 * (a & 3u);
  const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (((1u << (8 * size)) - 1u) << shift);
  const uint32_t lane = (value << shift) & mask;
  // Sub-word writes keep the other bytes of plain registers; set/reset
  // registers see zeros there.
  auto merged = [&](bool set_reset) {
    if (size >= 4) return value;
    if (set_reset) return lane;
    return (peripheralWord(aligned, false) & ~mask) | lane;
  };
  if (aligned >= 0x40020000 && aligned < 0x40022400) {
    const int port = static_cast<int>((aligned - 0x40020000) / 0x400);
    gpio.write(port, aligned & 0x3FCu, merged((aligned & 0x3FCu) == 0x18));
    return;
  }
  if (aligned >= 0x40023800 && aligned < 0x40023C00) {
    rcc.write(aligned & 0x3FCu, merged(false));
    stop_request = true;
    return;
  }
  if (aligned >= 0x40023C00 && aligned < 0x40024000) {
    flash_if.write(aligned & 0x3FCu, merged(false));
    flash_if.checkWaitStates(hz());
    return;
  }
  static constexpr uint32_t kUartBase[kUartCount] = {0x40011000, 0x40004400, 0x40004800,
                                                     0x40004C00, 0x40005000, 0x40011400};
  for (int i = 0; i < kUartCount; ++i)
    if (aligned >= kUartBase[i] && aligned < kUartBase[i] + 0x400) {
      const uint32_t off = aligned & 0x3FCu;
      usarts[i]->write(off, off == 4 ? value : merged(false), t);
      stop_request = true;
      return;
    }
  if (aligned >= 0xE000E010 && aligned < 0xE000E020) {
    if (systick.advance(t)) nvic.setPending(15);
    systick.write(aligned & 0xFu, merged(false), t);
    stop_request = true;
    return;
  }
  if ((aligned >= 0xE000E000 && aligned < 0xE000F000) || (aligned >= 0xE0001000 && aligned < 0xE0002000)) {
    const bool bytewise = (aligned >= 0xE000E400 && aligned < 0xE000E500) ||
                          (aligned >= 0xE000ED18 && aligned < 0xE000ED24);
    if (bytewise) nvic.write(a, value, static_cast<uint8_t>(size));
    else nvic.write(aligned, merged(true), 4);
    stop_request = true;
    return;
  }
}

// ------------------------------------------------------------------ registers

uint32_t Board::Impl::r(int id) const {
  uint32_t v = 0;
  uc_reg_read(uc, id, &v);
  return v;
}

void Board::Impl::w(int id, uint32_t value) { uc_reg_write(uc, id, &value); }

// ------------------------------------------------------------------ blocks

const Board::Impl::BlockInfo &Board::Impl::blockInfo(uint32_t addr, uint32_t size) {
  BlockInfo &e = block_cache[(addr >> 1) & 0xFFFFu];
  if (e.addr == addr && e.size == size && e.count != 0) return e;
  e = BlockInfo{};
  e.addr = addr;
  e.size = size;
  uint32_t a = addr;
  int index = 0;
  while (a < addr + size) {
    const uint16_t hw = codeHalf(a);
    if (is32(hw)) {
      const uint16_t hw2 = codeHalf(a + 2);
      if (e.fp_index < 0 && (hw & 0xEC00u) == 0xEC00u && ((hw2 >> 9) & 7u) == 5u) {
        e.fp_index = static_cast<int16_t>(index);
        e.fp_offset = static_cast<uint16_t>(a - addr);
      }
      if (size == 4 && hw == 0xF7FFu && hw2 == 0xBFFEu) e.self_loop = true;  // b.w .
      a += 4;
    } else {
      if (size == 2 && hw == 0xE7FEu) e.self_loop = true;  // b .
      a += 2;
    }
    ++index;
  }
  e.count = static_cast<uint16_t>(std::max(index, 1));
  return e;
}

uint32_t Board::Impl::countInstructions(uint32_t from, uint32_t to) const {
  uint32_t n = 0;
  while (from < to) {
    from += is32(codeHalf(from)) ? 4 : 2;
    ++n;
  }
  return n;
}

uint64_t Board::Impl::instructionsAt(uint32_t pc) const {
  if (block_valid && pc >= block_addr && pc < block_end)
    return instructions - countInstructions(pc, block_end);
  return instructions;
}

}  // namespace boardsim
