#pragma once
// A calculation report an engineer hands to a client: a title block, the inputs with where each
// came from, the results of a point by step with their units and warnings in words, and the parts
// of a study that were asked for (its chart, a design target, a calibration, a tornado, Monte
// Carlo samples), each with its lines of text and its chart. html() writes it as one
// self-contained HTML document laid out for A4 (print.h prints it to PDF).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/kalvo.h"

namespace kalvo::report {

/// Where the value of an input came from.
enum class Source : std::uint8_t {
  given,         ///< typed by the user, or a column of the cases
  varied,        ///< an axis of the study: several values
  fitted,        ///< calibrated to measured values
  solved,        ///< found for the design target
  derived,       ///< computed from other inputs (TGOUT from the approach, the film conductivity from TGOUT)
  fixed_default, ///< the program's default
  column,        ///< a column of the cases: a value in each row
};

/// The word a report writes for a source: "given", "varied", "fitted", "solved for the target",
/// "derived", "default", "given per row" (a column of the cases).
std::string_view sourceText(Source s);

/// One row of the inputs: the key of the input, its value, and where it came from. An input of
/// many values (varied, fitted, solved, a column) has none; `text` then says which, e.g. "8 to 20,
/// 13 values", "from 0.5 to 6".
struct InputRow {
  std::string key;
  std::optional<float> value;
  Source source = Source::fixed_default;
  std::string text{};
};

/// Which inputs the user named, by key.
struct InputSources {
  std::set<std::string> given{};
  std::set<std::string> varied{};
  std::set<std::string> fitted{};
  std::string solved{};            ///< the input a design target solves for, or empty
  std::set<std::string> columns{}; ///< the inputs the cases give a column of
};

/// The rows of the inputs in the table's order: every input with a value as given (`given`) or as
/// used by a computed point (`used`, which fills in TGOUT and the defaults derived from it), and
/// every input the sources name. An input with no value at all (a hygroscopic input without a
/// curve, the flow and the O2 contents not given) is left out.
std::vector<InputRow> inputRows(const Inputs &given, const Inputs *used, const InputSources &sources);

/// A part of the report asked for: a heading, lines of text, a chart as inline SVG (or none), and
/// lines below the chart: a list that may run long (a tornado's inputs) goes there, so that it
/// flows onto the next page rather than push the chart, which cannot be split, off the first.
struct Part {
  std::string heading{};
  std::vector<std::string> lines{};
  std::string svg{}; ///< the SVG document of the chart, as gnuplot writes it; empty: no chart
  std::vector<std::string> below{};
};

/// Everything a report holds.
struct Document {
  std::string title{};   ///< the user's, or the face's own default
  std::string project{}; ///< the user's; empty: not written
  std::string date{};    ///< e.g. "2026-12-15"
  std::string program{}; ///< the program and version, e.g. "kalvo-sweep (KALVO) 2.0"
  std::string command{}; ///< the command or request that made the report
  std::vector<InputRow> inputs{};
  std::optional<Report> point{}; ///< the results of a single point, by step
  std::vector<Part> parts{};     ///< the study's parts, in the order asked
};

/// The document as one self-contained HTML file for A4 (UTF-8; no file, script or font loaded from
/// elsewhere): the title block, each part (so that a chart, which cannot be split, has the room of
/// the first page), the inputs, and the results by step (each value to chart::COMPUTED_DIGITS
/// significant digits, with the unit as a report prints it; the warnings in words). Rows, figures
/// and headings are kept with what follows them across pages, and nothing forces a new page, so
/// that no page is left half empty.
std::string html(const Document &doc);

/// Text escaped for HTML: &, <, > and " as entities.
std::string escaped(std::string_view text);

/// An SVG document as gnuplot writes it made fit to sit inside HTML: the XML declaration and the
/// DOCTYPE before its <svg> element left out. Empty when it holds no <svg> element.
std::string inlineSvg(std::string_view svg);

/// Today's date in UTC, as a report writes it: "2026-12-15".
std::string today();

/// The words of a command line as a shell reads them back: a word of other characters than
/// letters, digits and -_=.,:/+@% in single quotes.
std::string commandLine(std::string_view program, const std::vector<std::string> &args);

} // namespace kalvo::report
