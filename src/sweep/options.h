#pragma once
// The command line of the design-study program: every keyed input of the library as an option
// with its default, one or two swept axes, the chart, the number of threads, and a study file
// that holds the same options; or instead the sensitivity of a point (a tornado) or the
// uncertainty of a point (Monte Carlo). The options are read into the library's study request,
// whose check holds every rule between them; this only maps the command line onto it and names
// the option a refusal concerns.

#include <string>
#include <string_view>
#include <vector>

#include "kalvo/kalvo.h"
#include "kalvo/request.h"

namespace kalvo::sweep {

/// Everything the command line asks for: the study, and the files its rows, chart and samples
/// come from or go to.
struct Options {
  StudyRequest request;  ///< the study; its curve and rows are read from the files it names
  std::string casesFile; ///< with request.cases: the CSV file of the rows
  /// Files of columns named for inputs (--map-file): read with the cases file, so that one that
  /// cannot be read fails as that file does (status 1), one that is no map as a bad input (2).
  std::vector<std::string> mapFiles;
  std::string plot;          ///< with request.chart: the chart file (.svg, .png or .pdf)
  std::string samplesOut;    ///< with request.keep_samples: the samples' CSV file
  std::string fitOut;        ///< with request.fit_out: the fit file written after the calibration
  std::string report;        ///< --report: the calculation report (.html, or .pdf printed); empty: none
  std::string reportTitle;   ///< --title: the report's title; empty: report::DEFAULT_TITLE
  std::string reportProject; ///< --project: the project the report names; empty: none
};

/// What the command line asks the program to do.
enum class Action { Sweep, Help, Version, Error };

/// Most threads.
inline constexpr unsigned MAXJOBS = 1024;

/// The key of the input an option or study-file name gives: the name itself, or with '-' read as
/// '_' (--o2-ref for o2_ref); empty when it names no input.
std::string inputKey(std::string_view name);

/// Reads the arguments (without the program name), and the study file that --inputs names, into
/// `opt`, and checks the request. On Action::Error, `why` holds a one-line reason; a reason about a
/// line of the study file starts with the file name and the line number.
Action parseOptions(const std::vector<std::string> &args, Options &opt, std::string &why);

/// The library's refusal of a request in this program's words: the options it concerns.
std::string reason(const RequestError &e, const Options &opt);

/// The --help text.
std::string usage();

} // namespace kalvo::sweep
