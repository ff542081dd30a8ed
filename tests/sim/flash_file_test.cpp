// `boardsim --flash-file`: a setting the firmware programs in one run is
// there at the next power-on; --keep-flash runs the flash as the file holds
// it; a file the command cannot use is refused before the run (status 2)
// and left as it was; a write error at the end is status 6 and replaces
// nothing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_command.h"

using test_support::CommandResult;
using test_support::runCommand;

namespace {

const std::string kBootCount = std::string(SIM_IMAGE_DIR) + "/boot_count.elf";
const std::string kHello = std::string(SIM_IMAGE_DIR) + "/hello.elf";
constexpr size_t kFlashBytes = 512 * 1024;

class FlashFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/boardsim-flash-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    file = dir + "/board.flash";
  }
  void TearDown() override {
    DIR *d = opendir(dir.c_str());
    if (d) {
      while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") std::remove((dir + "/" + name).c_str());
      }
      closedir(d);
    }
    rmdir(dir.c_str());
  }
  CommandResult boardsim(std::vector<std::string> args) {
    args.insert(args.begin(), BOARDSIM_COMMAND);
    return runCommand(args);
  }
  CommandResult bootOnce(const std::string &image = kBootCount, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--flash-file", file, "--until-ms", "5"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(image);
    return boardsim(args);
  }
  static std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> filesInDir() const {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
  }
  std::string dir, file;
};

TEST_F(FlashFile, WhatTheFirmwareProgramsIsThereAtTheNextRun) {
  for (int boot = 0; boot < 3; ++boot) {
    SCOPED_TRACE(boot);
    const CommandResult r = bootOnce();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "boots " + std::to_string(boot) + "\r\n");
    EXPECT_EQ(contents(file).size(), kFlashBytes);
  }
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"board.flash"}) << "no temporary file left";
  // --keep-flash: the flash as the file holds it, whatever image is named
  // (its symbols and RAM segments only): the counter runs, not hello.
  const CommandResult kept = bootOnce(kHello, {"--keep-flash"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.out, "boots 3\r\n");
  EXPECT_EQ(bootOnce().out, "boots 4\r\n");
}

TEST_F(FlashFile, AFileTheCommandCannotUseIsRefusedBeforeTheRun) {
  // Each refused with status 2 and a message naming the option; whatever
  // was there is left alone.
  const std::string small = dir + "/small.flash", folder = dir + "/folder", link = dir + "/link.flash";
  { std::ofstream(small, std::ios::binary) << std::string(100, 'x'); }
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(symlink(small.c_str(), link.c_str()), 0);
  struct Case {
    const char *what;
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {"not the flash's size", {"--flash-file", small, kBootCount}, "100 bytes, not the flash's 524288"},
      {"a folder", {"--flash-file", folder, kBootCount}, "is a folder"},
      {"a symbolic link", {"--flash-file", link, kBootCount}, "a symbolic link"},
      {"in a folder that does not exist", {"--flash-file", dir + "/none/board.flash", kBootCount}, "--flash-file"},
      {"the image itself", {"--flash-file", kBootCount, kBootCount}, "would overwrite the image"},
      {"--keep-flash alone", {"--keep-flash", kBootCount}, "--keep-flash: no flash file"},
      {"under --view, whose run keeps no flash",
       {"--view", "--flash-file", small, kBootCount},
       "--view and --flash-file cannot be combined"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult r = boardsim(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "nothing ran";
  }
  EXPECT_EQ(contents(small), std::string(100, 'x'));
}

TEST_F(FlashFile, AWriteErrorAtTheEndReplacesNothing) {
  // Under a file size limit the flash cannot be written whole at the end:
  // status 6 with the reason, the file from the run before untouched, no
  // temporary file left beside it.
  ASSERT_EQ(bootOnce().status, 0);
  const std::string before = contents(file);
  const CommandResult r = runCommand({"/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\"", BOARDSIM_COMMAND,
                                      "--flash-file", file, "--until-ms", "5", kBootCount});
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_EQ(r.out, "boots 1\r\n") << "the run itself went through";
  EXPECT_NE(r.err.find("--flash-file: cannot write"), std::string::npos) << r.err;
  EXPECT_EQ(contents(file), before);
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"board.flash"});
}

}  // namespace
