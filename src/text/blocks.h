#pragma once
// An array that only grows, kept in blocks of a fixed size, for tables of text held compactly (the
// CSV reader's fields, the library's rows of cases): growing never copies what it holds, and the
// blocks at its start can be freed once read, so that one table can be turned into another
// without both being held whole.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace kalvo {

/// An array that only grows, in blocks of 2^BITS elements: growing never moves what it holds, so
/// the memory it takes is what it holds and at most one block more.
template <class T, unsigned BITS> class Blocks {
public:
  static constexpr size_t block = size_t{1} << BITS;

  Blocks() = default;
  Blocks(Blocks &&) noexcept = default;
  Blocks &operator=(Blocks &&) noexcept = default;
  Blocks(const Blocks &o) : size_(o.size_), released_(o.released_) {
    for (const auto &b : o.blocks_) {
      blocks_.emplace_back(b ? std::make_unique_for_overwrite<T[]>(block) : nullptr);
      if (b)
        std::copy(b.get(), b.get() + block, blocks_.back().get());
    }
  }
  Blocks &operator=(const Blocks &o) {
    if (this != &o)
      *this = Blocks(o);
    return *this;
  }

  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] const T &operator[](size_t i) const { return blocks_[i >> BITS][i & (block - 1)]; }
  /// The place of the first of `n` elements appended together, which lie one after another from
  /// &(*this)[place]: in the last block, or else at the start of a new one (n at most a block).
  [[nodiscard]] size_t placeOf(size_t n) const {
    return (size_ & (block - 1)) + n > block && (size_ & (block - 1)) != 0
               ? (size_ + block - 1) / block * block
               : size_;
  }
  /// The bytes its blocks would take with `n` elements appended, together (see placeOf) or one by one.
  [[nodiscard]] size_t bytesWith(size_t n, bool together) const {
    return ((together ? placeOf(n) : size_) + n + block - 1) / block * block * sizeof(T);
  }
  /// Appends n elements together (see placeOf) and returns where they begin.
  T *append(const T *from, size_t n) {
    const size_t at = placeOf(n);
    while ((at + n + block - 1) / block > blocks_.size())
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(block));
    size_ = at + n;
    T *to = blocks_.empty() ? nullptr : blocks_[at >> BITS].get() + (at & (block - 1));
    if (n > 0)
      std::copy(from, from + n, to);
    return to;
  }
  void push_back(const T &v) { append(&v, 1); }
  /// Frees the blocks that hold nothing from element `i` on: what lies before `i` is read no more.
  void releaseBefore(size_t i) {
    for (; released_ < std::min(i >> BITS, blocks_.size()); ++released_)
      blocks_[released_].reset();
  }

private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
  size_t released_ = 0; ///< the blocks freed by releaseBefore
};

} // namespace kalvo
