#pragma once
// The library's exceptions: an input or file it cannot use. A numerical difficulty is never an
// error; it is a warning of the report.

#include <stdexcept>
#include <string>

#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// Base of the library's exceptions; what() is a one-line reason.
class KALVO_API Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// An input the library refuses: a missing or malformed input, or a desorption curve that fails
/// a check.
class KALVO_API InputError : public Error {
public:
  using Error::Error;
};

/// A file that cannot be opened or read; code() is the error number (ENOENT for a missing file).
class KALVO_API FileError : public Error {
public:
  FileError(const std::string &why, int code) : Error(why), code_(code) {}
  [[nodiscard]] int code() const { return code_; }

private:
  int code_;
};

KALVO_NAMESPACE_END
