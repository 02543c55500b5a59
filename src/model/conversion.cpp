/*
 * Finds the lime's conversion in the reactor from the spray dryer's state in Model. ETADI gives
 * the SO2-diffusion limit, and TORKT with dissolutionFactor gives G for one droplet. ETAGIV then
 * searches FUNC4 for its root between 0 and ETAD. ETAGIV reads M.BPAR and M.TETA, and in this file
 * only ETADI sets them, so diffusionLimit must run before either totalConversion call.
 * reactorSlurry then turns the conversion into stoichiometric ratios and slurry fractions.
 */
#include "model/conversion.h"

#include <cmath>

#include "numerics/bolzan.h"

namespace kalvo {

void ETADI(Model &M, float &x) {
  // XNU stands in numerator and denominator and cancels in exact arithmetic.
  const double num = static_cast<double>(M.CPGIN) * M.RHOGOUT * M.DIFF * M.HEVAP * M.XNU;
  const double den =
      ((static_cast<double>(M.TGIN) - M.TGOUT) * M.CPGIN + M.HEVAP) * M.XKFILM * static_cast<double>(M.XNU);
  M.BPAR = static_cast<float>(num / den);
  // Gas cooling over the outlet's margin above the wet bulb, e.g. TGIN 150, TGOUT 70, TWB 50 gives
  // 80 / 20 = 4.
  M.TETA =
      static_cast<float>((static_cast<double>(M.TGIN) - M.TGOUT) / (static_cast<double>(M.TGOUT) - M.TWB));
  const double hbt = static_cast<double>(M.HCORR) * M.BPAR * M.TETA;
  // With HCORR = FCORR = 1, BPAR 0.5 and TETA 4, hbt = 2 and x = 2 / 3.
  x = static_cast<float>(hbt / (M.FCORR + hbt));
}

void TORKT(Model &M, float &t, float &d) {
  const double ys = M.YSHRINK;
  const double num = static_cast<double>(M.HEVAP) * M.RHOW * (1.0 - ys * ys) * (static_cast<double>(d) * d);
  const double den = (static_cast<double>(M.TGOUT) - M.TWB) * (static_cast<double>(M.XKFILM) * 4.0 * M.XNU) *
                     static_cast<double>(M.FCORR);
  t = static_cast<float>(num / den);
}

void ETAREK(Model &M, float &d, float &b, float &x, int &IER) {
  float t = 0.0f;
  TORKT(M, t, d);
  // FUNC4 divides x by GDISS, so it must be set before the search.
  M.GDISS = dissolutionFactor(M, t);
  ETAGIV(M, d, b, x, IER);
}

float dissolutionFactor(const Model &M, float t) {
  // Example: RATEK t = 4 gives 9^-0.5 = 1/3, so G = 2/3.
  return static_cast<float>(1.0 - std::pow(static_cast<double>(M.RATEK) * 2.0 * t + 1.0, -0.5));
}

void ETAGIV(Model &M, float &d, float &b, float &x, int &IER) {
  M.DROPD = d;
  M.BREAC = b;
  const double hbt = static_cast<double>(M.HCORR) * M.BPAR * M.TETA;
  // ETAD uses the same formula as ETADI and is the upper end of the search, so FUNC4's z falls
  // from 1 at x = 0 to 0 at x = ETAD.
  M.ETAD = static_cast<float>(hbt / (M.FCORR + hbt));
  const float A = 0.0f;
  int N = 200;
  auto F = [&M](float &xv) { return FUNC4(M, xv); };
  BOLZAN(A, M.ETAD, x, N, M.TOLETA, IER, F);
}

float FUNC4(Model &M, float &x) {
  // Example: SRTOT 1.5, FRECIR 0.5, x 0.8 gives (1.5 - 0.4) / 0.5 = 2.2.
  M.SRREAC = static_cast<float>((static_cast<double>(M.SRTOT) - static_cast<double>(M.FRECIR) * x) /
                                (1.0 - M.FRECIR));
  const float z = static_cast<float>(1.0 - static_cast<double>(x) / M.ETAD);
  const double xg = static_cast<double>(x) / M.GDISS;
  double value;
  if (z <= 1.0E-5f) // within 1.0E-5 of the diffusion limit: a large negative value
    value = M.SRREAC - (xg + 1000000.0);
  else if (M.BREAC <= 1.0E-6f) // (1 - 1/b) would blow up: -1000000 in its place
    value = M.SRREAC - (xg - 1000000.0 * std::log(static_cast<double>(z)));
  else
    value = M.SRREAC - (xg + (1.0 - 1.0 / M.BREAC) * std::log(static_cast<double>(z)));
  return static_cast<float>(value);
}

void diffusionLimit(Model &M, DiffusionLimit &D) {
  ETADI(M, D.XDIFF);
  D.PCTDIFF = static_cast<float>(D.XDIFF * 100.0);
  const double tb = static_cast<double>(M.TETA) * M.BPAR;
  // Same formula as ETADI with H = F = 1: tb = 2 gives 66.7 per cent.
  D.PCTNONH = static_cast<float>(tb * 100.0 / (tb + 1.0));
}

namespace {

/// The ratios and the reactor slurry once the total conversion S.XTOT is found.
void reactorSlurry(Run &R, ReactorSlurry &S);

} // namespace

void totalConversion(Run &R, float &DIA0, float &BSORB, ReactorSlurry &S) {
  int IER = 0;
  ETAREK(R.M, DIA0, BSORB, S.XTOT, IER);
  // The search's status and bracket are noted, but the slurry is still computed from whatever XTOT
  // it left.
  if (IER == -1)
    R.N.add({Note::ConversionSearch, IER, 0.0f, R.M.ETAD, S.XTOT});
  reactorSlurry(R, S);
}

void totalConversionMixed(Run &R, float GMIX, float &DMAX, float &BSORB, ReactorSlurry &S) {
  int IER = 0;
  // GMIX takes the place of the drying-time G that ETAREK would compute.
  R.M.GDISS = GMIX;
  ETAGIV(R.M, DMAX, BSORB, S.XTOT, IER);
  if (IER == -1)
    R.N.add({Note::ConversionSearch, IER, 0.0f, R.M.ETAD, S.XTOT});
  reactorSlurry(R, S);
}

namespace {

void reactorSlurry(Run &R, ReactorSlurry &S) {
  Model &M = R.M;
  const DriverLocals &L = R.L;
  const float XTOT = S.XTOT;
  S.PCTTOT = static_cast<float>(XTOT * 100.0);
  // Recomputed at XTOT itself, since the search leaves SRREAC at its last trial x.
  M.SRREAC = static_cast<float>((static_cast<double>(M.SRTOT) - static_cast<double>(XTOT) * M.FRECIR) /
                                (1.0 - M.FRECIR));
  // Per kg water of the inlet slurry. (64 - MH2O) / MCAOH2: mass gained per mass of Ca(OH)2 that
  // takes up SO2 (64 g/mol) and gives off water; p = FRECIR / (1 - FRECIR) recirculated per fresh.
  const double p = static_cast<double>(M.FRECIR) / (1.0 - M.FRECIR);
  const float RLPROD = static_cast<float>((((64.0 - M.MH2O) / M.MCAOH2 * XTOT / M.SRTOT + 1.0) * p + 1.0) *
                                          static_cast<double>(L.RLIME));
  const float RREC = static_cast<float>((1.0 - L.WCAOH2) * L.RABS * M.FRECIR / (1.0 - M.FRECIR) +
                                        (static_cast<double>(RLPROD) - L.RLIME));
  // RREC and RABS are kg per kg water, so RSLUR adds the 1 kg of water.
  const float RSOL = static_cast<float>(static_cast<double>(RREC) + L.RABS);
  const float RSLUR = static_cast<float>(RSOL + 1.0);
  // Mass over the summed volumes of water, recirculated product and absorbent.
  S.RHORE = static_cast<float>(RSLUR / (1.0 / M.RHOW + (static_cast<double>(RREC) / L.RHOPR +
                                                        static_cast<double>(L.RABS) / M.RHOABS)));
  S.SRRCV = static_cast<float>(static_cast<double>(M.SRREAC) / XTOT);
  M.SRTOT = static_cast<float>(static_cast<double>(M.SRTOT) / XTOT);
  S.LIME = static_cast<float>(static_cast<double>(S.SRRCV) / M.SRTOT * L.RLIME / RSLUR * 100.0);
  S.LIMEPROD = static_cast<float>(static_cast<double>(RLPROD) / RSLUR * 100.0);
  S.LIMEPRODI = static_cast<float>(static_cast<double>(RSOL) / RSLUR * 100.0);
}

} // namespace

} // namespace kalvo
