// Symbols by the names people write: C++ names demangled as the toolchain
// shows them (c++filt, gdb), with or without their parameter lists, and the
// nearest names when none matches.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "image/elf_image.h"

namespace boardsim {

/// A symbol's name as a person writes it: the demangled C++ name
/// ("uart::write(unsigned char)", "(anonymous namespace)::setField(...)")
/// without the compiler's clone suffixes (" [clone .constprop.0]"); a C name,
/// or one that does not demangle, as it is.
std::string displayName(const std::string &image_name);

/// The image names of the symbols `name` means: the one of that name in the
/// image; else every one whose display name is `name`, or is `name` followed
/// by a parameter list ("uart::write" for "uart::write(unsigned char)").
/// Symbols at one address count once (the first image name in order). Empty
/// when none matches; more than one when the name is ambiguous.
std::vector<std::string> symbolsNamed(const std::map<std::string, ElfSymbol> &symbols, const std::string &name);

/// Up to `count` display names nearest to `name`, nearest first: those whose
/// last part ("write" of "uart::write") is `name`, then by edit distance
/// between `name` and the display name without its parameters, ties by
/// name; only names within a few edits (at most a third of the longer
/// name). Deterministic; one pass over the symbols.
std::vector<std::string> nearestSymbols(const std::map<std::string, ElfSymbol> &symbols, const std::string &name,
                                        size_t count);

}  // namespace boardsim
