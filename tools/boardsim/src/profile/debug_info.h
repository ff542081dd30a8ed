// What the profile and the coverage need of an image beyond its bytes: its
// functions (from the ELF symbol table, read with libelf), where its Thumb
// code and its literal data lie (the ARM ELF mapping symbols $t and $d) and
// the source line of every code address (the DWARF line table, read with
// elfutils' libdw).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boardsim {

/// A function of the image: [begin, end) of its code. A symbol without a
/// size (hand-written assembly) reaches the next function or its section's
/// end.
struct ImageFunction {
  std::string name;     // demangled, as people read it
  std::string mangled;  // as the symbol table has it (lcov's FN records)
  uint32_t begin = 0, end = 0;
};

/// One row of the line table: [begin, end) comes from `line` of files()[file].
struct ImageLineRange {
  uint32_t begin = 0, end = 0;
  uint32_t file = 0;
  uint32_t line = 0;
};

class ImageDebugInfo {
 public:
  /// Reads the image at path. False with *error when the file is not an ELF
  /// libelf can open; an image without a symbol table or without line
  /// information is read (functions() or lines() empty), not refused.
  bool read(const std::string &path, std::string *error);

  /// The functions, by address, without overlaps: of several symbols at one
  /// address the global one, then the weak one, then the first by name
  /// names it (Default_Handler rather than the weak aliases that share it).
  const std::vector<ImageFunction> &functions() const { return functions_; }
  /// The index in functions() of the function holding `address`, or -1.
  int functionAt(uint32_t address) const;

  /// Whether any address has a source line (the image was built with -g).
  bool hasLines() const { return !lines_.empty(); }
  /// Source files by index: absolute paths, "." and ".." removed.
  const std::vector<std::string> &files() const { return files_; }
  /// The line table's rows within the image's code, by address, without
  /// overlaps (rows of code the linker dropped are left out).
  const std::vector<ImageLineRange> &lines() const { return lines_; }
  /// The row holding `address`, or nullptr.
  const ImageLineRange *lineAt(uint32_t address) const;

  /// Whether `address` is in data ($d) rather than code, by the mapping
  /// symbols (false for an image without them).
  bool isData(uint32_t address) const;

  /// The image's path as read.
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  std::vector<ImageFunction> functions_;
  std::vector<std::string> files_;
  std::vector<ImageLineRange> lines_;
  // Mapping symbols by address: true for $d (data from there on), false for $t.
  std::vector<std::pair<uint32_t, bool>> mapping_;
};

}  // namespace boardsim
