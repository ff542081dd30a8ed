// Scenario files made by the tests: a folder of their own under the test
// temporary folder, the probe image's path, and a scenario put together from
// its steps.
#ifndef TESTS_SCENARIO_SCENARIO_FILES_H
#define TESTS_SCENARIO_SCENARIO_FILES_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace scenario_test {

inline std::string probeImage() {
  return std::string(TAMSEL_FIRMWARE_DIR) + "/tests/scenario/images/scenario_probe/scenario_probe.elf";
}

/// An empty folder for one test, named after it.
inline std::string freshFolder(const std::string &name) {
  const std::string dir = ::testing::TempDir() + "scenario_" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void writeText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

inline std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// A scenario on the probe image: `board` and `steps` are YAML lines
/// (indented by two, each ending in a newline).
inline std::string probeScenario(const std::string &name, const std::string &board, const std::string &steps) {
  return "name: " + name + "\nimage: " + probeImage() + "\n" + (board.empty() ? "" : "board:\n" + board) + "steps:\n" +
         steps;
}

}  // namespace scenario_test

#endif  // TESTS_SCENARIO_SCENARIO_FILES_H
