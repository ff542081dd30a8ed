// The simulator's own GDB server (boardsim --gdb) on Pellory: gdb-multiarch
// in batch mode as a user drives it (break, step, next, finish, watch, set
// var, monitor reset halt, an interrupt, detach), and a raw client for the
// protocol's failure cases against the real board.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gdb_server.h"
#include "rsp_client.h"
#include "rsp_packet.h"

namespace {

const std::string kPellory = std::string(TAMSEL_FIRMWARE_DIR) + "/pellory.elf";

// Reads a file descriptor to its end on a thread of its own.
class Drain {
 public:
  explicit Drain(int fd)
      : thread_([this, fd] {
          char buf[4096];
          ssize_t n;
          while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(buf, static_cast<size_t>(n));
          }
          ::close(fd);
        }) {}
  ~Drain() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

// A child process with its standard output and error kept (with
// `merged`, both in out(), in the order written).
class Process {
 public:
  explicit Process(const std::vector<std::string> &argv, bool merged = false) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(merged ? out[1] : err[1], 2);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_.emplace(out[0]);
    err_.emplace(err[0]);
  }
  ~Process() {
    if (pid_ > 0 && status_ == -2) {
      ::kill(pid_, SIGKILL);  // a failed test must not leave it running
      wait(5);
    }
  }
  pid_t pid() const { return pid_; }
  /// The exit status; -1 when it did not exit within timeout_s (it is then
  /// killed) or died by a signal.
  int wait(int timeout_s) {
    if (status_ != -2) return status_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    int st = 0;
    while (::waitpid(pid_, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        status_ = -1;
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    out_->join();
    err_->join();
    return status_;
  }
  std::string out() { return out_->text(); }
  std::string err() { return err_->text(); }

 private:
  pid_t pid_ = -1;
  int status_ = -2;
  std::optional<Drain> out_, err_;
};

// boardsim --gdb=0 on Pellory, with the port it listens on.
class Simulator : public Process {
 public:
  explicit Simulator(const std::vector<std::string> &options) : Process(withImage(options)) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::regex listening("waiting for gdb on 127\\.0\\.0\\.1:([0-9]+)");
    while (std::chrono::steady_clock::now() < until) {
      std::smatch m;
      const std::string e = err();
      if (std::regex_search(e, m, listening)) {
        port_ = static_cast<uint16_t>(std::stoi(m[1]));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  uint16_t port() const { return port_; }

 private:
  static std::vector<std::string> withImage(std::vector<std::string> options) {
    options.insert(options.begin(), {BOARDSIM, "--gdb=0"});
    options.push_back(kPellory);
    return options;
  }
  uint16_t port_ = 0;
};

// gdb-multiarch in batch mode on Pellory's symbols, connected to port;
// with interrupt_after_ms, gdb gets SIGINT then (as from Ctrl-C), which it
// passes on to the target. Its standard output and error together.
std::string runGdb(uint16_t port, const std::vector<std::string> &commands, int interrupt_after_ms = 0) {
  std::vector<std::string> argv = {GDB_MULTIARCH,
                                   "-nx",
                                   "-batch",
                                   "-ex",
                                   "set pagination off",
                                   "-ex",
                                   "set confirm off",
                                   "-ex",
                                   "file " + kPellory,
                                   "-ex",
                                   "target remote 127.0.0.1:" + std::to_string(port)};
  for (const std::string &c : commands) {
    argv.push_back("-ex");
    argv.push_back(c);
  }
  Process gdb(argv, true);
  if (interrupt_after_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interrupt_after_ms));
    ::kill(gdb.pid(), SIGINT);
  }
  EXPECT_EQ(gdb.wait(120), 0);
  return gdb.out();
}

// Each pattern in order, each after the previous match (which may have
// taken the newline before the next line).
void expectInOrder(const std::string &text, const std::vector<std::pair<const char *, const char *>> &expected) {
  std::string rest = text;
  for (const auto &[what, pattern] : expected) {
    std::smatch m;
    if (!std::regex_search(rest, m, std::regex(pattern))) {
      ADD_FAILURE() << what << ": /" << pattern << "/ not found after the previous match";
      return;
    }
    rest = "\n" + m.suffix().str();  // a pattern may start at a line
  }
}

void expectClean(const std::string &gdb_output) {
  for (const char *bad : {"Remote failure", "Protocol error", "Remote connection closed", "warning: "})
    EXPECT_EQ(gdb_output.find(bad), std::string::npos) << bad;
}

}  // namespace

TEST(BoardGdb, BreakAtMainStepNextFinishAndTheClock) {
  Simulator sim({"--until-ms", "2000"});
  ASSERT_NE(sim.port(), 0) << sim.err();
  // (No `next` over line 20: the clock set-up and the delay calibration
  // are inlined there, and gdb steps an inlined call one instruction at a
  // time, through a calibration loop of some 30000 of them: half a minute.)
  const std::string out = runGdb(sim.port(), {
                                                 "load",
                                                 "break main",
                                                 "continue",
                                                 "p SystemCoreClock",
                                                 "tbreak uart::init",
                                                 "continue",
                                                 "p SystemCoreClock",
                                                 "finish",
                                                 "next",
                                                 "step",
                                                 "bt 1",
                                                 "finish",
                                                 "next",
                                                 "next",
                                                 "stepi",
                                                 "kill",
                                             });
  SCOPED_TRACE(out);
  expectClean(out);
  expectInOrder(out, {
                         {"halted before the reset handler", R"(0x08000aec in Reset_Handler \(\))"},
                         {"the image loaded into flash", R"(Loading section \.text, size 0x[0-9a-f]+ lma 0x8000188)"},
                         {"all of it", R"(Transfer rate: )"},
                         {"break at main", R"(Breakpoint 1, main \(\) at .*main\.cpp:20\n)"},
                         {"the reset clock before the set-up", R"(\$1 = 16000000\n)"},
                         {"in the serial set-up",
                          R"(Temporary breakpoint 2, uart::init \(this=0x[0-9a-f]+ <myUART>, BaudRate=256000\))"},
                         {"the clock after the set-up", R"(\$2 = 168000000\n)"},
                         {"finish back to main", R"(\nmain \(\) at .*main\.cpp:24\n)"},
                         {"next across the port write", R"(\n25\s+myUART\.println)"},
                         {"step into the read", R"(\nIO_Digital::digitalReadByte \(this=0x[0-9a-f]+ <Parallel>\))"},
                         {"one frame", R"(#0  IO_Digital::digitalReadByte)"},
                         {"finish: back to main", R"(\nmain \(\) at .*main\.cpp:2[56]\n)"},
                         {"next across the delay", R"(\n27\s+Parallel\.digitalWriteByte\(12\);)"},
                         {"next across the write", R"(\n28\s+myUART\.println)"},
                         // Line 28 starts with the port read, inlined from _DigitalRead.
                         {"stepi: one instruction on", R"(\n_DigitalRead \(PinMask=3840, FirstPin=8)"},
                     });
  // gdb's kill ends the run: the debugger's own status.
  EXPECT_EQ(sim.wait(30), 7) << sim.err();
  EXPECT_NE(sim.err().find("killed from gdb"), std::string::npos) << sim.err();
}

TEST(BoardGdb, SysTickHandlerInHandlerModeAndTheCounterWatchedOncePerTick) {
  Simulator sim({"--until-ms", "2000"});
  ASSERT_NE(sim.port(), 0) << sim.err();
  const std::string out = runGdb(sim.port(), {
                                                 "break SysTick_Handler",
                                                 "continue",
                                                 "p $xpsr & 0x1ff",
                                                 "p/d ($sp == $msp)",
                                                 "delete",
                                                 "watch _SysTickCounter",
                                                 "continue",
                                                 "monitor time",
                                                 "continue",
                                                 "monitor time",
                                                 "continue",
                                                 "monitor time",
                                                 "delete",
                                                 "kill",
                                             });
  SCOPED_TRACE(out);
  expectClean(out);
  expectInOrder(out, {
                         {"the tick's handler", R"(Breakpoint 1, SysTick_Handler \(\) at .*Timers\.cpp)"},
                         {"IPSR 15: handler mode for SysTick", R"(\$1 = 15\n)"},
                         {"on the main stack", R"(\$2 = 1\n)"},
                         {"a hardware write watchpoint", R"(Hardware watchpoint 2: _SysTickCounter\n)"},
                     });
  // Three hits in a row, each one count higher and one millisecond (168000
  // cycles at 168 MHz) after the one before.
  const std::regex hit(R"(Old value = (\d+)\nNew value = (\d+)\n[\s\S]*?time: [0-9.]+ ms, (\d+) cycles)");
  std::vector<uint64_t> values, cycles;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), hit); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(std::stoull((*it)[2]), std::stoull((*it)[1]) + 1);
    values.push_back(std::stoull((*it)[2]));
    cycles.push_back(std::stoull((*it)[3]));
  }
  ASSERT_EQ(values.size(), 3u);
  for (size_t i = 1; i < values.size(); ++i) {
    EXPECT_EQ(values[i], values[i - 1] + 1);
    EXPECT_NEAR(static_cast<double>(cycles[i] - cycles[i - 1]), 168000.0, 200.0);
  }
  EXPECT_EQ(sim.wait(30), 7);
}

TEST(BoardGdb, AVariableSetFromGdbChangesWhatTheFirmwarePrints) {
  Simulator sim({"--until-ms", "1100"});
  ASSERT_NE(sim.port(), 0) << sim.err();
  // The first line prints the port read back after writing 3; gdb makes it 42.
  const std::string out = runGdb(sim.port(), {
                                                 "break Print::println(int, int)",
                                                 "continue",
                                                 "set var num = 42",
                                                 "delete",
                                                 "detach",
                                             });
  SCOPED_TRACE(out);
  expectClean(out);
  expectInOrder(out, {{"at the call", R"(Breakpoint 1, Print::println \(num=3, base=16)"},
                      {"detached", R"(\[Inferior 1 \(Remote target\) detached\])"}});
  EXPECT_EQ(sim.wait(60), 0) << sim.err();
  EXPECT_EQ(sim.out().substr(0, 6), "2A\r\nC\r") << sim.out();
}

TEST(BoardGdb, DetachLetsTheRunFinishWithTheUsualOutput) {
  Process plain({BOARDSIM, "--until-ms", "1100", kPellory});
  ASSERT_EQ(plain.wait(60), 0);
  Simulator sim({"--until-ms", "1100"});
  ASSERT_NE(sim.port(), 0) << sim.err();
  const std::string out = runGdb(sim.port(), {"break main", "continue", "delete", "detach"});
  SCOPED_TRACE(out);
  expectClean(out);
  EXPECT_EQ(sim.wait(60), 0) << sim.err();
  // Halting at main changed nothing the firmware sees: the same bytes.
  EXPECT_EQ(sim.out(), plain.out());
  EXPECT_NE(sim.err().find("gdb detached: the run goes on"), std::string::npos) << sim.err();
}

TEST(BoardGdb, MonitorResetHaltStartsOverAndABreakpointOnTheResetHandlerIsHit) {
  Simulator sim({"--until-ms", "2000"});
  ASSERT_NE(sim.port(), 0) << sim.err();
  const std::string out = runGdb(sim.port(), {
                                                 "break main",
                                                 "continue",
                                                 "p _SysTickCounter = 77",
                                                 "monitor reset halt",
                                                 "maintenance flush register-cache",
                                                 "p/x $pc",
                                                 "monitor time",
                                                 "break *Reset_Handler",
                                                 "continue",
                                                 "continue",
                                                 "p SystemCoreClock",
                                                 "p _SysTickCounter",
                                                 "kill",
                                             });
  SCOPED_TRACE(out);
  expectClean(out);
  expectInOrder(
      out, {
               {"at main", R"(Breakpoint 1, main \(\))"},
               {"reset", R"(reset: core at 0x08000aec, time 0\n)"},
               {"the PC at the reset handler", R"(\$2 = 0x8000aec\n)"},
               {"time 0", R"(time: 0\.000000000 ms, 0 cycles, core at 16000000 Hz\n)"},
               {"the reset handler's first instruction hit", R"(Breakpoint 2, 0x08000aec in Reset_Handler \(\)\n)"},
               {"main again", R"(Breakpoint 1, main \(\))"},
               {"the clock set-up not run yet", R"(\$3 = 16000000\n)"},
               {"RAM initialised anew", R"(\$4 = 0\n)"},
           });
  EXPECT_EQ(sim.wait(30), 7);
}

TEST(BoardGdb, AFaultInAHandlerLoopStopsAsSigsegvAndIsNamed) {
  Simulator sim({"--until-ms", "2000"});
  ASSERT_NE(sim.port(), 0) << sim.err();
  // A jump into peripheral space: the fetch faults, HardFault's handler
  // (Pellory's default one) branches to itself.
  const std::string out = runGdb(sim.port(), {
                                                 "break main",
                                                 "continue",
                                                 "set var $pc = 0x40030000",
                                                 "continue",
                                                 "p $xpsr & 0x1ff",
                                                 "monitor fault",
                                                 "kill",
                                             });
  SCOPED_TRACE(out);
  expectClean(out);
  expectInOrder(out, {
                         {"named as it stops", R"(fault: handler loop: [^\n]* for HardFault)"},
                         {"SIGSEGV", R"(Program received signal SIGSEGV, Segmentation fault\.\n)"},
                         {"in the HardFault handler", R"(\$1 = 3\n)"},
                         {"monitor fault names it", R"(fault: handler loop: [^\n]* for HardFault)"},
                     });
  EXPECT_EQ(sim.wait(30), 7);
}

TEST(BoardGdb, AnInterruptHaltsARunningCoreAndTimeStandsStill) {
  Simulator sim({"--until-ms", "600000"});
  ASSERT_NE(sim.port(), 0) << sim.err();
  const std::string out = runGdb(sim.port(),
                                 {
                                     "continue",
                                     "monitor time",
                                     "shell sleep 0.3",
                                     "monitor time",
                                     "p/d ($pc != 0x08000aec)",
                                     "kill",
                                 },
                                 1500);
  SCOPED_TRACE(out);
  expectClean(out);
  expectInOrder(out, {{"halted by the interrupt", R"(Program received signal SIGINT, Interrupt\.\n)"}});
  const std::regex time(R"(time: ([0-9.]+) ms, (\d+) cycles)");
  std::vector<std::string> times;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), time); it != std::sregex_iterator(); ++it)
    times.push_back((*it)[2]);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0], times[1]);  // halted: not one cycle more
  EXPECT_NE(times[0], "0");
  EXPECT_NE(out.find("$1 = 1\n"), std::string::npos);
  EXPECT_EQ(sim.wait(30), 7);
}

// ---------------------------------------------------------------- raw protocol

TEST(BoardRsp, BadChecksumsMalformedOverLongAndUnknownPacketsOnTheBoard) {
  Simulator sim({"--until-ms", "50"});
  ASSERT_NE(sim.port(), 0) << sim.err();
  Client c(sim.port());
  ASSERT_TRUE(c.connected());
  c.send("$p0f#00");  // a bad checksum: refused, resent
  c.send(framePacket("p0f"));
  const auto pc = c.packet();
  EXPECT_EQ(c.takeAcks(), "-+");
  EXPECT_EQ(pc, boardsim::gdb::toHexLittleEndian(0x08000aec, 4));
  c.send("+");
  const struct {
    std::string request, reply;
  } cases[] = {
      {std::string(boardsim::gdb::kMaxPayload + 10, 'm'), "E02"},  // over-long
      {"m0800zz00,4", "E01"},                                      // malformed
      {"p99", "E04"},                                              // no such register
      {"m40030000,4", "E03"},                                      // reserved space answers nothing
      {"qNoSuchQuery", ""},                                        // unknown: the empty reply
      {"!", ""},
      {"p10", "00000001"},                                               // xPSR at reset: Thumb
      {"m08000004,4", boardsim::gdb::toHexLittleEndian(0x08000aed, 4)},  // the reset vector
  };
  for (const auto &k : cases) EXPECT_EQ(c.exchange(k.request), k.reply) << k.request.substr(0, 40);
  // Still serving: the run goes on to its end.
  EXPECT_EQ(c.exchange("c"), "W00");
  EXPECT_EQ(c.exchange("D"), "OK");
  EXPECT_EQ(sim.wait(30), 0);
}

TEST(BoardRsp, RangeSteppingRunsToTheEndOfTheRange) {
  Simulator sim({"--until-ms", "50"});
  ASSERT_NE(sim.port(), 0) << sim.err();
  Client c(sim.port());
  ASSERT_TRUE(c.connected());
  // main starts with ldr, ldr, orr.w, push: [0x08000580, 0x08000588) is the
  // first three instructions, one step each.
  EXPECT_EQ(c.exchange("Z0,8000580,2"), "OK");
  EXPECT_EQ(c.exchange("c").substr(0, 3), "T05");
  EXPECT_EQ(c.exchange("z0,8000580,2"), "OK");
  EXPECT_EQ(c.exchange("p0f"), boardsim::gdb::toHexLittleEndian(0x08000580, 4));
  const std::string stop = c.exchange("vCont;r8000580,8000588:1");
  EXPECT_EQ(stop.substr(0, 3), "T05") << stop;
  EXPECT_NE(stop.find("0f:" + boardsim::gdb::toHexLittleEndian(0x08000588, 4)), std::string::npos) << stop;
  EXPECT_EQ(c.exchange("k"), "<no reply>");
  EXPECT_EQ(sim.wait(30), 7);
}

TEST(BoardRsp, ASecondClientIsRefusedAndADisconnectMidRunLeavesTheRunGoing) {
  Simulator sim({"--until-ms", "700"});
  ASSERT_NE(sim.port(), 0) << sim.err();
  Client first(sim.port());
  ASSERT_TRUE(first.connected());
  EXPECT_EQ(first.exchange("?").substr(0, 3), "T05");
  Client second(sim.port());
  ASSERT_TRUE(second.connected());
  bool closed = false;
  EXPECT_EQ(second.readToEnd(&closed), boardsim::gdb::kBusyMessage);
  EXPECT_TRUE(closed);
  first.send(framePacket("c"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  first.close();  // gone mid-run, without a detach
  EXPECT_EQ(sim.wait(60), 0) << sim.err();
  EXPECT_NE(sim.err().find("refused a second gdb client"), std::string::npos) << sim.err();
  EXPECT_NE(sim.err().find("gdb client went away: the run goes on"), std::string::npos) << sim.err();
  // The run went on to its end: the first lines of the first pass.
  EXPECT_EQ(sim.out().substr(0, 6), "3\r\nC\r\n") << sim.out();
}

TEST(BoardRsp, ADisconnectEndsTheRunWhenAskedTo) {
  Simulator sim({"--until-ms", "600000", "--gdb-end-on-disconnect"});
  ASSERT_NE(sim.port(), 0) << sim.err();
  {
    Client c(sim.port());
    ASSERT_TRUE(c.connected());
    c.send(framePacket("c"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(sim.wait(30), 7);
  EXPECT_NE(sim.err().find("the run ends (--gdb-end-on-disconnect)"), std::string::npos) << sim.err();
}

TEST(BoardRsp, APortInUseIsAClearError) {
  Simulator first({"--until-ms", "50"});
  ASSERT_NE(first.port(), 0) << first.err();
  Process second({BOARDSIM, "--gdb=" + std::to_string(first.port()), kPellory});
  EXPECT_EQ(second.wait(30), 7);
  EXPECT_EQ(second.err(), "boardsim: --gdb: cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                              ": Address already in use\n");
  Client c(first.port());
  EXPECT_EQ(c.exchange("k"), "<no reply>");
  EXPECT_EQ(first.wait(30), 7);
}
