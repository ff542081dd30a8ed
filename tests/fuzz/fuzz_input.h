// Reads typed values off a fuzzer's input; past the end every read yields 0.
#ifndef TAMSEL_FUZZ_INPUT_H
#define TAMSEL_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzInput {
 public:
  FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }

  template <typename T>
  T take() {
    T value{};
    const size_t n = size_ - pos_ < sizeof(T) ? size_ - pos_ : sizeof(T);
    std::memcpy(&value, data_ + pos_, n);
    pos_ += n;
    return value;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

#endif
