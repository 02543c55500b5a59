#include "model/vessel.h"

#include <cmath>

namespace kalvo {

float residenceTime(float VOL, float GASOUTA) {
  return static_cast<float>(static_cast<double>(VOL) / (static_cast<double>(GASOUTA) / 3600.0));
}

void residence(float VOL, float GASOUTA, float TDRY, Residence &V) {
  V.TRES = residenceTime(VOL, GASOUTA);
  V.RDRY = static_cast<float>(static_cast<double>(TDRY) / V.TRES);
  V.PCTWET = TDRY > V.TRES ? 100.0f : 0.0f;
}

void residence(float VOL, float GASOUTA, float TDRY, float DMAX, const Spray &S, Residence &V) {
  residence(VOL, GASOUTA, TDRY, V);
  if (!(TDRY > 0.0f)) { // nothing to dry (TGIN = TGOUT): every droplet is dry at once
    V.PCTWET = 0.0f;
    return;
  }
  // The diameter [micrometres] that dries in exactly TRES.
  const double dcrit = static_cast<double>(DMAX) / 1.0E-6 * std::sqrt(static_cast<double>(V.TRES) / TDRY);
  V.PCTWET = static_cast<float>(sprayShareAbove(S, dcrit) * 100.0);
}

} // namespace kalvo
