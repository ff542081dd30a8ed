// fontconv's refusals as a user meets them: fonts it cannot read completely,
// outputs it must not replace, standard output that fails; each with its
// exit status and message, nothing replaced but a regular file, nothing
// left behind (see refusal_fixture.h).
#include <gtest/gtest.h>

#include <string>

#include "refusal_fixture.h"

namespace {

using fonttest::RefusalCase;
using test_support::Stdout;

class FontconvRefusal : public fonttest::RefusalFolder {
protected:
    void SetUp() override {
        RefusalFolder::SetUp();
        // DejaVu cut in the middle: the tables after the cut are missing.
        const std::string font = fonttest::slurp(DEJAVU_TTF);
        ASSERT_GT(font.size(), 100000u);
        fonttest::spill(tmp_ + "/truncated.ttf", font.substr(0, font.size() * 6 / 10));
    }
};

TEST_P(FontconvRefusal, StatusMessageAndFiles) { check(FONTCONV_EXE); }

const std::string kTtf = DEJAVU_TTF;

const RefusalCase kCases[] = {
    {"MissingFont", {"{tmp}/missing.ttf", "9", "0x41", "0x43", "F"}, 1,
     "cannot open {tmp}/missing.ttf: No such file or directory"},
    {"NotAFont", {"{tmp}/text", "9", "0x41", "0x43", "F"}, 1, "{tmp}/text cannot be read as a font"},
    {"FolderAsFont", {"{tmp}/folder", "9", "0x41", "0x43", "F"}, 1, "{tmp}/folder is a folder"},
    {"FifoAsFont", {"{tmp}/fifo", "9", "0x41", "0x43", "F"}, 1, "{tmp}/fifo is a FIFO"},
    {"DeviceAsFont", {"/dev/zero", "9", "0x41", "0x43", "F"}, 1, "/dev/zero is a character device"},
    {"TruncatedFont", {"{tmp}/truncated.ttf", "9", "0x41", "0x43", "F"}, 1,
     "{tmp}/truncated.ttf is truncated or damaged: its '"},
    {"OutputIsASymbolicLink", {"-o", "{tmp}/link", kTtf, "9", "0x41", "0x43", "F"}, 1,
     "{tmp}/link is a symbolic link"},
    {"OutputIsAFifo", {"-o", "{tmp}/fifo", kTtf, "9", "0x41", "0x43", "F"}, 1, "{tmp}/fifo is a FIFO"},
    {"OutputIsAFolder", {"-o", "{tmp}/folder", kTtf, "9", "0x41", "0x43", "F"}, 1, "{tmp}/folder is a folder"},
    {"OutputIsADevice", {"-o", "{tmp}/dev", kTtf, "9", "0x41", "0x43", "F"}, 1, "{tmp}/dev is a character device",
     Stdout::DevNull, nullptr, true},
    {"EmptyOutputName", {"-o", "", kTtf, "9", "0x41", "0x43", "F"}, 2, "-o needs a file name"},
    {"OutputTwice", {"-o", "{tmp}/a.h", "-o", "{tmp}/b.h", kTtf, "9", "0x41", "0x43", "F"}, 2, "-o given twice"},
    {"FullDisk", {kTtf, "9", "0x41", "0x43", "F"}, 1, "cannot write standard output: No space left on device",
     Stdout::DevFull},
    {"ClosedPipe", {kTtf, "9", "0x41", "0x43", "F"}, 1, "cannot write standard output: Broken pipe",
     Stdout::ClosedPipe},
    {"HelpToAFullDisk", {"--help"}, 1, "cannot write standard output", Stdout::DevFull},
    // The link at the old fixed temporary name (out.h.tmp) is left alone.
    {"TemporaryFileIsItsOwn", {"-o", "{tmp}/out.h", kTtf, "9", "0x41", "0x43", "F"}, 0, "", Stdout::DevNull, "out.h"},
};

INSTANTIATE_TEST_SUITE_P(Fontconv, FontconvRefusal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

}  // namespace
