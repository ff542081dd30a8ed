// DBGMCU (RM0090, debug support): the device identity and the debug
// configuration registers. Word accesses only (its map line).
#include "chip/memory_map.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { IDCODE = 0x0, CR = 0x4, APB1_FZ = 0x8, APB2_FZ = 0xC };

namespace idcode {
constexpr uint32_t DEV_ID = 0x413;  // STM32F405xx/07xx and STM32F415xx/17xx
// Bits 15:12 are reserved; the parts read 0x6 there (IDCODE 0x10076413 on
// revision 1), so the model does too.
constexpr uint32_t RESERVED_15_12 = 0x6u << 12;
constexpr uint32_t REV_ID_POS = 16;
}  // namespace idcode
namespace cr {
constexpr uint32_t DBG_SLEEP = 1u << 0, DBG_STOP = 1u << 1, DBG_STANDBY = 1u << 2, TRACE_IOEN = 1u << 5,
                   TRACE_MODE = 3u << 6;
constexpr uint32_t WRITABLE = DBG_SLEEP | DBG_STOP | DBG_STANDBY | TRACE_IOEN | TRACE_MODE;
}  // namespace cr
namespace apb1_fz {
// DBG_TIM2..7, DBG_TIM12..14, DBG_RTC, DBG_WWDG, DBG_IWDG, the I2C SMBus
// timeouts and DBG_CAN1/2; the other bits are reserved.
constexpr uint32_t WRITABLE = 0x06E01DFFu;
}  // namespace apb1_fz
namespace apb2_fz {
constexpr uint32_t WRITABLE = 0x00070003u;  // DBG_TIM1, DBG_TIM8, DBG_TIM9..11
}

class Dbgmcu : public Model {
 public:
  explicit Dbgmcu(const ModelArgs &args)
      : Model(args),
        idcode_(uint32_t{args.options.rev_id} << idcode::REV_ID_POS | idcode::RESERVED_15_12 | idcode::DEV_ID) {
    reset();
  }
  void reset() override { cr_ = apb1_ = apb2_ = 0; }
  bool decodes(uint32_t offset) const override { return (offset & ~3u) <= APB2_FZ; }
  uint32_t read(uint32_t offset, unsigned, uint64_t) override {
    switch (offset) {
      case IDCODE: return idcode_;
      case CR: return cr_;
      case APB1_FZ: return apb1_;
      default: return apb2_;
    }
  }
  void write(uint32_t offset, unsigned, uint32_t value, uint64_t) override {
    switch (offset) {
      case CR: cr_ = value & cr::WRITABLE; break;
      case APB1_FZ: apb1_ = value & apb1_fz::WRITABLE; break;
      case APB2_FZ: apb2_ = value & apb2_fz::WRITABLE; break;
      default: break;  // IDCODE is read-only
    }
  }

 private:
  uint32_t idcode_;
  uint32_t cr_ = 0, apb1_ = 0, apb2_ = 0;
};

}  // namespace

std::unique_ptr<Model> makeDbgmcu(const ModelArgs &args) { return makeModel<Dbgmcu>(args); }

}  // namespace boardsim
