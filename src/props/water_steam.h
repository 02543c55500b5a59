#pragma once
// Water and steam correlations. Pure functions: no model state, no memory between calls.
// IERR: 0 inside the range of the correlation, 1 outside (set on every call).

namespace kalvo {

/// Saturation pressure of water [kPa] from temperature TC [C].
float PM(float TC);

/// Saturation temperature of water [C] from pressure PK [kPa]; the inverse of PM.
float TM(float PK);

/// Saturation temperature of water [C] from pressure PB [bar] (steam-table correlation).
float TMATN(float PB, int &IERR);

/// Specific enthalpy of steam [kJ/kg] at TC [C] and PB [bar]. The value is returned in double,
/// without a rounding to float; the caller stores it.
double HOA(float TC, float PB, int &IERR);

/// Specific enthalpy of liquid water [kJ/kg] at TC [C] and PB [bar]. Returned in double, as HOA.
double HVA(float TC, float PB, int &IERR);

/// Default heat of evaporation [kJ/kg] at TG [C]: steam minus liquid enthalpy at the saturation pressure of
/// TG. IERR: 1 when TG lies outside the range of the enthalpy correlations (below 0 C, above 310 C), 0
/// otherwise.
float heatOfEvaporation(float TG, int &IERR);

/// The same without the range flag.
inline float heatOfEvaporation(float TG) {
  int IERR = 0;
  return heatOfEvaporation(TG, IERR);
}

/// Default film heat conductivity [kW/(m K)] at TG [C].
float filmConductivity(float TG);

} // namespace kalvo
