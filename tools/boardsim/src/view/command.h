// `boardsim --view` from the command line's options.
#pragma once

#include "boardsim/cli.h"

namespace boardsim::view {

/// Runs the view as the command line asks (cfg.view set; the parser has
/// refused the options that do not go with it): a warning on standard
/// error when the address is not a loopback one, the address to open on
/// standard error, the run until SIGINT or SIGTERM. Returns the exit status
/// (runView: 0 after a signal).
int runViewCommand(const CliConfig &cfg);

}  // namespace boardsim::view
