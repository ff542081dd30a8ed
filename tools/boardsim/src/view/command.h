// `boardsim --view` from the command line's options.
#pragma once

#include <functional>

#include "boardsim/cli.h"

namespace boardsim::view {

/// Runs the view as the command line asks (cfg.view set; the parser has
/// refused the options that do not go with it): a warning on standard
/// error when the address is not a loopback one, the address to open on
/// standard error, the run until quit() says so. Returns the exit status
/// (runView).
int runViewCommand(const CliConfig &cfg, std::function<bool()> quit);

}  // namespace boardsim::view
