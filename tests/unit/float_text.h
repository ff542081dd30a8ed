// The text print(double, digits) must give, for the host tests, the board
// tests (where unsigned long is 32 bits) and the print fuzz target:
//  - reference(): the exact decimal of the double by integer arithmetic
//    alone, rounded half away from zero at `digits` places;
//  - cases(): ties, near-ties, carries and the limits of the integer part,
//    with their texts worked out by hand;
//  - randomCase(): values and digit counts for the property tests.
//
// The reference knows nothing of how print gets there: a finite double is
// m * 2^e (m < 2^53, -1074 <= e <= 971), which is the integer m * 2^e when
// e >= 0 and m * 5^-e / 10^-e otherwise, i.e. the decimal digits of
// m * 5^-e with the point -e places from the right. Those digits come from
// a big integer in base 10^9.
#ifndef TAMSEL_TEST_FLOAT_TEXT_H
#define TAMSEL_TEST_FLOAT_TEXT_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace float_text {

// A big integer in base 10^9, least significant limb first.
using Limbs = std::vector<uint32_t>;
constexpr uint32_t kLimbBase = 1000000000;

inline void multiply(Limbs &x, uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t &limb : x) {
    const uint64_t p = static_cast<uint64_t>(limb) * factor + carry;
    limb = static_cast<uint32_t>(p % kLimbBase);
    carry = p / kLimbBase;
  }
  while (carry != 0) {
    x.push_back(static_cast<uint32_t>(carry % kLimbBase));
    carry /= kLimbBase;
  }
}

// x * base^exponent; base^chunk is the largest power of base below 2^32.
inline void multiplyByPower(Limbs &x, uint32_t base, uint32_t chunk, unsigned exponent) {
  uint32_t big = 1;
  for (uint32_t i = 0; i < chunk; ++i) {
    big *= base;
  }
  for (; exponent >= chunk; exponent -= chunk) {
    multiply(x, big);
  }
  for (; exponent > 0; --exponent) {
    multiply(x, base);
  }
}

// The decimal digits, without leading zeros ("0" for zero).
inline std::string digitsOf(const Limbs &x) {
  std::string s(9 * x.size(), '0');
  for (size_t i = 0; i < x.size(); ++i) {
    uint32_t limb = x[i];
    for (size_t place = s.size() - 9 * i; limb != 0; limb /= 10) {
      s[--place] = static_cast<char>('0' + limb % 10);
    }
  }
  s.erase(0, s.find_first_not_of('0'));
  return s.empty() ? "0" : s;
}

inline Limbs limbsOf(uint64_t v) {
  Limbs x;
  for (; v != 0; v /= kLimbBase) {
    x.push_back(static_cast<uint32_t>(v % kLimbBase));
  }
  return x;
}

// 2^bits in decimal: the first integer part an unsigned long of that width
// cannot hold.
inline std::string powerOfTwo(unsigned bits) {
  Limbs x = limbsOf(1);
  multiplyByPower(x, 2, 31, bits);
  return digitsOf(x);
}

// Integer digit strings without leading zeros: a >= b.
inline bool notBelow(const std::string &a, const std::string &b) {
  return a.size() != b.size() ? a.size() > b.size() : a >= b;
}

// The exact decimal of a finite |x|: integer digits and every fractional
// digit (none when x is an integer).
struct Exact {
  std::string integer;
  std::string fraction;
};

inline Exact exact(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7FF;
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= uint64_t{1} << 52;
    e = static_cast<int>(biased) - 1075;
  }
  Limbs v = limbsOf(m);
  if (e >= 0) {
    multiplyByPower(v, 2, 31, static_cast<unsigned>(e));
    return {digitsOf(v), ""};
  }
  multiplyByPower(v, 5, 13, static_cast<unsigned>(-e));
  const size_t places = static_cast<size_t>(-e);
  std::string d = digitsOf(v);
  if (d.size() <= places) {
    d.insert(0, places + 1 - d.size(), '0');
  }
  return {d.substr(0, d.size() - places), d.substr(d.size() - places)};
}

// What print(x, digits) prints where unsigned long has width_bits bits.
inline std::string reference(double x, unsigned digits, unsigned width_bits) {
  if (std::isnan(x)) {
    return "nan";
  }
  if (std::isinf(x)) {
    return "inf";
  }
  const Exact ex = exact(x);
  std::string fraction = ex.fraction;
  fraction.resize(digits + 1, '0');
  // The kept digits as one integer; the next digit decides: 5 or more is at
  // least half a unit of the last kept place, so the magnitude goes up.
  std::string kept = ex.integer + fraction.substr(0, digits);
  if (fraction[digits] >= '5') {
    size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') {
      kept[--i] = '0';
    }
    if (i == 0) {
      kept.insert(0, 1, '1');
    } else {
      ++kept[i - 1];
    }
  }
  std::string integer = kept.substr(0, kept.size() - digits);
  const std::string places = kept.substr(kept.size() - digits);
  integer.erase(0, integer.find_first_not_of('0'));
  if (integer.empty()) {
    integer = "0";
  }
  if (notBelow(integer, powerOfTwo(width_bits))) {
    return "ovf";
  }
  return (x < 0.0 ? "-" : "") + integer + (digits > 0 ? "." + places : "");
}

// A case of the table: the text where unsigned long has 32 bits (the
// target) and where it has 64 (empty: the same).
struct Case {
  const char *what;
  double value;
  unsigned digits;
  std::string narrow;
  std::string wide;

  const std::string &text(unsigned width_bits) const { return width_bits == 32 || wide.empty() ? narrow : wide; }
};

inline std::string zeros(size_t n) { return std::string(n, '0'); }

// The largest double below 2^64; doubles there are 2048 apart, so they have
// no fraction and rounding cannot carry one into 2^64.
constexpr double kBelow2To64 = 18446744073709549568.0;
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kSmallestSubnormal = 4.9406564584124654e-324;

inline const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      {"tie 2.75 up", 2.75, 1, "2.8", ""},
      {"tie -2.75 away from zero", -2.75, 1, "-2.8", ""},
      {"tie 0.125", 0.125, 2, "0.13", ""},
      {"tie -0.125", -0.125, 2, "-0.13", ""},
      {"tie 0.375", 0.375, 2, "0.38", ""},
      {"tie 0.25", 0.25, 1, "0.3", ""},
      {"tie 0.0625 at 3", 0.0625, 3, "0.063", ""},
      {"tie 0.5 at 0 digits", 0.5, 0, "1", ""},
      {"tie -0.5 at 0 digits", -0.5, 0, "-1", ""},
      {"tie 1.5 at 0 digits", 1.5, 0, "2", ""},
      {"tie 2.5 at 0 digits", 2.5, 0, "3", ""},
      {"tie 123456789.125", 123456789.125, 2, "123456789.13", ""},
      {"largest double below 0.5", 0.49999999999999994, 0, "0", ""},
      {"0.05 lies above its decimal", 0.05, 1, "0.1", ""},
      {"0.45 lies above its decimal", 0.45, 1, "0.5", ""},
      {"0.15 lies below its decimal", 0.15, 1, "0.1", ""},
      {"0.005 lies above its decimal", 0.005, 2, "0.01", ""},
      {"-0.005 lies above its decimal", -0.005, 2, "-0.01", ""},
      {"9.995 lies below its decimal", 9.995, 2, "9.99", ""},
      {"1.005 lies below its decimal", 1.005, 2, "1.00", ""},
      {"2.675 lies below its decimal", 2.675, 2, "2.67", ""},
      {"0.00015 lies below its decimal", 0.00015, 4, "0.0001", ""},
      {"0.3 rounds up to itself", 0.3, 1, "0.3", ""},
      {"1e-300", 1e-300, 2, "0.00", ""},
      {"1e-5 at 4 digits", 1e-5, 4, "0.0000", ""},
      {"tiny negative keeps its sign", -0.001, 2, "-0.00", ""},
      {"negative zero has no sign", -0.0, 2, "0.00", ""},
      {"carry into the integer part", 0.9999999, 3, "1.000", ""},
      {"carry through the integer part", 99.9999, 2, "100.00", ""},
      {"carry stops inside the fraction", 0.0999999, 3, "0.100", ""},
      {"2^-20 exactly", 9.5367431640625e-07, 20, "0.00000095367431640625", ""},
      {"0.1 at 30 digits", 0.1, 30, "0.100000000000000005551115123126", ""},
      {"1/3 at 60 digits: every digit of the double, then zeros", 1.0 / 3.0, 60,
       "0.333333333333333314829616256247390992939472198486328125" + zeros(6), ""},
      {"largest double below 1 at 255 digits", 0.99999999999999988898, 255,
       "0.99999999999999988897769753748434595763683319091796875" + zeros(202), ""},
      {"1 at 255 digits", 1.0, 255, "1." + zeros(255), ""},
      {"3e-255: its first digit is the 255th", 3e-255, 255, "0." + zeros(254) + "3", ""},
      {"5e-256 rounds up at the 255th digit", 5e-256, 255, "0." + zeros(254) + "1", ""},
      {"smallest subnormal at 255 digits", kSmallestSubnormal, 255, "0." + zeros(255), ""},
      {"2^32 - 1", 4294967295.0, 2, "4294967295.00", ""},
      {"2^32 - 1 at 0 digits", 4294967295.0, 0, "4294967295", ""},
      {"just below 2^32 - 0.5", 4294967295.4999995, 0, "4294967295", ""},
      {"2^32 - 1.5 rounds to 2^32 - 1", 4294967294.5, 0, "4294967295", ""},
      {"2^32 - 0.5 rounds into 2^32", 4294967295.5, 0, "ovf", "4294967296"},
      {"-(2^32 - 0.5) rounds into 2^32", -4294967295.5, 0, "ovf", "-4294967296"},
      {"4294967295.996 rounds into 2^32", 4294967295.996, 2, "ovf", "4294967296.00"},
      {"4294967295.995 lies below its decimal", 4294967295.995, 2, "4294967295.99", ""},
      {"2^32", 4294967296.0, 2, "ovf", "4294967296.00"},
      {"2^52 - 0.5: the largest tie at 0 digits", 4503599627370495.5, 0, "ovf", "4503599627370496"},
      {"largest double below 2^64", kBelow2To64, 2, "ovf", "18446744073709549568.00"},
      {"2^64", kTwoTo64, 0, "ovf", ""},
      {"-2^64", -kTwoTo64, 2, "ovf", ""},
      {"1e22", 1e22, 0, "ovf", ""},
  };
  return table;
}

// A value and a digit count for a property test: random bit patterns over
// the whole exponent range (NaNs, infinities and subnormals among them),
// random mantissas around the integer limits, "human" decimals of a few
// digits printed at or near their length, and exact ties odd / 2^(d+1)
// printed at d digits.
struct Draw {
  double value;
  unsigned digits;
};

inline Draw randomCase(std::mt19937_64 &rng) {
  auto below = [&](uint64_t n) { return static_cast<unsigned>(rng() % n); };
  // Mostly short expansions, now and then up to the whole 8-bit range.
  auto digitCount = [&] { return below(4) == 0 ? below(256) : below(21); };
  const double sign = below(2) == 0 ? 1.0 : -1.0;
  double v;
  switch (below(4)) {
    case 0: {
      const uint64_t bits = rng();
      std::memcpy(&v, &bits, sizeof v);
      return {v, digitCount()};
    }
    case 1: {
      // m * 2^e with 2^-80 <= |v| < 2^70: the integer limits and the
      // fractions that need many words.
      const uint64_t m = (rng() >> 11) | (uint64_t{1} << 52);
      v = std::ldexp(static_cast<double>(m), static_cast<int>(below(150)) - 132);
      return {sign * v, digitCount()};
    }
    case 2: {
      // Up to 11 integer digits and 1..12 fractional ones, parsed: the
      // nearest double lies a little above or below the decimal.
      const unsigned places = 1 + below(12);
      std::string text = std::to_string(rng() % (below(2) == 0 ? 100 : 100000000000ull)) + ".";
      for (unsigned i = 0; i < places; ++i) {
        text += static_cast<char>('0' + below(10));
      }
      if (below(2) == 0) {
        text.back() = '5';
      }
      v = std::strtod(text.c_str(), nullptr);
      const unsigned digits = places - 1 + below(3);
      return {sign * v, digits > 0 && below(8) == 0 ? digits - 1 : digits};
    }
    default: {
      // odd / 2^(d+1): its digit d+1 is 5 and nothing follows.
      const unsigned d = below(24);
      const uint64_t odd = ((rng() >> (below(50) + 14)) << 1) | 1;
      v = std::ldexp(static_cast<double>(odd), -static_cast<int>(d) - 1);
      return {sign * v, d};
    }
  }
}

}  // namespace float_text

#endif
