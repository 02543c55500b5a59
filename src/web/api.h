#pragma once
// The JSON API of kalvo-web. A request body is read into the library's study request, whose check
// and run are every face's, so that a refusal names the part of the body it concerns, every row of
// a study is the library's row (the CSV kalvo-sweep writes, or the same as JSON) and every chart
// the chart layer's; the tables are the library's, as JSON; a point is the library's report with
// the dialog's printed digits.

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kalvo/kalvo.h"
#include "kalvo/run.h"

namespace kalvo::web {

class CurveUploads;

/// Limits of one request, stated in the README and the manual page.
inline constexpr size_t MAX_BODY =
    1 << 20; ///< bytes of a request body [B]; a 500-point curve file is < 20 kB
/// Point computations one request may ask, as the library counts them (StudyRequest::cost).
inline constexpr size_t MAX_COST = 10000;
inline constexpr size_t TARGET_COST = StudyRequest::TARGET_POINTS; ///< a row of a design target
/// Most point computations of a guarantee (a confidence): 10,000 samples over the 29 passes of its
/// search at three points, a few seconds of the server's threads.
inline constexpr size_t MAX_GUARANTEE_COST = 1000000;
inline constexpr int MAX_DEPTH = 8; ///< nesting of a request's JSON
/// Point computations a calibration may ask, its rows counted FIT_PASSES times for one input
/// fitted, four times as often for two: a fit at the limit computes at most this many points, some
/// 1.5 s of one core for plain points.
inline constexpr size_t MAX_FIT_COST = 250000;
inline constexpr size_t FIT_PASSES = StudyRequest::FIT_PASSES; ///< per row of one input fitted

/// A request the API refuses, answered 400 with {"error": what(), "input": input}: the library's
/// one-line reason, and the part of the body it concerns: an input's key, or "curve", "vary",
/// "target", "cases", "measured", "fit", "y", "format", "" for none.
struct BadRequest : std::runtime_error {
  BadRequest(const std::string &why, std::string concerning)
      : std::runtime_error(why), input(std::move(concerning)) {}
  std::string input;
};

/// The rows could not be sent: the client went away.
struct SendFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The computing endpoints: one point, a study, a design target (at one point or a study), the
/// rows of a plant's log (cases), the calibration of one or two inputs to them (fit), and the
/// tornado of a quantity at one point.
enum class Kind { Point, Sweep, Solve, Cases, Fit, Tornado };

/// Reads a request body into the library's study request, with the uploaded curve made and one
/// thread per study (the server's workers bound the threads); `chart` when a chart is asked. The
/// rows of cases, a CSV text or JSON rows, go straight into the request's sheet (a CSV text read as
/// kalvo-sweep reads a file, never a file a request names). Throws BadRequest.
StudyRequest readRequest(std::string_view body, Kind kind, CurveUploads &curves, bool chart = false);

/// The run of the request, within MAX_COST point computations (a calibration within MAX_FIT_COST),
/// as the library counts them; throws BadRequest.
std::unique_ptr<StudyRun> prepareStudy(StudyRequest request);

/// GET /api/inputs: the version, the limits and the input table.
nlohmann::json inputsTable();
/// GET /api/quantities: the quantity table, the steps and the conditions.
nlohmann::json quantitiesTable();

/// The report of the one point of `s`, with each warning under the step that raised it, every
/// quantity (null where none), the dialog's printed text of each line it prints, the inputs as
/// used and the curve's points.
nlohmann::json pointReport(const StudyRun &s);

/// How a study's rows are sent.
enum class Format { Json, Csv };

/// Computes the study and sends its rows through `send` as they are done, as the library writes
/// them: CSV, or JSON ({"columns", "units", "rows"}, and for cases "notes" and "refused"). Throws
/// SendFailed as soon as `send` returns false; `rows` counts the rows sent.
RowsWritten sendStudy(const StudyRun &s, Format format, const std::function<bool(std::string_view)> &send,
                      size_t &rows);

/// POST /api/fit: calibrates the inputs fitted and computes the rows at the values found. As JSON:
/// "fit" (each value with its standard error and interval, the rows used and left out, the
/// residuals), "summary" (the library's lines), "parity" (measured and predicted per row), and the
/// rows as sendStudy gives them; as CSV (`csv`) the rows. Throws BadRequest when the rows cannot be
/// fitted.
std::string fitAnswer(StudyRun &s, bool csv);

/// Draws the chart of the study as kalvo-sweep --plot draws it (gnuplot), as SVG or PNG, in
/// `folder`, and returns the picture: for cases the parity chart (after the calibration of a fit).
/// Throws BadRequest when there is nothing to draw and std::runtime_error when gnuplot cannot draw.
std::string studyChart(StudyRun &s, bool png, const std::string &folder);

/// POST /api/tornado: the tornado of the request (kind tornado), as kalvo-sweep --sensitivity
/// computes it. As JSON: "quantity", "unit", "y_base", "base_state" and "rows" (per input, the
/// largest effect first: its key, meaning and unit, base, low, high, the quantity at low and high,
/// the change, derivative and elasticity, the states at low and high), each number the one the
/// tornado's CSV writes (null where the CSV leaves the field empty); as CSV (`csv`) that CSV.
/// Throws BadRequest with the library's reason when the tornado cannot be computed.
std::string tornadoAnswer(const StudyRun &s, bool csv);

/// A JSON text that never throws: text that is not UTF-8 is replaced.
std::string dump(const nlohmann::json &j);

} // namespace kalvo::web
