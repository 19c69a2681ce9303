/*
 * Lend alternates between two buffers, unpoisoning the one it fills and poisoning the other;
 * without AddressSanitizer the copying is the same and only the poisoning drops out.
 */
#include "host/lent_text_buffers.h"

#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_ADDRESS_SANITIZER 1
#endif
#if defined(STANDIN_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace standin {

void LentTextBuffers::Poison([[maybe_unused]] Buffer& buffer) {
#if defined(STANDIN_ADDRESS_SANITIZER)
  if (buffer.capacity != 0) ASAN_POISON_MEMORY_REGION(buffer.bytes.get(), buffer.capacity);
#endif
}

void LentTextBuffers::Unpoison([[maybe_unused]] Buffer& buffer) {
#if defined(STANDIN_ADDRESS_SANITIZER)
  if (buffer.capacity != 0) ASAN_UNPOISON_MEMORY_REGION(buffer.bytes.get(), buffer.capacity);
#endif
}

LentTextBuffers::~LentTextBuffers() {
  // Unpoisoned so that the blocks do not go back to the allocator still marked unreadable.
  for (Buffer& buffer : buffers_) Unpoison(buffer);
}

const char* LentTextBuffers::Lend(const char* text, std::size_t size) {
  Buffer& buffer = buffers_[next_];
  next_ ^= 1;
  Unpoison(buffer);
  if (buffer.capacity < size) {
    // Grown by half again at least, so that a column of longer and longer texts costs few blocks.
    const std::size_t capacity = size > buffer.capacity * 3 / 2 ? size : buffer.capacity * 3 / 2;
    // A capacity of 100 grows to 150 for 120 bytes, and to 200 for 200. The old bytes are dropped
    // before the copy below, so `text` must not lie in this buffer.
    buffer.bytes = std::make_unique<char[]>(capacity);
    buffer.capacity = capacity;
  }
  std::memcpy(buffer.bytes.get(), text, size);
  Poison(buffers_[next_]);  // the other one: the text lent before
  return buffer.bytes.get();
}

void LentTextBuffers::Expire() {
  for (Buffer& buffer : buffers_) Poison(buffer);
}

}  // namespace standin
