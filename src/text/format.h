#pragma once
// How a number is written in a fixed field: the F format of the dialog's result lines, which every
// face that shows the dialog's digits (the dialog's console, kalvo-web) writes through.

#include <string>

namespace kalvo {

/// Fortran Fw.d: value rounded to d decimals (exact ties to even), right-justified in w
/// characters; w asterisks when it does not fit. Not-finite values print as NaN, Infinity,
/// -Infinity. A negative value keeps its sign even when it rounds to zero; -0 prints unsigned.
std::string formatF(float value, int w, int d);

} // namespace kalvo
