#include "model/drying.h"

#include <cmath>

#include "model/hygro.h"
#include "numerics/bolzan.h"
#include "sorption/sorpt.h"

namespace kalvo {

bool resetRecirculation(Model &M) {
  if (M.FRECIR >= 1.0f || M.FRECIR < 0.0f) {
    M.FRECIR = 0.0f;
    return true;
  }
  return false;
}

void computeDrying(Run &R, DryingResult &D) {
  Model &M = R.M;
  DriverLocals &L = R.L;
  if (L.NONHYG == 0) {
    // u(tw) depends on U0 through the curve correction, U0 on u(tw) through the heat balance:
    // iterate from the last moisture content of the curve until U0 changes by less than 1.0E-4.
    // Bounded: a zero stoichiometric ratio never settles, and some curves alternate for ever.
    // The curve has at least two points: the file reader refuses shorter ones.
    M.U0 = M.UDES[static_cast<size_t>(M.NDES - 1)];
    D.settled = false;
    for (int pass = 1; pass <= MAXPASS; ++pass) {
      int IER = 0;
      UFINAL(M, M.UTW, IER);
      if (IER == -1)
        R.N.add({Note::MoistureSearch, IER, UMIN, UMAX, M.UTW});
      float unew = 0.0f;
      UINIT(M, unew);
      if (std::fabs(static_cast<double>(M.U0) - unew) < static_cast<double>(1.0E-4f)) {
        D.settled = true;
        break; // U0 stays the value of this pass; unew is discarded
      }
      if (pass < MAXPASS)
        M.U0 = unew;
    }
  } else {
    M.UTW = 0.0f;
    UINIT(M, M.U0);
  }
  DRDEN0(M.RHOW, M.RHOABS, M.U0, M.RHOSL);
  // Cube root of final over initial droplet volume; the exponent is the float of 0.333333.
  M.YSHRINK = static_cast<float>(std::pow(1.0 + static_cast<double>(M.RHOSL) / M.RHOW *
                                                    ((static_cast<double>(M.UTW) - M.U0) / (M.U0 + 1.0)),
                                          static_cast<double>(0.333333f)));
  if (L.NONHYG == 0)
    BERYOH(M, M.YHYG);
  const double y = M.YSHRINK;
  D.YNONH = static_cast<float>((y * y + (y + 1.0)) * 2.0 / ((y + 1.0) * 3.0));
  L.RLIME = static_cast<float>((static_cast<double>(M.RHOSL) / M.RHOW - 1.0) /
                               (1.0 - static_cast<double>(M.RHOSL) / M.RHOABS));
  L.RABS = static_cast<float>(static_cast<double>(L.RLIME) / L.WCAOH2);
  D.RHOIN = static_cast<float>((L.RABS + 1.0) / (1.0 / M.RHOW + static_cast<double>(L.RABS) / M.RHOABS));
  const double solids = L.RABS + 1.0; // kg slurry per kg water
  D.LIME = static_cast<float>(L.RLIME / solids * 100.0);
  D.LIMEINERT = static_cast<float>(L.RABS / solids * 100.0);
  D.UTWABS = static_cast<float>(static_cast<double>(L.WCAOH2) * M.UTW);
  D.U0ABS = static_cast<float>(static_cast<double>(L.WCAOH2) * M.U0);
  if (L.NONHYG == 0)
    BERF(M, M.FCORR);
}

void UINIT(Model &M, float &u) {
  const double num = (static_cast<double>(M.TGIN) - M.TGOUT) * M.CPGIN * M.AMGIN;
  const double den = static_cast<double>(M.SRTOT) * M.HEVAP * M.YSO2 * M.MCAOH2;
  u = static_cast<float>(num / den + M.UTW);
}

void UFINAL(Model &M, float &u, int &IER) {
  const float A = UMIN, B = UMAX;
  int N = 200;
  auto F = [&M](float &x) { return FUNC3(M, x); };
  BOLZAN(A, B, u, N, M.TOLU, IER, F);
}

float FUNC3(Model &M, float &u) {
  const double TK0 = 273.15f; // 0 C in K
  const float T_wb = static_cast<float>(M.TWB + TK0);
  const float T_s = static_cast<float>(M.TSFIN + TK0);
  // Clausius-Clapeyron: saturation pressure at the wet bulb over that at the surface temperature.
  const float AEQ = static_cast<float>(
      std::exp(-(static_cast<double>(M.MH2O) * M.HEVAP * (static_cast<double>(T_s) - T_wb)) /
               (static_cast<double>(M.RGAS) * T_wb * T_s)));
  float a_w = 0.0f;
  SORPT(M, u, M.U0, a_w);
  return static_cast<float>(static_cast<double>(AEQ) - a_w);
}

void DRDEN0(const float &rw, const float &ra, const float &u, float &rho) {
  rho = static_cast<float>((u + 1.0) / (static_cast<double>(rw) / ra + u) * rw);
}

} // namespace kalvo
