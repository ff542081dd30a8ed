// glcdgen's refusals as a user meets them: sources that are no regular file
// or no text, outputs it must not replace, standard output that fails; each
// with its exit status and message, nothing replaced but a regular file,
// nothing left behind (see refusal_fixture.h).
#include <gtest/gtest.h>

#include <string>

#include "refusal_fixture.h"

namespace {

using fonttest::RefusalCase;
using test_support::Stdout;

class GlcdgenRefusal : public fonttest::RefusalFolder {
protected:
    void SetUp() override {
        RefusalFolder::SetUp();
        std::string binary;
        for (int b = 0; b < 256; ++b) binary.push_back(static_cast<char>(b));
        fonttest::spill(tmp_ + "/binary.glyphs", binary);
        fonttest::spill(tmp_ + "/long.glyphs", "; " + std::string(70000, '#') + "\n");
    }
};

TEST_P(GlcdgenRefusal, StatusMessageAndFiles) { check(GLCDGEN_EXE); }

const std::string kSource = GLYPH_SOURCE;

const RefusalCase kCases[] = {
    {"MissingSource", {"{tmp}/missing.glyphs"}, 1, "cannot open {tmp}/missing.glyphs: No such file or directory"},
    {"FolderSource", {"{tmp}/folder"}, 1, "{tmp}/folder is a folder"},
    {"FifoSource", {"{tmp}/fifo"}, 1, "{tmp}/fifo is a FIFO"},
    {"DeviceSource", {"/dev/zero"}, 1, "/dev/zero is a character device"},
    {"BinarySource", {"{tmp}/binary.glyphs"}, 1, "{tmp}/binary.glyphs:1: not text (control byte 0x00 at column 1)"},
    {"OverlongLine", {"{tmp}/long.glyphs"}, 1, "{tmp}/long.glyphs:1: longer than 65536 bytes"},
    {"OutputIsASymbolicLink", {"-o", "{tmp}/link", kSource}, 1, "{tmp}/link is a symbolic link"},
    {"OutputIsAFifo", {"-o", "{tmp}/fifo", kSource}, 1, "{tmp}/fifo is a FIFO"},
    {"OutputIsADevice", {"-o", "{tmp}/dev", kSource}, 1, "{tmp}/dev is a character device", Stdout::DevNull, nullptr,
     true},
    {"EmptyOutputName", {"-o", "", kSource}, 2, "-o needs a file name"},
    {"FullDisk", {kSource}, 1, "cannot write standard output: No space left on device", Stdout::DevFull},
    {"ShowToAFullDisk", {"--show", "65-70", kSource}, 1, "cannot write standard output", Stdout::DevFull},
    {"ClosedPipe", {kSource}, 1, "cannot write standard output: Broken pipe", Stdout::ClosedPipe},
    {"TemporaryFileIsItsOwn", {"-o", "{tmp}/out.h", kSource}, 0, "", Stdout::DevNull, "out.h"},
};

INSTANTIATE_TEST_SUITE_P(Glcdgen, GlcdgenRefusal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

}  // namespace
