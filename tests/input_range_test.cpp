// The one check of an input's value: every keyed input at the edges of its hard bounds and of its
// usual range in spray dryer absorbers, the rule between the gas temperatures, the refusal's
// fields, values given in double precision, and what a point, a study and a target do with them.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kalvo/kalvo.h"
#include "typical_point.h"

namespace kalvo {
namespace {

using testing_points::typical;

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

TEST(InputRanges, EveryInputAtTheEdgesOfItsHardBoundsAndUsualRange) {
  constexpr Standing U = Standing::usual, X = Standing::unusual, N = Standing::not_physical;
  struct Case {
    const char *key;
    float value;
    Standing want;
  };
  // The hard bounds from physics (absolute zero, a density above 0, a fraction at most 1); the usual
  // ranges as the table of inputs gives them, each with its source.
  const Case cases[] = {
      {"tgin", -273.15f, N},
      {"tgin", -273.0f, X},
      {"tgin", 120, U},
      {"tgin", 250, U},
      {"tgin", 250.5f, X},
      {"tgin", NaN, N},
      {"tgin", INF, N},
      {"tgin", -INF, N},
      {"tgout", -274, N},
      {"tgout", 49, X},
      {"tgout", 50, U},
      {"tgout", 160, U},
      {"rhow", 0, N},
      {"rhow", 1e-38f, X},
      {"rhow", 980, U},
      {"rhopr", -1, N},
      {"rhopr", 1000, X},
      {"rhopr", 2500, U},
      {"rhoabs", 0, N},
      {"rhoabs", 2240, U},
      {"wcaoh2", 0, N},
      {"wcaoh2", 50, X},
      {"wcaoh2", 100, U},
      {"wcaoh2", 100.5f, N},
      {"amgas", 0, N},
      {"amgas", 29, U},
      {"amgas", 44, X},
      {"cpgas", 0, N},
      {"cpgas", 1, U},
      {"cpgas", 2, X},
      {"diff", 0, N},
      {"diff", 1.5e-5f, U},
      {"diff", 1e-4f, X},
      {"xnu", 0, N},
      {"xnu", 1, X},
      {"xnu", 2.1f, U},
      {"ratek", 0, N},
      {"ratek", 4.2f, U},
      {"ratek", 100, X},
      {"ptot", 0, N},
      {"ptot", 50, X},
      {"ptot", 101.3f, U},
      {"xkfilm", 0, N},
      {"xkfilm", 0.03f, U},
      {"xkfilm", 0.1f, X},
      {"hevap", 0, N},
      {"hevap", 1000, X},
      {"hevap", 2300, U},
      {"tsfin", -300, N},
      {"tsfin", 20, X},
      {"tsfin", 65, U},
      {"meth", 0, N},
      {"meth", 1, U},
      {"meth", 2.5f, N},
      {"meth", 3, U},
      {"meth", 4, N},
      {"nsub", 0, N},
      {"nsub", 1, U},
      {"nsub", 1.5f, N},
      {"nsub", 1e8f, U},
      {"nsub", 2e8f, N},
      {"h2o", -1, N},
      {"h2o", 0, X},
      {"h2o", 10, U},
      {"h2o", 99.99f, X},
      {"h2o", 100, N},
      {"so2", -1, N},
      {"so2", 0, X},
      {"so2", 1000, U},
      {"so2", 5000, X},
      {"sr", -1e-6f, N},
      {"sr", 0, X},
      {"sr", 0.5f, U},
      {"sr", 4, U},
      {"sr", 6, X},
      {"frecir", -0.5f, X},
      {"frecir", 0, U},
      {"frecir", 0.99f, U},
      {"frecir", 1, X},
      {"frecir", NaN, N},
      {"diam", 0, N},
      {"diam", -50, N},
      {"diam", 5, X},
      {"diam", 10, U},
      {"diam", 300, U},
      {"diam", 500, X},
      {"bsorb", 0, N},
      {"bsorb", 1e-3f, U},
      {"bsorb", 1, U},
      {"bsorb", 1.5f, N},
      {"approach", 0, N},
      {"approach", 12, U},
      {"approach", 50, X},
      {"flow", 0, N},
      {"flow", -500000, N},
      {"flow", 500000, U},
      {"flow", 1e8f, X},
      {"o2", -0.1f, N},
      {"o2", 0, X},
      {"o2", 6, U},
      {"o2", 20.9f, X},
      {"o2", 21, N},
      {"o2_ref", 6, U},
      {"o2_ref", 21, N},
      {"filter_removal", -0.01f, N},
      {"filter_removal", 0, U},
      {"filter_removal", 0.8f, U},
      {"filter_removal", 0.9f, X},
      {"filter_removal", 1, N},
      {"volume", 0, N},
      {"volume", 2000, U},
      {"volume", 1e5f, X},
      {"spray_d63", 0, N},
      {"spray_d63", 80, U},
      {"spray_d63", 500, X},
      {"spray_n", 1, N},
      {"spray_n", 1.2f, X},
      {"spray_n", 2.5f, U},
      {"spray_n", 50, X},
      {"spray_d50", -5, N},
      {"spray_d50", 60, U},
      {"spray_sigma", 0, N},
      {"spray_sigma", 0.001f, X},
      {"spray_sigma", 0.5f, U},
      {"spray_sigma", 2, X},
  };
  std::vector<bool> seen(input_count);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
    const InputCheck check = checkInput(c.key, c.value);
    EXPECT_EQ(check.standing, c.want) << check.message;
    EXPECT_EQ(check.message.empty(), c.want == U) << check.message;
    // setInput refuses exactly what is not physical.
    Inputs in;
    if (c.want == N)
      EXPECT_THROW(setInput(in, c.key, c.value), InputError);
    else
      EXPECT_NO_THROW(setInput(in, c.key, c.value));
    seen[static_cast<size_t>(findInput(c.key) - inputs().data())] = true;
  }
  for (size_t i = 0; i < input_count; ++i)
    EXPECT_TRUE(seen[i]) << inputs()[i].key << " has no case";
  EXPECT_EQ(checkInput("diam", 0).message,
            "droplet diameter 0 micro m is not physical (it must be above 0 micro m)");
  EXPECT_EQ(checkInput("diam", 500).message,
            "droplet diameter 500 micro m lies outside the range usual in spray "
            "dryer absorbers (from 10 to 300 micro m)");
  EXPECT_THROW((void)checkInput("colour", 1), InputError);
}

TEST(InputRanges, EveryDefaultIsUsualAndEveryUsualRangeIsPhysical) {
  const Inputs defaults;
  for (size_t i = 0; i < input_count; ++i) {
    const InputInfo &info = inputs()[i];
    SCOPED_TRACE(info.key);
    EXPECT_FALSE(info.name.empty());
    EXPECT_FALSE(info.usual_source.empty());
    // Each end of the usual range is a physical value, or the usual range is open where the hard one is.
    for (float end : {info.usual.low, info.usual.high}) {
      if (std::isfinite(end)) {
        EXPECT_TRUE(info.hard.contains(end) || (end == info.hard.low && !info.hard.low_included) ||
                    (end == info.hard.high && !info.hard.high_included))
            << end;
      }
    }
    if (const std::optional<float> v = inputValue(defaults, i)) {
      EXPECT_EQ(checkInput(i, *v).standing, Standing::usual) << *v;
    }
  }
  // The README's point is usual throughout.
  EXPECT_TRUE(computePoint(typical()).ok()) << computePoint(typical()).state();
}

TEST(InputRanges, ARefusalCarriesTheInputTheValueAndTheRange) {
  Inputs in = typical();
  try {
    setInput(in, "diam", 0);
    FAIL() << "diam 0 taken";
  } catch (const InputError &e) {
    EXPECT_STREQ(e.what(), "diam: droplet diameter 0 micro m is not physical (it must be above 0 micro m)");
    EXPECT_EQ(e.input(), "diam");
    EXPECT_EQ(e.value(), 0.0f);
    ASSERT_TRUE(e.range().has_value());
    EXPECT_EQ(e.range()->low, 0.0f);
    EXPECT_FALSE(e.range()->low_included);
    EXPECT_EQ(e.range()->high, INF);
  }
  // A value set directly in Inputs is refused by computePoint before anything is computed; so is an
  // outgoing gas not colder than the inlet, the value TGOUT and its range below TGIN.
  in.sorbent_reactivity = 2;
  EXPECT_THROW((void)computePoint(in), InputError);
  in = typical();
  in.outlet_temperature = 150;
  try {
    (void)computePoint(in);
    FAIL() << "TGOUT = TGIN taken";
  } catch (const InputError &e) {
    EXPECT_STREQ(e.what(), "tgout: outlet gas temperature 150 C is not physical (it must be below the "
                           "inlet gas temperature 150 C)");
    EXPECT_EQ(e.input(), "tgout");
    EXPECT_EQ(e.value(), 150.0f);
    EXPECT_EQ(e.range()->high, 150.0f);
    EXPECT_FALSE(e.range()->high_included);
  }
  EXPECT_EQ(checkTogether(typical()).standing, Standing::usual);
  // A missing input names its key too.
  in = typical();
  in.droplet_diameter.reset();
  try {
    (void)computePoint(in);
    FAIL();
  } catch (const InputError &e) {
    EXPECT_EQ(e.input(), "diam");
    EXPECT_FALSE(e.value().has_value());
  }
}

TEST(InputRanges, AStudyOrATargetWithOneValueOutsideIsRefusedWhole) {
  Inputs base = typical();
  base.stoichiometric_ratio.reset();
  EXPECT_THROW(Study(base, {{"sr", {1, 2, -1}}}), InputError);
  EXPECT_THROW((void)solvePoint(base, {"so2_removal", 70, "sr", -1, 6}), InputError);
  EXPECT_THROW(Study(base, {}, Target{"so2_removal", 70, "sr", -1, 6}), InputError);
  // The rule between the temperatures holds for every point: the coldest inlet against the warmest
  // outlet, over both axes, and over the bracket of a target.
  base = typical();
  base.inlet_temperature.reset();
  base.outlet_temperature.reset();
  base.stoichiometric_ratio = 1.5f;
  EXPECT_NO_THROW(Study(base, {{"tgin", {150, 200}}, {"tgout", {60, 149}}}));
  EXPECT_THROW(Study(base, {{"tgin", {150, 200}}, {"tgout", {60, 150}}}), InputError);
  base.inlet_temperature = 150;
  EXPECT_THROW(Study(base, {}, Target{"drying_time", 2, "tgout", 60, 160}), InputError);
  EXPECT_THROW((void)solvePoint(base, {"drying_time", 2, "tgout", 60, 160}), InputError);
  EXPECT_NO_THROW(Study(base, {}, Target{"drying_time", 2, "tgout", 60, 100}));
}

TEST(InputRanges, AValueOutsideTheUsualRangeIsComputedAndFlagged) {
  Inputs in = typical();
  in.droplet_diameter = 500;
  in.so2 = 5000;
  const Report r = computePoint(in);
  EXPECT_EQ(r.state(), "outside_usual_range:so2;outside_usual_range:diam"); // in the order of the inputs
  EXPECT_TRUE(r.has(Condition::outside_usual_range));
  EXPECT_TRUE(std::isfinite(r[Quantity::so2_removal]));
  ASSERT_GE(r.warnings().size(), 2u);
  EXPECT_EQ(r.warnings()[0].message, checkInput("so2", 5000).message);
  // The same numbers as the step-by-step calculation, which flags nothing.
  Calculation c;
  while (c.next() != Step::done)
    c.advance(in);
  EXPECT_TRUE(testing_points::sameValues(c.report(), r));
  EXPECT_FALSE(c.report().has(Condition::outside_usual_range));
}

TEST(InputRanges, ValuesInDoublePrecisionRoundToTheNearestFloatOrAreRefused) {
  const double largest = std::numeric_limits<float>::max();
  EXPECT_EQ(singlePrecision(150.0, "tgin"), 150.0f);
  EXPECT_EQ(singlePrecision(0.1, "sr"), 0.1f);
  EXPECT_EQ(singlePrecision(1e-50, "sr"), 0.0f); // below the float range: the nearest float
  // Above the largest float by less than half its last unit: that float is nearest.
  EXPECT_EQ(singlePrecision(largest + std::ldexp(1.0, 102), "tgin"), std::numeric_limits<float>::max());
  EXPECT_EQ(singlePrecision(-largest - std::ldexp(1.0, 102), "tgin"), -std::numeric_limits<float>::max());
  for (double v : {largest + std::ldexp(1.0, 103), 1e39, -1e39, HUGE_VAL, std::nan("")}) {
    try {
      (void)singlePrecision(v, "tgin");
      FAIL() << v << " taken";
    } catch (const InputError &e) {
      EXPECT_EQ(e.input(), "tgin") << e.what();
    }
  }
}

TEST(InputRanges, RangesInWords) {
  EXPECT_EQ(findInput("diam")->hard.text("micro m"), "above 0 micro m");
  EXPECT_EQ(findInput("h2o")->hard.text("vol-%"), "from 0 to below 100 vol-%");
  EXPECT_EQ(findInput("bsorb")->hard.text("-"), "above 0 and at most 1");
  EXPECT_EQ(findInput("sr")->hard.text("-"), "at least 0");
  EXPECT_EQ(findInput("frecir")->hard.text("-"), "any number");
  EXPECT_EQ(findInput("nsub")->hard.text(), "from 1 to 100000000");
  EXPECT_EQ((Range{-INF, 150, true, false}.text("C")), "below 150 C");
  EXPECT_EQ(findInput("diff")->usual.text("m2/s"), "from 1e-05 to 3e-05 m2/s");
}

} // namespace
} // namespace kalvo
