// What a chip made in a test without a board reports to: the warnings are
// kept; the rest (clock changes, reset requests, exception changes) asks
// nothing of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chip/chip.h"

namespace test_support {

class QuietHost : public boardsim::ChipHost {
 public:
  void warn(const std::string &text) override { warnings.push_back(text); }
  void clockChanged(uint64_t) override {}
  void requestSystemReset(boardsim::ResetCause) override {}
  void exceptionsChanged() override {}
  uint64_t random() override { return 0; }

  std::vector<std::string> warnings;
};

}  // namespace test_support
