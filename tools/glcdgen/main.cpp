// glcdgen: writes the built-in font table from its glyph source, or shows
// glyphs of the source as ASCII art so a person can check them.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "../common/atomic_write.h"
#include "glyph_source.h"

namespace {

constexpr int kExitBadSource = 1;
constexpr int kExitUsage = 2;

void usage(std::FILE *to) {
    std::fprintf(to,
                 "usage: glcdgen [-o HEADER] [SOURCE]\n"
                 "       glcdgen --show FIRST[-LAST] [SOURCE]\n"
                 "\n"
                 "Reads the glyph source of the built-in 5x7 font (default: %s)\n"
                 "and writes the font table header to HEADER, or to standard output\n"
                 "without -o. With --show it prints the glyphs FIRST..LAST (codes 0..255,\n"
                 "decimal or 0x hex) as ASCII art instead.\n"
                 "\n"
                 "Exit status: 0 done; 1 the source is unreadable or wrong, or HEADER\n"
                 "cannot be written (HEADER is then left as it was); 2 bad usage.\n",
                 GLCDGEN_DEFAULT_SOURCE);
}

int usageError(const std::string &what) {
    std::fprintf(stderr, "glcdgen: %s\n\n", what.c_str());
    usage(stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
    std::string source = GLCDGEN_DEFAULT_SOURCE;
    std::string output;
    std::string range;
    bool sourceGiven = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        }
        if ((arg == "-o" || arg == "--show") && i + 1 < argc) {
            (arg == "-o" ? output : range) = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && !sourceGiven) {
            source = arg;
            sourceGiven = true;
        } else {
            return usageError("unexpected argument \"" + arg + "\"");
        }
    }
    if (!range.empty() && !output.empty()) return usageError("--show and -o exclude each other");
    int first = 0;
    int last = 0;
    if (!range.empty() && !glcd::parseRange(range, first, last)) {
        return usageError("bad range \"" + range + "\": want FIRST or FIRST-LAST within 0..255, FIRST <= LAST");
    }

    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "glcdgen: cannot read %s\n", source.c_str());
        return kExitBadSource;
    }
    glcd::Font font;
    std::string error;
    if (!glcd::parseSource(in, source, font, error)) {
        std::fprintf(stderr, "glcdgen: %s\n", error.c_str());
        return kExitBadSource;
    }

    if (!range.empty()) {
        std::cout << glcd::showGlyphs(font, first, last);
        return 0;
    }
    const std::string header = glcd::emitHeader(font);
    if (output.empty()) {
        std::cout << header;
        return 0;
    }
    if (!tools::writeFileAtomically(output, header, error)) {
        std::fprintf(stderr, "glcdgen: %s\n", error.c_str());
        return kExitBadSource;
    }
    return 0;
}
