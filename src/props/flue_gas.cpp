#include "props/flue_gas.h"

#include "numerics/bolzan.h"
#include "props/water_steam.h"

namespace kalvo {

void computeGasState(Run &R, float &YWIN, GasState &G) {
  Model &M = R.M;
  DriverLocals &L = R.L;
  const double TK0 = 273.15f; // 0 C in K
  M.YSO2 = static_cast<float>(M.YSO2 / 1000000.0);
  YWIN = static_cast<float>(YWIN / 100.0);
  G.YWIN = YWIN;
  G.XIN = static_cast<float>(static_cast<double>(M.MH2O) / L.AMGAS * YWIN / (1.0 - YWIN));
  // 1.89 kJ/(kg C): specific heat of water vapour. Both averages are by mass.
  M.CPGIN = static_cast<float>((L.CPGAS + static_cast<double>(1.89f) * G.XIN) / (1.0 + G.XIN));
  M.AMGIN = static_cast<float>((L.AMGAS + static_cast<double>(G.XIN) * M.MH2O) / (1.0 + G.XIN));
  // Heat given up by 1 kg of inlet wet gas [kJ/kg]; it evaporates Q / HEVAP kg of water.
  const float Q = static_cast<float>((static_cast<double>(M.TGIN) - M.TGOUT) * M.CPGIN);
  G.AMGOUT = static_cast<float>((static_cast<double>(Q) + M.HEVAP) * M.AMGIN /
                                (static_cast<double>(M.AMGIN) / M.MH2O * Q + M.HEVAP));
  G.RHOGIN = static_cast<float>(static_cast<double>(M.AMGIN) * L.PTOT / M.RGAS / (M.TGIN + TK0));
  M.RHOGOUT = static_cast<float>(static_cast<double>(G.AMGOUT) * L.PTOT / M.RGAS / (M.TGOUT + TK0));
  G.XOUT = static_cast<float>((1.0 + G.XIN) * (1.0 - static_cast<double>(G.AMGOUT) / M.AMGIN) /
                                  (static_cast<double>(G.AMGOUT) / M.MH2O - 1.0) +
                              G.XIN);
  G.YWOUT = static_cast<float>(G.XOUT / (1.0 + G.XOUT) * 100.0 / M.MH2O * G.AMGOUT);
  float FPS = 1.0f;
  int IER = 0;
  float TL = 0.0f, TU = 0.0f;
  IXTTX(R.B99, M.TGOUT, M.TWB, G.XOUT, G.XEXC, L.PTOT, FPS, L.AMGAS, L.CPGAS, IER, TL, TU);
  if (IER == -1)
    R.N.add({Note::WetBulbSearch, IER, TL, TU, M.TWB});
  G.PWOUT = static_cast<float>(G.XOUT / (static_cast<double>(M.MH2O) / L.AMGAS + G.XOUT) * L.PTOT);
  // A completely dry gas (PWOUT = 0) gets TDEW = TM(0) = -230 C, the limit of the saturation
  // formula, as does the lower end of its wet-bulb bracket: the stage prints it and goes on.
  L.TDEW = TM(G.PWOUT);
  G.RHUM = static_cast<float>(static_cast<double>(G.PWOUT) / PM(M.TGOUT) * 100.0);
}

void IXTTX(Fun99 &B, float &TG, float &TWET, float &XG, float &XEXC, float &PT, float &FPS, float &AMD,
           float &CPD, int &IER, float &TL, float &TU) {
  const double MW = 18.02f; // molar mass of water [g/mol]
  B.TG9 = TG;
  B.FPS9 = FPS;
  B.AMD9 = AMD;
  B.CPD9 = CPD;
  B.XG9 = XG;
  B.PT9 = PT;
  XEXC = 0.0f;
  IER = 0;
  const float PS = PM(TG);
  float XS = 1.0E10f; // saturation humidity; "unbounded" when PS reaches the total pressure
  if (PT > PS)
    XS = static_cast<float>(MW / AMD * PS / (static_cast<double>(PT) - PS));
  if (XG > XS) {
    TWET = TG;
    XEXC = static_cast<float>(static_cast<double>(XG) - XS);
    return;
  }
  // Bracket: from the dew point of the gas up to the boiling point just below the total pressure.
  const float PW = static_cast<float>(static_cast<double>(XG) * PT / (MW / AMD + XG));
  TL = TM(PW);
  TU = TM(static_cast<float>(static_cast<double>(0.99999f) * PT));
  int N = 200;
  const float EPS = 1.0E-4f;
  auto F = [&B](float &T) { return FUNC99(B, T); };
  BOLZAN(TL, TU, TWET, N, EPS, IER, F);
}

float FUNC99(Fun99 &B, float &TWET) {
  float XW = 0.0f;
  IXTTTV(B.TG9, TWET, XW, B.XEX9, B.PT9, B.FPS9, B.AMD9, B.CPD9);
  return static_cast<float>(static_cast<double>(B.XG9) - XW);
}

void IXTTTV(float &TG, float &TWET, float &XW, float &XEX, float &PT, float &FPS, float &AMD, float &CPD) {
  const double MW = 18.02f; // molar mass of water [g/mol]
  const float PS = static_cast<float>(static_cast<double>(PM(TWET)) * FPS);
  const float XSW = static_cast<float>(MW / AMD * PS / (static_cast<double>(PT) - PS));
  // Enthalpies [kJ/kg] of water vapour, HV(t) = 2500.09 + 1.887 t, and liquid, HL(t) = 4.19 t.
  const double HV0 = 2500.09f, CPV = 1.887f, CPL = 4.19f;
  const double HVwet = HV0 + CPV * TWET, HLwet = CPL * TWET, HVgas = HV0 + CPV * TG;
  const float XC = static_cast<float>(
      (static_cast<double>(CPD) * TWET - static_cast<double>(CPD) * TG + XSW * (HVwet - HLwet)) /
      (HVgas - HLwet));
  if (XC > XSW) {
    XEX = static_cast<float>(static_cast<double>(XC) - XSW);
    XW = XSW;
  } else {
    XW = XC;
  }
}

} // namespace kalvo
