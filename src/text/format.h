#pragma once
// How a number is written in a fixed field: the F format of the dialog's result lines, which every
// face that shows the dialog's digits (the dialog's console, kalvo-web) writes through.

#include <string>

namespace kalvo {

/// The shortest decimal that reads back as the same float, as std::to_chars writes it: "0.2",
/// "1e-05" (with an exponent where that is shorter); with `plain` never an exponent ("0.00001"),
/// as a study's CSV writes its numbers. Not-finite values are "inf", "-inf", "nan".
std::string shortest(float v, bool plain = false);
/// The same, appended to `out`.
void appendShortest(std::string &out, float v, bool plain = false);
/// The value of that decimal as a double: 0.2f gives 0.2, not 0.200000003 (what a JSON number or a
/// Python float shows of the float). With `plain`, of the plain decimal, which writes every digit of
/// a whole number (2199090888704, where the shortest decimal is 2.199091e+12). A value that is not
/// finite is returned as it is.
double shortestValue(float v, bool plain = false);

/// Fortran Fw.d: value rounded to d decimals (exact ties to even), right-justified in w
/// characters; w asterisks when it does not fit. Not-finite values print as NaN, Infinity,
/// -Infinity. A negative value keeps its sign even when it rounds to zero; -0 prints unsigned.
std::string formatF(float value, int w, int d);

} // namespace kalvo
