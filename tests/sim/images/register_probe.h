// The list the register probe walks, as a test writes it into the image's
// RAM, and what the probe leaves for each entry. Shared by the image and the
// test, so both read one layout.
#pragma once

#include <stdint.h>

namespace register_probe {

/// What the probe does with one register, after reading it.
enum Op : uint16_t {
  kRead = 0,          // nothing more: the result is the value read
  kOnesRestored = 1,  // write all ones at the entry's width, read it back (the result), write back the first value
  kOnesKept = 2,      // write all ones, read it back (the result), leave it so
};

/// One register: its address and the width of every access to it, in bytes
/// (1, 2 or 4; the address aligned to it). 8 bytes, as the probe's walk
/// indexes them.
struct Entry {
  uint32_t address;
  uint16_t width;
  uint16_t op;
};
static_assert(sizeof(Entry) == 8, "the walk steps 8 bytes an entry");

/// Entries the image has room for, and the results beside them.
constexpr uint32_t kMaxEntries = 1024;

}  // namespace register_probe
