/*
 * Computes one operating point from answers given all at once. computeGasPoint resets R and P,
 * then applies in turn the start-up defaults, any given physical data, the derived defaults and
 * the curve, before computing the gas state and the dew-point test. computeOperatingPoint
 * continues only above the dew point, through recirculation, drying, diffusion limit, drying time
 * and conversion.
 */
#include "driver/operating_point.h"

#include "driver/answers.h"
#include "sorption/curve_file.h"

namespace kalvo {

bool computeGasPoint(const PointAnswers &A, Run &R, PointReport &P, std::string &why) {
  R = Run{};
  P = PointReport{};
  Model &M = R.M;
  DriverLocals &L = R.L;
  setStartupDefaults(R);
  M.TGIN = A.TGIN;
  M.TGOUT = A.TGOUT;
  if (A.physicalData) {
    M.RHOW = A.RHOW;
    L.RHOPR = A.RHOPR;
    L.AMPR = A.AMPR;
    M.RHOABS = A.RHOABS;
    L.WCAOH2 = weightFraction(A.WCAOH2PCT);
    L.AMGAS = A.AMGAS;
    L.CPGAS = A.CPGAS;
    M.DIFF = A.DIFF;
    M.XNU = A.XNU;
    M.RATEK = A.RATEK;
    L.PTOT = A.PTOT;
  }
  // This runs after TGOUT is set, because the derived defaults come from M.TGOUT, and before the
  // answered conductivity and heat of evaporation, which replace them.
  derivedDefaults(M);
  if (A.physicalData) {
    M.XKFILM = storedConductivity(A.XKFILMW.value_or(shownConductivity(M.XKFILM)));
    M.HEVAP = A.HEVAP.value_or(M.HEVAP);
  }
  nonHygroscopicDefaults(M, L);
  if (!A.DATFIL.empty()) {
    M.TSFIN = A.TSFIN.value_or(M.TSFIN);
    limitSurfaceTemperature(M, L);
    M.METH = A.METH;
    M.NSUB = A.NSUB;
    L.NONHYG = 0;
    if (A.curve != nullptr) {
      M.NDES = A.curve->NDES;
      M.CDES = A.curve->CDES;
      M.UDES = A.curve->UDES;
      M.PHIDES = A.curve->PHIDES;
    } else if (!readCurveFile(A.DATFIL, M, why)) {
      return false;
    }
  }
  float YWIN = A.H2O;
  M.YSO2 = A.SO2;
  computeGasState(R, YWIN, P.G);
  P.belowDewPoint = belowDewPoint(R);
  return true;
}

bool computeOperatingPoint(const PointAnswers &A, Run &R, PointReport &P, std::string &why) {
  if (!computeGasPoint(A, R, P, why))
    return false;
  // Below the dew point nothing further is computed, yet the point still returns true.
  if (P.belowDewPoint)
    return true;
  Model &M = R.M;
  M.SRTOT = A.SRTOT;
  M.FRECIR = A.FRECIR;
  P.recirculationReset = resetRecirculation(M);
  computeDrying(R, P.D);
  diffusionLimit(M, P.X);
  float DIA0 = micrometresToMetres(A.DIAM);
  TORKT(M, P.TDRY, DIA0);
  float BSORB = A.BSORB;
  totalConversion(R, DIA0, BSORB, P.S);
  return true;
}

} // namespace kalvo
