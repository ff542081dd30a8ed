// The merged output of `boardsim --pins`: the merge on hand-made report
// sequences, the board's order of reports it relies on, and the command's
// output on the pins test image and on Pellory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/merged_output.h"
#include "run_command.h"

using namespace boardsim;

namespace {

uint64_t ps(double ms) { return static_cast<uint64_t>(std::llround(ms * 1e9)); }

// What the board reports, in the order it reports it.
struct Report {
  enum Kind { Byte, Pin, Advance, Finish } kind;
  int port = 0;
  double ms = 0;
  std::string text;
};

// `text`'s bytes on port, the first at ms and then one every step_ms.
std::vector<Report> bytes(int port, double ms, const std::string &text, double step_ms = 0.1) {
  std::vector<Report> r;
  for (char c : text) {
    r.push_back(Report{Report::Byte, port, ms, std::string(1, c)});
    ms += step_ms;
  }
  return r;
}
Report pin(double ms, const std::string &text) { return Report{Report::Pin, 0, ms, text}; }
Report advance(double ms) { return Report{Report::Advance, 0, ms, ""}; }
Report finish() { return Report{Report::Finish, 0, 0, ""}; }

std::vector<Report> join(std::vector<std::vector<Report>> parts) {
  std::vector<Report> all;
  for (auto &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::string readAll(std::FILE *f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

// Everything written (stdio's buffer included) after the reports.
std::string merge(const std::vector<Report> &reports, MergedOutput::Format format) {
  std::FILE *f = std::tmpfile();
  if (!f) return "(no temporary file)";
  {
    MergedOutput out(f, format);
    for (const Report &r : reports) {
      switch (r.kind) {
        case Report::Byte: out.serialByte(r.port, ps(r.ms), static_cast<uint8_t>(r.text[0])); break;
        case Report::Pin: out.pinLine(ps(r.ms), r.text); break;
        case Report::Advance: out.advanceTo(ps(r.ms)); break;
        case Report::Finish: out.finish(); break;
      }
    }
  }
  const std::string s = readAll(f);
  std::fclose(f);
  return s;
}

struct MergeCase {
  const char *name;
  std::vector<Report> reports;
  bool timestamps;
  const char *expected;
};

TEST(MergedOutput, WritesInTimeOrderAndCutsOpenLines) {
  const MergeCase cases[] = {
      // One report batch: the line's bytes first, then the earlier change.
      {"earlier pin reported after a whole line", join({bytes(1, 1.0, "ab\n"), {pin(0.5, "PC13=1"), advance(2)}}), true,
       "[     0.500] PC13=1\n[     1.000] ab\n"},
      {"pin inside a line", join({bytes(1, 1.0, "abc\n"), {pin(1.15, "PC6=1"), advance(2)}}), true,
       "[     1.000] ab \\\n[     1.150] PC6=1\n[     1.200]+c\n"},
      // The mark goes before a '\r' that ends the cut part.
      {"cut between \\r and \\n", join({bytes(1, 1.0, "a\r\n"), {pin(1.15, "PC6=1"), advance(2)}}), true,
       "[     1.000] a \\\r\n[     1.150] PC6=1\n[     1.200]+\n"},
      {"several pins in one cut", join({bytes(1, 1.0, "ab\n"), {pin(1.02, "PC6=1"), pin(1.02, "PC13=0"), advance(2)}}),
       true, "[     1.000] a \\\n[     1.020] PC6=1\n[     1.020] PC13=0\n[     1.100]+b\n"},
      {"pin and byte at the same time", join({bytes(1, 1.0, "x\n"), {pin(1.0, "PC6=1"), advance(2)}}), true,
       "[     1.000] PC6=1\n[     1.000] x\n"},
      // A byte at exactly the slice end may still be preceded by a change at
      // that time, reported in the next slice.
      {"byte at the slice end waits", join({bytes(1, 1.0, "x\n"), {advance(1.0), pin(1.0, "PC6=1"), advance(2)}}), true,
       "[     1.000] PC6=1\n[     1.000] x\n"},
      {"bytes before the slice end go out, later ones wait", join({bytes(1, 1.0, "abc\n"), {advance(1.15)}}), true,
       "[     1.000] ab"},
      {"finish leaves the last line open", join({bytes(1, 1.0, "ab"), {finish()}}), true, "[     1.000] ab"},
      {"finish writes a held \\r", join({bytes(1, 1.0, "a\r"), {finish()}}), true, "[     1.000] a\r"},
      // Both ports start a byte at 1.0, port 1 first; port 2's byte cuts port
      // 1's line, port 1's line end at 1.3 cuts port 2's.
      {"two ports", join({bytes(2, 1.0, "AB\n", 0.2), bytes(1, 1.0, "x\n", 0.3), {advance(2)}}), true,
       "[     1.000] x \\\n[     1.000] AB \\\n[     1.300]+\n[     1.400]+\n"},
      {"without timestamps", join({bytes(1, 1.0, "ab\n"), {pin(1.05, "PC6=1")}, bytes(1, 2.0, "cd\n"), {advance(3)}}),
       false, "a \\\n[     1.050] PC6=1\n[     1.100]+b\ncd\n"},
  };
  for (const MergeCase &c : cases)
    EXPECT_EQ(merge(c.reports, MergedOutput::Format{c.timestamps, false}), c.expected) << c.name;
}

TEST(MergedOutput, FlushesAtLineEndsOrEveryByte) {
  // What reached the file itself, without stdio's buffer.
  auto onDisk = [](std::FILE *f) {
    char buf[256];
    const ssize_t n = pread(fileno(f), buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  };
  for (bool each_byte : {false, true}) {
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    MergedOutput out(f, MergedOutput::Format{true, each_byte});
    for (const Report &r : bytes(1, 1.0, "ab\ncd")) out.serialByte(1, ps(r.ms), static_cast<uint8_t>(r.text[0]));
    out.advanceTo(ps(2));
    EXPECT_EQ(onDisk(f), each_byte ? "[     1.000] ab\n[     1.300] cd" : "[     1.000] ab\n") << each_byte;
    out.pinLine(ps(2), "PC6=1");
    EXPECT_EQ(onDisk(f), "[     1.000] ab\n[     1.300] cd \\\n[     2.000] PC6=1\n") << each_byte;
    std::fclose(f);
  }
}

// The board's reports, as the merge sees them: after each run, every report
// of that run is at or before the board's time and at or after its time at
// the end of the previous run, and no byte reported after a pin change
// starts before it.
TEST(MergedOutput, BoardReportsNothingEarlierThanAPinChangeAfterIt) {
  struct Arrival {
    bool pin;
    uint64_t ps;
    size_t run;
    uint8_t byte;
  };
  for (double slice_ms : {100.0, 0.007, 0.0003}) {
    BoardOptions options;
    options.warnings_to_stderr = false;
    Board board(options);
    std::string error;
    ASSERT_TRUE(board.loadElf(std::string(SIM_IMAGE_DIR) + "/pins.elf", &error)) << error;
    std::vector<Arrival> arrivals;
    std::vector<uint64_t> ends;
    board.onUartByte([&](int, const UartByte &b) {
      arrivals.push_back(Arrival{false, b.time_ps, ends.size(), b.byte});
    });
    board.onPinChange([&](const PinChange &c) { arrivals.push_back(Arrival{true, c.time_ps, ends.size(), 0}); });
    while (board.ms() < 1.0) {
      board.runUntilMs(std::min(1.0, board.ms() + slice_ms));
      ends.push_back(board.timePs());
    }
    size_t pins = 0, inversions = 0;
    uint64_t last_pin_ps = 0;
    bool pin_seen = false;
    for (const Arrival &a : arrivals) {
      EXPECT_LE(a.ps, ends[a.run]) << slice_ms;
      EXPECT_GE(a.ps, a.run > 0 ? ends[a.run - 1] : 0) << slice_ms;
      if (a.pin) {
        ++pins;
        last_pin_ps = a.ps;
        pin_seen = true;
      } else if (pin_seen) {
        EXPECT_GE(a.ps, last_pin_ps) << slice_ms << " byte " << a.byte;
      }
    }
    EXPECT_GE(pins, 2u) << slice_ms;
    EXPECT_EQ(board.uartText(1), "abc\r\nd\r\n") << slice_ms;
    // The fixture's point: in one long run 'b', whose frame starts after
    // PC13 rises, is reported before it, so the merge has to hold bytes.
    if (slice_ms == 100.0) {
      for (size_t i = 0; i + 1 < arrivals.size(); ++i)
        inversions += !arrivals[i].pin && arrivals[i + 1].pin && arrivals[i].ps > arrivals[i + 1].ps;
      EXPECT_GE(inversions, 1u);
    }
  }
}

// ------------------------------------------------------------ the command

using CommandRun = test_support::CommandResult;

std::string tempPath(const std::string &what) {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  return ::testing::TempDir() + "boardsim_" + info->name() + "_" + what;
}

std::string readFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the command with these arguments, standard output and error apart.
CommandRun runBoardsim(std::vector<std::string> args) {
  args.insert(args.begin(), BOARDSIM_COMMAND);
  return test_support::runCommand(args);
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// "[  1234.567] " or "[  1234.567]+": the time in ms; -1 for any other line.
double stamp(const std::string &line) {
  if (line.size() < 13 || line[0] != '[' || line[11] != ']' || (line[12] != ' ' && line[12] != '+')) return -1;
  char *end = nullptr;
  const double ms = std::strtod(line.c_str() + 1, &end);
  return end == line.c_str() + 11 ? ms : -1;
}

// "[    12.345] PC13=1".
bool isPinLine(const std::string &line) {
  if (stamp(line) < 0 || line[12] != ' ') return false;
  const std::string body = line.substr(13);
  const auto eq = body.find('=');
  return eq != std::string::npos && Pin::parse(body.substr(0, eq)) &&
         (body.substr(eq) == "=0" || body.substr(eq) == "=1");
}

// Every line stamped, stamps never going back; at least one pin line and one
// serial line; returns the lines.
std::vector<std::string> checkMerged(const std::string &out) {
  const std::vector<std::string> v = lines(out);
  double previous = -1;
  size_t pin_lines = 0;
  for (const std::string &l : v) {
    const double t = stamp(l);
    EXPECT_GE(t, 0) << "unstamped: " << l;
    EXPECT_GE(t, previous) << "out of order: " << l;
    previous = t;
    pin_lines += isPinLine(l);
  }
  EXPECT_GE(pin_lines, 1u);
  EXPECT_GT(v.size(), pin_lines);
  return v;
}

// The lines without their stamps, "+" marking a continuation.
std::vector<std::string> bodies(const std::vector<std::string> &v) {
  std::vector<std::string> b;
  for (const std::string &l : v) b.push_back(stamp(l) < 0 ? l : (l[12] == '+' ? "+" : "") + l.substr(13));
  return b;
}

const std::string kPinsImage = std::string(SIM_IMAGE_DIR) + "/pins.elf";

TEST(MergedOutputCommand, PinLinesJoinTheSerialLinesInTimeOrder) {
  const CommandRun r = runBoardsim({"--until-ms", "1", "--timestamps", "--pins", "PC13", kPinsImage});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> v = checkMerged(r.out);
  // 'b' starts after PC13 rises: the line is cut after 'a'.
  EXPECT_EQ(bodies(v), (std::vector<std::string>{"a \\", "PC13=1", "+bc\r", "PC13=0", "d\r"}));
}

TEST(MergedOutputCommand, WithoutTimestampsOnlyPinAndContinuationLinesAreStamped) {
  const CommandRun r = runBoardsim({"--until-ms", "1", "--pins", "PC13", kPinsImage});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> v = lines(r.out);
  EXPECT_EQ(bodies(v), (std::vector<std::string>{"a \\", "PC13=1", "+bc\r", "PC13=0", "d\r"}));
  ASSERT_EQ(v.size(), 5u);
  EXPECT_LT(stamp(v[0]), 0);
  EXPECT_GE(stamp(v[2]), stamp(v[1]));
  EXPECT_LT(stamp(v[4]), 0);
}

TEST(MergedOutputCommand, PinsLogTakesThePinLinesAway) {
  const std::string log = tempPath("pins.log");
  const CommandRun r =
      runBoardsim({"--until-ms", "1", "--timestamps", "--pins", "PC13", "--pins-log", log, kPinsImage});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bodies(lines(r.out)), (std::vector<std::string>{"abc\r", "d\r"}));
  const std::vector<std::string> pins = lines(readFile(log));
  EXPECT_EQ(bodies(pins), (std::vector<std::string>{"PC13=1", "PC13=0"}));
  for (const std::string &l : pins) EXPECT_TRUE(isPinLine(l)) << l;
  std::remove(log.c_str());
}

TEST(MergedOutputCommand, BadPinsLogIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"--pins", "PC13", "--pins-log", "", kPinsImage}, "--pins-log \"\": an empty file name"},
      {{"--pins", "PC13", kPinsImage, "--pins-log"}, "--pins-log needs a value"},
      {{"--pins-log", "x.log", kPinsImage}, "no pins to log"},
      {{"--pins", "PC13", "--pins-log", "/no/such/dir/x.log", kPinsImage}, "cannot create /no/such/dir/x.log"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args{"--until-ms", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandRun r = runBoardsim(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.message;
  }
}

// `make run`'s options on Pellory: its line at 1000.605 ms is still on the
// wire when the indicators change at 1000.609 ms.
TEST(MergedOutputCommand, PelloryRunIsInTimeOrder) {
  const CommandRun r =
      runBoardsim({"--until-ms", "1000.8", "--timestamps", "--pins", "PC6,PC13", TAMSEL_FIRMWARE_DIR "/pellory.elf"});
  ASSERT_EQ(r.status, 0) << r.err
                         << " (build the firmware first: cmake --preset firmware && cmake --build "
                            "--preset firmware)";
  const std::vector<std::string> v = checkMerged(r.out);
  size_t cut = v.size();
  for (size_t i = 0; i < v.size(); ++i)
    if (!isPinLine(v[i]) && v[i].size() >= 2 && v[i].compare(v[i].size() - 2, 2, " \\") == 0) cut = i;
  ASSERT_LT(cut + 1, v.size()) << r.out;
  EXPECT_TRUE(isPinLine(v[cut + 1])) << v[cut + 1];
  bool continued = false;
  for (size_t i = cut + 1; i < v.size(); ++i) continued = continued || v[i][12] == '+';
  EXPECT_TRUE(continued) << r.out;
}

}  // namespace
