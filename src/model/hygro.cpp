#include "model/hygro.h"

#include <cmath>

#include "model/drying.h"
#include "numerics/quadrature.h"
#include "sorption/sorpt.h"

namespace kalvo {

namespace {

/// Integral of F from UTW to U0 with the rule METH selects (1 Simpson, 2 trapezoid, 3 Winter).
/// Any other method runs no rule and leaves S as it was. The rule gets a copy of NSUB.
template <class Integrand> void integrate(Model &M, Integrand &F, float &S) {
  int n = M.NSUB;
  switch (M.METH) {
  case 1:
    SMPSON(S, M.UTW, M.U0, n, F);
    break;
  case 2:
    EINT(M.UTW, M.U0, n, S, F);
    break;
  case 3:
    WINTER(S, M.UTW, M.U0, n, F);
    break;
  default:
    break;
  }
}

} // namespace

void TYTA(Model &M, float &u, float &t) {
  float a_w = 0.0f;
  float UREF = M.U0;
  SORPT(M, u, UREF, a_w);
  const float T_wb = static_cast<float>(M.TWB + static_cast<double>(273.15f));
  const float q = static_cast<float>(static_cast<double>(M.MH2O) * M.HEVAP);
  const float c = static_cast<float>(static_cast<double>(T_wb) * M.RGAS / q);
  // Clausius-Clapeyron solved for the temperature at which a surface of relative humidity a_w
  // holds the vapour pressure of the gas at its wet bulb.
  t = static_cast<float>(T_wb / (std::log(static_cast<double>(a_w)) * c + 1.0) -
                         static_cast<double>(273.15f));
}

float FUN(Model &M, float &u) {
  DRDEN0(M.RHOW, M.RHOABS, M.U0, M.RHOSL);
  return static_cast<float>(
      std::pow(1.0 + static_cast<double>(M.RHOSL) / M.RHOW * ((static_cast<double>(u) - M.U0) / (M.U0 + 1.0)),
               static_cast<double>(0.333333f)));
}

float FUNC1(Model &M, float &u) {
  float Ts = 0.0f;
  TYTA(M, u, Ts);
  return static_cast<float>(1.0 / (static_cast<double>(M.TGOUT) - Ts));
}

float FUNC2(Model &M, float &u) {
  const float f1 = FUNC1(M, u);
  return static_cast<float>(static_cast<double>(f1) / FUN(M, u));
}

void BERYOH(Model &M, float &y) {
  auto F1 = [&M](float &u) { return FUNC1(M, u); };
  integrate(M, F1, M.YNUM);
  BERE(M, M.EDRY);
  M.YHYG = static_cast<float>(static_cast<double>(M.YNUM) / M.EDRY);
  y = M.YHYG;
  const double ys = M.YSHRINK;
  M.HCORR =
      static_cast<float>(static_cast<double>(M.YHYG) * 3.0 * (ys + 1.0) / ((ys * ys + (ys + 1.0)) * 2.0));
}

void BERE(Model &M, float &e) {
  auto F2 = [&M](float &u) { return FUNC2(M, u); };
  integrate(M, F2, e);
}

void BERF(Model &M, float &f) {
  const double ys = M.YSHRINK;
  const double num = static_cast<double>(M.RHOW) * 3.0 * (M.U0 + 1.0) * (1.0 - ys * ys);
  const double den = (static_cast<double>(M.TGOUT) - M.TWB) * (static_cast<double>(M.RHOSL) * 2.0) * M.EDRY;
  M.FCORR = static_cast<float>(num / den);
  f = M.FCORR;
}

} // namespace kalvo
