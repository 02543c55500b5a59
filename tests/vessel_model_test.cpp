// The routines of the filter stage, the spread of droplet sizes and the vessel, on plain numbers:
// each against a hand calculation or a closed form, with the tolerance it allows.
#include <cmath>

#include <gtest/gtest.h>

#include "model/filter.h"
#include "model/spray.h"
#include "model/vessel.h"

namespace kalvo {
namespace {

TEST(FilterStage, SystemRemovalIsOneLessTheProductOfWhatEachStageLets) {
  // By hand: the chamber removes 78.35 %, the filter 60 % of the rest: 1 - 0.2165 * 0.4 = 0.9134.
  FilterStage F;
  filterStage(0.7835f, 0.6f, 2.0f, F);
  EXPECT_FALSE(F.capped);
  EXPECT_FLOAT_EQ(F.XFILT, 0.6f);
  EXPECT_NEAR(F.XSYS, 0.9134, 1e-6);
  // No filter share: the chamber alone.
  filterStage(0.5f, 0.0f, 1.5f, F);
  EXPECT_FALSE(F.capped);
  EXPECT_FLOAT_EQ(F.XSYS, 0.5f);
}

TEST(FilterStage, CappedByTheCalciumFed) {
  // Ca/S 0.9: the lime fed binds at most 90 % of the inlet SO2, one SO2 per Ca(OH)2. The chamber's
  // 60 % and a filter share of 90 % would ask 1 - 0.4 * 0.1 = 96 %: capped at 90 %, the filter's
  // share that reaches it (0.9 - 0.6) / (1 - 0.6) = 75 %.
  FilterStage F;
  filterStage(0.6f, 0.9f, 0.9f, F);
  EXPECT_TRUE(F.capped);
  EXPECT_FLOAT_EQ(F.XSYS, 0.9f);
  EXPECT_NEAR(F.XFILT, 0.75, 1e-6);
  // Exactly at the cap is no cap: 1 - 0.4 * 0.25 = 0.9.
  filterStage(0.6f, 0.25f, 0.9f, F);
  EXPECT_FALSE(F.capped);
  // A chamber that already uses every Ca leaves the filter nothing.
  filterStage(0.9f, 0.5f, 0.9f, F);
  EXPECT_TRUE(F.capped);
  EXPECT_FLOAT_EQ(F.XSYS, 0.9f);
  EXPECT_EQ(F.XFILT, 0.0f);
  filterStage(1.0f, 0.5f, 0.9f, F);
  EXPECT_EQ(F.XFILT, 0.0f);
  EXPECT_FLOAT_EQ(F.XSYS, 1.0f);
}

/// d32 by its definition, 1 / integral over the mass fraction F of 1/d(F), by the midpoint rule on
/// a million pieces: independent of the closed forms the model uses.
double sauterByDefinition(const Spray &S) {
  const int n = 1000000;
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += 1.0 / sprayQuantile(S, (i + 0.5) / n);
  return n / sum;
}

TEST(Spray, SauterMeanAndD99AgainstTheirClosedFormsAndDefinition) {
  const struct {
    Spray spray;
    double d32, d99; // by hand from the closed forms
  } cases[] = {
      // Rosin-Rammler D63 80, N 2.5: d32 = 80 / Gamma(0.6) = 80 / 1.489192 = 53.7204;
      // d99 = 80 (ln 100)^(1/2.5) = 80 * 4.605170^0.4 = 80 * 1.842037 = 147.3629.
      {{SprayForm::rosin_rammler, 80.0f, 2.5f}, 53.7204, 147.3629},
      // N 4: d32 = 100 / Gamma(0.75) = 100 / 1.225417 = 81.6049; d99 = 100 * 4.605170^0.25 = 146.4912.
      {{SprayForm::rosin_rammler, 100.0f, 4.0f}, 81.6049, 146.4912},
      // Log-normal d50 60, sigma 0.5: d32 = 60 exp(-0.125) = 52.9498; d99 = 60 exp(2.326348 * 0.5)
      // = 60 * 3.200074 = 192.0044.
      {{SprayForm::log_normal, 60.0f, 0.5f}, 52.9498, 192.0044},
  };
  for (const auto &c : cases) {
    EXPECT_NEAR(sauterDiameter(c.spray), c.d32, 2e-6 * c.d32);
    EXPECT_NEAR(d99Diameter(c.spray), c.d99, 2e-6 * c.d99);
    // The midpoint rule misses the far tail of 1/d below the first piece: 1e-3 covers it.
    EXPECT_NEAR(sauterByDefinition(c.spray), c.d32, 1e-3 * c.d32);
    // The share above d99 is 1 %, above the size itself exp(-1) or one half.
    EXPECT_NEAR(sprayShareAbove(c.spray, c.d99), 0.01, 1e-5);
    EXPECT_NEAR(sprayShareAbove(c.spray, c.spray.SIZE),
                c.spray.form == SprayForm::rosin_rammler ? std::exp(-1.0) : 0.5, 1e-7);
  }
}

TEST(Spray, ClassesHoldEqualMassesAndCombineTheirDissolution) {
  // At the README's point the drying time is 1.38 s at 50 micro m and grows with d^2.
  Model M{};
  M.HEVAP = 2333.0f, M.RHOW = 980.0f, M.YSHRINK = 0.344f, M.TGOUT = 70.0f, M.TWB = 48.0f, M.XKFILM = 2.9e-5f,
  M.XNU = 2.1f, M.FCORR = 1.0f, M.RATEK = 4.2f;
  const Spray S{SprayForm::rosin_rammler, 80.0f, 2.5f};
  SprayClasses C;
  sprayClasses(M, S, C);
  ASSERT_EQ(C.failed, -1);
  double sum = 0.0;
  for (int i = 0; i < NCLASS; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Class i is the middle of the mass between i/20 and (i+1)/20.
    EXPECT_NEAR(sprayShareAbove(S, C.DCL[k] / 1.0e-6), 1.0 - (i + 0.5) / NCLASS, 1e-5);
    if (i > 0) {
      EXPECT_GT(C.DCL[k], C.DCL[k - 1]);
    }
    EXPECT_NEAR(C.GCL[k], 1.0 - std::pow(2.0 * 4.2 * C.TCL[k] + 1.0, -0.5), 1e-6);
    sum += C.GCL[k];
  }
  EXPECT_NEAR(C.GMIX, sum / NCLASS, 1e-6);
  // Drying time as d^2: the ratio of the largest to the smallest class's times.
  const double r = C.DCL[NCLASS - 1] / C.DCL[0];
  EXPECT_NEAR(C.TCL[NCLASS - 1] / C.TCL[0], r * r, 1e-4 * r * r);
}

TEST(Spray, AClassWithoutAFiniteDryingTimeIsNamedAndFormsNoMean) {
  Model M{};
  M.HEVAP = 2333.0f, M.RHOW = 980.0f, M.YSHRINK = 0.344f, M.TGOUT = 48.0f, M.TWB = 48.0f, // no approach
      M.XKFILM = 2.9e-5f, M.XNU = 2.1f, M.FCORR = 1.0f, M.RATEK = 4.2f;
  SprayClasses C;
  sprayClasses(M, {SprayForm::log_normal, 60.0f, 0.5f}, C);
  EXPECT_EQ(C.failed, 0);
  EXPECT_EQ(C.GMIX, 0.0f);
}

TEST(Vessel, ResidenceTimeIsVolumeOverTheActualOutgoingFlow) {
  // By hand: 2000 m3 and 665080 m3/h: 2000 / (665080 / 3600) = 10.825765 s.
  EXPECT_NEAR(residenceTime(2000.0f, 665080.0f), 10.8257, 1e-4);
  Residence V;
  residence(2000.0f, 665080.0f, 27.8f, V);
  EXPECT_NEAR(V.RDRY, 27.8 / 10.825765, 1e-5);
  EXPECT_EQ(V.PCTWET, 100.0f);
  residence(2000.0f, 665080.0f, 1.38f, V);
  EXPECT_EQ(V.PCTWET, 0.0f);
}

TEST(Vessel, WetShareOfASprayIsTheMassAboveTheDiameterThatDriesInTime) {
  // The largest class, 200 micro m, dries in 40 s; the gas stays 10 s: the droplets of
  // 200 sqrt(10/40) = 100 micro m dry just in time, and a Rosin-Rammler spray of D63 100 holds
  // exp(-1) = 36.79 % of its mass above them.
  Residence V;
  residence(3600.0f, 360.0f * 3600.0f, 40.0f, 200.0e-6f, {SprayForm::rosin_rammler, 100.0f, 3.0f}, V);
  EXPECT_NEAR(V.TRES, 10.0, 1e-5);
  EXPECT_NEAR(V.RDRY, 4.0, 1e-5);
  EXPECT_NEAR(V.PCTWET, 100.0 * std::exp(-1.0), 1e-3);
}

} // namespace
} // namespace kalvo
