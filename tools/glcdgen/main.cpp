// glcdgen: writes the built-in font table from its glyph source, or shows
// glyphs of the source as ASCII art so a person can check them.
#include <cstdio>
#include <sstream>
#include <string>

#include "../common/input_file.h"
#include "../common/output_file.h"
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
                 "\n"
                 "SOURCE must be a regular file of text, at most 16 MiB with lines of at\n"
                 "most 65536 bytes. HEADER is written to a temporary file beside it and\n"
                 "renamed over it at the end; an existing HEADER must be a regular file\n"
                 "(a symbolic link, folder, FIFO or device is refused).\n"
                 "\n"
                 "Exit status: 0 done; 1 the source is unreadable (missing, not a regular\n"
                 "file, too large, not text) or wrong, or HEADER or standard output cannot\n"
                 "be written (HEADER is then left as it was); 2 bad usage.\n",
                 GLCDGEN_DEFAULT_SOURCE);
}

int usageError(const std::string &what) {
    std::fprintf(stderr, "glcdgen: %s\n\n", what.c_str());
    usage(stderr);
    return kExitUsage;
}

bool writeOut(const std::string &text) {
    std::string error;
    if (tools::writeStandardOutput(text, error)) return true;
    std::fprintf(stderr, "glcdgen: %s\n", error.c_str());
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    tools::ignoreBrokenPipes();
    std::string source = GLCDGEN_DEFAULT_SOURCE;
    std::string output;
    std::string range;
    bool sourceGiven = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return writeOut("") ? 0 : kExitBadSource;
        }
        if ((arg == "-o" || arg == "--show") && i + 1 < argc) {
            std::string &value = arg == "-o" ? output : range;
            if (!value.empty()) return usageError(arg + " given twice");
            value = argv[++i];
            if (value.empty()) return usageError(arg + (arg == "-o" ? " needs a file name" : " needs a range") + ", got an empty one");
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

    std::string text;
    std::string error;
    if (!tools::readInputFile(source, tools::kTextFileLimit, text, error, false)) {
        std::fprintf(stderr, "glcdgen: %s\n", error.c_str());
        return kExitBadSource;
    }
    std::istringstream in(text);
    glcd::Font font;
    if (!glcd::parseSource(in, source, font, error)) {
        std::fprintf(stderr, "glcdgen: %s\n", error.c_str());
        return kExitBadSource;
    }

    if (!range.empty()) return writeOut(glcd::showGlyphs(font, first, last)) ? 0 : kExitBadSource;
    const std::string header = glcd::emitHeader(font);
    if (output.empty()) return writeOut(header) ? 0 : kExitBadSource;
    if (!tools::writeFileAtomically(output, header, error)) {
        std::fprintf(stderr, "glcdgen: %s\n", error.c_str());
        return kExitBadSource;
    }
    return 0;
}
