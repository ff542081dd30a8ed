#include "glyph_source.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "../common/input_file.h"

namespace glcd {
namespace {

bool parseCode(const std::string &text, int &code) {
    if (text.empty()) return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 4) return false;  // keeps strtol far from overflow
    for (char ch : digits) {
        const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(ch)) != 0
                            : (ch >= '0' && ch <= '9');
        if (!ok) return false;
    }
    const long value = std::strtol(digits.c_str(), nullptr, hex ? 16 : 10);
    if (value < 0 || value >= kCodes) return false;
    code = static_cast<int>(value);
    return true;
}

// Names end up in "//" comments of the generated header, where a backslash at
// the end would splice the next line into the comment, so backslashes and
// control characters are refused outright.
bool nameIsSafe(const std::string &name, std::string &why) {
    for (char ch : name) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            why = "a name may not contain a backslash (spell it out)";
            return false;
        }
        if (u < 0x20 || u == 0x7F) {
            why = "a name may not contain control characters";
            return false;
        }
    }
    return true;
}

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string hexByte(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
    return buf;
}

}  // namespace

bool parseSource(std::istream &in, const std::string &origin, Font &font, std::string &error) {
    std::array<int, kCodes> definedAt{};  // source line of each code's header, 0 = not yet
    std::string raw;
    int lineNo = 0;
    int code = -1;     // code of the block being read, -1 between blocks
    int row = 0;       // rows of that block read so far
    int headerLine = 0;

    auto fail = [&](int line, const std::string &what) {
        error = origin + ":" + std::to_string(line) + ": " + what;
        return false;
    };

    tools::TextLines lines(in);
    while (lines.next(raw)) {
        lineNo = lines.number();
        const std::string line = trimRight(raw);
        if (code >= 0) {
            if (line.size() != kColumns || line.find_first_not_of("#.") != std::string::npos) {
                return fail(lineNo, "glyph " + std::to_string(code) + ": row " + std::to_string(row) +
                                        " must be 5 characters of '#' and '.', found \"" + tools::printable(line) + "\"");
            }
            for (int col = 0; col < kColumns; ++col) {
                if (line[col] == '#') font[code].columns[col] |= static_cast<uint8_t>(1u << row);
            }
            if (++row == kRows) code = -1;
            continue;
        }
        if (line.empty() || line[0] == ';') continue;

        const std::size_t space = line.find_first_of(" \t");
        const std::string codeText = line.substr(0, space);
        const std::size_t nameStart =
            space == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", space);
        int parsed = 0;
        if (!parseCode(codeText, parsed)) {
            return fail(lineNo, "expected a glyph header \"<code 0..255> <name>\", found \"" + tools::printable(line) + "\"");
        }
        if (nameStart == std::string::npos) return fail(lineNo, "glyph " + codeText + " has no name");
        const std::string name = line.substr(nameStart);
        std::string why;
        if (!nameIsSafe(name, why)) return fail(lineNo, why);
        if (definedAt[parsed] != 0) {
            return fail(lineNo, "glyph " + std::to_string(parsed) + " is already defined at line " +
                                    std::to_string(definedAt[parsed]));
        }
        definedAt[parsed] = lineNo;
        font[parsed] = Glyph{name, {}};
        code = parsed;
        row = 0;
        headerLine = lineNo;
    }
    if (!lines.error().empty()) return fail(lines.number(), lines.error().substr(lines.error().find(": ") + 2));
    if (code >= 0) {
        return fail(headerLine, "glyph " + std::to_string(code) + " has " + std::to_string(row) +
                                    " rows, it needs 8");
    }

    std::string missing;
    int missingCount = 0;
    for (int c = 0; c < kCodes; ++c) {
        if (definedAt[c] != 0) continue;
        if (++missingCount <= 8) missing += (missing.empty() ? "" : ", ") + std::to_string(c);
    }
    if (missingCount > 0) {
        if (missingCount > 8) missing += ", ...";
        error = origin + ": codes without a glyph (" + std::to_string(missingCount) + "): " + missing;
        return false;
    }
    return true;
}

std::string emitHeader(const Font &font) {
    std::ostringstream out;
    out << "// The built-in 5x7 font of the canvas: 256 glyphs of five column bytes,\n"
           "// left column first; bit 0 of a column byte is the top row, bit 7 the\n"
           "// bottom (descender) row. The canvas adds the blank sixth column.\n"
           "//\n"
           "// Generated by tools/glcdgen from glcdfont.glyphs, where each glyph is drawn\n"
           "// as a block of '#' and '.'. Mend a glyph there and regenerate (make fonts):\n"
           "// an edit made here is lost on the next run.\n"
           "#ifndef FONT5X7_H\n"
           "#define FONT5X7_H\n"
           "\n"
           "static const unsigned char font["
        << kCodes * kColumns << "] = {\n";
    for (int c = 0; c < kCodes; ++c) {
        out << "   ";
        for (uint8_t column : font[c].columns) out << ' ' << hexByte(column) << ',';
        out << "  // " << hexByte(static_cast<unsigned>(c)) << ' ';
        char dec[8];
        std::snprintf(dec, sizeof dec, "%3d", c);
        out << dec << ' ' << font[c].name << '\n';
    }
    out << "};\n"
           "\n"
           "#endif  // FONT5X7_H\n";
    return out.str();
}

std::string showGlyphs(const Font &font, int first, int last) {
    constexpr int kPerBand = 8;
    std::ostringstream out;
    for (int bandStart = first; bandStart <= last; bandStart += kPerBand) {
        const int bandEnd = bandStart + kPerBand - 1 < last ? bandStart + kPerBand - 1 : last;
        std::string header;
        for (int c = bandStart; c <= bandEnd; ++c) {
            char cell[16];
            std::snprintf(cell, sizeof cell, "%-8d", c);
            header += cell;
        }
        out << trimRight(header) << '\n';
        for (int row = 0; row < kRows; ++row) {
            std::string line;
            for (int c = bandStart; c <= bandEnd; ++c) {
                for (uint8_t column : font[c].columns) line += (column >> row) & 1u ? '#' : '.';
                line += "   ";
            }
            out << trimRight(line) << '\n';
        }
        for (int c = bandStart; c <= bandEnd; ++c) out << "  " << c << ' ' << font[c].name << '\n';
        out << '\n';
    }
    return out.str();
}

bool parseRange(const std::string &text, int &first, int &last) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!parseCode(text, first)) return false;
        last = first;
        return true;
    }
    return parseCode(text.substr(0, dash), first) && parseCode(text.substr(dash + 1), last) &&
           first <= last;
}

}  // namespace glcd
