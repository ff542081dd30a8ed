// SYSCFG (RM0090, system configuration controller): what appears at
// address 0 (MEMRMP), the Ethernet interface's selection (PMC), the pins of
// the external interrupt lines (EXTICR1..4) and the I/O compensation cell
// (CMPCR).
#pragma once

#include <cstdint>

#include "chip/registers.h"

namespace boardsim {

class Syscfg : public TableModel<Syscfg> {
 public:
  explicit Syscfg(const ModelArgs &args);
  void reset() override;
  /// The port (0 = A … 8 = I) EXTICRx selects for line `line` (0..15); -1
  /// for a reserved selection (9..15).
  int extiPort(unsigned line) const;

 private:
  friend struct RegisterTable<Syscfg>;
  void memrmpWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  void exticrWritten(const RegisterAccess &a, uint32_t old, uint32_t written);
  uint32_t cmpcrRead(const RegisterAccess &a);

  uint32_t &memrmp_, &cmpcr_;
};

}  // namespace boardsim
