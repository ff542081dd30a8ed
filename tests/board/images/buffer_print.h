// A Print onto a fixed text buffer of a probe image, kept zero-terminated;
// a character that would not fit (with its terminator) is refused, so
// write() returns 0 and the text stops there. The buffer is a template
// argument, as the probes' buffers are globals the tests find by symbol:
// the code is what a class written for that one buffer would be.
#ifndef BOARD_IMAGES_BUFFER_PRINT_H
#define BOARD_IMAGES_BUFFER_PRINT_H

#include <cstddef>
#include <cstdint>

#include "print.h"

template <char *Buffer, size_t Size>
class BufferPrint : public Print {
 public:
  size_t write(uint8_t c) override {
    if (used + 1 >= Size) {
      return 0;
    }
    Buffer[used++] = static_cast<char>(c);
    Buffer[used] = '\0';
    return 1;
  }
  using Print::write;
  size_t used = 0;
};

#endif  // BOARD_IMAGES_BUFFER_PRINT_H
