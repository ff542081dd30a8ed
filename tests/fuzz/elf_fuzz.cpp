// The simulator's ELF reader on any bytes: refused with a printable message
// naming the file, or read into segments that lie within the board's
// memories without overlapping and come from the input's own bytes (two
// segments may share bytes of the file, as the format allows).
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "elf_image.h"
#include "memory_map.h"
#include "sim_fuzz_checks.h"

using namespace boardsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ElfImage image;
    std::string error;
    if (!readElfBytes(data, size, "image.elf", &image, &error)) {
        checkMessage(error, "image.elf: ");
        if (!image.segments.empty() || !image.symbols.empty()) fuzzFail("refused, yet something kept", error);
        return 0;
    }
    if (image.segments.empty()) fuzzFail("accepted without a segment", "");
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const ElfSegment &s : image.segments) {
        if (s.bytes.empty()) fuzzFail("empty segment kept", "");
        // Segments may share bytes of the file, but every byte is the file's.
        if (std::search(data, data + size, s.bytes.begin(), s.bytes.end()) == data + size)
            fuzzFail("segment bytes not from the input", "");
        bool inside = false;
        for (const MemoryRegion &r : kImageRegions) {
            if (s.address >= r.base && uint64_t{s.address} + s.bytes.size() <= uint64_t{r.base} + r.size) {
                inside = true;
                const uint64_t start = uint64_t{s.address} - r.base + r.alias_of;
                spans.emplace_back(start, start + s.bytes.size());
            }
        }
        if (!inside) fuzzFail("segment outside the memories", "");
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) fuzzFail("overlapping segments accepted", "");
    for (const auto &[name, sym] : image.symbols)
        if (name.empty() || (sym.kind == SymbolInfo::Function && (sym.address & 1u))) fuzzFail("bad symbol", name);
    return 0;
}
