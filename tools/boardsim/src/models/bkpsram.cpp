// The backup SRAM (RM0090: 4 KB at 0x40024000 on AHB1, clocked by
// RCC_AHB1ENR.BKPSRAMEN): memory in the backup domain, written only while
// PWR_CR.DBP is set. A system reset keeps it; standby and a power cycle on
// the coin cell keep it only while the backup regulator runs (PWR_CSR.BRR),
// otherwise it comes back holding the board's RAM fill pattern, as SRAM does
// after a power-on.
#include <cstring>
#include <vector>

#include "chip/memory_map.h"

namespace boardsim {
namespace {

class BackupSram : public Model {
 public:
  explicit BackupSram(const ModelArgs &args)
      : Model(args), fill_(args.options.ram_fill), coin_cell_(args.options.coin_cell), bytes_(args.block.size) {
    lose();
  }
  void reset() override {
    if (host_.resetCause() == ResetCause::StandbyWakeup && !host_.backupRegulatorReady()) lose();
  }
  void powerOnReset() override {
    warned_ = false;
    const bool vbat = host_.resetCause() == ResetCause::PowerCycle && coin_cell_;
    if (!vbat || !host_.backupRegulatorReady()) lose();
  }
  bool decodes(uint32_t offset) const override { return offset < bytes_.size(); }
  uint32_t read(uint32_t offset, unsigned size, uint64_t) override {
    uint32_t v = 0;
    std::memcpy(&v, &bytes_[offset], size);
    return v;
  }
  void write(uint32_t offset, unsigned size, uint32_t value, uint64_t) override {
    if (!host_.backupWritable()) {
      if (!warned_)
        host_.warn(std::string(block_.name) +
                   ": a write is ignored: the backup domain is write-protected (PWR_CR.DBP is clear); warned once");
      warned_ = true;
      return;
    }
    std::memcpy(&bytes_[offset], &value, size);
  }

 private:
  void lose() {
    for (size_t i = 0; i + 4 <= bytes_.size(); i += 4) std::memcpy(&bytes_[i], &fill_, 4);
  }
  const uint32_t fill_;
  const bool coin_cell_;
  std::vector<uint8_t> bytes_;
  bool warned_ = false;
};

}  // namespace

std::unique_ptr<Model> makeBackupSram(const ModelArgs &args) { return makeModel<BackupSram>(args); }

}  // namespace boardsim
