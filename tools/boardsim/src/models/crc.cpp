// CRC calculation unit (RM0090, CRC calculation unit): each word written to
// DR is combined with the CRC so far by the CRC-32 polynomial 0x04C11DB7,
// the whole word at once, most significant bit first (no reflection, no
// final XOR); CR.RESET starts again from 0xFFFFFFFF; IDR is a byte of
// storage that RESET leaves alone. A computation takes 4 HCLK cycles, and
// an access to DR before it ends is stalled until it does (so back-to-back
// writes, or a write then a read, always see each word combined).
#include <boost/crc.hpp>

#include "chip/memory_map.h"
#include "chip/registers.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { DR = 0x0, IDR = 0x4, CR = 0x8 };

namespace dr {
constexpr uint32_t RESET = 0xFFFFFFFFu;
}
namespace idr {
constexpr uint32_t IDR = 0xFFu;  // bits 8..31 reserved
}
namespace cr {
constexpr uint32_t RESET = 1u << 0;  // acts on the write, reads 0; bits 1..31 reserved
}

constexpr uint32_t kPolynomial = 0x04C11DB7u;
constexpr uint64_t kComputeCycles = 4;

/// The CRC after `word`: the unit's register is the running remainder, so
/// the engine starts from it with no final XOR.
uint32_t combine(uint32_t crc, uint32_t word) {
  boost::crc_optimal<32, kPolynomial, 0, 0, false, false> engine(crc);
  // Most significant byte first: the unit shifts the word in from bit 31.
  const unsigned char bytes[4] = {static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                                  static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
  engine.process_bytes(bytes, sizeof bytes);
  return engine.checksum();
}

class Crc : public TableModel<Crc> {
 public:
  explicit Crc(const ModelArgs &args) : TableModel(args), dr_(reg(DR)) { reset(); }

  void reset() override {
    TableModel::reset();
    busy_until_ = 0;
  }

 private:
  friend struct RegisterTable<Crc>;

  // An access to DR while a computation runs waits for its end.
  void waitForComputation(uint64_t cycle) {
    if (cycle < busy_until_) host_.stall(static_cast<unsigned>(busy_until_ - cycle));
  }
  uint32_t drRead(const RegisterAccess &a) {
    waitForComputation(a.cycle);
    return dr_;
  }
  void drWritten(const RegisterAccess &a, uint32_t old, uint32_t written) {
    waitForComputation(a.cycle);
    dr_ = combine(old, written);
    busy_until_ = std::max(a.cycle, busy_until_) + kComputeCycles;
  }
  void crWritten(const RegisterAccess &, uint32_t, uint32_t written) {
    if (written & cr::RESET) dr_ = dr::RESET;
  }

  uint32_t &dr_;
  uint64_t busy_until_ = 0;  // the cycle the computation of the last word ends
};

}  // namespace

template <>
struct RegisterTable<Crc> {
  static constexpr Register<Crc> kRows[] = {
      // DR: the written word is the data, not the new value: the hook
      // computes the register from it (nothing of it is stored as written).
      Register<Crc>(DR, "DR").reset(dr::RESET).onRead(&Crc::drRead).onWrite(&Crc::drWritten),
      Register<Crc>(IDR, "IDR").rw(idr::IDR),
      Register<Crc>(CR, "CR").onWrite(&Crc::crWritten),
  };
};

std::unique_ptr<Model> makeCrc(const ModelArgs &args) { return makeModel<Crc>(args); }

}  // namespace boardsim
