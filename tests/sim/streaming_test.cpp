// The simulator's outputs as the run goes, on the button demo with its
// presses: a run killed at any moment leaves a valid waveform, trace and pin
// log up to its last flush; memory stays flat however long the trace; a
// full disk ends the run within one flush interval; SIGINT and SIGTERM end
// it in order with their own statuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_command.h"

namespace {

const std::string kButton = std::string(TAMSEL_FIRMWARE_DIR) + "/examples/button/button.elf";
const std::string kPresses = std::string(TAMSEL_SOURCE_DIR) + "/examples/button/presses.txt";

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a dump holds, or the first thing wrong with it.
struct Dump {
  std::string error;
  uint64_t last_ns = 0;
  size_t changes = 0;
};

// A dump as a viewer reads it: declarations, then times that never go back
// and value changes of declared signals, every line whole.
Dump parseVcd(const std::string &text) {
  Dump d;
  if (text.empty() || text.back() != '\n') {
    d.error = "does not end with a whole line";
    return d;
  }
  std::istringstream lines(text);
  std::set<std::string> ids, reals;
  bool defined = false, dumping = false;
  size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    auto fail = [&](const std::string &why) {
      d.error = "line " + std::to_string(number) + " '" + line + "': " + why;
      return d;
    };
    if (!defined) {
      std::istringstream words(line);
      std::string keyword, type, width, id, name, end;
      words >> keyword;
      if (keyword == "$var") {
        // A pin is a one-bit wire; a DAC output pin's voltage is a real.
        const bool read = static_cast<bool>(words >> type >> width >> id >> name >> end) && end == "$end";
        const bool wire = read && type == "wire" && width == "1", real = read && type == "real" && width == "64";
        if (!wire && !real) return fail("neither a one-bit wire nor a real");
        if (ids.count(id) || reals.count(id)) return fail("declared twice");
        (real ? reals : ids).insert(id);
      } else if (keyword == "$enddefinitions") {
        defined = true;
      } else if (keyword != "$timescale" && keyword != "$scope" && keyword != "$upscope") {
        return fail("not a declaration");
      }
      continue;
    }
    if (line == "$dumpvars") {
      dumping = true;
    } else if (line == "$end") {
      if (!dumping) return fail("an $end outside $dumpvars");
      dumping = false;
    } else if (line[0] == '#') {
      if (line.size() < 2 || line.find_first_not_of("0123456789", 1) != std::string::npos) return fail("bad time");
      const uint64_t ns = std::stoull(line.substr(1));
      if (ns < d.last_ns) return fail("time goes back");
      d.last_ns = ns;
    } else if ((line[0] == '0' || line[0] == '1') && ids.count(line.substr(1))) {
      if (!dumping) ++d.changes;
    } else if (line[0] == 'r' && line.find(' ') != std::string::npos && reals.count(line.substr(line.find(' ') + 1))) {
      const std::string volts = line.substr(1, line.find(' ') - 1);
      char *after = nullptr;
      std::strtod(volts.c_str(), &after);
      if (volts.empty() || *after != '\0') return fail("bad real value");
      if (!dumping) ++d.changes;
    } else {
      return fail("neither a time nor a change of a declared signal");
    }
  }
  if (!defined) d.error = "no $enddefinitions";
  return d;
}

// Every line of the register trace whole: "CYCLE R|W 0xADDRESS 0xVALUE SIZE".
std::string checkTrace(const std::string &text) {
  if (!text.empty() && text.back() != '\n') return "does not end with a whole line";
  auto digits = [](const std::string &w, const char *set) {
    return !w.empty() && w.find_first_not_of(set) == std::string::npos;
  };
  auto hex32 = [&](const std::string &w) {
    return w.size() == 10 && w.rfind("0x", 0) == 0 && digits(w.substr(2), "0123456789ABCDEF");
  };
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string cycle, kind, address, value, size, more;
    in >> cycle >> kind >> address >> value >> size;
    const bool ok = digits(cycle, "0123456789") && (kind == "R" || kind == "W") && hex32(address) && hex32(value) &&
                    (size == "1" || size == "2" || size == "4") && !(in >> more) &&
                    line.find("  ") == std::string::npos;
    if (!ok) return "bad line '" + line + "'";
  }
  return "";
}

// How far a run has come, from the last whole line of its trace file: its
// cycle at the 168 MHz the demo sets up within its first milliseconds. Reads
// the file's tail only, so that polling keeps up with a fast run.
double tracedMs(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (size <= 0) return 0;
  const std::streamoff from = std::max<std::streamoff>(0, size - 4096);
  in.seekg(from);
  std::string tail(static_cast<size_t>(size - from), '\0');
  in.read(&tail[0], static_cast<std::streamsize>(tail.size()));
  const size_t end = tail.rfind('\n');
  if (end == std::string::npos || end == 0) return 0;
  const size_t start = tail.rfind('\n', end - 1);
  if (start == std::string::npos) return 0;
  return std::stod(tail.substr(start + 1)) / 168e3;
}

// The simulator started without a shell, its outputs in files.
class Simulator {
 public:
  Simulator(const std::vector<std::string> &args, const std::string &out, const std::string &err) : child_(fork()) {
    if (child_.pid() == 0) {
      freopen("/dev/null", "r", stdin);
      freopen(out.c_str(), "w", stdout);
      freopen(err.c_str(), "w", stderr);
      std::vector<std::string> argv{BOARDSIM_COMMAND};
      argv.insert(argv.end(), args.begin(), args.end());
      test_support::execInChild(argv);
    }
  }
  pid_t pid() const { return child_.pid(); }
  // Waits up to seconds for the run to end; false if it has not.
  bool wait(double seconds) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
         std::chrono::steady_clock::now() < until;) {
      if (child_.ended()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return child_.ended();
  }
  int status() const { return child_.status(); }
  int signal() const { return child_.signal(); }

 private:
  test_support::ChildProcess child_;
};

// Polls until ready() or seconds have passed.
bool eventually(const std::function<bool()> &ready, double seconds) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
       std::chrono::steady_clock::now() < until;) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

// The resident and peak memory of a process, in KiB (/proc/PID/status).
size_t memoryKiB(pid_t pid, const char *field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::strlen(field)));
  return 0;
}

class Streaming : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(tmp_.path(), ""); }
  std::string path(const std::string &name) const { return tmp_ / name; }

  // The button demo with its presses and every streamed output, no stop.
  std::vector<std::string> buttonRun(std::vector<std::string> more = {}) const {
    std::vector<std::string> args{"--script", kPresses,  "--vcd",      path("run.vcd"),  "--trace", path("trace.txt"),
                                  "--pins",   "PA0,PA6", "--pins-log", path("pins.log"), "--stats"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(kButton);
    return args;
  }

  test_support::TempFolder tmp_{"boardsim-streaming"};
};

// Killed after some simulated seconds: every output valid to its last flush.
TEST_F(Streaming, KilledRunLeavesValidOutputs) {
  Simulator run(buttonRun(), path("out.txt"), path("err.txt"));
  ASSERT_TRUE(eventually([&] { return tracedMs(path("trace.txt")) >= 1500; }, 120))
      << "the run never reached 1.5 s of simulated time:\n"
      << readFile(path("err.txt"));
  kill(run.pid(), SIGKILL);
  ASSERT_TRUE(run.wait(10));
  EXPECT_EQ(run.signal(), SIGKILL);
  const Dump d = parseVcd(readFile(path("run.vcd")));
  EXPECT_EQ(d.error, "");
  EXPECT_GE(d.last_ns, 1'000'000'000u);
  EXPECT_GT(d.changes, 20u) << "the presses and the serial line";
  const std::string trace = readFile(path("trace.txt"));
  EXPECT_EQ(checkTrace(trace), "");
  EXPECT_GT(trace.size(), 100'000u);
  const std::string pins = readFile(path("pins.log"));
  EXPECT_NE(pins.find("PA0=0\n"), std::string::npos) << pins;
  EXPECT_EQ(pins.back(), '\n');
}

// The trace goes to its file, not into memory: over the same stretch of
// simulated time a run with the trace on grows no more than one without it,
// while it writes tens of megabytes of trace lines (the engine's own
// translations grow in both alike).
TEST_F(Streaming, TheTraceCostsNoMemoryThatGrows) {
  auto growth = [&](bool trace, size_t *traced) {
    // Without the trace, one register still traced shows how far it is:
    // SysTick's CTRL, read once a millisecond.
    const std::vector<std::string> args{
        "--script", kPresses,        "--trace", path("trace.txt") + (trace ? "" : "=0xE000E010-0xE000E010"),
        "--vcd",    path("run.vcd"), kButton};
    std::filesystem::remove(path("trace.txt"));
    Simulator run(args, path("out.txt"), path("err.txt"));
    auto reached = [&](double ms) { return eventually([&] { return tracedMs(path("trace.txt")) >= ms; }, 120); };
    EXPECT_TRUE(reached(1000)) << readFile(path("err.txt"));
    const size_t then = memoryKiB(run.pid(), "VmRSS:");
    EXPECT_TRUE(reached(3500)) << readFile(path("err.txt"));
    const size_t now = memoryKiB(run.pid(), "VmRSS:");
    *traced = std::filesystem::file_size(path("trace.txt"));
    return static_cast<double>(now) - static_cast<double>(then);
  };
  size_t traced = 0, none = 0;
  const double without = growth(false, &none), with = growth(true, &traced);
  // Two and a half simulated seconds of the demo are some 800,000 register
  // accesses: kept in memory, 24 bytes each.
  EXPECT_GT(traced, size_t{24} << 20);
  EXPECT_LT(with - without, 8 * 1024.0) << "KiB grown: " << with << " with the trace, " << without << " without";
}

// A full disk ends a run that has no stop of its own, within one flush
// interval (a simulated second) of the last whole line written. A small
// tmpfs in a mount namespace of its own where the system allows one; else a
// file size limit (EFBIG), which fails the writes the same way.
TEST_F(Streaming, FullDiskEndsTheRunWithinAFlush) {
  struct Case {
    const char *option;
    const char *file;
  };
  for (const Case &c : {Case{"--trace", "t.txt"}, Case{"--vcd", "v.vcd"}}) {
    SCOPED_TRACE(c.option);
    const std::string small = path("small");
    std::filesystem::create_directories(small);
    const std::string target = small + "/" + c.file;
    std::string command = std::string(BOARDSIM_COMMAND) + " --script '" + kPresses + "' " + c.option + " '" + target +
                          "' '" + kButton + "' > /dev/null";
    const bool tmpfs = std::system("unshare -rm true 2> /dev/null") == 0;
    command = tmpfs ? "unshare -rm sh -c \"mount -t tmpfs -o size=16k none '" + small + "' && " + command + " 2> '" +
                          path("err.txt") + "'; s=\\$?; cp '" + target + "' '" + path("copy") + "'; exit \\$s\""
                    : "sh -c \"trap '' XFSZ; ulimit -f 32; " + command + " 2> '" + path("err.txt") + "'; s=\\$?; cp '" +
                          target + "' '" + path("copy") + "'; exit \\$s\"";
    const int raw = std::system(("timeout 120 " + command).c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << command;
    EXPECT_EQ(WEXITSTATUS(raw), 6) << readFile(path("err.txt"));
    const std::string err = readFile(path("err.txt"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m,
                                  std::regex("cannot write .*: (No space left on device|File too large); "
                                             "the run ended at ([0-9.]+) ms")))
        << err;
    const double ended_ms = std::stod(m[2]);
    const std::string copy = readFile(path("copy"));
    double last_ms = 0;
    if (std::string(c.option) == "--vcd") {
      const Dump d = parseVcd(copy.substr(0, copy.rfind('\n') + 1));
      EXPECT_EQ(d.error, "");
      last_ms = static_cast<double>(d.last_ns) / 1e6;
    } else {
      // Cycles at 168 MHz once the clock is set up, a few ms after reset.
      const std::string whole = copy.substr(0, copy.rfind('\n'));
      last_ms = std::stod(whole.substr(whole.rfind('\n') + 1)) / 168e3;
    }
    EXPECT_LE(ended_ms, last_ms + 1000.0) << "the run went on after its output failed";
    std::filesystem::remove_all(small);
  }
}

// SIGINT and SIGTERM: the run ends after its slice, every output whole,
// the statistics printed, one line saying when, the shell's status.
TEST_F(Streaming, SignalsEndTheRunInOrder) {
  struct Case {
    int signal;
    int status;
    const char *name;
  };
  for (const Case &c : {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path("trace.txt"));  // the last case's
    Simulator run(buttonRun(), path("out.txt"), path("err.txt"));
    ASSERT_TRUE(eventually([&] { return tracedMs(path("trace.txt")) >= 300; }, 120)) << readFile(path("err.txt"));
    kill(run.pid(), c.signal);
    ASSERT_TRUE(run.wait(30)) << "still running after " << c.name;
    EXPECT_EQ(run.status(), c.status);
    const std::string err = readFile(path("err.txt"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        err, m, std::regex(std::string("boardsim: interrupted by ") + c.name + " at ([0-9.]+) ms of simulated time\n")))
        << err;
    EXPECT_NE(err.find("boardsim: cycles "), std::string::npos) << "no statistics:\n" << err;
    const Dump d = parseVcd(readFile(path("run.vcd")));
    EXPECT_EQ(d.error, "");
    EXPECT_NEAR(static_cast<double>(d.last_ns) / 1e6, std::stod(m[1]), 0.001) << "the waveform ends at the stop";
    EXPECT_EQ(checkTrace(readFile(path("trace.txt"))), "");
  }
}

}  // namespace
