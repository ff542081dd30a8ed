// The view's control messages: what is accepted and how, and what is
// refused with which reason.
#include <gtest/gtest.h>

#include <string>

#include "protocol.h"

namespace {

using boardsim::Pin;
using boardsim::view::Command;
using boardsim::view::kMaxMessageBytes;
using boardsim::view::parseCommand;

Command parsed(const std::string &text) {
  Command c;
  std::string error;
  EXPECT_TRUE(parseCommand(text, &c, &error)) << text << ": " << error;
  return c;
}

TEST(ViewProtocol, AcceptsEachCommandWithItsFields) {
  EXPECT_EQ(parsed(R"({"type":"run"})").kind, Command::Run);
  EXPECT_FALSE(parsed(R"({"type":"run"})").until_ms);
  EXPECT_EQ(*parsed(R"({"type":"run","until_ms":812.5})").until_ms, 812.5);
  EXPECT_EQ(parsed(R"({"type":"pause"})").kind, Command::Pause);
  EXPECT_EQ(parsed(R"({"type":"step"})").kind, Command::Step);
  EXPECT_EQ(parsed(R"({"type":"reset"})").kind, Command::Reset);
  EXPECT_EQ(parsed(R"({"type":"speed","factor":0})").factor, 0);
  EXPECT_EQ(parsed(R"({"type":"speed","factor":0.001})").factor, 0.001);

  const Command k = parsed(R"({"type":"key","key":"WK_UP","down":true})");
  ASSERT_EQ(k.kind, Command::Key);
  EXPECT_STREQ(k.key->name, "WK_UP");
  EXPECT_TRUE(k.key->active_high);
  EXPECT_EQ(k.key->pin, (Pin{0, 0}));
  EXPECT_TRUE(k.down);
  EXPECT_EQ(parsed(R"({"type":"key","key":"K0","down":false})").key->pin, (Pin{4, 4}));

  const Command f = parsed(R"({"type":"pin","pin":"pc13","level":"low"})");
  EXPECT_EQ(f.kind, Command::Force);
  EXPECT_EQ(f.pin, (Pin{2, 13}));
  EXPECT_EQ(f.level, Command::Low);
  EXPECT_EQ(parsed(R"({"type":"pin","pin":"PA0","level":"none"})").level, Command::Released);

  const Command s = parsed(R"({"type":"serial","port":6,"bytes":[0,104,255]})");
  EXPECT_EQ(s.port, 6);
  EXPECT_EQ(s.bytes, (std::vector<uint8_t>{0, 104, 255}));

  const Command t = parsed(R"({"type":"trace","pins":["PA6","PC8"]})");
  EXPECT_EQ(t.pins, (std::vector<Pin>{{0, 6}, {2, 8}}));
  EXPECT_TRUE(parsed(R"({"type":"trace","pins":[]})").pins.empty());
  EXPECT_TRUE(parsed(R"({"type":"record","on":true})").on);

  const Command touch = parsed(R"({"type":"touch","x":239,"y":0,"down":true})");
  EXPECT_EQ(touch.kind, Command::Touch);
  EXPECT_EQ(touch.x, 239);
  EXPECT_EQ(touch.y, 0);
  EXPECT_TRUE(touch.down);
}

TEST(ViewProtocol, RefusesWithTheReason) {
  struct Case {
    std::string text;
    const char *reason;
  } cases[] = {
      {"", "not JSON"},
      {"{", "not JSON"},
      {"[1,2]", "not a JSON object"},
      {R"("run")", "not a JSON object"},
      {R"({})", "missing field 'type'"},
      {R"({"type":7})", "'type' is not a string"},
      {R"({"type":"jump"})", "unknown type 'jump'"},
      {R"({"type":"run","until":5})", "run: unknown field 'until'"},
      {R"({"type":"run","until_ms":-1})", "'until_ms' is out of range"},
      {R"({"type":"run","until_ms":"5"})", "'until_ms' is not a number"},
      {R"({"type":"speed"})", "missing field 'factor'"},
      {R"({"type":"speed","factor":1e-9})", "'factor' is out of range"},
      {R"({"type":"speed","factor":1e7})", "'factor' is out of range"},
      {R"({"type":"key","key":"K2","down":true})", "no key 'K2'"},
      {R"({"type":"key","key":"k0","down":true})", "no key 'k0'"},
      {R"({"type":"key","key":"K0","down":1})", "'down' is not true or false"},
      {R"({"type":"pin","pin":"PJ0","level":"low"})", "'PJ0' is not a pin"},
      {R"({"type":"pin","pin":"PA16","level":"low"})", "'PA16' is not a pin"},
      {R"({"type":"pin","pin":"PA1","level":"up"})", "'level' is high, low or none"},
      {R"({"type":"serial","port":0,"bytes":[1]})", "'port' is out of range"},
      {R"({"type":"serial","port":7,"bytes":[1]})", "'port' is out of range"},
      {R"({"type":"serial","port":1.5,"bytes":[1]})", "'port' is a whole number"},
      {R"({"type":"serial","port":1,"bytes":[]})", "'bytes' is a list of 1 to 256 bytes"},
      {R"({"type":"serial","port":1,"bytes":"hi"})", "'bytes' is a list of 1 to 256 bytes"},
      {R"({"type":"serial","port":1,"bytes":[256]})", "holds a value that is no byte"},
      {R"({"type":"serial","port":1,"bytes":[-1]})", "holds a value that is no byte"},
      {R"({"type":"serial","port":1,"bytes":[1.5]})", "holds a value that is no byte"},
      {R"({"type":"trace","pins":["PA6","pa6"]})", "PA6 is listed twice"},
      {R"({"type":"trace","pins":[6]})", "not a pin name"},
      {R"({"type":"record"})", "missing field 'on'"},
      {R"({"type":"touch","x":10,"y":20})", "missing field 'down'"},
      {R"({"type":"touch","x":240,"y":20,"down":true})", "'x' is out of range"},
      {R"({"type":"touch","x":10,"y":320,"down":true})", "'y' is out of range"},
      {R"({"type":"touch","x":10.5,"y":20,"down":true})", "whole pixels"},
  };
  for (const Case &c : cases) {
    Command out;
    out.port = 99;
    std::string error;
    EXPECT_FALSE(parseCommand(c.text, &out, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
    EXPECT_EQ(out.port, 99) << "a refused message leaves the command as it was: " << c.text;
  }
}

TEST(ViewProtocol, RefusesOverLongListsAndMessages) {
  std::string bytes = R"({"type":"serial","port":1,"bytes":[)";
  for (int i = 0; i < 257; ++i) bytes += (i ? ",1" : "1");
  std::string error;
  Command c;
  EXPECT_FALSE(parseCommand(bytes + "]}", &c, &error));
  EXPECT_NE(error.find("1 to 256 bytes"), std::string::npos) << error;

  std::string pins = R"({"type":"trace","pins":[)";
  for (int i = 0; i < 33; ++i)
    pins += std::string(i ? "," : "") + "\"P" + static_cast<char>('A' + i / 16) + std::to_string(i % 16) + "\"";
  EXPECT_FALSE(parseCommand(pins + "]}", &c, &error));
  EXPECT_NE(error.find("at most 32 pin names"), std::string::npos) << error;

  // Nesting as deep as the length allows: refused as any wrong value is.
  const std::string deep = R"({"type":"run","until_ms":)" + std::string(2000, '[') + std::string(2000, ']') + "}";
  EXPECT_FALSE(parseCommand(deep, &c, &error));
  EXPECT_NE(error.find("'until_ms' is not a number"), std::string::npos) << error;

  // Longer than the limit: refused before it is parsed, even when valid.
  const std::string padded = R"({"type":"pause"})" + std::string(kMaxMessageBytes, ' ');
  EXPECT_FALSE(parseCommand(padded, &c, &error));
  EXPECT_NE(error.find("at most 4096"), std::string::npos) << error;
  EXPECT_TRUE(parseCommand(padded.substr(0, kMaxMessageBytes), &c, &error)) << error;
}

TEST(ViewProtocol, ErrorsShowOnlyPrintableText) {
  std::string error;
  Command c;
  EXPECT_FALSE(parseCommand("{\"type\":\"\\u0007\\u00e9x\"}", &c, &error));
  for (char ch : error) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << error;
}

}  // namespace
