// The embedded flash interface (RM0090, embedded flash memory interface):
// ACR with the wait-state check; the unlock sequences of CR and OPTCR;
// programming (PG, PSIZE), sector and mass erase (SER, SNB, MER, STRT) and
// the option bytes (OPTSTRT: read protection, write protection per sector,
// BOR level, user bits), each operation keeping BSY set for the datasheet's
// typical time, then EOP (with EOPIE) and the FLASH interrupt; the error
// flags for what the manual forbids. The option bytes are kept across
// resets, as the chip keeps them in flash.
#pragma once

#include <cstdint>

#include "models/timed_table_model.h"

namespace boardsim {

class FlashInterface : public TimedTableModel<FlashInterface> {
 public:
  explicit FlashInterface(const ModelArgs &args);
  void reset() override;
  void advance(uint64_t cycle) override;
  uint64_t nextEvent() const override;
  /// FLASH global interrupt: EOP with EOPIE, OPERR with ERRIE.
  bool irqLevel(unsigned line) const override;

  /// Warns (once per frequency) when `hclk_hz` needs more wait states than
  /// ACR.LATENCY sets.
  void checkWaitStates(uint32_t hclk_hz);
  /// FLASH_ACR as stored (LATENCY, PRFTEN, ICEN, DCEN).
  uint32_t acr() const { return acr_; }
  /// The cache resets (ICRST, DCRST) written since the last call: they act
  /// on the write and are not kept in ACR.
  uint32_t takeCacheResets();

  /// A store of the core into flash (or its alias at 0), `offset` bytes
  /// from the flash's start: `count` accesses of `bytes` each, in order,
  /// their data in `data` (count x bytes bytes, at most 64). Programmed
  /// when CR sets it up (PG, the access the size PSIZE says, within a
  /// 128-bit row, the sector not write-protected), else the error flag the
  /// manual names (PGSERR, PGPERR, PGAERR, WRPERR) and the flash unchanged.
  /// An operation under way is waited for first (the core stalls until its
  /// end). The flash changes when the programming ends, only 1s becoming 0s.
  void coreStore(uint32_t offset, unsigned bytes, unsigned count, const uint8_t *data, uint64_t cycle);
  /// The cycle at which the operation under way ends; 0 when none runs.
  /// The flash is busy (BSY) until then: a fetch from it waits.
  uint64_t busyUntil() const { return op_.kind == OpKind::None ? 0 : op_.end; }

 private:
  friend struct RegisterTable<FlashInterface>;
  void acrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void keyrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void optkeyrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void crWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void optcrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);

  /// One unlock sequence: the keys written so far, and whether a wrong one
  /// has locked it until the next reset.
  struct Unlock {
    int step = 0;
    bool failed = false;
  };
  void keyWritten(uint32_t lock, uint32_t key1, uint32_t key2, Unlock &unlock, uint32_t &locked_register,
                  const RegisterAccess &a, uint32_t written);
  /// A write of CR or OPTCR (`locked_register`, behind `lock`): waits for
  /// an operation under way, keeps the old value while locked, starts the
  /// unlock sequence afresh when the lock is set again. Whether the write
  /// took, and *now the cycle after the wait.
  bool lockedWritten(uint32_t lock, Unlock &unlock, uint32_t &locked_register, const RegisterAccess &a, uint32_t old,
                     uint64_t *now);

  // ---- operations
  enum class OpKind : uint8_t { None, Program, SectorErase, MassErase, Options };
  struct Operation {
    OpKind kind = OpKind::None;
    uint64_t end = 0;
    uint32_t offset = 0;  // Program: the first byte; SectorErase: the sector's first byte
    uint32_t length = 0;  // bytes programmed or erased
    uint8_t data[8] = {};
    uint32_t options = 0;  // Options: the values to program
  };
  /// Waits for the operation under way (the core, or the bus master
  /// making the access, stalls until it ends) and carries it out; the
  /// cycle after the wait.
  uint64_t waitForOperation(uint64_t cycle);
  void finishOperation();
  void startOperation(const Operation &op, uint64_t cycle, double microseconds);
  void startErase(uint64_t cycle);
  void startOptionProgramming(uint64_t cycle);
  /// An error flag (PGSERR ...), and OPERR with it when ERRIE asks.
  void fail(uint32_t flag);
  bool sectorProtected(unsigned sector) const;
  /// The parallelism of CR.PSIZE in bytes: 1, 2, 4 or 8.
  unsigned parallelism() const;

  uint32_t &acr_, &sr_, &cr_, &optcr_;  // words of the table
  uint32_t cache_resets_ = 0;           // ICRST, DCRST written, until taken
  Unlock key_, optkey_;
  uint32_t warned_hz_ = 0;
  Operation op_;
  uint32_t options_;  // the option bytes as programmed: kept across resets
};

}  // namespace boardsim
