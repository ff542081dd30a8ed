// Running the font tools as a user would, and the files around them.
#ifndef TESTS_FONTS_TOOL_RUN_H
#define TESTS_FONTS_TOOL_RUN_H

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace fonttest {

struct ToolRun {
  int status = -1;     // exit status, -1 if the tool did not exit normally
  std::string output;  // standard output and standard error together
};

inline std::string quoted(const std::string &arg) {
  std::string out = "'";
  for (char ch : arg) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

inline ToolRun runTool(const std::string &commandLine) {
  ToolRun run;
  std::FILE *pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  const int raw = pclose(pipe);
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline bool fileExists(const std::string &path) { return std::ifstream(path).good(); }

// A file name of its own for each test, since CTest runs tests in parallel.
inline std::string scratch(const std::string &name) { return std::string(FONT_TEST_SCRATCH) + "/" + name; }

}  // namespace fonttest

#endif  // TESTS_FONTS_TOOL_RUN_H
