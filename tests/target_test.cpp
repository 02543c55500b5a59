// Design targets: every solution, run forward, meets its target; a target beyond the bracket is
// flagged with the closest point and the limit in the way; a quantity that is not monotone says so.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kalvo/kalvo.h"
#include "typical_point.h"

namespace kalvo {
namespace {

using testing_points::typical;

Inputs hygroscopic(int meth) {
  Inputs in = typical();
  in.curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/five.dat");
  in.surface_temperature = 65, in.integration_method = static_cast<IntegrationMethod>(meth),
  in.subintervals = 40;
  return in;
}

/// The inputs with the one solved for cleared (and tgout cleared when the approach is solved for).
Inputs without(Inputs in, const std::string &input) {
  if (input == "approach" || input == "tgout")
    in.outlet_temperature.reset();
  if (input == "sr")
    in.stoichiometric_ratio.reset();
  if (input == "diam")
    in.droplet_diameter.reset();
  if (input == "frecir")
    in.recirculated_fraction.reset();
  if (input == "bsorb")
    in.sorbent_reactivity.reset();
  return in;
}

TEST(Target, EverySolutionRunForwardMeetsItsTarget) {
  struct Case {
    const char *what;
    Inputs in;
    Target t;
  };
  const std::vector<Case> cases = {
      {"ratio for 60 % removal", typical(), {"so2_removal", 60, "sr", 0.5f, 6}},
      {"approach for 45 % removal", typical(), {"so2_removal", 45, "approach", 5, 40}},
      {"outgoing temperature for a drying time of 2 s", typical(), {"drying_time", 2, "tgout", 60, 100}},
      {"diameter for 50 % removal", typical(), {"so2_removal", 50, "diam", 20, 150}},
      {"recirculation for 52 % removal", typical(), {"so2_removal", 52, "frecir", 0, 0.9f}},
      {"reactivity for 45 % removal", typical(), {"so2_removal", 45, "bsorb", 0.05f, 1}},
      {"ratio for a reactor slurry of 1080 kg/m3",
       typical(),
       {"reactor_slurry_density", 1080, "sr", 0.5f, 6}},
      {"Simpson: ratio for 55 % removal", hygroscopic(1), {"so2_removal", 55, "sr", 0.5f, 6}},
      {"trapezoid: ratio for 55 % removal", hygroscopic(2), {"so2_removal", 55, "sr", 0.5f, 6}},
      {"Winter: ratio for 55 % removal, to 0.001 %",
       hygroscopic(3),
       {"so2_removal", 55, "sr", 0.5f, 6, 0.001f}},
      {"Winter: approach for 50 % removal", hygroscopic(3), {"so2_removal", 50, "approach", 5, 30}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Inputs in = without(c.in, c.t.input);
    const Report r = solvePoint(in, c.t);
    EXPECT_TRUE(r.ok()) << r.state();
    const std::optional<float> x = inputValue(r.used(), c.t.input);
    ASSERT_TRUE(x.has_value());
    EXPECT_GE(*x, c.t.low);
    EXPECT_LE(*x, c.t.high);
    // Forward: the point at the input found, computed on its own.
    Inputs forward = in;
    setInput(forward, c.t.input, *x);
    const Report f = computePoint(forward);
    const Quantity q = findQuantity(c.t.quantity)->id;
    EXPECT_NEAR(f[q], c.t.value, c.t.tolerance);
    EXPECT_TRUE(testing_points::sameValues(f, r)); // the row is that point, every column
  }
}

TEST(Target, ATargetBeyondTheBracketGivesTheClosestPointAndTheLimit) {
  // The README's point has a diffusion-limited conversion of 73.465 %: 95 % removal is beyond any
  // ratio; the removal rises with the ratio, so the closest point is the top of the bracket.
  Inputs in = without(typical(), "sr");
  Report r = solvePoint(in, {"so2_removal", 95, "sr", 0.5f, 6});
  // The top of the bracket, a ratio of 6, lies above the usual 0.5 to 4, and the state says so.
  EXPECT_EQ(r.state(), "target_unreachable;limited_by_diffusion;outside_usual_range:sr");
  EXPECT_EQ(*r.used().stoichiometric_ratio, 6.0f);
  EXPECT_LT(r[Quantity::so2_removal], r[Quantity::diffusion_limited_conversion]);
  EXPECT_NEAR(r[Quantity::diffusion_limited_conversion], 73.465f, 5e-4f);
  // 60 % lies below that limit, but a ratio of at most 1 gives less than 45 % (48.480 % at 1.5):
  // the lime's dissolution stands in the way.
  r = solvePoint(in, {"so2_removal", 60, "sr", 0.5f, 1});
  EXPECT_EQ(r.state(), "target_unreachable;limited_by_dissolution");
  EXPECT_EQ(*r.used().stoichiometric_ratio, 1.0f);
  ASSERT_GE(r.warnings().size(), 2u);
  EXPECT_NE(r.warnings()[0].message.find("so2_removal 60 % is not met for sr from 0.5 to 1: closest "),
            std::string::npos)
      << r.warnings()[0].message;
}

TEST(Target, ANonMonotoneQuantityGivesTheSolutionNearestLowAndSaysSo) {
  // The wet bulb of the outgoing gas rises with TGOUT from 54.9 C at 56 C to a flat top of about
  // 55.22 C near 100 C and falls again to 55.15 C at 140 C: 55.2 C is met twice.
  Inputs in = without(typical(), "tgout");
  const Target t{"wet_bulb_temperature", 55.2f, "tgout", 56, 140};
  const Report r = solvePoint(in, t);
  EXPECT_EQ(r.state(), "several_solutions");
  const float first = *r.used().outlet_temperature;
  EXPECT_NEAR(r[Quantity::wet_bulb_temperature], 55.2f, 0.01f);
  // The other solution lies above the top, with the upper part of the bracket alone.
  const Report upper = solvePoint(in, {"wet_bulb_temperature", 55.2f, "tgout", 110, 140});
  EXPECT_TRUE(upper.ok()) << upper.state();
  EXPECT_LT(first, 105.0f);
  EXPECT_GT(*upper.used().outlet_temperature, 110.0f);
}

TEST(Target, RefusesWhatCannotBeSolved) {
  const struct {
    Target t;
    const char *says;
  } cases[] = {
      {{"xtot", 50, "sr", 0.5f, 6}, "no quantity is called 'xtot'"},
      {{"so2_removal", 50, "nosuch", 0.5f, 6}, "no input is called 'nosuch'"},
      {{"so2_removal", 50, "nsub", 10, 100}, "whole numbers"},
      {{"so2_removal", 50, "sr", 6, 0.5f}, "from a lower to a higher number"},
      {{"so2_removal", 50, "approach", -5, 10}, "above 0"},
      {{"so2_removal", 50, "sr", 0.5f, 6, 0}, "tolerance"},
  };
  for (const auto &c : cases) {
    try {
      (void)solvePoint(without(typical(), "sr"), c.t);
      ADD_FAILURE() << c.says;
    } catch (const InputError &e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // Solving the approach while tgout is given: the two cannot both fix the outgoing temperature.
  EXPECT_THROW((void)solvePoint(typical(), {"so2_removal", 45, "approach", 5, 40}), InputError);
}

TEST(Target, AStudySolvesEveryPoint) {
  Inputs base = without(typical(), "sr");
  base.outlet_temperature.reset();
  const Study s(base, {{"approach", {8, 14, 20}}, {"frecir", {0.2f, 0.5f}}},
                {"so2_removal", 70, "sr", 0.5f, 6});
  ASSERT_EQ(s.size(), 6u);
  for (size_t k = 0; k < s.size(); ++k) {
    const Report r = s.compute(k);
    if (r.ok()) {
      EXPECT_NEAR(r[Quantity::so2_removal], 70.0f, 0.01f) << k;
    } else {
      EXPECT_TRUE(r.has(Condition::target_unreachable)) << r.state();
    }
  }
  // More recirculation needs less lime for the same removal.
  EXPECT_LT(*s.compute(3).used().stoichiometric_ratio, *s.compute(0).used().stoichiometric_ratio);
  EXPECT_THROW(Study(base, {{"sr", {1, 2}}}, {"so2_removal", 70, "sr", 0.5f, 6}), InputError);
}

} // namespace
} // namespace kalvo

namespace kalvo {
namespace {

TEST(Target, ATargetBetweenTwoNeighbouringFloatsIsTheCloserOneAndNamesNoLimit) {
  // A tolerance of 1e-6 % is finer than the floats near 70 (7.6e-6 apart): the bisection ends at two
  // neighbouring ratios whose removals lie on either side of 70. That point was once reported as
  // unreachable and limited by the dissolution, a limit that is not in the way.
  const Inputs in = without(typical(), "sr");
  const Report r = solvePoint(in, {"so2_removal", 70, "sr", 0.5f, 6, 1e-6f});
  EXPECT_EQ(r.state(), "tolerance_not_met");
  EXPECT_NEAR(r[Quantity::so2_removal], 70.0f, 2 * 7.7e-6f); // within the floats next to 70
  ASSERT_EQ(r.warnings().size(), 1u);
  const std::string &says = r.warnings()[0].message;
  EXPECT_EQ(says.rfind("so2_removal steps from ", 0), 0u) << says;
  EXPECT_NE(says.find("and its neighbouring float"), std::string::npos) << says;
  // The closer of the two neighbours: the other one is farther from 70.
  const float sr = *r.used().stoichiometric_ratio;
  for (float other : {std::nextafter(sr, 0.0f), std::nextafter(sr, 10.0f)}) {
    Inputs at = in;
    at.stoichiometric_ratio = other;
    EXPECT_GE(std::fabs(computePoint(at)[Quantity::so2_removal] - 70.0f),
              std::fabs(r[Quantity::so2_removal] - 70.0f));
  }
}

TEST(Target, ARemovalAboveTheValueWantedEverywhereNamesNoLimit) {
  // 10 % is less than the removal at the lowest ratio of the bracket (19.5 % at 0.5): the bracket,
  // not the diffusion or the dissolution, stands in the way.
  const Report r = solvePoint(without(typical(), "sr"), {"so2_removal", 10, "sr", 0.5f, 6});
  EXPECT_EQ(r.state(), "target_unreachable");
  EXPECT_EQ(*r.used().stoichiometric_ratio, 0.5f);
}

} // namespace
} // namespace kalvo
