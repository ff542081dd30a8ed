// The engine's store path workarounds (store_path.cpp): whether they are
// built in, whether the engine really calls them, and what they count of the
// engine's translations.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>

namespace boardsim {

/// What the wrappers of the engine's translation entry points saw of one
/// engine since it was opened.
struct EngineCodeStats {
  bool known = false;         // false without the workarounds, or for an engine they never saw
  uint64_t translations = 0;  // new translation blocks (tb_gen_code)
  uint64_t full_flushes = 0;  // flushes of the whole code buffer (tb_flush), the engine's or the simulator's
  uint64_t buffer_bytes = 0;  // the code buffer's size, 0 before the first translation
  uint64_t buffer_used = 0;   // how far it is filled: where the next block's record goes
};

/// True when this build replaces the engine's page_collection_lock_arm,
/// page_collection_unlock_arm, memory_mapping and
/// tb_invalidate_phys_page_fast_arm, and wraps tb_gen_code_arm, tb_flush_arm
/// tcg_tb_alloc_arm and tcg_exec_init_arm (the configure check found them exported by the
/// engine and called through relocations).
#ifdef BOARDSIM_STORE_PATH_WORKAROUND
constexpr bool kStorePathWorkaround = true;
/// Calls of the replacement lock so far, in this process: nonzero once a
/// guest store has gone through the engine's invalidation path with the
/// replacement in place. Always 0 without the workaround.
uint64_t storePathWorkaroundCalls();
/// Stores, in this process, whose page had held translated code, so that the
/// engine's own invalidation ran for them; the others returned at once.
uint64_t invalidationsForwarded();
/// The counts for `uc`; known false when the engine is not one the
/// wrappers saw.
EngineCodeStats engineCodeStats(uc_engine *uc);
/// Empties the engine's code buffer (UC_CTL_TB_FLUSH), counted as a full
/// flush; only between two runs of the engine.
void flushEngineCode(uc_engine *uc);
/// Counts from now on the engine's translations of code at guest addresses
/// [begin, end) (one range an engine): the counter, which only grows, or
/// nullptr when the engine is not one the wrappers know.
const uint64_t *watchTranslations(uc_engine *uc, uint32_t begin, uint32_t end);
#else
constexpr bool kStorePathWorkaround = false;
inline uint64_t storePathWorkaroundCalls() { return 0; }
inline uint64_t invalidationsForwarded() { return 0; }
inline EngineCodeStats engineCodeStats(uc_engine *) { return {}; }
inline void flushEngineCode(uc_engine *uc) { uc_ctl_flush_tlb(uc); }
inline const uint64_t *watchTranslations(uc_engine *, uint32_t, uint32_t) { return nullptr; }
#endif

}  // namespace boardsim
