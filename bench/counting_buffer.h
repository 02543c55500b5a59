#pragma once
// An output that counts the characters written and keeps none of them: what a benchmark writes
// its CSV to, so that formatting is measured and storage is not.

#include <cstddef>
#include <streambuf>

class CountingBuffer : public std::streambuf {
public:
  size_t count = 0;

protected:
  std::streamsize xsputn(const char *, std::streamsize n) override {
    count += static_cast<size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    ++count;
    return c;
  }
};
