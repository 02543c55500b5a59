#pragma once
// The command line of the design-study program: every keyed input of the library as an option
// with its default, one or two swept axes, the chart, the number of threads, and a study file
// that holds the same options; or instead the sensitivity of a point (a tornado) or the
// uncertainty of a point (Monte Carlo).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/kalvo.h"

namespace kalvo::sweep {

/// What the program computes: a grid of points (with or without a design target), the tornado of
/// one point, or the samples of a Monte Carlo run.
enum class Mode { Sweep, Sensitivity, MonteCarlo };

/// Everything the command line asks for.
struct Options {
  Mode mode = Mode::Sweep;
  Inputs base;                  ///< the fixed inputs (the curve is read by the sweep, from curveFile)
  std::vector<Axis> axes;       ///< none, one or two; the first varies fastest
  std::set<std::string> fixed;  ///< the keys of the inputs given a fixed value
  std::string curveFile;        ///< desorption-curve file; empty: the non-hygroscopic case
  std::string plot;             ///< chart file (.svg or .png); empty: no chart
  std::string y;                ///< what the chart draws: a quantity or an input key; empty: the default
  std::optional<Target> target; ///< the design target every point solves, if any
  unsigned jobs = 0;            ///< threads; 0: one per core
  /// --sensitivity: the inputs of the tornado (every real input when sensitivityAll).
  std::vector<SensitivityInput> sensitivity;
  bool sensitivityAll = false;
  Sampling sampling;      ///< --uncertain, --seed, --samples
  std::string samplesOut; ///< --samples-out: the samples' CSV file; empty: none
  /// With --uncertain, --target QUANTITY=VALUE: the value whose probability of being reached is
  /// wanted (only quantity and value are set).
  std::optional<Target> reach;
  std::string casesFile;        ///< operating points from a CSV file, one per row; empty: a grid
  std::vector<FitInput> fit;    ///< the inputs calibrated to the measured column (with casesFile)
  std::string measuredQuantity; ///< the quantity measured (--measured QUANTITY=COLUMN), or empty
  std::string measuredColumn;   ///< its column in the cases file
  /// --parity-band: the half width of the parity chart's band around the 1:1 line, in the measured
  /// quantity's unit (percentage points for a removal); 0: no band. 2 by default: two percentage
  /// points of a removal, 2 °C of a temperature; a quantity of another scale wants its own.
  float parityBand = 2;
  std::string report;        ///< --report: the calculation report (.html, or .pdf printed); empty: none
  std::string reportTitle;   ///< --title: the report's title; empty: report::DEFAULT_TITLE
  std::string reportProject; ///< --project: the project the report names; empty: none
};

/// What the command line asks the program to do.
enum class Action { Sweep, Help, Version, Error };

/// Most values of one axis, and most threads.
inline constexpr size_t MAXAXIS = 1000000;
inline constexpr unsigned MAXJOBS = 1024;
/// The longest --title or --project, in bytes: two lines of a title block.
inline constexpr size_t MAXTITLE = 200;

/// What the chart draws: --y, or the input solved for, or the quantity of --target with
/// --uncertain, or the SO2 removal.
std::string chartKey(const Options &opt);

/// The key of the input an option or study-file name gives: the name itself, or with '-' read as
/// '_' (--o2-ref for o2_ref); empty when it names no input.
std::string inputKey(std::string_view name);

/// Reads the arguments (without the program name), and the study file that --inputs names, into
/// `opt`. On Action::Error, `why` holds a one-line reason; a reason about a line of the study file
/// starts with the file name and the line number.
Action parseOptions(const std::vector<std::string> &args, Options &opt, std::string &why);

/// Values of an axis from "start:stop:count" (count >= 2, evenly spaced, both ends included) or
/// from a comma-separated list. False with a one-line reason when malformed or when a value is
/// one the input cannot take.
bool parseAxisValues(std::string_view axisText, const InputInfo &input, std::vector<float> &values,
                     std::string &why);

/// The --help text.
std::string usage();

} // namespace kalvo::sweep
