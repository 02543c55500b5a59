#pragma once
// The JSON API of kalvo-web. A request's inputs, curve, axes and design target are read into
// kalvo-sweep's options, through kalvo-sweep's own option parser, so that every refusal is
// kalvo-sweep's one-line reason and every row of a study is kalvo-sweep's CSV row; the tables are
// the library's, as JSON; a point is the library's report with the dialog's printed digits.

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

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

/// A request the API refuses, answered 400 with {"error": what(), "input": input}: kalvo-sweep's
/// one-line reason (for one input's value, without kalvo-sweep's "option '--NAME': ", which
/// `input` carries), and the input it concerns ("curve", "vary", "target" or "" for none).
struct BadRequest : std::runtime_error {
  BadRequest(const std::string &why, std::string concerning)
      : std::runtime_error(why), input(std::move(concerning)) {}
  std::string input;
};

/// The three computing endpoints: one point, a study, a design target (at one point or a study).
enum class Kind { Point, Sweep, Solve };

/// Reads a request body into kalvo-sweep's options, with the uploaded curve in options.base and
/// one thread per study (the server's workers bound the threads). Throws BadRequest.
sweep::Options readRequest(std::string_view body, Kind kind, CurveUploads &curves);

/// The point computations a study asks: its rows, times TARGET_COST for a design target, times
/// the thousands of subintervals (rounded up) of a hygroscopic point.
size_t studyCost(const sweep::Sweep &s);

/// The study of the options, prepared and within MAX_COST; throws BadRequest.
std::unique_ptr<sweep::Sweep> prepareStudy(sweep::Options opt);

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
/// numbers as numbers, empty fields as null, the state and the curve as text. Throws
/// sweep::OutputFailed as soon as `send` returns false; `rows` counts the rows sent.
void sendStudy(const sweep::Sweep &s, Format format, const std::function<bool(std::string_view)> &send,
               size_t &rows);

/// Draws the chart of the study as kalvo-sweep --plot draws it (gnuplot), as SVG or PNG, in
/// `folder`, and returns the picture. Throws BadRequest when there is nothing to draw and
/// std::runtime_error when gnuplot cannot draw.
std::string studyChart(const sweep::Sweep &s, bool png, const std::string &folder);

/// A JSON text that never throws: text that is not UTF-8 is replaced.
std::string dump(const nlohmann::json &j);

} // namespace kalvo::web
