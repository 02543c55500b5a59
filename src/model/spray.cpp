#include "model/spray.h"

#include <cmath>

#include <gsl/gsl_cdf.h>

#include "model/conversion.h"
#include "model/rules.h"

namespace kalvo {

double sprayQuantile(const Spray &S, double F) {
  if (S.form == SprayForm::rosin_rammler)
    return S.SIZE * std::pow(-std::log1p(-F), 1.0 / S.SPREAD);
  return S.SIZE * std::exp(static_cast<double>(S.SPREAD) * gsl_cdf_ugaussian_Pinv(F));
}

double sprayShareAbove(const Spray &S, double d) {
  if (!(d > 0.0))
    return 1.0;
  if (S.form == SprayForm::rosin_rammler)
    return std::exp(-std::pow(d / S.SIZE, static_cast<double>(S.SPREAD)));
  return gsl_cdf_ugaussian_Q(std::log(d / S.SIZE) / S.SPREAD);
}

float sauterDiameter(const Spray &S) {
  // d32 = 1 / integral of (1/d) dF over the mass distribution F.
  if (S.form == SprayForm::rosin_rammler)
    return static_cast<float>(S.SIZE / std::tgamma(1.0 - 1.0 / S.SPREAD));
  const double s = S.SPREAD;
  return static_cast<float>(S.SIZE * std::exp(-s * s / 2.0));
}

float d99Diameter(const Spray &S) {
  return static_cast<float>(sprayQuantile(S, 0.99));
}

void sprayClasses(Model &M, const Spray &S, SprayClasses &C) {
  C.failed = -1;
  double sum = 0.0;
  for (int i = 0; i < NCLASS; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double F = (i + 0.5) / NCLASS; // the middle of the class's mass
    C.DCL[k] = micrometresToMetres(static_cast<float>(sprayQuantile(S, F)));
    TORKT(M, C.TCL[k], C.DCL[k]);
    C.GCL[k] = dissolutionFactor(M, C.TCL[k]);
    if (!std::isfinite(C.TCL[k]) || !std::isfinite(C.GCL[k])) {
      if (C.failed < 0)
        C.failed = i;
      continue;
    }
    sum += C.GCL[k];
  }
  // Equal masses of slurry hold equal masses of lime: the plain mean is the lime-mass weighting.
  C.GMIX = C.failed < 0 ? static_cast<float>(sum / NCLASS) : 0.0f;
}

} // namespace kalvo
