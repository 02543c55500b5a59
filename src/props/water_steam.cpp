// Water and steam correlations: the closed-form saturation pair PM/TM and the steam-table correlations
// TMATN, HOA and HVA in reduced variables.
//
// Precision: every stored value is a float and every formula is evaluated in double between stores;
// constants are the floats nearest their decimals and are promoted to double where they are used. The
// steam-table series cancel strongly, so which intermediates are stored as floats is part of the result;
// each routine lists them.
#include "props/water_steam.h"

#include <cmath>

namespace kalvo {

namespace {

/// Range of the pressure of the steam-table correlations [bar]: the saturation pressure of water
/// at 0 C, and 300 bar.
constexpr float PBMIN = 0.006108f, PBMAX = 300.0f;
/// Highest temperature of liquid water the enthalpy correlation covers [C].
constexpr float TLMAX = 310.0f;

// The reduced variables of the steam-table correlations, both stored as floats.

/// Reduced temperature theta [1000 K] from T [C]; 273.15 K is 0 C.
float reducedTemperature(float T) {
  return static_cast<float>((static_cast<double>(T) + 273.15f) * 0.001f);
}

/// Reduced pressure pi [1000 at] from P [bar]; 1 bar = 1.019716 at (kgf/cm2).
float reducedPressure(float P) {
  return static_cast<float>(static_cast<double>(P) * 0.001f * 1.019716f);
}

/// Pressure argument PE [bar] of HOA and HVA from PB [bar], with their range flag IERR: the bounds are the
/// saturation pressure of water at 0 C (0.006108 bar, also the floor of PE) and 300 bar; PE is capped at 350.
float clampedPressure(float PB, int &IERR) {
  IERR = (PB < PBMIN || PB > PBMAX) ? 1 : 0;
  float PE = PB;
  if (PB < PBMIN) {
    PE = PBMIN;
  }
  if (PB > 350.0f) {
    PE = 350.0f;
  }
  return PE;
}

/// Plain sum of C[k] * POWERS[k] for k = 0..N-1, in order of k, in double.
double series(const float *C, int N, const double *POWERS) {
  double sum = 0.0;
  for (int k = 0; k < N; ++k) {
    sum += static_cast<double>(C[k]) * POWERS[k];
  }
  return sum;
}

/// Saturation pressure of water [kPa] at tc [C] by the closed formula, not rounded to float.
double saturationPressure(double tc) {
  return 100.0f * std::exp(11.78f * (tc - 99.64f) / (tc + 230.0f));
}

} // namespace

// PM and TM follow their formulas in IEEE arithmetic outside their ranges, with no check and no trap:
// PM(-230) = 100 * exp(-inf) = 0, and TM(0) = 99.64 + 329.64 / (11.78 / ln 0 - 1) = 99.64 - 329.64 = -230.

/// Saturation pressure of water [kPa] from TC [C]; 100 kPa at 99.64 C.
float PM(float TC) {
  return static_cast<float>(saturationPressure(TC));
}

/// Saturation temperature of water [C] from PK [kPa]: PM solved for the temperature.
float TM(float PK) {
  if (PK == 100.0f) {
    return 99.64f; // ln(PK / 100) = 0: the formula is undefined here
  }
  const double pk = PK;
  return static_cast<float>(99.64f + 329.64f / (11.78f / std::log(pk / 100.0f) - 1.0f));
}

/// a_k of the reduced saturation temperature theta_s [1000 K] as a polynomial in x = log10(pi), k = 0..10.
static const float TMATNA[11] = {0.7518866f,     0.053508278f,  -0.34899026f,  -0.40843296f,
                                 -0.24875312f,   -0.091569774f, -0.020194728f, -0.002328703f,
                                 -0.0000497819f, 0.0000166034f, 0.0000012563f};

/// Saturation temperature of water [C] from PB [bar], valid from 0.006108 bar (saturation at 0 C) to
/// 221.287 bar (the critical pressure); outside, IERR = 1 and the bound's temperature is returned.
/// Stored as floats: pi, x = log10(pi) and theta_s; the Horner sum runs in double.
float TMATN(float PB, int &IERR) {
  IERR = 0;
  if (PB < 0.006108f) {
    IERR = 1;
    return 0.0f;
  }
  if (PB > 221.287f) {
    IERR = 1;
    return 374.15f; // critical temperature of water [C]
  }
  const float PI = reducedPressure(PB);
  const float X = static_cast<float>(std::log10(static_cast<double>(PI)));
  double sum = TMATNA[10];
  for (int k = 9; k >= 0; --k) {
    sum = sum * X + TMATNA[k];
  }
  const float THETAS = static_cast<float>(sum);
  return static_cast<float>(1000.0f * static_cast<double>(THETAS) - 273.15f);
}

/// Steam enthalpy series [kcal/kg] in theta [1000 K] and pi [1000 at], in stored order: the 4 of A
/// (-1.67, 494.9, 374.6, 85), the 1 of B1, c2_0..3, b2_0..7, the theta^-8 and theta^-16 terms of B3,
/// b3_0..6, c4_0..7, b4_0..6.
static const float HOATAB[41] = {
    // A
    -1.67f, 494.9f, 374.6f, 85.0f,
    // B1
    -116.832f,
    // c2_0..c2_3
    0.001672575f, -0.012262732f, 0.028756015f, -0.021790626f,
    // b2_0..b2_7
    122934.78f, -1328164.75f, 6062236.0f, -15152324.0f, 22405200.0f, -19610250.0f, 9413994.0f, -1913802.125f,
    // theta^-8 and theta^-16 coefficients of B3
    -7.60756f, 0.006929937f,
    // b3_0..b3_6
    68943.26f, -798514.44f, 3367053.75f, -6960258.5f, 7621924.0f, -4251027.0f, 952321.3f,
    // c4_0..c4_7
    -0.04571741f, 0.7299433f, -4.939401f, 18.381327f, -40.65371f, 53.453716f, -38.68979f, 11.889978f,
    // b4_0..b4_6
    4936819.5f, -37505976.0f, 118589360.0f, -199879872.0f, 189505136.0f, -95857104.0f, 20211968.0f};

/// Specific enthalpy of steam [kJ/kg] at TC [C] and PB [bar]; IERR = 1 below the saturation line (plus
/// (PB - 60) / 5 C above 60 bar), above 700 C, or outside 0.006108 to 300 bar. Below TS - 2 the steam is
/// evaluated at TS - 2, above 900 C at 900 C, and the pressure is kept within 0.006108 to 350 bar.
/// Stored as floats: theta, pi, theta^2, theta^3, theta^-10, A, B1 and B2; theta^4 to theta^7 are built
/// in double from the stored theta^3, and B3, B4 and the result stay in double.
double HOA(float TC, float PB, int &IERR) {
  const float *const a = &HOATAB[0];
  const float *const b1 = &HOATAB[4];
  const float *const c2 = &HOATAB[5];
  const float *const b2 = &HOATAB[9];
  const float *const b3m = &HOATAB[17];
  const float *const b3 = &HOATAB[19];
  const float *const c4 = &HOATAB[26];
  const float *const b4 = &HOATAB[34];

  const float PE = clampedPressure(PB, IERR);
  int ierrs = 0; // range flag of TMATN, not used
  const float TS = static_cast<float>(static_cast<double>(TMATN(PE, ierrs)) - 0.1f);
  float TLIM = TS;
  if (PB > 60.0f) {
    TLIM = static_cast<float>(TS + (static_cast<double>(PB) - 60.0f) / 5.0f);
  }
  if (TC < TLIM) {
    IERR = 1;
  }
  float TE = TC;
  if (TC < static_cast<double>(TS) - 2.0f) {
    TE = static_cast<float>(static_cast<double>(TS) - 2.0f); // steam below saturation: 2.1 C below TMATN
  }
  if (TC > 700.0f) {
    IERR = 1;
  }
  if (TC > 900.0f) {
    TE = 900.0f;
  }

  const float THETA = reducedTemperature(TE);
  const float PI = reducedPressure(PE);
  const double th = THETA;
  const float THETA2 = static_cast<float>(th * th);
  const float THETA3 = static_cast<float>(THETA2 * th);
  const float THETAM10 = static_cast<float>(1.0 / std::pow(th, 10));
  double P[8] = {1.0, th, THETA2, THETA3};
  for (int k = 4; k < 8; ++k) {
    P[k] = P[k - 1] * th;
  }
  const double thm8 = std::pow(th, -8);
  const double thm16 = std::pow(th, -16);
  const double thm32 = std::pow(th, -32);

  const float A = static_cast<float>(a[1] + a[0] / th + a[2] * th + a[3] * static_cast<double>(THETA2));
  const float B1 = static_cast<float>(b1[0] / static_cast<double>(THETA3));
  const float B2 = static_cast<float>(THETAM10 * (series(b2, 8, P) + thm16 * series(c2, 4, P)));
  const double B3 = THETAM10 * (series(b3, 7, P) + b3m[0] * thm8 + b3m[1] * thm16);
  const double B4 = THETAM10 * (series(b4, 7, P) + thm32 * series(c4, 8, P));

  const double pi = PI;
  // 4.18684 kJ per kcal
  return 4.18684f * (A + pi * (B1 + pi * (B2 + pi * (B3 + pi * B4))));
}

/// Liquid water enthalpy series [kcal/kg] in theta [1000 K] and pi [1000 at], in stored order: the scale
/// factors of H0, H1, H2, H3 (1.55508, 1.416584, 1.550703, 1.569656), the pair -273.15 and 1000 of H0,
/// d0_0..4, e1_0..5, d1_0..5, d2_0..6, d3_0..4.
static const float HVATAB[35] = {
    // scale factors
    1.55508f, 1.416584f, 1.550703f, 1.569656f,
    // H0 = TE in C through theta: -273.15 + 1000 * theta
    -273.15f, 1000.0f,
    // d0_0..d0_4
    9591.3f, -98879.2f, 364280.3f, -571338.1f, 325146.2f,
    // e1_0..e1_5
    30.07f, 459.96f, -4866.03f, 18303.69f, -30844.85f, 19475.4f,
    // d1_0..d1_5
    -34793480.0f, 364552704.0f, -1506982912.0f, 3073785344.0f, -3095966464.0f, 1232820480.0f,
    // d2_0..d2_6
    4193509632.0f, -46429921280.0f, 213499281408.0f, -521903374336.0f, 715341037568.0f, -521260040192.0f,
    157768155136.0f,
    // d3_0..d3_4
    -4140572672.0f, 28939247616.0f, -75699175424.0f, 87832182784.0f, -38141267968.0f};

/// Specific enthalpy of liquid water [kJ/kg] at TC [C] and PB [bar]; IERR = 1 below 0 C, above the
/// saturation temperature plus 0.1 C (at most 310 C), or outside 0.006108 to 300 bar. TC is kept within
/// 0 to 320 C and the pressure within 0.006108 to 350 bar.
/// Stored as floats: theta, pi, theta^2 to theta^6, each product c * theta before it is raised to its
/// power, H0, H1 and H2; H3 and the result stay in double.
double HVA(float TC, float PB, int &IERR) {
  const float *const c = &HVATAB[0];
  const float *const h0 = &HVATAB[4];
  const float *const d0 = &HVATAB[6];
  const float *const e1 = &HVATAB[11];
  const float *const d1 = &HVATAB[17];
  const float *const d2 = &HVATAB[23];
  const float *const d3 = &HVATAB[30];

  const float PE = clampedPressure(PB, IERR);
  float TE = TC;
  if (TC < 0.0f) {
    IERR = 1;
    TE = 0.0f;
  }
  int ierrs = 0; // range flag of TMATN, not used
  float TS = static_cast<float>(static_cast<double>(TMATN(PE, ierrs)) + 0.1f);
  if (TS > TLMAX) {
    TS = TLMAX;
  }
  if (TC > TS) {
    IERR = 1; // water above its boiling point
  }
  if (TC > 320.0f) {
    TE = 320.0f;
  }

  const float THETA = reducedTemperature(TE);
  const float PI = reducedPressure(PE);
  const double th = THETA;
  float THETAK[7] = {1.0f, THETA};
  for (int k = 2; k < 7; ++k) {
    THETAK[k] = static_cast<float>(static_cast<double>(THETAK[k - 1]) * th);
  }
  double P[7];
  for (int k = 0; k < 7; ++k) {
    P[k] = THETAK[k];
  }
  float CTHETA[4]; // the scaled temperatures c * theta raised to the powers 12, 21, 32, 64
  for (int i = 0; i < 4; ++i) {
    CTHETA[i] = static_cast<float>(c[i] * th);
  }

  const float H0 = static_cast<float>((h0[0] + h0[1] * th) +
                                      std::pow(static_cast<double>(CTHETA[0]), 12) * series(d0, 5, P));
  const float H1 =
      static_cast<float>(series(e1, 6, P) + std::pow(static_cast<double>(CTHETA[1]), 21) * series(d1, 6, P));
  const float H2 = static_cast<float>(std::pow(static_cast<double>(CTHETA[2]), 32) * series(d2, 7, P));
  const double H3 = std::pow(static_cast<double>(CTHETA[3]), 64) * series(d3, 5, P);

  const double pi = PI;
  // 4.18684 kJ per kcal
  return 4.18684f * (H0 + pi * (H1 + pi * (H2 + pi * H3)));
}

/// Default heat of evaporation [kJ/kg] at TG [C]: HOA - HVA at the saturation pressure of TG [bar], given
/// by the formula of PM [kPa] divided by 100 and stored; HVA is evaluated first.
float heatOfEvaporation(float TG, int &IERR) {
  const float p = static_cast<float>(saturationPressure(TG) / 100.0f); // bar
  int IERRL = 0, IERRS = 0; // flags of the liquid and the steam enthalpy
  const float hliq = static_cast<float>(HVA(TG, p, IERRL));
  const float hsteam = static_cast<float>(HOA(TG, p, IERRS));
  // Both enthalpies are taken on the saturation line of PM, by construction. Their flags also test
  // the phase against the saturation line of TMATN (liquid above it, steam below it, by more than
  // 0.1 C), and PM and TMATN differ by more than that from 7 to 17 C, from 26 to 38 C and above
  // 167 C: there the flags say nothing of the range. IERR reports the range only: a pressure
  // outside PBMIN to PBMAX, or liquid water below 0 C or above TLMAX.
  IERR = (p < PBMIN || p > PBMAX || TG < 0.0f || TG > TLMAX) ? 1 : 0;
  return static_cast<float>(static_cast<double>(hsteam) - hliq);
}

/// Default film heat conductivity [kW/(m K)] at TG [C], linear in the gas temperature.
float filmConductivity(float TG) {
  return static_cast<float>((0.007f * static_cast<double>(TG) + 2.43f) * 1.0E-5f);
}

} // namespace kalvo
