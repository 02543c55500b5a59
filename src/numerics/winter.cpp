// Panel rule exact for hyperbolic integrands a + b/(1 + c t), with the Simpson panel mean where the
// hyperbolic fit is unsafe.

#include "numerics/quadrature.h"

#include <cmath>

namespace kalvo {

/// Integral of F from A to B over N equal panels, each integrated by the hyperbola through its end and
/// midpoint values, or by Simpson's panel formula when the data are flat, nearly linear or not monotone.
///   S : out, the integral [units of F times units of its argument]
///   A : lower limit, B : upper limit [units of F's argument]
///   N : the number of panels, used as given
///   F : the integrand, evaluated 2N + 1 times: at A, then at the right end and midpoint of each panel
/// A count of 0 divides by zero (IEEE: S is NaN); a negative count runs no panel and gives 0, after the
/// one evaluation at A.
void WINTER(float &S, const float &A, const float &B, const int &N, RealFunction F) {
  // smallest first difference, and smallest ratio of differences, the hyperbolic fit accepts
  constexpr float DMIN = 1.0E-10f;
  // |ln R| at or below which the panel data count as linear
  constexpr float LMIN = 0.1f;

  S = 0.0f;
  float XL = A;
  const float H = static_cast<float>((static_cast<double>(B) - static_cast<double>(A)) / N);

  float F0 = F(XL);

  // 64-bit index so that the loop cannot overflow at the largest count.
  for (long long I = 1; I <= N; ++I) {
    const float FL = F0;
    // Right end formed afresh from the index, never by running addition of H.
    float XR = static_cast<float>(static_cast<double>(A) + static_cast<double>(I) * static_cast<double>(H));
    float XM = static_cast<float>((static_cast<double>(XL) + static_cast<double>(XR)) / 2.0);
    F0 = F(XR); // right end first; it is also the next panel's left value
    const float F1 = F(XM);
    const float F2 = F0;

    // The three tests of the panel, as the rule states them: each sends its panel to Simpson's mean
    // only when it holds, so a difference, ratio or logarithm that is not a number fails all three
    // and takes the hyperbolic formula, whose mean is then not a number either.
    float P = 0.0f;
    bool SIMPS = false;
    const float D = static_cast<float>(static_cast<double>(F1) - static_cast<double>(FL));
    if (std::fabs(static_cast<double>(D)) <= static_cast<double>(DMIN)) {
      SIMPS = true;
    } else {
      const float R =
          static_cast<float>((static_cast<double>(F2) - static_cast<double>(F1)) / static_cast<double>(D));
      if (static_cast<double>(R) <= static_cast<double>(DMIN)) {
        SIMPS = true;
      } else {
        const float L = static_cast<float>(std::log(static_cast<double>(R)));
        if (std::fabs(static_cast<double>(L)) <= static_cast<double>(LMIN)) {
          SIMPS = true;
        } else {
          const double RD = static_cast<double>(R);
          const float C = static_cast<float>(static_cast<double>(L) * (RD + 1.0) / (RD - 1.0));
          const double CD = static_cast<double>(C);
          P = static_cast<float>((static_cast<double>(FL) * RD - CD * static_cast<double>(F1) +
                                  (CD - 1.0) * static_cast<double>(F2)) /
                                 (RD - 1.0));
        }
      }
    }
    if (SIMPS) {
      P = static_cast<float>(
          (4.0 * static_cast<double>(F1) + static_cast<double>(FL) + static_cast<double>(F2)) / 6.0);
    }

    S = static_cast<float>(static_cast<double>(P) + static_cast<double>(S));
    XL = XR;
  }

  S = static_cast<float>(static_cast<double>(H) * static_cast<double>(S));
}

} // namespace kalvo
