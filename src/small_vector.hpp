// A vector that keeps its first N elements inline, so that the arguments of a
// typical call never touch the heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>

namespace kestrix {

template <class T, std::size_t N>
class SmallVector {
 public:
  void push_back(const T& v) {
    if (size_ == capacity_) grow();
    data()[size_++] = v;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return heap_ ? heap_.get() : inline_; }
  const T* data() const { return heap_ ? heap_.get() : inline_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  std::span<const T> view() const { return {data(), size_}; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }

 private:
  void grow() {
    auto bigger = std::make_unique<T[]>(capacity_ * 2);
    std::copy(data(), data() + size_, bigger.get());
    heap_ = std::move(bigger);
    capacity_ *= 2;
  }

  T inline_[N]{};
  std::unique_ptr<T[]> heap_;
  std::size_t capacity_ = N;
  std::size_t size_ = 0;
};

}  // namespace kestrix
