#pragma once
// Conversion of the lime: limited by the diffusion of SO2 to the drying droplet and by the
// dissolution of the lime, with recirculated reactor powder.

#include "driver/model_state.h"

namespace kalvo {

/// SO2-diffusion limited conversion x [-]; sets M.BPAR and M.TETA.
void ETADI(Model &M, float &x);

/// Drying time t [s] of a droplet of initial diameter d [m].
void TORKT(Model &M, float &t, float &d);

/// Total conversion x [-] of the reactor for droplet diameter d [m] and sorbent reactivity b [-].
/// Sets M.GDISS, M.DROPD, M.BREAC, M.ETAD, and M.SRREAC as of the last FUNC4 evaluation.
void ETAREK(Model &M, float &d, float &b, float &x);

/// Conversion balance at conversion x: SRREAC(x) - (x/G + (1 - 1/b) ln(1 - x/ETAD)); sets M.SRREAC.
float FUNC4(Model &M, float &x);

/// Stoichiometric ratios and the slurry in the reactor, per kg water of the inlet slurry.
struct ReactorSlurry {
  float SRRCV = 0;     ///< Ca in the reactor / S converted [-]
  float RHORE = 0;     ///< density of the reactor lime slurry [kg/m3]
  float LIME = 0;      ///< weight-% lime in the reactor slurry
  float LIMEPROD = 0;  ///< weight-% lime and reaction product
  float LIMEPRODI = 0; ///< weight-% lime, reaction product and inert
};

/// From the total conversion XTOT: recomputes M.SRREAC, replaces M.SRTOT by Ca total / S
/// converted, and returns the reactor slurry.
void reactorSlurry(Run &R, float XTOT, ReactorSlurry &S);

} // namespace kalvo
