#pragma once
#include <iosfwd>
#include <span>
#include <string_view>

namespace kalvo {

/// One run of the dialog, from the banner to the closing line. Returns the exit status: 0 after a
/// normal end (a line answers the closing line, or the input ends there); 1 when the run ended
/// early (a malformed answer, the end of input before the closing line, an unusable data file,
/// output that cannot be written), with its one-line report on `err`.
int MAIN(std::istream &in, std::ostream &out, std::ostream &err);

/// The program with its command-line arguments (without the program name): none runs the dialog;
/// --help or --version alone prints its text on `out` (status 0, or 1 when it cannot be written);
/// anything else is refused with a one-line usage on `err`, status 2.
int program(std::span<const std::string_view> args, std::istream &in, std::ostream &out, std::ostream &err);

} // namespace kalvo
