// Tests of the water and steam correlations PM, TM, TMATN, HOA, HVA and the two stage A2 defaults.
//
// Where the reference numbers come from:
//  - "listed": the values the correlations are documented to give, quoted there to 2 to 4 significant
//    digits. Tolerance: half a unit in the last digit quoted, so a value that rounds differently fails.
//  - "hand": worked out by hand from the closed formulas with the decimal constants in double precision.
//    Tolerance: the float rounding budget of the routine, derived beside each case.
//  - "double reference": the steam-table series evaluated below entirely in double precision (with the
//    same single-precision coefficients). The precision rules of HOA and HVA are part of their results;
//    they are documented to move HOA by up to 0.5 kJ/kg against this evaluation below 200 C and 20 bar,
//    and the high-order groups of HVA by several percent above 300 C and 100 bar. Those checks are the
//    ones a wrong choice of float intermediates fails, since the listed enthalpies have too few digits.
#include "props/water_steam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace kalvo;

// ---------------------------------------------------------------------------------------------------------
// Double reference of the steam-table correlations: the same formulas and single-precision coefficients,
// every intermediate in double. No range handling: callers stay inside the ranges (TC no more than 2 C below
// the saturation temperature for steam, PB from 0.006108 to 300 bar).

double refTheta(double T) {
  return (T + 273.15f) * 0.001f;
} // reduced temperature [1000 K], T [C]
double refPi(double P) {
  return P * 0.001f * 1.019716f;
} // reduced pressure [1000 at], P [bar]

/// Saturation temperature [C] from PB [bar], all in double.
double refTMATN(double PB) {
  static const float a[11] = {0.7518866f,     0.053508278f,  -0.34899026f,  -0.40843296f,
                              -0.24875312f,   -0.091569774f, -0.020194728f, -0.002328703f,
                              -0.0000497819f, 0.0000166034f, 0.0000012563f};
  const double x = std::log10(refPi(PB));
  double s = a[10];
  for (int k = 9; k >= 0; --k) {
    s = s * x + a[k];
  }
  return 1000.0f * s - 273.15f;
}

/// Sum of c[k] * th^k, k = 0..n-1, all in double.
double refSeries(const float *c, int n, double th) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) {
    s += c[k] * std::pow(th, k);
  }
  return s;
}

/// Steam enthalpy [kJ/kg] at TC [C], PB [bar], all in double.
double refHOA(double TC, double PB) {
  static const float c2[4] = {0.001672575f, -0.012262732f, 0.028756015f, -0.021790626f};
  static const float b2[8] = {122934.78f,  -1328164.75f, 6062236.0f, -15152324.0f,
                              22405200.0f, -19610250.0f, 9413994.0f, -1913802.125f};
  static const float b3[7] = {68943.26f,  -798514.44f, 3367053.75f, -6960258.5f,
                              7621924.0f, -4251027.0f, 952321.3f};
  static const float c4[8] = {-0.04571741f, 0.7299433f, -4.939401f, 18.381327f,
                              -40.65371f,   53.453716f, -38.68979f, 11.889978f};
  static const float b4[7] = {4936819.5f,   -37505976.0f, 118589360.0f, -199879872.0f,
                              189505136.0f, -95857104.0f, 20211968.0f};
  const double th = refTheta(TC);
  const double pi = refPi(PB);
  const double A = 494.9f - 1.67f / th + 374.6f * th + 85.0f * th * th;
  const double B1 = -116.832f / (th * th * th);
  const double B2 = std::pow(th, -10) * (refSeries(b2, 8, th) + std::pow(th, -16) * refSeries(c2, 4, th));
  const double B3 = std::pow(th, -10) *
                    (refSeries(b3, 7, th) - 7.60756f * std::pow(th, -8) + 0.006929937f * std::pow(th, -16));
  const double B4 = std::pow(th, -10) * (refSeries(b4, 7, th) + std::pow(th, -32) * refSeries(c4, 8, th));
  return 4.18684f * (A + pi * (B1 + pi * (B2 + pi * (B3 + pi * B4))));
}

/// Liquid water enthalpy [kJ/kg] at TC [C], PB [bar], all in double.
double refHVA(double TC, double PB) {
  static const float d0[5] = {9591.3f, -98879.2f, 364280.3f, -571338.1f, 325146.2f};
  static const float e1[6] = {30.07f, 459.96f, -4866.03f, 18303.69f, -30844.85f, 19475.4f};
  static const float d1[6] = {-34793480.0f,  364552704.0f,   -1506982912.0f,
                              3073785344.0f, -3095966464.0f, 1232820480.0f};
  static const float d2[7] = {4193509632.0f,   -46429921280.0f,  213499281408.0f, -521903374336.0f,
                              715341037568.0f, -521260040192.0f, 157768155136.0f};
  static const float d3[5] = {-4140572672.0f, 28939247616.0f, -75699175424.0f, 87832182784.0f,
                              -38141267968.0f};
  const double th = refTheta(TC);
  const double pi = refPi(PB);
  const double H0 = (1000.0f * th - 273.15f) + std::pow(1.55508f * th, 12) * refSeries(d0, 5, th);
  const double H1 = refSeries(e1, 6, th) + std::pow(1.416584f * th, 21) * refSeries(d1, 6, th);
  const double H2 = std::pow(1.550703f * th, 32) * refSeries(d2, 7, th);
  const double H3 = std::pow(1.569656f * th, 64) * refSeries(d3, 5, th);
  return 4.18684f * (H0 + pi * (H1 + pi * (H2 + pi * H3)));
}

/// Saturation pressure [bar] of TG [C] as stage A2 forms it: the PM formula [kPa] divided by 100, stored.
float saturationBar(float TG) {
  const double tg = TG;
  return static_cast<float>((100.0f * std::exp(11.78f * (tg - 99.64f) / (tg + 230.0f))) / 100.0f);
}

// ---------------------------------------------------------------------------------------------------------
// PM and TM

TEST(WaterSteamPM, ListedAndHandValues) {
  // 99.64 C gives an exponent of exactly 0, so 100 kPa exactly.
  EXPECT_EQ(PM(99.64f), 100.0f);

  struct Case {
    float TC;
    double listed, listedTol; // listed value and half a unit of its last digit
    double hand;              // 100 exp(11.78 (TC - 99.64) / (TC + 230)) in double
  };
  // Hand tolerance: 3e-7 relative. The float result is within 6e-8 of the exact value; the float
  // constants 11.78f and 99.64f move the exponent (about -3.75 at 20 C) by under 1e-7.
  const Case cases[] = {
      {20.0f, 2.35, 0.005, 2.3455816},
      {50.0f, 12.4, 0.05, 12.388201},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.TC);
    const float p = PM(c.TC);
    EXPECT_NEAR(p, c.listed, c.listedTol);
    EXPECT_NEAR(p, c.hand, 3e-7 * c.hand);
  }
}

TEST(WaterSteamTM, ListedAndHandValues) {
  // PK = 100 exactly takes the branch without a logarithm and returns the float 99.64.
  EXPECT_EQ(TM(100.0f), 99.64f);
  // Listed: TM(110) about 102 C. Hand: ln 1.1 = 0.0953102, 99.64 + 329.64 / (11.78 / 0.0953102 - 1)
  // = 102.32882 C. Tolerance 1e-5 C: half a float ulp at 102 (3.8e-6) plus under 1e-6 from the float
  // constants.
  EXPECT_NEAR(TM(110.0f), 102.0, 0.5);
  EXPECT_NEAR(TM(110.0f), 102.32882, 1e-5);
}

TEST(WaterSteamPMTM, FollowTheirFormulasOutsideTheRange) {
  // PM(-230): the exponent is -3895 / 0 = -inf, exp(-inf) = 0. Exactly zero, no trap.
  EXPECT_EQ(PM(-230.0f), 0.0f);
  // TM(0): ln 0 = -inf, 11.78 / -inf = -0, so the result is the limit 99.64 - 329.64 = -230. With the
  // float constants 99.64f - 329.64f = -230.0000153, one float ulp below -230: tolerance 2e-5 C.
  const float t = TM(0.0f);
  EXPECT_TRUE(std::isfinite(t));
  EXPECT_NEAR(t, -230.0, 2e-5);
}

// ---------------------------------------------------------------------------------------------------------
// TMATN

TEST(WaterSteamTMATN, ListedValuesAndFlags) {
  struct Case {
    float PB;
    double listed, tol; // listed value; tol is half a unit of its last digit (0 = exact float)
    int IERR;
  };
  const Case cases[] = {
      {1.0f, 99.7, 0.05, 0},        {10.0f, 180.0, 0.5, 0},      {100.0f, 311.0, 0.5, 0},
      {221.287f, 374.15, 0.005, 0}, {0.006108f, 2.52, 0.005, 0}, // the two bounds are inside
      {0.006f, 0.0, 0.0, 1},        {250.0f, 374.15f, 0.0, 1},   // below / above: bound values
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.PB);
    int IERR = -1;
    const float t = TMATN(c.PB, IERR);
    EXPECT_EQ(IERR, c.IERR);
    if (c.tol == 0.0) {
      EXPECT_EQ(t, static_cast<float>(c.listed));
    } else {
      EXPECT_NEAR(t, c.listed, c.tol);
    }
  }
}

TEST(WaterSteamTMATN, AgreesWithDoubleEvaluationToFloatRounding) {
  // Tolerance 1e-4 C: theta_s is stored as a float (half ulp up to 3e-8, i.e. 3e-5 C), x = log10(pi) as a
  // float (under 1.2e-5 C through the slope of the polynomial), and the result (half ulp 1.5e-5 C).
  for (float PB = 0.006108f; PB <= 221.287f; PB *= 1.1f) {
    SCOPED_TRACE(PB);
    int IERR = -1;
    EXPECT_NEAR(TMATN(PB, IERR), refTMATN(PB), 1e-4);
    EXPECT_EQ(IERR, 0);
  }
}

// ---------------------------------------------------------------------------------------------------------
// HVA

TEST(WaterSteamHVA, ListedValuesAndFlags) {
  struct Case {
    float TC, PB;
    double listed, tol; // listed value and half a unit of its last digit
    int IERR;
  };
  const Case cases[] = {
      {0.0f, 0.006108f, -0.01, 0.005, 0}, // the enthalpy zero: liquid at 0 C
      {20.0f, 1.0f, 83.8, 0.05, 0},       {150.0f, 10.0f, 632.0, 0.5, 0},
      {0.0f, 1.0f, 0.09, 0.005, 0},       {-5.0f, 1.0f, 0.09, 0.005, 1}, // below 0 C: evaluated at 0 C
      {105.0f, 1.0f, 440.0, 0.5, 1},                                     // above TMATN(1) + 0.1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.TC << " C, " << c.PB << " bar");
    int IERR = -1;
    EXPECT_NEAR(HVA(c.TC, c.PB, IERR), c.listed, c.tol);
    EXPECT_EQ(IERR, c.IERR);
  }
  // 100 C lies above the limit TMATN(1) + 0.1 (about 99.76 C) at 1 bar.
  int IERR = 0;
  HVA(100.0f, 1.0f, IERR);
  EXPECT_EQ(IERR, 1);
}

TEST(WaterSteamHVA, ClampedArgumentsGiveTheBoundValue) {
  int IERR1 = -1, IERR2 = -1;
  EXPECT_EQ(HVA(-5.0f, 1.0f, IERR1), HVA(0.0f, 1.0f, IERR2));
  // Above 320 C the temperature is held at 320 C, at any pressure; both are above the 310 C limit.
  for (const float PB : {1.0f, 150.0f, 200.0f}) {
    SCOPED_TRACE(PB);
    EXPECT_EQ(HVA(330.0f, PB, IERR1), HVA(320.0f, PB, IERR2));
    EXPECT_EQ(IERR1, 1);
    EXPECT_EQ(IERR2, 1);
  }
  // The pressure is held at 350 bar (flagged above 300 bar) and at 0.006108 bar below it.
  EXPECT_EQ(HVA(200.0f, 350.0f, IERR1), HVA(200.0f, 400.0f, IERR2));
  EXPECT_EQ(IERR2, 1);
  EXPECT_EQ(HVA(0.0f, 0.006108f, IERR1), HVA(0.0f, 0.001f, IERR2));
  EXPECT_EQ(IERR1, 0);
  EXPECT_EQ(IERR2, 1);
}

TEST(WaterSteamHVA, HighOrderGroupsKeepTheirFloatRounding) {
  // At 320 C and 200 bar, pi = 0.204 and H2 is about 1200 kcal/kg, so pi^2 H2 contributes about
  // 50 kcal/kg = 209 kJ/kg. A change of this group by several percent (at least 2 %) moves HVA by at least
  // 4 kJ/kg unless H3 (pi^3 H3 about 42 kJ/kg) cancels part of it; require 2 kJ/kg. Likewise at 300 bar.
  // An evaluation that keeps theta^2 to theta^6 in double agrees with the reference to 0.001 kJ/kg.
  struct Case {
    float TC, PB;
  };
  for (const Case c : {Case{320.0f, 200.0f}, Case{320.0f, 300.0f}}) {
    SCOPED_TRACE(testing::Message() << c.TC << " C, " << c.PB << " bar");
    int IERR = 0;
    EXPECT_GT(std::fabs(HVA(c.TC, c.PB, IERR) - refHVA(c.TC, c.PB)), 2.0);
  }
  // Low in the range the float roundings are negligible: the listed values hold for the reference too.
  EXPECT_NEAR(refHVA(20.0, 1.0), 83.8, 0.05);
  EXPECT_NEAR(refHVA(150.0, 10.0), 632.0, 0.5);
}

// ---------------------------------------------------------------------------------------------------------
// HOA

TEST(WaterSteamHOA, ListedValuesAndFlags) {
  struct Case {
    float TC, PB;
    double listed, tol; // listed value and half a unit of its last digit
    int IERR;
  };
  const Case cases[] = {
      {120.0f, 1.0f, 2.72e3, 5.0, 0},   {300.0f, 1.0f, 3.07e3, 5.0, 0},
      {500.0f, 100.0f, 3.38e3, 5.0, 0}, // above 60 bar the lower limit is TS + 8 C
      {50.0f, 1.0f, 2.67e3, 5.0, 1},    // below saturation: evaluated 2.1 C below TMATN(1)
      {750.0f, 1.0f, 4.04e3, 5.0, 1},   // above 700 C
      {950.0f, 1.0f, 4.40e3, 5.0, 1},   // above 900 C: evaluated at 900 C
      {900.0f, 1.0f, 4.40e3, 5.0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.TC << " C, " << c.PB << " bar");
    int IERR = -1;
    EXPECT_NEAR(HOA(c.TC, c.PB, IERR), c.listed, c.tol);
    EXPECT_EQ(IERR, c.IERR);
  }
  // Inside its range the double reference gives the listed values as well.
  EXPECT_NEAR(refHOA(120.0, 1.0), 2.72e3, 5.0);
  EXPECT_NEAR(refHOA(300.0, 1.0), 3.07e3, 5.0);
  EXPECT_NEAR(refHOA(500.0, 100.0), 3.38e3, 5.0);
}

TEST(WaterSteamHOA, ClampedArgumentsGiveTheBoundValue) {
  int IERR1 = -1, IERR2 = -1;
  // Below TS - 2 the steam is evaluated at TS - 2, TS = TMATN(PB) - 0.1, both stored as floats.
  int ierrs = 0;
  const float TS = static_cast<float>(static_cast<double>(TMATN(1.0f, ierrs)) - 0.1f);
  const float TE = static_cast<float>(static_cast<double>(TS) - 2.0f);
  EXPECT_EQ(HOA(50.0f, 1.0f, IERR1), HOA(TE, 1.0f, IERR2));
  EXPECT_EQ(IERR1, 1);
  EXPECT_EQ(IERR2, 1); // TE is below the lower limit TS
  EXPECT_EQ(HOA(50.0f, 1.0f, IERR1), HOA(0.0f, 1.0f, IERR2));
  // Above 900 C the temperature is held at 900 C.
  EXPECT_EQ(HOA(950.0f, 1.0f, IERR1), HOA(900.0f, 1.0f, IERR2));
  EXPECT_EQ(IERR1, 1);
  EXPECT_EQ(IERR2, 1);
  // Above 350 bar the pressure is held at 350 bar; both are above the 300 bar limit.
  EXPECT_EQ(HOA(200.0f, 350.0f, IERR1), HOA(200.0f, 400.0f, IERR2));
  EXPECT_EQ(IERR1, 1);
  EXPECT_EQ(IERR2, 1);
  // Below 0.006108 bar the pressure is held there and flagged.
  EXPECT_EQ(HOA(100.0f, 0.006108f, IERR1), HOA(100.0f, 0.001f, IERR2));
  EXPECT_EQ(IERR1, 0);
  EXPECT_EQ(IERR2, 1);
}

TEST(WaterSteamHOA, FloatRoundingMovesItByUpToHalfAKilojoule) {
  // Documented calibration: against an evaluation done entirely in double, HOA differs by up to 0.5 kJ/kg
  // below 200 C and 20 bar. The largest difference on this grid must round to 0.5 at one decimal, and is
  // at least 0.25: holding theta^4 to theta^7 as floats moves HOA by 0.9 to 1.6 kJ/kg, forming them in
  // double from theta alone leaves it within 0.001 kJ/kg of the double evaluation.
  double largest = 0.0;
  for (float PB = 0.01f; PB < 20.0f; PB *= 1.05f) {
    int ierrs = 0;
    const float TSAT = TMATN(PB, ierrs);
    for (float TC = 0.0f; TC <= 200.0f; TC += 0.5f) {
      if (TC < TSAT - 2.0f) {
        continue; // clamped to TS - 2; the reference has no clamping
      }
      int IERR = 0;
      largest = std::fmax(largest, std::fabs(HOA(TC, PB, IERR) - refHOA(TC, PB)));
    }
  }
  EXPECT_LT(largest, 0.55);
  EXPECT_GE(largest, 0.25);
}

TEST(WaterSteamEnthalpies, FlagIsWrittenOnEveryCall) {
  int IERR = 1;
  HOA(120.0f, 1.0f, IERR);
  EXPECT_EQ(IERR, 0);
  IERR = 1;
  HVA(20.0f, 1.0f, IERR);
  EXPECT_EQ(IERR, 0);
  IERR = 1;
  TMATN(1.0f, IERR);
  EXPECT_EQ(IERR, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Stage A2 defaults

TEST(WaterSteamDefaults, HeatOfEvaporationListedValues) {
  struct Case {
    float TGOUT;
    double listed; // HOA - HVA at PM(TGOUT)/100 bar, listed to 3 digits: tolerance 5 kJ/kg
  };
  const Case cases[] = {{50.0f, 2.38e3}, {60.0f, 2.36e3}, {70.0f, 2.33e3}, {80.0f, 2.31e3}, {90.0f, 2.28e3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.TGOUT);
    EXPECT_NEAR(heatOfEvaporation(c.TGOUT), c.listed, 5.0);
  }
  // It falls by about 25 kJ/kg for every 10 C: each step within 10 % of 25.
  for (int k = 0; k + 1 < 5; ++k) {
    SCOPED_TRACE(cases[k].TGOUT);
    const double drop = heatOfEvaporation(cases[k].TGOUT) - heatOfEvaporation(cases[k + 1].TGOUT);
    EXPECT_NEAR(drop, 25.0, 2.5);
  }
}

TEST(WaterSteamDefaults, HeatOfEvaporationIsSteamMinusLiquidAtSaturationPressure) {
  // Both enthalpies stored as floats, then their difference stored.
  for (const float TG : {20.0f, 50.0f, 70.0f, 90.0f, 150.0f}) {
    SCOPED_TRACE(TG);
    const float p = saturationBar(TG);
    int IERR = 0;
    const float hliq = static_cast<float>(HVA(TG, p, IERR));
    const float hsteam = static_cast<float>(HOA(TG, p, IERR));
    EXPECT_EQ(heatOfEvaporation(TG), static_cast<float>(static_cast<double>(hsteam) - hliq));
  }
}

TEST(WaterSteamDefaults, FilmConductivity) {
  struct Case {
    float TGOUT;
    double hand;       // (0.007 TGOUT + 2.43) 1e-5 kW/(m K)
    const char *shown; // XKFILM * 1000 in W/(m K) as offered, F6.4
  };
  // Hand tolerance 3e-7 relative: float result (6e-8) and the float constants 0.007f, 2.43f, 1e-5f
  // (each under 3e-8).
  const Case cases[] = {{70.0f, 2.92e-5, "0.0292"}, {100.0f, 3.13e-5, "0.0313"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.TGOUT);
    const float XKFILM = filmConductivity(c.TGOUT);
    EXPECT_NEAR(XKFILM, c.hand, 3e-7 * c.hand);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%6.4f", static_cast<double>(static_cast<float>(XKFILM * 1000.0)));
    EXPECT_EQ(std::string(shown), c.shown);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Sweeps

TEST(WaterSteamSweep, TMInvertsPMToFloatAccuracy) {
  // Error budget of TM(PM(T)) - T, each part derived from the formulas:
  //  - PM's float result is within a relative 2^-24 of its double value; through TM that is a temperature
  //    error of S 2^-24 with S = dT/dln(p) = (T + 230)^2 / (11.78 * 329.64);
  //  - TM's own result is rounded to half an ulp of T;
  //  - the float 329.64f exceeds 99.64f + 230 by 1.5e-5, which shifts TM by (T - 99.64) times that excess
  //    divided by 329.64 (under 5e-6 C over 1..200 C; several ulps near 1 C).
  // Tolerance: the last part plus twice the first two.
  const double excess = static_cast<double>(329.64f) - (static_cast<double>(99.64f) + 230.0);
  for (float T = 1.0f; T <= 200.0f; T += 0.25f) {
    SCOPED_TRACE(T);
    const double S = (T + 230.0) * (T + 230.0) / (11.78 * 329.64);
    const double ulp = std::nextafter(T, 1000.0f) - T;
    const double tol = std::fabs(T - 99.64) * excess / 329.64 + 2.0 * (S * std::ldexp(1.0, -24) + 0.5 * ulp);
    EXPECT_NEAR(TM(PM(T)), T, tol);
  }
}

TEST(WaterSteamSweep, MonotoneAndOrdered) {
  int IERR = 0;
  // Saturation pressure rises with temperature; TMATN rises with pressure.
  for (float T = 1.0f; T < 200.0f; T += 1.0f) {
    EXPECT_LT(PM(T), PM(T + 1.0f)) << T;
  }
  for (float PB = 0.006108f; PB * 1.1f <= 221.287f; PB *= 1.1f) {
    EXPECT_LT(TMATN(PB, IERR), TMATN(PB * 1.1f, IERR)) << PB;
  }
  // Liquid enthalpy rises with temperature at 1 bar; steam enthalpy from saturation to 900 C.
  for (float T = 0.0f; T < 99.0f; T += 1.0f) {
    EXPECT_LT(HVA(T, 1.0f, IERR), HVA(T + 1.0f, 1.0f, IERR)) << T;
  }
  for (float T = 100.0f; T < 900.0f; T += 5.0f) {
    EXPECT_LT(HOA(T, 1.0f, IERR), HOA(T + 5.0f, 1.0f, IERR)) << T;
  }
  // Steam above liquid along the saturation line.
  for (float T = 1.0f; T <= 200.0f; T += 1.0f) {
    const float p = saturationBar(T);
    EXPECT_GT(HOA(T, p, IERR), HVA(T, p, IERR)) << T;
  }
  // The heat of evaporation falls with temperature, by about 2.5 kJ/kg per C.
  for (float T = 20.0f; T < 100.0f; T += 1.0f) {
    EXPECT_GT(heatOfEvaporation(T), heatOfEvaporation(T + 1.0f)) << T;
  }
}

} // namespace
