#include "outputs.h"

#include <sys/stat.h>

#include "../../../common/input_file.h"

namespace boardsim {

using tools::printable;

void Outputs::input(const std::string &path, const std::string &what) {
  struct stat st;
  if (path != "-" && ::stat(path.c_str(), &st) == 0) inputs_.push_back(Known{st.st_dev, st.st_ino, what});
}

std::string Outputs::refusal(const std::string &what, const std::string &path) const {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  for (const Known &k : inputs_)
    if (k.dev == st.st_dev && k.ino == st.st_ino) return what + ": is " + k.what + "; it would be overwritten";
  for (const Known &k : written_)
    if (k.dev == st.st_dev && k.ino == st.st_ino)
      return what + ": " + k.what + " writes this file already; give each output its own file";
  return "";
}

tools::OutputStream *Outputs::open(const std::string &option, const std::string &path, std::string *error) {
  const bool port = option.rfind("--serial", 0) == 0;
  const std::string what = option + (port ? "=" : " ") + printable(path, 200);
  if (!(*error = refusal(what, path)).empty()) return nullptr;
  std::string why;
  std::FILE *f = tools::openOutputInPlace(path, why);
  if (!f) {
    *error = what + ": " + why;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) written_.push_back(Known{st.st_dev, st.st_ino, option});
  files_.emplace_back(new tools::OutputStream(f, path, true));
  files_.back()->holdLines();
  return files_.back().get();
}

bool Outputs::checkPicture(const std::string &option, const std::string &path, std::string *error) {
  const std::string what = option + " " + printable(path, 200);
  if (!(*error = refusal(what, path)).empty()) return false;
  tools::ReplacingFile trial;
  std::string why;
  if (!trial.open(path, why)) {
    *error = what + ": " + why;
    return false;
  }
  trial.abandon();
  return true;
}

void Outputs::flush() {
  stdout_stream.flush();
  for (auto &f : files_) f->flush();
}

std::string Outputs::error() {
  stdout_stream.check();
  if (stdout_stream.failed()) return stdout_stream.error();
  for (auto &f : files_) {
    f->check();
    if (f->failed()) return f->error();
  }
  return "";
}

std::string Outputs::close() {
  stdout_stream.flush();
  for (auto &f : files_) f->close();
  return error();
}

}  // namespace boardsim
