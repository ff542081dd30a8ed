// DBGMCU (RM0090, debug support): the device identity and the debug
// configuration registers. Word accesses only (its map line).
#include "chip/memory_map.h"
#include "chip/registers.h"

namespace boardsim {
namespace {

enum Offset : uint32_t { IDCODE = 0x0, CR = 0x4, APB1_FZ = 0x8, APB2_FZ = 0xC };

namespace idcode {
constexpr uint32_t DEV_ID = 0x413;  // STM32F405xx/07xx and STM32F415xx/17xx
// Bits 15:12 are reserved; the parts read 0x6 there (IDCODE 0x10076413 on
// revision 1), so the model does too.
constexpr uint32_t RESERVED_15_12 = 0x6u << 12;
constexpr uint32_t REV_ID_POS = 16;
constexpr uint32_t of(uint16_t rev_id) { return uint32_t{rev_id} << REV_ID_POS | RESERVED_15_12 | DEV_ID; }
}  // namespace idcode
namespace cr {
constexpr uint32_t DBG_SLEEP = 1u << 0, DBG_STOP = 1u << 1, DBG_STANDBY = 1u << 2, TRACE_IOEN = 1u << 5,
                   TRACE_MODE = 3u << 6;
constexpr uint32_t WRITABLE = DBG_SLEEP | DBG_STOP | DBG_STANDBY | TRACE_IOEN | TRACE_MODE;
// No trace port. The low-power bits need no model: the debugger reaches the
// core in every mode here.
constexpr Field kUnmodelled[] = {{"TRACE_IOEN", TRACE_IOEN}, {"TRACE_MODE", TRACE_MODE}, {nullptr, 0}};
}  // namespace cr
// The freeze bits warn of nothing: simulated time stands still while the
// core is halted, so every block is frozen under the debugger whatever they
// say.
namespace apb1_fz {
// DBG_TIM2..7, DBG_TIM12..14, DBG_RTC, DBG_WWDG, DBG_IWDG, the I2C SMBus
// timeouts and DBG_CAN1/2; the other bits are reserved.
constexpr uint32_t WRITABLE = 0x06E01DFFu;
}  // namespace apb1_fz
namespace apb2_fz {
constexpr uint32_t WRITABLE = 0x00070003u;  // DBG_TIM1, DBG_TIM8, DBG_TIM9..11
}

class Dbgmcu : public TableModel<Dbgmcu> {
 public:
  explicit Dbgmcu(const ModelArgs &args) : TableModel(args) {
    setResetValue(IDCODE, idcode::of(args.options.rev_id));
    reset();
  }
};

}  // namespace

// IDCODE's reset value comes from the board's options (the revision), set
// when the model is made.
template <>
struct RegisterTable<Dbgmcu> {
  static constexpr Register<Dbgmcu> kRows[] = {
      Register<Dbgmcu>(IDCODE, "IDCODE"),
      Register<Dbgmcu>(CR, "CR").rw(cr::WRITABLE).unmodelled(cr::kUnmodelled),
      Register<Dbgmcu>(APB1_FZ, "APB1_FZ").rw(apb1_fz::WRITABLE),
      Register<Dbgmcu>(APB2_FZ, "APB2_FZ").rw(apb2_fz::WRITABLE),
  };
};

std::unique_ptr<Model> makeDbgmcu(const ModelArgs &args) { return makeModel<Dbgmcu>(args); }

}  // namespace boardsim
