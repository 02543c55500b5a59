#pragma once
// Drying of one slurry droplet: moisture contents at the start and end of drying, slurry
// densities, shrinking, the inlet slurry, and (with a hygroscopic additive) the corrections H, F.

#include "state/model_state.h"

namespace kalvo {

/// Most passes of the hygroscopic iteration for u(t=0).
inline constexpr int MAXPASS = 1000;

/// Values of the drying stage that are printed but not kept in the model state.
struct DryingResult {
  bool settled = true; ///< false when the hygroscopic iteration used all MAXPASS passes
  float UTWABS = 0;    ///< u(tw) per kg dry absorbent, WCAOH2 * UTW [kg H2O/kg absorbent]
  float U0ABS = 0;     ///< u(t=0) per kg dry absorbent, WCAOH2 * U0 [kg H2O/kg absorbent]
  float RHOIN = 0;     ///< density of the inlet lime slurry [kg/m3]
  float LIME = 0;      ///< weight-% lime in the inlet slurry
  float LIMEINERT = 0; ///< weight-% lime and inert in the inlet slurry
  float YNONH = 0;     ///< Y of a droplet without hygroscopic additive [-]
};

/// A recirculated fraction outside 0 <= FRECIR < 1 is replaced by 0; true when it was replaced.
bool resetRecirculation(Model &M);

/// Drying of the droplet once SRTOT and FRECIR are known: UTW, U0, RHOSL, YSHRINK, in the
/// hygroscopic case (L.NONHYG = 0) YHYG, EDRY, HCORR and FCORR, and L.RLIME, L.RABS. Notes a
/// search for u(tw) that failed.
void computeDrying(Run &R, DryingResult &D);

/// Moisture content u(t=0) [kg H2O/kg Ca(OH)2] from the heat balance of the spray dryer.
void UINIT(Model &M, float &u);

/// Moisture content u(tw) [kg H2O/kg Ca(OH)2] at the end of drying: the root of FUNC3 between
/// UMIN and UMAX. IER: the status of the search.
void UFINAL(Model &M, float &u, int &IER);

/// Bracket of the search for u(tw) [kg H2O/kg Ca(OH)2].
inline constexpr float UMIN = 1.0E-7f, UMAX = 20.0f;

/// Equilibrium at the end of drying at moisture content u: AEQ minus the curve's relative humidity.
float FUNC3(Model &M, float &u);

/// Density [kg/m3] of a slurry of 1 kg solids of density ra and u kg water of density rw [kg/m3].
void DRDEN0(const float &rw, const float &ra, const float &u, float &rho);

} // namespace kalvo
