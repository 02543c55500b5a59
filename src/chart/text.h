#pragma once
// How a chart writes what the library's tables say in plain text. The tables hold each unit and
// name once, as a keyboard types it ("C", "micro m", "kg/m3", "SO2 removal"); this is the one
// place that sets them as a report prints them: formulas with subscripts (SO₂, H₂O, Ca(OH)₂),
// units (°C, µm, m³, kJ/(kg·K)), numbers as an engineer writes them (500 000, 1.5·10⁻⁵, −3).
// Setting text is a rule of presentation, written once here rather than as a second, typeset copy
// of the unit in every row of the tables, which could come to disagree with the first. UTF-8
// throughout. The CSV, --help and the dialog keep the tables' plain text; charts use this, and so
// can any other face that draws (a web page, the Python example).

#include <string>
#include <string_view>

#include "kalvo/fit.h"

namespace kalvo::chart {

/// Plain text with its chemical formulas set with subscripts: "SO2 removal" -> "SO₂ removal",
/// "kg H2O/kg absorbent" -> "kg H₂O/kg absorbent". Only whole formulas are set; other text is kept.
std::string typeset(std::string_view plain);

/// A unit of the tables as printed in a report: "C" -> "°C", "micro m" -> "µm", "kg/m3" -> "kg/m³",
/// "kJ/kg/C" -> "kJ/(kg·K)"; "" for a number without unit ("-" or empty).
std::string unitText(std::string_view unit);

/// Significant digits of a value a chart shows that was computed (a quantity, a fitted input, a
/// statistic of samples): four, as "48.48 %" and "b = 0.6189"; the model's inputs and correlations
/// warrant no more. A value given (an input, a bound, a target) keeps every digit it was given.
inline constexpr int COMPUTED_DIGITS = 4;

/// A number as an engineer writes it, to `digits` significant digits (seven: a float's precision)
/// without trailing zeros: "150", "0.2", "1000", "500 000" (a narrow space between thousands from
/// five digits on), "1.5·10⁻⁵" (below 0.001 or from 10⁷ on), "−3" (a minus sign).
std::string numberText(float v, int digits = 7);

/// The first letter in upper case, when it is a lower-case ASCII letter.
std::string capitalised(std::string text);

/// The name of an input or quantity by its key, set: "approach to saturation", "SO₂ removal";
/// empty for an unknown key.
std::string nameOf(std::string_view key);

/// The unit of an input or quantity by its key, set: "°C"; empty for none or an unknown key.
std::string unitOf(std::string_view key);

/// The axis label of an input or quantity by its key: "Approach to saturation (°C)",
/// "Stoichiometric ratio Ca/S" (no unit); empty for an unknown key.
std::string axisLabel(std::string_view key);

/// An input at a value, as a list of conditions or a legend writes it: "inlet 150 °C",
/// "SO₂ 1000 vol-ppm", "b = 0.5" (an equals sign when there is no unit), the value to `digits`
/// significant digits; empty for an unknown key.
std::string conditionText(std::string_view key, float value, int digits = 7);

/// A computed value of an input or quantity with its unit, to COMPUTED_DIGITS: "48.48 %", "0.6189".
std::string computedText(std::string_view key, float value);

/// Whether a chart of the quantity or input `drawn` names the input `key` among the conditions it
/// holds fixed: an input of the plant balance only (the flow) or of the emission only (the O₂
/// contents) changes nothing else, so it is named only on a chart of a column of its own part.
bool concerns(std::string_view key, std::string_view drawn);

/// The name of a file without its folders, as a chart names a desorption-curve file:
/// "/home/plant/five.dat" -> "five.dat".
std::string fileName(std::string_view path);

/// The values a calibration found, as a chart names them: "fitted b = 0.6189"; with two, "both
/// fitted: b = 0.5106, rate constant 2.925 1/s"; each to COMPUTED_DIGITS. Empty without a value.
std::string fittedText(const FitResult &fit);

/// The number of characters (code points) of UTF-8 text, for fitting it to a width.
size_t characters(std::string_view text);

/// The width of UTF-8 text in DejaVu Sans (the "Sans" of fontconfig on Debian, which draws the
/// charts), in units of its size: the advance of each character in the font, 0.64 for one it is
/// not listed with. "SO₂ removal" is 5.4 wide, so 49 pt at 9 pt.
double textWidth(std::string_view text);

} // namespace kalvo::chart
