// The protocol's framing and encodings: checksums, escapes, run-length
// encoding, hex, and the byte-fed packet reader on well-formed and broken
// streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rsp_packet.h"

using namespace boardsim::gdb;

namespace {

// Feeds a whole stream and returns every event in order.
std::vector<PacketEvent> readAll(PacketReader *reader, const std::string &bytes) {
  std::vector<PacketEvent> events;
  PacketEvent e;
  for (char c : bytes) {
    if (reader->feed(static_cast<uint8_t>(c), &e)) events.push_back(e);
  }
  return events;
}

std::vector<PacketEvent> readAll(const std::string &bytes) {
  PacketReader reader;
  return readAll(&reader, bytes);
}

}  // namespace

TEST(RspPacket, ChecksumIsTheByteSumModulo256) {
  EXPECT_EQ(checksum(""), 0);
  EXPECT_EQ(checksum("OK"), 0x9a);
  EXPECT_EQ(checksum("g"), 0x67);
  EXPECT_EQ(checksum(std::string(3, '\xff')), 0xfd);  // 765 mod 256: wraps
  EXPECT_EQ(framePacket("OK"), "$OK#9a");
  EXPECT_EQ(framePacket(""), "$#00");
  EXPECT_EQ(framePacket("qSupported"), "$qSupported#37");
}

TEST(RspPacket, EscapesExactlyTheFourFramingBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string escaped = escapeBinary(all);
  EXPECT_EQ(escaped.size(), 256u + 4u);
  for (char c : std::string("$#*")) EXPECT_EQ(escaped.find(c), std::string::npos) << c;
  EXPECT_EQ(escapeBinary("a}b"), "a}]b");   // 0x7d ^ 0x20 = 0x5d
  EXPECT_EQ(escapeBinary("$#*"), "}\x04}\x03}\x0a");
  const auto back = unescapeBinary(escaped);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
  EXPECT_FALSE(unescapeBinary("ab}"));      // a lone escape at the end
  // Any byte may follow an escape: it is XORed whatever it is.
  EXPECT_EQ(*unescapeBinary("}a"), std::string(1, 'a' ^ 0x20));
}

TEST(RspPacket, RunLengthExpansion) {
  struct Case {
    const char *in;
    std::optional<std::string> out;
  } cases[] = {
      {"0* ", std::string("0000")},       // ' ' is 32: 3 more
      {"a*!b", std::string("aaaaab")},    // 4 more
      {"x*~", std::string(98, 'x')},      // '~' is 126: 97 more, the most
      {"ab*\"*\"", "a" + std::string(11, 'b')},  // a run repeats the run's last byte
      {"*a", std::nullopt},               // nothing to repeat
      {"a*", std::nullopt},               // no count
      {"a*\x1f", std::nullopt},           // count byte below ' '
      {"a*\x7f", std::nullopt},           // above '~'
      {"plain", std::string("plain")},
  };
  for (const Case &c : cases) EXPECT_EQ(expandRunLength(c.in), c.out) << c.in;
  EXPECT_EQ(expandRunLength("a*~", 98), std::string(98, 'a'));
  EXPECT_FALSE(expandRunLength("a*~", 97));  // would pass the bound
}

TEST(RspPacket, HexNumbersAndBytes) {
  EXPECT_EQ(parseHexNumber("0"), 0u);
  EXPECT_EQ(parseHexNumber("DeadBeef"), 0xdeadbeefu);
  EXPECT_EQ(parseHexNumber("ffffffff", UINT32_MAX), 0xffffffffu);
  EXPECT_FALSE(parseHexNumber("100000000", UINT32_MAX));  // one past 32 bits
  EXPECT_EQ(parseHexNumber("0000000000000000000000001"), 1u);  // leading zeros do not overflow
  EXPECT_FALSE(parseHexNumber("10000000000000000"));           // 2^64
  EXPECT_FALSE(parseHexNumber(""));
  EXPECT_FALSE(parseHexNumber("12g"));
  EXPECT_FALSE(parseHexNumber("-1"));

  EXPECT_EQ(toHex(std::string("\x00\x7f\xff", 3)), "007fff");
  EXPECT_EQ(*fromHex("007FfF"), std::string("\x00\x7f\xff", 3));
  EXPECT_FALSE(fromHex("abc"));
  EXPECT_FALSE(fromHex("zz"));

  EXPECT_EQ(toHexLittleEndian(0x08000101, 4), "01010008");
  EXPECT_EQ(toHexLittleEndian(0x3FC000003F800000ull, 8), "0000803f0000c03f");
  EXPECT_EQ(fromHexLittleEndian("01010008", 4), 0x08000101u);
  EXPECT_FALSE(fromHexLittleEndian("010100", 4));
  EXPECT_FALSE(fromHexLittleEndian("0101000800", 4));
}

TEST(RspPacketReader, SplitsAStreamIntoEvents) {
  const auto events = readAll("+junk$g#67-\x03$m0,4#fd+");
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, PacketEvent::kAck);
  EXPECT_EQ(events[1].kind, PacketEvent::kPacket);
  EXPECT_EQ(events[1].payload, "g");
  EXPECT_EQ(events[2].kind, PacketEvent::kNak);
  EXPECT_EQ(events[3].kind, PacketEvent::kInterrupt);
  EXPECT_EQ(events[4].kind, PacketEvent::kPacket);
  EXPECT_EQ(events[4].payload, "m0,4");
  EXPECT_EQ(events[5].kind, PacketEvent::kAck);
}

TEST(RspPacketReader, BrokenPacketsAndRecovery) {
  // Each stream is followed by a good "?" packet, which must always be read.
  using K = PacketEvent::Kind;
  struct Case {
    std::string bytes;
    std::vector<K> kinds;     // before the "?" packet
    std::string payload;      // of the first event
  } cases[] = {
      {"$g#68", {K::kBadChecksum}, ""},
      {"$g#6z", {K::kBadChecksum}, ""},                 // not hex
      {"$g#6", {}, ""},                                 // cut in the checksum: abandoned at the next '$'
      {"$abc", {}, ""},                                 // cut in the data
      {"$abc$g#67", {K::kPacket}, "g"},                 // '$' inside restarts the packet
      {framePacket("X0,4:}]}\x04" "ab"), {K::kPacket}, "X0,4:}]}\x04" "ab"},  // escapes stay for the command
      {framePacket("0* "), {K::kPacket}, "0000"},
      {framePacket("*x"), {K::kMalformed}, ""},
      {framePacket("a*\x10"), {K::kMalformed}, ""},
      {"\x7f\x80garbage", {}, ""},                    // noise between packets is skipped
  };
  for (const Case &c : cases) {
    const auto events = readAll(c.bytes + "$?#3f");
    ASSERT_EQ(events.size(), c.kinds.size() + 1) << c.bytes;
    for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(events[i].kind, c.kinds[i]) << c.bytes;
    if (!c.kinds.empty()) {
      EXPECT_EQ(events[0].payload, c.payload) << c.bytes;
    }
    EXPECT_EQ(events.back().kind, K::kPacket) << c.bytes;
    EXPECT_EQ(events.back().payload, "?") << c.bytes;
  }
}

TEST(RspPacketReader, OverLongPacketsAreDroppedButAnswered) {
  // Exactly the limit is fine; one more byte is too long, even though the
  // checksum matches; a bad checksum on an over-long packet is still bad.
  const std::string at_limit(kMaxPayload, 'a');
  const std::string over(kMaxPayload + 1, 'a');
  PacketReader reader;
  auto events = readAll(&reader, framePacket(at_limit) + framePacket(over) + "$" + over + "#00" + "$?#3f");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, PacketEvent::kPacket);
  EXPECT_EQ(events[0].payload.size(), kMaxPayload);
  EXPECT_EQ(events[1].kind, PacketEvent::kTooLong);
  EXPECT_EQ(events[2].kind, PacketEvent::kBadChecksum);
  EXPECT_EQ(events[3].payload, "?");
  // Run-length expansion past the limit is too long as well.
  const std::string big = std::string(kMaxPayload - 10, 'b') + "c*~";
  events = readAll(framePacket(big));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, PacketEvent::kTooLong);
}

TEST(RspPacketReader, ByteByByteEqualsWhole) {
  // Every binary byte value through escape, frame and reader comes back.
  std::string raw;
  for (int b = 255; b >= 0; --b) raw.push_back(static_cast<char>(b));
  const std::string wire = framePacket("X8000000,100:" + escapeBinary(raw));
  PacketReader reader;
  PacketEvent e;
  int events = 0;
  for (char c : wire) events += reader.feed(static_cast<uint8_t>(c), &e);
  ASSERT_EQ(events, 1);
  ASSERT_EQ(e.kind, PacketEvent::kPacket);
  EXPECT_EQ(*unescapeBinary(e.payload.substr(13)), raw);
}
