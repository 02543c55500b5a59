#include "driver/model_state.h"

#include "props/water_steam.h"

namespace kalvo {

void setStartupDefaults(Run &R) {
  Model &M = R.M;
  DriverLocals &L = R.L;
  M.TOLU = 1.0E-6f;   // tolerance of the root search for u(tw)
  L.WCAOH2 = 0.94f;   // weight fraction of Ca(OH)2 in the dry absorbent
  M.RGAS = 8.314f;    // gas constant, kJ/(kmol K)
  L.AMPR = 118.0f;    // molar mass of the reaction product, g/mol
  M.TOLETA = 1.0E-8f; // tolerance of the root search of the conversion
  L.AMGAS = 29.0f;    // molar mass of the dry gas, g/mol
  L.CPGAS = 1.0f;     // specific heat of the dry gas, kJ/(kg C)
  M.MH2O = 18.02f;    // molar mass of water, g/mol
  M.MCAOH2 = 74.09f;  // molar mass of Ca(OH)2, g/mol
  M.RHOW = 980.0f;    // density of water, kg/m3
  M.DIFF = 1.5E-5f;   // diffusivity, m2/s
  M.RHOABS = 2500.0f; // density of the dry absorbent, kg/m3
  L.RHOPR = 2500.0f;  // density of the reaction product, kg/m3
  M.XNU = 2.1f;       // Nusselt number
  M.RATEK = 4.2f;     // rate constant, 1/s
  L.PTOT = 101.3f;    // total pressure, kPa
}

void derivedDefaults(Model &M) {
  M.XKFILM = filmConductivity(M.TGOUT);
  M.HEVAP = heatOfEvaporation(M.TGOUT);
}

} // namespace kalvo
