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

size_t Print::print(unsigned char b, int base) {
    return print(static_cast<unsigned long>(b), base);
}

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

size_t Print::printFloat(double number, uint8_t digits) {
    if (std::isnan(number)) {
        return write("nan");
    }
    if (std::isinf(number)) {
        return write("inf");
    }

    size_t n = 0;
    const bool negative = number < 0.0;
    if (negative) {
        number = -number;
    }

    // Half a unit of the last printed digit, added to the magnitude: the
    // rounding goes away from zero on both sides.
    double rounding = 0.5;
    for (uint8_t i = 0; i < digits; ++i) {
        rounding /= 10.0;
    }
    number += rounding;
    if (!(number < kIntPartLimit)) {
        return write("ovf");
    }

    if (negative) {
        n += print('-');
    }
    const unsigned long int_part = static_cast<unsigned long>(number);
    double remainder = number - static_cast<double>(int_part);
    n += print(int_part);

    if (digits > 0) {
        n += print('.');
    }
    while (digits-- > 0) {
        remainder *= 10.0;
        // remainder stays in [0, 1): both subtractions are exact.
        const unsigned int toPrint = static_cast<unsigned int>(remainder);
        n += print(toPrint);
        remainder -= toPrint;
    }
    return n;
}
