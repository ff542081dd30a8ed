// A 24C32-style I2C EEPROM (AT24C32 and its kin): 4 KB in 32-byte pages,
// two address bytes (A11..A0; the upper four bits are not used), its 7-bit
// address 1010 A2 A1 A0 (0x50..0x57) set by its address pins. By the
// datasheet's device operation:
//   - byte and page write: START, address + W, the two address bytes, 1..32
//     data bytes, STOP. The data go into the page at the address, the low
//     five address bits rolling over inside it (a 33rd byte overwrites the
//     first); the internal write cycle starts at the STOP and lasts 5 ms
//     (tWR), during which the device acknowledges nothing, its address
//     included (acknowledge polling). A START instead of the STOP after
//     data bytes abandons them.
//   - current address read: START, address + R, then bytes from the address
//     counter on, across pages and from the last byte round to the first,
//     until the master's NACK.
//   - random read: the address bytes written, then a repeated START and a
//     current address read.
// The counter stands after the last byte written or read. The array reads
// 0xFF at power-on and keeps its contents across the board's resets. The
// write-protect pin is not modelled (tied low: writable).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "models/serial_bus.h"

namespace boardsim {

class Eeprom24c32 : public I2cDevice {
 public:
  static constexpr uint32_t kBytes = 4096, kPageBytes = 32;
  static constexpr uint64_t kWriteCyclePs = 5000000000ull;  // tWR, 5 ms

  explicit Eeprom24c32(uint8_t address) : address_(address), array_(kBytes, 0xFF) {}

  const std::vector<uint8_t> &contents() const { return array_; }
  /// Whether the internal write cycle runs at `ps`.
  bool writing(uint64_t ps) const { return ps < busy_until_; }

  const char *name() const override { return "the 24C32 EEPROM"; }
  uint8_t address() const override { return address_; }
  void powerOn() override;
  void started(uint64_t ps) override;
  bool addressed(bool read, uint64_t ps) override;
  bool written(uint8_t byte, uint64_t ps) override;
  uint8_t read(uint64_t ps) override;
  void stopped(uint64_t ps) override;

 private:
  uint8_t address_;
  std::vector<uint8_t> array_;
  uint64_t busy_until_ = 0;
  uint16_t counter_ = 0;
  // The write under way: address bytes taken, data bytes in the page buffer.
  bool writing_ = false;
  unsigned address_bytes_ = 0;
  uint16_t write_address_ = 0;
  std::array<uint8_t, kPageBytes> page_{};
  std::array<bool, kPageBytes> page_used_{};
  unsigned data_bytes_ = 0;
};

}  // namespace boardsim
