#pragma once
// Running a study request and writing what it computes: the rows of a grid or of cases as CSV (the
// columns of a study, with the columns carried from the cases before them and the measured value
// and residual after), as JSON or as arrays of numbers; the summaries of a tornado and of samples.
// Each face only hands the text or numbers on (to standard output, an HTTP answer, NumPy).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kalvo/fit.h"
#include "kalvo/report.h"
#include "kalvo/request.h"
#include "kalvo/study.h"
#include "kalvo/uncertainty.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// Where a free input of an optimum lies.
enum class BoundSide : std::uint8_t {
  inside, ///< between its bounds
  low,    ///< on its low bound
  high,   ///< on its high bound
};

/// A free input at an optimum.
struct FreeValue {
  std::string key;                    ///< e.g. "sr"
  float value = 0;                    ///< in the input's unit
  BoundSide side = BoundSide::inside; ///< on a bound (within a ten-thousandth of its range) or not
};

/// A limit at an optimum.
struct LimitValue {
  QuantityValue limit; ///< e.g. so2_out_ref<=400
  float value = 0;     ///< the quantity at the point (NaN where it is not computed)
  bool met = false;    ///< the value meets the limit
  bool binds = false;  ///< met within a thousandth of the limit's value: the limit sets the optimum
  /// Where no point meets every limit: the best value of the quantity any point tried reached.
  float best = 0;
};

/// What an optimum found: the point, each free input and limit there, and what the first limit is
/// worth.
struct Optimum {
  /// Every limit met. Else infeasible: the point is the one nearest to meeting them all (the least
  /// of the largest relative shortfall) and each limit has the best value reached.
  bool feasible = false;
  Report report;                  ///< the point, with its cost when priced
  float objective = 0;            ///< the quantity made least or most, there
  std::vector<FreeValue> free;    ///< in the request's order
  std::vector<LimitValue> limits; ///< in the request's order
  /// The change of the objective per unit of the first limit's value, from the optima at the limit
  /// plus and minus 1 % of it (one side where the other cannot be met); NaN without limits, for an
  /// infeasible optimum, or where neither side can be met.
  double marginal = 0;
  size_t evaluations = 0; ///< points computed, the marginal's optima with them
  size_t starts = 0;      ///< local searches started
};

/// A checked request with its study set up: the points of a grid or of a design target, the rows
/// of cases read from their sheet (the columns that give inputs, the measured values), or the
/// samples of a Monte Carlo run; a tornado is computed by tornado(). Copies share the rows and the
/// curve, and are independent otherwise.
class KALVO_API StudyRun {
public:
  /// Checks the request (StudyRequest::check) and sets its study up. Throws RequestError, and
  /// InputError as Study, checkSampling and checkQuantity do. A request of the hygroscopic case
  /// needs its curve made (a curve_file alone is refused).
  explicit StudyRun(StudyRequest request);

  /// The request run.
  [[nodiscard]] const StudyRequest &request() const { return request_; }
  /// What it computes.
  [[nodiscard]] StudyKind kind() const { return kind_; }
  /// The study of the points, rows or samples. Throws InputError for a tornado.
  [[nodiscard]] const Study &study() const;
  /// Its points, rows or samples; 0 for a tornado.
  [[nodiscard]] size_t size() const;

  /// With inputs to fit: calibrates them to the measured values over the rows (fitCases) and sets
  /// the rows up at the values found. Throws InputError when the rows cannot be fitted, and for a
  /// request without inputs to fit.
  const FitResult &calibrate();
  /// The calibration made, or none.
  [[nodiscard]] const std::optional<FitResult> &fit() const { return fit_; }
  /// The fit file of the calibration made (fitFileText, with the inputs given). Throws InputError
  /// before calibrate() and as fitFileText does.
  [[nodiscard]] std::string fitFile() const;

  /// The tornado of the request (kind tornado). Throws InputError as sensitivity() does.
  [[nodiscard]] Sensitivity tornado() const;
  /// The guarantee of point k of the grid (kind guarantee): solveGuarantee at the inputs given and
  /// the point's values of the axes, every pass over the samples on the request's jobs threads.
  /// Throws InputError as solveGuarantee does.
  [[nodiscard]] Guarantee guarantee(size_t k) const;

  /// The optimum of the request (kind optimum): the objective made least or most over the free
  /// inputs within their bounds, every limit met, by NLopt's COBYLA (which takes the limits as
  /// inequality constraints) from several starts. Throws InputError for a request of another kind.
  [[nodiscard]] Optimum optimum() const;

  /// The measured value of each row (NaN where none), for cases with a measured quantity; else none.
  [[nodiscard]] std::span<const float> measured() const;
  /// Why row `row` of cases is left out of a fit (the first steady rule or condition on rows that it
  /// fails: "failing status = OK"), or empty.
  [[nodiscard]] std::string leftOut(size_t row) const;
  /// The time of each row of cases [s since 1970, see readTime] with a time column, NaN where a row
  /// has none; else empty.
  [[nodiscard]] std::span<const double> times() const;
  /// Lines about how the rows' columns are read: each column converted to its input's unit, with
  /// the unit and the H2O the conversion reads ("plant.csv: column 'SO2 [mg/Nm3 dry]' gives so2 in
  /// ..."). Empty for a study of another kind or without a conversion.
  [[nodiscard]] std::vector<std::string> columnNotes() const;
  /// The inputs given, as a chart's conditions name them: (key, value) in the table's order.
  [[nodiscard]] std::vector<std::pair<std::string, float>> fixed() const;

  /// The rows of cases as read: which column gives which input, the measured values (for the row
  /// writer); null for a study of another kind.
  struct Rows;
  /// The rows of cases as read, or null.
  [[nodiscard]] const Rows *rows() const { return rows_.get(); }

private:
  StudyRequest request_;
  StudyKind kind_ = StudyKind::points;
  std::optional<Study> study_;
  std::shared_ptr<const Rows> rows_;
  std::optional<FitResult> fit_;
};

/// Where the rows of a study go. Its calls come from the calling thread, in the order of the rows.
class KALVO_API RowSink {
public:
  virtual ~RowSink();
  /// Text: the header, then the rows, in order. An exception stops every thread and is thrown on.
  virtual void write(std::string_view text) = 0;
  /// After each block of rows and after the last: `done` rows are written (a place to flush and
  /// to show progress).
  virtual void flush(size_t done);
  /// A line about a row of cases: a row refused, a measured value that is no number (the first
  /// max_listed_notes of them, then one line that counts the others).
  virtual void note(const std::string &line);
};

/// Notes listed one by one; the others are counted on one line.
inline constexpr size_t max_listed_notes = 20;

/// How rows are written.
enum class RowFormat : std::uint8_t {
  /// CSV: a header "name [unit]" per column, one line per row; numbers the shortest plain decimals
  /// that read back as the same float, an empty field where there is none.
  csv,
  /// JSON: {"columns": [...], "units": [...], "rows": [[...], ...]}; numbers as numbers (whole ones
  /// without a point), null where there is none, the state, the curve and every carried field as
  /// text; for cases then "notes" (the lines about rows) and "refused" (their count).
  json,
};

/// What writing the rows found.
struct RowsWritten {
  size_t rows = 0;    ///< written
  size_t refused = 0; ///< the state bad_input
  size_t not_ok = 0;  ///< not usable (Report::usable): left out of a parity chart
  /// For cases with a measured quantity: the quantity predicted in each row that is usable, NaN in
  /// the others.
  std::vector<float> predicted;
  /// For guarantees: the value found at each point (where the confidence is reached, else NaN)
  /// and the nominal inputs' value of the plain design target (NaN where it is not met).
  std::vector<float> found;   ///< the value found at each point, NaN where not reached
  std::vector<float> nominal; ///< the nominal design target at each point, NaN where none
};

/// Computes the points, rows or samples of `run` on run.request().jobs threads and writes them to
/// `sink` in order, as they are done: for cases the carried columns first and, with a measured
/// quantity, measured_QUANTITY and residual (measured - predicted, for usable rows) last. For
/// guarantees, one point after the other (each on the threads), the row is the point at the value
/// found (Guarantee::report) followed by target (its text, "so2_out_ref<=400"), confidence,
/// probability, probability_low95, probability_high95 (at the value found, or the highest sampled),
/// search_from (low or high: the end of the bracket the search works from), nominal_INPUT (the plain
/// design target at the nominal inputs; empty where it is not met) and margin_INPUT (the value found
/// less the nominal one: what the uncertainty costs). An optimum is written by writeOptimum: throws
/// InputError for one. `each`,
/// when given, sees every report on the thread that computed it (points in any order), for what a
/// face gathers besides (a chart's values). Stops with what the sink throws.
KALVO_API RowsWritten writeRows(const StudyRun &run, RowFormat format, RowSink &sink,
                                const std::function<void(size_t, const Report &)> &each = {});

/// Writes the optimum as the row of the point (the study's columns) followed by status (optimal or
/// infeasible), objective ("min cost_per_hour"), on_bound (the free inputs on a bound, "frecir=high",
/// ';'-separated), binding (the limits that bind, as written, ';'-separated; for infeasible: those
/// not met), best_reached (for infeasible: the best value of each limit not met, ';'-separated),
/// marginal (see Optimum::marginal, in the objective's unit per the first limit's unit) and
/// evaluations. A cost's unit names the request's currency. Only as CSV: throws InputError for
/// another format.
KALVO_API void writeOptimum(const StudyRun &run, const Optimum &o, RowFormat format, RowSink &sink);

/// The first bit of the inputs in the mask of conditions (RowArrays::conditions): bit unusual_bit + k
/// for input k outside its usual range. 24 leaves room for the conditions below it and for 40
/// inputs above it.
inline constexpr size_t unusual_bit = 24;

/// A point or row as numbers, for a face that keeps columns of numbers (NumPy): each pointer, when
/// not null, addresses the array's first element.
struct RowArrays {
  /// rows x input_count: each input as used, the double of its shortest decimal (0.2, not
  /// 0.200000003); NaN where it has no value, and for every input of a refused row.
  double *inputs = nullptr;
  float *quantities = nullptr; ///< rows x quantity_count; NaN where not computed
  /// Bit c for condition c, bit unusual_bit + k for input k outside its usual range.
  std::uint64_t *conditions = nullptr;
  std::uint8_t *ok = nullptr; ///< 0 not ok (sampleOk), 1 ok, 2 ok with an input outside its usual range
};

/// Writes row k's report into `out` (from any thread; rows apart).
KALVO_API void arrayRow(size_t k, const Report &r, const RowArrays &out);

/// The tornado as CSV: a header, then a row per input in the tornado's order: the input, its
/// meaning and unit, base, low and high, the quantity at low, base and high, the change, the
/// derivative, and the states at low and high. With `decimal_comma`, ';' between the fields and a
/// decimal comma in each number (as the request's decimal_comma asks of every CSV).
[[nodiscard]] KALVO_API std::string tornadoCsv(const Sensitivity &s, bool decimal_comma = false);

/// Computes the samples of `run` (kind samples), keeping their values for the statistics; with
/// `rows`, each sample's CSV row is written there too (header first), in order. `progress`, when
/// given, is told on the calling thread how many samples are done, after each block.
KALVO_API SampleColumns runSamples(const StudyRun &run, RowSink *rows,
                                   const std::function<void(size_t)> &progress = {});

/// The summary of samples as CSV: a row per uncertain input and per quantity the samples compute:
/// name, unit, the samples ok, not ok and ok but unusual, then the mean, sd, p5, p50 and p95 over
/// the samples that are ok; with the request's target, on its quantity's row its value, the
/// direction of the probability (<= or >=, see probabilityComparison), the probability of meeting
/// it and its 95 % interval (Wilson score), as probability_low95 and probability_high95.
[[nodiscard]] KALVO_API std::string samplesCsv(const StudyRun &run, const SampleColumns &columns);

KALVO_NAMESPACE_END
