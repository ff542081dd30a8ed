// The device information words in system memory (RM0090, device electronic
// signature): the 96-bit unique device ID and the flash size in KB. Two map
// lines, a model each: U_ID at 0x1FFF7A10, three words, and F_SIZE at
// 0x1FFF7A22, a halfword. They are read-only; a write warns and changes
// nothing.
#include <string>

#include "chip/memory_map.h"
#include "chip/registers.h"

namespace boardsim {
namespace {

constexpr uint32_t kUniqueIdBase = 0x1FFF7A10, kFlashSizeBase = 0x1FFF7A22;
constexpr uint16_t kFlashSizeKb = kFlashSize / 1024;  // F_SIZE: 512 on the STM32F407VE
static_assert(map::lineAt(kUniqueIdBase).model == makeSystemInfo && map::lineAt(kFlashSizeBase).model == makeSystemInfo,
              "the two lines of the map this model serves");

enum class Words { UniqueId, FlashSize };
enum Offset : uint32_t { U_ID = 0x0, F_SIZE = 0x0 };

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

}  // namespace

// U_ID(31:0), U_ID(63:32), U_ID(95:64): the words come from the board's
// options, set when the model is made.
template <>
struct RegisterTable<UniqueId> {
  static constexpr Register<UniqueId> kRows[] = {
      Register<UniqueId>(U_ID, "U_ID#").array(3).onWrite(&UniqueId::writeIgnored),
  };
};

// Its map line is the halfword alone: the word's upper half is not in it.
template <>
struct RegisterTable<FlashSize> {
  static constexpr Register<FlashSize> kRows[] = {
      Register<FlashSize>(F_SIZE, "F_SIZE").reset(kFlashSizeKb).onWrite(&FlashSize::writeIgnored),
  };
};

std::unique_ptr<Model> makeSystemInfo(const ModelArgs &args) {
  return args.block.base == kUniqueIdBase ? makeModel<UniqueId>(args) : makeModel<FlashSize>(args);
}

}  // namespace boardsim
