// SYSCFG (RM0090, system configuration controller). Register fields by
// their RM0090 names.
//
// Simplified: the compensation cell is ready as soon as it is powered
// (READY follows CMP_PD); PMC's MII/RMII selection is kept without an
// effect (the Ethernet MAC is not modelled).
#include "models/syscfg.h"

#include "chip/chip.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { MEMRMP = 0x00, PMC = 0x04, EXTICR1 = 0x08, CMPCR = 0x20 };

namespace memrmp {
constexpr uint32_t MEM_MODE = 3u << 0;  // bits 2..31 reserved
// The reset value follows the BOOT pins; the board boots from main flash
// (BOOT0 low), MEM_MODE 00.
}  // namespace memrmp
namespace pmc {
constexpr uint32_t MII_RMII_SEL = 1u << 23;  // bits 0..22 and 24..31 reserved
constexpr Field kUnmodelled[] = {{"MII_RMII_SEL", MII_RMII_SEL}, {nullptr, 0}};
}  // namespace pmc
namespace exticr {
constexpr uint32_t EXTI_BITS = 4, EXTI_FIELD = 0xFu;  // EXTIx[3:0], four lines a register
constexpr uint32_t WRITABLE = 0xFFFFu;                // bits 16..31 reserved
constexpr unsigned kLinesPerRegister = 4, kRegisters = 4;
constexpr uint32_t kLastPort = 8;  // 1000: PI[x]; 1001..1111 reserved
}  // namespace exticr
namespace cmpcr {
constexpr uint32_t CMP_PD = 1u << 0, READY = 1u << 8;  // READY read-only
}

}  // namespace

template <>
struct RegisterTable<Syscfg> {
  static constexpr Register<Syscfg> kRows[] = {
      Register<Syscfg>(MEMRMP, "MEMRMP").rw(memrmp::MEM_MODE).onWrite(&Syscfg::memrmpWritten),
      Register<Syscfg>(PMC, "PMC").rw(pmc::MII_RMII_SEL).unmodelled(pmc::kUnmodelled),
      Register<Syscfg>(EXTICR1, "EXTICR#")
          .array(exticr::kRegisters)
          .rw(exticr::WRITABLE)
          .onWrite(&Syscfg::exticrWritten),
      Register<Syscfg>(CMPCR, "CMPCR").rw(cmpcr::CMP_PD).onRead(&Syscfg::cmpcrRead),
  };
};

std::unique_ptr<Model> makeSyscfg(const ModelArgs &args) {
  return makePart<Syscfg>(args, [](ChipParts &p, Syscfg &m) { p.syscfg = &m; });
}

Syscfg::Syscfg(const ModelArgs &args) : TableModel(args), memrmp_(reg(MEMRMP)), cmpcr_(reg(CMPCR)) { reset(); }

void Syscfg::reset() {
  const uint32_t was = memrmp_;
  TableModel::reset();
  if (was != memrmp_) host_.memoryRemapped(memrmp_ & memrmp::MEM_MODE);
  host_.extiRoutingChanged(0);
}

int Syscfg::extiPort(unsigned line) const {
  const uint32_t word = reg(EXTICR1 + 4 * (line / exticr::kLinesPerRegister));
  const uint32_t port = (word >> (exticr::EXTI_BITS * (line % exticr::kLinesPerRegister))) & exticr::EXTI_FIELD;
  return port <= exticr::kLastPort ? static_cast<int>(port) : -1;
}

void Syscfg::memrmpWritten(const RegisterAccess &, uint32_t old, uint32_t) {
  if ((old ^ memrmp_) & memrmp::MEM_MODE) host_.memoryRemapped(memrmp_ & memrmp::MEM_MODE);
}

void Syscfg::exticrWritten(const RegisterAccess &a, uint32_t old, uint32_t) {
  if (old != reg(a.offset)) host_.extiRoutingChanged(a.cycle);
}

uint32_t Syscfg::cmpcrRead(const RegisterAccess &) {
  return (cmpcr_ & cmpcr::CMP_PD) ? cmpcr_ | cmpcr::READY : cmpcr_ & ~cmpcr::READY;
}

}  // namespace boardsim
