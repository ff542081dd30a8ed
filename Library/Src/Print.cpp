// Print: formatting onto the sink's write(uint8_t).
#include "print.h"

#include <climits>
#include <cmath>

namespace {

// Room for every base-2 digit of an unsigned long plus the terminator: 33
// places on the target, 65 where unsigned long is 64 bits.
constexpr size_t kNumberPlaces = 8 * sizeof(unsigned long) + 1;

// 2 to the width of unsigned long, exactly: the first double whose integer
// part an unsigned long cannot hold.
constexpr double kIntPartLimit = 2.0 * static_cast<double>(ULONG_MAX / 2 + 1);

// The 52 stored mantissa bits of a double.
constexpr uint64_t kMantissaMask = (uint64_t{1} << 52) - 1;

// A fraction 0 <= f < 1 of a double as an exact fixed-point integer,
// value / 2^scale, giving its decimal digits one by one.
//
// A double's fraction is M * 2^-q with M < 2^53 and 53 <= q <= 1074. Each
// digit multiplies by 10 = 5 * 2: the 5 goes into the integer, the 2 into
// the scale, and the digit is what then stands above the point and is taken
// off. After k digits the integer is at most M * 5^k, under
// 2^(53 + 2.33 k): the 256 digits print needs at most (255 printed, one to
// round) fit 21 words of 32 bits, 84 bytes, whatever q. The words in use
// start at 2 and grow by under 2.33 bits a digit, so a short expansion
// stays short.
class Fraction {
 public:
  explicit Fraction(double fraction) { start(fraction); }

  // Back to the first digit of a fraction, in place (no second copy on
  // the stack).
  void start(double fraction) {
    uint64_t bits;
    memcpy(&bits, &fraction, sizeof bits);
    const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7FFu;
    uint64_t m = bits & kMantissaMask;
    scale_ = 1074;  // zero and the subnormals: M * 2^-1074
    if (biased != 0) {
      m |= uint64_t{1} << 52;
      scale_ = static_cast<uint16_t>(1075 - biased);  // at least 53: f < 1
    }
    word_[0] = static_cast<uint32_t>(m);
    word_[1] = static_cast<uint32_t>(m >> 32);
    used_ = word_[1] != 0 ? 2 : word_[0] != 0 ? 1 : 0;
  }

  // The next decimal digit, 0..9. Past the last one that is not 0 (at
  // most q of them), every digit is 0.
  unsigned int nextDigit() {
    if (used_ == 0) {
      return 0;
    }
    uint32_t carry = 0;
    for (uint8_t w = 0; w < used_; ++w) {
      const uint64_t p = static_cast<uint64_t>(word_[w]) * 5u + carry;
      word_[w] = static_cast<uint32_t>(p);
      carry = static_cast<uint32_t>(p >> 32);
    }
    if (carry != 0) {
      word_[used_++] = carry;
    }
    // value < 2^scale before, so now value < 5 * 2^scale = 10 * 2^(scale - 1):
    // the digit is the at most 4 bits from the new scale up.
    --scale_;
    const unsigned at = scale_ / 32u;
    const unsigned shift = scale_ % 32u;
    if (at >= used_) {
      return 0;
    }
    uint32_t digit = word_[at] >> shift;
    if (shift != 0 && at + 1u < used_) {
      digit |= word_[at + 1] << (32u - shift);
    }
    word_[at] &= (uint32_t{1} << shift) - 1u;
    used_ = static_cast<uint8_t>(at + 1);
    while (used_ > 0 && word_[used_ - 1] == 0) {
      --used_;
    }
    return digit;
  }

 private:
  // 53 bits of M and 256 factors of 5 (256 * log2(5) = 594.4 bits), in words.
  static constexpr unsigned kWords = (53 + 595 + 31) / 32;
  uint32_t word_[kWords];
  uint8_t used_;    // words that may be nonzero, from word_[0]
  uint16_t scale_;  // bits below the point
};

// Every println(x) is the value's count, then the line end's added to it:
// the value's bytes reach the sink before CR LF.
size_t withLineEnd(Print &sink, size_t value_count) { return value_count + sink.println(); }

}  // namespace

size_t Print::write(const uint8_t *buffer, size_t size) {
  size_t n = 0;
  while (size-- != 0) {
    if (write(*buffer++) == 0) {
      break;
    }
    ++n;
  }
  return n;
}

size_t Print::print(const char *p) {
  size_t n = 0;
  if (p == nullptr) {
    return 0;
  }
  uint8_t c;
  while ((c = static_cast<uint8_t>(*p++)) != 0) {
    if (write(c) == 0) {
      break;
    }
    ++n;
  }
  return n;
}

size_t Print::print(char c) { return write(static_cast<uint8_t>(c)); }

size_t Print::print(unsigned char b, int base) { return print(static_cast<unsigned long>(b), base); }

size_t Print::print(int n, int base) { return print(static_cast<long>(n), base); }

size_t Print::print(unsigned int n, int base) { return print(static_cast<unsigned long>(n), base); }

size_t Print::print(long n, int base) {
  if (base == 0) {
    return write(static_cast<uint8_t>(n));
  }
  if (base == 10) {
    if (n < 0) {
      const size_t t = print('-');
      // Negated as unsigned: the most negative long has no positive
      // counterpart, but its magnitude fits unsigned long.
      return t + printNumber(0ul - static_cast<unsigned long>(n), 10);
    }
    return printNumber(static_cast<unsigned long>(n), 10);
  }
  return printNumber(static_cast<unsigned long>(n), static_cast<uint8_t>(base));
}

size_t Print::print(unsigned long n, int base) {
  if (base == 0) {
    return write(static_cast<uint8_t>(n));
  }
  return printNumber(n, static_cast<uint8_t>(base));
}

size_t Print::print(double n, int digits) { return printFloat(n, static_cast<uint8_t>(digits)); }

size_t Print::println(const char *c) { return withLineEnd(*this, print(c)); }

size_t Print::println(char c) { return withLineEnd(*this, print(c)); }

size_t Print::println(unsigned char b, int base) { return withLineEnd(*this, print(b, base)); }

size_t Print::println(int num, int base) { return withLineEnd(*this, print(num, base)); }

size_t Print::println(unsigned int num, int base) { return withLineEnd(*this, print(num, base)); }

size_t Print::println(long num, int base) { return withLineEnd(*this, print(num, base)); }

size_t Print::println(unsigned long num, int base) { return withLineEnd(*this, print(num, base)); }

size_t Print::println(double num, int digits) { return withLineEnd(*this, print(num, digits)); }

size_t Print::println() {
  // write("\r\n") with the length known: one bulk write of CR and LF.
  static constexpr uint8_t kLineEnd[] = {'\r', '\n'};
  return write(kLineEnd, sizeof kLineEnd);
}

size_t Print::printNumber(unsigned long n, uint8_t base) {
  char buf[kNumberPlaces];
  char *const end = &buf[kNumberPlaces - 1];
  char *str = end;
  *str = '\0';

  if (base < 2) {
    base = 10;
  }
  do {
    const unsigned long m = n;
    n /= base;
    const uint8_t c = static_cast<uint8_t>(m - n * base);
    *--str = static_cast<char>(c < 10 ? c + '0' : static_cast<uint8_t>(c + 55));
  } while (n != 0);

  // The same single bulk write as write(str), without measuring again the
  // length that the pointers already give.
  return write(reinterpret_cast<const uint8_t *>(str), static_cast<size_t>(end - str));
}

// Stack: the Fraction (88 bytes) and a few words, 136 bytes of frame on the
// target; no digit buffer. Time: two passes of at most digits + 1 steps,
// each over the fraction's words in use (see Fraction).
size_t Print::printFloat(double number, uint8_t digits) {
  // Classified from the bit pattern: the core has no double arithmetic,
  // so each comparison of doubles would be a library call.
  uint64_t bits;
  memcpy(&bits, &number, sizeof bits);
  if (((bits >> 52) & 0x7FFu) == 0x7FFu) {
    return (bits & kMantissaMask) != 0 ? write("nan", 3) : write("inf", 3);
  }
  const bool negative = (bits >> 63) != 0 && (bits << 1) != 0;  // -0.0 is not below zero

  size_t n = 0;
  number = std::fabs(number);
  if (!(number < kIntPartLimit)) {
    return write("ovf", 3);
  }
  unsigned long int_part = static_cast<unsigned long>(number);
  // Exact: from 2^52 up a double has no fraction and int_part is the
  // number itself; below it int_part and the difference are doubles.
  const double remainder = number - static_cast<double>(int_part);

  // First pass: the digits decide where a carry from the rounding stops
  // (at the last one below 9, or in the integer part), the one after them
  // whether there is a carry at all (5 or more: the exact rest is at least
  // half a unit of the last place).
  Fraction fraction(remainder);
  uint8_t carry_stop = 0;  // 1-based place of the last digit below 9; 0: the integer part
  for (uint8_t i = 0; i < digits; ++i) {
    if (fraction.nextDigit() != 9) {
      carry_stop = static_cast<uint8_t>(i + 1);
    }
  }
  const bool round_up = fraction.nextDigit() >= 5;
  const bool carry_into_int_part = round_up && carry_stop == 0;

  // What the rounding adds to the integer part, and the limit on the
  // result. Exact: a carry needs a fraction, so int_part is then below
  // 2^52.
  const double rounding = carry_into_int_part ? 1.0 : 0.0;
  if (!(static_cast<double>(int_part) + rounding < kIntPartLimit)) {
    return write("ovf", 3);
  }
  if (carry_into_int_part) {
    ++int_part;
  }

  if (negative) {
    n += print('-');
  }
  n += print(int_part);
  if (digits > 0) {
    n += print('.');
  }
  // Second pass: the same digits again, the one where the carry stops
  // raised by one and the 9s after it turned to 0.
  fraction.start(remainder);
  for (uint8_t i = 0; i < digits; ++i) {
    unsigned int toPrint = 0;
    if (!round_up || i + 1 < carry_stop) {
      toPrint = fraction.nextDigit();
    } else if (i + 1 == carry_stop) {
      toPrint = fraction.nextDigit() + 1;
    }
    n += print(toPrint);
  }
  return n;
}
