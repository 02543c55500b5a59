#pragma once
// How sure is the answer: the sensitivity of a quantity to each input at one point (a tornado),
// and the distribution of every quantity over inputs drawn at random (Monte Carlo).
//
// The draws of a seed are the same on every face, for any number of threads and any split of the
// samples into parts: each block of sample_block samples has an engine of its own (std::mt19937_64
// seeded through std::seed_seq from the seed and the block's number). The engine and the seeding
// are fixed by the C++ standard; the distributions (std::normal_distribution and the others) are
// not, so another standard library draws other numbers from the same seed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/inputs.h"
#include "kalvo/report.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

// ---------------------------------------------------------------------------------------------
// Sensitivity

/// One input of a sensitivity study and its bounds; without bounds, 10 % either side of its value
/// at the base point.
struct SensitivityInput {
  std::string key;             ///< a real input, e.g. "bsorb"
  std::optional<float> low{};  ///< the low bound: both bounds or neither
  std::optional<float> high{}; ///< the high bound: both bounds or neither
};

/// What one input does to the quantity.
struct SensitivityRow {
  std::string key;   ///< the input, e.g. "bsorb"
  float base = 0;    ///< the input at the base point
  float low = 0;     ///< its low bound
  float high = 0;    ///< its high bound
  Report at_low;     ///< the point at the low bound, every other input at the base
  Report at_high;    ///< the point at the high bound, every other input at the base
  double y_low = 0;  ///< the quantity at the low bound; NaN where it has no value (the point not ok)
  double y_high = 0; ///< the quantity at the high bound; NaN where it has no value
  double change = 0; ///< y_high - y_low
  /// dy/dx at the base: a central difference over a tenth of the half-width of the bounds each
  /// side (one-sided where the base lies at a bound); NaN where the quantity has no value there.
  double derivative = 0;
  /// The elasticity at the base: the per cent change of the quantity per per cent change of the
  /// input, derivative * base / y at the base (a number without unit, which ranks inputs of any
  /// unit); NaN where the quantity is 0 or has no value there.
  double elasticity = 0;
  /// The length of the tornado's bar: the spread of y_low, the base's y and y_high; the rows are
  /// ordered by it. NaN when y_low or y_high has no value.
  double effect = 0;
};

/// A tornado: the base point and one row per input, the largest effect first.
struct Sensitivity {
  std::string quantity;             ///< the key of the quantity, e.g. "so2_removal"
  Report base;                      ///< the base point
  double y_base = 0;                ///< the quantity there (NaN where it has no value)
  std::vector<SensitivityRow> rows; ///< one per input, the largest effect first
};

/// The inputs of a tornado by default: every real input (not meth or nsub) that has a value at
/// the base point other than 0, without bounds (10 % either side): given, a default, or derived
/// (xkfilm, hevap, and tsfin with a curve, from the base point's TGOUT); tgout or the approach,
/// whichever is given; the flow when given. An input that cannot take a value 10 % from its own
/// (outside its hard bounds) is left out. Throws InputError as computePoint does.
[[nodiscard]] KALVO_API std::vector<SensitivityInput> defaultSensitivityInputs(const Inputs &base);

/// The inputs of a tornado for a plant: every input with a variation typical of an operating plant
/// (InputInfo::plant_variation) and a value at the base point (as defaultSensitivityInputs finds
/// it), bounded by that variation either side of the value; an input whose bounds it cannot take
/// (outside its hard bounds) is left out. Throws InputError as computePoint does.
[[nodiscard]] KALVO_API std::vector<SensitivityInput> plantSensitivityInputs(const Inputs &base);

/// The tornado of `quantity` at the point `base`, every point computed on `jobs` threads (0: one
/// per core). With any physical datum among the inputs the base counts as having its physical data
/// given, so that every point of the tornado takes the same road (see Inputs::physical_data_asked).
/// Rows with no value at a bound come last, in the order given. Throws InputError for an unknown
/// quantity, a plant quantity without a flow, no input, an unknown, integer or repeated input, a
/// hygroscopic input without a curve, tgout with the approach given (or the reverse), bounds that
/// are not low < high, a bound the input cannot take, an input without bounds whose value at the
/// base is 0 or unknown, and as computePoint does.
[[nodiscard]] KALVO_API Sensitivity sensitivity(const Inputs &base,
                                                const std::vector<SensitivityInput> &inputs,
                                                std::string_view quantity = "so2_removal", unsigned jobs = 0);

// ---------------------------------------------------------------------------------------------
// Monte Carlo

/// A distribution of one uncertain input, written KIND:P1:P2[:P3]:
///   normal:MEAN:SD            SD > 0
///   uniform:LOW:HIGH          LOW < HIGH
///   triangular:LOW:MODE:HIGH  LOW < HIGH, LOW <= MODE <= HIGH
///   lognormal:MEAN:SD         the mean and standard deviation of the input itself, MEAN > 0, SD > 0
struct KALVO_API Distribution {
  /// The kinds of distribution, in the order of distributionNames().
  enum class Kind : std::uint8_t { normal, uniform, triangular, lognormal };
  Kind kind = Kind::normal; ///< which distribution
  std::array<float, 3> p{}; ///< the parameters in the order written

  /// Reads "normal:0.5:0.05" (numbers in the dialog's forms). Throws InputError with a one-line
  /// reason for an unknown name, a wrong number of parameters, a parameter that is not a number,
  /// and the parameters check() refuses.
  [[nodiscard]] static Distribution parse(std::string_view text);
  /// Throws InputError when a parameter is not finite or the parameters break the rules above.
  void check() const;
  /// "normal:0.5:0.05"
  [[nodiscard]] std::string text() const;
  /// The mean of the distribution.
  [[nodiscard]] double mean() const;
};

/// The names of the distributions, in the order of Distribution::Kind.
[[nodiscard]] KALVO_API std::span<const std::string_view> distributionNames();

/// One uncertain input and its distribution.
struct UncertainInput {
  std::string key;           ///< a real input, e.g. "bsorb"
  Distribution distribution; ///< what its values are drawn from
};

/// Inputs drawn together from a multivariate normal distribution: the values of a calibration and
/// their covariance (read from a fit file, see fitfile.h), each input in the transform the
/// covariance is of: the input itself, or its natural logarithm for an input that must be positive
/// (the rate constant), so that every draw of it is above 0. A draw outside an input's hard range
/// (a reactivity above 1) makes its sample not ok (bad_input), as a value drawn from any
/// distribution does.
struct KALVO_API JointNormal {
  /// The space an input is drawn in.
  enum class Transform : std::uint8_t {
    none, ///< the input itself is normal
    log,  ///< its natural logarithm is normal: the input is lognormal
  };
  /// Most inputs drawn together: a calibration fits one or two; a covariance of more is refused.
  static constexpr size_t max_inputs = 8;

  std::vector<std::string> keys; ///< real inputs, each once
  std::vector<Transform> transform; ///< of each input
  std::vector<double> mean;       ///< in the transform's space: the value fitted, or its logarithm
  std::vector<double> covariance; ///< keys.size() squared, row by row, in the transform's space
  std::string source;             ///< where it was read from (a file's name), for a chart and a reason

  /// Throws InputError: no input or more than max_inputs, an unknown, whole-number or repeated input,
  /// sizes that do not match, a mean or covariance that is not finite, a covariance that is not
  /// symmetric (within 1e-9 of its largest element) or not positive semi-definite (an eigenvalue below
  /// -1e-9 of the largest), a log transform of a mean whose input cannot be positive.
  void check() const;
  /// Input i at the mean: the value fitted (exp of the mean for a log transform).
  [[nodiscard]] float nominal(size_t i) const;
  /// "log", "none"
  [[nodiscard]] static std::string_view transformName(Transform t);
};

/// The uncertain inputs of a Monte Carlo run, its seed and its number of samples. Sample k draws
/// each input in the order given, then the inputs drawn together.
struct Sampling {
  /// Most samples of a run: the summary keeps every value of every sample.
  static constexpr size_t max_samples = 1000000;
  /// Samples that share one engine.
  static constexpr size_t sample_block = 256;

  std::vector<UncertainInput> inputs; ///< the uncertain inputs, each drawn in this order
  std::uint64_t seed = 1;             ///< the same seed gives the same samples on any number of threads
  size_t samples = 1000;              ///< the number of samples, 1 to max_samples
  /// Inputs drawn together (a calibration's values), after the others; none by default.
  std::optional<JointNormal> joint;

  /// Every input drawn, in the order of the values of a sample: inputs, then the joint ones.
  [[nodiscard]] std::vector<std::string> keys() const {
    std::vector<std::string> k;
    for (const UncertainInput &u : inputs)
      k.push_back(u.key);
    if (joint)
      k.insert(k.end(), joint->keys.begin(), joint->keys.end());
    return k;
  }
};

/// Checks a sampling against the fixed inputs: at least one input, each a known real input given
/// once, not also fixed in `base`, a hygroscopic one only with a curve; distributions as check()
/// says; 1 to max_samples samples; with the uncertain inputs at their means every required input
/// given and not both tgout and the approach. Throws InputError.
KALVO_API void checkSampling(const Inputs &base, const Sampling &s);

/// The values drawn for samples first to first + count - 1: count rows of s.keys().size() values,
/// as the input takes them (single precision; a value beyond the float range is infinite). The
/// inputs drawn together take, after the others of a sample, as many standard normal draws z of the
/// same engine, and are mean + A z with A A' the covariance (A from its eigenvectors scaled by the
/// roots of the eigenvalues, GSL's symmetric eigensolver: it holds a semi-definite covariance too).
[[nodiscard]] KALVO_API std::vector<float> drawSamples(const Sampling &s, size_t first, size_t count);

/// The point of one sample: `base` with the values drawn. A value the input cannot take (outside
/// its hard bounds, e.g. an approach not above 0) is not computed: the report then holds only the
/// inputs, the value drawn among them, and the condition bad_input with the reason.
[[nodiscard]] KALVO_API Report computeSample(const Inputs &base, const Sampling &s,
                                             std::span<const float> drawn);

/// Checks that `key` is a quantity that points compute: a known quantity, and a flow of the plant
/// balance only when `plant` (see Study::plantBalance), SO2 at a reference O2 only when `emission`
/// (see Study::emission). Throws InputError.
KALVO_API void checkQuantity(std::string_view key, bool plant, bool emission);
/// The same for the points of a study that compute `parts` (see Study::parts): a quantity of the
/// filter stage only with filter_removal, of the vessel only with a volume (and so a flow), of a
/// spray only with a spray. Throws InputError naming what the quantity needs.
KALVO_API void checkQuantity(std::string_view key, PointParts parts);

/// Whether a sample counts in the statistics: computed plainly, though its inputs may lie outside
/// their usual ranges (outside_usual_range, which flags and does not change a result), its filter
/// capped or its droplets wet at the outlet (Report::usable). A sample with any other condition is
/// not ok.
[[nodiscard]] KALVO_API bool sampleOk(const Report &r);

/// What the samples say about one value.
struct Statistics {
  size_t count = 0; ///< the samples that are ok: the statistics are over these
  double mean = 0;  ///< NaN without a sample
  double sd = 0;    ///< the sample standard deviation (n - 1); NaN below two samples
  /// The 5 % quantile. The quantiles are linear between the sorted values (position p (n - 1), as
  /// NumPy computes by default); NaN without a sample.
  double p5 = 0;
  double p50 = 0; ///< the median (see p5)
  double p95 = 0; ///< the 95 % quantile (see p5)
};

/// The statistics of `values` (one per sample, in sample order) over the samples whose `ok` is
/// not 0. A value that is not finite in a sample that is ok is left out too.
[[nodiscard]] KALVO_API Statistics statistics(std::span<const float> values,
                                              std::span<const std::uint8_t> ok);

/// The probability of reaching `target`: the share of all samples that are ok and have a value of
/// at least `target`. A sample that is not ok counts as not reaching it. NaN without a sample.
[[nodiscard]] KALVO_API double reachProbability(std::span<const float> values,
                                                std::span<const std::uint8_t> ok, float target);

/// How a quantity is compared with a value: a target of a design (the value it must take) or of a
/// probability (the direction it must meet).
enum class Comparison : std::uint8_t {
  equals,   ///< QUANTITY=VALUE: a design target's value; a probability of the quantity's good direction
  at_least, ///< QUANTITY>=VALUE
  at_most,  ///< QUANTITY<=VALUE
};

/// "=", ">=" or "<=".
[[nodiscard]] KALVO_API std::string_view comparisonText(Comparison c);

/// A share of the samples with its 95 % interval.
struct Proportion {
  size_t met = 0;     ///< the samples that meet it
  size_t samples = 0; ///< every sample: the denominator
  double p = 0;       ///< met / samples; NaN without a sample
  /// The Wilson score interval at 95 % (z = 1.959964): the probabilities whose binomial test at
  /// that level would not reject the share seen; it keeps within 0 to 1, and is not empty at a
  /// share of 0 or 1 as the plain p -+ z sqrt(p (1 - p) / n) is. NaN without a sample.
  double low95 = 0;  ///< the low end of the 95 % Wilson score interval
  double high95 = 0; ///< its high end
};

/// The Wilson score interval of `met` of `samples` (see Proportion).
[[nodiscard]] KALVO_API Proportion wilsonInterval(size_t met, size_t samples);

/// The probability of meeting `value` in direction `c` (at_least: a value of at least `value`;
/// at_most: of at most `value`; equals is taken as at_least): the share of all samples that are ok
/// and meet it, with its interval. A sample that is not ok, or whose value is not finite, counts
/// as not meeting it.
[[nodiscard]] KALVO_API Proportion meetProbability(std::span<const float> values,
                                                   std::span<const std::uint8_t> ok, float value,
                                                   Comparison c);

// ---------------------------------------------------------------------------------------------
// Guarantees

/// A design target met with a confidence: the value of `input`, from `low` to `high`, at which the
/// probability that `quantity` meets `value` in `comparison` (at_least or at_most) over the samples
/// reaches `confidence`.
struct ChanceTarget {
  std::string quantity; ///< e.g. "so2_out_ref"
  float value = 0;      ///< the limit, in the quantity's unit
  Comparison comparison = Comparison::at_most; ///< at_most or at_least
  std::string input; ///< e.g. "sr"
  float low = 0;     ///< the low end of the bracket
  float high = 0;    ///< the high end
  float confidence = 0.95f; ///< above 0, below 1
};

/// What a guarantee found.
struct Guarantee {
  /// The point at the value found, every uncertain input at its nominal value (the mean of its
  /// distribution, the value fitted); with the condition confidence_unreachable where no value
  /// of the bracket reaches the confidence (then at the value with the highest probability).
  Report report;
  float value = 0;        ///< the input solved for: found, or where the highest probability was
  Proportion probability; ///< of meeting the target there, with its interval
  bool reached = true;    ///< the confidence is reached at `value`
  bool from_high = false; ///< the search worked from the high end of the bracket (else the low)
  Report nominal;         ///< the plain design target (=) at the nominal inputs: solvePoint
  size_t trials = 0;      ///< values of the input tried, each over every sample
};

/// The inputs of `base` with every input of `s` at its nominal value: the mean of its
/// distribution, the value fitted. Throws InputError as setInput does.
[[nodiscard]] KALVO_API Inputs nominalInputs(const Inputs &base, const Sampling &s);

/// Checks a guarantee: a known quantity, a direction, a confidence above 0 and below 1, the target
/// as checkTarget checks it, the input solved for neither uncertain nor drawn jointly, and the
/// sampling as checkSampling checks it with the input solved for at either end. Throws InputError.
KALVO_API void checkChanceTarget(const Inputs &base, const Sampling &s, const ChanceTarget &t);

/// The guarantee of `t` at the point `base` (without the uncertain inputs and the input solved for).
/// The samples are drawn once and computed at every value tried (common random numbers: the
/// probability is then a step function of the input, monotone where each sample's quantity is). The
/// bracket is sampled at 16 even steps, like a design target; the search works from the end that
/// does not reach the confidence (low, unless only high does not) and halves the step where it is
/// first reached 12 times (to 2^-16 of the bracket), keeping the end that reaches it: the value
/// found always reaches the confidence. Each value tried costs s.samples point computations, on
/// `jobs` threads (0: one per core). Throws InputError as checkChanceTarget and solvePoint do.
[[nodiscard]] KALVO_API Guarantee solveGuarantee(const Inputs &base, const Sampling &s, const ChanceTarget &t,
                                                 unsigned jobs = 0);

/// The samples of a run kept column by column in sample order, for the statistics.
class KALVO_API SampleColumns {
public:
  /// Room for `count` samples of `s`: its uncertain inputs and every quantity, each NaN and not
  /// ok until it is set.
  SampleColumns(const Sampling &s, size_t count);
  /// Keeps sample k. Different samples may be set from different threads at once, but neighbouring
  /// samples share cache lines: the calling thread of Study::run sets them best.
  void set(size_t k, const Report &r);
  /// The number of samples.
  [[nodiscard]] size_t size() const { return ok_.size(); }
  /// The samples that are not ok (see sampleOk).
  [[nodiscard]] size_t notOk() const;
  /// The samples that are ok with an input outside its usual range.
  [[nodiscard]] size_t unusual() const;
  /// Not 0 for a sample that is ok (see sampleOk): 2 when an input lies outside its usual range,
  /// else 1; 0 for one that is not.
  [[nodiscard]] std::span<const std::uint8_t> ok() const { return ok_; }
  /// Every sample's value of q, NaN where it has none.
  [[nodiscard]] std::span<const float> quantity(Quantity q) const {
    return quantities_.at(static_cast<size_t>(q));
  }
  /// The column of uncertain input i (in the order of the sampling).
  [[nodiscard]] std::span<const float> input(size_t i) const { return inputs_.at(i); }

private:
  std::vector<size_t> inputIndex_;
  std::vector<std::vector<float>> inputs_;
  std::vector<std::vector<float>> quantities_; ///< one column per quantity of the library, by Quantity
  std::vector<std::uint8_t> ok_;               ///< 0 not ok, 1 ok, 2 ok with an input outside its usual range
};

KALVO_NAMESPACE_END
