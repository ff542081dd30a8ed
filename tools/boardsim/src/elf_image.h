// Reading an ARM ELF executable: its loadable bytes by physical (load)
// address, as a flash programmer writes them, and its symbol table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace boardsim {

struct ElfSegment {
  uint32_t address = 0;  // load address
  std::vector<uint8_t> bytes;
};

struct ElfSymbol {
  uint32_t address = 0;  // Thumb bit removed for functions
  uint32_t size = 0;
};

struct ElfImage {
  std::vector<ElfSegment> segments;
  std::map<std::string, ElfSymbol> symbols;
  std::map<std::string, ElfSymbol> sections;  // allocated sections: address, size
};

/// Reads the image; false with a readable *error on anything but a 32-bit
/// little-endian ARM executable.
bool readElf(const std::string &path, ElfImage *image, std::string *error);

}  // namespace boardsim
