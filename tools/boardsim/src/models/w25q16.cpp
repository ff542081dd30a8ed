// The W25Q16's instruction decoder, array and busy times (the Winbond
// W25Q16 datasheet: instructions, status registers, AC characteristics).
#include "models/w25q16.h"

#include <algorithm>
#include <cstdio>

namespace boardsim {
namespace {

// Instruction codes, by the datasheet's names.
namespace op {
constexpr uint8_t WRITE_ENABLE = 0x06, WRITE_DISABLE = 0x04, READ_STATUS1 = 0x05, READ_STATUS2 = 0x35,
                  WRITE_STATUS = 0x01, VOLATILE_WRITE_ENABLE = 0x50, READ_DATA = 0x03, FAST_READ = 0x0B,
                  PAGE_PROGRAM = 0x02, SECTOR_ERASE = 0x20, BLOCK_ERASE_32K = 0x52, BLOCK_ERASE_64K = 0xD8,
                  CHIP_ERASE = 0xC7, CHIP_ERASE_ALT = 0x60, POWER_DOWN = 0xB9, RELEASE_POWER_DOWN = 0xAB,
                  MANUFACTURER_ID = 0x90, JEDEC_ID = 0x9F, UNIQUE_ID = 0x4B, ENABLE_RESET = 0x66, RESET = 0x99;
}  // namespace op

namespace sr1 {
constexpr uint8_t BUSY = 1u << 0, WEL = 1u << 1, BP0 = 1u << 2, BP1 = 1u << 3, BP2 = 1u << 4, TB = 1u << 5,
                  SEC = 1u << 6, SRP0 = 1u << 7;
/// What 01h writes: the protection bits (BUSY and WEL are the device's).
constexpr uint8_t WRITABLE = BP0 | BP1 | BP2 | TB | SEC | SRP0;
}  // namespace sr1
namespace sr2 {
constexpr uint8_t SRP1 = 1u << 0, QE = 1u << 1, LB1 = 1u << 3, LB2 = 1u << 4, LB3 = 1u << 5, CMP = 1u << 6;
// Bit 2 reserved, SUS (bit 7) the device's.
constexpr uint8_t WRITABLE = SRP1 | QE | CMP;
/// The security register locks are one-time programmable: a write sets them, never clears them.
constexpr uint8_t ONE_TIME = LB1 | LB2 | LB3;
}  // namespace sr2

// Typical busy times (AC electrical characteristics), in picoseconds.
constexpr uint64_t kUs = 1000000, kMs = 1000 * kUs;
constexpr uint64_t kFirstByteProgram = 30 * kUs, kNextByteProgram = 2500000;  // tBP1, tBPN
constexpr uint64_t kSectorErase = 45 * kMs, kBlock32Erase = 120 * kMs, kBlock64Erase = 150 * kMs;
constexpr uint64_t kChipErase = 5000 * kMs, kStatusWrite = 10 * kMs;

// Clock limits: fR for Read Data, FR for every other instruction.
constexpr uint32_t kReadDataMaxHz = 50000000, kMaxHz = 104000000;

constexpr unsigned kAddressBytes = 3;

// The instructions this model answers.
bool modelled(uint8_t code) {
  switch (code) {
    case op::WRITE_ENABLE:
    case op::WRITE_DISABLE:
    case op::READ_STATUS1:
    case op::READ_STATUS2:
    case op::WRITE_STATUS:
    case op::VOLATILE_WRITE_ENABLE:
    case op::READ_DATA:
    case op::FAST_READ:
    case op::PAGE_PROGRAM:
    case op::SECTOR_ERASE:
    case op::BLOCK_ERASE_32K:
    case op::BLOCK_ERASE_64K:
    case op::CHIP_ERASE:
    case op::CHIP_ERASE_ALT:
    case op::POWER_DOWN:
    case op::RELEASE_POWER_DOWN:
    case op::MANUFACTURER_ID:
    case op::JEDEC_ID:
    case op::UNIQUE_ID:
    case op::ENABLE_RESET:
    case op::RESET: return true;
    default: return false;
  }
}
// FFh resets the continuous read mode of the dual and quad reads, which
// standard SPI never enters: drivers send it at start-up, and it does nothing.
constexpr uint8_t kModeBitReset = 0xFF;

}  // namespace

W25q16::W25q16(Warn warn) : warn_(std::move(warn)), array_(kBytes, 0xFF) {}

void W25q16::powerOn() {
  sr1_ &= static_cast<uint8_t>(~sr1::WEL);
  busy_until_ = 0;
  wel_clears_ = powered_down_ = reset_enabled_ = volatile_write_ = false;
  selected_ = ignored_ = false;
  pos_ = 0;
}

bool W25q16::load(const std::vector<uint8_t> &data) {
  if (data.size() != kBytes) return false;
  array_ = data;
  changed_ = false;
  return true;
}

void W25q16::warnOnce(uint8_t instruction, const std::string &text) {
  if (warned_[instruction]) return;
  warned_[instruction] = true;
  if (warn_) warn_(std::string(name()) + ": " + text);
}

void W25q16::settle(uint64_t ps) {
  if (ps < busy_until_ || !wel_clears_) return;
  sr1_ &= static_cast<uint8_t>(~sr1::WEL);
  wel_clears_ = false;
}

uint8_t W25q16::status1(uint64_t ps) {
  settle(ps);
  return static_cast<uint8_t>(sr1_ | (ps < busy_until_ ? sr1::BUSY : 0));
}

uint32_t W25q16::maxClockHz() const { return selected_ && pos_ > 0 && op_ == op::READ_DATA ? kReadDataMaxHz : kMaxHz; }

void W25q16::eraseRange(uint32_t first, uint32_t bytes) {
  const auto from = array_.begin() + first, to = from + bytes;
  changed_ = changed_ || std::any_of(from, to, [](uint8_t b) { return b != 0xFF; });
  std::fill(from, to, uint8_t{0xFF});
}

void W25q16::startBusy(uint64_t ps, uint64_t duration_ps) {
  busy_until_ = ps + duration_ps;
  wel_clears_ = true;
}

void W25q16::select(bool selected, uint64_t ps) {
  if (selected == selected_) return;
  if (!selected) finish(ps);
  selected_ = selected;
  pos_ = 0;
  ignored_ = false;
  addr_ = 0;
  page_bytes_ = 0;
  page_used_.fill(false);
}

std::optional<uint8_t> W25q16::exchange(uint8_t in, uint64_t ps) {
  if (!selected_) return std::nullopt;
  settle(ps);
  const unsigned k = pos_++;
  if (k == 0) {
    op_ = in;
    const bool busy = ps < busy_until_;
    // While busy the status reads alone are answered; powered down, the
    // release alone.
    if (busy && op_ != op::READ_STATUS1 && op_ != op::READ_STATUS2) ignored_ = true;
    if (powered_down_ && op_ != op::RELEASE_POWER_DOWN) ignored_ = true;
    // 66h enables the reset for the instruction right after it only.
    if (op_ != op::RESET && op_ != op::ENABLE_RESET) reset_enabled_ = false;
    if (op_ != op::WRITE_STATUS && op_ != op::VOLATILE_WRITE_ENABLE) volatile_write_ = false;
    if (!ignored_ && !modelled(op_)) {
      char code[8];
      std::snprintf(code, sizeof code, "%02Xh", op_);
      // Dual and quad transfers, suspend and resume, SFDP, the security
      // registers and block locks, or no instruction of the device at all.
      if (op_ != kModeBitReset) warnOnce(op_, std::string("instruction ") + code + " is not modelled: it is ignored");
      ignored_ = true;
    }
    return std::nullopt;
  }
  if (ignored_) return std::nullopt;
  const bool address_byte = k <= kAddressBytes;
  switch (op_) {
    case op::READ_STATUS1: return status1(ps);
    case op::READ_STATUS2: return sr2_;
    case op::JEDEC_ID: return kJedecId[(k - 1) % kJedecId.size()];
    case op::WRITE_STATUS:
      if (k == 1) new_sr1_ = in;
      if (k == 2) new_sr2_ = in;
      return std::nullopt;
    case op::READ_DATA:
    case op::FAST_READ: {
      if (address_byte) {
        addr_ = (addr_ << 8) | in;
        return std::nullopt;
      }
      if (op_ == op::FAST_READ && k == kAddressBytes + 1) return std::nullopt;  // the dummy byte
      const uint8_t byte = array_[address()];
      addr_ = (addr_ + 1) & (kBytes - 1);  // on past the end: from the start again
      return byte;
    }
    case op::PAGE_PROGRAM: {
      if (address_byte) {
        addr_ = (addr_ << 8) | in;
        return std::nullopt;
      }
      // More than a page wraps to the page's start and overwrites.
      const unsigned at = (address() + (k - kAddressBytes - 1)) % kPageBytes;
      page_[at] = in;
      page_used_[at] = true;
      ++page_bytes_;
      return std::nullopt;
    }
    case op::SECTOR_ERASE:
    case op::BLOCK_ERASE_32K:
    case op::BLOCK_ERASE_64K:
      if (address_byte) addr_ = (addr_ << 8) | in;
      return std::nullopt;
    case op::RELEASE_POWER_DOWN: return k > kAddressBytes ? std::optional<uint8_t>(kDeviceId) : std::nullopt;
    case op::MANUFACTURER_ID: {
      if (address_byte) {
        addr_ = (addr_ << 8) | in;
        return std::nullopt;
      }
      const bool device_first = addr_ & 1u;
      const bool manufacturer = ((k - kAddressBytes - 1) % 2 == 0) != device_first;
      return manufacturer ? kJedecId[0] : kDeviceId;
    }
    case op::UNIQUE_ID: return k > 4 ? std::optional<uint8_t>(kUniqueId[(k - 5) % kUniqueId.size()]) : std::nullopt;
    default: return std::nullopt;
  }
}

void W25q16::finish(uint64_t ps) {
  if (ignored_ || pos_ == 0) return;
  settle(ps);
  const bool wel = sr1_ & sr1::WEL;
  auto erase = [&](uint32_t block, uint64_t duration) {
    if (pos_ != 1 + kAddressBytes || !wel) return;
    eraseRange(address() & ~(block - 1), block);
    startBusy(ps, duration);
  };
  switch (op_) {
    case op::WRITE_ENABLE:
      if (pos_ == 1) sr1_ |= sr1::WEL;
      break;
    case op::WRITE_DISABLE:
      if (pos_ == 1) sr1_ &= static_cast<uint8_t>(~sr1::WEL);
      break;
    case op::VOLATILE_WRITE_ENABLE:
      if (pos_ == 1) volatile_write_ = true;
      break;
    case op::WRITE_STATUS:
      if ((pos_ != 2 && pos_ != 3) || !(wel || volatile_write_)) break;
      sr1_ = static_cast<uint8_t>((sr1_ & ~sr1::WRITABLE) | (new_sr1_ & sr1::WRITABLE));
      if (pos_ == 3)
        sr2_ = static_cast<uint8_t>((sr2_ & ~sr2::WRITABLE) | (new_sr2_ & sr2::WRITABLE) | (new_sr2_ & sr2::ONE_TIME));
      if ((sr1_ & (sr1::BP0 | sr1::BP1 | sr1::BP2)) || (sr2_ & sr2::CMP))
        warnOnce(op::WRITE_STATUS,
                 "the block protection bits are kept but not applied: the whole array stays writable");
      if (volatile_write_) {
        volatile_write_ = false;
      } else {
        startBusy(ps, kStatusWrite);
      }
      break;
    case op::PAGE_PROGRAM: {
      if (pos_ <= 1 + kAddressBytes || !wel) break;
      const uint32_t page = address() & ~(kPageBytes - 1);
      for (unsigned i = 0; i < kPageBytes; ++i) {
        if (!page_used_[i]) continue;
        const uint8_t now = array_[page + i] & page_[i];  // programming only clears bits
        changed_ = changed_ || now != array_[page + i];
        array_[page + i] = now;
      }
      const unsigned n = std::min(page_bytes_, kPageBytes);
      startBusy(ps, kFirstByteProgram + (n - 1) * kNextByteProgram);
      break;
    }
    case op::SECTOR_ERASE: erase(kSectorBytes, kSectorErase); break;
    case op::BLOCK_ERASE_32K: erase(32 * 1024, kBlock32Erase); break;
    case op::BLOCK_ERASE_64K: erase(64 * 1024, kBlock64Erase); break;
    case op::CHIP_ERASE:
    case op::CHIP_ERASE_ALT:
      if (pos_ != 1 || !wel) break;
      eraseRange(0, kBytes);
      startBusy(ps, kChipErase);
      break;
    case op::POWER_DOWN:
      if (pos_ == 1) powered_down_ = true;
      break;
    case op::RELEASE_POWER_DOWN: powered_down_ = false; break;
    case op::ENABLE_RESET:
      if (pos_ == 1) reset_enabled_ = true;
      break;
    case op::RESET:
      if (pos_ == 1 && reset_enabled_) {
        sr1_ &= static_cast<uint8_t>(~sr1::WEL);
        wel_clears_ = volatile_write_ = false;
      }
      reset_enabled_ = false;
      break;
    default: break;
  }
}

}  // namespace boardsim
