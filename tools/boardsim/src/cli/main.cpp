// boardsim: runs a firmware image on the simulated board (see --help).
//
// Order of the checks, each with its exit status: the command line and the
// files it reads (2), the image (5), the stop condition against the image
// (2), the outputs, opened before the run (2); then the run, which a write
// error ends (6) and SIGINT or SIGTERM interrupts (130, 143).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../../../common/output_file.h"
#include "boardsim/cli.h"
#include "boardsim/scenario.h"
#include "session.h"
#include "view/command.h"

using namespace boardsim;

namespace {

// The command line into *config; an exit status when there is nothing to
// run (--help, or a usage error with its message printed).
std::optional<int> parse(int argc, char **argv, CliConfig *config) {
  std::string error;
  if (!parseCommandLine(std::vector<std::string>(argv, argv + argc), config, &error)) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!config->help) return std::nullopt;
  if (!tools::writeStandardOutput(usageText(), error)) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return kExitOutput;
  }
  return kExitLimit;
}

}  // namespace

int main(int argc, char **argv) {
  tools::ignoreBrokenPipes();
  // A file size limit (ulimit -f) makes a write fail with EFBIG, reported
  // as any write error, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (const std::vector<std::string> args(argv, argv + argc); isScenarioCommand(args)) return scenarioCommand(args);
  CliConfig config;
  config.stdin_terminal = ::isatty(STDIN_FILENO) != 0;
  if (const auto status = parse(argc, argv, &config)) return *status;
  if (config.view) return view::runViewCommand(config);
  Session session(config);
  if (const auto status = session.configure()) return *status;
  if (const auto status = session.run()) return *status;
  return session.report();
}
