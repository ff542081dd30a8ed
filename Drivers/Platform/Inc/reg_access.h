// The type of a memory-mapped register. On the chip a register is a volatile
// word at a fixed address; on the host it is a Reg<T> in host memory that
// reports each access (host_regs.h). Blocks are written once against these
// aliases and serve both builds.
#ifndef TAMSEL_REG_ACCESS_H
#define TAMSEL_REG_ACCESS_H

#include <cstdint>

#if defined(TAMSEL_HOST)
#include "host_regs.h"
namespace tamsel {
using reg32 = host::Reg<uint32_t>;
using reg8 = host::Reg<uint8_t>;
}  // namespace tamsel
// A block pointer at a chip address.
#define TAMSEL_BLOCK(type, base) (::tamsel::host::block<type>(base))
#else
namespace tamsel {
using reg32 = volatile uint32_t;
using reg8 = volatile uint8_t;
}  // namespace tamsel
#define TAMSEL_BLOCK(type, base) (reinterpret_cast<type *>(base))
#endif

#endif
