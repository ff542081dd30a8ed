// The server over a real loopback socket against the fake board: the raw
// protocol's failure cases (bad checksums, over-long, malformed and unknown
// packets, a client that goes away mid-run, a second client), interrupts,
// detach and kill, and the listening address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_gdb_target.h"
#include "gdb_server.h"
#include "rsp_packet.h"
#include "rsp_client.h"
#include "server_thread.h"

using namespace boardsim::gdb;
using fake::FakeTarget;

namespace {

std::string le32(uint32_t v) { return toHexLittleEndian(v, 4); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(GdbServer, BadChecksumIsRefusedAndTheResendAccepted) {
  ServerThread s;
  Client c(s.port());
  ASSERT_TRUE(c.connected());
  c.send("$m20000004,4#00");  // wrong sum
  c.send(framePacket("m20000004,4"));
  const auto reply = c.packet();
  EXPECT_EQ(c.takeAcks(), "-+");
  EXPECT_EQ(reply, le32(fake::kDefaultLimit));
  c.send("+");
  EXPECT_EQ(c.exchange("k"), "<no reply>");
  EXPECT_EQ(s.join().end, ServeResult::kKilled);
}

TEST(GdbServer, OverLongMalformedAndUnknownPacketsGetRepliesAndTheServerGoesOn) {
  ServerThread s;
  Client c(s.port());
  ASSERT_TRUE(c.connected());
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {std::string(kMaxPayload + 100, 'M'), "E02"},
      {"m12,zz", "E01"},
      {"X20000000,4:ab", "E01"},
      {"Z0,8000100", "E01"},
      {"qFrobnicate", ""},
      {"vFrobnicate", ""},
      {"?", "T05thread:1;0d:" + le32(fake::kInitialSp) + ";0e:" + le32(0xFFFFFFFF) + ";0f:" + le32(fake::kLoop) + ";"},
  };
  for (const auto &k : cases) EXPECT_EQ(c.exchange(k.request), k.reply) << k.request.substr(0, 20);
  // Run-length encoded requests decode: "0* " is four zeros.
  EXPECT_EQ(c.exchange("m20* 004,4"), le32(fake::kDefaultLimit));
  EXPECT_EQ(c.exchange("*!"), "E01");
  c.exchange("k");
  EXPECT_EQ(s.join().end, ServeResult::kKilled);
}

TEST(GdbServer, InterruptHaltsARunningCore) {
  ServerThread s({}, 1'000'000'000);
  s.target.pace_us = 100;  // the run lasts until interrupted, on any machine
  Client c(s.port());
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(c.exchange("QStartNoAckMode"), "OK");
  c.send(framePacket("M20000004,4:ffffffff"));  // a LIMIT never reached
  EXPECT_EQ(c.packet(), "OK");
  c.send(framePacket("c"));
  sleepMs(50);
  c.send("\x03");
  const auto stop = c.packet();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->rfind("T02thread:1;", 0), 0u) << *stop;
  c.send(framePacket("m20000000,4"));
  const auto counter = c.packet();
  ASSERT_TRUE(counter);
  EXPECT_GT(fromHexLittleEndian(*counter, 4).value_or(0), 0u);
  c.send(framePacket("k"));
  EXPECT_EQ(s.join().end, ServeResult::kKilled);
  EXPECT_EQ(s.target.resumes, std::vector<ResumeMode>{ResumeMode::kContinue});
}

// A run of about 0.2 s of host time: 2000 slices of 100 us.
constexpr uint64_t kPacedSteps = 64 * 2000;

TEST(GdbServer, DisconnectMidRunLeavesTheRunGoing) {
  ServerThread s({}, kPacedSteps);
  s.target.pace_us = 100;
  {
    Client c(s.port());
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.exchange("M20000004,4:ffffffff"), "OK");  // a LIMIT never reached
    EXPECT_EQ(c.exchange("Z3,20000004,4"), "OK");
    EXPECT_EQ(c.exchange("c").rfind("T05rwatch:20000004;", 0), 0u);
    EXPECT_EQ(c.exchange("z3,20000004,4"), "OK");
    EXPECT_EQ(c.exchange("Z0,8000100,2"), "OK");
    EXPECT_EQ(c.exchange("c").rfind("T05thread:1;", 0), 0u);  // not told swbreak+: no reason
    EXPECT_EQ(c.exchange("z0,8000100,2"), "OK");
    // Still set when the client goes: the server removes them.
    EXPECT_EQ(c.exchange("Z2,20000010,4"), "OK");
    EXPECT_EQ(c.exchange("Z1,800fff0,2"), "OK");
    c.send(framePacket("c"));
    sleepMs(30);
  }
  // The continue ended with the client; the run went on free to its end at
  // the step limit, with the client's points removed.
  const ServeResult r = s.join();
  EXPECT_EQ(r.end, ServeResult::kExited);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(s.target.resumes, (std::vector<ResumeMode>{ResumeMode::kContinue, ResumeMode::kContinue,
                                                       ResumeMode::kContinue, ResumeMode::kFree}));
  EXPECT_TRUE(s.target.points.empty());
  EXPECT_EQ(s.target.steps, kPacedSteps);
}

TEST(GdbServer, DisconnectMidRunEndsTheRunWhenTheOptionSaysSo) {
  ServerOptions o;
  o.end_run_on_disconnect = true;
  ServerThread s(o, kPacedSteps);
  s.target.pace_us = 100;
  {
    Client c(s.port());
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.exchange("M20000004,4:ffffffff"), "OK");
    c.send(framePacket("c"));
    sleepMs(30);
  }
  EXPECT_EQ(s.join().end, ServeResult::kDisconnected);
  EXPECT_EQ(s.target.resumes, std::vector<ResumeMode>{ResumeMode::kContinue});
  EXPECT_LT(s.target.steps, kPacedSteps);
}

TEST(GdbServer, SecondClientIsRefusedWhileOneIsAttached) {
  ServerThread s({}, 1'000'000'000);
  s.target.pace_us = 100;
  Client a(s.port());
  ASSERT_TRUE(a.connected());
  EXPECT_EQ(a.exchange("qC"), "QC1");
  const auto refusedClient = [&] {
    Client b(s.port());
    EXPECT_TRUE(b.connected());
    bool closed = false;
    const std::string got = b.readToEnd(&closed);
    EXPECT_EQ(got, kBusyMessage);
    EXPECT_TRUE(closed);
  };
  refusedClient();  // while the core is halted
  EXPECT_EQ(a.exchange("M20000004,4:ffffffff"), "OK");
  a.send(framePacket("c"));
  refusedClient();  // while it runs
  a.send("\x03");
  const auto stop = a.packet();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->rfind("T02", 0), 0u) << *stop;
  a.send("+");
  EXPECT_EQ(a.exchange("D"), "OK");
  a.close();

  // After the detach the run goes on; a new client halts it and is served.
  sleepMs(20);
  Client c(s.port());
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(c.exchange("?").rfind("T05thread:1;", 0), 0u);
  const std::string pc = c.exchange("p0f");
  const uint32_t at = static_cast<uint32_t>(fromHexLittleEndian(pc, 4).value_or(0));
  EXPECT_GE(at, fake::kLoop);
  EXPECT_LE(at, fake::kBack);
  c.send(framePacket("k"));
  EXPECT_EQ(s.join().end, ServeResult::kKilled);
  EXPECT_EQ(s.target.resumes, (std::vector<ResumeMode>{ResumeMode::kContinue, ResumeMode::kFree}));
  int refusals = 0;
  for (const std::string &line : s.log()) refusals += line.find("refused") != std::string::npos;
  EXPECT_EQ(refusals, 2);
}

TEST(GdbServer, DetachLetsTheRunFinish) {
  ServerThread s;
  Client c(s.port());
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(c.exchange("M20000004,4:05000000"), "OK");
  EXPECT_EQ(c.exchange("D"), "OK");
  const ServeResult r = s.join();
  EXPECT_EQ(r.end, ServeResult::kExited);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(s.target.output, std::string("\x01\x02\x03\x04\x05"));
}

TEST(GdbServer, AnExitSeenByTheClientEndsServing) {
  ServerThread s;
  Client c(s.port());
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(c.exchange("c"), "W03");
  c.close();
  const ServeResult r = s.join();
  EXPECT_EQ(r.end, ServeResult::kExited);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(s.target.resumes, std::vector<ResumeMode>{ResumeMode::kContinue});
}

TEST(GdbServer, ListenAddresses) {
  struct Case {
    const char *text;
    bool ok;
    const char *host;
    uint16_t port;
  } cases[] = {
      {"3333", true, "127.0.0.1", 3333},
      {":4444", false, "", 0},
      {"0.0.0.0:1234", true, "0.0.0.0", 1234},
      {"localhost:65535", true, "127.0.0.1", 65535},
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"65536", false, "", 0},
      {"12a", false, "", 0},
      {"", false, "", 0},
      {"host.example:3333", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"999999", false, "", 0},
  };
  for (const Case &c : cases) {
    ListenAddress a;
    a.host = "unchanged";
    std::string error;
    EXPECT_EQ(parseListenAddress(c.text, &a, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a.host, c.host) << c.text;
      EXPECT_EQ(a.port, c.port) << c.text;
    } else {
      EXPECT_EQ(a.host, "unchanged") << c.text;
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(GdbServer, ListeningOnATakenPortFailsWithTheReason) {
  ServerThread s;
  FakeTarget t;
  ServerOptions o;
  o.address.port = s.port();
  GdbServer second(t, o);
  std::string error;
  EXPECT_FALSE(second.listen(&error));
  EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(s.port()) + ": Address already in use");
  EXPECT_EQ(second.serve().end, ServeResult::kError);
}
