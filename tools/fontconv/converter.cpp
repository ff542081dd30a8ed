#include "converter.h"

#include <cctype>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <type_traits>

#include "../common/input_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

namespace fontconv {
namespace {

struct LibraryCloser {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryCloser>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

// 26.6 fixed point to whole pixels, rounding half up.
long roundPixels(FT_Pos value) { return (value + 32) >> 6; }

std::string hexCode(int code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(code));
    return buf;
}

// Text from the font file goes into "//" comments: only printable ASCII
// survives, and a backslash (which could splice the next line into the
// comment) becomes a slash.
std::string commentSafe(const std::string &text) {
    std::string out;
    for (char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            out += '/';
        } else if (u == '\n') {
            out += '\n';
        } else if (u >= 0x20 && u < 0x7F) {
            out += ch;
        } else if (u == '\t' || u == '\r') {
            out += ' ';
        } else {
            out += '?';
        }
    }
    return out;
}

// The copyright entry of the name table, preferring the Windows Unicode
// record (UTF-16BE) and falling back to the Macintosh Roman one.
std::string copyrightOf(FT_Face face) {
    std::string mac;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != TT_NAME_ID_COPYRIGHT) continue;
        if (name.platform_id == TT_PLATFORM_MICROSOFT && name.encoding_id == TT_MS_ID_UNICODE_CS) {
            std::string text;
            for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
                const unsigned unit = (name.string[k] << 8) | name.string[k + 1];
                text += unit < 0x80 ? static_cast<char>(unit) : '?';
            }
            return text;
        }
        if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN && mac.empty()) {
            mac.assign(reinterpret_cast<const char *>(name.string), name.string_len);
        }
    }
    return mac;
}

bool fits(long value, long low, long high) { return value >= low && value <= high; }

uint32_t bigEndian32(const std::string &bytes, std::size_t at) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// FreeType drops a table of an sfnt font (TrueType, OpenType, a collection)
// that runs past the end of the file and may then render glyphs differently
// without an error, so the table directory is checked here: why the font is
// incomplete, or "" (also for fonts that are not sfnt, left to FreeType).
std::string sfntTableProblem(const std::string &bytes) {
    if (bytes.size() < 12) return "";
    std::size_t dir = 0;
    const uint32_t version = bigEndian32(bytes, 0);
    if (version == 0x74746366u) {  // 'ttcf': the first face's directory
        if (bytes.size() < 16) return "its collection header runs past the end of the file";
        dir = bigEndian32(bytes, 12);
        if (dir > bytes.size() - 12) return "its collection header points past the end of the file";
    } else if (version != 0x00010000u && version != 0x4F54544Fu && version != 0x74727565u) {
        return "";  // 1.0, 'OTTO', 'true': sfnt; anything else is not
    }
    const std::size_t tables = static_cast<unsigned char>(bytes[dir + 4]) << 8 | static_cast<unsigned char>(bytes[dir + 5]);
    if (dir + 12 + 16 * tables > bytes.size()) return "its table directory runs past the end of the file";
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t at = dir + 12 + 16 * i;
        const uint32_t offset = bigEndian32(bytes, at + 8), length = bigEndian32(bytes, at + 12);
        if (offset > bytes.size() || length > bytes.size() - offset) {
            std::string tag = commentSafe(bytes.substr(at, 4));
            return "its '" + tag + "' table (" + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                   ") runs past the end of the file (" + std::to_string(bytes.size()) + " bytes)";
        }
    }
    return "";
}

}  // namespace

std::vector<uint8_t> packBits(const Pixels &pixels) {
    std::vector<uint8_t> out;
    int bit = 0;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x, ++bit) {
            if (bit % 8 == 0) out.push_back(0);
            if (pixels.at(x, y)) out.back() |= static_cast<uint8_t>(0x80u >> (bit % 8));
        }
    }
    return out;
}

std::string checkRequest(const Request &r) {
    if (r.pixelSize < 1 || r.pixelSize > 255) return "the pixel size must be 1..255";
    if (r.first < 0 || r.last > 255 || r.first > r.last) return "the code range must lie within 0..255, first <= last";
    if (r.name.empty() || !std::isalpha(static_cast<unsigned char>(r.name[0]))) {
        return "the name must be a C++ identifier starting with a letter";
    }
    for (char ch : r.name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') {
            return "the name must be a C++ identifier (letters, digits, '_')";
        }
    }
    return "";
}

bool convert(const Request &request, Font &font, std::string &error) {
    error = checkRequest(request);
    if (!error.empty()) return false;
    font = Font{};
    font.request = request;

    // The file is read here, not by FreeType: a missing file, a folder or a
    // FIFO gets its own message, and the bytes can be checked as a whole.
    std::string bytes;
    if (!tools::readInputFile(request.fontPath, kMaxFontBytes, bytes, error, false)) return false;
    const std::string sfntProblem = sfntTableProblem(bytes);
    if (!sfntProblem.empty()) {
        error = request.fontPath + " is truncated or damaged: " + sfntProblem;
        return false;
    }

    FT_Library rawLib = nullptr;
    if (FT_Init_FreeType(&rawLib) != 0) {
        error = "FreeType cannot start";
        return false;
    }
    LibraryPtr lib(rawLib);
    FT_Face rawFace = nullptr;
    const FT_Error opened = FT_New_Memory_Face(lib.get(), reinterpret_cast<const FT_Byte *>(bytes.data()),
                                               static_cast<FT_Long>(bytes.size()), 0, &rawFace);
    if (opened == FT_Err_Unknown_File_Format) {
        error = request.fontPath + " cannot be read as a font: it is in no font format FreeType knows";
        return false;
    }
    if (opened != 0) {
        error = request.fontPath + " cannot be read as a font (FreeType error " + std::to_string(opened) +
                "): it may be damaged";
        return false;
    }
    FacePtr face(rawFace);
    if (FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE) != 0) {
        error = request.fontPath + " has no Unicode character map";
        return false;
    }
    if (FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(request.pixelSize)) != 0) {
        error = request.fontPath + " cannot be set to " + std::to_string(request.pixelSize) + " pixels";
        return false;
    }
    font.family = face->family_name != nullptr ? face->family_name : "";
    font.style = face->style_name != nullptr ? face->style_name : "";
    font.copyright = copyrightOf(face.get());

    const long lineDistance = roundPixels(face->size->metrics.height);
    if (!fits(lineDistance, 1, 255)) {
        error = "the line distance of " + std::to_string(lineDistance) + " pixels does not fit yAdvance (1..255)";
        return false;
    }
    font.yAdvance = static_cast<uint8_t>(lineDistance);

    for (int code = request.first; code <= request.last; ++code) {
        GFXglyph record{};
        // Glyphs without pixels own no bytes but still point where the next
        // glyph starts, so the offsets run in order through the table.
        const std::size_t here = font.bitmap.size();
        record.bitmapOffset = static_cast<uint16_t>(
            here < std::numeric_limits<uint16_t>::max() ? here : std::numeric_limits<uint16_t>::max());
        const FT_UInt index = FT_Get_Char_Index(face.get(), static_cast<FT_ULong>(code));
        if (index == 0) {
            font.missing.push_back(code);
            font.glyphs.push_back(record);
            continue;
        }
        const FT_Error loaded = FT_Load_Glyph(face.get(), index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
        if (loaded != 0) {
            error = "FreeType cannot render the glyph of " + hexCode(code) + " from " + request.fontPath +
                    " (FreeType error " + std::to_string(loaded) + "); the font may be damaged";
            return false;
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap &bm = slot->bitmap;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP || (bm.rows > 0 && bm.width > 0 && bm.buffer == nullptr)) {
            error = "the glyph of " + hexCode(code) + " did not come out as a bitmap";
            return false;
        }
        if (bm.rows > 0 && (bm.pixel_mode != FT_PIXEL_MODE_MONO || bm.pitch <= 0)) {
            error = "the glyph of " + hexCode(code) + " did not come out as a top-down one-bit bitmap";
            return false;
        }

        // Trim to the set pixels: the rendered box may carry blank rows and
        // columns, which would cost flash and shift nothing on screen.
        const int w = static_cast<int>(bm.width);
        const int h = static_cast<int>(bm.rows);
        auto ftPixel = [&](int x, int y) {
            return (bm.buffer[y * bm.pitch + x / 8] & (0x80 >> (x % 8))) != 0;
        };
        int left = w, right = -1, top = h, bottom = -1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (!ftPixel(x, y)) continue;
                left = x < left ? x : left;
                right = x > right ? x : right;
                top = y < top ? y : top;
                bottom = y > bottom ? y : bottom;
            }
        }

        const long advance = roundPixels(slot->advance.x);
        if (!fits(advance, 0, 255)) {
            error = "the advance of " + hexCode(code) + " (" + std::to_string(advance) +
                    " pixels) does not fit xAdvance (0..255)";
            return false;
        }
        record.xAdvance = static_cast<uint8_t>(advance);
        if (right >= 0) {
            const long width = right - left + 1;
            const long height = bottom - top + 1;
            // The cursor row is the lowest row above the baseline, hence the 1.
            const long xOffset = slot->bitmap_left + left;
            const long yOffset = 1 - slot->bitmap_top + top;
            if (!fits(width, 1, 255) || !fits(height, 1, 255) || !fits(xOffset, -128, 127) ||
                !fits(yOffset, -128, 127)) {
                error = "the glyph of " + hexCode(code) + " (" + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels at " + std::to_string(xOffset) + ", " +
                        std::to_string(yOffset) + ") does not fit the glyph record; use a smaller size";
                return false;
            }
            if (here > std::numeric_limits<uint16_t>::max()) {
                error = "the bitmaps outgrow the 16-bit bitmapOffset at " + hexCode(code) +
                        "; use a smaller size or range";
                return false;
            }
            Pixels trimmed;
            trimmed.width = static_cast<int>(width);
            trimmed.height = static_cast<int>(height);
            for (int y = top; y <= bottom; ++y) {
                for (int x = left; x <= right; ++x) trimmed.set.push_back(ftPixel(x, y) ? 1 : 0);
            }
            record.width = static_cast<uint8_t>(width);
            record.height = static_cast<uint8_t>(height);
            record.xOffset = static_cast<int8_t>(xOffset);
            record.yOffset = static_cast<int8_t>(yOffset);
            const std::vector<uint8_t> bytes = packBits(trimmed);
            font.bitmap.insert(font.bitmap.end(), bytes.begin(), bytes.end());
        }
        font.glyphs.push_back(record);
    }
    // FreeType reports errors on closing too.
    if (FT_Done_Face(face.release()) != 0 || FT_Done_FreeType(lib.release()) != 0) {
        error = "FreeType could not close " + request.fontPath;
        return false;
    }
    return true;
}

std::string emitHeader(const Font &font, const std::vector<std::string> &notes) {
    const Request &r = font.request;
    std::string guard;
    for (char ch : r.name) guard += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    guard += "_H";
    std::string file = r.fontPath.substr(r.fontPath.find_last_of('/') + 1);

    // The first lines and one line above each object are Doxygen comments,
    // so a font header joins the API reference (make docs) documented.
    std::ostringstream out;
    out << "/// @file\n"
        << "/// " << r.name << ": " << commentSafe(font.family + " " + font.style) << " at " << r.pixelSize
        << " pixels, codes " << hexCode(r.first) << "-" << hexCode(r.last) << ", for the canvas\n"
        << "/// (record and bitmap format in gfxfont.h).\n"
        << "// Generated by tools/fontconv from " << commentSafe(file)
        << "; regenerate it (make fonts) rather than edit it.\n";
    std::istringstream copyright(commentSafe(font.copyright));
    std::string line;
    bool firstLine = true;
    while (std::getline(copyright, line)) {
        if (line.empty()) continue;
        out << (firstLine ? "// Font copyright: " : "//   ") << line << '\n';
        firstLine = false;
    }
    for (const std::string &note : notes) {
        std::istringstream lines(commentSafe(note));
        while (std::getline(lines, line)) out << "// " << line << '\n';
    }
    out << "#ifndef " << guard << "\n#define " << guard << "\n\n#include <cstdint>\n\n#include \"gfxfont.h\"\n\n";

    auto label = [&](int code) {
        std::string text = hexCode(code);
        if (code >= 0x20 && code < 0x7F) text += std::string(" '") + static_cast<char>(code) + "'";
        return text;
    };

    out << "/// Glyph bitmaps of " << r.name << ", concatenated (format in gfxfont.h).\n"
        << "const uint8_t " << r.name << "Bitmaps[] = {\n";
    if (font.bitmap.empty()) out << "    0x00,  // no glyph has pixels; C++ has no empty arrays\n";
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
        const GFXglyph &g = font.glyphs[i];
        const std::size_t bytes = (static_cast<std::size_t>(g.width) * g.height + 7) / 8;
        for (std::size_t k = 0; k < bytes; k += 12) {
            out << "   ";
            for (std::size_t j = k; j < bytes && j < k + 12; ++j) {
                char hex[8];
                std::snprintf(hex, sizeof hex, " 0x%02X,", font.bitmap[g.bitmapOffset + j]);
                out << hex;
            }
            if (k == 0) out << "  // " << label(r.first + static_cast<int>(i));
            out << '\n';
        }
    }
    out << "};\n\n";

    out << "/// Glyph records of " << r.name << ", one per code from " << hexCode(r.first) << " to "
        << hexCode(r.last) << ".\n"
        << "const GFXglyph " << r.name << "Glyphs[] = {\n"
        << "    // bitmapOffset, width, height, xAdvance, xOffset, yOffset\n";
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
        const GFXglyph &g = font.glyphs[i];
        const int code = r.first + static_cast<int>(i);
        bool missing = false;
        for (int m : font.missing) missing = missing || m == code;
        char row[80];
        std::snprintf(row, sizeof row, "    {%5u, %3u, %3u, %3u, %4d, %4d},  // ", g.bitmapOffset, g.width, g.height,
                      g.xAdvance, g.xOffset, g.yOffset);
        out << row << label(code) << (missing ? " (not in the font)" : "") << '\n';
    }
    out << "};\n\n";

    out << "/// The font " << r.name << ", for GFX_TFT::setFont(&" << r.name << ").\n"
        << "const GFXfont " << r.name << " = {\n"
        << "    const_cast<uint8_t *>(" << r.name << "Bitmaps),\n"
        << "    const_cast<GFXglyph *>(" << r.name << "Glyphs),\n"
        << "    " << hexCode(r.first) << ", " << hexCode(r.last) << ", " << static_cast<unsigned>(font.yAdvance)
        << "};\n\n#endif  // " << guard << '\n';
    return out.str();
}

}  // namespace fontconv
