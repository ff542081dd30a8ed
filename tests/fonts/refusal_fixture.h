// The folder of files a refusal table runs the font tools against: a FIFO,
// a folder, a symbolic link to a file that must never change, a character
// device (where the test may make one), a text that is no font, and the
// symbolic link an attacker would plant at the name of the temporary file
// the tools once used. After each run the folder must hold the same files
// (no temporary file left behind) plus the one the case creates.
#ifndef TESTS_FONTS_REFUSAL_FIXTURE_H
#define TESTS_FONTS_REFUSAL_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "run_command.h"

namespace fonttest {

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spill(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct RefusalCase {
    const char *name;
    std::vector<std::string> args;  // {tmp}: the fixture folder
    int status;
    const char *message;            // a piece of standard output and error
    test_support::Stdout out = test_support::Stdout::DevNull;
    const char *created = nullptr;  // a file the run makes in {tmp}
    bool needs_device = false;      // skipped where no device can be made
};

inline void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class RefusalFolder : public ::testing::TestWithParam<RefusalCase> {
protected:
    static constexpr const char *kVictim = "victim\n";

    void SetUp() override {
        char templ[] = "/tmp/font-refusal-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        tmp_ = templ;
        ASSERT_EQ(mkfifo((tmp_ + "/fifo").c_str(), 0600), 0);
        ASSERT_EQ(mkdir((tmp_ + "/folder").c_str(), 0700), 0);
        spill(tmp_ + "/victim", kVictim);
        ASSERT_EQ(symlink((tmp_ + "/victim").c_str(), (tmp_ + "/link").c_str()), 0);
        ASSERT_EQ(symlink((tmp_ + "/victim").c_str(), (tmp_ + "/out.h.tmp").c_str()), 0);
        spill(tmp_ + "/text", "this is no font\n");
        // A device of our own (the one /dev/null is), never a real one:
        // a tool that replaced it would replace only this copy.
        has_device_ = mknod((tmp_ + "/dev").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    }

    void TearDown() override { std::filesystem::remove_all(tmp_); }

    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(tmp_)) names.insert(e.path().filename().string());
        return names;
    }

    std::string expand(std::string arg) const {
        for (size_t at; (at = arg.find("{tmp}")) != std::string::npos;) arg.replace(at, 5, tmp_);
        return arg;
    }

    // Runs the tool with the case's arguments and checks all of the above.
    void check(const std::string &tool) {
        const RefusalCase &c = GetParam();
        if (c.needs_device && !has_device_) GTEST_SKIP() << "cannot make a device node here (not root)";
        const std::set<std::string> before = files();
        std::vector<std::string> argv{tool};
        for (const std::string &a : c.args) argv.push_back(expand(a));
        const test_support::CommandResult r = test_support::runCommand(argv, c.out, "/dev/null", 60);
        ASSERT_EQ(r.signal, 0) << "ended by signal " << r.signal << " (SIGALRM: it hung)\n" << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.out + r.err).find(expand(c.message)), std::string::npos) << r.out << r.err;
        for (char ch : r.err) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << "raw byte in:\n" << r.err;
        EXPECT_EQ(slurp(tmp_ + "/victim"), kVictim) << "the file behind a symbolic link changed";
        std::set<std::string> after = before;
        if (c.created) after.insert(c.created);
        EXPECT_EQ(files(), after) << "files left behind or removed";
        struct stat st;
        if (has_device_) {
            EXPECT_EQ(lstat((tmp_ + "/dev").c_str(), &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
        }
        EXPECT_EQ(lstat((tmp_ + "/fifo").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    }

    std::string tmp_;
    bool has_device_ = false;
};

}  // namespace fonttest

#endif  // TESTS_FONTS_REFUSAL_FIXTURE_H
