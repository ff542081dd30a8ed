// A session against the fake board over an in-memory channel: each packet
// gdb uses, its replies, and what reaches the target.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "fake_gdb_target.h"
#include "rsp_packet.h"
#include "rsp_session.h"

using namespace boardsim::gdb;
using fake::FakeTarget;

namespace {

// Hands over the scripted bytes one chunk per receive; once they are used
// up, a wait for a packet finds the client gone (a look while the target
// runs finds nothing, so a run is not cut short).
class ScriptChannel : public Channel {
 public:
  std::deque<std::string> chunks;
  std::string sent;

  long receive(uint8_t *buf, size_t size, int timeout_ms) override {
    if (chunks.empty()) return timeout_ms > 0 ? -1 : 0;
    std::string &front = chunks.front();
    const size_t n = std::min(size, front.size());
    std::copy(front.begin(), front.begin() + static_cast<long>(n), buf);
    front.erase(0, n);
    if (front.empty()) chunks.pop_front();
    return static_cast<long>(n);
  }
  bool send(std::string_view data) override {
    sent.append(data);
    return true;
  }
};

struct Transcript {
  std::vector<std::string> replies;  // every packet sent, in order (O packets too)
  std::string wire;                  // everything sent, acknowledgements included
  SessionEnd end;
};

// Runs a session over the packets (framed here; raw bytes when a request
// starts with '\x01', which is dropped).
Transcript serve(FakeTarget &target, const std::vector<std::string> &requests, SessionOptions options = {},
                 SessionState *state = nullptr) {
  ScriptChannel channel;
  for (const std::string &r : requests) {
    channel.chunks.push_back(!r.empty() && r[0] == '\x01' ? r.substr(1) : framePacket(r));
  }
  options.poll_interval_us = 0;
  SessionState own;
  RspSession session(target, channel, options, state ? state : &own);
  Transcript run;
  run.end = session.run();
  run.wire = channel.sent;
  PacketReader reader;
  PacketEvent e;
  for (char c : channel.sent) {
    if (reader.feed(static_cast<uint8_t>(c), &e) && e.kind == PacketEvent::kPacket) run.replies.push_back(e.payload);
  }
  return run;
}

std::string decodeOutput(const std::vector<std::string> &replies) {
  std::string text;
  for (const std::string &r : replies) {
    if (r.size() > 1 && r[0] == 'O' && r != "OK") text += *fromHex(r.substr(1));
  }
  return text;
}

std::string le32(uint32_t v) { return toHexLittleEndian(v, 4); }

}  // namespace

TEST(RspSession, RegistersInTheDescriptionsOrder) {
  FakeTarget t;
  const Transcript r = serve(t, {"g", "p0f", "p11", "p26", "p28", "P0=78563412", "p0", "Pd=00300020", "p11"});
  ASSERT_EQ(r.replies.size(), 9u);
  const std::string &g = r.replies[0];
  ASSERT_EQ(g.size(), (23u * 4 + 16 * 8 + 4) * 2);
  for (int i = 0; i <= 12; ++i) EXPECT_EQ(g.substr(i * 8, 8), le32(static_cast<uint32_t>(i))) << "r" << i;
  EXPECT_EQ(g.substr(13 * 8, 8), le32(fake::kInitialSp));
  EXPECT_EQ(g.substr(15 * 8, 8), le32(fake::kLoop));
  EXPECT_EQ(g.substr(16 * 8, 8), le32(0x01000000));
  EXPECT_EQ(g.substr(23 * 8, 16), toHexLittleEndian(fake::kD0, 8));  // d0 right after control
  EXPECT_EQ(r.replies[1], le32(fake::kLoop));
  EXPECT_EQ(r.replies[2], le32(fake::kInitialSp));  // msp (17)
  EXPECT_EQ(r.replies[3], "0000000000000000");      // d15 (38): 8 bytes
  EXPECT_EQ(r.replies[4], "E04");                   // 40: past fpscr
  EXPECT_EQ(r.replies[5], "OK");
  EXPECT_EQ(r.replies[6], "78563412");
  EXPECT_EQ(r.replies[7], "OK");
  EXPECT_EQ(r.replies[8], le32(0x20003000));  // sp is the active msp
}

TEST(RspSession, WriteAllWritesOnlyWhatChanged) {
  // gdb's G carries every register; an unchanged msp written after a new sp
  // would undo the sp, so only changed ones may reach the target.
  FakeTarget t;
  std::string g = serve(t, {"g"}).replies.at(0);
  g.replace(13 * 8, 8, le32(0x20002000));
  g.replace(5 * 8, 8, le32(0x55));
  const Transcript r = serve(t, {"G" + g, "p0d", "p11", "p5", "G" + g.substr(2)});
  EXPECT_EQ(r.replies[0], "OK");
  EXPECT_EQ(r.replies[1], le32(0x20002000));
  EXPECT_EQ(r.replies[2], le32(0x20002000));
  EXPECT_EQ(r.replies[3], le32(0x55));
  EXPECT_EQ(r.replies[4], "E01");  // short
  EXPECT_EQ(t.written_regs, (std::vector<int>{5, 13}));
}

TEST(RspSession, MemoryReadsAndWrites) {
  FakeTarget t;
  const std::string bin("\x24\x23\x7d\x2a", 4);  // $ # } *: all escaped on the wire
  const Transcript r =
      serve(t, {
                   "m20000004,4",  // LIMIT
                   "M20000000,4:efbeadde", "m20000000,4", "X20000008,4:" + escapeBinary(bin), "m20000008,4",
                   "X20000000,0:",                                  // gdb's probe for X
                   "m20003ffc,8",                                   // the last RAM word, then unmapped: short read
                   "m30000000,4",                                   // unmapped
                   "M30000000,1:00", "m40000004,4", "m40000004,4",  // READS counts its reads
                   "M40000000,1:41",                                // OUT
                   "m8000000,ffffff",                               // longer than a reply holds
                   "M20000000,2:00",                                // length and data disagree
                   "X20000000,1:}",                                 // lone escape
               });
  ASSERT_EQ(r.replies.size(), 15u);
  EXPECT_EQ(r.replies[0], le32(fake::kDefaultLimit));
  EXPECT_EQ(r.replies[1], "OK");
  EXPECT_EQ(r.replies[2], "efbeadde");
  EXPECT_EQ(r.replies[3], "OK");
  EXPECT_EQ(r.replies[4], "24237d2a");
  EXPECT_EQ(r.replies[5], "OK");
  EXPECT_EQ(r.replies[6], "00000000");
  EXPECT_EQ(r.replies[7], "E03");
  EXPECT_EQ(r.replies[8], "E03");
  EXPECT_EQ(r.replies[9], le32(0));
  EXPECT_EQ(r.replies[10], le32(1));
  EXPECT_EQ(r.replies[11], "OK");
  EXPECT_EQ(r.replies[12].size(), kMaxPayload);  // kMaxPayload / 2 bytes
  EXPECT_EQ(r.replies[12].substr(0, 16), le32(fake::kInitialSp) + le32(fake::kLoop | 1));
  EXPECT_EQ(r.replies[13], "E01");
  EXPECT_EQ(r.replies[14], "E01");
  EXPECT_EQ(t.output, "A");
}

TEST(RspSession, BreakpointsStepsAndTheEndOfTheRun) {
  FakeTarget t;
  const Transcript r =
      serve(t, {
                   "qSupported:swbreak+;hwbreak+", "Z0,8000104,2", "c",  // stops at the breakpoint, first pass
                   "c",                                                  // from the breakpoint: next pass
                   "p0", "z0,8000104,2", "Z1,8000108,2", "c", "s", "vCont;s:1", "p0f", "z1,8000108,2",
                   "vCont;c",        // on to the end: COUNTER reaches LIMIT (3)
                   "c",              // an ended run stays ended
                   "Z0,30000000,2",  // not code
                   "Z7,8000100,2",   // no such kind
               });
  ASSERT_EQ(r.replies.size(), 16u);
  const std::string pc104 = "0f:" + le32(fake::kWriteOut) + ";";
  EXPECT_EQ(r.replies[1], "OK");
  EXPECT_EQ(r.replies[2].rfind("T05swbreak:;thread:1;", 0), 0u) << r.replies[2];
  EXPECT_NE(r.replies[2].find(pc104), std::string::npos) << r.replies[2];
  EXPECT_EQ(r.replies[3], r.replies[2]);
  EXPECT_EQ(r.replies[4], le32(2));
  EXPECT_EQ(r.replies[7].rfind("T05hwbreak:;thread:1;", 0), 0u) << r.replies[7];
  EXPECT_EQ(r.replies[8].rfind("T05thread:1;", 0), 0u) << r.replies[8];  // a step names no breakpoint
  EXPECT_NE(r.replies[9].find("0f:" + le32(fake::kLoop + 2) + ";"), std::string::npos) << r.replies[9];
  EXPECT_EQ(r.replies[10], le32(fake::kLoop + 2));
  EXPECT_EQ(r.replies[12], "W03");
  EXPECT_EQ(r.replies[13], "W03");
  EXPECT_EQ(r.replies[14], "E05");
  EXPECT_EQ(r.replies[15], "");
  EXPECT_EQ(t.output, std::string("\x01\x02\x03"));
  EXPECT_TRUE(t.points.empty());
}

TEST(RspSession, WatchpointsReportTheirKindAndAddress) {
  struct Case {
    const char *insert;
    const char *reason;
  } cases[] = {
      {"Z2,20000000,4", "T05watch:20000000;"},
      {"Z3,20000004,4", "T05rwatch:20000004;"},
      {"Z4,40000000,1", "T05awatch:40000000;"},
      {"Z2,20000002,1", "T05watch:20000002;"},  // a byte inside the word written
  };
  for (const Case &c : cases) {
    FakeTarget t;
    const Transcript r = serve(t, {c.insert, "c"});
    ASSERT_EQ(r.replies.size(), 2u);
    EXPECT_EQ(r.replies[0], "OK");
    EXPECT_EQ(r.replies[1].rfind(c.reason, 0), 0u) << c.insert << " -> " << r.replies[1];
    EXPECT_TRUE(t.points.empty()) << "the session's end removes what it set";
  }
}

TEST(RspSession, FaultIsSigsegvAndNamedInMonitorOutput) {
  FakeTarget t;
  SessionState state;
  const Transcript r = serve(t, {"M20000004,4:00000000", "c", "qRcmd," + toHex("fault"), "c"}, {}, &state);
  ASSERT_GE(r.replies.size(), 4u);
  EXPECT_EQ(r.replies[1], "O" + toHex("fault: UsageFault (DIVBYZERO) at pc 0x08000102\n"));
  EXPECT_EQ(r.replies[2].rfind("T0bthread:1;", 0), 0u) << r.replies[2];
  EXPECT_EQ(decodeOutput({r.replies[3]}), "fault: UsageFault (DIVBYZERO) at pc 0x08000102\n");
  EXPECT_EQ(r.replies[4], "OK");
  EXPECT_EQ(state.last_fault, "UsageFault (DIVBYZERO) at pc 0x08000102");
}

TEST(RspSession, MonitorCommands) {
  FakeTarget t;
  SessionState state;
  state.last_fault = "an old one";
  const Transcript r =
      serve(t,
            {"qRcmd," + toHex("help"), "s", "s", "qRcmd," + toHex("  time "), "qRcmd," + toHex("reset halt"), "p0f",
             "qRcmd," + toHex("time"), "qRcmd," + toHex("fault"), "qRcmd," + toHex("counter"),
             "qRcmd," + toHex("frobnicate"), "qRcmd,zz"},
            {}, &state);
  std::vector<std::string> outputs;  // each command's output, up to its OK
  std::string current;
  for (const std::string &p : r.replies) {
    if (p == "OK") {
      outputs.push_back(current);
      current.clear();
    } else if (p[0] == 'O') {
      current += *fromHex(p.substr(1));
    }
  }
  ASSERT_EQ(outputs.size(), 7u);
  for (const char *cmd : {"help", "reset [halt|run]", "time", "fault", "counter"}) {
    EXPECT_NE(outputs[0].find(cmd), std::string::npos) << cmd;
  }
  EXPECT_EQ(outputs[1], "time: 0.002000000 ms, 2 cycles, core at 1000000 Hz\n");
  EXPECT_EQ(outputs[2].substr(0, outputs[2].find('\n') + 1), "reset: core at 0x08000100, time 0\n");
  EXPECT_EQ(outputs[3], "time: 0.000000000 ms, 0 cycles, core at 1000000 Hz\n");
  EXPECT_EQ(outputs[4], "no fault since the last reset\n");
  EXPECT_EQ(outputs[5], "counter 0\n");
  EXPECT_NE(outputs[6].find("unknown monitor command 'frobnicate'"), std::string::npos);
  EXPECT_EQ(r.replies.back(), "E01");
  EXPECT_EQ(t.resets, 2);  // construction and the monitor's
}

TEST(RspSession, TargetDescriptionInChunks) {
  FakeTarget t;
  const std::string &xml = targetDescriptionXml();
  std::vector<std::string> requests;
  for (size_t at = 0; at < xml.size() + 0x100; at += 0x100) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "qXfer:features:read:target.xml:%zx,100", at);
    requests.push_back(buf);
  }
  requests.push_back("qXfer:features:read:other.xml:0,100");
  requests.push_back("qXfer:features:read:target.xml:zz");
  const Transcript r = serve(t, requests);
  ASSERT_EQ(r.replies.size(), requests.size());
  std::string got;
  for (size_t i = 0; i + 2 < r.replies.size(); ++i) {
    const bool last = (i + 1) * 0x100 >= xml.size();
    ASSERT_EQ(r.replies[i][0], last ? 'l' : 'm') << i;
    got += *unescapeBinary(r.replies[i].substr(1));
  }
  EXPECT_EQ(got, xml);
  EXPECT_EQ(r.replies[r.replies.size() - 2], "E00");
  EXPECT_EQ(r.replies.back(), "E00");
  // Every register once, numbered as gdb_target.h says.
  size_t at = 0;
  for (int reg = 0; reg < kRegCount; ++reg) {
    at = xml.find("regnum=\"" + std::to_string(reg) + "\"", at);
    ASSERT_NE(at, std::string::npos) << reg;
    const size_t tag = xml.rfind("<reg ", at);
    const std::string element = xml.substr(tag, xml.find("/>", at) - tag);
    EXPECT_NE(element.find("bitsize=\"" + std::to_string(regSize(reg) * 8) + "\""), std::string::npos) << element;
  }
  for (const char *f : {"org.gnu.gdb.arm.m-profile", "org.gnu.gdb.arm.m-system", "org.gnu.gdb.arm.vfp"}) {
    EXPECT_NE(xml.find(f), std::string::npos) << f;
  }
}

TEST(RspSession, QueriesAndUnknownPackets) {
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {"qSupported:multiprocess+;xmlRegisters=i386",
       "PacketSize=4000;qXfer:features:read+;QStartNoAckMode+;vContSupported+"},
      {"qSupported:swbreak+", "PacketSize=4000;qXfer:features:read+;QStartNoAckMode+;vContSupported+;swbreak+"},
      {"qAttached", "0"},
      {"qAttached:1", "0"},
      {"qC", "QC1"},
      {"qfThreadInfo", "m1"},
      {"qsThreadInfo", "l"},
      {"qSymbol::", "OK"},
      {"Hg0", "OK"},
      {"Hc-1", "OK"},
      {"T1", "OK"},
      {"Tp1.1", "OK"},
      {"T2", "E01"},
      {"vCont?", "vCont;c;C;s;S;r"},
      {"vMustReplyEmpty", ""},
      {"qTStatus", ""},
      {"qOffsets", ""},
      {"QNonStop:1", ""},
      {"vFlashErase:0,10", ""},
      {"!", ""},
      {"bc", ""},
      {"", ""},
      // Malformed forms of known packets.
      {"m", "E01"},
      {"mzz,4", "E01"},
      {"m0,", "E01"},
      {"m100000000,4", "E01"},
      {"m0,0", "E01"},
      {"M0,4:zz", "E01"},
      {"X0", "E01"},
      {"p", "E01"},
      {"pzz", "E01"},
      {"P0", "E01"},
      {"P0=12", "E01"},
      {"P99=00000000", "E04"},
      {"Z0,8000100", "E01"},
      {"Z0,8000100,0", "E01"},
      {"Z2,ffffffff,4", "E01"},
      {"Zx,0,2", "E01"},
      {"vCont;x", "E01"},
      {"vCont;", "E01"},
      {"vCont;c:", "E01"},
      {"vCont;s:2", "E01"},               // nothing for the core
      {"vCont;r8000100", "E01"},          // a range without its end
      {"vCont;r8000104,8000100", "E01"},  // one that ends before it starts
      {"Cxx", "E01"},
      {"czz", "E01"},
      {"gx", "E01"},
      {"H", "E01"},
      {"T", "E01"},
  };
  for (const Case &c : cases) {
    FakeTarget t;
    const Transcript r = serve(t, {c.request});
    ASSERT_EQ(r.replies.size(), 1u) << c.request;
    EXPECT_EQ(r.replies[0], c.reply) << c.request;
    EXPECT_TRUE(t.resumes.empty()) << c.request;
  }
  FakeTarget t;
  SessionOptions detach_on_quit;
  detach_on_quit.quit_kills = false;
  EXPECT_EQ(serve(t, {"qAttached"}, detach_on_quit).replies.at(0), "1");
}

TEST(RspSession, HowSessionsEnd) {
  FakeTarget t;
  Transcript r = serve(t, {"?", "D", "?"});
  EXPECT_EQ(r.end, SessionEnd::kDetached);
  EXPECT_EQ(r.replies, (std::vector<std::string>{"T05thread:1;0d:" + le32(fake::kInitialSp) +
                                                     ";0e:" + le32(0xFFFFFFFF) + ";0f:" + le32(fake::kLoop) + ";",
                                                 "OK"}));
  r = serve(t, {"k", "?"});
  EXPECT_EQ(r.end, SessionEnd::kKilled);
  EXPECT_TRUE(r.replies.empty());
  r = serve(t, {"vKill;1"});
  EXPECT_EQ(r.end, SessionEnd::kKilled);
  EXPECT_EQ(r.replies, std::vector<std::string>{"OK"});
  r = serve(t, {"?"});
  EXPECT_EQ(r.end, SessionEnd::kDisconnected);
  SessionOptions quitting;
  quitting.quit = [] { return true; };
  r = serve(t, {"?"}, quitting);
  EXPECT_EQ(r.end, SessionEnd::kQuit);
}

TEST(RspSession, AcknowledgementsAndNoAckMode) {
  FakeTarget t;
  const Transcript r = serve(t, {"\x01$?#00", "?", "\x01-", "\x01" + framePacket(std::string(kMaxPayload + 1, 'q')),
                                 "\x01$*x#" + toHex(std::string(1, static_cast<char>(checksum("*x")))),
                                 "QStartNoAckMode", "qC", "\x01$qC#00", "\x01-", "qC"});
  const std::string stop =
      "T05thread:1;0d:" + le32(fake::kInitialSp) + ";0e:" + le32(0xFFFFFFFF) + ";0f:" + le32(fake::kLoop) + ";";
  // NAK for the bad checksum, ACK and reply, the reply again after the
  // client's NAK, errors for the over-long and the bad run-length packets;
  // then no acknowledgement at all: a bad packet is dropped, a NAK ignored.
  EXPECT_EQ(r.wire, "-+" + framePacket(stop) + framePacket(stop) + "+" + framePacket("E02") + "+" + framePacket("E01") +
                        "+" + framePacket("OK") + framePacket("QC1") + framePacket("QC1"));
}

TEST(RspSession, InterruptArrivingWithTheResumeStopsThatRun) {
  // "c" and 0x03 read in one chunk: the interrupt is for the run "c" starts
  // (LIMIT never reached: without it the run would go on to the step limit).
  FakeTarget t;
  const Transcript r = serve(t, {"M20000004,4:ffffffff", "\x01" + framePacket("c") + "\x03"});
  ASSERT_EQ(r.replies.size(), 2u);
  EXPECT_EQ(r.replies[1].rfind("T02thread:1;", 0), 0u) << r.replies[1];
  EXPECT_LT(t.steps, 1000u);
}
