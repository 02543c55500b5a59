// The desorption curve of the library: read from a file or made from points, checked once by the
// same checks, immutable afterwards.
#include <cmath>
#include <cstdio>
#include <limits>

#include "kalvo/kalvo.h"
#include "sorption/curve_file.h"

KALVO_NAMESPACE_BEGIN

namespace {

const char SOURCE[] = "desorption curve";

/// A value of a curve in a message: up to nine significant digits.
std::string shown(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

/// "the moisture content" (0), "the relative humidity" (1), "the correction base" (2) of point i.
std::string valueOf(int which, size_t i) {
  if (which == 2)
    return "the correction base";
  return std::string(which == 0 ? "the moisture content" : "the relative humidity") + " %s of point " +
         std::to_string(i + 1);
}

/// The message of value v, named by valueOf(which, i), that `fails`.
std::string refusal(int which, size_t i, double v, const std::string &fails) {
  std::string what = valueOf(which, i);
  const size_t at = what.find("%s");
  const std::string value = shown(v);
  if (at == std::string::npos)
    what += " " + value;
  else
    what.replace(at, 2, value);
  return std::string(SOURCE) + ": " + what + " " + fails;
}

/// The first n values of a curve array.
std::vector<float> firstOf(const std::array<float, MAXDES> &a, int n) {
  return std::vector<float>(a.begin(), a.begin() + n);
}

} // namespace

std::shared_ptr<const DesorptionCurve> DesorptionCurve::read(const std::string &path) {
  CurveData C;
  std::string why;
  int error = 0;
  switch (readCurveFile(path, C, why, error)) {
  case CurveRead::CannotOpen:
    throw FileError(why, error);
  case CurveRead::Invalid:
    throw InputError(why);
  case CurveRead::Ok:
    break;
  }
  std::shared_ptr<DesorptionCurve> c(new DesorptionCurve);
  c->moisture_ = firstOf(C.UDES, C.NDES);
  c->humidity_ = firstOf(C.PHIDES, C.NDES);
  c->base_ = C.CDES;
  c->source_ = path;
  c->warning_ = C.warning;
  return c;
}

std::shared_ptr<const DesorptionCurve>
DesorptionCurve::fromPoints(std::span<const float> moisture, std::span<const float> humidity, float base) {
  const std::string source = SOURCE;
  // A file cannot hold a value that is not finite (its reader refuses it); nor can a curve of points.
  for (size_t i = 0; i < moisture.size() && i < humidity.size(); ++i) {
    if (!std::isfinite(moisture[i]))
      throw InputError(refusal(0, i, moisture[i], "is not a finite number"));
    if (!std::isfinite(humidity[i]))
      throw InputError(refusal(1, i, humidity[i], "is not a finite number"));
  }
  if (!std::isfinite(base))
    throw InputError(refusal(2, 0, base, "is not a finite number"));
  if (moisture.size() != humidity.size())
    throw InputError(source + ": " + std::to_string(moisture.size()) + " moisture contents but " +
                     std::to_string(humidity.size()) + " relative humidities");
  if (moisture.size() < 2 || moisture.size() > static_cast<size_t>(MAXDES))
    throw InputError(source + " has " + std::to_string(moisture.size()) + " points; it needs 2 to " +
                     std::to_string(MAXDES));
  const int n = static_cast<int>(moisture.size());
  std::string why;
  if (!checkCurveBase(base, source, why))
    throw InputError(why);
  CurveData C;
  C.NDES = n;
  C.CDES = base;
  for (int i = 1; i <= n; ++i) {
    C.UDES[static_cast<size_t>(i - 1)] = moisture[static_cast<size_t>(i - 1)];
    C.PHIDES[static_cast<size_t>(i - 1)] = humidity[static_cast<size_t>(i - 1)];
    if (!checkCurvePoint(C, i, source, why))
      throw InputError(why);
  }
  std::shared_ptr<DesorptionCurve> c(new DesorptionCurve);
  c->moisture_.assign(moisture.begin(), moisture.end());
  c->humidity_.assign(humidity.begin(), humidity.end());
  c->base_ = base;
  c->source_ = "points";
  c->warning_ = curveWarning(C, source);
  return c;
}

std::shared_ptr<const DesorptionCurve>
DesorptionCurve::fromPoints(std::span<const double> moisture, std::span<const double> humidity, double base) {
  // Rounded as the file reader rounds a decimal: to the nearest float; beyond the largest float by
  // more than half its last unit, no float is nearest (and a cast would be undefined).
  constexpr double largest = std::numeric_limits<float>::max();
  const double beyond = largest + std::ldexp(1.0, 103);
  auto narrow = [&](int which, size_t i, double v) {
    if (std::isfinite(v) && std::fabs(v) >= beyond)
      throw InputError(refusal(which, i, v, "is a value too large for a single-precision real"));
    if (!std::isfinite(v))
      return static_cast<float>(v); // infinity and NaN are refused by the checks of the points
    return std::fabs(v) > largest ? std::copysign(std::numeric_limits<float>::max(), static_cast<float>(v))
                                  : static_cast<float>(v);
  };
  std::vector<float> u(moisture.size()), phi(humidity.size());
  for (size_t i = 0; i < u.size(); ++i)
    u[i] = narrow(0, i, moisture[i]);
  for (size_t i = 0; i < phi.size(); ++i)
    phi[i] = narrow(1, i, humidity[i]);
  return fromPoints(std::span<const float>(u), std::span<const float>(phi), narrow(2, 0, base));
}

KALVO_NAMESPACE_END
