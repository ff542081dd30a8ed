// The 24C32's write and read sequences and its write cycle.
#include "models/eeprom24.h"

namespace boardsim {
namespace {
constexpr uint16_t kAddressMask = Eeprom24c32::kBytes - 1;  // A11..A0
constexpr uint16_t kInPage = Eeprom24c32::kPageBytes - 1;
}  // namespace

void Eeprom24c32::powerOn() {
  busy_until_ = 0;
  counter_ = 0;
  writing_ = false;
}

void Eeprom24c32::started(uint64_t) {
  // A START without the STOP leaves the page buffer unwritten.
  writing_ = false;
}

bool Eeprom24c32::addressed(bool read, uint64_t ps) {
  if (writing(ps)) return false;  // acknowledge polling: nothing during tWR
  writing_ = !read;
  address_bytes_ = 0;
  data_bytes_ = 0;
  page_used_.fill(false);
  return true;
}

bool Eeprom24c32::written(uint8_t byte, uint64_t ps) {
  if (writing(ps) || !writing_) return false;
  if (address_bytes_ < 2) {
    write_address_ = static_cast<uint16_t>(((write_address_ << 8) | byte) & kAddressMask);
    if (++address_bytes_ == 2) counter_ = write_address_;
    return true;
  }
  // The low five bits roll over inside the page.
  const uint16_t at = static_cast<uint16_t>((write_address_ + data_bytes_) & kInPage);
  page_[at] = byte;
  page_used_[at] = true;
  ++data_bytes_;
  return true;
}

uint8_t Eeprom24c32::read(uint64_t) {
  const uint8_t byte = array_[counter_];
  counter_ = static_cast<uint16_t>((counter_ + 1) & kAddressMask);
  return byte;
}

void Eeprom24c32::stopped(uint64_t ps) {
  if (!writing_ || data_bytes_ == 0) {
    writing_ = false;
    return;
  }
  writing_ = false;
  const uint16_t page = static_cast<uint16_t>(write_address_ & ~kInPage);
  for (unsigned i = 0; i < kPageBytes; ++i)
    if (page_used_[i]) array_[page + i] = page_[i];
  counter_ = static_cast<uint16_t>(page | ((write_address_ + data_bytes_) & kInPage));
  busy_until_ = ps + kWriteCyclePs;
}

}  // namespace boardsim
