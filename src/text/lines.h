#pragma once
// Lines of outside text: how a line is read from a stream, and how outside text is quoted in a
// one-line report.

#include <iosfwd>
#include <string>
#include <string_view>

namespace kalvo {

/// Most characters of outside text that a report quotes.
constexpr size_t PRINTABLE_LENGTH = 60;

/// Outside text (an answer, a token of a file, a file name) as a one-line report quotes it: its
/// first PRINTABLE_LENGTH characters, each control character and each byte at or above 0x7F
/// written as \xHH; a longer text is followed by "... (N characters)", N its whole length. So a
/// report stays one short line of printable ASCII, whatever the input holds.
std::string printable(std::string_view text);

/// Most characters of a file name: the system's PATH_MAX. No longer name opens a file.
constexpr size_t NAME_LENGTH = 4096;

/// A file name, as a report quotes it: whole up to NAME_LENGTH characters, so that the user sees
/// which file is meant, however deep it lies (a longer text names no file and is cut like other
/// outside text); control characters and bytes at or above 0x7F as \xHH, as printable() writes them.
std::string printableName(std::string_view name);

/// Appends `text` as one field of a comma-separated line: quoted, with its quotes doubled, when it
/// holds a comma, a quote or a line end.
void appendCsvField(std::string &line, std::string_view text);

/// Reads one line from `in` without its line end; a carriage return before the line end belongs
/// to the line end. A last line without a line end counts as a line. False at the end of input.
bool readLine(std::istream &in, std::string &line);

/// The same with a limit: a line longer than maxLength characters is not read whole (so a file
/// that never ends a line is not read into memory); the read then returns false with tooLong set.
bool readLine(std::istream &in, std::string &line, size_t maxLength, bool &tooLong);

} // namespace kalvo
