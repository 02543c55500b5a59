#include "model/plant.h"

namespace kalvo {

namespace {

const double MSO2 = 64.0; // molar mass of SO2 [g/mol], as the conversion balance takes it

/// Molar volume of a gas at 0 C and 101.325 kPa [m3/kmol]: 22.41 with the gas constant RGAS.
float molarVolume(const Model &M) {
  const double TK0 = 273.15f; // 0 C in K
  const double PN = 101.325f; // normal pressure [kPa]
  return static_cast<float>(static_cast<double>(M.RGAS) * TK0 / PN);
}

} // namespace

void plantFlows(const Run &R, const GasState &G, float FLOW, float SR, float XTOT, float RHOIN,
                PlantFlows &P) {
  const Model &M = R.M;
  const DriverLocals &L = R.L;
  const double TK0 = 273.15f; // 0 C in K
  const float VM = molarVolume(M);
  const float NIN = static_cast<float>(static_cast<double>(FLOW) / VM);             // wet gas in [kmol/h]
  const float NSO2 = static_cast<float>(static_cast<double>(NIN) * M.YSO2);         // SO2 in [kmol/h]
  const float NDRY = static_cast<float>(static_cast<double>(NIN) * (1.0 - G.YWIN)); // dry gas [kmol/h]
  // The outgoing gas: the dry gas with the water of the gas state (the SO2 removed is left in it,
  // as the gas state leaves it).
  const float NOUT = static_cast<float>(static_cast<double>(NDRY) / (1.0 - G.YWOUT / 100.0)); // [kmol/h]
  P.SO2IN = static_cast<float>(NSO2 * MSO2);
  P.SO2REM = static_cast<float>(static_cast<double>(P.SO2IN) * XTOT);
  const double left = static_cast<double>(NSO2) * (1.0 - XTOT); // SO2 leaving with the gas [kmol/h]
  P.SO2OUT = static_cast<float>(left / NOUT * 1.0E6);
  P.SO2MG = static_cast<float>(left * MSO2 * 1.0E6 / (static_cast<double>(NDRY) * VM));
  // Ca total / inlet S: the fresh lime per SO2 of the inlet gas.
  P.LIME = static_cast<float>(static_cast<double>(SR) * NSO2 * M.MCAOH2);
  P.ABSORB = static_cast<float>(static_cast<double>(P.LIME) / L.WCAOH2);
  P.INERT = static_cast<float>(static_cast<double>(P.ABSORB) - P.LIME);
  // u(t=0) and u(tw) are kg water per kg Ca(OH)2: the slurry holds U0, the product keeps UTW.
  P.SLWAT = static_cast<float>(static_cast<double>(M.U0) * P.LIME);
  P.EVAP = static_cast<float>((static_cast<double>(M.U0) - M.UTW) * P.LIME);
  P.SLURRY = static_cast<float>(static_cast<double>(P.ABSORB) + P.SLWAT);
  P.SLURVOL = static_cast<float>(static_cast<double>(P.SLURRY) / RHOIN);
  // The product: the absorbent, plus per SO2 taken up its mass less the water the lime gives off
  // (Ca(OH)2 + SO2 -> CaSO3 + H2O), plus the moisture u(tw) it keeps.
  const double DRYPROD = P.ABSORB + P.SO2REM * (MSO2 - M.MH2O) / MSO2;
  P.PRODUCT = static_cast<float>(DRYPROD + static_cast<double>(M.UTW) * P.LIME);
  // FRECIR of the reactor powder is recirculated: FRECIR / (1 - FRECIR) of the powder that leaves.
  P.RECIRC = static_cast<float>(static_cast<double>(M.FRECIR) / (1.0 - M.FRECIR) * DRYPROD);
  P.GASOUT = static_cast<float>(static_cast<double>(NOUT) * VM);
  P.GASOUTA = static_cast<float>(static_cast<double>(NOUT) * M.RGAS * (M.TGOUT + TK0) / L.PTOT);
}

void emission(const Run &R, const GasState &G, float XTOT, float O2, float O2REF, Emission &E) {
  const Model &M = R.M;
  const float VM = molarVolume(M); // [m3/kmol]
  // Per kmol of inlet wet gas: YSO2 (1 - XTOT) kmol of SO2 leave in 1 - YWIN kmol of dry gas.
  E.SO2DRY =
      static_cast<float>(static_cast<double>(M.YSO2) * (1.0 - XTOT) * MSO2 * 1.0E6 / ((1.0 - G.YWIN) * VM));
  E.SO2REF = static_cast<float>(static_cast<double>(E.SO2DRY) * (21.0 - O2REF) / (21.0 - O2));
}

double wetFromDry(double X, float H2O) {
  const float YWIN = static_cast<float>(H2O / 100.0); // [mol/mol], as the gas state takes it
  return X * (1.0 - YWIN);
}

float so2FromMass(const Run &R, double CMG, float H2O, bool DRY) {
  const float VM = molarVolume(R.M); // [m3/kmol]
  // mg/Nm3 times Nm3/kmol is mg of SO2 per kmol of gas; per MSO2 kg/kmol, millionths of a mole per mole.
  const double PPM = CMG * VM / MSO2;
  return static_cast<float>(DRY ? wetFromDry(PPM, H2O) : PPM);
}

} // namespace kalvo
