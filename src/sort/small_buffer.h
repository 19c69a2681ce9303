#pragma once

#include <cstddef>
#include <memory>

namespace tindral {

// Room for `size` elements of T: inside the object when that fits in N, else one heap block
// (claimed through operator new, so it can fail with std::bad_alloc). A sort of a few rows then
// claims no heap memory at all.
template <class T, std::size_t N>
class SmallBuffer {
 public:
  explicit SmallBuffer(std::size_t size = 0) { Resize(size); }
  SmallBuffer(const SmallBuffer&) = delete;
  SmallBuffer& operator=(const SmallBuffer&) = delete;

  // Makes room for `size` elements; what was there is kept only when `keep` is set.
  void Resize(std::size_t size, bool keep = false) {
    if (size <= capacity_) return;
    auto bigger = std::make_unique<T[]>(size);
    if (keep) {
      for (std::size_t i = 0; i < capacity_; ++i) bigger[i] = data_[i];
    }
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = size;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t capacity() const { return capacity_; }

 private:
  T inline_[N];  // left unset: only what is written is read
  std::unique_ptr<T[]> heap_;
  T* data_ = inline_;
  std::size_t capacity_ = N;
};

}  // namespace tindral
