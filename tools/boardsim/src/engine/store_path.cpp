// Workarounds for the store path of Debian's unicorn 2.0.1 (its QEMU 5 core),
// and the engine's translations counted. In this engine every guest store to
// RAM takes the slow path (its dirty tracking is stubbed: its inline test of
// a clean page always answers true, so no page is ever marked written), and
// that path does three things per store that buy nothing here.
//
// 1. It calls page_collection_lock to lock the pages of the stored range
//    before tb_invalidate_phys_page_fast: it allocates a tree and a record
//    per page, and page_collection_unlock frees them again. The engine runs
//    one guest CPU on one thread, so there is nothing to lock against, and on
//    this target the collection returned is never looked at by the callers
//    (the invalidation itself, which drops translated code in the
//    stored-to range, does not use it). Later upstream versions stopped
//    doing this work. Here both are no-ops returning no collection, what the
//    engine's own user-mode build does.
// 2. It looks up the stored-to address's memory region with memory_mapping,
//    a binary search over every mapped range (the board maps dozens of
//    register blocks). Here the answer is kept per 4 KB page (the engine maps
//    nothing smaller) until the mapping changes, the last page's first:
//    every call that can change it (uc_mem_map, uc_mem_map_ptr, uc_mmio_map,
//    uc_mem_unmap, uc_mem_protect, uc_close) is wrapped to forget what was
//    kept, before and after it runs, and forwards to the engine's own.
// 3. It calls tb_invalidate_phys_page_fast for the stored-to range, which
//    looks the page up in the engine's tables of code pages. Here the
//    replacement returns at once for a page that has never held translated
//    code, and forwards to the engine's own otherwise: tb_gen_code (the one
//    place the engine makes a translation) is wrapped to mark the pages of
//    each new translation, in the engine's own page numbering (its RAM
//    addresses: each mapped RAM range's offset, from
//    memory_region_get_ram_addr, and every range over the same host memory,
//    since the engine may file a translation under either of two aliases).
//    A mark stays until the engine is closed: a page that held code once is
//    always checked by the engine, so code the guest or the simulator
//    patches still runs as patched.
//
// 4. The code buffer. The engine reserves 1 GB for its translations and,
//    on every full flush, clears all of it (so from the first flush on the
//    whole gigabyte is resident); when a translation finds it full, it
//    flushes and goes on translating, and the block it was chaining from
//    then points into the flushed buffer: the run crashes later. Here
//    tcg_exec_init, which the engine reaches through a pointer it takes by
//    name, asks for kCodeBufferBytes instead; the wrapper of tcg_tb_alloc
//    follows how far the buffer is filled, so the simulator flushes it
//    itself between two runs of the engine (flushEngineCode), and stops a
//    run that fills it past seven eighths before the engine's own flush.
//    The wrappers of tb_gen_code and tb_flush count the engine's new
//    translations and its full flushes.
//
// The library calls all of these through its procedure linkage table, so
// definitions exported from the executable (-Wl,--export-dynamic-symbol, see
// tools/boardsim/CMakeLists.txt) take their place. CMake checks at configure
// time that the library exports each and calls the internal ones through
// relocations; otherwise this file is not built and the engine's own run
// (slower stores, same behaviour, no counts).
#include "engine/store_path.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

uint64_t g_lock_calls = 0;
uint64_t g_invalidations_forwarded = 0;

// The engine's own definition of `name`, the next after this executable's.
template <class F>
F engineOwn(const char *name) {
  void *f = dlsym(RTLD_NEXT, name);
  if (!f) {
    std::fprintf(stderr, "boardsim: the unicorn engine has no %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

// memory_mapping's answers by page, valid while the mapping generation they
// were found in lasts. Per thread, as each engine runs on one thread at a
// time; the generation is shared, so a change on any thread is seen.
constexpr unsigned kMemoPages = 256;
struct MemoEntry {
  void *uc = nullptr;
  uint64_t page = 0, generation = 0;
  void *region = nullptr;
};
thread_local MemoEntry g_memo[kMemoPages];
thread_local MemoEntry g_last;  // the page asked for last: a run of stores to one page
std::atomic<uint64_t> g_generation{1};

void mappingChanges() { g_generation.fetch_add(1, std::memory_order_relaxed); }

constexpr unsigned kPageBits = 12;  // the engine's target page: 4 KB on ARM
// Far more than the code of a 512 KB flash and 192 KB of RAM translated a
// few times over; the engine takes at least 1 MB.
constexpr uint64_t kCodeBufferBytes = uint64_t{8} << 20;

// What is known of one engine's code: its RAM ranges in its own numbering,
// the pages that have held a translation, the counts, the code buffer.
struct EngineCode {
  struct Ram {
    uint64_t guest = 0, size = 0, ram = 0;
    const uint8_t *host = nullptr;
  };
  void *uc = nullptr;
  std::vector<Ram> rams;
  std::vector<uint8_t> code_page;  // by RAM page number: 1 once it held code
  uint64_t translations = 0, full_flushes = 0;
  uintptr_t buffer_begin = 0, buffer_end = 0, buffer_next = 0;
  // Translations of code at guest addresses [watch_begin, watch_end).
  uint64_t watch_begin = 0, watch_end = 0, watched_translations = 0;

  void mark(uint64_t guest_address) {
    for (const Ram &r : rams) {
      if (guest_address - r.guest >= r.size) continue;
      const uint8_t *host = r.host + (guest_address - r.guest);
      // The block may run on into the next page: it is marked too.
      for (const uint8_t *h : {host, host + (uint64_t{1} << kPageBits)})
        for (const Ram &alias : rams)
          if (h >= alias.host && h < alias.host + alias.size) {
            const uint64_t page = (alias.ram + static_cast<uint64_t>(h - alias.host)) >> kPageBits;
            if (page >= code_page.size()) code_page.resize(page + 1, 0);
            code_page[page] = 1;
          }
      return;
    }
  }
  bool holdsCode(uint64_t ram_address, int length) const {
    const uint64_t last = (ram_address + static_cast<uint64_t>(std::max(length, 1)) - 1) >> kPageBits;
    for (uint64_t page = ram_address >> kPageBits; page <= last && page < code_page.size(); ++page)
      if (code_page[page]) return true;
    return false;
  }
};

// Every engine open in the process, and the one running on this thread
// (set around uc_emu_start: the engine translates only while it runs).
std::mutex g_engines_lock;
std::vector<std::unique_ptr<EngineCode>> g_engines;
thread_local EngineCode *g_running = nullptr;
// A translation made while no engine of ours was known to run: its pages
// are unknown, so no store skips the engine's own check from then on.
std::atomic<bool> g_unknown_translation{false};

EngineCode *engineCode(void *uc, bool create) {
  if (g_running && g_running->uc == uc) return g_running;
  std::lock_guard<std::mutex> hold(g_engines_lock);
  for (auto &e : g_engines)
    if (e->uc == uc) return e.get();
  if (!create) return nullptr;
  g_engines.push_back(std::make_unique<EngineCode>());
  g_engines.back()->uc = uc;
  return g_engines.back().get();
}

// Makes `uc` the engine running on this thread while it lives; the one
// before it again after (nested runs, from a hook).
class Running {
 public:
  explicit Running(void *uc) : outer_(g_running) { g_running = engineCode(uc, true); }
  ~Running() { g_running = outer_; }
  Running(const Running &) = delete;
  Running &operator=(const Running &) = delete;

 private:
  EngineCode *const outer_;
};

void forgetEngine(void *uc) {
  std::lock_guard<std::mutex> hold(g_engines_lock);
  g_engines.erase(std::remove_if(g_engines.begin(), g_engines.end(), [uc](const auto &e) { return e->uc == uc; }),
                  g_engines.end());
}

// Records the RAM range just mapped at `address`, in the engine's numbering.
void rangeMapped(uc_engine *uc, uint64_t address, size_t size) {
  using RegionFn = void *(void *, uint64_t);
  using RamAddrFn = uint64_t(void *);
  using RamPtrFn = void *(void *);
  static RegionFn *region_of = engineOwn<RegionFn *>("memory_mapping");
  static RamAddrFn *ram_addr = engineOwn<RamAddrFn *>("memory_region_get_ram_addr_arm");
  static RamPtrFn *ram_ptr = engineOwn<RamPtrFn *>("memory_region_get_ram_ptr_arm");
  void *region = region_of(uc, address);
  if (!region) return;
  EngineCode::Ram r{address, size, ram_addr(region), static_cast<const uint8_t *>(ram_ptr(region))};
  if (r.host) engineCode(uc, true)->rams.push_back(r);
}

// Forwards a call that can change the mapping to the engine's own.
template <class F, class... A>
uc_err changingMapping(F *&own, const char *name, A... args) {
  if (!own) own = engineOwn<F *>(name);
  mappingChanges();
  const uc_err err = own(args...);
  mappingChanges();
  return err;
}

// The extent of the host mapping that holds `p` (the engine's code buffer),
// from the process's own map.
bool mappingAround(uintptr_t p, uintptr_t *begin, uintptr_t *end) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long b = 0, e = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx", &b, &e) == 2 && p >= b && p < e) {
      *begin = static_cast<uintptr_t>(b);
      *end = static_cast<uintptr_t>(e);
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

// The engine's declarations: struct page_collection *page_collection_lock(
// struct uc_struct *, tb_page_addr_t start, tb_page_addr_t end) and
// void page_collection_unlock(struct page_collection *). A null collection
// is what the engine's own user-mode build returns.
__attribute__((visibility("default"), used)) void *page_collection_lock_arm(void *, uint64_t, uint64_t) {
  ++g_lock_calls;
  return nullptr;
}

__attribute__((visibility("default"), used)) void page_collection_unlock_arm(void *) {}

// MemoryRegion *memory_mapping(struct uc_struct *uc, uint64_t address): the
// region holding address, or null.
__attribute__((visibility("default"), used)) void *memory_mapping(void *uc, uint64_t address) {
  static void *(*own)(void *, uint64_t) = engineOwn<void *(*)(void *, uint64_t)>("memory_mapping");
  const uint64_t page = address >> kPageBits, generation = g_generation.load(std::memory_order_relaxed);
  if (g_last.page == page && g_last.uc == uc && g_last.generation == generation) return g_last.region;
  MemoEntry &e = g_memo[page % kMemoPages];
  if (!(e.uc == uc && e.page == page && e.generation == generation))
    e = MemoEntry{uc, page, generation, own(uc, address)};
  g_last = e;
  return e.region;
}

using MapFn = uc_err(uc_engine *, uint64_t, size_t, uint32_t);
using MapPtrFn = uc_err(uc_engine *, uint64_t, size_t, uint32_t, void *);
using MmioMapFn = uc_err(uc_engine *, uint64_t, size_t, uc_cb_mmio_read_t, void *, uc_cb_mmio_write_t, void *);
using UnmapFn = uc_err(uc_engine *, uint64_t, size_t);
using CloseFn = uc_err(uc_engine *);

__attribute__((visibility("default"), used)) uc_err uc_mem_map(uc_engine *uc, uint64_t address, size_t size,
                                                               uint32_t perms) {
  static MapFn *own = nullptr;
  const uc_err err = changingMapping(own, "uc_mem_map", uc, address, size, perms);
  if (err == UC_ERR_OK) rangeMapped(uc, address, size);
  return err;
}

__attribute__((visibility("default"), used)) uc_err uc_mem_map_ptr(uc_engine *uc, uint64_t address, size_t size,
                                                                   uint32_t perms, void *ptr) {
  static MapPtrFn *own = nullptr;
  const uc_err err = changingMapping(own, "uc_mem_map_ptr", uc, address, size, perms, ptr);
  if (err == UC_ERR_OK) rangeMapped(uc, address, size);
  return err;
}

__attribute__((visibility("default"), used)) uc_err uc_mmio_map(uc_engine *uc, uint64_t address, size_t size,
                                                                uc_cb_mmio_read_t read_cb, void *user_read,
                                                                uc_cb_mmio_write_t write_cb, void *user_write) {
  static MmioMapFn *own = nullptr;
  return changingMapping(own, "uc_mmio_map", uc, address, size, read_cb, user_read, write_cb, user_write);
}

// An unmapped range keeps its pages marked: its RAM numbers are not reused
// while the engine lives, and a mark only sends stores to the engine's check.
__attribute__((visibility("default"), used)) uc_err uc_mem_unmap(uc_engine *uc, uint64_t address, size_t size) {
  static UnmapFn *own = nullptr;
  return changingMapping(own, "uc_mem_unmap", uc, address, size);
}

__attribute__((visibility("default"), used)) uc_err uc_mem_protect(uc_engine *uc, uint64_t address, size_t size,
                                                                   uint32_t perms) {
  static MapFn *own = nullptr;
  return changingMapping(own, "uc_mem_protect", uc, address, size, perms);
}

__attribute__((visibility("default"), used)) uc_err uc_close(uc_engine *uc) {
  static CloseFn *own = nullptr;
  const uc_err err = changingMapping(own, "uc_close", uc);
  forgetEngine(uc);
  return err;
}

using EmuStartFn = uc_err(uc_engine *, uint64_t, uint64_t, uint64_t, size_t);

// The engine translates while it runs: the running engine is known to the
// wrappers below for that time.
__attribute__((visibility("default"), used)) uc_err uc_emu_start(uc_engine *uc, uint64_t begin, uint64_t until,
                                                                 uint64_t timeout, size_t count) {
  static EmuStartFn *own = engineOwn<EmuStartFn *>("uc_emu_start");
  const Running running(uc);
  return own(uc, begin, until, timeout, count);
}

// void tb_invalidate_phys_page_fast(struct uc_struct *uc, struct
// page_collection *pages, tb_page_addr_t start, int len, uintptr_t retaddr):
// drops the translations in the stored-to RAM range.
__attribute__((visibility("default"), used)) void tb_invalidate_phys_page_fast_arm(void *uc, void *pages,
                                                                                   uint64_t start, int len,
                                                                                   uintptr_t retaddr) {
  using Fn = void(void *, void *, uint64_t, int, uintptr_t);
  static Fn *own = engineOwn<Fn *>("tb_invalidate_phys_page_fast_arm");
  // The running engine tested here, inline: this runs for every store.
  const EngineCode *e = g_running && g_running->uc == uc ? g_running : engineCode(uc, false);
  if (e && !e->holdsCode(start, len) && !g_unknown_translation.load(std::memory_order_relaxed)) return;
  ++g_invalidations_forwarded;
  own(uc, pages, start, len, retaddr);
}

// TranslationBlock *tb_gen_code(CPUState *cpu, target_ulong pc, target_ulong
// cs_base, uint32_t flags, int cflags). On a full buffer the engine flushes
// and calls itself again: only the outermost call counts.
__attribute__((visibility("default"), used)) void *tb_gen_code_arm(void *cpu, uint32_t pc, uint32_t cs_base,
                                                                   uint32_t flags, int cflags) {
  using Fn = void *(void *, uint32_t, uint32_t, uint32_t, int);
  static Fn *own = engineOwn<Fn *>("tb_gen_code_arm");
  static thread_local int depth = 0;
  if (g_running) {
    g_running->mark(pc);
    if (pc - g_running->watch_begin < g_running->watch_end - g_running->watch_begin) ++g_running->watched_translations;
  } else {
    g_unknown_translation.store(true, std::memory_order_relaxed);
  }
  ++depth;
  void *tb = own(cpu, pc, cs_base, flags, cflags);
  --depth;
  if (depth == 0 && g_running) ++g_running->translations;
  return tb;
}

// void tb_flush(CPUState *cpu): empties the code buffer.
__attribute__((visibility("default"), used)) void tb_flush_arm(void *cpu) {
  using Fn = void(void *);
  static Fn *own = engineOwn<Fn *>("tb_flush_arm");
  own(cpu);
  if (g_running) {
    ++g_running->full_flushes;
    g_running->buffer_next = g_running->buffer_begin;
  }
}

// TranslationBlock *tcg_tb_alloc(TCGContext *s): the next block's record,
// placed in the code buffer just before the block's code; null when full.
__attribute__((visibility("default"), used)) void *tcg_tb_alloc_arm(void *s) {
  using Fn = void *(void *);
  static Fn *own = engineOwn<Fn *>("tcg_tb_alloc_arm");
  void *tb = own(s);
  EngineCode *e = g_running;
  if (tb && e) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(tb);
    if (at < e->buffer_begin || at >= e->buffer_end) mappingAround(at, &e->buffer_begin, &e->buffer_end);
    e->buffer_next = at;
    // Nearly full within one run: stopped, so the simulator's flush comes
    // before the engine's own (see 4. above).
    if ((at - e->buffer_begin) > (e->buffer_end - e->buffer_begin) / 8 * 7)
      uc_emu_stop(static_cast<uc_engine *>(e->uc));
  }
  return tb;
}

// void tcg_exec_init(struct uc_struct *uc, unsigned long tb_size): makes the
// translator and its code buffer, tb_size bytes (0 the engine's 1 GB).
__attribute__((visibility("default"), used)) void tcg_exec_init_arm(void *uc, unsigned long tb_size) {
  using Fn = void(void *, unsigned long);
  static Fn *own = engineOwn<Fn *>("tcg_exec_init_arm");
  own(uc, tb_size != 0 ? tb_size : kCodeBufferBytes);
}

}  // extern "C"

namespace boardsim {

uint64_t storePathWorkaroundCalls() { return g_lock_calls; }

uint64_t invalidationsForwarded() { return g_invalidations_forwarded; }

void flushEngineCode(uc_engine *uc) {
  // The engine's flush names its CPU, not the engine: it is counted for the
  // engine running, this one for the call.
  const Running running(uc);
  uc_ctl_flush_tlb(uc);
}

const uint64_t *watchTranslations(uc_engine *uc, uint32_t begin, uint32_t end) {
  EngineCode *e = engineCode(uc, true);
  if (!e) return nullptr;
  e->watch_begin = begin;
  e->watch_end = end;
  return &e->watched_translations;
}

EngineCodeStats engineCodeStats(uc_engine *uc) {
  EngineCodeStats stats;
  const EngineCode *e = engineCode(uc, false);
  if (!e) return stats;
  stats.known = true;
  stats.translations = e->translations;
  stats.full_flushes = e->full_flushes;
  if (e->buffer_end > e->buffer_begin) {
    stats.buffer_bytes = e->buffer_end - e->buffer_begin;
    stats.buffer_used = e->buffer_next - e->buffer_begin;
  }
  return stats;
}

}  // namespace boardsim
