// Probe image of print(double, digits) where unsigned long is 32 bits: one
// entry point that formats a double into probe_text, for the board tests
// and the print figures. Nothing else in the image uses double arithmetic,
// so the double-precision routines it links are those printing pulls in.
//
// Built a second time with PROBE_INTEGER_ONLY, printing the low half as an
// unsigned long: the same image without print(double), for its flash.
#include <cstring>

#include "../buffer_print.h"
#include "print.h"

#define PROBE extern "C" __attribute__((used, noinline))

// The longest text: a sign, 10 integer digits, the point and 255 digits.
// Named without mangling and kept, so the tests find it by symbol.
extern "C" {
__attribute__((used)) char probe_text[272];
}

namespace {

using TextSink = BufferPrint<probe_text, sizeof probe_text>;

}  // namespace

// A double from its two halves (the core registers carry no double);
// returns the count print reports.
PROBE uint32_t probe_print_double(uint32_t low, uint32_t high, uint32_t digits) {
  probe_text[0] = '\0';
  TextSink s;
#ifdef PROBE_INTEGER_ONLY
  (void)high;
  return static_cast<uint32_t>(s.print(static_cast<unsigned long>(low), static_cast<int>(digits)));
#else
  const uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
  double d;
  memcpy(&d, &bits, sizeof d);
  return static_cast<uint32_t>(s.print(d, static_cast<int>(digits)));
#endif
}

int main(void) {
  while (true) {
    __asm volatile("" : : "r"(probe_print_double) : "memory");
  }
}
