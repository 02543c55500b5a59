#pragma once
// A study request: what a study is, as one value. The inputs given, the axes varied, the input
// solved for and its target, the rows of cases with the quantity measured and the inputs fitted,
// the inputs drawn at random, the tornado, the chart wanted: every face (kalvo-sweep's options,
// the Python keywords, kalvo-web's JSON) builds one from its own syntax and hands it to the
// library, whose check() holds every rule between the parts. A refusal is a RequestError whose
// fields say which part, which input and which rule, so that each face names the part in its own
// words (--sr, "sr", sr=) without reading the message.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kalvo/cost.h"
#include "kalvo/curve.h"
#include "kalvo/errors.h"
#include "kalvo/fit.h"
#include "kalvo/inputs.h"
#include "kalvo/study.h"
#include "kalvo/uncertainty.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

// ---------------------------------------------------------------------------------------------
// Rows of cases as a face has them

/// Rows of cases as a face read them (a CSV file, JSON rows, a table of Python): the name of every
/// column and each row's fields as text. The library decides which column gives which input (see
/// columnInput), reads their numbers in the dialog's forms, and carries every other column through
/// as written. A row with another number of fields than there are names is refused (bad_input).
class KALVO_API CaseSheet {
public:
  /// `names`: every column, in order; `source`: what reasons and notes call the rows ("plant.csv");
  /// `decimal_comma`: a field with one comma and no point is read with the comma as the point (a
  /// table separated by ';' or tabs, as spreadsheets there write it).
  explicit CaseSheet(std::vector<std::string> names, std::string source = "cases",
                     bool decimal_comma = false);
  /// A copy of every row.
  CaseSheet(const CaseSheet &other);
  /// Takes the rows of `other`, which may then only be assigned to or destroyed.
  CaseSheet(CaseSheet &&other) noexcept;
  /// A copy of every row.
  CaseSheet &operator=(const CaseSheet &other);
  /// Takes the rows of `other`, which may then only be assigned to or destroyed.
  CaseSheet &operator=(CaseSheet &&other) noexcept;
  /// Frees the rows.
  ~CaseSheet();

  /// Appends a row; `line` is the line of its source it starts on (for notes), 0 for none. Throws
  /// InputError beyond CaseTable::max_rows rows.
  void add(std::span<const std::string_view> fields, size_t line = 0);

  /// The name of every column, in order.
  [[nodiscard]] const std::vector<std::string> &names() const;
  /// What reasons and notes call the rows.
  [[nodiscard]] const std::string &source() const;
  /// Whether a field with one comma and no point reads the comma as the point.
  [[nodiscard]] bool decimalComma() const;
  /// The number of rows.
  [[nodiscard]] size_t rows() const;
  /// The number of fields row `row` has.
  [[nodiscard]] size_t fields(size_t row) const;
  /// Field `column` of row `row`; empty beyond the fields it has.
  [[nodiscard]] std::string_view field(size_t row, size_t column) const;
  /// The line row `row` starts on, or 0.
  [[nodiscard]] size_t line(size_t row) const;
  /// The number a field holds, in the dialog's forms (150, 1e3, 1.5D0, -.5), blanks around it
  /// ignored, with a decimal comma when the sheet has one. False for an empty or blank field (no
  /// value), and for one that is no number, with `why` set ("'x' is not a number").
  bool number(std::string_view field, float &value, std::string &why) const;

private:
  struct Impl; ///< the rows, held compactly (their layout is the library's own)
  std::unique_ptr<Impl> impl_;
};

/// The columns of cases the library reads, by their places among `names`: those that give an
/// input, in order, and the one that holds the measured quantity called `measured` (by its name,
/// or by its name without " [unit]"; npos for none, or when `measured` is empty). Throws
/// RequestError as the request's check does for a column that names an input in a unit that cannot
/// be converted and for two columns of one input.
struct CaseColumns {
  static constexpr size_t npos = static_cast<size_t>(-1); ///< no column
  std::vector<size_t> inputs;                             ///< the columns that give an input, in order
  size_t measured = npos;                                 ///< the column of the measured quantity
  /// Every other column a request reads besides: its time column, the columns of its steady rules
  /// and of its conditions on rows, in order (empty from the names and the measured column alone).
  std::vector<size_t> others;
};
[[nodiscard]] KALVO_API CaseColumns caseColumns(const std::vector<std::string> &names,
                                                std::string_view measured);
struct StudyRequest;
/// The same for the columns of `request` (its map, measured column, time column, steady rules and
/// conditions on rows), which need not hold rows yet. Throws RequestError as its check does for the
/// columns.
[[nodiscard]] KALVO_API CaseColumns caseColumns(const StudyRequest &request,
                                                const std::vector<std::string> &names);

// ---------------------------------------------------------------------------------------------
// The fit file: a calibration carried into the uncertainty

/// A calibration as a fit file holds it: the inputs fitted, to be drawn together (their values,
/// covariance and transforms, see JointNormal), and what they were fitted to.
struct FitFile {
  JointNormal joint;                                ///< source: the file's name
  std::vector<double> standard_errors;              ///< of the values as fitted, NaN where none
  std::string quantity;                             ///< the quantity measured
  size_t rows = 0;                                  ///< rows of the cases
  size_t used = 0;                                  ///< rows used
  double rms = 0;                                   ///< of the residuals of the rows used
  std::vector<std::pair<std::string, float>> given; ///< the inputs the calibration was given
};

/// Most bytes of a fit file: a calibration of a few inputs takes well under 4 KiB.
inline constexpr size_t max_fit_file_bytes = 65536;

/// The transform an input fitted is drawn in: log for an input that must be positive and has no
/// upper bound (the rate constant, the diffusivity: every draw stays above 0, and a relative
/// uncertainty stays relative), none for the others (b, bounded by 1 too: a draw above 1 is not ok).
[[nodiscard]] KALVO_API JointNormal::Transform fitTransform(std::string_view key);

/// The fit file of a calibration, as JSON text: {"kalvo_fit": 1, "quantity", "inputs" (keys),
/// "values", "standard_errors", "transforms" ("none" or "log"), "covariance" (rows, in the space of
/// the transforms: of the logarithm for log, from the fit's by the delta method, C_ij / (x_i x_j)),
/// "rows", "used", "rms", "given" (input: value)}. Throws InputError when a value has no standard
/// error (the rows do not tell it: nothing to draw from).
[[nodiscard]] KALVO_API std::string fitFileText(const FitResult &fit,
                                                const std::vector<std::pair<std::string, float>> &given);

/// Reads a fit file's text (`source` names it in reasons). Throws InputError with a one-line
/// reason for text that is not JSON, more than max_fit_file_bytes, a key missing or unknown, a
/// value of the wrong kind, an unknown input or quantity, sizes that do not agree, and a covariance
/// that JointNormal::check refuses.
[[nodiscard]] KALVO_API FitFile parseFitFile(std::string_view text, const std::string &source);

/// Reads the fit file `path`, at most max_fit_file_bytes: parseFitFile, or InputError "cannot read
/// 'PATH': REASON".
[[nodiscard]] KALVO_API FitFile readFitFile(const std::string &path);

// ---------------------------------------------------------------------------------------------
// The request

/// An input given a value.
struct InputValue {
  std::string key; ///< e.g. "sr"
  float value = 0; ///< in the input's unit
};

/// A value of a reported quantity: the one a design target must meet, or the one whose
/// probability of being met the samples tell, with the direction it must be met in.
struct QuantityValue {
  std::string quantity; ///< e.g. "so2_removal"
  float value = 0;      ///< in the quantity's unit
  /// equals for a design target; for a probability the direction, or equals for the quantity's good
  /// direction (see probabilityComparison).
  Comparison comparison = Comparison::equals;
};

/// Reads "QUANTITY=VALUE", "QUANTITY>=VALUE" or "QUANTITY<=VALUE" (blanks around the parts ignored,
/// the number in the dialog's forms). Throws InputError naming the forms for text that is none of
/// them, "no quantity is called 'NAME'", and for a value that is no number.
[[nodiscard]] KALVO_API QuantityValue readQuantityValue(std::string_view text);

/// The text of a target: "so2_out_ref<=400" (the value's shortest decimal).
[[nodiscard]] KALVO_API std::string quantityValueText(const QuantityValue &t);

/// The direction a probability of meeting `t` is of: its own, or for a bare = the quantity's good
/// direction, at_least for a quantity better higher and for one with no good direction (as a
/// probability of reaching a value has always been). Throws InputError, naming both forms, for a
/// bare = of a quantity better lower (an emission, a feed): "at most" and "at least" are both
/// questions an engineer asks of it; and for a quantity that is none.
[[nodiscard]] KALVO_API Comparison probabilityComparison(const QuantityValue &t);

/// "P(so2_out_ref <= 400)": a probability as its column, row or line names it, with the direction
/// probabilityComparison gives.
[[nodiscard]] KALVO_API std::string probabilityName(const QuantityValue &t);

/// The input a design target is solved for, and its bracket, low < high.
struct Bracket {
  std::string input; ///< e.g. "sr"
  float low = 0;     ///< the low end of the bracket, in the input's unit
  float high = 0;    ///< the high end
};

/// An input an optimum is free to choose, between its bounds, low < high.
struct FreeInput {
  std::string key; ///< e.g. "sr"
  float low = 0;   ///< the low bound, in the input's unit
  float high = 0;  ///< the high bound
};

/// The quantity an optimum makes least (or most).
struct Objective {
  std::string quantity;  ///< e.g. "cost_per_hour"
  bool maximize = false; ///< most instead of least
};

/// The quantity measured in the rows of cases and the column that holds it (its name, with or
/// without " [unit]").
struct MeasuredColumn {
  std::string quantity; ///< e.g. "so2_removal"
  std::string column;   ///< e.g. "removal_measured"
};

/// A column of the rows of cases named for an input: a historian's tag ("FGD_TI101.PV") is no key.
/// The column is found as a column's name is compared (without regard to the case of ASCII letters
/// and to blanks around it, without the unit in brackets at its end); a unit in brackets here
/// stands for a header that gives none ("FGD_TI101.PV [degC]").
struct ColumnMapping {
  std::string input;  ///< the key, e.g. "tgin"
  std::string column; ///< the column's header, e.g. "FGD_TI101.PV"
};

/// Rows kept for a fit only where a column stayed steady: where it changed less than a tolerance
/// over a window before the row.
struct SteadyRule {
  std::string column; ///< a column by its name, or the key of an input a column gives
  /// The window by the rows' order: the row and the rows - 1 before it (at least 2); 0 when the
  /// window is a duration.
  size_t rows = 0;
  /// The window as a duration before the row's time [s] (the rows' time column): the rows within
  /// it and the last row at or before its start, whose value then held.
  double seconds = 0;
  /// The largest change (the largest value less the smallest) must stay below it, in the column's
  /// unit as read: an input's own unit for a column that gives an input.
  float tolerance = 0;
  std::string text; ///< as written, "tgin:3:2", for the reasons
};

/// Rows kept for a fit only where a column's field meets a condition: an analyser's status.
struct RowCondition {
  /// How the field is compared with the value.
  enum class Op : std::uint8_t {
    equal,         ///< the same text (without regard to case and blanks around it) or number
    not_equal,     ///< not so
    less,          ///< a number below the value
    less_equal,    ///< a number at most the value
    greater,       ///< a number above the value
    greater_equal, ///< a number at least the value
  };
  std::string column; ///< a column by its name, or the key of an input a column gives
  Op op = Op::equal;  ///< how the field is compared with the value
  std::string value;  ///< text; a number for the orders
  std::string text;   ///< as written, "status=OK", for the reasons
};

/// The parts of a request, as a refusal names them.
enum class RequestPart : std::uint8_t {
  none,         ///< no part, or the request as a whole
  input,        ///< an input given (the error's input() names it)
  curve,        ///< the desorption curve
  vary,         ///< an axis (input() names its input)
  target,       ///< the value a quantity must meet or reach
  solve,        ///< the input solved for and its bracket
  tolerance,    ///< the tolerance of a design target
  cases,        ///< the rows of cases (input() names the input of a column, name() the column)
  measured,     ///< the quantity measured and its column
  fit,          ///< an input fitted (input() names it)
  uncertain,    ///< an uncertain input (input() names it)
  samples,      ///< the number of samples
  seed,         ///< the seed of the samples
  keep_samples, ///< the samples' rows, kept
  sensitivity,  ///< an input of the tornado, or all of them
  y,            ///< what the chart draws; the quantity of a tornado or of the samples' chart
  chart,        ///< the chart
  parity_band,  ///< the band of the parity chart of cases
  spray,        ///< a spread of droplet sizes (input() names the input it clashes with)
  confidence,     ///< the confidence a design target is met with, over the samples
  uncertain_from, ///< the inputs drawn together from a fit file (input() names one where it concerns one)
  fit_out,        ///< the fit file written after a calibration
  map,          ///< a column named for an input (input() names it, name() the column)
  steady,       ///< a steady rule (name() names its column)
  where,        ///< a condition on rows (name() names its column)
  time,         ///< the time column (name() names it)
  residuals,    ///< what the residuals are drawn against besides the time (name() names it)
  // Prices and an optimum:
  price,     ///< a price (input() names its flow), or the prices as a whole
  currency,  ///< the currency of the prices
  objective, ///< the quantity an optimum makes least or most
  free,      ///< an input an optimum chooses (input() names it)
  limit,     ///< a limit of an optimum (name() names its quantity)
};

/// The rules between the parts of a request.
enum class RequestRule : std::uint8_t {
  refused,      ///< the library's check of part() refuses it (the reason is the check's)
  unknown,      ///< part() names no quantity or input (name() holds the name)
  both,         ///< input() is given in part() and in other(): fixed and varied, a column and given, ...
  twice,        ///< input() appears twice in part()
  too_many,     ///< more than two in part(): axes, inputs fitted
  needs,        ///< part() needs other(): a hygroscopic input the curve, a bracket its target, ...
  not_with,     ///< part() cannot go with other()
  not_quantity, ///< part() names the input input() where other() (a tornado, the samples) wants a quantity
  alone,        ///< part() holds every input ("all") and some of them besides
  no_column,    ///< the column name() of part() is none of the rows'
  column_input, ///< the column name() of part() gives an input
  direction,    ///< the target's direction cannot go with its quantity or with part(): a design target
                ///< takes =, a probability of a quantity better lower <= or >=
  ambiguous,    ///< name() of part() matches more than one column, or a column's unit two ways
};

/// A request the library refuses: besides the one-line reason in neutral words, the part it
/// concerns, the other part it clashes with (or none), the rule, the input (InputError::input())
/// and the name refused or meant where it is no input's key: a column of the cases, or a name that
/// is no quantity or input.
class KALVO_API RequestError : public InputError {
public:
  /// A refusal: its reason, the rule, the part it concerns and the other part it clashes with, the
  /// input it names and the name refused or meant.
  RequestError(const std::string &why, RequestRule rule, RequestPart part,
               RequestPart other = RequestPart::none, std::string input = {}, std::string name = {});

  /// The rule broken.
  [[nodiscard]] RequestRule rule() const { return rule_; }
  /// The part of the request it concerns.
  [[nodiscard]] RequestPart part() const { return part_; }
  /// The other part it clashes with, or none.
  [[nodiscard]] RequestPart other() const { return other_; }
  /// The name refused or meant (a column as the rows of cases name it, a quantity that is none),
  /// or empty.
  [[nodiscard]] const std::string &name() const { return name_; }

private:
  RequestRule rule_;
  RequestPart part_, other_;
  std::string name_;
};

/// What a request computes.
enum class StudyKind : std::uint8_t {
  points,  ///< a grid of none, one or two axes, each point computed or solving a design target
  cases,   ///< the rows of cases, computed or solving a target, perhaps with inputs fitted first
  tornado, ///< the sensitivity of a quantity to inputs at one point
  samples, ///< the samples of a Monte Carlo run
  /// a grid of none, one or two axes, each point the value of the input solved for at which the
  /// probability of meeting the target over the samples reaches the confidence (solveGuarantee)
  guarantee,
  /// one point, the least (or most) of a quantity over the free inputs within their bounds, every
  /// limit met (see StudyRun::optimum)
  optimum,
};

/// A study as every face asks it. The fields are filled by a face; check() holds the rules between
/// them. Without cases, sensitivity or uncertain inputs it is a grid of the axes (one point without
/// an axis); with target and solve every point solves the target.
struct KALVO_API StudyRequest {
  std::vector<InputValue> inputs; ///< the inputs given, each once
  /// The desorption curve, or null for the non-hygroscopic case.
  std::shared_ptr<const DesorptionCurve> curve;
  /// The file a face reads the curve from (a chart names it); with an empty curve the request is of
  /// the hygroscopic case all the same, and the face makes the curve after check().
  std::string curve_file;
  /// A spread of droplet sizes in place of diam, as text: "rosin-rammler:D63:N" or
  /// "log-normal:D50:SIGMA" (see setSpray); empty: none. It gives the two inputs of its form, which
  /// no other part may give, and stands for diam, which no part may give with it.
  std::string spray;
  std::vector<Axis> vary; ///< none, one or two; the first varies fastest

  std::optional<QuantityValue> target; ///< the design target, or the value the samples may reach
  std::optional<Bracket> solve;        ///< the input solved for the design target
  std::optional<float> tolerance;      ///< of the design target; 0.01 in the quantity's unit when not given

  /// A study of the rows of cases. Their rows (case_rows) may come after check() (a face that reads
  /// a file only once the request holds), and are checked when they are there.
  bool cases = false;
  std::shared_ptr<const CaseSheet> case_rows; ///< the rows of cases, or null until they are read
  std::optional<MeasuredColumn> measured;     ///< the quantity measured in the rows, and its column
  std::vector<FitInput> fit;                  ///< one or two inputs calibrated to the measured column first
  /// The half width of the parity chart's band around the 1:1 line, in the measured quantity's unit
  /// (percentage points of a removal), from 0 (no band) on; needs measured. parityBand() when not
  /// given.
  std::optional<float> parity_band;
  std::vector<ColumnMapping> column_map; ///< columns named for inputs by their tags
  /// Rows a fit keeps (and a parity chart draws): each rule and condition must hold. Rows left out
  /// by them are written all the same, and counted with their reason.
  std::vector<SteadyRule> steady;
  std::vector<RowCondition> where; ///< the conditions on rows, as steady's rules keep rows
  /// The column of the rows' times (date and time, see readTime): for a steady window in time, and
  /// what the residuals are drawn against. Empty: the rows' order.
  std::string time_column;
  /// An input or quantity the residuals of a fit are drawn against besides the time, or empty.
  std::string residuals_against;
  /// Rows and summaries as CSV with a decimal comma and ';' between fields, as a spreadsheet reads
  /// them where the comma is the decimal sign; carried fields as the rows held them.
  bool decimal_comma = false;

  std::vector<UncertainInput> uncertain; ///< inputs drawn at random: a Monte Carlo run
  /// Inputs drawn together, from a calibration's fit file (see readFitFile): with or without
  /// `uncertain`, a Monte Carlo run.
  std::optional<JointNormal> uncertain_from;
  /// With target (<= or >=), solve and uncertain inputs: the probability the target must be met
  /// with, above 0 and below 1; every point of the grid is then a guarantee (solveGuarantee).
  std::optional<float> confidence;
  bool fit_out = false; ///< the calibration is written as a fit file (a face writes it; see fitFileText)
  std::optional<std::uint64_t> seed; ///< [1]
  std::optional<size_t> samples;     ///< [1000]
  bool keep_samples = false;         ///< the samples' rows are wanted as well as their summary

  /// The prices of the plant balance's flows (see checkPrices): with a flow, every point is priced.
  std::vector<Price> prices;
  std::string currency; ///< of the prices, as the user names it; none is assumed

  /// An optimum: the quantity made least or most, the inputs free within their bounds (none also
  /// given), and the limits every point must meet, each QUANTITY<=VALUE or QUANTITY>=VALUE.
  std::optional<Objective> objective;
  std::vector<FreeInput> free;       ///< the inputs the optimum chooses, each once
  std::vector<QuantityValue> limits; ///< met at the optimum; the first is the one its marginal cost is of

  std::vector<SensitivityInput> sensitivity; ///< the inputs of a tornado
  bool sensitivity_all = false;              ///< every real input with a value (defaultSensitivityInputs)
  /// Every input over the variation typical of an operating plant (plantSensitivityInputs).
  bool sensitivity_plant = false;

  /// What the chart draws: a quantity or an input of the columns; for a tornado or the samples'
  /// chart the quantity. Empty: chartKey().
  std::string y;
  bool chart = false; ///< a chart is wanted (it needs something to draw)
  unsigned jobs = 0;  ///< threads; 0: one per core

  /// Every rule between the parts: an input in two parts (given and varied, solved for, fitted,
  /// uncertain or a column), twice in one, a spray that cannot be read or that goes with diam or with
  /// an input of a spray in any part, more than two axes or inputs fitted, a hygroscopic input
  /// without a curve, parts that need one another or cannot go together, and the target, the
  /// tolerance, the rows' columns and the measured column as the library checks them. Throws
  /// RequestError, naming the first rule broken, in the order given.
  void check() const;

  /// What the request computes.
  [[nodiscard]] StudyKind kind() const;
  /// True when the input called `key` is given a value.
  [[nodiscard]] bool given(std::string_view key) const;
  /// The inputs given, with the spray's and the curve. Throws InputError as setInput and setSpray do.
  [[nodiscard]] Inputs base() const;
  /// The prices with their currency, or none when no price is given.
  [[nodiscard]] std::optional<Prices> pricing() const;
  /// The sampling of the uncertain inputs, with the seed and the number of samples.
  [[nodiscard]] Sampling sampling() const;
  /// The design target of solve and target, with the tolerance, or none (also for samples).
  [[nodiscard]] std::optional<Target> designTarget() const;
  /// The target of a guarantee (with a confidence), its direction as probabilityComparison gives
  /// it; or none.
  [[nodiscard]] std::optional<ChanceTarget> chanceTarget() const;
  /// True when inputs are drawn at random: uncertain, or from a fit file.
  [[nodiscard]] bool drawn() const { return !uncertain.empty() || uncertain_from.has_value(); }
  /// The band of the parity chart: parity_band, else 2 (two percentage points of a removal, 2 °C of
  /// a temperature; a quantity of another scale wants its own).
  [[nodiscard]] float parityBand() const;
  /// What a chart draws: y, else the input solved for, else the target's quantity for samples, else
  /// so2_removal.
  [[nodiscard]] std::string chartKey() const;

  /// The point computations the request asks, for a limit on what one request may cost: a point,
  /// a row or a sample counts 1, a point of a design target TARGET_POINTS; a hygroscopic point one
  /// per 1000 subintervals (rounded up) and one more per million subintervals times curve points
  /// (each subinterval looks its humidity up in the curve); the subintervals of each point as it
  /// has them, given, varied or a column of the rows; a tornado 1 + 4 per input; a fit its rows
  /// FIT_PASSES times for one input fitted, four times as often for two. A curve named by its file
  /// alone counts as one of DesorptionCurve::max_points.
  [[nodiscard]] size_t cost() const;
  /// Point computations of a row of a design target: 17 samples of the bracket and its halving.
  static constexpr size_t TARGET_POINTS = 40;
  /// Passes over the samples of a guarantee: 17 samples of the bracket and 12 halvings.
  static constexpr size_t GUARANTEE_PASSES = 29;
  /// Point computations of an optimum at the most: every start's evaluations and the two optima
  /// beside it that give the marginal cost (see StudyRun::optimum).
  static constexpr size_t OPTIMUM_POINTS = 5 * 400 + 2 * 400;
  /// Passes over the rows of a calibration of one input: 17 samples, 12 halvings, 200 iterations
  /// and the Jacobian at the most.
  static constexpr size_t FIT_PASSES = 250;
};

// ---------------------------------------------------------------------------------------------
// Numbers and axes written as text, as the options and the JSON body give them

/// A number written in the dialog's forms (150, 1e3, 1.5D0, -.5). Throws InputError "'TEXT' is not
/// a number (WHY)".
[[nodiscard]] KALVO_API float readNumber(std::string_view text);

/// A value of the input `key` so written, checked as setInput checks it. Throws InputError with the
/// key: "'TEXT' is not a number (WHY)", "'TEXT': <the check's reason>".
[[nodiscard]] KALVO_API float readValue(std::string_view key, std::string_view text);

/// A column named for an input, from "INPUT=COLUMN" (the input's key in any case, '-' for '_').
/// Throws InputError with a one-line reason.
[[nodiscard]] KALVO_API ColumnMapping readColumnMapping(std::string_view text);

/// Most lines, and most characters of a line, of a map file.
inline constexpr size_t max_map_lines = 10000;
inline constexpr size_t max_map_line = 4096;

/// The columns named for inputs in a map file: one "INPUT = COLUMN" per line ("tgin =
/// FGD_TI101.PV"), blanks around either side ignored, '#' starting a comment where it begins a line
/// or follows a blank, blank lines skipped; UTF-8 or Latin-1 as the rows' header is. Throws
/// FileError for a file that cannot be read, InputError ("FILE:LINE: why") for a line that is no
/// mapping, one longer than max_map_line characters, or more than max_map_lines lines.
[[nodiscard]] KALVO_API std::vector<ColumnMapping> readColumnMap(const std::string &file);

/// A steady rule from "COLUMN:WINDOW:TOLERANCE": WINDOW a whole number of rows from 2, or a
/// duration with its unit (s, min, h, d: "30min", "2h"); TOLERANCE a number at least 0. The column
/// is the text before the last two colons, so that it may hold colons itself. Throws InputError.
[[nodiscard]] KALVO_API SteadyRule readSteadyRule(std::string_view text);

/// A condition on rows from "COLUMN=VALUE", "COLUMN!=VALUE", "COLUMN<VALUE", "COLUMN<=VALUE",
/// "COLUMN>VALUE" or "COLUMN>=VALUE" (the first operator in the text). Throws InputError.
[[nodiscard]] KALVO_API RowCondition readRowCondition(std::string_view text);

/// A date and time of a time column as seconds since 1970-01-01 00:00 of the same clock (no time
/// zone is applied): "2026-03-02 14:30", "2026-03-02T14:30:15", "2026-03-02 14:30:15.250",
/// "02.03.2026 14:30", "2026/03/02 14:30", a date alone its midnight; blanks around it ignored.
/// False for any other text.
[[nodiscard]] KALVO_API bool readTime(std::string_view text, double &seconds);

/// Most values of one axis.
inline constexpr size_t max_axis_values = 1000000;

/// The axis of input `key` from "START:STOP:COUNT" (COUNT values from 2 to max_axis_values, evenly
/// spaced, both ends included) or "V1,V2,...", each value checked as setInput checks it. Throws
/// InputError with the key and a one-line reason.
[[nodiscard]] KALVO_API Axis readAxis(std::string_view key, std::string_view text);

KALVO_NAMESPACE_END
