// The device information words in system memory (RM0090, device electronic
// signature): the 96-bit unique device ID and the flash size in KB; and the
// ADC's factory calibration words (the datasheet's embedded reference and
// temperature sensor calibration values). A map line and a model each:
// U_ID at 0x1FFF7A10, three words; F_SIZE at 0x1FFF7A22, VREFINT_CAL at
// 0x1FFF7A2A, TS_CAL1 at 0x1FFF7A2C and TS_CAL2 at 0x1FFF7A2E, halfwords.
// They are read-only; a write warns and changes nothing.
#include <string>

#include "chip/memory_map.h"
#include "chip/registers.h"
#include "models/analog_values.h"

namespace boardsim {
namespace {

constexpr uint32_t kUniqueIdBase = 0x1FFF7A10, kFlashSizeBase = 0x1FFF7A22, kVrefintCalBase = 0x1FFF7A2A,
                   kTsCal1Base = 0x1FFF7A2C, kTsCal2Base = 0x1FFF7A2E;
constexpr uint16_t kFlashSizeKb = kFlashSize / 1024;  // F_SIZE: 512 on the STM32F407VE
static_assert(map::lineAt(kUniqueIdBase).model == makeSystemInfo &&
                  map::lineAt(kFlashSizeBase).model == makeSystemInfo &&
                  map::lineAt(kVrefintCalBase).model == makeSystemInfo &&
                  map::lineAt(kTsCal1Base).model == makeSystemInfo && map::lineAt(kTsCal2Base).model == makeSystemInfo,
              "the lines of the map this model serves");

enum class Words { UniqueId, FlashSize, VrefintCal, TsCal1, TsCal2 };
enum Offset : uint32_t { U_ID = 0x0, HALFWORD = 0x0 };

/// The words of one of the two lines. No bit is writable, and the first
/// write warns.
template <Words W>
class InfoWords : public TableModel<InfoWords<W>> {
 public:
  explicit InfoWords(const ModelArgs &args) : TableModel<InfoWords<W>>(args) {
    if constexpr (W == Words::UniqueId) {
      for (uint32_t i = 0; i < 3; ++i) this->setResetValue(U_ID + 4 * i, args.options.unique_id[i]);
      this->reset();
    }
  }

 private:
  friend struct RegisterTable<InfoWords<W>>;
  void writeIgnored(const RegisterAccess &a, uint32_t, uint32_t) {
    if (warned_) return;
    warned_ = true;
    const uint32_t at = a.offset + static_cast<uint32_t>(__builtin_ctz(a.lanes)) / 8;  // the access's first byte
    this->host_.warn(std::string(this->block_.name) + " is read-only: a write at offset " + std::to_string(at) +
                     " is ignored");
  }

  bool warned_ = false;
};
using UniqueId = InfoWords<Words::UniqueId>;
using FlashSize = InfoWords<Words::FlashSize>;
using VrefintCal = InfoWords<Words::VrefintCal>;
using TsCal1 = InfoWords<Words::TsCal1>;
using TsCal2 = InfoWords<Words::TsCal2>;

}  // namespace

// U_ID(31:0), U_ID(63:32), U_ID(95:64): the words come from the board's
// options, set when the model is made.
template <>
struct RegisterTable<UniqueId> {
  static constexpr Register<UniqueId> kRows[] = {
      Register<UniqueId>(U_ID, "U_ID#").array(3).onWrite(&UniqueId::writeIgnored),
  };
};

// Each of these map lines is the halfword alone: the word's upper half is
// not in it.
template <>
struct RegisterTable<FlashSize> {
  static constexpr Register<FlashSize> kRows[] = {
      Register<FlashSize>(HALFWORD, "F_SIZE").reset(kFlashSizeKb).onWrite(&FlashSize::writeIgnored),
  };
};
// The ADC's codes at 3.3 V: of VREFINT, and of the temperature sensor at
// 30 C and 110 C (models/analog_values.h).
template <>
struct RegisterTable<VrefintCal> {
  static constexpr Register<VrefintCal> kRows[] = {
      Register<VrefintCal>(HALFWORD, "VREFINT_CAL").reset(analog::kVrefintCal).onWrite(&VrefintCal::writeIgnored),
  };
};
template <>
struct RegisterTable<TsCal1> {
  static constexpr Register<TsCal1> kRows[] = {
      Register<TsCal1>(HALFWORD, "TS_CAL1").reset(analog::kTsCal1).onWrite(&TsCal1::writeIgnored),
  };
};
template <>
struct RegisterTable<TsCal2> {
  static constexpr Register<TsCal2> kRows[] = {
      Register<TsCal2>(HALFWORD, "TS_CAL2").reset(analog::kTsCal2).onWrite(&TsCal2::writeIgnored),
  };
};

std::unique_ptr<Model> makeSystemInfo(const ModelArgs &args) {
  switch (args.block.base) {
    case kUniqueIdBase: return makeModel<UniqueId>(args);
    case kVrefintCalBase: return makeModel<VrefintCal>(args);
    case kTsCal1Base: return makeModel<TsCal1>(args);
    case kTsCal2Base: return makeModel<TsCal2>(args);
    default: return makeModel<FlashSize>(args);
  }
}

}  // namespace boardsim
