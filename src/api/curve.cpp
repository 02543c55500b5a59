// The desorption curve of the library: read from a file or made from points, checked once by the
// same checks, immutable afterwards.
#include "kalvo/kalvo.h"
#include "sorption/curve_file.h"

KALVO_NAMESPACE_BEGIN

namespace {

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
  const std::string source = "desorption curve";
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

KALVO_NAMESPACE_END
