#include "command.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "view_run.h"

namespace boardsim::view {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void onViewSignal(int) { g_interrupted = 1; }

}  // namespace

int runViewCommand(const CliConfig &cfg) {
  ViewConfig v;
  v.image = cfg.image;
  v.board = cfg.board;
  v.host = cfg.view_host;
  v.port = cfg.view_port;
  v.pause_at_ms = cfg.until_ms;
  v.speed = cfg.realtime ? 1.0 : 0.0;
  // What the run itself is given, not how it is shown or ended: a recorded
  // scenario gets the same board.
  for (const auto &o : cfg.given)
    if (o.first != "view" && o.first != "until-ms" && o.first != "realtime") v.board_options.push_back(o);
  v.log = [](const std::string &line) { std::fprintf(stderr, "boardsim: %s\n", line.c_str()); };
  // Ctrl-C ends the run between two slices, as without the view.
  std::signal(SIGINT, onViewSignal);
  std::signal(SIGTERM, onViewSignal);
  v.quit = [] { return g_interrupted != 0; };
  if (v.host.rfind("127.", 0) != 0)
    v.log("warning: --view on " + v.host +
          ": the page and the board's controls are open to every machine that reaches this address");
  return runView(v);
}

}  // namespace boardsim::view
