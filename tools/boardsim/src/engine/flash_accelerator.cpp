// The flash accelerator's wait states (see flash_accelerator.h).
#include "engine/flash_accelerator.h"

namespace boardsim {
namespace {

// FLASH_ACR fields.
constexpr uint32_t kLatencyMask = 0x7u;
constexpr uint32_t kPrften = 1u << 8, kIcen = 1u << 9, kDcen = 1u << 10, kIcrst = 1u << 11, kDcrst = 1u << 12;

}  // namespace

template <unsigned N>
bool FlashAccelerator::Lru<N>::findInSlots(uint32_t n, uint8_t &hint) {
  // The index entry is another line's (or none): the slots say for sure.
  for (unsigned i = 0; i < used_; ++i)
    if (line_[i] == n) {
      stamp_[i] = ++clock_;
      hint = static_cast<uint8_t>(i);
      return true;
    }
  return false;
}

template <unsigned N>
void FlashAccelerator::Lru<N>::insert(uint32_t n) {
  unsigned slot = used_;
  if (used_ < N) {
    ++used_;
  } else {
    slot = 0;
    for (unsigned i = 1; i < N; ++i)
      if (stamp_[i] < stamp_[slot]) slot = i;
    uint8_t &old = index_[line_[slot] % kIndexLines];
    if (old == slot) old = kNoSlot;
  }
  line_[slot] = n;
  stamp_[slot] = ++clock_;
  index_[n % kIndexLines] = static_cast<uint8_t>(slot);
}

template <unsigned N>
void FlashAccelerator::Lru<N>::clear() {
  for (unsigned i = 0; i < used_; ++i) index_[line_[i] % kIndexLines] = kNoSlot;
  used_ = 0;
}

void FlashAccelerator::reset() {
  latency_ = 0;
  prefetch_ = icache_ = dcache_ = false;
  current_ = prefetched_ = kNoLine;
  instructions_.clear();
  data_.clear();
}

void FlashAccelerator::setAcr(uint32_t acr) {
  latency_ = acr & kLatencyMask;
  prefetch_ = acr & kPrften;
  icache_ = acr & kIcen;
  dcache_ = acr & kDcen;
  if (acr & kIcrst) instructions_.clear();
  if (acr & kDcrst) data_.clear();
  if (!prefetch_) prefetched_ = kNoLine;
}

uint32_t FlashAccelerator::fetch(uint32_t address, uint32_t size) {
  if (latency_ == 0 || size == 0) return 0;
  uint32_t wait = 0;
  const uint32_t last = (address + size - 1) / kLineBytes;
  for (uint32_t line = address / kLineBytes; line <= last; ++line) wait += fetchLine(line);
  return wait;
}

uint32_t FlashAccelerator::readData(uint32_t address) {
  if (latency_ == 0) return 0;
  const uint32_t line = address / kLineBytes;
  if (dcache_ && data_.find(line)) return 0;
  if (dcache_) data_.insert(line);
  return latency_;
}

// The two caches' instances, for the inline fetch path in the header.
template class FlashAccelerator::Lru<FlashAccelerator::kInstructionLines>;
template class FlashAccelerator::Lru<FlashAccelerator::kDataLines>;

}  // namespace boardsim
