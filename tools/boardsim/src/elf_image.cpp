// The ELF reader: the 32-bit little-endian format read field by field from
// the file's bytes (no host structure is laid over them), every field
// checked before use.
#include "elf_image.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "../../common/input_file.h"
#include "memory_map.h"

namespace boardsim {
namespace {

constexpr size_t kEhdrSize = 52, kPhdrSize = 32, kShdrSize = 40, kSymSize = 16;

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
  return buf;
}

struct Section {
  uint32_t name = 0, type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0, entsize = 0;
};

// A run of addresses a segment occupies, for the overlap check.
struct Span {
  uint64_t start, end;  // flash alias folded onto flash
  size_t segment;
};

class Parser {
 public:
  Parser(const uint8_t *data, size_t size, const std::string &name, ElfImage *image, std::string *error)
      : data_(data), size_(size), name_(name), image_(image), error_(error) {}

  bool parse() {
    if (size_ < kEhdrSize || std::memcmp(data_, ELFMAG, SELFMAG) != 0)
      return fail("not an ELF file (no ELF header)");
    auto foreign = [&](const std::string &what) { return fail("not a 32-bit little-endian ARM image (" + what + ")"); };
    if (data_[EI_CLASS] != ELFCLASS32)
      return foreign(data_[EI_CLASS] == ELFCLASS64 ? "a 64-bit ELF file"
                                                   : "ELF class " + std::to_string(data_[EI_CLASS]));
    if (data_[EI_DATA] != ELFDATA2LSB)
      return foreign(data_[EI_DATA] == ELFDATA2MSB ? "a big-endian ELF file"
                                                   : "ELF byte order " + std::to_string(data_[EI_DATA]));
    if (data_[EI_VERSION] != EV_CURRENT) return fail("an ELF file of unknown version " + std::to_string(data_[EI_VERSION]));
    const uint16_t type = u16(16), machine = u16(18);
    if (machine != EM_ARM) return foreign("made for ELF machine " + std::to_string(machine));
    if (type == ET_REL)
      return fail("a relocatable object (ET_REL, as the compiler writes it with -c), not a linked executable");
    if (type == ET_DYN)
      return fail("a shared object or position-independent executable (ET_DYN), not an executable linked "
                  "at fixed addresses (ET_EXEC)");
    if (type != ET_EXEC) return fail("of ELF type " + std::to_string(type) + ", not an executable (ET_EXEC)");
    return readSections() && readSymbols() && readSegments();
  }

 private:
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(data_[at] | data_[at + 1] << 8); }
  uint32_t u32(size_t at) const {
    return static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
           static_cast<uint32_t>(data_[at + 2]) << 16 | static_cast<uint32_t>(data_[at + 3]) << 24;
  }
  bool fits(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  bool fail(const std::string &why) {
    *error_ = name_ + ": " + why;
    *image_ = ElfImage{};
    return false;
  }
  std::string fileSize() const { return "the file has " + std::to_string(size_) + " bytes"; }

  // A NUL-terminated name at offset within a string table; false when it
  // lies outside the table or does not end within it.
  bool nameAt(const Section &table, uint32_t offset, std::string *out) const {
    if (offset >= table.size) return false;
    const uint8_t *start = data_ + table.offset + offset;
    const void *end = std::memchr(start, 0, table.size - offset);
    if (!end) return false;
    out->assign(reinterpret_cast<const char *>(start), static_cast<const uint8_t *>(end) - start);
    return true;
  }

  std::string sectionName(size_t i) const {
    // Names come from the file: shown escaped, as any input in a message.
    return names_[i].empty() ? "section " + std::to_string(i)
                             : "section " + std::to_string(i) + " (" + tools::printable(names_[i]) + ")";
  }

  bool readSections() {
    const uint32_t shoff = u32(32);
    const uint16_t shentsize = u16(46), shnum = u16(48);
    uint32_t names_index = u16(50);
    if (shoff == 0) {
      if (shnum != 0)
        return fail("the ELF header announces " + std::to_string(shnum) + " section headers at offset 0");
      return true;  // no section headers: no symbols, no section names
    }
    if (shentsize != kShdrSize)
      return fail("section header entries of " + std::to_string(shentsize) + " bytes (" + std::to_string(kShdrSize) +
                  " expected)");
    if (!fits(shoff, kShdrSize))
      return fail("the section header table at offset " + std::to_string(shoff) + " lies past the end of the file (" +
                  fileSize() + ")");
    uint64_t count = shnum;
    if (count == 0) count = u32(shoff + 20);                 // extended numbering: sh_size of section 0
    if (names_index == SHN_XINDEX) names_index = u32(shoff + 24);  // and sh_link of section 0
    if (!fits(shoff, count * kShdrSize))
      return fail("the section header table (" + std::to_string(count) + " entries at offset " +
                  std::to_string(shoff) + ") runs past the end of the file (" + fileSize() + ")");
    sections_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const size_t at = shoff + i * kShdrSize;
      Section &s = sections_[i];
      s.name = u32(at);
      s.type = u32(at + 4);
      s.flags = u32(at + 8);
      s.addr = u32(at + 12);
      s.offset = u32(at + 16);
      s.size = u32(at + 20);
      s.link = u32(at + 24);
      s.entsize = u32(at + 36);
    }
    names_.assign(count, "");
    if (names_index != SHN_UNDEF) {
      if (names_index >= count)
        return fail("the section name table index " + std::to_string(names_index) + " is out of range (" +
                    std::to_string(count) + " sections)");
      const Section &names = sections_[names_index];
      if (names.type != SHT_STRTAB)
        return fail("the section name table (section " + std::to_string(names_index) + ") is not a string table");
      if (!fits(names.offset, names.size))
        return fail("the section name table (section " + std::to_string(names_index) +
                    ") runs past the end of the file (" + fileSize() + ")");
      for (size_t i = 1; i < count; ++i)
        if (!nameAt(names, sections_[i].name, &names_[i]))
          return fail("the name of section " + std::to_string(i) + " lies outside the section name table");
    }
    for (size_t i = 1; i < count; ++i) {
      const Section &s = sections_[i];
      if (s.type != SHT_NOBITS && s.type != SHT_NULL && !fits(s.offset, s.size))
        return fail(sectionName(i) + " (offset " + std::to_string(s.offset) + ", " + std::to_string(s.size) +
                    " bytes) runs past the end of the file (" + fileSize() + ")");
      if ((s.flags & SHF_ALLOC) && !names_[i].empty())
        image_->sections[names_[i]] = ElfSymbol{s.addr, s.size, SymbolInfo::Other};
    }
    return true;
  }

  bool readSymbols() {
    for (size_t i = 1; i < sections_.size(); ++i) {
      const Section &s = sections_[i];
      if (s.type != SHT_SYMTAB) continue;
      if (s.entsize != kSymSize)
        return fail("the symbol table " + sectionName(i) + " has entries of " + std::to_string(s.entsize) +
                    " bytes (" + std::to_string(kSymSize) + " expected)");
      if (s.size % kSymSize != 0)
        return fail("the symbol table " + sectionName(i) + " holds " + std::to_string(s.size) +
                    " bytes, not a whole number of entries");
      if (s.link == 0 || s.link >= sections_.size() || sections_[s.link].type != SHT_STRTAB)
        return fail("the symbol table " + sectionName(i) + " links to section " + std::to_string(s.link) +
                    ", which is not a string table");
      const Section &strings = sections_[s.link];
      for (size_t k = 1; k < s.size / kSymSize; ++k) {
        const size_t at = s.offset + k * kSymSize;
        const uint32_t name_offset = u32(at), value = u32(at + 4), size = u32(at + 8);
        const uint8_t info = data_[at + 12];
        const uint16_t shndx = u16(at + 14);
        if (name_offset == 0) continue;
        std::string name;
        if (!nameAt(strings, name_offset, &name))
          return fail("the name of symbol " + std::to_string(k) + " of " + sectionName(i) +
                      " lies outside its string table");
        const int type = ELF32_ST_TYPE(info);
        if (name.empty() || type == STT_SECTION || type == STT_FILE || shndx == SHN_UNDEF) continue;
        ElfSymbol sym;
        sym.address = value;
        sym.size = size;
        if (type == STT_FUNC) {
          sym.kind = SymbolInfo::Function;
          sym.address &= ~1u;
        } else if (type == STT_OBJECT || type == STT_COMMON || type == STT_TLS) {
          sym.kind = SymbolInfo::Object;
        }
        // A global definition wins over a local one of the same name.
        auto it = image_->symbols.find(name);
        if (it == image_->symbols.end() || ELF32_ST_BIND(info) == STB_GLOBAL) image_->symbols[name] = sym;
      }
    }
    return true;
  }

  // The region [address, address + length) lies in, as "" or why not.
  static std::string placement(uint64_t address, uint64_t length, uint64_t *folded) {
    for (const MemoryRegion &r : kImageRegions) {
      if (address < r.base || address >= uint64_t{r.base} + r.size) continue;
      if (address + length > uint64_t{r.base} + r.size)
        return "run past the end of " + std::string(r.name) + " at " + hex(uint64_t{r.base} + r.size);
      *folded = address - r.base + r.alias_of;
      return "";
    }
    return "lie outside flash (" + hex(kFlashBase) + "-" + hex(kFlashBase + kFlashSize - 1) + "), SRAM (" +
           hex(kSramBase) + "-" + hex(kSramBase + kSramSize - 1) + ") and CCM RAM (" + hex(kCcmBase) + "-" +
           hex(kCcmBase + kCcmSize - 1) + ")";
  }

  bool noOverlap(std::vector<Span> spans, const char *what) {
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    for (size_t i = 1; i < spans.size(); ++i)
      if (spans[i].start < spans[i - 1].end) {
        const size_t a = std::min(spans[i - 1].segment, spans[i].segment);
        const size_t b = std::max(spans[i - 1].segment, spans[i].segment);
        return fail("segments " + std::to_string(a) + " and " + std::to_string(b) + " overlap: both " + what + " " +
                    hex(spans[i].start));
      }
    return true;
  }

  bool readSegments() {
    const uint32_t phoff = u32(28);
    const uint16_t phentsize = u16(42), phnum = u16(44);
    if (phnum == 0) return fail("no program headers: nothing to load");
    if (phnum == PN_XNUM) return fail("more program headers than the ELF header can count");
    if (phentsize != kPhdrSize)
      return fail("program header entries of " + std::to_string(phentsize) + " bytes (" + std::to_string(kPhdrSize) +
                  " expected)");
    if (!fits(phoff, uint64_t{phnum} * kPhdrSize))
      return fail("the program header table (" + std::to_string(phnum) + " entries at offset " +
                  std::to_string(phoff) + ") runs past the end of the file (" + fileSize() + ")");
    std::vector<Span> loads, runs;
    for (size_t i = 0; i < phnum; ++i) {
      const size_t at = phoff + i * kPhdrSize;
      const uint32_t type = u32(at), offset = u32(at + 4), vaddr = u32(at + 8), paddr = u32(at + 12);
      const uint32_t filesz = u32(at + 16), memsz = u32(at + 20);
      if (type != PT_LOAD || (filesz == 0 && memsz == 0)) continue;
      const std::string seg = "segment " + std::to_string(i);
      if (filesz > memsz)
        return fail(seg + ": its " + std::to_string(filesz) + " bytes in the file exceed its memory size of " +
                    std::to_string(memsz));
      if (!fits(offset, filesz))
        return fail(seg + ": its bytes (" + std::to_string(filesz) + " at offset " + std::to_string(offset) +
                    ") run past the end of the file (" + fileSize() + ")");
      uint64_t folded = 0;
      if (filesz > 0) {
        const std::string why = placement(paddr, filesz, &folded);
        if (!why.empty())
          return fail(seg + ": its " + std::to_string(filesz) + " bytes loaded at " + hex(paddr) + " " + why);
        loads.push_back(Span{folded, folded + filesz, i});
        ElfSegment s;
        s.address = paddr;
        s.bytes.assign(data_ + offset, data_ + offset + filesz);
        image_->segments.push_back(std::move(s));
      }
      const std::string why = placement(vaddr, memsz, &folded);
      if (!why.empty())
        return fail(seg + ": its " + std::to_string(memsz) + " bytes of memory at " + hex(vaddr) + " " + why);
      runs.push_back(Span{folded, folded + memsz, i});
    }
    if (image_->segments.empty()) return fail("no loadable segment with contents");
    return noOverlap(loads, "load bytes at") && noOverlap(runs, "occupy the memory at");
  }

  const uint8_t *data_;
  size_t size_;
  const std::string &name_;
  ElfImage *image_;
  std::string *error_;
  std::vector<Section> sections_;
  std::vector<std::string> names_;
};

}  // namespace

bool readElfBytes(const uint8_t *data, size_t size, const std::string &name, ElfImage *image, std::string *error) {
  *image = ElfImage{};
  std::string ignored;
  return Parser(data, size, name, image, error ? error : &ignored).parse();
}

bool readElf(const std::string &path, ElfImage *image, std::string *error) {
  *image = ElfImage{};
  std::string bytes, why;
  if (!tools::readInputFile(path, kMaxImageBytes, bytes, why, false)) {
    if (error) *error = why;
    return false;
  }
  return readElfBytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), path, image, error);
}

}  // namespace boardsim
