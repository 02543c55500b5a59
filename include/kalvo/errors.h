#pragma once
// The library's exceptions: an input or file it cannot use. A numerical difficulty is never an
// error; it is a warning of the report.

#include <stdexcept>
#include <string>

namespace kalvo {

/// Base of the library's exceptions; what() is a one-line reason.
class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// An input the library refuses: a missing or malformed input, or a desorption curve that fails
/// a check.
class InputError : public Error {
public:
  using Error::Error;
};

/// A file that cannot be opened or read; code() is the error number (ENOENT for a missing file).
class FileError : public Error {
public:
  FileError(const std::string &why, int code) : Error(why), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

} // namespace kalvo
