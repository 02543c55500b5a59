#pragma once
#include <iosfwd>

namespace kalvo {

/// One run of the dialog, from the banner to the closing line. Returns the exit status: 0 after a
/// normal end (a line answers the closing line, or the input ends there); 1 when the run ended
/// early (a malformed answer, the end of input before the closing line, an unusable data file,
/// output that cannot be written), with its one-line report on `err`.
int MAIN(std::istream &in, std::ostream &out, std::ostream &err);

} // namespace kalvo
