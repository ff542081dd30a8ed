// Whole-file output for the generators: the text goes to a temporary file
// beside the target, which then replaces the target in one rename, so a run
// that fails half-way (disk full, killed) never leaves a truncated header
// behind and never touches the old one.
#ifndef TOOLS_COMMON_ATOMIC_WRITE_H
#define TOOLS_COMMON_ATOMIC_WRITE_H

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tools {

inline bool writeFileAtomically(const std::string &path, const std::string &text, std::string &error) {
    const std::string temp = path + ".tmp";
    std::FILE *f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int savedErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        error = "cannot write " + temp + ": " + std::strerror(written ? errno : savedErrno);
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace tools

#endif  // TOOLS_COMMON_ATOMIC_WRITE_H
