// Workarounds for the store path of Debian's unicorn 2.0.1 (its QEMU 5 core).
// In this engine every guest store to RAM takes the slow path (its dirty
// tracking is stubbed, so no page is ever marked written), and that path
// does two things per store that buy nothing here.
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
//    nothing smaller) until the mapping changes: every call that can change
//    it (uc_mem_map, uc_mem_map_ptr, uc_mmio_map, uc_mem_unmap,
//    uc_mem_protect, uc_close) is wrapped to forget what was kept, before and
//    after it runs, and forwards to the engine's own.
//
// The library calls all of these through its procedure linkage table, so
// definitions exported from the executable (-Wl,--export-dynamic-symbol, see
// tools/boardsim/CMakeLists.txt) take their place. CMake checks at configure
// time that the library exports each and calls the internal ones through
// relocations; otherwise this file is not built and the engine's own run
// (slower stores, same behaviour).
#include "engine/store_path.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

uint64_t g_lock_calls = 0;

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
std::atomic<uint64_t> g_generation{1};

void mappingChanges() { g_generation.fetch_add(1, std::memory_order_relaxed); }

// Forwards a call that can change the mapping to the engine's own.
template <class F, class... A>
uc_err changingMapping(F *&own, const char *name, A... args) {
  if (!own) own = engineOwn<F *>(name);
  mappingChanges();
  const uc_err err = own(args...);
  mappingChanges();
  return err;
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
  const uint64_t page = address >> 12, generation = g_generation.load(std::memory_order_relaxed);
  MemoEntry &e = g_memo[page % kMemoPages];
  if (e.uc == uc && e.page == page && e.generation == generation) return e.region;
  void *region = own(uc, address);
  e = MemoEntry{uc, page, generation, region};
  return region;
}

using MapFn = uc_err(uc_engine *, uint64_t, size_t, uint32_t);
using MapPtrFn = uc_err(uc_engine *, uint64_t, size_t, uint32_t, void *);
using MmioMapFn = uc_err(uc_engine *, uint64_t, size_t, uc_cb_mmio_read_t, void *, uc_cb_mmio_write_t, void *);
using UnmapFn = uc_err(uc_engine *, uint64_t, size_t);
using CloseFn = uc_err(uc_engine *);

__attribute__((visibility("default"), used)) uc_err uc_mem_map(uc_engine *uc, uint64_t address, size_t size,
                                                               uint32_t perms) {
  static MapFn *own = nullptr;
  return changingMapping(own, "uc_mem_map", uc, address, size, perms);
}

__attribute__((visibility("default"), used)) uc_err uc_mem_map_ptr(uc_engine *uc, uint64_t address, size_t size,
                                                                   uint32_t perms, void *ptr) {
  static MapPtrFn *own = nullptr;
  return changingMapping(own, "uc_mem_map_ptr", uc, address, size, perms, ptr);
}

__attribute__((visibility("default"), used)) uc_err uc_mmio_map(uc_engine *uc, uint64_t address, size_t size,
                                                                uc_cb_mmio_read_t read_cb, void *user_read,
                                                                uc_cb_mmio_write_t write_cb, void *user_write) {
  static MmioMapFn *own = nullptr;
  return changingMapping(own, "uc_mmio_map", uc, address, size, read_cb, user_read, write_cb, user_write);
}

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
  return changingMapping(own, "uc_close", uc);
}

}  // extern "C"

namespace boardsim {

uint64_t storePathWorkaroundCalls() { return g_lock_calls; }

}  // namespace boardsim
