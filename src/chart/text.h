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

namespace kalvo::chart {

/// Plain text with its chemical formulas set with subscripts: "SO2 removal" -> "SO₂ removal",
/// "kg H2O/kg absorbent" -> "kg H₂O/kg absorbent". Only whole formulas are set; other text is kept.
std::string typeset(std::string_view plain);

/// A unit of the tables as printed in a report: "C" -> "°C", "micro m" -> "µm", "kg/m3" -> "kg/m³",
/// "kJ/kg/C" -> "kJ/(kg·K)"; "" for a number without unit ("-" or empty).
std::string unitText(std::string_view unit);

/// A number as an engineer writes it, to seven significant digits (a float's precision) without
/// trailing zeros: "150", "0.2", "1000", "500 000" (a narrow space between thousands from five
/// digits on), "1.5·10⁻⁵" (below 0.001 or from 10⁷ on), "−3" (a minus sign).
std::string numberText(float v);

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
/// "SO₂ 1000 vol-ppm", "b = 0.5" (an equals sign when there is no unit); empty for an unknown key.
std::string conditionText(std::string_view key, float value);

/// The number of characters (code points) of UTF-8 text, for fitting it to a width.
size_t characters(std::string_view text);

} // namespace kalvo::chart
