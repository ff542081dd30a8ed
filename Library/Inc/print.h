// An abstract character sink with text and number formatting.
//
// A derived class supplies write(uint8_t), returning 1 for a byte it takes
// and 0 for one it refuses; everything else here ends in that call. Strings
// and formatted numbers go through the bulk write (slot 1), which offers the
// bytes in order and stops at the first refused one; single characters go
// straight to write(uint8_t). Every operation returns the number of bytes
// the sink accepted.
//
// The two virtual operations are the whole table: no virtual destructor,
// since no sink is ever destroyed through a Print reference.
//
// Numbers:
//  - print(long, 10) prints a sign; any other base prints the bit pattern of
//    the long as unsigned (on the target, -1 in base 16 is "FFFFFFFF"; where
//    long is 64 bits it is sixteen F's). Base 0 writes the low byte raw; base
//    1 and any base whose low 8 bits are 0 or 1 print in decimal; bases
//    above 36 go on with the characters after 'Z' ('[' for 36).
//  - print(double, digits): the double's exact value (every double is a
//    finite binary fraction) rounded to `digits` fractional places, 0 to 255
//    (`digits` is cut to its low 8 bits), half away from zero: the text is
//    the correctly rounded decimal, so print(2.75, 1) is "2.8", and
//    print(0.15, 1) is "0.1" since the double nearest 0.15 lies below it.
//    "-" before a number below zero (so -0.001 with two digits is "-0.00",
//    -0.0 is "0.00"), the integer part, then "." and the digits (no point
//    for 0 digits). A number that is not a number prints "nan", an infinite
//    one "inf" and one whose rounded integer part does not fit an unsigned
//    long (2^32 or more on the target, 2^64 where unsigned long is 64 bits)
//    "ovf", each without a sign. The sign, the integer part, the point and
//    each digit are writes of their own: a refused byte ends only the write
//    it is in. No allocation and no digit buffer: the digits come from an
//    exact fixed-point fraction of 88 bytes, in two passes (the first finds
//    the rounding, the second prints); on the target the function's own
//    frame is 136 bytes, the integer printing it calls comes on top.
//  - Numbers are formatted into a local buffer of 8 * sizeof(unsigned long)
//    + 1 places (33 on the target, 65 where unsigned long is 64 bits), so
//    base 2 of the widest value fits whatever the width, and reach the sink
//    in one bulk write.
//  - print(const char *) offers the characters one at a time and, like the
//    bulk write, stops at the first one the sink refuses; a null pointer
//    prints nothing. No byte is treated specially.
#ifndef TAMSEL_PRINT_H
#define TAMSEL_PRINT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#define DEC 10
#define HEX 16
#define OCT 8
#define BIN 2

class Print {
public:
    Print() = default;

    virtual size_t write(uint8_t) = 0;
    size_t write(const char *str) {
        if (str == nullptr) {
            return 0;
        }
        return write(reinterpret_cast<const uint8_t *>(str), strlen(str));
    }
    virtual size_t write(const uint8_t *buffer, size_t size);
    // The bulk write for character buffers.
    size_t write(const char *buffer, size_t size) {
        return write(reinterpret_cast<const uint8_t *>(buffer), size);
    }

    size_t print(const char *p);
    size_t print(char c);
    size_t print(unsigned char b, int base = DEC);
    size_t print(int n, int base = DEC);
    size_t print(unsigned int n, int base = DEC);
    size_t print(long n, int base = DEC);
    size_t print(unsigned long n, int base = DEC);
    size_t print(double n, int digits = 2);

    size_t println(const char *c);
    size_t println(char c);
    size_t println(unsigned char b, int base = DEC);
    size_t println(int num, int base = DEC);
    size_t println(unsigned int num, int base = DEC);
    size_t println(long num, int base = DEC);
    size_t println(unsigned long num, int base = DEC);
    size_t println(double num, int digits = 2);
    size_t println();

private:
    size_t printNumber(unsigned long n, uint8_t base);
    size_t printFloat(double number, uint8_t digits);
};

#endif
