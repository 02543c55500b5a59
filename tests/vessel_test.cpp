// The filter stage, the residence time in the vessel and a spread of droplet sizes on whole points
// of the library: each against a hand calculation from the point's own quantities, the limits the
// text sets (the cap by the calcium fed, the single-size limit of a spray), and every refusal.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kalvo/kalvo.h"
#include "typical_point.h"

namespace kalvo {
namespace {

using testing_points::typical;

Inputs withFilter(Inputs in, float share) {
  in.filter_removal = share;
  return in;
}

TEST(FilterPoint, ChamberUnchangedSystemByHandEmissionAfterTheFilter) {
  Inputs in = typical();
  in.gas_flow = 500000, in.o2 = 7, in.o2_reference = 6;
  const Report chamber = computePoint(in);
  const Report both = computePoint(withFilter(in, 0.6f));
  ASSERT_TRUE(both.ok()) << both.state();
  // The chamber's quantities stand as they were, bit for bit.
  for (const QuantityInfo &q : quantities()) {
    if (q.part == PointPart::core) {
      const float a = chamber[q.id], b = both[q.id];
      EXPECT_EQ(std::memcmp(&a, &b, sizeof(float)), 0) << q.key;
    }
  }
  // By hand: 1 - (1 - 0.48480)(1 - 0.6) = 0.79392.
  const double x = chamber[Quantity::so2_removal] / 100.0;
  const double sys = 1.0 - (1.0 - x) * (1.0 - 0.6);
  EXPECT_NEAR(both[Quantity::system_removal], sys * 100.0, 1e-4);
  EXPECT_NEAR(both[Quantity::system_removal], 79.392, 2e-3);
  EXPECT_FLOAT_EQ(both[Quantity::filter_removal_used], 0.6f);
  // What leaves with the gas is 1 - system removal of the inlet SO2, after the filter, in every
  // emission quantity: each is (1 - 0.6) of the chamber's alone.
  for (Quantity q : {Quantity::so2_out, Quantity::so2_out_dry, Quantity::so2_out_ref})
    EXPECT_NEAR(both[q] / chamber[q], 0.4, 1e-5) << info(q).key;
  EXPECT_NEAR(both[Quantity::so2_removed], chamber[Quantity::so2_in] * sys, 1e-3 * chamber[Quantity::so2_in]);
  // Without a filter share none of its quantities is computed.
  EXPECT_FALSE(chamber.computed(Quantity::system_removal));
}

TEST(FilterPoint, SystemRemovalNeverExceedsWhatTheCalciumFedTakesUp) {
  // Ca/S 0.7 with the filter asked to remove 80 % of the rest: the chamber removes less than the
  // 70 % the lime can take up, 1 - (1 - x)(0.2) lies above it, so the system removes 70 % (every
  // Ca fed binds one SO2) and the state says filter_capped.
  Inputs in = typical();
  in.stoichiometric_ratio = 0.7f;
  const Report r = computePoint(withFilter(in, 0.8f));
  EXPECT_EQ(r.state(), "filter_capped");
  EXPECT_TRUE(r.usable());
  EXPECT_FLOAT_EQ(r[Quantity::system_removal], 70.0f);
  const double x = r[Quantity::so2_removal] / 100.0;
  EXPECT_LT(x, 0.7);
  EXPECT_GT(1.0 - (1.0 - x) * 0.2, 0.7);
  EXPECT_NEAR(r[Quantity::filter_removal_used], (0.7 - x) / (1.0 - x), 1e-6);
  ASSERT_EQ(r.warnings().size(), 1u);
  EXPECT_NE(r.warnings()[0].message.find("more than the calcium fed (Ca/S 0.7)"), std::string::npos)
      << r.warnings()[0].message;
  // Over a range of ratios and shares the system removal never exceeds the ratio.
  for (float sr : {0.5f, 0.8f, 1.0f, 1.2f})
    for (float f : {0.0f, 0.3f, 0.6f, 0.9f, 0.99f}) {
      in.stoichiometric_ratio = sr;
      const Report p = computePoint(withFilter(in, f));
      EXPECT_LE(p[Quantity::system_removal], sr * 100.0f * (1.0f + 1e-6f)) << sr << " " << f;
      EXPECT_EQ(p.has(Condition::filter_capped), p[Quantity::filter_removal_used] < f) << sr << " " << f;
    }
}

TEST(VesselPoint, ResidenceTimeIsTheVolumeOverTheActualOutgoingFlow) {
  Inputs in = typical();
  in.gas_flow = 500000;
  const Report plain = computePoint(in);
  in.vessel_volume = 2000;
  const Report r = computePoint(in);
  ASSERT_TRUE(r.ok()) << r.state();
  for (const QuantityInfo &q : quantities()) {
    if (q.part != PointPart::vessel) {
      const float a = plain[q.id], b = r[q.id];
      EXPECT_EQ(std::memcmp(&a, &b, sizeof(float)), 0) << q.key;
    }
  }
  // By hand: 2000 m3 / (665080 m3/h / 3600 s/h) = 10.83 s; the droplet of 50 micro m dries in 1.38 s.
  const double tres = 2000.0 / (r[Quantity::gas_out_flow_actual] / 3600.0);
  EXPECT_NEAR(r[Quantity::residence_time], tres, 1e-5 * tres);
  EXPECT_NEAR(r[Quantity::residence_time], 10.83, 0.01);
  EXPECT_NEAR(r[Quantity::drying_ratio], r[Quantity::drying_time] / tres, 1e-6);
  EXPECT_EQ(r[Quantity::wet_share], 0.0f);
  // 200 micro m dries in about 22 s: wet at the outlet, all of the slurry.
  in.droplet_diameter = 200;
  const Report wet = computePoint(in);
  EXPECT_EQ(wet.state(), "wet_at_outlet");
  EXPECT_TRUE(wet.usable());
  EXPECT_GT(wet[Quantity::drying_ratio], 1.0f);
  EXPECT_EQ(wet[Quantity::wet_share], 100.0f);
}

Inputs withSpray(Inputs in, float d63, float n) {
  in.droplet_diameter.reset();
  in.spray_d63 = d63, in.spray_n = n;
  return in;
}

TEST(SprayPoint, ASprayThatTendsToOneSizeGivesTheOneDroplet) {
  // Rosin-Rammler with N = 10000 holds 99 % of its mass within 0.05 % of D63; a log-normal spray
  // with sigma 0.0002 the same. Their removal lies within 0.1 % of the single droplet of that size.
  for (float d : {20.0f, 50.0f, 200.0f}) {
    Inputs one = typical();
    one.droplet_diameter = d;
    const Report single = computePoint(one);
    Inputs rr = withSpray(typical(), d, 10000.0f);
    Inputs ln = typical();
    ln.droplet_diameter.reset();
    ln.spray_d50 = d, ln.spray_sigma = 0.0002f;
    for (const Inputs &s : {rr, ln}) {
      const Report r = computePoint(s);
      ASSERT_TRUE(r.usable()) << r.state();
      for (Quantity q : {Quantity::so2_removal, Quantity::dissolution_factor, Quantity::drying_time})
        EXPECT_NEAR(r[q], single[q], 1e-3 * single[q]) << d << " " << info(q).key;
      EXPECT_NEAR(r[Quantity::sauter_diameter], d, 1e-3 * d);
      EXPECT_NEAR(r[Quantity::spray_d99], d, 1e-3 * d);
    }
  }
}

TEST(SprayPoint, TheSpreadCombinesDissolutionByMassAndReportsTheLargestClass) {
  const Inputs in = withSpray(typical(), 80.0f, 2.5f);
  const Report r = computePoint(in);
  ASSERT_TRUE(r.usable()) << r.state();
  // d32 = 80 / Gamma(0.6) = 53.7204, d99 = 80 (ln 100)^0.4 = 147.3629 micro m.
  EXPECT_NEAR(r[Quantity::sauter_diameter], 53.7204, 1e-3);
  EXPECT_NEAR(r[Quantity::spray_d99], 147.3629, 1e-3);
  // The drying time is that of the largest class, the middle of the top 5 % of the mass:
  // 80 (-ln 0.025)^(1/2.5) = 80 * 3.688879^0.4 = 134.0 micro m; t grows as d^2 from 1.38 s at 50.
  Inputs big = typical();
  big.droplet_diameter = static_cast<float>(80.0 * std::pow(-std::log(0.025), 0.4));
  EXPECT_NEAR(r[Quantity::drying_time], computePoint(big)[Quantity::drying_time], 1e-5);
  // G is the mean of the classes' G: between the smallest and the largest class's.
  Inputs small = typical();
  small.droplet_diameter = static_cast<float>(80.0 * std::pow(-std::log(1.0 - 0.025), 0.4));
  EXPECT_GT(r[Quantity::dissolution_factor], computePoint(small)[Quantity::dissolution_factor]);
  EXPECT_LT(r[Quantity::dissolution_factor], computePoint(big)[Quantity::dissolution_factor]);
  // With a vessel: the wet share is the mass above the diameter that dries in the residence time.
  Inputs v = in;
  v.gas_flow = 500000, v.vessel_volume = 100;
  const Report w = computePoint(v);
  EXPECT_EQ(w.state(), "wet_at_outlet");
  const double tres = w[Quantity::residence_time];
  const double dcrit = big.droplet_diameter.value() * std::sqrt(tres / w[Quantity::drying_time]);
  EXPECT_NEAR(w[Quantity::wet_share], 100.0 * std::exp(-std::pow(dcrit / 80.0, 2.5)), 1e-3);
  EXPECT_GT(w[Quantity::wet_share], 0.0f);
  EXPECT_LT(w[Quantity::wet_share], 100.0f);
}

TEST(SprayPoint, AFailedClassIsNamedAndNoConversionIsFormed) {
  // A spray of a size whose classes' drying times overflow a float (d^2 of 1e48 m2): no class
  // has a drying time, and the first is named; none is averaged into a conversion.
  Inputs in = withSpray(typical(), 1.0e30f, 2.5f);
  const Report r = computePoint(in);
  EXPECT_TRUE(r.has(Condition::spray_class_failed)) << r.state();
  EXPECT_FALSE(r.usable());
  EXPECT_FALSE(r.computed(Quantity::so2_removal));
  EXPECT_FALSE(r.computed(Quantity::dissolution_factor));
  bool named = false;
  for (const Warning &w : r.warnings())
    named = named || (w.condition == Condition::spray_class_failed &&
                      w.message.find("size class 1 of 20") != std::string::npos);
  EXPECT_TRUE(named);
}

TEST(NewInputs, RefusedWithOneReasonBeforeAnythingIsComputed) {
  const struct {
    const char *what;
    Inputs in;
    const char *reason;
  } cases[] = {
      {"spray with diam",
       [] {
         Inputs in = typical();
         in.spray_d63 = 80, in.spray_n = 2.5f;
         return in;
       }(),
       "diam cannot be given with a spray"},
      {"half a spray",
       [] {
         Inputs in = withSpray(typical(), 80, 2.5f);
         in.spray_n.reset();
         return in;
       }(),
       "spray_d63 needs spray_n"},
      {"both forms",
       [] {
         Inputs in = withSpray(typical(), 80, 2.5f);
         in.spray_d50 = 60, in.spray_sigma = 0.5f;
         return in;
       }(),
       "either Rosin-Rammler"},
      {"volume without flow",
       [] {
         Inputs in = typical();
         in.vessel_volume = 2000;
         return in;
       }(),
       "volume needs flow"},
      {"share of 1", withFilter(typical(), 1.0f), "filter_removal: "},
      {"share below 0", withFilter(typical(), -0.1f), "filter_removal: "},
      {"volume of 0",
       [] {
         Inputs in = typical();
         in.gas_flow = 1000, in.vessel_volume = 0;
         return in;
       }(),
       "volume: "},
      {"N of 1", withSpray(typical(), 80, 1.0f), "spray_n: "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      (void)computePoint(c.in);
      ADD_FAILURE() << "computed";
    } catch (const InputError &e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
  // The text of a spray.
  const struct {
    const char *text;
    const char *reason;
  } texts[] = {
      {"weibull:80:2", "names no form of spray"},
      {"rosin-rammler:80", "is not rosin-rammler:D63:N"},
      {"rosin-rammler:80:2.5:1", "is not rosin-rammler:D63:N"},
      {"log-normal:sixty:0.5", "is not log-normal:D50:SIGMA"},
      {"log-normal:60:0", "spray_sigma: "},
      {"", "names no form of spray"},
  };
  for (const auto &t : texts) {
    Inputs in;
    try {
      setSpray(in, t.text);
      ADD_FAILURE() << t.text;
    } catch (const InputError &e) {
      EXPECT_NE(std::string(e.what()).find(t.reason), std::string::npos) << e.what();
    }
    EXPECT_FALSE(in.spray_d63 || in.spray_n || in.spray_d50 || in.spray_sigma) << t.text;
  }
  Inputs in;
  setSpray(in, "log-normal:60:0.5");
  setSpray(in, "rosin-rammler:80:2.5");
  EXPECT_EQ(in.spray_d63, 80.0f);
  EXPECT_EQ(in.spray_n, 2.5f);
  EXPECT_FALSE(in.spray_d50 || in.spray_sigma);
}

TEST(NewInputs, NoneGivenNothingChanges) {
  // Every quantity and condition of a point without the new inputs stands as before: the new
  // quantities are not computed, and the old ones are the same bits.
  Inputs in = typical();
  in.gas_flow = 500000, in.o2 = 7, in.o2_reference = 6;
  const Report r = computePoint(in);
  EXPECT_TRUE(r.ok());
  for (const QuantityInfo &q : quantities())
    EXPECT_EQ(r.computed(q.id),
              q.part == PointPart::core || q.part == PointPart::plant || q.part == PointPart::emission)
        << q.key;
}

} // namespace
} // namespace kalvo

namespace kalvo {
namespace {

/// The made-up plant log examples/plant_filter.csv: 24 hours made by the model at b = 0.62 behind
/// a filter that removes 0.7 of the SO2 leaving the chamber, the removal measured after the filter
/// with noise of about 0.4 %, the hour at 13:00 without a measurement. Its fields hold no quote.
struct FilterLog {
  std::shared_ptr<CaseTable> cases =
      std::make_shared<CaseTable>(std::vector<std::string>{"tgin", "tgout", "so2", "sr", "frecir"});
  std::vector<float> measured;
};

FilterLog filterLog() {
  FilterLog log;
  std::ifstream in(std::string(KALVO_EXAMPLES) + "/plant_filter.csv");
  std::string line;
  std::getline(in, line); // the header: timestamp, the five inputs, the removal, a remark
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');)
      f.push_back(x);
    std::vector<float> v;
    for (size_t c = 1; c <= 5; ++c)
      v.push_back(std::stof(f.at(c)));
    log.cases->add(v);
    log.measured.push_back(f.size() > 6 && !f[6].empty() ? std::stof(f[6]) : NAN);
  }
  return log;
}

Inputs filterLogInputs() {
  Inputs base;
  setInput(base, "h2o", 10);
  setInput(base, "diam", 50);
  return base;
}

TEST(FilterFit, BAndTheFilterShareComeBackFromALogMeasuredAfterTheFilter) {
  const FilterLog log = filterLog();
  ASSERT_EQ(log.cases->size(), 24u);
  const FitResult f =
      fitCases(filterLogInputs(), log.cases,
               {{{"bsorb", 0.05f, 1.0f}, {"filter_removal", 0.0f, 0.9f}}, "system_removal", log.measured});
  ASSERT_EQ(f.values.size(), 2u);
  EXPECT_EQ(f.used, 23u);
  EXPECT_LE(f.values[0].low95, 0.62);
  EXPECT_GE(f.values[0].high95, 0.62);
  EXPECT_LE(f.values[1].low95, 0.7);
  EXPECT_GE(f.values[1].high95, 0.7);
  EXPECT_LT(f.rms, 0.6);
  EXPECT_EQ(f.above_reach + f.below_reach, 0u);
  for (const std::string &line : f.summary())
    EXPECT_EQ(line.find("lies above"), std::string::npos) << line;
}

TEST(FilterFit, TheChambersCeilingIsNamedWhenBAloneCannotReachTheMeasuredRemoval) {
  // The removal after the filter, 88 to 92 %, fitted as the chamber's removal with b alone: no b
  // up to 1 reaches it. Every row lies above the highest the chamber gives within the bounds, the
  // diffusion limit of its point (about 78 to 80 %), and the summary says so and names the filter.
  const FilterLog log = filterLog();
  const FitResult f =
      fitCases(filterLogInputs(), log.cases, {{{"bsorb", 0.05f, 1.0f}}, "so2_removal", log.measured});
  EXPECT_EQ(f.above_reach, 23u);
  EXPECT_EQ(f.below_reach, 0u);
  EXPECT_GT(f.highest, 77.0);
  EXPECT_LT(f.highest, 82.0);
  const std::vector<std::string> s = f.summary();
  ASSERT_EQ(s.size(), 5u); // the last: the mean residual, every row being above the ceiling
  EXPECT_EQ(s[4].rfind("mean residual ", 0), 0u) << s[4];
  EXPECT_EQ(
      s[2].rfind("the measured so2_removal of 23 of 23 rows used lies above the highest the model gives "
                 "at any bsorb within the bounds (",
                 0),
      0u)
      << s[2];
  EXPECT_NE(s[2].find("; a filter stage (filter_removal) may explain it"), std::string::npos) << s[2];
  // Bounds chosen narrow are no ceiling of the model: b from 0.05 to 0.3 runs to 0.3, and the
  // summary says fit_at_bound as before, with no line on a ceiling.
  const FitResult narrow =
      fitCases(filterLogInputs(), log.cases, {{{"bsorb", 0.05f, 0.3f}}, "so2_removal", log.measured});
  EXPECT_TRUE(narrow.fitAtBound());
  const std::vector<std::string> n = narrow.summary();
  ASSERT_EQ(n.size(), 4u); // the three lines of a fit and the mean residual
  for (const std::string &line : n)
    EXPECT_EQ(line.find("lies above"), std::string::npos) << line;
}

TEST(TargetLimit, AnUnreachableRemovalSaysWhichLimitAndByHowMuch) {
  // 90 % removal in the chamber alone: the diffusion limit at the README's point, 73.5 %, stands in
  // the way, 16.5 points short.
  const Report r = solvePoint(typical(), {"so2_removal", 90, "sr", 0.5f, 6, 0.01f});
  EXPECT_TRUE(r.has(Condition::target_unreachable));
  ASSERT_TRUE(r.has(Condition::limited_by_diffusion));
  const double limit = r[Quantity::diffusion_limited_conversion];
  std::string text;
  for (const Warning &w : r.warnings())
    if (w.condition == Condition::limited_by_diffusion)
      text = w.message;
  char want[80];
  std::snprintf(want, sizeof want, "%g points below the 90 %% wanted", 90.0 - static_cast<float>(limit));
  EXPECT_NE(text.find(want), std::string::npos) << text;
  EXPECT_NEAR(limit, 73.5, 0.05);
  // With a filter of 0.5 the system reaches at most 1 - 0.265 * 0.5 = 86.8 %: 95 % is 8.2 points
  // beyond it; the ratio solved for is not what stands in the way.
  const Report s = solvePoint(withFilter(typical(), 0.5f), {"system_removal", 95, "sr", 0.5f, 6, 0.01f});
  ASSERT_TRUE(s.has(Condition::limited_by_diffusion)) << s.state();
  const double most = 100.0 - (100.0 - s[Quantity::diffusion_limited_conversion]) * 0.5;
  EXPECT_NEAR(most, 86.75, 0.05);
  bool named = false;
  for (const Warning &w : s.warnings())
    if (w.condition == Condition::limited_by_diffusion) {
      std::snprintf(want, sizeof want, "at most %g %%, 8.2", static_cast<float>(most));
      named = w.message.find(want) != std::string::npos &&
              w.message.find(" points below the 95 % wanted") != std::string::npos;
      EXPECT_TRUE(named) << w.message << " / " << want;
    }
  EXPECT_TRUE(named);
}

} // namespace
} // namespace kalvo
