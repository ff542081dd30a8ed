// canvas_demo as a user runs it: --help, bad folder names, a picture name
// taken by something that is no regular file, a full standard output; and
// a good run that writes every page and leaves no temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

using test_support::runCommand;
using test_support::Stdout;

struct Case {
    const char *name;
    std::vector<std::string> args;  // {tmp}: a fresh folder
    int status;
    const char *message;  // a piece of standard output and error
    Stdout out = Stdout::Capture;
    size_t pictures = 0;  // PNG files expected in {tmp} afterwards
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class CanvasDemoCli : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        char templ[] = "/tmp/canvas-demo-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        tmp_ = templ;
        std::ofstream(tmp_ + "/victim") << "victim\n";
        std::ofstream(tmp_ + "/plain") << "a file, not a folder\n";
        ASSERT_EQ(mkdir((tmp_ + "/linked").c_str(), 0700), 0);
        // A picture's name taken by a symbolic link: the link must stay.
        ASSERT_EQ(symlink((tmp_ + "/victim").c_str(), (tmp_ + "/linked/canvas-demo.png").c_str()), 0);
    }
    void TearDown() override { std::filesystem::remove_all(tmp_); }

    std::string tmp_;
};

TEST_P(CanvasDemoCli, StatusMessageAndFiles) {
    const Case &c = GetParam();
    std::vector<std::string> argv{CANVAS_DEMO_EXE};
    for (std::string a : c.args) {
        for (size_t at; (at = a.find("{tmp}")) != std::string::npos;) a.replace(at, 5, tmp_);
        argv.push_back(a);
    }
    const test_support::CommandResult r = runCommand(argv, c.out, "/dev/null", 120);
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    std::string message = c.message;
    for (size_t at; (at = message.find("{tmp}")) != std::string::npos;) message.replace(at, 5, tmp_);
    EXPECT_NE((r.out + r.err).find(message), std::string::npos) << r.out << r.err;
    std::set<std::string> pngs, others;
    for (const auto &e : std::filesystem::directory_iterator(tmp_)) {
        const std::string name = e.path().filename().string();
        (e.path().extension() == ".png" ? pngs : others).insert(name);
    }
    EXPECT_EQ(pngs.size(), c.pictures);
    EXPECT_EQ(others, (std::set<std::string>{"linked", "plain", "victim"})) << "a temporary file was left behind";
    std::ifstream victim(tmp_ + "/victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), std::istreambuf_iterator<char>()), "victim\n");
    struct stat st;
    EXPECT_EQ(lstat((tmp_ + "/linked/canvas-demo.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the symbolic link was replaced";
}

const Case kCases[] = {
    {"Help", {"--help"}, 0, "usage: canvas_demo [FOLDER]"},
    {"ShortHelp", {"-h"}, 0, "Exit status:"},
    {"EmptyFolderName", {""}, 2, "an empty folder name"},
    {"UnknownOption", {"--frobnicate"}, 2, "unknown option \"--frobnicate\""},
    {"TwoFolders", {"{tmp}", "{tmp}"}, 2, "more than one folder"},
    {"MissingFolder", {"{tmp}/none"}, 2, "cannot use {tmp}/none: No such file or directory"},
    {"FileAsFolder", {"{tmp}/plain"}, 2, "{tmp}/plain is not a folder"},
    {"PictureNameIsASymbolicLink", {"{tmp}/linked"}, 1, "{tmp}/linked/canvas-demo.png is a symbolic link"},
    // Every page is a picture: the four canvas pages and the seven panel pages.
    {"FullDisk", {"{tmp}"}, 1, "cannot write standard output: No space left on device", Stdout::DevFull, 11},
    {"WritesEveryPage", {"{tmp}"}, 0, "wrote {tmp}/text-fonts.png", Stdout::Capture, 11},
};

INSTANTIATE_TEST_SUITE_P(CanvasDemo, CanvasDemoCli, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
