// The core's stores into flash, and the engine's records of code that a
// flash operation rewrote.
//
// The engine maps flash read-only, so a store there fails in the engine
// before it happens: the slice stops at the store instruction itself. That
// instruction is then run once more, alone, with its flash page writable,
// so that the engine carries it out as it would any store (its addressing,
// its writeback of the base); the bytes it wrote are taken back at once and
// handed to the flash interface, which programs them at the end of its
// operation (1s to 0s only) or refuses them with the error flag the manual
// names. A store into flash is never a bus fault: without the programming
// set-up it is a sequence error (PGSERR), as on the chip. Stores are rare
// (programming), so their cost (two translations of the one instruction)
// buys keeping every other access on the engine's fast path.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/impl.h"

namespace boardsim {
namespace {

constexpr uint32_t kEnginePage = 0x400;

}  // namespace

bool Board::Impl::flashStore(uint32_t pc, uint32_t address) {
  // Flash at its own address or through the boot alias at 0.
  const uint32_t base = address - kFlashBase < kFlashSize ? kFlashBase : 0;
  if (address - base >= kFlashSize) return false;
  uint8_t code[4] = {};
  if (!hostRead(pc, code, sizeof code)) return false;
  const std::vector<InstructionInfo> decoded = decoder.decode(code, sizeof code, pc);
  if (decoded.empty() || !decoded.front().memory) return false;
  const InstructionInfo &x = decoded.front();
  uint32_t regs[16] = {};
  for (int n = 0; n < 15; ++n) regs[n] = coreRegister(n);
  const std::optional<uint32_t> first = accessAddress(x, regs);
  const uint32_t length = accessBytes(x);
  if (!first || *first - base >= kFlashSize || length > kFlashSize - (*first - base) || length > 64) return false;
  uint8_t *bytes = flash + (*first - base);
  std::vector<uint8_t> old(bytes, bytes + length);

  // The instruction alone, its pages writable: an exit right after it.
  const uint32_t page = *first & ~(kEnginePage - 1);
  const uint32_t pages = ((*first + length - 1) | (kEnginePage - 1)) + 1 - page;
  const uint64_t after = pc + x.size;
  uc_mem_protect(uc, page, pages, UC_PROT_ALL);
  uc_ctl_remove_cache(uc, pc, after + 2);
  uc_ctl_set_exits(uc, &after, 1);
  const uint64_t deadline = run_deadline;
  run_deadline = kNever;
  stop_ = {};
  const uc_err err = uc_emu_start(uc, pc | 1u, 0, 0, 0);
  const StopCause cause = std::exchange(stop_, {});
  run_deadline = deadline;
  block_valid = false;
  uc_ctl_set_exits(uc, nullptr, 0);
  uc_ctl_remove_cache(uc, pc, after + 2);
  uc_mem_protect(uc, page, pages, UC_PROT_READ | UC_PROT_EXEC);
  std::vector<uint8_t> written(bytes, bytes + length);
  std::memcpy(bytes, old.data(), length);
  codeChanged(*first, length);
  if (err != UC_ERR_OK || !std::holds_alternative<std::monostate>(cause) || r(UC_ARM_REG_PC) != after) {
    // It did not run through (another fault of its own): the core is back
    // before it, for the fault to be taken as if nothing had happened.
    w(UC_ARM_REG_PC, pc);
    return false;
  }
  chip.coreFlashStore(*first - base, x.access.bytes, x.access.count, written.data(), cycles);
  return true;
}

void Board::Impl::forgetFlashCode(uint32_t offset, uint32_t length) {
  // A block that starts up to its longest before the range may hold some
  // of it, at the flash's address and at the alias's.
  for (const uint32_t base : {kFlashBase, 0u}) {
    const uint32_t begin = base + (offset > kMaxBlockBytes ? offset - kMaxBlockBytes : 0);
    const uint32_t end = base + offset + length;
    for (uint32_t a = begin; a < end; a += 2) {
      HotBlock &h = hot_blocks[blockSlot(a)];
      if (h.addr == a) h = HotBlock{};
    }
    for (auto it = access_blocks.begin(); it != access_blocks.end();) {
      it = it->first >= begin && it->first < end ? access_blocks.erase(it) : std::next(it);
    }
  }
}

}  // namespace boardsim
