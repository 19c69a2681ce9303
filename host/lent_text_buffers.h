#pragma once

#include <cstddef>
#include <memory>

namespace standin {

// The two buffers a query lends its texts from, in turn: lending costs a copy into a buffer
// that grows only when a longer text comes, and no block per call. Only the text lent last is
// readable: under AddressSanitizer the other buffer, and this one too once the lent text
// expires, are poisoned, so that a tag which keeps a text past the next call reads poisoned
// memory and is caught, as a freed block would catch it.
class LentTextBuffers {
 public:
  LentTextBuffers() = default;
  ~LentTextBuffers();
  LentTextBuffers(const LentTextBuffers&) = delete;
  LentTextBuffers& operator=(const LentTextBuffers&) = delete;

  // Copies the `size` bytes at `text` (its terminator included) into the buffer whose turn it
  // is, and returns that copy; the text lent before expires.
  const char* Lend(const char* text, std::size_t size);
  // The text lent last expires.
  void Expire();

 private:
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
  };
  static void Poison(Buffer& buffer);
  static void Unpoison(Buffer& buffer);

  Buffer buffers_[2];
  int next_ = 0;
};

}  // namespace standin
