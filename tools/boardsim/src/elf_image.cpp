#include "elf_image.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <memory>

namespace boardsim {
namespace {

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) close(fd);
  }
};

struct ElfCloser {
  void operator()(Elf *e) const { elf_end(e); }
};

bool fail(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

bool readSegments(Elf *elf, ElfImage *image, std::string *error) {
  size_t count = 0;
  if (elf_getphdrnum(elf, &count) != 0) return fail(error, "no program headers");
  size_t file_size = 0;
  char *raw = elf_rawfile(elf, &file_size);
  if (!raw) return fail(error, "cannot read the file contents");
  for (size_t i = 0; i < count; ++i) {
    GElf_Phdr ph;
    if (!gelf_getphdr(elf, static_cast<int>(i), &ph)) return fail(error, "bad program header");
    if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
    if (ph.p_offset > file_size || ph.p_filesz > file_size - ph.p_offset)
      return fail(error, "program header points outside the file");
    ElfSegment seg;
    seg.address = static_cast<uint32_t>(ph.p_paddr);
    seg.bytes.assign(raw + ph.p_offset, raw + ph.p_offset + ph.p_filesz);
    image->segments.push_back(std::move(seg));
  }
  if (image->segments.empty()) return fail(error, "no loadable segment");
  return true;
}

void readSections(Elf *elf, ElfImage *image) {
  size_t names = 0;
  if (elf_getshdrstrndx(elf, &names) != 0) return;
  Elf_Scn *scn = nullptr;
  while ((scn = elf_nextscn(elf, scn)) != nullptr) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh) || !(sh.sh_flags & SHF_ALLOC)) continue;
    const char *name = elf_strptr(elf, names, sh.sh_name);
    if (name && *name)
      image->sections[name] = ElfSymbol{static_cast<uint32_t>(sh.sh_addr), static_cast<uint32_t>(sh.sh_size)};
  }
}

void readSymbols(Elf *elf, ElfImage *image) {
  Elf_Scn *scn = nullptr;
  while ((scn = elf_nextscn(elf, scn)) != nullptr) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB || sh.sh_entsize == 0) continue;
    Elf_Data *data = elf_getdata(scn, nullptr);
    if (!data) continue;
    const size_t n = sh.sh_size / sh.sh_entsize;
    for (size_t i = 0; i < n; ++i) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(i), &sym)) continue;
      const char *name = elf_strptr(elf, sh.sh_link, sym.st_name);
      if (!name || !*name) continue;
      const int type = GELF_ST_TYPE(sym.st_info);
      if (type == STT_SECTION || type == STT_FILE) continue;
      ElfSymbol s;
      s.address = static_cast<uint32_t>(sym.st_value);
      if (type == STT_FUNC) s.address &= ~1u;
      s.size = static_cast<uint32_t>(sym.st_size);
      // A global definition wins over a local one of the same name.
      auto it = image->symbols.find(name);
      if (it == image->symbols.end() || GELF_ST_BIND(sym.st_info) == STB_GLOBAL)
        image->symbols[name] = s;
    }
  }
}

}  // namespace

bool readElf(const std::string &path, ElfImage *image, std::string *error) {
  *image = ElfImage{};
  if (elf_version(EV_CURRENT) == EV_NONE) return fail(error, "libelf is unusable");
  FileCloser file{open(path.c_str(), O_RDONLY)};
  if (file.fd < 0) return fail(error, "cannot open " + path);
  std::unique_ptr<Elf, ElfCloser> elf(elf_begin(file.fd, ELF_C_READ, nullptr));
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) return fail(error, path + " is not an ELF file");
  GElf_Ehdr eh;
  if (!gelf_getehdr(elf.get(), &eh)) return fail(error, path + ": bad ELF header");
  if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_machine != EM_ARM)
    return fail(error, path + " is not a 32-bit little-endian ARM image");
  if (!readSegments(elf.get(), image, error)) {
    if (error) *error = path + ": " + *error;
    return false;
  }
  readSymbols(elf.get(), image);
  readSections(elf.get(), image);
  return true;
}

}  // namespace boardsim
