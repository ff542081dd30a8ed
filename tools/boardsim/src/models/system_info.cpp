// The device information words in system memory (RM0090, device electronic
// signature): the 96-bit unique device ID and the flash size in KB. Two map
// lines, one model: each instance serves the bytes of its own line. They
// are read-only; a write warns and changes nothing.
#include <cstring>
#include <vector>

#include "chip/memory_map.h"

namespace boardsim {
namespace {

constexpr uint32_t kUniqueIdBase = 0x1FFF7A10, kFlashSizeBase = 0x1FFF7A22;
constexpr uint16_t kFlashSizeKb = kFlashSize / 1024;  // F_SIZE: 512 on the STM32F407VE

class SystemInfo : public Model {
 public:
  explicit SystemInfo(const ModelArgs &args) : Model(args), bytes_(args.block.size, 0) {
    if (args.block.base == kUniqueIdBase) {
      for (size_t i = 0; i < 3 && 4 * i + 4 <= bytes_.size(); ++i)
        std::memcpy(&bytes_[4 * i], &args.options.unique_id[i], 4);
    } else if (args.block.base == kFlashSizeBase) {
      std::memcpy(bytes_.data(), &kFlashSizeKb, sizeof kFlashSizeKb);
    }
  }
  void reset() override {}
  bool decodes(uint32_t offset) const override { return offset < bytes_.size(); }
  uint32_t read(uint32_t offset, unsigned size, uint64_t) override {
    uint32_t v = 0;
    for (unsigned i = 0; i < size && offset + i < bytes_.size(); ++i) v |= uint32_t{bytes_[offset + i]} << (8 * i);
    return v;
  }
  void write(uint32_t offset, unsigned, uint32_t, uint64_t) override {
    if (warned_) return;
    warned_ = true;
    host_.warn(std::string(block_.name) + " is read-only: a write at offset " + std::to_string(offset) + " is ignored");
  }

 private:
  std::vector<uint8_t> bytes_;
  bool warned_ = false;
};

}  // namespace

std::unique_ptr<Model> makeSystemInfo(const ModelArgs &args) { return makeModel<SystemInfo>(args); }

}  // namespace boardsim
