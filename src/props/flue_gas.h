#pragma once
// State of the flue gas before and after the absorber, and the wet-bulb search.

#include "state/model_state.h"

namespace kalvo {

/// Quantities of the gas-state computation that are printed but not kept in the model state.
struct GasState {
  float YWIN = 0;   ///< H2O in the inlet wet gas [mol/mol]
  float XIN = 0;    ///< humidity of the inlet gas [kg H2O/kg dry gas]
  float AMGOUT = 0; ///< molar mass of the outgoing wet gas [g/mol]
  float RHOGIN = 0; ///< density of the inlet wet gas [kg/m3]
  float XOUT = 0;   ///< humidity of the outgoing gas [kg H2O/kg dry gas]
  float YWOUT = 0;  ///< H2O in the outgoing wet gas [vol-%]
  float PWOUT = 0;  ///< partial pressure of water in the outgoing gas [kPa]
  float RHUM = 0;   ///< relative humidity of the outgoing gas [%]
  float XEXC = 0;   ///< water above saturation returned by the wet-bulb search; not used
};

/// Gas state of the inlet and outgoing flue gas. On entry YWIN holds the H2O answer [vol-%] and
/// M.YSO2 the SO2 answer [vol-ppm]; both are turned into fractions. Sets M.YSO2, M.CPGIN,
/// M.AMGIN, M.RHOGOUT, M.TWB, L.TDEW and the block R.B99; notes a wet-bulb search that failed.
void computeGasState(Run &R, float &YWIN, GasState &G);

/// The outgoing gas lies below its dew point: TGOUT < TDEW strictly (false when equal, and when
/// either is not a number). The report stops after the gas state then.
inline bool belowDewPoint(const Run &R) {
  return R.M.TGOUT < R.L.TDEW;
}

/// Wet-bulb temperature TWET [C] of a gas at TG [C] with humidity XG [kg H2O/kg dry gas] at total
/// pressure PT [kPa]; FPS factor on the saturation pressure, AMD molar mass [g/mol] and CPD
/// specific heat [kJ/(kg C)] of the dry gas. XEXC: water above saturation (TWET = TG then).
/// IER: the status of the search (0 when there was none); TL, TU: its bracket [C].
void IXTTX(Fun99 &B, float &TG, float &TWET, float &XG, float &XEXC, float &PT, float &FPS, float &AMD,
           float &CPD, int &IER, float &TL, float &TU);

/// Root function of the wet-bulb search: XG9 minus the humidity that saturates adiabatically at TWET.
float FUNC99(Fun99 &B, float &TWET);

/// Humidity XW [kg H2O/kg dry gas] of a gas at TG [C] that saturates adiabatically at TWET [C];
/// XEX is written only when that gas would be supersaturated.
void IXTTTV(float &TG, float &TWET, float &XW, float &XEX, float &PT, float &FPS, float &AMD, float &CPD);

} // namespace kalvo
