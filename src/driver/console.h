#pragma once
// The console layer: every line the program prints and every answer it reads goes through here.
//   prompt line  : one blank, the prompt text, no line end (the answer follows on the same line)
//   result line  : one blank, a 44-character label, the value in F10.3, the unit text, line end
//   text line    : one blank, a fixed text, line end
//   closing line : "  Press any key to end", line end
//   warning      : "kalvo: warning: ", a one-line text, line end, on the standard error stream
// Answers are read whole lines at a time: a free-form numeric answer (one value, or none) or a
// 10-character text answer, of at most MAX_ANSWER characters. A malformed numeric answer, a longer
// line, or the end of input before the closing line ends the run: the read throws RunEnded, whose
// message is the one-line report for the standard error stream. So does output that cannot be written, at the
// next flush.

#include <iosfwd>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

#include "text/lines.h"

namespace kalvo {

/// The run ends early: malformed input, end of input, or an unusable data file.
class RunEnded : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// Fortran Fw.d: value rounded to d decimals (exact ties to even), right-justified in w
/// characters; w asterisks when it does not fit. Not-finite values print as NaN, Infinity,
/// -Infinity. A negative value keeps its sign even when it rounds to zero; -0 prints unsigned.
std::string formatF(float value, int w, int d);

/// The dialog's standard output: a buffer over a file descriptor that keeps the error number of
/// the first write that failed (ENOSPC on a full disk, EPIPE on a pipe whose reader has gone), so
/// that the report can name the cause. Once a write has failed, every later one fails too.
class DescriptorOutput : public std::streambuf {
public:
  explicit DescriptorOutput(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~DescriptorOutput() override { sync(); }
  /// The error number of the failed write; 0 while every write succeeded.
  int error() const { return error_; }

protected:
  int_type overflow(int_type c) override;
  int sync() override;

private:
  bool drain();
  int fd_;
  int error_ = 0;
  char buffer_[4096];
};

/// Why output to `out` failed: the error text of its DescriptorOutput, or a general reason.
std::string outputFailure(const std::ostream &out);

class Console {
public:
  Console(std::istream &in, std::ostream &out) : in_(in), out_(out) {}
  Console(std::istream &in, std::ostream &out, std::ostream &err) : in_(in), out_(out), err_(&err) {}

  void prompt(std::string_view text);
  /// A result line; a unit, when there is one, follows the value after one blank.
  void result(std::string_view label, float value, std::string_view unit = {});
  void text(std::string_view text);
  void closing();
  /// A warning of the calculation; dropped when the console has no error stream.
  void warning(std::string_view text);

  /// Free-form numeric answer into `target`, which keeps its value when the answer gives none.
  void readReal(float &target);
  void readInteger(int &target);
  /// Characters of a text answer.
  static constexpr size_t TEXT_LENGTH = 10;
  /// Most characters of an answer line: a longer one ends the run (RunEnded) once this many are
  /// read, so that input that never ends a line (/dev/zero) is not read into memory.
  static constexpr size_t MAX_ANSWER = 1000000;
  /// 10-character text answer: the first 10 characters of one line, padded with blanks.
  std::string readText();
  /// The same; `line` receives the whole line as typed.
  std::string readText(std::string &line);
  /// The answer to the closing line, which is ignored: one line, or the end of input, which here
  /// is the normal end of the run (a file of answers may stop after the last number).
  void readClosingAnswer();

  /// True when all ten characters of a text answer are blanks (a tab is not a blank).
  static bool isBlank(std::string_view answer10);
  /// True when a text answer lost more than blanks: the line typed, without its trailing blanks,
  /// is longer than 10 characters.
  static bool isCut(std::string_view line);

  /// Sends what was printed. Output that cannot be written (every write before, too) ends the
  /// run: RunEnded names the cause. Each read and each warning flushes so first.
  void flush();

private:
  template <class Target> void readNumber(Target &target);
  std::string nextLine();
  [[noreturn]] void malformed(std::string_view token, std::string_view why) const;

  std::istream &in_;
  std::ostream &out_;
  std::ostream *err_ = nullptr;
  std::string lastPrompt_;
};

} // namespace kalvo
