/// @file
/// An abstract character sink with text and number formatting.
///
/// A derived class supplies write(uint8_t), returning 1 for a byte it takes
/// and 0 for one it refuses; everything else here ends in that call.
/// write(const char *) and formatted numbers go through the bulk write
/// (slot 1), which offers the bytes in order and stops at the first refused
/// one; print(const char *) and single characters go straight to
/// write(uint8_t). Every operation returns the number of bytes the sink
/// accepted.
///
/// The two virtual operations are the whole table: no virtual destructor,
/// since no sink is ever destroyed through a Print reference.
///
/// Numbers are formatted into a local buffer of 8 * sizeof(unsigned long)
/// + 1 places (33 on the target, 65 where unsigned long is 64 bits), so base
/// 2 of the widest value fits whatever the width, and reach the sink in one
/// bulk write. Nothing is allocated and no byte is treated specially.
#ifndef TAMSEL_PRINT_H
#define TAMSEL_PRINT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#define DEC 10  ///< base argument: decimal
#define HEX 16  ///< base argument: hexadecimal, upper-case digits
#define OCT 8   ///< base argument: octal
#define BIN 2   ///< base argument: binary

/// The character sink: print and println of text and numbers onto the one
/// byte write a derived class supplies (a serial port, the canvas).
class Print {
 public:
  /// Holds no state: a sink is ready once its own members are.
  Print() = default;

  /// The sink's byte write, supplied by the derived class.
  /// @return 1 when the byte is taken, 0 when it is refused.
  virtual size_t write(uint8_t) = 0;
  /// The characters of str up to its terminator, in one bulk write.
  /// @return the bytes the sink took; 0 for a null pointer.
  size_t write(const char *str) {
    if (str == nullptr) {
      return 0;
    }
    return write(reinterpret_cast<const uint8_t *>(str), strlen(str));
  }
  /// The bulk write: offers `size` bytes from `buffer` in order to
  /// write(uint8_t) and stops at the first one refused; 0x00 is a byte like
  /// any other. A sink may override it with a faster path of the same
  /// contract.
  /// @return the bytes taken.
  virtual size_t write(const uint8_t *buffer, size_t size);
  /// The bulk write for character buffers.
  size_t write(const char *buffer, size_t size) { return write(reinterpret_cast<const uint8_t *>(buffer), size); }

  /// Offers the characters up to the terminator one at a time to
  /// write(uint8_t), stopping at the first one refused (no bulk write).
  /// @return the bytes taken; 0 for a null pointer.
  size_t print(const char *p);
  /// write(c): 1 or 0.
  size_t print(char c);
  /// b as print(unsigned long, base).
  size_t print(unsigned char b, int base = DEC);
  /// n as print(long, base): on the target int and long have the same
  /// width, so -1 in base 16 is "FFFFFFFF" there.
  size_t print(int n, int base = DEC);
  /// n as print(unsigned long, base).
  size_t print(unsigned int n, int base = DEC);
  /// n in `base`: in base 10 a "-" before a negative number, then its
  /// magnitude (the most negative long included); any other base prints
  /// the bit pattern of n as unsigned long (on the target, -1 in base 16 is
  /// "FFFFFFFF"; where long is 64 bits it is sixteen F's).
  /// @param base 2 to 36 with digits 0-9 and A-Z. Base 0 writes the low
  ///        byte of n raw; other values are taken as their low 8 bits: 1,
  ///        and any base whose low 8 bits are 0 or 1, print in decimal;
  ///        bases above 36 go on with the characters after 'Z' ('[' for
  ///        the digit 36). Only base 10 itself prints a sign.
  size_t print(long n, int base = DEC);
  /// The digits of n in `base`, most significant first, without prefix or
  /// padding; `base` as for print(long, int), without a sign.
  size_t print(unsigned long n, int base = DEC);
  /// The double's exact value (every double is a finite binary fraction)
  /// rounded to `digits` fractional places, half away from zero: the text
  /// is the correctly rounded decimal, so print(2.75, 1) is "2.8", and
  /// print(0.15, 1) is "0.1" since the double nearest 0.15 lies below it.
  /// "-" before a number below zero (so -0.001 with two digits is "-0.00",
  /// -0.0 is "0.00"), the integer part, then "." and the digits (no point
  /// for 0 digits). A number that is not a number prints "nan", an
  /// infinite one "inf" and one whose rounded integer part does not fit an
  /// unsigned long (2^32 or more on the target, 2^64 where unsigned long
  /// is 64 bits) "ovf", each without a sign. The sign, the integer part,
  /// the point and each digit are writes of their own: a refused byte ends
  /// only the write it is in. No allocation and no digit buffer: the digits
  /// come from an exact fixed-point fraction of 88 bytes, in two passes
  /// (the first finds the rounding, the second prints); on the target the
  /// function's own frame is 136 bytes, the integer printing it calls
  /// comes on top.
  /// @param digits 0 to 255; cut to its low 8 bits.
  size_t print(double n, int digits = 2);

  /// print(c), then the line end (println()).
  size_t println(const char *c);
  /// print(c), then the line end.
  size_t println(char c);
  /// print(b, base), then the line end.
  size_t println(unsigned char b, int base = DEC);
  /// print(num, base), then the line end.
  size_t println(int num, int base = DEC);
  /// print(num, base), then the line end.
  size_t println(unsigned int num, int base = DEC);
  /// print(num, base), then the line end.
  size_t println(long num, int base = DEC);
  /// print(num, base), then the line end.
  size_t println(unsigned long num, int base = DEC);
  /// print(num, digits), then the line end.
  size_t println(double num, int digits = 2);
  /// The line end, CR LF, in one bulk write: 0 to 2.
  size_t println();

 private:
  size_t printNumber(unsigned long n, uint8_t base);
  size_t printFloat(double number, uint8_t digits);
};

#endif
