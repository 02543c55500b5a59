#pragma once
#include "numerics/real_function.h"

namespace kalvo {

/// Zero of F between A and B by interval halving.
///   A, B : bracket ends, either order; not modified
///   X    : out, the root estimate; also the variable through which F receives the midpoints
///   N    : in, most function evaluations allowed (the two at the ends included);
///          out, evaluations made. Callers pass a copy.
///   EPS  : absolute tolerance on the bracket width
///   IER  : out, 0 converged (or zero product at the ends), 1 limit reached,
///          -1 same sign at both ends
void BOLZAN(const float &A, const float &B, float &X, int &N, const float &EPS, int &IER, RealFunction F);

} // namespace kalvo
