#pragma once
// The command line of the design-study program: every answer of the dialog as an option with the
// dialog's own default, one or two swept axes, and the chart.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/operating_point.h"

namespace kalvo::sweep {

/// One input of an operating point: a dialog answer, or the approach to saturation TGOUT - TWB,
/// which is no answer but fixes TGOUT through a root search.
struct Input {
  std::string_view name;     ///< option name without "--"; also the CSV column name
  std::string_view unit;     ///< unit of the value as given, e.g. "C", "vol-ppm", "-"
  std::string_view meaning;  ///< one line for --help
  std::string_view fallback; ///< the default, as --help shows it
  enum Kind { Real, Integer, Approach } kind = Real;
  bool hygroscopic = false; ///< only meaningful with a desorption-curve file
  bool physical = false;    ///< one of the thirteen physical data
  /// Stores a value of this input in the answers (null for the approach).
  void (*set)(PointAnswers &, float) = nullptr;
};

/// Every input, in the order of the dialog; the approach last.
const std::vector<Input> &inputs();

/// The input named `name`, or null.
const Input *findInput(std::string_view name);

/// One swept input and its values, in the order they are computed.
struct Axis {
  const Input *input = nullptr;
  std::vector<float> values;
};

/// Everything the command line asks for.
struct Options {
  PointAnswers base;             ///< the fixed answers
  std::optional<float> approach; ///< a fixed approach to saturation [C], if given
  std::vector<Axis> axes;        ///< none, one or two; the first varies fastest
  std::string plot;              ///< chart file (.svg or .png); empty: no chart
};

/// What the command line asks the program to do.
enum class Action { Sweep, Help, Version, Error };

/// Most values of one axis, and most points of a sweep.
inline constexpr size_t MAXAXIS = 1000000;
inline constexpr size_t MAXPOINTS = 10000000;

/// Reads the arguments (without the program name) into `opt`. On Action::Error, `why` holds a
/// one-line reason.
Action parseOptions(const std::vector<std::string> &args, Options &opt, std::string &why);

/// Values of an axis from "start:stop:count" (count >= 2, evenly spaced, both ends included) or
/// from a comma-separated list. False with a one-line reason when malformed.
bool parseAxisValues(std::string_view axisText, const Input &input, std::vector<float> &values,
                     std::string &why);

/// The --help text.
std::string usage();

} // namespace kalvo::sweep
