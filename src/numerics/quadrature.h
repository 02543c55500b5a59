#pragma once
#include "numerics/real_function.h"

namespace kalvo {

/// Composite Simpson rule: S = integral of F from A to B. N, the number of subintervals, is
/// made even (rounded down, at least 2) and written back.
void SMPSON(float &S, const float &A, const float &B, int &N, RealFunction F);

/// Composite trapezoid rule with N subintervals: S = integral of F from A to B.
void EINT(const float &A, const float &B, const int &N, float &S, RealFunction F);

/// Panel rule exact for hyperbolic integrands a + b/(1 + c t), with the Simpson panel mean where
/// that fit is unsafe: S = integral of F from A to B over N panels.
void WINTER(float &S, const float &A, const float &B, const int &N, RealFunction F);

} // namespace kalvo
