#pragma once
// Correction factors H and F of a droplet with a hygroscopic additive, from two integrals over
// the moisture content u between u(tw) and u(t=0):
//   YNUM = integral of du / (TGOUT - T_s(u)),   EDRY = integral of du / ((TGOUT - T_s(u)) psi(u)),
// with T_s the surface temperature and psi the diameter ratio at moisture content u.

#include "state/model_state.h"

namespace kalvo {

/// Surface temperature t [C] of the droplet at moisture content u [kg H2O/kg Ca(OH)2].
void TYTA(Model &M, float &u, float &t);

/// Diameter ratio psi(u) [-] at moisture content u; recomputes M.RHOSL on the way.
float FUN(Model &M, float &u);

/// Integrand of YNUM: 1 / (TGOUT - T_s(u)) [1/K].
float FUNC1(Model &M, float &u);

/// Integrand of EDRY: FUNC1(u) / psi(u) [1/K].
float FUNC2(Model &M, float &u);

/// YNUM (kept in M.YNUM), then EDRY, YHYG (returned in y) and HCORR.
void BERYOH(Model &M, float &y);

/// EDRY, the integral of FUNC2 from UTW to U0, returned in e.
void BERE(Model &M, float &e);

/// Correction factor F from EDRY, returned in f and stored in M.FCORR. Runs after BERYOH.
void BERF(Model &M, float &f);

} // namespace kalvo
