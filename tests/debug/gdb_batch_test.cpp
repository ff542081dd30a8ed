// gdb-multiarch in batch mode against the fake board: the target
// description and the packet set must satisfy the real gdb. It connects,
// shows the registers (M-profile core, system and FPU ones), reads and
// writes memory, loads an image into flash, breaks, continues, steps,
// watches, runs monitor commands and detaches; the run then ends as gdb
// left it.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "rsp_packet.h"
#include "server_thread.h"

namespace {

// Runs gdb-multiarch with these commands; its standard output and error.
std::string runGdb(const std::vector<std::string> &commands) {
  std::string cmd = std::string(GDB_MULTIARCH) + " -nx -batch";
  for (const std::string &c : commands) cmd += " -ex '" + c + "'";
  cmd += " 2>&1 < /dev/null";
  std::FILE *p = ::popen(cmd.c_str(), "r");
  if (!p) return "<popen failed>";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The packet's name as the protocol documents it: "qXfer:features:read",
// "vCont;s", "m", "Z0", ...
std::string packetName(const std::string &p) {
  if (p.empty()) return "<empty>";
  if (p.rfind("qXfer:", 0) == 0) return p.substr(0, p.find(':', p.find(':', 6) + 1));
  if (p.rfind("vCont;", 0) == 0) return p.substr(0, 7);
  if (p[0] == 'q' || p[0] == 'Q' || p[0] == 'v') return p.substr(0, p.find_first_of(":;,"));
  if (p[0] == 'Z' || p[0] == 'z') return p.substr(0, 2);
  return p.substr(0, 1);
}

}  // namespace

TEST(GdbMultiarch, BatchSessionAgainstTheFakeBoard) {
  ServerThread s;
  const std::string out = runGdb({
      "set pagination off",
      "set confirm off",
      "file " FAKE_ELF,
      "target remote 127.0.0.1:" + std::to_string(s.port()),
      "info registers",
      "p/x $msp",
      "p $s0",
      "p $s1",
      "x/4wx 0x20000000",
      "load",
      "x/1wx &marker",
      "stepi",
      "set var $r5 = 0x55",
      "p/x $r5",
      "monitor reset halt",
      "maintenance flush register-cache",
      "p/x $pc",
      "p/x $r5",
      "set var *(unsigned int *)&limit = 2",
      "x/2wx &counter",
      "break *write_out",
      "continue",
      "p/x $pc",
      "stepi",
      "p/x $pc",
      "delete",
      "watch *(unsigned int *)&counter",
      "continue",
      "delete",
      "monitor help",
      "monitor time",
      "p/x $r0",
      "detach",
  });
  const auto result = s.join();
  SCOPED_TRACE(out);

  const struct {
    const char *what;
    const char *pattern;
  } expected[] = {
      {"connected, at the reset vector", R"(0x08000100 in loop \(\))"},
      {"core registers", R"(\nr12 +0xc +12\n)"},
      {"the stack pointer", R"(\nsp +0x20004000 +0x20004000\n)"},
      {"xpsr", R"(\nxpsr +0x1000000 +16777216\n)"},
      {"system registers by name", R"(\ncontrol +0x0 +0\n)"},
      {"msp", R"(\$1 = 0x20004000\n)"},
      {"s0 from d0", R"(\$2 = 1\n)"},
      {"s1 from d0", R"(\$3 = 1\.5\n)"},
      {"memory read", R"(0x20000000 <counter>:\s+0x00000000\s+0x00000003\s+0x00000000\s+0x00000000\n)"},
      {"load through X", R"(Loading section \.text, size 0x114 lma 0x8000000)"},
      {"loaded flash", R"(<marker>:\s+0xcafef00d\n)"},
      {"a register written", R"(\$4 = 0x55\n)"},
      {"monitor reset", R"(reset: core at 0x08000100, time 0\n)"},
      {"registers after the reset", R"(\$5 = 0x8000100\n\$6 = 0x5\n)"},
      {"set var wrote memory", R"(<counter>:\s+0x00000000\s+0x00000002\n)"},
      {"breakpoint", R"(Breakpoint 1 at 0x8000104\n)"},
      {"stopped at it", R"(Breakpoint 1, 0x08000104 in write_out \(\)\n)"},
      {"pc there", R"(\$7 = 0x8000104\n)"},
      {"stepi", R"(0x08000106 in compare \(\)\n\$8 = 0x8000106\n)"},
      {"hardware watchpoint", R"(Hardware watchpoint 2: \*\(unsigned int \*\)&counter\n)"},
      {"watchpoint hit, after the write", R"(Old value = 1\nNew value = 2\n0x08000104 in write_out \(\)\n)"},
      {"monitor help", R"(monitor commands:\n  help)"},
      {"monitor time", R"(time: 0\.0[0-9]+ ms, [0-9]+ cycles, core at 1000000 Hz\n)"},
      {"r0 after the second add", R"(\$9 = 0x2\n)"},
      {"detach", R"(\[Inferior 1 \(Remote target\) detached\]\n)"},
  };
  for (const auto &e : expected) {
    EXPECT_TRUE(std::regex_search(out, std::regex(e.pattern))) << e.what << ": /" << e.pattern << "/";
  }
  EXPECT_EQ(out.find("warning"), std::string::npos);
  EXPECT_EQ(out.find("Remote failure"), std::string::npos);
  EXPECT_EQ(out.find("Protocol error"), std::string::npos);

  // After the detach the run went on with the LIMIT gdb set: it ends at 2.
  EXPECT_EQ(result.end, boardsim::gdb::ServeResult::kExited);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(s.target.output, std::string("\x01\x02"));

  // What gdb sent, by packet name; none of it was malformed to us.
  std::set<std::string> names;
  const auto packets = s.packets();
  for (size_t i = 0; i < packets.size(); ++i) {
    if (!packets[i].first) continue;
    names.insert(packetName(packets[i].second));
    if (i + 1 < packets.size() && !packets[i + 1].first) {
      EXPECT_NE(packets[i + 1].second, "E01") << packets[i].second;
      EXPECT_NE(packets[i + 1].second, "E02") << packets[i].second;
    }
  }
  std::string list;
  for (const std::string &n : names) list += " " + n;
  std::printf("packets gdb-multiarch sent:%s\n", list.c_str());
  for (const char *must : {"qSupported", "qXfer:features:read", "g", "m", "X", "P", "Z0", "Z2", "vCont;c", "vCont;s", "qRcmd", "D"}) {
    EXPECT_TRUE(names.count(must)) << must;
  }
}
