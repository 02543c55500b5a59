#pragma once
// Lines of outside text: how a line is read from a stream, and how outside text is quoted in a
// one-line report.

#include <iosfwd>
#include <string>
#include <string_view>

namespace kalvo {

/// The text with every control character written as \xHH, so that a report quoting outside
/// input stays one printable line.
std::string printable(std::string_view text);

/// Reads one line from `in` without its line end; a carriage return before the line end belongs
/// to the line end. A last line without a line end counts as a line. False at the end of input.
bool readLine(std::istream &in, std::string &line);

/// The same with a limit: a line longer than maxLength characters is not read whole (so a file
/// that never ends a line is not read into memory); the read then returns false with tooLong set.
bool readLine(std::istream &in, std::string &line, size_t maxLength, bool &tooLong);

} // namespace kalvo
