// Bisection root finder: halves a sign-change bracket until it is narrower than EPS, a midpoint gives
// a (near) zero function value, or the evaluation limit is reached.
//
// Floats are stored, doubles in between: every assignment below is a float store of a formula evaluated
// in double, and the sign tests form their products and magnitudes in double so that the product of two
// tiny floats cannot underflow to zero and lose its sign.

#include "numerics/bolzan.h"

#include <cmath>

namespace kalvo {

/// Zero of F between A and B by interval halving.
///   A, B : bracket ends [units of F's argument], either order; not modified
///   X    : out, the root estimate [same units]; F receives each midpoint through X itself
///   N    : in, most evaluations of F allowed (the two at the ends included); out, evaluations made
///   EPS  : absolute tolerance on the bracket width [same units]
///   IER  : out, 0 converged or zero product at the ends, 1 limit reached, -1 same sign at both ends
///   F    : the function whose zero is sought [any units]
void BOLZAN(const float &A, const float &B, float &X, int &N, const float &EPS, int &IER, RealFunction F) {
  // smallest |F(midpoint)| still taken as non-zero
  constexpr float FZERO = 1.0E-20f;

  float XA = A;
  float XB = B;
  IER = 0;

  // The ends are evaluated through the local copies, left end first.
  float FA = F(XA);
  const float FB = F(XB); // only its sign at the start matters; never updated

  const double PROD = static_cast<double>(FA) * static_cast<double>(FB);
  if (PROD > 0.0) {
    IER = -1;
  }
  if (PROD >= 0.0) {
    // No sign change (or an end is a zero): hand back the end of smaller magnitude, A on a tie.
    N = 2;
    X = (std::fabs(static_cast<double>(XA)) <= std::fabs(static_cast<double>(XB))) ? XA : XB;
    return;
  }

  int K = 2;
  if (N > 2) {
    do {
      X = static_cast<float>((static_cast<double>(XA) + static_cast<double>(XB)) * 0.5);
      // Width of the bracket before this midpoint is evaluated; the midpoint is returned unevaluated.
      if (std::fabs(static_cast<double>(XA) - static_cast<double>(XB)) < static_cast<double>(EPS)) {
        N = K;
        return;
      }
      const float FM = F(X);
      K = K + 1;
      if (std::fabs(static_cast<double>(FM)) < static_cast<double>(FZERO)) {
        N = K;
        return;
      }
      if (static_cast<double>(FM) * static_cast<double>(FA) < 0.0) {
        XB = X; // zero between XA and the midpoint
      } else {
        XA = X;
        FA = FM;
      }
    } while (K < N);
  }

  // Limit reached; X is the last evaluated midpoint, or untouched when no halving ran.
  IER = 1;
  N = K;
}

} // namespace kalvo
