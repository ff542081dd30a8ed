// Print against a reference formatter: integers of every width in any base
// (raw byte, signed decimal, the bit pattern otherwise, the 8-bit cut of the
// base), floats against their exact decimal, and sinks that refuse a byte.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../unit/float_text.h"
#include "fuzz_input.h"
#include "print.h"

namespace {

class Sink : public Print {
 public:
  explicit Sink(size_t accept) : accept_(accept) {}
  size_t write(uint8_t c) override {
    ++offered;
    if (text.size() >= accept_) {
      return 0;
    }
    text.push_back(static_cast<char>(c));
    return 1;
  }
  using Print::write;
  std::string text;
  size_t offered = 0;

 private:
  size_t accept_;
};

void fail(const char *what, const std::string &got, const std::string &want) {
  std::fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", what, got.c_str(), want.c_str());
  std::abort();
}

std::string digits_of(unsigned long n, uint8_t base) {
  if (base < 2) {
    base = 10;
  }
  std::string s;
  do {
    const unsigned c = static_cast<unsigned>(n % base);
    s.insert(s.begin(), static_cast<char>(c < 10 ? '0' + c : (c + 55) & 0xFF));
    n /= base;
  } while (n != 0);
  return s;
}

// What print(long, base) and print(unsigned long, base) must produce.
std::string reference(long v, bool is_signed, int base) {
  if (base == 0) {
    return std::string(1, static_cast<char>(static_cast<uint8_t>(v)));
  }
  if (is_signed && base == 10 && v < 0) {
    return "-" + digits_of(0ul - static_cast<unsigned long>(v), 10);
  }
  return digits_of(static_cast<unsigned long>(v), static_cast<uint8_t>(base));
}

void check_prefix(const Sink &s, size_t returned, const std::string &want, size_t accept) {
  const std::string expected = want.substr(0, accept);
  if (s.text != expected) {
    fail("text", s.text, expected);
  }
  if (returned != expected.size()) {
    fail("count", std::to_string(returned), std::to_string(expected.size()));
  }
}

// The exact decimal, rounded half away from zero (the host tests'
// reference), cut where the sink stops taking bytes.
void check_float(Sink &s, double v, uint8_t digits, size_t accept) {
  const std::string want = float_text::reference(v, digits, 8 * sizeof(unsigned long));
  check_prefix(s, s.print(v, digits), want, accept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  while (!in.empty()) {
    const uint8_t kind = in.take<uint8_t>();
    const int base = static_cast<int>(in.take<int16_t>()) % 300;
    const size_t accept = kind & 0x80 ? in.take<uint8_t>() % 40 : SIZE_MAX;
    Sink s(accept);
    switch (kind % 6) {
      case 0: {
        const long v = in.take<long>();
        check_prefix(s, s.print(v, base), reference(v, true, base), accept);
        break;
      }
      case 1: {
        const unsigned long v = in.take<unsigned long>();
        check_prefix(s, s.print(v, base), reference(static_cast<long>(v), false, base), accept);
        break;
      }
      case 2: {
        const int v = in.take<int>();
        check_prefix(s, s.println(v, base), reference(v, true, base) + "\r\n", accept);
        break;
      }
      case 3: {
        const unsigned char v = in.take<unsigned char>();
        check_prefix(s, s.print(v, base), reference(v, false, base), accept);
        break;
      }
      case 4: {
        const double v = in.take<double>();
        check_float(s, v, static_cast<uint8_t>(in.take<uint8_t>() % 20), accept);
        break;
      }
      default: {
        char text[16] = {};
        for (char &c : text) {
          c = static_cast<char>(in.take<uint8_t>() | 1);  // no terminator inside
        }
        text[15] = '\0';
        check_prefix(s, s.print(text), std::string(text), accept);
        break;
      }
    }
  }
  return 0;
}
