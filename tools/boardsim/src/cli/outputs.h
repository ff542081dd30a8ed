// The files a `boardsim` run writes, opened before it so that a bad one
// costs no run, and their write errors, collected in one place.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "../../../common/output_file.h"

namespace boardsim {

class Outputs {
 public:
  /// Standard output, not owned; the serial ports and merged lines that go
  /// there write through it.
  tools::OutputStream stdout_stream{stdout, "standard output", false};

  /// Names a file the run reads (the image, an input): no output may be it.
  /// "-" is skipped; a file that does not exist names nothing.
  void input(const std::string &path, const std::string &what);

  /// Opens path for `option` ("--vcd", "--serial USART2"), truncating it;
  /// nullptr with *error. Refuses what tools::openOutputInPlace refuses (a
  /// symbolic link, a file holding an ELF image, anything but a regular
  /// file or /dev/null), a file that is the image or an input, and one
  /// another option already writes (by device and inode, so that different
  /// spellings of one file are caught too). The stream holds whole lines
  /// (OutputStream::holdLines) and lives as long as this object.
  tools::OutputStream *open(const std::string &option, const std::string &path, std::string *error);

  /// A picture file, written whole when it is taken (a ReplacingFile), so
  /// nothing is opened now: checked as open() checks, and by making and
  /// dropping its temporary file beside it, so that a missing or read-only
  /// folder is found before the run. False with *error.
  bool checkPicture(const std::string &option, const std::string &path, std::string *error);

  /// Writes out what every output holds (standard output too).
  void flush();

  /// The first write error of any output, "" when there is none.
  std::string error();

  /// Flushes and closes everything; the first error, "" when there is none.
  std::string close();

 private:
  struct Known {
    dev_t dev;
    ino_t ino;
    std::string what;
  };
  // "" when path may be written for option, else why not.
  std::string refusal(const std::string &what, const std::string &path) const;

  std::vector<Known> inputs_, written_;
  std::vector<std::unique_ptr<tools::OutputStream>> files_;
};

}  // namespace boardsim
