#pragma once
// The library's exceptions: an input or file it cannot use. A numerical difficulty is never an
// error; it is a warning of the report.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "kalvo/range.h"

#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// Base of the library's exceptions; what() is a one-line reason.
class KALVO_API Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// An input the library refuses: a missing or malformed input, a value outside the range an input
/// can take, or a desorption curve that fails a check. Besides the one-line reason, the fields say
/// which input (its key), which value and which range, so that a face can point at the input
/// without reading the message.
class KALVO_API InputError : public Error {
public:
  using Error::Error;
  /// A refusal that concerns the input called `input` (a missing one, or one given with another).
  InputError(const std::string &why, std::string input) : Error(why), input_(std::move(input)) {}
  /// A value of `input` outside `range`, the range it must lie in.
  InputError(const std::string &why, std::string input, float value, Range range)
      : Error(why), input_(std::move(input)), value_(value), range_(range) {}

  /// The key of the input refused (e.g. "diam"); empty when the refusal concerns no one input.
  [[nodiscard]] const std::string &input() const { return input_; }
  /// The value refused, when one value is.
  [[nodiscard]] std::optional<float> value() const { return value_; }
  /// The range the value must lie in, when one value is refused for lying outside it.
  [[nodiscard]] const std::optional<Range> &range() const { return range_; }

private:
  std::string input_;
  std::optional<float> value_;
  std::optional<Range> range_;
};

/// A file that cannot be opened or read; code() is the error number (ENOENT for a missing file).
class KALVO_API FileError : public Error {
public:
  /// A file that cannot be used, for the one-line reason `why` and the error number `code`.
  FileError(const std::string &why, int code) : Error(why), code_(code) {}
  /// The error number (errno) of the failure.
  [[nodiscard]] int code() const { return code_; }

private:
  int code_;
};

KALVO_NAMESPACE_END
