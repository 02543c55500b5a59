#include "sorption/sorpt.h"

#include <algorithm>
#include <cmath>

namespace kalvo {

namespace {

/// On strictly increasing X(1..N): the first k >= 1 (0-based) with XV < X[k], N - 1 when there is
/// none, as the linear scan finds it. The search starts where XV would lie if the points were
/// evenly spaced and gallops from there, so a lookup costs about the same on a curve of 5 points
/// as on one of 500.
int firstAbove(const float *X, int N, float XV) {
  if (XV < X[1])
    return 1;
  if (!(XV < X[N - 1])) // above the last point, or not a number
    return N - 1;
  // Here N >= 3 and X[1] <= XV < X[N - 1]: the answer lies in 2..N-1.
  const double at = (static_cast<double>(XV) - X[1]) / (static_cast<double>(X[N - 1]) - X[1]) * (N - 2);
  int guess = std::clamp(1 + static_cast<int>(at), 2, N - 1);
  int lo, hi; // the answer lies in (lo, hi]: X[lo] <= XV < X[hi]
  if (XV < X[guess]) {
    hi = guess;
    int step = 1;
    lo = hi - 1;
    while (lo > 1 && XV < X[lo]) {
      hi = lo;
      step *= 2;
      lo = std::max(1, hi - step);
    }
  } else {
    lo = guess;
    int step = 1;
    hi = lo + 1;
    while (!(XV < X[hi])) {
      lo = hi;
      step *= 2;
      hi = std::min(N - 1, lo + step);
    }
  }
  return static_cast<int>(std::upper_bound(X + lo + 1, X + hi, XV) - X);
}

} // namespace

void LINTER(const float *X, const float *Y, int N, float XV, float &YV, int &IER, bool increasing) {
  IER = N < 2 ? 1 : 0;
  if (N < 2)
    return;
  int U = N - 1; // 0-based upper index of the interval used
  if (increasing) {
    U = firstAbove(X, N, XV);
    U = std::min(U, N - 1);
  } else {
    for (int k = 1; k < N; ++k) {
      if (X[k] <= X[k - 1])
        IER = 4;
      if (XV < X[k]) {
        U = k;
        break;
      }
    }
  }
  const int L = U - 1;
  YV = static_cast<float>(Y[L] + (static_cast<double>(Y[U]) - Y[L]) / (static_cast<double>(X[U]) - X[L]) *
                                     (static_cast<double>(XV) - X[L]));
  if (XV > X[N - 1])
    IER = 3;
  else if (XV < X[0])
    IER = 2;
}

void SORPT(Model &M, float &U, float &UREF, float &PHI) {
  M.U0 = UREF;
  const float ULAST = M.UDES[static_cast<size_t>(M.NDES - 1)];
  const float PLAST = M.PHIDES[static_cast<size_t>(M.NDES - 1)];
  if (U <= ULAST) {
    int IER = 0;
    LINTER(M.UDES.data(), M.PHIDES.data(), M.NDES, U, M.PHI0, IER, true);
  } else {
    // Power law above the last point: PLAST at ULAST, rising towards 1 as U grows.
    M.PHI0 = static_cast<float>(std::pow(static_cast<double>(PLAST), static_cast<double>(ULAST) / U));
  }
  // Correction for the initial moisture content, exponent limited to -50..50.
  float E = static_cast<float>((static_cast<double>(M.U0) - ULAST) / U);
  E = std::clamp(E, -50.0f, 50.0f);
  const float FAC = static_cast<float>(std::pow(static_cast<double>(M.CDES), static_cast<double>(E)));
  // The product is tested as it is stored: a product just below 1 may round up to 1 as a float.
  const float PROD = static_cast<float>(static_cast<double>(M.PHI0) * FAC);
  if (PROD < 1.0f)
    PHI = PROD;
  else
    PHI = static_cast<float>(static_cast<double>(0.999999f) / M.PHI0 * M.PHI0); // kept below 1
}

} // namespace kalvo
