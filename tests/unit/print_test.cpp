// Print: every base case, the sign rules, odd bases, a refusing sink and the
// floating-point choices.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "float_text.h"
#include "print.h"

namespace {

// Records the bytes it takes; refuses the byte at index refuse_at (and,
// once refused, stays refused only for that one offer).
class Sink : public Print {
 public:
  size_t write(uint8_t c) override {
    ++offered;
    if (offered - 1 == refuse_at) {
      return 0;
    }
    out.push_back(static_cast<char>(c));
    return 1;
  }
  using Print::write;

  std::string out;
  size_t offered = 0;
  size_t refuse_at = SIZE_MAX;
};

// Counts the bulk writes, to see that a number reaches the sink in one.
class BulkCounter : public Sink {
 public:
  size_t write(const uint8_t *buffer, size_t size) override {
    ++bulk_calls;
    return Print::write(buffer, size);
  }
  using Sink::write;
  int bulk_calls = 0;
};

struct Case {
  const char *what;
  std::function<size_t(Print &)> call;
  std::string out;
};

void run(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    Sink s;
    const size_t n = c.call(s);
    EXPECT_EQ(s.out, c.out) << c.what;
    EXPECT_EQ(n, c.out.size()) << c.what;
  }
}

// The two's-complement pattern of a negative long, as hex digits, for the
// width long has here: the target's 32 bits give 8 F's, a 64-bit host 16.
// The board tests check the 32-bit strings on the target itself.
std::string hex_of_minus_one() { return std::string(2 * sizeof(long), 'F'); }
std::string dec_of_minus_five_as_unsigned() { return std::to_string(0ul - 5ul); }

TEST(PrintTest, Integers) {
  run({
      {"255 hex", [](Print &p) { return p.print(255, 16); }, "FF"},
      {"255 BIN", [](Print &p) { return p.print(255, BIN); }, "11111111"},
      {"-255 dec", [](Print &p) { return p.print(-255, 10); }, "-255"},
      {"default base is decimal", [](Print &p) { return p.print(-42); }, "-42"},
      {"0 hex", [](Print &p) { return p.print(0, 16); }, "0"},
      {"0 dec", [](Print &p) { return p.print(0); }, "0"},
      {"35 base 36", [](Print &p) { return p.print(35, 36); }, "Z"},
      {"36 base 37", [](Print &p) { return p.print(36, 37); }, "["},
      {"octal", [](Print &p) { return p.print(8, OCT); }, "10"},
      {"65 base 0 is the raw byte", [](Print &p) { return p.print(65, 0); }, "A"},
      {"base 0 sends the low byte", [](Print &p) { return p.print(0x141, 0); }, "A"},
      {"base 0 unsigned long", [](Print &p) { return p.print(0x142ul, 0); }, "B"},
      {"base 1 prints decimal", [](Print &p) { return p.print(1234, 1); }, "1234"},
      {"base 256 cuts to 0: decimal", [](Print &p) { return p.print(77, 256); }, "77"},
      {"base 266 cuts to 10", [](Print &p) { return p.print(99, 266); }, "99"},
      {"unsigned int", [](Print &p) { return p.print(4000000000u, 10); }, "4000000000"},
      {"unsigned char hex", [](Print &p) { return p.print(static_cast<unsigned char>(0xAB), 16); }, "AB"},
      {"unsigned char base 0", [](Print &p) { return p.print(static_cast<unsigned char>('x'), 0); }, "x"},
      {"char", [](Print &p) { return p.print('q'); }, "q"},
      {"digit past Z wraps in 8 bits", [](Print &p) { return p.print(250, 251); },
       std::string(1, char(250 + 55 - 256))},
      {"long max", [](Print &p) { return p.print(LONG_MAX); }, std::to_string(LONG_MAX)},
      {"unsigned long max", [](Print &p) { return p.print(ULONG_MAX); }, std::to_string(ULONG_MAX)},
  });
}

// Bit-pattern cases whose text depends on the width of long. On the target
// (32 bits) they are "FFFFFFFF", 32 ones, "4294967291" and "-2147483648";
// the board test prints them there. Here each expectation is derived from
// the host's width, so the same property - the whole two's-complement
// pattern, with no sign and no truncation - is checked.
TEST(PrintTest, NegativeNumbersInOtherBasesPrintTheirFullPattern) {
  run({
      {"-1 hex", [](Print &p) { return p.print(-1, 16); }, hex_of_minus_one()},
      {"-1 long hex", [](Print &p) { return p.print(-1l, 16); }, hex_of_minus_one()},
      {"-1 binary", [](Print &p) { return p.print(-1l, 2); }, std::string(8 * sizeof(long), '1')},
      {"-5 base 1", [](Print &p) { return p.print(-5l, 1); }, dec_of_minus_five_as_unsigned()},
      {"-5 base 266", [](Print &p) { return p.print(-5l, 266); }, dec_of_minus_five_as_unsigned()},
      {"most negative long", [](Print &p) { return p.print(LONG_MIN, 10); }, std::to_string(LONG_MIN)},
      {"most negative int", [](Print &p) { return p.print(INT_MIN, 10); }, "-2147483648"},
  });
  if (sizeof(long) == 4) {
    run({{"target -1 hex", [](Print &p) { return p.print(-1, 16); }, "FFFFFFFF"}});
  }
}

TEST(PrintTest, LineEnds) {
  run({
      {"println()", [](Print &p) { return p.println(); }, "\r\n"},
      {"println(10, 16)", [](Print &p) { return p.println(10, 16); }, "A\r\n"},
      {"println text", [](Print &p) { return p.println("ok"); }, "ok\r\n"},
      {"println char", [](Print &p) { return p.println('c'); }, "c\r\n"},
      {"println unsigned char", [](Print &p) { return p.println(static_cast<unsigned char>(200), 16); }, "C8\r\n"},
      {"println unsigned", [](Print &p) { return p.println(7u, 2); }, "111\r\n"},
      {"println long", [](Print &p) { return p.println(-7l); }, "-7\r\n"},
      {"println unsigned long", [](Print &p) { return p.println(3000000000ul, 16); }, "B2D05E00\r\n"},
      {"println double", [](Print &p) { return p.println(1.5); }, "1.50\r\n"},
  });
}

TEST(PrintTest, Strings) {
  const uint8_t with_zero[] = {'a', 0, 'b', 0xFF};
  run({
      {"null write", [](Print &p) { return p.write(static_cast<const char *>(nullptr)); }, ""},
      {"null print", [](Print &p) { return p.print(static_cast<const char *>(nullptr)); }, ""},
      {"write string", [](Print &p) { return p.write("abc"); }, "abc"},
      {"print string", [](Print &p) { return p.print("Hello, 1!"); }, "Hello, 1!"},
      {"print sends every byte", [](Print &p) { return p.print("\x01\x7F\xC3\xA9\r\n"); }, "\x01\x7F\xC3\xA9\r\n"},
      {"bulk write with zero bytes", [&](Print &p) { return p.write(with_zero, sizeof with_zero); },
       std::string("a\0b\xFF", 4)},
      {"char buffer write", [](Print &p) { return p.write("xyz", 2); }, "xy"},
      {"empty bulk", [](Print &p) { return p.write("xyz", 0); }, ""},
  });
}

TEST(PrintTest, RefusedByteEndsTheWrite) {
  struct Refusal {
    const char *what;
    std::function<size_t(Print &)> call;
    size_t refuse_at;
    std::string out;
    size_t offered;
  };
  const uint8_t five[] = {1, 2, 3, 4, 5};
  const Refusal cases[] = {
      {"bulk of five, third refused", [&](Print &p) { return p.write(five, 5); }, 2, "\x01\x02", 3},
      {"print string", [](Print &p) { return p.print("abcdef"); }, 3, "abc", 4},
      {"number", [](Print &p) { return p.print(12345); }, 1, "1", 2},
      {"negative number: sign taken", [](Print &p) { return p.print(-12); }, 1, "-", 2},
      {"first byte refused", [](Print &p) { return p.println(9); }, 0, "\r\n", 3},
      {"line end's CR refused", [](Print &p) { return p.println(9); }, 1, "9", 2},
  };
  for (const Refusal &c : cases) {
    Sink s;
    s.refuse_at = c.refuse_at;
    const size_t n = c.call(s);
    EXPECT_EQ(s.out, c.out) << c.what;
    EXPECT_EQ(n, c.out.size()) << c.what;
    EXPECT_EQ(s.offered, c.offered) << c.what;
  }
}

TEST(PrintTest, NumberReachesTheSinkInOneBulkWrite) {
  BulkCounter s;
  EXPECT_EQ(s.print(0xBEEFul, 16), 4u);
  EXPECT_EQ(s.bulk_calls, 1);
  EXPECT_EQ(s.out, "BEEF");
  s.bulk_calls = 0;
  EXPECT_EQ(s.println(-3), 4u);  // '-' alone, the digits, the line end
  EXPECT_EQ(s.bulk_calls, 2);
}

TEST(PrintTest, BinaryOfTheWidestValueFitsTheBuffer) {
  run({{"ULONG_MAX base 2", [](Print &p) { return p.print(ULONG_MAX, 2); }, std::string(8 * sizeof(long), '1')},
       {"top bit only", [](Print &p) { return p.print(ULONG_MAX / 2 + 1, 2); },
        "1" + std::string(8 * sizeof(long) - 1, '0')}});
}

TEST(PrintTest, Floats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 2 to the width of unsigned long: the first magnitude "ovf" reports.
  const double limit = 2.0 * static_cast<double>(ULONG_MAX / 2 + 1);
  run({
      {"default two digits", [](Print &p) { return p.print(3.14159); }, "3.14"},
      {"rounds up", [](Print &p) { return p.print(2.71828, 3); }, "2.718"},
      {"half rounds away from zero", [](Print &p) { return p.print(0.125, 2); }, "0.13"},
      {"negative half rounds away from zero", [](Print &p) { return p.print(-0.125, 2); }, "-0.13"},
      {"half at zero digits", [](Print &p) { return p.print(2.5, 0); }, "3"},
      {"negative half at zero digits", [](Print &p) { return p.print(-2.5, 0); }, "-3"},
      {"below half stays", [](Print &p) { return p.print(0.124, 2); }, "0.12"},
      {"carry into the integer part", [](Print &p) { return p.print(9.999, 2); }, "10.00"},
      {"zero", [](Print &p) { return p.print(0.0); }, "0.00"},
      {"negative zero has no sign", [](Print &p) { return p.print(-0.0); }, "0.00"},
      {"tiny negative keeps its sign", [](Print &p) { return p.print(-0.001); }, "-0.00"},
      {"exact binary fraction", [](Print &p) { return p.print(1.0625, 4); }, "1.0625"},
      {"many digits", [](Print &p) { return p.print(0.5, 6); }, "0.500000"},
      {"nan", [&](Print &p) { return p.print(nan); }, "nan"},
      {"negative nan", [&](Print &p) { return p.print(-nan); }, "nan"},
      {"inf", [&](Print &p) { return p.print(inf); }, "inf"},
      {"negative inf", [&](Print &p) { return p.print(-inf); }, "inf"},
      {"overflow", [&](Print &p) { return p.print(limit); }, "ovf"},
      {"negative overflow", [&](Print &p) { return p.print(-limit * 4); }, "ovf"},
      {"rounding pushes past the limit", [&](Print &p) { return p.print(limit - 0.25, 0); }, "ovf"},
      {"huge", [](Print &p) { return p.print(1e300); }, "ovf"},
      {"digits cut to 8 bits", [](Print &p) { return p.print(1.25, 257); }, "1.3"},
      {"large but fitting", [](Print &p) { return p.print(4294967040.0, 1); }, "4294967040.0"},
  });
}

// On the target int_part is 32 bits: 4294967295.4 still fits, 4294967295.5
// rounds to 2^32 and overflows. Where unsigned long is wider the same
// values simply print.
TEST(PrintTest, OverflowLimitFollowsTheWidthOfUnsignedLong) {
  Sink fits;
  fits.print(4294967295.4, 0);
  EXPECT_EQ(fits.out, "4294967295");
  Sink over;
  over.print(4294967295.5, 0);
  EXPECT_EQ(over.out, sizeof(unsigned long) == 4 ? "ovf" : "4294967296");
}

// The width of unsigned long here, which decides where "ovf" starts: 2^32
// on the target, 2^64 on a 64-bit host.
constexpr unsigned kLongBits = 8 * sizeof(unsigned long);

std::string printed(double value, unsigned digits) {
  Sink s;
  const size_t n = s.print(value, static_cast<int>(digits));
  EXPECT_EQ(n, s.out.size()) << value << " at " << digits;
  return s.out;
}

// Ties, near-ties, carries and the limits of the integer part, with their
// texts worked out by hand. The reference is held to the same table at both
// widths, so the property test below rests on a checked reference.
TEST(PrintTest, FloatTiesNearTiesAndLimits) {
  for (const float_text::Case &c : float_text::cases()) {
    EXPECT_EQ(printed(c.value, c.digits), c.text(kLongBits)) << c.what;
    for (const unsigned bits : {32u, 64u}) {
      EXPECT_EQ(float_text::reference(c.value, c.digits, bits), c.text(bits)) << "reference: " << c.what;
    }
  }
}

// The correctly rounded decimal of the double's exact value, whatever the
// value and the digit count.
TEST(PrintTest, FloatsAreTheExactDecimalRounded) {
  constexpr uint64_t kSeed = 20240611;
  std::mt19937_64 rng(kSeed);
  int failures = 0;
  for (int i = 0; i < 20000 && failures < 10; ++i) {
    const float_text::Draw d = float_text::randomCase(rng);
    const std::string want = float_text::reference(d.value, d.digits, kLongBits);
    const std::string got = printed(d.value, d.digits);
    if (got != want) {
      ++failures;
      ADD_FAILURE() << "case " << i << " of seed " << kSeed << ": " << std::hexfloat << d.value << " at " << d.digits
                    << " digits: got " << got << ", want " << want;
    }
  }
}

// The sign, the integer part, the point and each digit are writes of their
// own, as for the integers: a refused byte ends only the write it is in.
TEST(PrintTest, FloatPiecesAreWritesOfTheirOwn) {
  struct Refusal {
    const char *what;
    double value;
    int digits;
    size_t refuse_at;
    std::string out;
    size_t offered;
  };
  const Refusal cases[] = {
      {"sign refused", -12.5, 1, 0, "12.5", 5},   {"integer part cut at its first digit", -12.5, 1, 1, "-.5", 4},
      {"point refused", -12.5, 1, 3, "-125", 5},  {"carried integer part cut", 9.96, 1, 1, "1.0", 4},
      {"a digit refused", 0.125, 2, 3, "0.1", 4}, {"nan cut", std::numeric_limits<double>::quiet_NaN(), 2, 1, "n", 2},
      {"ovf cut", 1e300, 2, 2, "ov", 3},
  };
  for (const Refusal &c : cases) {
    Sink s;
    s.refuse_at = c.refuse_at;
    const size_t n = s.print(c.value, c.digits);
    EXPECT_EQ(s.out, c.out) << c.what;
    EXPECT_EQ(n, c.out.size()) << c.what;
    EXPECT_EQ(s.offered, c.offered) << c.what;
  }
  BulkCounter b;
  EXPECT_EQ(b.print(-1.25, 2), 5u);
  EXPECT_EQ(b.bulk_calls, 3) << "the integer part, then one per digit; sign and point go byte by byte";
}

}  // namespace
