// Properties of the drying, correction and conversion routines that the formulas imply, checked
// on whole operating points (computed without the dialog). Each test names the identity it rests on.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "api/internal.h"
#include "driver/console.h"
#include "kalvo/kalvo.h"
#include "model/hygro.h"
#include "typical_point.h"

namespace kalvo {
namespace {

using testing_points::typical;

Inputs hygroscopic(int meth, int nsub) {
  Inputs in = typical();
  in.curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/five.dat");
  in.surface_temperature = 65, in.integration_method = static_cast<IntegrationMethod>(meth),
  in.subintervals = nsub;
  return in;
}

/// A computed point: its report and the model state behind it.
struct Point {
  Report rep;
  kalvo::Run R;
  float operator[](Quantity q) const { return rep[q]; }
};

Point compute(const Inputs &in) {
  Calculation c;
  while (c.next() != Step::done)
    c.advance(in);
  return {c.report(), modelState(c)};
}

std::string f103(float v) {
  return formatF(v, 10, 3);
}

TEST(Conversion, WithoutRecirculationTheReactorSlurryIsTheInletSlurry) {
  // FRECIR = 0: p = 0 and RREC = 0, so the reactor holds the inlet slurry and SRREAC = SRTOT.
  for (const Inputs &base : {typical(), hygroscopic(3, 40)}) {
    Inputs A = base;
    A.recirculated_fraction = 0;
    Point p = compute(A);
    EXPECT_EQ(f103(p.R.M.SRREAC), f103(1.5f));
    EXPECT_EQ(f103(p[Quantity::sr_reactor_converted]), f103(p.R.M.SRTOT));
    EXPECT_EQ(f103(p[Quantity::reactor_slurry_density]), f103(p[Quantity::inlet_slurry_density]));
    EXPECT_EQ(f103(p[Quantity::reactor_slurry_lime]), f103(p[Quantity::inlet_slurry_lime]));
    EXPECT_EQ(f103(p[Quantity::reactor_slurry_lime_product]), f103(p[Quantity::inlet_slurry_lime]));
    EXPECT_EQ(f103(p[Quantity::reactor_slurry_solids]), f103(p[Quantity::inlet_slurry_solids]));
  }
}

TEST(Conversion, ReactivityOneRemovesTheDissolutionLogarithm) {
  // b = 1: X solves SRREAC(X) = X / G, with SRREAC(X) = (SRTOT - FRECIR X) / (1 - FRECIR), as
  // long as that root lies below the diffusion limit ETAD (a ratio of 0.5 keeps it there).
  Inputs A = typical();
  A.sorbent_reactivity = 1;
  A.stoichiometric_ratio = 0.5f;
  Point p = compute(A);
  const double G = p.R.M.GDISS, X = p[Quantity::so2_removal] / 100.0;
  EXPECT_NEAR((0.5 - 0.2 * X) / 0.8, X / G, 1e-5);
  EXPECT_LT(X, p.R.M.ETAD);
}

TEST(Conversion, ReactivityAtOrBelowOneMillionthUsesTheLargeFactor) {
  // b = 0 and b = 1E-6 both take -1000000 for 1 - 1/b: the same total conversion.
  Inputs A = typical();
  A.sorbent_reactivity = 0;
  Point zero = compute(A);
  A.sorbent_reactivity = 1.0E-6f;
  Point tiny = compute(A);
  EXPECT_EQ(zero[Quantity::so2_removal], tiny[Quantity::so2_removal]);
  EXPECT_GT(zero[Quantity::so2_removal], 0.0f);
}

TEST(Conversion, ZeroDiameterDriesAtOnceAndDissolvesNothing) {
  Inputs A = typical();
  A.droplet_diameter = 0;
  Point p = compute(A);
  EXPECT_EQ(p[Quantity::drying_time], 0.0f);
  EXPECT_EQ(p.R.M.GDISS, 0.0f);
}

TEST(Conversion, NonHygroscopicDiffusionLimitEqualsItsUncorrectedForm) {
  Point p = compute(typical());
  EXPECT_EQ(p[Quantity::diffusion_limited_conversion],
            p[Quantity::diffusion_limited_conversion_nonhygroscopic]);
  EXPECT_EQ(p.R.M.HCORR, 1.0f);
  EXPECT_EQ(p.R.M.FCORR, 1.0f);
  EXPECT_EQ(p[Quantity::final_moisture], 0.0f);
}

TEST(Drying, RecirculationOutsideZeroToOneIsReset) {
  struct Case {
    float answer;
    bool reset;
  } cases[] = {{1.0f, true}, {-0.1f, true}, {5.0f, true}, {0.999f, false}, {0.0f, false}, {0.2f, false}};
  for (const Case &c : cases) {
    Inputs A = typical();
    A.recirculated_fraction = c.answer;
    Point p = compute(A);
    EXPECT_EQ(p.rep.has(Condition::recirculation_reset), c.reset) << c.answer;
    EXPECT_EQ(p.R.M.FRECIR, c.reset ? 0.0f : c.answer);
  }
}

TEST(Drying, EqualGasTemperaturesLeaveNoWaterToEvaporate) {
  // TGIN = TGOUT, non-hygroscopic: U0 = UTW = 0, RHOSL = RHOABS, y = Y = 1, RLIME = x / 0.
  Inputs A = typical();
  A.inlet_temperature = 70;
  Point p = compute(A);
  EXPECT_EQ(p.R.M.U0, 0.0f);
  EXPECT_EQ(p.R.M.RHOSL, p.R.M.RHOABS);
  EXPECT_EQ(p.R.M.YSHRINK, 1.0f);
  EXPECT_EQ(p[Quantity::y_nonhygroscopic], 1.0f);
  EXPECT_FALSE(std::isfinite(p.R.L.RLIME));
}

TEST(Drying, ZeroRatioEndsTheMoistureIterationAfterItsBound) {
  // SRTOT = 0 makes the heat-balance quotient infinite; the stop test never holds.
  Inputs A = hygroscopic(3, 40);
  A.stoichiometric_ratio = 0;
  Point p = compute(A);
  EXPECT_TRUE(p.rep.has(Condition::u0_unsettled));
  EXPECT_EQ(formatF(p[Quantity::initial_moisture], 10, 3), "  Infinity");
}

TEST(Drying, HygroscopicIterationSettlesOnTheWorkedExample) {
  Point p = compute(hygroscopic(3, 1000));
  EXPECT_FALSE(p.rep.has(Condition::u0_unsettled));
  EXPECT_NEAR(p[Quantity::final_moisture], 0.239f, 0.0005f); // worked example: u(tw) about 0.239
  EXPECT_NEAR(p[Quantity::initial_moisture], 8.91f, 0.01f);  // u(t=0) about 8.91
}

TEST(Corrections, RulesAgreeOnTheWorkedExample) {
  // Worked example: H 0.970, F 0.895 with Winter 40 and with Simpson 101 (used as 100);
  // trapezoid 50: H 0.967, F 0.889.
  struct Case {
    int meth, nsub;
    const char *H, *F;
  } cases[] = {{3, 40, "     0.970", "     0.895"},
               {1, 101, "     0.970", "     0.895"},
               {2, 50, "     0.967", "     0.889"}};
  for (const Case &c : cases) {
    Point p = compute(hygroscopic(c.meth, c.nsub));
    EXPECT_EQ(f103(p.R.M.HCORR), c.H) << c.meth;
    EXPECT_EQ(f103(p.R.M.FCORR), c.F) << c.meth;
    EXPECT_EQ(p.R.M.NSUB, c.nsub) << "the rule works on a copy of the count";
    EXPECT_LT(p.R.M.FCORR, 1.0f) << "a hygroscopic droplet dries more slowly";
    EXPECT_GT(p[Quantity::drying_time], compute(typical())[Quantity::drying_time]);
  }
}

TEST(Corrections, UnknownMethodOrNoSubintervalsGiveNonFiniteFactors) {
  // Method 4 runs no rule (both integrals stay 0: 0/0); 0 subintervals divide the step by zero.
  for (auto [meth, nsub] : {std::pair{4, 1000}, std::pair{0, 1000}, std::pair{3, 0}, std::pair{2, 0}}) {
    Point p = compute(hygroscopic(meth, nsub));
    EXPECT_FALSE(std::isfinite(p.R.M.HCORR) && std::isfinite(p.R.M.FCORR)) << meth << " " << nsub;
    EXPECT_EQ(p.R.M.YNUM == 0.0f, meth == 4 || meth == 0);
  }
}

TEST(Corrections, DiameterRatioRunsFromOneAtU0ToYAtUTW) {
  Point p = compute(hygroscopic(3, 40));
  Model &M = p.R.M;
  EXPECT_EQ(FUN(M, M.U0), 1.0f);
  EXPECT_NEAR(FUN(M, M.UTW), M.YSHRINK, 1e-6f);
  // The surface is warmer than the wet bulb and at u(tw) it is the final surface temperature.
  float t = 0;
  TYTA(M, M.UTW, t);
  EXPECT_NEAR(t, 65.0f, 1e-3f);
  TYTA(M, M.U0, t);
  EXPECT_GT(t, M.TWB);
}

TEST(Corrections, CurveNearSaturationGivesFactorsNearOne) {
  // Equilibrium humidity close to 1 everywhere: the surface stays near the wet bulb.
  Inputs A = typical();
  A.curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/wet.dat");
  A.surface_temperature = 60, A.integration_method = IntegrationMethod::winter, A.subintervals = 200;
  Point p = compute(A);
  EXPECT_NEAR(p.R.M.HCORR, 1.0f, 0.01f);
  EXPECT_NEAR(p.R.M.FCORR, 1.0f, 0.01f);
}

} // namespace
} // namespace kalvo
