#pragma once
// The operating point of the README's example dialog, as library inputs: 150 C inlet gas cooled
// to 70 C, 10 vol-% H2O, 1000 vol-ppm SO2, a stoichiometric ratio of 1.5, 20 % recirculated,
// 50 micrometre droplets, a reactivity of 0.5; the physical data at their defaults.

#include <cstring>

#include "kalvo/kalvo.h"

namespace kalvo::testing_points {

/// The same values bit for bit: the quantities not computed are the same NaN in both.
inline bool sameValues(const Report &a, const Report &b) {
  for (const QuantityInfo &q : quantities()) {
    const float x = a[q.id], y = b[q.id];
    if (std::memcmp(&x, &y, sizeof x) != 0)
      return false;
  }
  return true;
}

inline Inputs typical() {
  Inputs in;
  in.inlet_temperature = 150, in.outlet_temperature = 70, in.h2o = 10, in.so2 = 1000,
  in.stoichiometric_ratio = 1.5f, in.recirculated_fraction = 0.2f, in.droplet_diameter = 50,
  in.sorbent_reactivity = 0.5f;
  return in;
}

} // namespace kalvo::testing_points
