// A workaround for the store path of Debian's unicorn 2.0.1 (its QEMU 5 core).
//
// Every guest store to RAM that the engine's code-page table covers runs
// tb_invalidate_phys_page_fast, which first calls page_collection_lock to lock
// the pages of the range: it allocates a tree and a record per page, and
// page_collection_unlock frees them again. The engine runs one guest CPU on
// one thread, so there is nothing to lock against, and on this target the
// collection returned is never looked at by the callers (the invalidation
// itself, which drops translated code in the stored-to range, does not use
// it). Later upstream versions stopped doing this work.
//
// The library calls both functions through its procedure linkage table, so
// definitions exported from the executable (-Wl,--export-dynamic-symbol, see
// tools/boardsim/CMakeLists.txt) take their place: the allocation goes, the
// invalidation stays. CMake checks at configure time that the library exports
// both and calls them through relocations; otherwise this file is not built
// and the engine's own versions run (slower stores, same behaviour).
#include "engine/store_path.h"

#include <cstdint>

namespace {
uint64_t g_lock_calls = 0;
}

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

}  // extern "C"

namespace boardsim {

uint64_t storePathWorkaroundCalls() { return g_lock_calls; }

}  // namespace boardsim
