// Why an emulation slice stopped: one value per slice, set by the hook that
// stops the engine (Board::Impl::stopFor) and handed on by one dispatch
// (Board::Impl::dispatchStop), which gives faults to the exception model
// and leaves the run loop what ends a run. A slice that runs to its
// deadline, an exit address or a WFI/WFE has no cause (std::monostate); the
// engine's error code tells the rest.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace boardsim {
namespace stop {

/// The block hook stopped before the block at `pc` ran: the slice's
/// deadline passed, a stop was asked, the block must be translated again.
struct BeforeBlock {
  uint32_t pc;
};
/// The slice's deadline fell inside a block: stopped before the
/// instruction at `pc` (the first boundary at or after the event).
struct InsideBlock {
  uint32_t pc;
};
/// Before a block that branches to itself: the core idles at `pc`.
struct SelfLoop {
  uint32_t pc;
};
/// Before the run's target address (Board::runUntilAddress).
struct TargetReached {
  uint32_t pc;
};
/// Before the return address of Board::call: the function returned.
struct CallReturned {};
/// Before a block the MPU does not let run (a MemManage fault, IACCVIOL).
struct MpuFetch {
  uint32_t pc;
};
/// Before a block whose first instruction is a floating-point one that the
/// exception model looks at first (the FPU denied, a lazy save, a new
/// context).
struct FpInstruction {
  uint32_t pc;
};
/// A trap check before its instruction at `pc`: an always-aligned access
/// at an unaligned address (UNALIGNED), a divide by zero under DIV_0_TRP.
struct Trap {
  uint32_t pc;
  uint32_t cfsr;
};
/// The MPU's or CCR.UNALIGN_TRP's check refused a data access at `address`
/// before it happened.
struct AccessCheck {
  bool unaligned;
  uint32_t address;
};
/// The engine found nothing at `address` (or no permission: a model's bus
/// error) and failed the access.
struct BadAccess {
  uint32_t address;
};
/// The engine's own exception (UC_HOOK_INTR): SVC, BKPT, an exception
/// return, an invalid state; the engine's number for it.
struct CoreException {
  int number;
};
/// The debugger refused a watched access before its instruction at `pc`.
struct Watch {
  uint32_t pc;
};
/// What a semihosting call made of a BKPT 0xAB: the program ended with
/// `code`, or the console could not be written.
struct SemihostingExit {
  int code;
};
struct SemihostingError {
  std::string why;
};

}  // namespace stop

using StopCause =
    std::variant<std::monostate, stop::BeforeBlock, stop::InsideBlock, stop::SelfLoop, stop::TargetReached,
                 stop::CallReturned, stop::MpuFetch, stop::FpInstruction, stop::Trap, stop::AccessCheck,
                 stop::BadAccess, stop::CoreException, stop::Watch, stop::SemihostingExit, stop::SemihostingError>;

}  // namespace boardsim
