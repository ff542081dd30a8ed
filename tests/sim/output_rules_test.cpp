// Every output of the simulator keeps the output rules: a symbolic link, a
// file that holds an ELF image, the image the run loads and a file the run
// reads are each refused before the run with status 2, and left exactly as
// they were; a plain file in their place is written. Each output option
// against each kind of target, as a table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

using test_support::CommandResult;
using test_support::runCommand;

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void writeFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// One output option, writing to target (a name ending in "-0.25.png", which
// every option takes: --lcd-at 0.25 names its picture so from --lcd).
struct Output {
  const char *name;
  std::function<std::vector<std::string>(const std::string &target)> args;
};

const Output kOutputs[] = {
    {"Serial",
     [](const std::string &t) {
       return std::vector<std::string>{"--serial", "USART1=" + t};
     }},
    {"PinsLog",
     [](const std::string &t) {
       return std::vector<std::string>{"--pins", "PA0", "--pins-log", t};
     }},
    {"Vcd",
     [](const std::string &t) {
       return std::vector<std::string>{"--vcd", t};
     }},
    {"Trace",
     [](const std::string &t) {
       return std::vector<std::string>{"--trace", t};
     }},
    {"Lcd",
     [](const std::string &t) {
       return std::vector<std::string>{"--lcd", t};
     }},
    {"LcdAt",
     [](const std::string &t) {
       return std::vector<std::string>{"--lcd", t.substr(0, t.size() - 9) + ".png", "--lcd-at", "0.25"};
     }},
};

// What stands at the target's path, made in a fresh folder; how the run
// reads it, if it does; what the refusal says (nullptr: the run writes it).
struct Target {
  const char *name;
  const char *message;
};

const Target kTargets[] = {
    {"SymbolicLink", "symbolic link"},   // to a plain file
    {"ElfImage", "holds an ELF image"},  // another image than the run's
    {"TheImage", "image"},               // the image the run loads
    {"InputFile", "input file"},         // the script the run reads
    {"PlainFile", nullptr},              // written: the rules refuse no more than they should
};

struct Case {
  const Output *output;
  const Target *target;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.output->name << "/" << c.target->name; }

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Output &o : kOutputs)
    for (const Target &t : kTargets) all.push_back(Case{&o, &t});
  return all;
}

class OutputRule : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_NE(folder_.path(), ""); }
  test_support::TempFolder folder_{"boardsim-output-rules"};
  const std::string &tmp_ = folder_.path();
};

struct Snapshot {
  std::string bytes;
  struct timespec mtime;
  bool link;
};

Snapshot snapshot(const std::string &path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return Snapshot{readFile(path), st.st_mtim, S_ISLNK(st.st_mode)};
}

TEST_P(OutputRule, RefusedAndLeftAsItWas) {
  const Case &c = GetParam();
  const std::string hello = readFile(std::string(SIM_IMAGE_DIR) + "/hello.elf");
  ASSERT_GT(hello.size(), 1000u);
  const std::string target = tmp_ + "/out-0.25.png", image = tmp_ + "/run.elf", script = tmp_ + "/script.txt";
  const std::string kind = c.target->name;
  std::string run_image = image, read_script = script, kept = target;
  writeFile(image, hello);
  writeFile(script, "0.1 press PA0 0.1\n");
  if (kind == "SymbolicLink") {
    kept = tmp_ + "/victim.txt";
    writeFile(kept, "keep me\n");
    ASSERT_EQ(symlink(kept.c_str(), target.c_str()), 0);
  } else if (kind == "ElfImage") {
    writeFile(target, hello);
  } else if (kind == "TheImage") {
    writeFile(target, hello);
    run_image = target;
  } else if (kind == "InputFile") {
    writeFile(target, "0.1 press PA0 0.1\n");
    read_script = target;
  } else {
    writeFile(target, "keep me\n");
  }
  const Snapshot before = snapshot(kept), link_before = snapshot(target);
  std::vector<std::string> argv{BOARDSIM_COMMAND, "--until-ms", "0.5", "--script", read_script};
  for (const std::string &a : c.output->args(target)) argv.push_back(a);
  argv.push_back(run_image);
  const CommandResult r = runCommand(argv);
  if (!c.target->message) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(target), "keep me\n") << "a plain file is the output's to write";
    return;
  }
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(c.target->message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << "refused before the run, yet it ran";
  const Snapshot after = snapshot(kept), link_after = snapshot(target);
  EXPECT_EQ(after.bytes, before.bytes) << kept << " changed";
  EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
  EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec) << kept << " was written to";
  EXPECT_EQ(link_after.link, link_before.link) << "the symbolic link was replaced";
}

INSTANTIATE_TEST_SUITE_P(Boardsim, OutputRule, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.output->name) + "_" + info.param.target->name;
                         });

}  // namespace
