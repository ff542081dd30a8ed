// Output of the host tools, every write and every close checked so that a
// full disk (ENOSPC), a closed pipe (EPIPE) or a short write ends in a
// message naming the output:
//   - ReplacingFile / writeFileAtomically: a whole file that replaces its
//     target in one rename (the generators' headers, the canvas demo's
//     pictures). The text goes to a temporary file that mkstemp creates
//     exclusively (O_EXCL: never an existing file, never through a symbolic
//     link) in the target's folder; it is flushed, fsynced and renamed over
//     the target. A target that exists and is not a regular file (a symbolic
//     link, a folder, a FIFO, a device, a socket) is refused, so nothing but
//     a regular file the user named is ever replaced.
//   - openOutputInPlace: a file written directly as it grows (the
//     simulator's serial, pin, VCD and trace files): a regular file, a new
//     path or /dev/null; symbolic links, folders, FIFOs (which would block
//     the run until a reader comes), sockets and other devices are refused
//     before anything is written.
//   Neither ever replaces a file that holds an ELF image (an output named
//   by mistake where the image is would otherwise destroy a build).
//   - OutputStream and writeStandardOutput: checked writes to a stream,
//     standard output included.
// The tools call ignoreBrokenPipes() first, so that writing into a closed
// pipe fails with EPIPE and gets its message instead of killing the tool.
#ifndef TOOLS_COMMON_OUTPUT_FILE_H
#define TOOLS_COMMON_OUTPUT_FILE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tools {

/// "a folder", "a FIFO", ... for a file that is not a regular one.
inline const char *fileKindName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

/// Whether st describes /dev/null (the device, whatever name it has).
inline bool isDevNull(const struct stat &st) {
  struct stat null_st;
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null_st) == 0 && S_ISCHR(null_st.st_mode) &&
         null_st.st_rdev == st.st_rdev;
}

/// Whether the regular file at path starts with the ELF magic number (an
/// image, an object file, a program). A path that is not a regular file
/// that can be read holds none. Reads four bytes; never follows a final
/// symbolic link, never blocks on a FIFO.
inline bool holdsElfImage(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  unsigned char magic[4] = {0, 0, 0, 0};
  const bool elf = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, magic, 4) == 4 && magic[0] == 0x7F &&
                   magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
  ::close(fd);
  return elf;
}

/// The message for an output path that holds an ELF image.
inline std::string elfRefusal(const std::string &path) {
  return path + " holds an ELF image; an output never replaces one (name another file)";
}

/// Makes a write into a closed pipe fail with EPIPE (reported like any
/// other write error) instead of ending the process by SIGPIPE.
inline void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

inline std::string errnoText(int err) { return std::strerror(err != 0 ? err : EIO); }

/// A stream whose writes are checked: the first failure's errno is kept,
/// later writes are skipped, and error() names the output. Does not own
/// the FILE unless told to (close() then closes it).
class OutputStream {
 public:
  OutputStream() = default;
  OutputStream(std::FILE *file, std::string name, bool owned) : file_(file), name_(std::move(name)), owned_(owned) {}
  OutputStream(const OutputStream &) = delete;
  OutputStream &operator=(const OutputStream &) = delete;
  OutputStream(OutputStream &&other) noexcept { *this = std::move(other); }
  OutputStream &operator=(OutputStream &&other) noexcept {
    if (this != &other) {
      close();
      file_ = other.file_;
      name_ = std::move(other.name_);
      owned_ = other.owned_;
      errno_ = other.errno_;
      hold_ = other.hold_;
      held_ = other.held_;
      buffer_ = std::move(other.buffer_);
      other.file_ = nullptr;
      other.owned_ = false;
    }
    return *this;
  }
  ~OutputStream() { close(); }

  std::FILE *file() const { return file_; }
  const std::string &name() const { return name_; }
  bool failed() const { return errno_ != 0; }
  /// "cannot write NAME: reason", or "" while every write succeeded.
  std::string error() const { return failed() ? "cannot write " + name_ + ": " + errnoText(errno_) : ""; }

  bool write(const void *data, size_t size) {
    if (failed() || file_ == nullptr) return !failed();
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) return note();
    held_ += size;
    return true;
  }
  bool write(const std::string &text) { return write(text.data(), text.size()); }
  bool put(char c) { return write(&c, 1); }
  bool printf(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (failed() || file_ == nullptr) return !failed();
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(file_, format, args);
    va_end(args);
    if (n < 0) return note();
    held_ += static_cast<size_t>(n);
    return true;
  }
  bool flush() {
    held_ = 0;
    if (failed() || file_ == nullptr) return !failed();
    return std::fflush(file_) == 0 ? check() : note();
  }
  /// Holds what is written in a buffer of `bytes` and writes it to the file
  /// only at a line's end (endLine()) once half of it is used, or at
  /// flush(): a reader of the file, or a run killed at any moment, finds
  /// whole lines only, as long as no line is longer than half the buffer.
  /// Only for a file the stream owns (the buffer goes with the stream), and
  /// before the first write.
  void holdLines(size_t bytes = size_t{1} << 20) {
    if (file_ == nullptr) return;
    // A buffer of our own: given none, the C library keeps its own size.
    buffer_.reset(new char[bytes]);
    if (std::setvbuf(file_, buffer_.get(), _IOFBF, bytes) == 0) hold_ = bytes;
  }
  /// After a write that ends a line: writes the held lines out when half
  /// the buffer is used (see holdLines); a flush() without it.
  bool endLine() { return held_ * 2 >= hold_ ? flush() : !failed(); }
  /// Picks up an error that writes by other code (a library writing to
  /// file()) left on the stream.
  bool check() {
    if (!failed() && file_ != nullptr && std::ferror(file_)) errno_ = errno != 0 ? errno : EIO;
    return !failed();
  }
  /// Flushes, and closes the file when it is owned; false on any failure.
  bool close() {
    if (file_ == nullptr) return !failed();
    flush();
    if (owned_ && std::fclose(file_) != 0 && !failed()) errno_ = errno != 0 ? errno : EIO;
    file_ = nullptr;
    owned_ = false;
    return !failed();
  }

 private:
  bool note() {
    if (!failed()) errno_ = errno != 0 ? errno : EIO;
    return false;
  }
  std::FILE *file_ = nullptr;
  std::string name_;
  bool owned_ = false;
  int errno_ = 0;
  size_t hold_ = 0;                 // holdLines' buffer; 0: endLine() flushes at once
  size_t held_ = 0;                 // bytes written since the last flush
  std::unique_ptr<char[]> buffer_;  // the file's buffer, freed after it is closed
};

/// Writes text to standard output and flushes it. False with "cannot write
/// standard output: reason" (ENOSPC, EPIPE, ...).
inline bool writeStandardOutput(const std::string &text, std::string &error) {
  OutputStream out(stdout, "standard output", false);
  if (out.write(text) && out.flush()) return true;
  error = out.error();
  return false;
}

/// A file that replaces its target as a whole, or not at all (see above).
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile &) = delete;
  ReplacingFile &operator=(const ReplacingFile &) = delete;
  ~ReplacingFile() { abandon(); }

  /// Checks the target and creates the temporary file beside it. False
  /// with error for an empty name, a name ending in '/', a target that is
  /// not a regular file, or a folder where the file cannot be created.
  bool open(const std::string &target, std::string &error) {
    abandon();
    if (target.empty()) {
      error = "an empty file name";
      return false;
    }
    if (target.back() == '/') {
      error = target + " names a folder, not a file";
      return false;
    }
    struct stat st;
    mode_t mode = 0;
    if (::lstat(target.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        error = target + " is " + fileKindName(st.st_mode) + "; only a regular file (or a new name) is replaced";
        return false;
      }
      if (holdsElfImage(target)) {
        error = elfRefusal(target);
        return false;
      }
      mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
      error = "cannot use " + target + ": " + errnoText(errno);
      return false;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::vector<char> temp(folder.begin(), folder.end());
    const std::string tail = "/." + base + ".XXXXXX";
    temp.insert(temp.end(), tail.begin(), tail.end());
    temp.push_back('\0');
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
      error = "cannot create a temporary file in " + folder + " for " + target + ": " + errnoText(errno);
      return false;
    }
    temp_ = temp.data();
    ::fchmod(fd, mode);  // mkstemp's 0600 would make a new file private
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      error = "cannot write " + target + ": " + errnoText(errno);
      ::close(fd);
      abandon();
      return false;
    }
    target_ = target;
    return true;
  }

  /// Where to write between open() and commit().
  std::FILE *stream() const { return file_; }

  /// Flushes and checks every write, fsyncs, closes and renames over the
  /// target. False with "cannot write TARGET: reason"; the temporary file
  /// is then removed and the target left as it was.
  bool commit(std::string &error) {
    if (file_ == nullptr) {
      error = "cannot write " + target_ + ": not open";
      return false;
    }
    int err = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) err = errno != 0 ? errno : EIO;
    if (err == 0 && ::fsync(::fileno(file_)) != 0) err = errno;
    if (std::fclose(file_) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    file_ = nullptr;
    if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
      error = "cannot write " + target_ + ": " + errnoText(err);
      abandon();
      return false;
    }
    temp_.clear();
    return true;
  }

  /// Drops the temporary file (also done by the destructor).
  void abandon() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

 private:
  std::string target_;
  std::string temp_;
  std::FILE *file_ = nullptr;
};

/// The whole text into path through a ReplacingFile. False with error; the
/// target is then left as it was.
inline bool writeFileAtomically(const std::string &path, const std::string &text, std::string &error) {
  ReplacingFile file;
  if (!file.open(path, error)) return false;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) {
    error = "cannot write " + path + ": " + errnoText(errno);
    return false;
  }
  return file.commit(error);
}

/// Opens path for writing in place (created, or truncated): a regular file,
/// a new name or /dev/null. Refuses an empty name, a symbolic link, a
/// folder, a FIFO, a socket, every device but /dev/null and a file that
/// holds an ELF image before writing anything: the file is opened without
/// following a link and without truncating, checked again as opened (so a
/// FIFO swapped in meanwhile cannot block), and only then emptied. nullptr
/// with error ("X is a FIFO: ...", "cannot create X: reason").
inline std::FILE *openOutputInPlace(const std::string &path, std::string &error) {
  if (path.empty()) {
    error = "an empty file name";
    return nullptr;
  }
  auto refused = [&](const struct stat &st) {
    if (S_ISREG(st.st_mode) || isDevNull(st)) return false;
    error = path + " is " + fileKindName(st.st_mode);
    if (S_ISLNK(st.st_mode))
      error += ", which an output does not follow";
    else if (S_ISFIFO(st.st_mode))
      error += ", which would block until something reads it";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
      error += "; of the devices only /dev/null is accepted";
    error += " (name a regular file";
    error += S_ISDIR(st.st_mode) ? " in it)" : ")";
    return true;
  };
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && refused(st)) return nullptr;
  if (holdsElfImage(path)) {
    error = elfRefusal(path);
    return nullptr;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno == ELOOP ? path + " is a symbolic link, which an output does not follow (name a regular file)"
                           : "cannot create " + path + ": " + errnoText(errno);
    return nullptr;
  }
  if (::fstat(fd, &st) != 0) {
    error = "cannot create " + path + ": " + errnoText(errno);
    ::close(fd);
    return nullptr;
  }
  if (refused(st)) {
    ::close(fd);
    return nullptr;
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    error = "cannot empty " + path + ": " + errnoText(errno);
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE *f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    error = "cannot create " + path + ": " + errnoText(errno);
    ::close(fd);
  }
  return f;
}

}  // namespace tools

#endif  // TOOLS_COMMON_OUTPUT_FILE_H
