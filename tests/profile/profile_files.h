// What the profile and coverage tests share: the probe image and its known
// costs, a scratch folder, and readers of the files the board writes, made
// apart from the writers so that a fault in one is not mirrored in the other.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "boardsim/board.h"
#include "image_call.h"

namespace profile_test {

// The probe's facts (images/profile_probe.cpp): work() is 20 NOPs and BX LR,
// 21 instructions of 1 cycle each (the Cortex-M4's timing), and each call
// also pays the pipeline refill P of the branch into it, which the time
// model takes as 2 (README, "Time model"); the return's refill is the
// caller's. An exception's entry is 12 cycles and its return 10.
constexpr uint64_t kRefill = 2;
constexpr uint64_t kWorkInstructions = 21;
constexpr uint64_t kWorkCycles = kWorkInstructions + kRefill;
constexpr uint64_t kEntryCycles = 12, kReturnCycles = 10;
constexpr uint64_t kMainCalls = 5, kOuterCalls = 1, kTicks = 3, kCallsPerTick = 2;
// pick(20) runs four times from main.
constexpr uint64_t kPicks = 4;

inline std::string image(const std::string &name = "profile_probe.elf") {
  return std::string(PROFILE_IMAGE_DIR) + "/" + name;
}

/// A board with the options, the image loaded and run to its end (finished).
inline std::unique_ptr<boardsim::Board> probeBoard(boardsim::BoardOptions options, const std::string &path = image()) {
  return test_support::bootImage(path, "finished", 10'000'000, std::move(options));
}

/// A fresh folder, removed with everything in it at the end.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/profile-test-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~Scratch() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

inline std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Folded stacks: "a;b;c 123" per line -> {"a;b;c": 123}; a line of any
/// other shape fails the test.
inline std::map<std::string, uint64_t> readFolded(const std::string &text) {
  std::map<std::string, uint64_t> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.rfind(' ');
    if (space == std::string::npos || space == 0 ||
        line.find_first_not_of("0123456789", space + 1) != std::string::npos) {
      ADD_FAILURE() << "not a folded line: " << line;
      continue;
    }
    out[line.substr(0, space)] += std::stoull(line.substr(space + 1));
  }
  return out;
}

/// The lcov records of one source file: DA counts by line, BRDA counts by
/// line (in the order listed; -1 for '-'), FNDA counts by function.
struct LcovFile {
  std::map<int, uint64_t> lines;
  std::map<int, std::vector<long long>> branches;
  std::map<std::string, uint64_t> functions;
  std::vector<std::string> tests;
};
/// The tracefile by source file; records of one file under several tests add up.
inline std::map<std::string, LcovFile> readLcov(const std::string &text) {
  std::map<std::string, LcovFile> out;
  std::istringstream in(text);
  std::string line, test;
  LcovFile *file = nullptr;
  std::map<int, size_t> branch_index;  // BRDA lines of each line so far in this record
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    const std::string key = line.substr(0, colon), value = colon == std::string::npos ? "" : line.substr(colon + 1);
    std::vector<std::string> f;
    std::stringstream fields(value);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    if (key == "TN") {
      test = value;
    } else if (key == "SF") {
      file = &out[value];
      file->tests.push_back(test);
      branch_index.clear();
    } else if (key == "DA" && file && f.size() >= 2) {
      file->lines[std::stoi(f[0])] += std::stoull(f[1]);
    } else if (key == "BRDA" && file && f.size() == 4) {
      // The same branch in another test's record adds to it ('-' adds nothing).
      std::vector<long long> &list = file->branches[std::stoi(f[0])];
      const size_t k = branch_index[std::stoi(f[0])]++;
      const long long n = f[3] == "-" ? -1 : std::stoll(f[3]);
      if (k == list.size()) {
        list.push_back(n);
      } else if (n >= 0) {
        list[k] = std::max(list[k], 0ll) + n;
      }
    } else if (key == "FNDA" && file && f.size() == 2) {
      file->functions[f[1]] += std::stoull(f[0]);
    } else if (key == "end_of_record") {
      file = nullptr;
    }
  }
  return out;
}

}  // namespace profile_test
