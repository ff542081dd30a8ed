// The embedded flash interface: ACR with the wait-state check, the unlock
// sequences of CR and OPTCR, the option control register at the factory
// values. Programming and erasing are not modelled: flash stays read-only to
// the core, and starting an operation warns.
#pragma once

#include <cstdint>

#include "chip/model.h"

namespace boardsim {

class FlashInterface : public Model {
 public:
  explicit FlashInterface(const ModelArgs &args) : Model(args) { reset(); }
  void reset() override;
  uint32_t read(uint32_t offset, unsigned size, uint64_t cycle) override;
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t cycle) override;
  bool decodes(uint32_t offset) const override;
  /// Warns (once per frequency) when `hclk_hz` needs more wait states than
  /// ACR.LATENCY sets.
  void checkWaitStates(uint32_t hclk_hz);
  /// FLASH_ACR as stored (LATENCY, PRFTEN, ICEN, DCEN).
  uint32_t acr() const { return acr_; }
  /// The cache resets (ICRST, DCRST) written since the last call: they act
  /// on the write and are not kept in ACR.
  uint32_t takeCacheResets();

 private:
  uint32_t acr_ = 0, cr_ = 0, optcr_ = 0;
  uint32_t cache_resets_ = 0;
  int key_step_ = 0, optkey_step_ = 0;  // unlock sequence: keys written so far
  bool key_failed_ = false, optkey_failed_ = false;
  uint32_t warned_hz_ = 0;
  bool warned_program_ = false;
};

}  // namespace boardsim
