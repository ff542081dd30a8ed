// fontconv: a TrueType font at one pixel size and a range of codes, as a
// GFXfont header for the canvas.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/output_file.h"
#include "converter.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void usage(std::FILE *to) {
    std::fprintf(to,
                 "usage: fontconv [-o HEADER] [--note TEXT]... FONTFILE PIXELS FIRST LAST NAME\n"
                 "\n"
                 "Renders the codes FIRST..LAST (0..255, decimal or 0x hex, taken as Unicode\n"
                 "code points) of the TrueType or OpenType font FONTFILE at an em size of\n"
                 "PIXELS (1..255) in FreeType's monochrome mode, and writes a C++ header with\n"
                 "NAMEBitmaps, NAMEGlyphs and the GFXfont NAME to HEADER, or to standard\n"
                 "output without -o. Each --note adds a comment line (a licence pointer, say).\n"
                 "A code the font has no glyph for gets an empty record and a warning.\n"
                 "\n"
                 "\n"
                 "FONTFILE must be a regular file of at most 64 MiB; it is read whole and\n"
                 "checked: a truncated font (a table past the end of the file, a glyph\n"
                 "FreeType cannot load) is refused. HEADER is written to a temporary file\n"
                 "beside it and renamed over it at the end; an existing HEADER must be a\n"
                 "regular file (a symbolic link, folder, FIFO or device is refused).\n"
                 "\n"
                 "Exit status: 0 done; 1 the font cannot be read (missing, not a regular\n"
                 "file, not a font, truncated or damaged), a glyph does not fit the record,\n"
                 "or HEADER or standard output cannot be written (HEADER is then left as it\n"
                 "was); 2 bad usage.\n");
}

bool parseNumber(const std::string &text, int &value) {
    if (text.empty() || text.size() > 8) return false;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);  // 0: decimal, or hex after 0x
    if (*end != '\0' || v < 0 || v > 0xFFFF) return false;
    if (text.size() > 1 && text[0] == '0' && text[1] != 'x' && text[1] != 'X') return false;  // no octal
    value = static_cast<int>(v);
    return true;
}

int usageError(const std::string &what) {
    std::fprintf(stderr, "fontconv: %s\n\n", what.c_str());
    usage(stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
    tools::ignoreBrokenPipes();
    std::string output;
    std::vector<std::string> notes;
    std::vector<std::string> positional;
    bool outputGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                std::fprintf(stderr, "fontconv: cannot write standard output: %s\n", tools::errnoText(errno).c_str());
                return kExitFailed;
            }
            return 0;
        }
        if (arg == "-o" || arg == "--note") {
            if (i + 1 >= argc) return usageError(arg + " needs a value");
            if (arg == "-o" && outputGiven) return usageError("-o given twice");
            if (arg == "-o" && argv[i + 1][0] == '\0') return usageError("-o needs a file name, got an empty one");
            outputGiven = outputGiven || arg == "-o";
            (arg == "-o" ? output : notes.emplace_back()) = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option \"" + arg + "\"");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 5) return usageError("expected FONTFILE PIXELS FIRST LAST NAME");

    fontconv::Request request;
    request.fontPath = positional[0];
    request.name = positional[4];
    if (!parseNumber(positional[1], request.pixelSize)) return usageError("bad PIXELS \"" + positional[1] + "\"");
    if (!parseNumber(positional[2], request.first)) return usageError("bad FIRST \"" + positional[2] + "\"");
    if (!parseNumber(positional[3], request.last)) return usageError("bad LAST \"" + positional[3] + "\"");
    const std::string problem = fontconv::checkRequest(request);
    if (!problem.empty()) return usageError(problem);

    fontconv::Font font;
    std::string error;
    if (!fontconv::convert(request, font, error)) {
        std::fprintf(stderr, "fontconv: %s\n", error.c_str());
        return kExitFailed;
    }
    for (int code : font.missing) {
        std::fprintf(stderr, "fontconv: warning: %s has no glyph for 0x%02X; its record is empty\n",
                     request.fontPath.c_str(), static_cast<unsigned>(code));
    }
    const std::string header = fontconv::emitHeader(font, notes);
    if (output.empty()) {
        if (!tools::writeStandardOutput(header, error)) {
            std::fprintf(stderr, "fontconv: %s\n", error.c_str());
            return kExitFailed;
        }
        return 0;
    }
    if (!tools::writeFileAtomically(output, header, error)) {
        std::fprintf(stderr, "fontconv: %s\n", error.c_str());
        return kExitFailed;
    }
    return 0;
}
