#include "profile/debug_info.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace boardsim {
namespace {

std::string demangle(const std::string &name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : name;
}

// "/a/b/./c/../d" -> "/a/b/d": the same file under one name, as lcov merges
// records by their name.
std::string normalPath(const std::string &path) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i <= path.size()) {
    const size_t j = std::min(path.find('/', i), path.size());
    const std::string name = path.substr(i, j - i);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string &n : names) out += "/" + n;
  return out.empty() ? "/" : out;
}

struct RawSymbol {
  std::string name;
  uint32_t address = 0, size = 0;
  int rank = 0;  // 0 global, 1 weak, 2 local: the lowest names an address
};

// A code section: [begin, end).
struct CodeSection {
  uint32_t begin, end;
};

class ElfFile {
 public:
  explicit ElfFile(const std::string &path) {
    elf_version(EV_CURRENT);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
  }
  ~ElfFile() {
    if (dwarf_) dwarf_end(dwarf_);
    if (elf_) elf_end(elf_);
    if (fd_ >= 0) ::close(fd_);
  }
  ElfFile(const ElfFile &) = delete;
  ElfFile &operator=(const ElfFile &) = delete;
  Elf *elf() const { return elf_; }
  int fd() const { return fd_; }
  Dwarf *dwarf() {
    if (!dwarf_ && elf_) dwarf_ = dwarf_begin_elf(elf_, DWARF_C_READ, nullptr);
    return dwarf_;
  }

 private:
  int fd_ = -1;
  Elf *elf_ = nullptr;
  Dwarf *dwarf_ = nullptr;
};

}  // namespace

bool ImageDebugInfo::read(const std::string &path, std::string *error) {
  *this = ImageDebugInfo{};
  path_ = path;
  ElfFile file(path);
  if (file.fd() < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!file.elf() || elf_kind(file.elf()) != ELF_K_ELF) {
    *error = path + ": not an ELF file (" + elf_errmsg(-1) + ")";
    return false;
  }
  // The code sections bound the functions without a size and keep the line
  // rows of dropped code (address 0, or outside every section) out.
  std::vector<CodeSection> code;
  std::vector<RawSymbol> symbols;
  Elf_Scn *scn = nullptr;
  while ((scn = elf_nextscn(file.elf(), scn)) != nullptr) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh)) continue;
    if ((sh.sh_flags & SHF_ALLOC) && (sh.sh_flags & SHF_EXECINSTR) && sh.sh_size > 0)
      code.push_back(CodeSection{static_cast<uint32_t>(sh.sh_addr), static_cast<uint32_t>(sh.sh_addr + sh.sh_size)});
    if (sh.sh_type != SHT_SYMTAB) continue;
    Elf_Data *data = elf_getdata(scn, nullptr);
    if (!data || sh.sh_entsize == 0) continue;
    const size_t count = sh.sh_size / sh.sh_entsize;
    for (size_t k = 0; k < count; ++k) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(k), &sym) || sym.st_shndx == SHN_UNDEF) continue;
      const char *name = elf_strptr(file.elf(), sh.sh_link, sym.st_name);
      if (!name || !*name) continue;
      const int type = GELF_ST_TYPE(sym.st_info), bind = GELF_ST_BIND(sym.st_info);
      const uint32_t address = static_cast<uint32_t>(sym.st_value) & ~1u;
      // The mapping symbols of the ARM ELF ABI: $t starts Thumb code, $d data.
      if (name[0] == '$' && (name[1] == 't' || name[1] == 'd') && (name[2] == '\0' || name[2] == '.')) {
        mapping_.emplace_back(address, name[1] == 'd');
        continue;
      }
      if (type != STT_FUNC) continue;
      symbols.push_back(RawSymbol{name, address, static_cast<uint32_t>(sym.st_size),
                                  bind == STB_GLOBAL ? 0
                                  : bind == STB_WEAK ? 1
                                                     : 2});
    }
  }
  std::sort(mapping_.begin(), mapping_.end());
  std::sort(code.begin(), code.end(), [](const CodeSection &a, const CodeSection &b) { return a.begin < b.begin; });
  std::sort(symbols.begin(), symbols.end(), [](const RawSymbol &a, const RawSymbol &b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.rank != b.rank) return a.rank < b.rank;
    if ((a.size == 0) != (b.size == 0)) return a.size != 0;
    return a.name < b.name;
  });
  auto sectionEnd = [&](uint32_t address) -> uint32_t {
    for (const CodeSection &c : code)
      if (address >= c.begin && address < c.end) return c.end;
    return address;
  };
  for (size_t k = 0; k < symbols.size(); ++k) {
    const RawSymbol &s = symbols[k];
    if (!functions_.empty() && functions_.back().begin == s.address) continue;  // an alias
    uint32_t next = sectionEnd(s.address);
    for (size_t n = k + 1; n < symbols.size(); ++n)
      if (symbols[n].address > s.address) {
        next = std::min(next, symbols[n].address);
        break;
      }
    uint32_t end = s.size ? s.address + s.size : next;
    if (end <= s.address) end = s.address + 2;  // at least its first instruction
    if (!functions_.empty() && functions_.back().end > s.address) functions_.back().end = s.address;
    functions_.push_back(ImageFunction{demangle(s.name), s.name, s.address, end});
  }

  // The line table of every compilation unit.
  Dwarf *dw = file.dwarf();
  if (!dw) return true;
  std::map<std::string, uint32_t> file_index;
  auto inCode = [&](uint32_t address) {
    for (const CodeSection &c : code)
      if (address >= c.begin && address < c.end) return true;
    return false;
  };
  Dwarf_Off offset = 0, next_offset = 0;
  size_t header_size = 0;
  while (dwarf_nextcu(dw, offset, &next_offset, &header_size, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die cu;
    const Dwarf_Off die_offset = offset + header_size;
    offset = next_offset;
    if (!dwarf_offdie(dw, die_offset, &cu)) continue;
    Dwarf_Attribute attr;
    const char *comp_dir = dwarf_formstring(dwarf_attr(&cu, DW_AT_comp_dir, &attr));
    Dwarf_Lines *table = nullptr;
    size_t count = 0;
    if (dwarf_getsrclines(&cu, &table, &count) != 0) continue;
    for (size_t k = 0; k + 1 < count; ++k) {
      Dwarf_Line *row = dwarf_onesrcline(table, k), *after = dwarf_onesrcline(table, k + 1);
      Dwarf_Addr a = 0, b = 0;
      int line = 0;
      bool end_sequence = false;
      if (!row || !after || dwarf_lineaddr(row, &a) != 0 || dwarf_lineaddr(after, &b) != 0 ||
          dwarf_lineno(row, &line) != 0 || dwarf_lineendsequence(row, &end_sequence) != 0)
        continue;
      if (end_sequence || b <= a || line <= 0 || !inCode(static_cast<uint32_t>(a))) continue;
      const char *name = dwarf_linesrc(row, nullptr, nullptr);
      if (!name) continue;
      std::string source = name;
      if (source.empty() || source[0] != '/') source = std::string(comp_dir ? comp_dir : "") + "/" + source;
      source = normalPath(source);
      auto it = file_index.find(source);
      if (it == file_index.end()) {
        it = file_index.emplace(source, static_cast<uint32_t>(files_.size())).first;
        files_.push_back(source);
      }
      lines_.push_back(
          ImageLineRange{static_cast<uint32_t>(a), static_cast<uint32_t>(b), it->second, static_cast<uint32_t>(line)});
    }
  }
  std::sort(lines_.begin(), lines_.end(),
            [](const ImageLineRange &x, const ImageLineRange &y) { return x.begin < y.begin; });
  // Overlapping rows (a sequence repeated by two units): the first keeps
  // its bytes.
  std::vector<ImageLineRange> kept;
  for (const ImageLineRange &r : lines_) {
    if (!kept.empty() && r.begin < kept.back().end) continue;
    kept.push_back(r);
  }
  lines_ = std::move(kept);
  return true;
}

int ImageDebugInfo::functionAt(uint32_t address) const {
  auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                             [](uint32_t a, const ImageFunction &f) { return a < f.begin; });
  if (it == functions_.begin()) return -1;
  --it;
  return address < it->end ? static_cast<int>(it - functions_.begin()) : -1;
}

const ImageLineRange *ImageDebugInfo::lineAt(uint32_t address) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), address,
                             [](uint32_t a, const ImageLineRange &r) { return a < r.begin; });
  if (it == lines_.begin()) return nullptr;
  --it;
  return address < it->end ? &*it : nullptr;
}

bool ImageDebugInfo::isData(uint32_t address) const {
  auto it = std::upper_bound(mapping_.begin(), mapping_.end(), std::make_pair(address, true));
  if (it == mapping_.begin()) return false;
  return std::prev(it)->second;
}

}  // namespace boardsim
