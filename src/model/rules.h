#pragma once
// How an input becomes a value of the model state, where the two differ in unit or follow a rule.
// Every calculation goes through these, so each conversion is written once.

#include "state/model_state.h"

namespace kalvo {

/// Weight fraction [kg/kg] of Ca(OH)2 in the dry absorbent from the answer in per cent.
inline float weightFraction(float percent) {
  return static_cast<float>(percent / 100.0);
}

/// Film heat conductivity as shown and asked [W/(m K)] from the stored value [kW/(m K)].
inline float shownConductivity(float XKFILM) {
  return static_cast<float>(static_cast<double>(XKFILM) * 1000.0);
}

/// Stored film heat conductivity [kW/(m K)] from the answer [W/(m K)].
inline float storedConductivity(float perMetre) {
  return static_cast<float>(perMetre / 1000.0);
}

/// Droplet diameter [m] from the answer in micrometres.
inline float micrometresToMetres(float micrometres) {
  return static_cast<float>(static_cast<double>(micrometres) * static_cast<double>(1.0E-6f));
}

/// The final droplet surface temperature must stay below the gas temperature: a value at or above
/// TGOUT becomes TGOUT - 0.001 C, and the report shows it only when it was typed above TGOUT.
inline void limitSurfaceTemperature(Model &M, DriverLocals &L) {
  L.ISHOWTS = M.TSFIN > M.TGOUT ? 1 : 0;
  if (M.TSFIN >= M.TGOUT)
    M.TSFIN = static_cast<float>(static_cast<double>(M.TGOUT) - static_cast<double>(0.001f));
}

/// Stage B's settings before the data-file answer counts: no corrections (H = F = 1), the
/// non-hygroscopic case, the surface-temperature line shown, the surface at the gas temperature.
inline void nonHygroscopicDefaults(Model &M, DriverLocals &L) {
  M.FCORR = 1.0f;
  M.HCORR = 1.0f;
  L.NONHYG = 1;
  L.ISHOWTS = 1;
  M.TSFIN = M.TGOUT;
}

} // namespace kalvo
