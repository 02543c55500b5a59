// Composite Simpson rule over an even number of equal subintervals.

#include "numerics/quadrature.h"

namespace kalvo {

/// Integral of F from A to B by the composite Simpson rule.
///   S : out, the integral [units of F times units of its argument]
///   A : lower limit, B : upper limit [units of F's argument]; the integrand receives these two
///       variables themselves at the ends
///   N : in, the number of subintervals; out, the count used: rounded down to even, at least 2
///   F : the integrand, evaluated N + 1 times (after the rounding)
void SMPSON(float &S, const float &A, const float &B, int &N, RealFunction F) {
  int M = N / 2 * 2;
  if (M < 2) {
    M = 2;
  }
  N = M;

  const float H = static_cast<float>((static_cast<double>(B) - static_cast<double>(A)) / M);

  // The end values come from the caller's own A and B, A first. The integrands never write to their
  // argument, so passing the read-only limits on is safe.
  const float FA = F(const_cast<float &>(A));
  const float FB = F(const_cast<float &>(B));
  S = static_cast<float>(static_cast<double>(FA) + static_cast<double>(FB));

  // Every abscissa is formed afresh from its index, never by running addition of H.
  float X = 0.0f;
  for (int J = 1; J <= M - 1; J += 2) {
    X = static_cast<float>(static_cast<double>(A) + static_cast<double>(J) * static_cast<double>(H));
    S = static_cast<float>(4.0 * static_cast<double>(F(X)) + static_cast<double>(S));
  }
  if (M != 2) {
    for (int J = 2; J <= M - 2; J += 2) {
      X = static_cast<float>(static_cast<double>(A) + static_cast<double>(J) * static_cast<double>(H));
      S = static_cast<float>(2.0 * static_cast<double>(F(X)) + static_cast<double>(S));
    }
  }

  S = static_cast<float>(static_cast<double>(H) * static_cast<double>(S) / 3.0);
}

} // namespace kalvo
