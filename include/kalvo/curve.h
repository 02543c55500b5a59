#pragma once
// The desorption curve of a hygroscopic additive: read or made from points, checked once, shared.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// Equilibrium relative humidity [-] against moisture content [kg H2O/kg Ca(OH)2] of the
/// additive, with the correction base of the initial moisture content. Checked once when it is
/// made: 2 to 500 points, moisture contents not negative and strictly increasing, every relative
/// humidity a fraction above 0 and at most 1, the base above 0. Immutable afterwards, and shared
/// by the points that use it.
class KALVO_API DesorptionCurve {
public:
  /// Most points a curve holds.
  static constexpr int max_points = 500;

  /// Reads a curve file (free-form text: point count and base, then moisture content and
  /// relative humidity per point). Throws FileError when it cannot be opened, InputError (naming
  /// the file and the point) when it cannot be used.
  [[nodiscard]] static std::shared_ptr<const DesorptionCurve> read(const std::string &path);

  /// A curve from its points, checked as a file is: every value finite, then the checks above.
  /// Throws InputError naming the point that fails a check.
  [[nodiscard]] static std::shared_ptr<const DesorptionCurve>
  fromPoints(std::span<const float> moisture, std::span<const float> humidity, float base);
  /// The same from values in double precision (a Python list, a JSON array): each rounded to the
  /// nearest float, and one beyond the single-precision range refused as the file refuses it.
  [[nodiscard]] static std::shared_ptr<const DesorptionCurve>
  fromPoints(std::span<const double> moisture, std::span<const double> humidity, double base);

  /// The number of points.
  [[nodiscard]] int size() const { return static_cast<int>(moisture_.size()); }
  const std::vector<float> &moisture() const { return moisture_; } ///< [kg H2O/kg Ca(OH)2]
  const std::vector<float> &humidity() const { return humidity_; } ///< [-]
  float base() const { return base_; }                             ///< correction base [-]
  const std::string &source() const { return source_; }            ///< the file name, or "points"
  /// One line when the relative humidity falls from one point to the next (naming the first such
  /// point; the curve is used as written), else empty. Every report of a point that uses the
  /// curve carries it as Condition::curve_not_rising.
  const std::string &warning() const { return warning_; }

private:
  DesorptionCurve() = default;
  std::vector<float> moisture_, humidity_;
  float base_ = 0;
  std::string source_;
  std::string warning_;
};

KALVO_NAMESPACE_END
