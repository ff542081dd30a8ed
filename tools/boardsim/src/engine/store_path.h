// The engine's store path workaround (store_path.cpp): whether it is built
// in, and whether the engine really calls it.
#pragma once

#include <cstdint>

namespace boardsim {

/// True when this build replaces the engine's page_collection_lock_arm and
/// page_collection_unlock_arm (the configure check found them exported by
/// the engine and called through relocations).
#ifdef BOARDSIM_STORE_PATH_WORKAROUND
constexpr bool kStorePathWorkaround = true;
/// Calls of the replacement lock so far, in this process: nonzero once a
/// guest store has gone through the engine's invalidation path with the
/// replacement in place. Always 0 without the workaround.
uint64_t storePathWorkaroundCalls();
#else
constexpr bool kStorePathWorkaround = false;
inline uint64_t storePathWorkaroundCalls() { return 0; }
#endif

}  // namespace boardsim
