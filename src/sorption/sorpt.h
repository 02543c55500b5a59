#pragma once
// Equilibrium relative humidity of the hygroscopic additive from its desorption curve.

#include "state/model_state.h"

namespace kalvo {

/// Linear interpolation in the table (X(1..N), Y(1..N)) at XV; YV is not written when N < 2.
/// IER: 0 inside, 1 fewer than two points, 2 below X(1), 3 above X(N), 4 a non-increasing pair
/// met during the search. With `increasing` the caller vouches that X is strictly increasing;
/// the interval (the first k with XV < X(k+1)) is then found by halving instead of a linear scan.
void LINTER(const float *X, const float *Y, int N, float XV, float &YV, int &IER, bool increasing = false);

/// Equilibrium relative humidity PHI [-] at moisture content U [kg H2O/kg Ca(OH)2] of a droplet
/// whose initial moisture content is UREF (stored into M.U0). Below 1 always. The curve in M must
/// hold at least two points with strictly increasing moisture contents (the file reader sees to it).
void SORPT(Model &M, float &U, float &UREF, float &PHI);

} // namespace kalvo
