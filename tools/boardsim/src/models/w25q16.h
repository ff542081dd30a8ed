// The board's SPI NOR flash: a Winbond W25Q16 (16 Mbit, 2 MB) on standard
// SPI, by its datasheet's instruction set:
//   06h write enable              WEL set
//   04h write disable             WEL cleared
//   05h / 35h read status 1 / 2   repeated while selected
//   01h write status              SR1 [, SR2]; needs WEL (or 50h), busy 10 ms
//   50h volatile status write     the next 01h needs no WEL and is not busy
//   03h read data                 A23..A0, then bytes on to the chip's end and round
//   0Bh fast read                 A23..A0, one dummy byte, then as 03h
//   02h page program              A23..A0, 1..256 bytes wrapping inside the page;
//                                 bits only go from 1 to 0
//   20h / 52h / D8h erase         the 4 KB sector, 32 KB or 64 KB block at A23..A0
//   C7h / 60h chip erase
//   B9h power-down                every instruction but ABh ignored after it
//   ABh release power-down        and after three dummy bytes the device ID 14h
//   90h manufacturer/device ID    A23..A0 (A0 picks the order), then EFh 14h
//   9Fh JEDEC ID                  EFh 40h 15h
//   4Bh unique ID                 four dummy bytes, then the 64-bit ID
//   66h then 99h                  software reset: WEL and the volatile state cleared
// An instruction that changes memory or the status takes effect when chip
// select rises after its last whole byte (one more or less byte: ignored),
// needs WEL and clears WEL when its busy time is over. While BUSY only the
// status reads are answered. Busy times are the datasheet's typical ones:
// page program 30 us for the first byte and 2.5 us for each further one
// (0.67 ms for a full page), sector erase 45 ms, 32 KB block 120 ms, 64 KB
// block 150 ms, chip erase 5 s, status write 10 ms. Not modelled: the dual
// and quad instructions, suspend and resume, the SFDP and security
// registers (each warns once and is ignored), the write protection the
// status bits BP0..BP2, TB, SEC and CMP describe (they are kept and read
// back, and a program or erase reaches the whole array), the power-down and
// reset recovery times.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/serial_bus.h"

namespace boardsim {

class W25q16 : public SpiDevice {
 public:
  static constexpr uint32_t kBytes = 2u << 20;
  static constexpr uint32_t kPageBytes = 256, kSectorBytes = 4096;
  /// Manufacturer EFh (Winbond), memory type 40h, capacity 15h (2^21 bytes).
  static constexpr std::array<uint8_t, 3> kJedecId = {0xEF, 0x40, 0x15};
  static constexpr uint8_t kDeviceId = 0x14;
  /// The factory-set unique ID 4Bh reads (a made-up one).
  static constexpr std::array<uint8_t, 8> kUniqueId = {0xD2, 0x63, 0x4C, 0x1B, 0x57, 0x0E, 0x39, 0xA6};

  using Warn = std::function<void(const std::string &)>;
  explicit W25q16(Warn warn);

  /// Power-on: erased the first time; afterwards the array keeps what it
  /// holds and the volatile state (WEL, power-down, an operation under way)
  /// starts afresh.
  void powerOn();
  /// The array, kBytes long (0xFF erased).
  const std::vector<uint8_t> &contents() const { return array_; }
  /// Replaces the array; false (nothing changed) unless data is kBytes long.
  bool load(const std::vector<uint8_t> &data);
  /// Whether a program or erase changed the array since the last load().
  bool changed() const { return changed_; }
  /// Status register 1 as a read would give it at `ps`.
  uint8_t status1(uint64_t ps);

  const char *name() const override { return "the SPI flash (W25Q16)"; }
  unsigned modes() const override { return 0b1001; }  // modes 0 and 3
  uint32_t maxClockHz() const override;
  void select(bool selected, uint64_t ps) override;
  std::optional<uint8_t> exchange(uint8_t in, uint64_t ps) override;

 private:
  void settle(uint64_t ps);
  void finish(uint64_t ps);
  void startBusy(uint64_t ps, uint64_t duration_ps);
  void eraseRange(uint32_t first, uint32_t bytes);
  uint32_t address() const { return addr_ & (kBytes - 1); }
  void warnOnce(uint8_t instruction, const std::string &text);

  Warn warn_;
  std::vector<uint8_t> array_;
  bool changed_ = false;
  uint8_t sr1_ = 0, sr2_ = 0;  // BUSY is busy_until_'s, WEL is in sr1_
  uint64_t busy_until_ = 0;
  bool wel_clears_ = false;  // at the end of the busy time
  bool powered_down_ = false;
  bool reset_enabled_ = false;
  bool volatile_write_ = false;
  // The instruction under way while selected.
  bool selected_ = false;
  unsigned pos_ = 0;      // bytes since chip select fell
  uint8_t op_ = 0;        // its instruction byte
  bool ignored_ = false;  // refused: busy, powered down, not modelled
  uint32_t addr_ = 0;
  std::array<uint8_t, kPageBytes> page_{};
  std::array<bool, kPageBytes> page_used_{};
  unsigned page_bytes_ = 0;
  uint8_t new_sr1_ = 0, new_sr2_ = 0;
  std::array<bool, 256> warned_{};
};

}  // namespace boardsim
