#pragma once
// Conversion of the lime: limited by the diffusion of SO2 to the drying droplet and by the
// dissolution of the lime, with recirculated reactor powder.

#include "state/model_state.h"

namespace kalvo {

/// SO2-diffusion limited conversion x [-]; sets M.BPAR and M.TETA.
void ETADI(Model &M, float &x);

/// Drying time t [s] of a droplet of initial diameter d [m].
void TORKT(Model &M, float &t, float &d);

/// Total conversion x [-] of the reactor for droplet diameter d [m] and sorbent reactivity b [-]:
/// the root of FUNC4 between 0 and ETAD. Sets M.GDISS, M.DROPD, M.BREAC, M.ETAD, and M.SRREAC as
/// of the last FUNC4 evaluation. IER: the status of the search.
void ETAREK(Model &M, float &d, float &b, float &x, int &IER);

/// Dissolution factor G [-] of the lime in a droplet that dries in t [s]: the share of the lime
/// that the rate constant RATEK dissolves within the drying time, 1 - (2 RATEK t + 1)^-0.5.
float dissolutionFactor(const Model &M, float t);

/// ETAREK with the dissolution factor already in M.GDISS (a spray's, combined over its classes):
/// sets M.DROPD = d (the diameter kept for the record), M.BREAC, M.ETAD and finds x.
void ETAGIV(Model &M, float &d, float &b, float &x, int &IER);

/// Conversion balance at conversion x: SRREAC(x) - (x/G + (1 - 1/b) ln(1 - x/ETAD)); sets M.SRREAC.
float FUNC4(Model &M, float &x);

/// The diffusion-limited conversion as printed.
struct DiffusionLimit {
  float XDIFF = 0;   ///< SO2-diffusion limited conversion [-]
  float PCTDIFF = 0; ///< the same in per cent
  float PCTNONH = 0; ///< the same with H = F = 1 (no hygroscopic additive), in per cent
};

/// ETADI and the two conversions in per cent; sets M.BPAR and M.TETA.
void diffusionLimit(Model &M, DiffusionLimit &D);

/// Stoichiometric ratios and the slurry in the reactor, per kg water of the inlet slurry.
struct ReactorSlurry {
  float XTOT = 0;      ///< total conversion of the reactor [-]
  float PCTTOT = 0;    ///< the same in per cent
  float SRRCV = 0;     ///< Ca in the reactor / S converted [-]
  float RHORE = 0;     ///< density of the reactor lime slurry [kg/m3]
  float LIME = 0;      ///< weight-% lime in the reactor slurry
  float LIMEPROD = 0;  ///< weight-% lime and reaction product
  float LIMEPRODI = 0; ///< weight-% lime, reaction product and inert
};

/// Total conversion for droplet diameter DIA0 [m] and sorbent reactivity BSORB (ETAREK), then
/// the ratios and the reactor slurry: recomputes M.SRREAC and replaces M.SRTOT by Ca total / S
/// converted. Notes a search that failed.
void totalConversion(Run &R, float &DIA0, float &BSORB, ReactorSlurry &S);

/// The same for a spray whose dissolution factor, combined over its classes, is GMIX [-]: the
/// reactor takes GMIX in place of the G of one droplet (ETAGIV); DMAX [m], the diameter of the
/// largest class, is kept as M.DROPD.
void totalConversionMixed(Run &R, float GMIX, float &DMAX, float &BSORB, ReactorSlurry &S);

} // namespace kalvo
