// `boardsim --scenario`: the files and folders named, every one loaded and
// checked before any runs, then each run in a process of its own (up to -j
// at once), the result lines in the order given, the JUnit report.
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "../../../common/input_file.h"
#include "../../../common/output_file.h"
#include "cli/outputs.h"
#include "scenario_internal.h"

namespace boardsim {
namespace {

using tools::printable;

bool isScenarioFile(const std::string &name) {
  auto ends = [&](const char *ext) {
    const size_t n = std::strlen(ext);
    return name.size() > n && name.compare(name.size() - n, n, ext) == 0;
  };
  return ends(".yaml") || ends(".yml");
}

// The scenario files of a folder and its sub-folders, in name order.
void scenariosIn(const std::string &folder, std::vector<std::string> *out) {
  DIR *d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (const dirent *e = ::readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + n;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      scenariosIn(path, out);
    else if (S_ISREG(st.st_mode) && isScenarioFile(n))
      out->push_back(path);
  }
}

struct Command {
  std::vector<std::string> paths;  // files and folders as given
  std::string image;
  std::string junit;
  std::string coverage;
  int jobs = 1;
  bool help = false;
};

bool parse(const std::vector<std::string> &args, Command *c, std::string *error) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &a = args[i];
    auto value = [&](std::string *out) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    if (a == "--scenario") continue;  // what follows, up to the next option, are scenarios
    if (a == "--help" || a == "-h") {
      c->help = true;
    } else if (a == "-j" || a == "--jobs") {
      std::string v;
      if (!value(&v)) return false;
      char *end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 1 || n > 256) {
        *error = a + " " + printable(v) + ": the number of scenarios run at once is 1 to 256";
        return false;
      }
      c->jobs = static_cast<int>(n);
    } else if (a == "--junit") {
      if (!value(&c->junit)) return false;
      if (c->junit.empty() || c->junit == "-") {
        *error = "--junit: the report goes to a file (FILE.xml)";
        return false;
      }
    } else if (a == "--coverage") {
      if (!value(&c->coverage)) return false;
      if (c->coverage.empty() || c->coverage == "-") {
        *error = "--coverage: the tracefile goes to a file (FILE.info)";
        return false;
      }
    } else if (!a.empty() && a[0] == '-') {
      *error = "unknown option " + printable(a) +
               " with --scenario (the board's options go in each scenario's board: map; see --help)";
      return false;
    } else {
      struct stat st;
      const bool folder = ::stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      if (folder || isScenarioFile(a)) {
        c->paths.push_back(a);
      } else if (c->image.empty()) {
        c->image = a;
      } else {
        *error = "more than one image: " + printable(c->image, 200) + " and " + printable(a, 200) +
                 " (a scenario file ends in .yaml or .yml)";
        return false;
      }
    }
  }
  if (!c->help && c->paths.empty()) {
    *error = "--scenario: no scenario file or folder named";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- children

// A result crosses from the child to the parent as YAML, which keeps any
// text (the failure block holds what the firmware printed) intact.
std::string encode(const ScenarioResult &r) {
  YAML::Emitter e;
  e << YAML::BeginMap;
  e << YAML::Key << "status" << YAML::Value << r.status;
  e << YAML::Key << "failed_step" << YAML::Value << r.failed_step;
  e << YAML::Key << "step_line" << YAML::Value << r.step_line;
  e << YAML::Key << "message" << YAML::Value << YAML::DoubleQuoted << r.message;
  e << YAML::Key << "block" << YAML::Value << YAML::DoubleQuoted << r.block;
  e << YAML::Key << "coverage" << YAML::Value << YAML::DoubleQuoted << r.coverage;
  e << YAML::Key << "end_ps" << YAML::Value << r.end_ps;
  e << YAML::Key << "host_seconds" << YAML::Value << r.host_seconds;
  e << YAML::Key << "found" << YAML::Value << YAML::BeginSeq;
  for (const std::string &f : r.found) e << YAML::DoubleQuoted << f;
  e << YAML::EndSeq;
  e << YAML::Key << "warnings" << YAML::Value << YAML::BeginSeq;
  for (const std::string &w : r.warnings) e << YAML::DoubleQuoted << w;
  e << YAML::EndSeq << YAML::EndMap;
  return e.c_str();
}

bool decode(const std::string &text, ScenarioResult *r) {
  try {
    const YAML::Node n = YAML::Load(text);
    r->status = n["status"].as<int>();
    r->failed_step = n["failed_step"].as<int>();
    r->step_line = n["step_line"].as<int>();
    r->message = n["message"].as<std::string>();
    r->block = n["block"].as<std::string>();
    r->coverage = n["coverage"].as<std::string>();
    r->end_ps = n["end_ps"].as<uint64_t>();
    r->host_seconds = n["host_seconds"].as<double>();
    for (const YAML::Node &f : n["found"]) r->found.push_back(f.as<std::string>());
    for (const YAML::Node &w : n["warnings"]) r->warnings.push_back(w.as<std::string>());
    return true;
  } catch (const YAML::Exception &) {
    return false;
  }
}

struct Child {
  pid_t pid = -1;
  int fd = -1;
  std::string text;
};

bool writeAll(int fd, const std::string &text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Each scenario in a process of its own: scenarios share nothing, and one
// that crashes the engine takes no other with it.
Child start(const Scenario &s, bool coverage) {
  Child c;
  int p[2];
  if (::pipe(p) != 0) return c;
  std::fflush(nullptr);
  c.pid = ::fork();
  if (c.pid == 0) {
    ::close(p[0]);
    const bool ok = writeAll(p[1], encode(runScenario(s, coverage)));
    ::_exit(ok ? 0 : 1);
  }
  ::close(p[1]);
  if (c.pid < 0) {
    ::close(p[0]);
    return c;
  }
  c.fd = p[0];
  return c;
}

// Reads what is ready from the running children; returns the index of one
// that has finished (its pipe at its end), or -1.
int finishedChild(std::vector<Child> &children, const std::vector<size_t> &running) {
  std::vector<pollfd> fds;
  for (size_t i : running) fds.push_back(pollfd{children[i].fd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), -1) < 0) return -1;
  for (size_t k = 0; k < fds.size(); ++k) {
    if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    Child &c = children[running[k]];
    char buf[65536];
    const ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n > 0) {
      c.text.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return static_cast<int>(running[k]);
    }
  }
  return -1;
}

ScenarioResult collect(Child &c, const Scenario &s) {
  ::close(c.fd);
  int st = 0;
  while (::waitpid(c.pid, &st, 0) < 0 && errno == EINTR) {}
  ScenarioResult r;
  if (c.pid < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0 || !decode(c.text, &r)) {
    r = ScenarioResult{};
    r.status = kExitInternal;
    r.message = c.pid < 0         ? "could not start a process for it"
                : WIFSIGNALED(st) ? std::string("its run ended by signal ") + strsignal(WTERMSIG(st))
                                  : "its run ended without a result";
    r.block = "  " + r.message + "\n";
  }
  r.name = s.name;
  r.file = s.file;
  return r;
}

}  // namespace

bool isScenarioCommand(const std::vector<std::string> &args) {
  return std::find(args.begin(), args.end(), "--scenario") != args.end();
}

int scenarioCommand(const std::vector<std::string> &args) {
  Command cmd;
  std::string error;
  if (!parse(args, &cmd, &error)) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return kExitUsage;
  }
  tools::OutputStream out(stdout, "standard output", false);
  if (cmd.help) {
    out.write(scenarioUsageText());
    return out.flush() ? kExitLimit : kExitOutput;
  }
  std::vector<std::string> files;
  for (const std::string &p : cmd.paths) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const size_t before = files.size();
      scenariosIn(p, &files);
      if (files.size() == before) {
        std::fprintf(stderr, "boardsim: --scenario %s: no .yaml or .yml file in this folder\n",
                     printable(p, 200).c_str());
        return kExitUsage;
      }
    } else {
      files.push_back(p);
    }
  }
  // Every file checked before anything runs: a suite with a bad file runs
  // nothing.
  std::vector<Scenario> scenarios(files.size());
  int status = kExitLimit;
  for (size_t i = 0; i < files.size(); ++i) {
    ScenarioError e;
    bool image_unreadable = false;
    if (loadScenario(files[i], cmd.image, &scenarios[i], &e, &image_unreadable)) continue;
    std::fprintf(stderr, "boardsim: %s\n", e.text().c_str());
    if (status == kExitLimit || (status == kExitLoad && !image_unreadable))
      status = image_unreadable ? kExitLoad : kExitBadScenario;
  }
  if (status != kExitLimit) return status;
  // Written whole at the end: checked now as the command checks a picture.
  Outputs outputs;
  for (const auto &[option, file] : {std::make_pair("--junit", cmd.junit), std::make_pair("--coverage", cmd.coverage)})
    if (!file.empty() && !outputs.checkPicture(option, file, &error)) {
      std::fprintf(stderr, "boardsim: %s\n", error.c_str());
      return kExitUsage;
    }
  tools::ignoreBrokenPipes();
  std::vector<Child> children(scenarios.size());
  std::vector<ScenarioResult> results(scenarios.size());
  std::vector<bool> done(scenarios.size(), false);
  std::vector<size_t> running;
  size_t next = 0, printed = 0;
  while (printed < scenarios.size()) {
    while (next < scenarios.size() && running.size() < static_cast<size_t>(cmd.jobs)) {
      children[next] = start(scenarios[next], !cmd.coverage.empty());
      if (children[next].fd < 0) {
        results[next] = collect(children[next], scenarios[next]);
        done[next] = true;
      } else {
        running.push_back(next);
      }
      ++next;
    }
    if (!running.empty()) {
      const int k = finishedChild(children, running);
      if (k >= 0) {
        const size_t i = static_cast<size_t>(k);
        results[i] = collect(children[i], scenarios[i]);
        done[i] = true;
        running.erase(std::find(running.begin(), running.end(), i));
      }
    }
    // In the order given, not the order of finishing.
    for (; printed < scenarios.size() && done[printed]; ++printed) {
      out.write(resultText(results[printed]));
      out.flush();
      if (status == kExitLimit) status = results[printed].status;
    }
  }
  size_t passed = 0;
  for (const ScenarioResult &r : results) passed += r.status == kExitLimit;
  out.printf("%zu scenario%s, %zu passed, %zu failed\n", results.size(), results.size() == 1 ? "" : "s", passed,
             results.size() - passed);
  if (!cmd.junit.empty() && !tools::writeFileAtomically(cmd.junit, junitXml(results), error)) {
    std::fprintf(stderr, "boardsim: --junit %s: %s\n", printable(cmd.junit, 200).c_str(), error.c_str());
    return kExitOutput;
  }
  // One tracefile of every scenario's records: lcov and genhtml add a
  // file's counts over the tests that name it.
  std::string tracefile;
  for (const ScenarioResult &r : results) tracefile += r.coverage;
  if (!cmd.coverage.empty() && !tools::writeFileAtomically(cmd.coverage, tracefile, error)) {
    std::fprintf(stderr, "boardsim: --coverage %s: %s\n", printable(cmd.coverage, 200).c_str(), error.c_str());
    return kExitOutput;
  }
  if (!out.flush()) {
    std::fprintf(stderr, "boardsim: %s\n", out.error().c_str());
    return kExitOutput;
  }
  return status;
}

// ---------------------------------------------------------------- JUnit

namespace {

// XML 1.0 text: the five special characters escaped, control characters
// other than tab and line ends (which XML cannot hold at all) as '?'.
std::string xml(const std::string &s) {
  std::string out;
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '\'')
      out += "&apos;";
    else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
      out += '?';
    else
      out += ch;
  }
  return out;
}

const char *failureType(int status) {
  return status == kExitStepFailed ? "failed" : status == kExitTimeout ? "timeout" : "error";
}

}  // namespace

std::string junitXml(const std::vector<ScenarioResult> &results) {
  size_t failures = 0, errors = 0;
  double total = 0;
  for (const ScenarioResult &r : results) {
    failures += r.status == kExitStepFailed || r.status == kExitTimeout;
    errors += r.status != kExitLimit && r.status != kExitStepFailed && r.status != kExitTimeout;
    total += r.host_seconds;
  }
  char head[200];
  std::snprintf(head, sizeof head,
                "<testsuites>\n  <testsuite name=\"boardsim scenarios\" tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" "
                "time=\"%.3f\">\n",
                results.size(), failures, errors, total);
  std::string out = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + head;
  for (const ScenarioResult &r : results) {
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", r.host_seconds);
    out += "    <testcase name=\"" + xml(r.name) + "\" classname=\"" + xml(r.file) + "\" file=\"" + xml(r.file) +
           "\" time=\"" + time + "\">\n";
    if (r.status != kExitLimit) {
      const bool error = std::string(failureType(r.status)) == "error";
      out += std::string("      <") + (error ? "error" : "failure") + " type=\"" + failureType(r.status) +
             "\" message=\"" + xml(r.message + " at " + scenario::msText(r.end_ps) + " simulated") + "\">" +
             xml(r.block) + "</" + (error ? "error" : "failure") + ">\n";
    }
    out += "      <system-out>simulated " + scenario::msText(r.end_ps) + "\n";
    for (const std::string &f : r.found) out += xml(f) + "\n";
    for (const std::string &w : r.warnings) out += "warning: " + xml(w) + "\n";
    out += "</system-out>\n    </testcase>\n";
  }
  return out + "  </testsuite>\n</testsuites>\n";
}

std::string scenarioUsageText() {
  return R"(usage: boardsim --scenario PATH... [IMAGE.elf] [-j N] [--junit FILE.xml]
                          [--coverage FILE.info]

Runs board tests written as scenario files (YAML): each names an image (or
takes IMAGE.elf from the command line), the board's options (the command
line's own, without "--", in its board: map) and steps run one after the
other in simulated time. PATH is a scenario file (.yaml or .yml) or a folder
of them (with its sub-folders, in name order). Every file is checked before
any runs. See "Testing your firmware with scenarios" in README.md.

  -j N, --jobs N          run up to N scenarios at once, each in a process of
                          its own (default 1); results in the order given
  --junit FILE.xml        write a JUnit report: one test case per scenario,
                          a failure with its message and simulated time
  --coverage FILE.info    write the lines and branches every scenario ran as
                          one lcov tracefile (a test per scenario), for
                          genhtml

Steps: wait-serial, write-serial, expect-no-serial, set-pin, release-pin,
press, release, click, expect-pin, wait-pin, expect-frequency, expect-duty,
set-analog, delay, wait-until, wait-symbol, expect-memory, expect-symbol,
screenshot, expect-screen, touch, reset.

Exit status: 0 every step of every scenario passed; otherwise the status of
the first scenario (in the order given) that did not: 8 a step failed, 9 a
waiting step timed out, 3 or 4 the core stopped in a handler loop or locked
up (as without --scenario), 6 an output could not be written; before
anything runs: 10 a scenario file was refused (its line and column on
standard error), 5 an image could not be read, 2 a bad command line.
)";
}

}  // namespace boardsim
