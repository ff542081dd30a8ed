// Reading an ARM ELF executable: its loadable bytes by physical (load)
// address, as a flash programmer writes them, and its symbol table. Every
// offset, size and index in the file is checked before it is used, so a
// damaged or foreign file is refused with a message saying what is wrong
// instead of loading something else than the linker made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "boardsim/types.h"

namespace boardsim {

/// Largest image file read: a debug build of an image for 512 KB of flash
/// stays far below it.
constexpr size_t kMaxImageBytes = size_t{64} << 20;

struct ElfSegment {
  uint32_t address = 0;  // load address
  std::vector<uint8_t> bytes;
};

struct ElfSymbol {
  uint32_t address = 0;  // Thumb bit removed for functions
  uint32_t size = 0;
  SymbolInfo::Kind kind = SymbolInfo::Other;
};

struct ElfImage {
  std::vector<ElfSegment> segments;
  std::map<std::string, ElfSymbol> symbols;   // defined symbols; a global one wins over a local one
  std::map<std::string, ElfSymbol> sections;  // allocated sections: address, size
};

/// Reads the image file: a regular file (FIFOs, devices and folders are
/// refused before it is opened) of at most kMaxImageBytes that
/// readElfBytes accepts. False with a readable *error naming the file.
bool readElf(const std::string &path, ElfImage *image, std::string *error);

/// Parses an image in memory (name is used in messages). It must be:
/// - a 32-bit little-endian ARM executable (ET_EXEC); relocatable objects
///   (ET_REL) and shared objects or position-independent executables
///   (ET_DYN) are refused;
/// - consistent: the program header table, the section header table and
///   every section with contents in the file lie within the file; the
///   section name table index is in range and names a string table, as
///   does the link of each symbol table; every name ends within its table;
///   symbol tables hold whole 16-byte entries;
/// - loadable on the board: each loadable segment's file size is at most
///   its memory size, its load addresses (where its bytes go) and its run
///   addresses (where its code or data lives, .bss included) each lie
///   within one region of kImageRegions, and no two segments overlap in
///   either.
/// False with *error ("NAME: what is wrong"), *image then empty.
bool readElfBytes(const uint8_t *data, size_t size, const std::string &name, ElfImage *image, std::string *error);

}  // namespace boardsim
