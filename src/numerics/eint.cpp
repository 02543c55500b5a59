// Composite trapezoid rule over equal subintervals.

#include "numerics/quadrature.h"

namespace kalvo {

/// Integral of F from A to B by the composite trapezoid rule.
///   A : lower limit, B : upper limit [units of F's argument]
///   N : the number of subintervals, used as given
///   S : out, the integral [units of F times units of its argument]
///   F : the integrand, evaluated N + 1 times
/// A count of 0 divides by zero (IEEE: S is inf or NaN); a negative count evaluates nothing and gives 0.
void EINT(const float &A, const float &B, const int &N, float &S, RealFunction F) {
  const float H = static_cast<float>((static_cast<double>(B) - static_cast<double>(A)) / N);

  // 64-bit index so that N + 1 cannot overflow.
  const long long LAST = static_cast<long long>(N) + 1;
  float T = 0.0f;
  for (long long I = 1; I <= LAST; ++I) {
    // Abscissa formed afresh from the index; the last one is A + N*H, not B.
    float X =
        static_cast<float>(static_cast<double>(A) + static_cast<double>(I - 1) * static_cast<double>(H));
    float V = static_cast<float>(2.0 * static_cast<double>(F(X)));
    if (I == 1) {
      V = static_cast<float>(static_cast<double>(V) * 0.5);
    }
    if (I == LAST) {
      V = static_cast<float>(static_cast<double>(V) * 0.5);
    }
    T = static_cast<float>(static_cast<double>(T) + static_cast<double>(V));
  }

  S = static_cast<float>(static_cast<double>(H) * static_cast<double>(T) * 0.5);
}

} // namespace kalvo
