#pragma once
// The JSON API of kalvo-web. A request's inputs, curve, axes and design target are read into
// kalvo-sweep's options, through kalvo-sweep's own option parser, so that every refusal is
// kalvo-sweep's one-line reason and every row of a study is kalvo-sweep's CSV row; the tables are
// the library's, as JSON; a point is the library's report with the dialog's printed digits.

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "csv/table.h"
#include "kalvo/kalvo.h"
#include "sweep/options.h"
#include "sweep/sweep.h"

namespace kalvo::web {

class CurveUploads;

/// Limits of one request, stated in the README and the manual page.
inline constexpr size_t MAX_BODY =
    1 << 20;                              ///< bytes of a request body [B]; a 500-point curve file is < 20 kB
inline constexpr size_t MAX_COST = 10000; ///< point computations one request may ask (see studyCost)
inline constexpr size_t TARGET_COST =
    40;                             ///< computations a row of a design target counts: 17 samples and halving
inline constexpr int MAX_DEPTH = 8; ///< nesting of a request's JSON
/// Point computations a calibration may ask, its rows counted FIT_PASSES times for each input
/// fitted: the most passes over the rows the calibration takes (for one input 17 samples, 12
/// halvings, 200 iterations and the Jacobian; for two 200 iterations of 5 passes), so that a fit at
/// the limit computes at most this many points, some 1.5 s of one core for plain points.
inline constexpr size_t MAX_FIT_COST = 250000;
inline constexpr size_t FIT_PASSES = 250; ///< per input fitted: 250 for one, 1000 for two (see fitCost)

/// A request the API refuses, answered 400 with {"error": what(), "input": input}: kalvo-sweep's
/// one-line reason (for one input's value, without kalvo-sweep's "option '--NAME': ", which
/// `input` carries), and the input it concerns ("curve", "vary", "target" or "" for none).
struct BadRequest : std::runtime_error {
  BadRequest(const std::string &why, std::string concerning)
      : std::runtime_error(why), input(std::move(concerning)) {}
  std::string input;
};

/// The computing endpoints: one point, a study, a design target (at one point or a study), the
/// rows of a plant's log (cases), and the calibration of one or two inputs to them (fit).
enum class Kind { Point, Sweep, Solve, Cases, Fit };

/// A request read: kalvo-sweep's options, and for cases the rows the body holds, read by
/// kalvo-sweep's CSV reader as it reads a file (never a file a request names).
struct Request {
  sweep::Options options;
  std::optional<csv::Table> cases;
  std::string casesName; ///< what the reasons and notes of the rows call them
};

/// Reads a request body into kalvo-sweep's options, with the uploaded curve in options.base and
/// one thread per study (the server's workers bound the threads). Throws BadRequest.
Request readRequest(std::string_view body, Kind kind, CurveUploads &curves);

/// The point computations a study asks: its rows, times TARGET_COST for a design target, times
/// the thousands of subintervals (rounded up) of a hygroscopic point.
size_t studyCost(const sweep::Sweep &s);
/// The point computations a calibration may ask: studyCost times the passes over the rows
/// (FIT_PASSES for one input fitted, four times as many for two).
size_t fitCost(const sweep::Sweep &s);

/// The study of the request, prepared and within MAX_COST (a calibration within MAX_FIT_COST);
/// throws BadRequest.
std::unique_ptr<sweep::Sweep> prepareStudy(Request request);

/// GET /api/inputs: the version, the limits and the input table.
nlohmann::json inputsTable();
/// GET /api/quantities: the quantity table, the steps and the conditions.
nlohmann::json quantitiesTable();

/// The report of the one point of `s`, with each warning under the step that raised it, every
/// quantity (null where none), the dialog's printed text of each line it prints, the inputs as
/// used and the curve's points.
nlohmann::json pointReport(const sweep::Sweep &s);

/// How a study's rows are sent.
enum class Format { Json, Csv };

/// Computes the study and sends kalvo-sweep's CSV through `send` as the rows are done, as it is
/// (Format::Csv) or as {"columns": [...], "units": [...], "rows": [[...], ...]} (Format::Json):
/// numbers as numbers, empty fields as null, the state and the curve as text. For cases, the JSON
/// ends with "notes", kalvo-sweep's lines about rows (a refused row, a measured value that is no
/// number), and "refused", the rows refused (state bad_input). Throws sweep::OutputFailed as soon
/// as `send` returns false; `rows` counts the rows sent.
void sendStudy(const sweep::Sweep &s, Format format, const std::function<bool(std::string_view)> &send,
               size_t &rows);

/// POST /api/fit: calibrates the inputs fitted (kalvo-sweep's --fit) and computes the rows at the
/// values found. As JSON: "fit" (each value with its standard error and interval, the rows used
/// and left out, the residuals), "summary" (kalvo-sweep's lines), "parity" (measured and
/// predicted per row), and the rows as sendStudy gives them; as CSV (`csv`) kalvo-sweep's rows.
/// Throws BadRequest when the rows cannot be fitted.
std::string fitAnswer(sweep::Sweep &s, bool csv);

/// Draws the chart of the study as kalvo-sweep --plot draws it (gnuplot), as SVG or PNG, in
/// `folder`, and returns the picture: for cases with a measured quantity the parity chart (after
/// the calibration of a fit). Throws BadRequest when there is nothing to draw and
/// std::runtime_error when gnuplot cannot draw.
std::string studyChart(sweep::Sweep &s, bool png, const std::string &folder);

/// A JSON text that never throws: text that is not UTF-8 is replaced.
std::string dump(const nlohmann::json &j);

} // namespace kalvo::web
