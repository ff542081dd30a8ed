// Input of the host tools: whole files read with a size limit, and text
// read line by line with a line-length limit.
//   - readInputFile: "-" is standard input (where the tool allows it);
//     anything else must be a regular file. Folders, FIFOs, devices and
//     sockets are refused before a byte is read, so a tool never waits on a
//     FIFO or reads a device without end.
//   - TextLines: lines of a text, refusing an overlong line and a line with
//     control bytes (a binary file), naming the line and never echoing its
//     bytes.
//   - printable: a piece of input as it may appear in a message.
#ifndef TOOLS_COMMON_INPUT_FILE_H
#define TOOLS_COMMON_INPUT_FILE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <string>

namespace tools {

/// Size limit of the text inputs (the simulator's --rx and --script files,
/// glcdgen's glyph source).
constexpr size_t kTextFileLimit = size_t{16} << 20;
/// Longest line of those texts, in bytes (without the line end).
constexpr size_t kLineLimit = 65536;

/// text as it may appear inside a message: printable ASCII kept, every other
/// byte as \xHH, cut after max_chars characters with "...".
inline std::string printable(const std::string &text, size_t max_chars = 40) {
    std::string out;
    size_t shown = 0;
    for (char ch : text) {
        if (shown++ == max_chars) {
            out += "...";
            break;
        }
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 0x20 && u < 0x7F) {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

/// How messages name an input: the path, or "standard input" for "-".
inline std::string inputName(const std::string &path) { return path == "-" ? "standard input" : path; }

/// Reads all of path into text: at most max_bytes (more is an error). "-"
/// reads standard input when allow_stdin is set. False with error naming the
/// input: "cannot open X: reason", "X is a FIFO, not a regular file", "X is
/// larger than N bytes", a read error.
inline bool readInputFile(const std::string &path, size_t max_bytes, std::string &text, std::string &error,
                          bool allow_stdin = true) {
    text.clear();
    int fd = STDIN_FILENO;
    const bool from_stdin = path == "-" && allow_stdin;
    const std::string name = from_stdin ? "standard input" : path;
    if (!from_stdin) {
        if (path.empty()) {
            error = "an empty file name";
            return false;
        }
        struct stat st;
        auto refused = [&](const struct stat &s) {
            if (S_ISREG(s.st_mode)) return false;
            error = path + " is " +
                    (S_ISDIR(s.st_mode)    ? std::string("a folder")
                     : S_ISFIFO(s.st_mode) ? std::string("a FIFO")
                     : S_ISCHR(s.st_mode)  ? std::string("a character device")
                     : S_ISBLK(s.st_mode)  ? std::string("a block device")
                     : S_ISSOCK(s.st_mode) ? std::string("a socket")
                                           : std::string("not a regular file")) +
                    ", not a regular file";
            return true;
        };
        // The type first, so that a device is not even opened; then again on
        // the opened file (O_NONBLOCK: a FIFO swapped in cannot block).
        if (::stat(path.c_str(), &st) == 0 && refused(st)) return false;
        fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        if (::fstat(fd, &st) != 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (refused(st)) {
            ::close(fd);
            return false;
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (text.size() + static_cast<size_t>(n) > max_bytes) {
            error = name + " is larger than the limit of " + std::to_string(max_bytes) + " bytes";
            ok = false;
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    if (!from_stdin) ::close(fd);
    if (!ok) text.clear();
    return ok;
}

/// The lines of a text stream. A line ends at '\n' (a '\r' before it is
/// dropped) or at the end of the stream. A line longer than max_line bytes,
/// or holding a control byte other than a tab (NUL, a lone '\r', DEL, ...),
/// ends the reading with error() "line N: ..."; bytes from 0x80 on (UTF-8)
/// are text.
class TextLines {
public:
    explicit TextLines(std::istream &in, size_t max_line = kLineLimit) : in_(in), max_line_(max_line) {}

    /// The next line into line; false at the end of the stream or on a bad
    /// line (error() is then set).
    bool next(std::string &line) {
        line.clear();
        if (!error_.empty() || ended_) return false;
        std::streambuf *buf = in_.rdbuf();
        bool any = false;
        for (;;) {
            const int c = buf == nullptr ? std::char_traits<char>::eof() : buf->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                ended_ = true;
                if (!any) return false;
                break;
            }
            any = true;
            if (c == '\n') break;
            if (line.size() == max_line_) {
                ++number_;
                error_ = "line " + std::to_string(number_) + ": longer than " + std::to_string(max_line_) + " bytes";
                return false;
            }
            line.push_back(static_cast<char>(c));
        }
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (size_t i = 0; i < line.size(); ++i) {
            const auto u = static_cast<unsigned char>(line[i]);
            if ((u < 0x20 && u != '\t') || u == 0x7F) {
                char what[64];
                std::snprintf(what, sizeof what, "not text (control byte 0x%02X at column %zu)", u, i + 1);
                error_ = "line " + std::to_string(number_) + ": " + what;
                line.clear();
                return false;
            }
        }
        return true;
    }

    /// Number of the line last returned (or refused), from 1.
    int number() const { return number_; }
    const std::string &error() const { return error_; }

private:
    std::istream &in_;
    size_t max_line_;
    int number_ = 0;
    bool ended_ = false;
    std::string error_;
};

}  // namespace tools

#endif  // TOOLS_COMMON_INPUT_FILE_H
