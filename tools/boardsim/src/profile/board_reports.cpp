// The Board's face of the profile and the coverage: the observer's counts
// named from the image and written as their files.
#include "../../../common/output_file.h"
#include "engine/impl.h"
#include "profile/reports.h"

namespace boardsim {
namespace {

CodeReader codeReader(const Board::Impl &b) {
  return [&b](uint32_t address, uint8_t *out, size_t length) { return b.hostRead(address, out, length); };
}

// The observer, its counts brought up to now; nullptr (with lastError) when
// the option that makes it was not given.
ExecutionObserver *settled(Board::Impl &b, const char *option) {
  if (!b.observer || (std::string(option) == "profile" ? !b.opt.profile : !b.opt.coverage)) {
    b.fail(std::string("no ") + option + " is kept: the board was made without BoardOptions::" + option);
    return nullptr;
  }
  b.observer->settle(b.cycles, b.instructions);
  return b.observer.get();
}

bool writeWhole(Board::Impl &b, const std::string &path, const std::string &text) {
  std::string error;
  if (tools::writeFileAtomically(path, text, error)) return true;
  return b.fail(error);
}

}  // namespace

void Board::Impl::observeImage(const std::string &path) {
  image_info = std::make_unique<ImageDebugInfo>();
  std::string error;
  if (!image_info->read(path, &error)) warn("profile and coverage: " + error);
  if (!image_info->hasLines())
    warn(path +
         " has no line information (it was built without -g): the profile names functions only, and the "
         "coverage lists functions only");
  observer->setImage(*image_info);
}

std::vector<ProfileStack> Board::profileStacks() const {
  const ExecutionObserver *o = settled(*impl_, "profile");
  return o ? boardsim::profileStacks(*o) : std::vector<ProfileStack>{};
}

bool Board::writeProfile(const std::string &folded_path, const std::string &callgrind_path) const {
  Impl &b = *impl_;
  const ExecutionObserver *o = settled(b, "profile");
  if (!o) return false;
  if (!folded_path.empty() && !writeWhole(b, folded_path, foldedStacks(boardsim::profileStacks(*o)))) return false;
  if (callgrind_path.empty()) return true;
  static const ImageDebugInfo kNoImage;
  return writeWhole(b, callgrind_path,
                    callgrindProfile(*o, b.image_info ? *b.image_info : kNoImage, codeReader(b), b.decoder,
                                     "boardsim " + (b.image_info ? b.image_info->path() : std::string())));
}

std::string Board::profileTable(size_t rows) const {
  const ExecutionObserver *o = settled(*impl_, "profile");
  return o ? boardsim::profileTable(*o, rows) : std::string();
}

std::string Board::coverageTracefile(const std::string &test_name) const {
  Impl &b = *impl_;
  const ExecutionObserver *o = settled(b, "coverage");
  if (!o) return "";
  static const ImageDebugInfo kNoImage;
  return lcovTracefile(*o, b.image_info ? *b.image_info : kNoImage, codeReader(b), test_name);
}

bool Board::writeCoverage(const std::string &path, const std::string &test_name) const {
  Impl &b = *impl_;
  if (!settled(b, "coverage")) return false;
  return writeWhole(b, path, coverageTracefile(test_name));
}

}  // namespace boardsim
