// How sure is the answer: the tornado against points computed by hand, the Monte Carlo draws and
// their statistics against the forward model and hand calculations, the same numbers for any
// number of threads and any split of the samples, and the refusals.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kalvo/kalvo.h"

namespace kalvo {
namespace {

/// The README's example point: 150 C cooled to 70 C, 10 vol-% H2O, 1000 vol-ppm SO2, ratio 1.5,
/// 20 % recirculated, 50 micrometre droplets, reactivity 0.5.
Inputs readmePoint() {
  Inputs in;
  for (const auto &[key, value] : {std::pair{"tgin", 150.0f},
                                   {"tgout", 70.0f},
                                   {"h2o", 10.0f},
                                   {"so2", 1000.0f},
                                   {"sr", 1.5f},
                                   {"frecir", 0.2f},
                                   {"diam", 50.0f},
                                   {"bsorb", 0.5f}})
    setInput(in, key, value);
  return in;
}

/// The README's point without the inputs that are uncertain.
Inputs without(std::initializer_list<const char *> keys) {
  Inputs in = readmePoint();
  for (const char *key : keys) {
    if (std::string(key) == "bsorb")
      in.sorbent_reactivity.reset();
    if (std::string(key) == "sr")
      in.stoichiometric_ratio.reset();
  }
  return in;
}

float removalAt(const char *key, float value) {
  Inputs in = readmePoint();
  setInput(in, key, value);
  return computePoint(in)[Quantity::so2_removal];
}

// ---------------------------------------------------------------------------------------------
// Tornado

TEST(Sensitivity, RowsAreThePointsAtEachBoundLargestEffectFirstWithTheirSigns) {
  // By hand: the removal with b at 0.4 and 0.6, and with TGOUT at 63 and 77 C (10 % of 70), the
  // other inputs at the README's point. A warmer outlet dries sooner and removes less; a more
  // reactive sorbent removes more.
  const double bLow = removalAt("bsorb", 0.4f), bHigh = removalAt("bsorb", 0.6f);
  const double tLow = removalAt("tgout", 63.0f), tHigh = removalAt("tgout", 77.0f);
  const double dLow = removalAt("diam", 45.0f), dHigh = removalAt("diam", 55.0f);
  ASSERT_GT(bHigh, bLow);
  ASSERT_LT(tHigh, tLow);
  const Sensitivity s = sensitivity(readmePoint(), {{"diam"}, {"bsorb", 0.4f, 0.6f}, {"tgout"}});
  EXPECT_EQ(s.quantity, "so2_removal");
  EXPECT_EQ(s.y_base, computePoint(readmePoint())[Quantity::so2_removal]);
  ASSERT_EQ(s.rows.size(), 3u);
  // |change| by hand: b 0.4 to 0.6 about 15 %, TGOUT 63 to 77 C about 13 %, diam 45 to 55 about 1 %.
  EXPECT_EQ(s.rows[0].key, "bsorb");
  EXPECT_EQ(s.rows[1].key, "tgout");
  EXPECT_EQ(s.rows[2].key, "diam");
  const struct {
    double low, high;
    float lowBound, highBound;
  } want[] = {{bLow, bHigh, 0.4f, 0.6f}, {tLow, tHigh, 63.0f, 77.0f}, {dLow, dHigh, 45.0f, 55.0f}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(s.rows[i].key);
    EXPECT_EQ(s.rows[i].low, want[i].lowBound);
    EXPECT_EQ(s.rows[i].high, want[i].highBound);
    EXPECT_EQ(s.rows[i].y_low, want[i].low);
    EXPECT_EQ(s.rows[i].y_high, want[i].high);
    EXPECT_EQ(s.rows[i].change, want[i].high - want[i].low);
    EXPECT_EQ(s.rows[i].at_low.state(), "ok");
    // The derivative at the base has the sign of the change and, the removal being nearly linear
    // over these bounds, lies within 10 % of the secant.
    const double secant = s.rows[i].change / (want[i].highBound - want[i].lowBound);
    EXPECT_NEAR(s.rows[i].derivative, secant, 0.1 * std::fabs(secant));
  }
}

TEST(Sensitivity, EveryRealInputByDefaultTenPerCentOfTheValueAsWritten) {
  const std::vector<SensitivityInput> all = defaultSensitivityInputs(readmePoint());
  std::vector<std::string> keys;
  for (const SensitivityInput &i : all)
    keys.push_back(i.key);
  // Not meth or nsub (whole numbers), not the hygroscopic ones (no curve), not the approach (tgout
  // is given), not the flow (none given), not wcaoh2 (94 % and 10 % more lies above 100 %, outside
  // its hard bounds); xkfilm and hevap with their values derived from TGOUT.
  EXPECT_EQ(keys, (std::vector<std::string>{"tgin", "tgout", "rhow", "rhopr", "rhoabs", "amgas", "cpgas",
                                            "diff", "xnu", "ratek", "ptot", "xkfilm", "hevap", "h2o", "so2",
                                            "sr", "frecir", "diam", "bsorb"}));
  const Sensitivity s = sensitivity(readmePoint(), {{"ratek"}, {"ptot"}});
  for (const SensitivityRow &r : s.rows)
    if (r.key == "ratek") {
      EXPECT_EQ(r.low, 3.78f); // 4.2 less 10 %, not 4.2f less 10 % (3.7799997)
      EXPECT_EQ(r.high, 4.62f);
    } else {
      EXPECT_EQ(r.low, 91.17f);
      EXPECT_EQ(r.high, 111.43f);
    }
}

TEST(Sensitivity, APlantVariesEachInputByItsTypicalVariationEitherSideOfTheValueAsWritten) {
  Inputs base = readmePoint();
  setInput(base, "flow", 100000.0f);
  std::vector<std::string> keys;
  for (const SensitivityInput &i : plantSensitivityInputs(base)) {
    keys.push_back(i.key);
    const InputInfo &info = *findInput(i.key);
    EXPECT_GT(info.plant_variation, 0.0f) << i.key;
    EXPECT_FALSE(info.plant_source.empty()) << i.key;
  }
  // Not the physical data but the rate constant and the lime's purity, not the approach (tgout is
  // given), not o2 (none given); wcaoh2 at its default 94 %.
  EXPECT_EQ(keys, (std::vector<std::string>{"tgin", "tgout", "wcaoh2", "ratek", "ptot", "h2o", "so2", "sr",
                                            "frecir", "diam", "bsorb", "flow"}));
  const struct {
    const char *key;
    float low, high;
  } want[] = {{"tgout", 68.0f, 72.0f}, {"sr", 1.45f, 1.55f},     {"bsorb", 0.45f, 0.55f},
              {"ratek", 2.94f, 5.46f}, {"so2", 900.0f, 1100.0f}, {"wcaoh2", 92.0f, 96.0f}};
  for (const auto &w : want)
    for (const SensitivityInput &i : plantSensitivityInputs(base))
      if (i.key == w.key) {
        SCOPED_TRACE(w.key);
        EXPECT_EQ(i.low, w.low); // 4.2 less 30 % is 2.94, not 4.2f less 30 %
        EXPECT_EQ(i.high, w.high);
      }
}

TEST(Sensitivity, ElasticityIsThePerCentChangeOfTheQuantityPerPerCentOfTheInput) {
  // The SO2 fed in kg/h is the flow times the SO2 content: an elasticity of exactly 1 for either,
  // whatever their units; the removal does not depend on the flow at all (elasticity 0).
  Inputs base = readmePoint();
  setInput(base, "flow", 100000.0f);
  const Sensitivity s = sensitivity(base, {{"flow"}, {"so2"}}, "so2_in", 1);
  ASSERT_EQ(s.rows.size(), 2u);
  for (const SensitivityRow &r : s.rows) {
    SCOPED_TRACE(r.key);
    EXPECT_NEAR(r.elasticity, 1.0, 1e-3);
    EXPECT_DOUBLE_EQ(r.elasticity, r.derivative * r.base / s.y_base);
  }
  const Sensitivity removal = sensitivity(base, {{"flow"}}, "so2_removal", 1);
  EXPECT_EQ(removal.rows.at(0).elasticity, 0.0);
}

TEST(Sensitivity, RefusesWhatItCannotVaryWithOneLine) {
  Inputs approach = readmePoint();
  approach.outlet_temperature.reset();
  setInput(approach, "approach", 15.0f);
  Inputs zero = readmePoint();
  setInput(zero, "frecir", 0.0f);
  const struct {
    Inputs base;
    std::vector<SensitivityInput> list;
    const char *quantity, *reason;
  } cases[] = {
      {readmePoint(),
       {{"bsorb", 0.6f, 0.4f}},
       "so2_removal",
       "the bounds of bsorb must run from a lower to a higher"},
      {readmePoint(), {{"nsub"}}, "so2_removal", "nsub takes whole numbers only"},
      {readmePoint(), {{"tsfin"}}, "so2_removal", "needs a desorption curve"},
      {readmePoint(), {{"bsorb"}, {"bsorb"}}, "so2_removal", "bsorb is varied twice"},
      {readmePoint(), {{"tgin2"}}, "so2_removal", "no input is called 'tgin2'"},
      {readmePoint(), {{"bsorb"}}, "lime_feed", "lime_feed is computed only with a flue-gas flow"},
      {readmePoint(), {{"bsorb"}}, "removal", "no quantity is called 'removal'"},
      {readmePoint(), {}, "so2_removal", "no input to vary"},
      {approach,
       {{"approach", -1.0f, 20.0f}},
       "so2_removal",
       "approach to saturation -1 C is not physical (it must be above 0 C)"},
      {approach, {{"tgout"}}, "so2_removal", "tgout has no value at the base point"},
      {zero, {{"frecir"}}, "so2_removal", "frecir is 0 at the base point, so 10 % of it is no range"},
      {without({"bsorb"}), {{"sr"}}, "so2_removal", "missing input bsorb"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    try {
      (void)sensitivity(c.base, c.list, c.quantity, 1);
      ADD_FAILURE() << "accepted";
    } catch (const InputError &e) {
      const std::string why = e.what();
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Distributions

TEST(Distribution, ReadsTheFourKindsAndRefusesBadOnesWithOneLine) {
  EXPECT_EQ(Distribution::parse("normal:0.5:0.05").text(), "normal:0.5:0.05");
  EXPECT_EQ(Distribution::parse("uniform:3:5.4").kind, Distribution::Kind::uniform);
  EXPECT_EQ(Distribution::parse("triangular:1:1:2").mean(), 4.0 / 3.0); // a mode at an end is allowed
  EXPECT_EQ(Distribution::parse("lognormal:4.2:1.26").p[1], 1.26f);
  const struct {
    const char *text, *reason;
  } bad[] = {
      {"normal:0.5:0", "the standard deviation SD must be above 0"},
      {"normal:0.5:-0.1", "the standard deviation SD must be above 0"},
      {"lognormal:4.2:0", "the standard deviation SD must be above 0"},
      {"lognormal:0:1", "the MEAN of a lognormal input must be above 0"},
      {"uniform:3:3", "LOW must be below HIGH"},
      {"uniform:5:3", "LOW must be below HIGH"},
      {"triangular:2:1:1", "LOW must be below HIGH"},
      {"triangular:0:3:2", "the MODE must lie from LOW to HIGH"},
      {"gauss:0.5:0.05", "no distribution is called 'gauss' (normal:MEAN:SD, uniform:LOW:HIGH"},
      {"", "no distribution is called ''"},
      {"normal:0.5", "normal takes 2 numbers, normal:MEAN:SD"},
      {"triangular:1:2", "triangular takes 3 numbers, triangular:LOW:MODE:HIGH"},
      {"uniform:1:2:3", "uniform takes 2 numbers, uniform:LOW:HIGH"},
      {"normal:x:1", "'x' is not a number"},
      {"normal:1e39:1", "is not a number"},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.text);
    try {
      (void)Distribution::parse(b.text);
      ADD_FAILURE() << "accepted";
    } catch (const InputError &e) {
      const std::string why = e.what();
      EXPECT_NE(why.find(b.reason), std::string::npos) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos);
    }
  }
}

TEST(Distribution, DrawsHaveTheMeanAndSpreadAsked) {
  Sampling s;
  s.inputs = {{"bsorb", Distribution::parse("normal:0.5:0.05")},
              {"ratek", Distribution::parse("lognormal:4.2:1.26")},
              {"diam", Distribution::parse("triangular:20:50:110")},
              {"sr", Distribution::parse("uniform:1:2")}};
  s.samples = 40000;
  const std::vector<float> drawn = drawSamples(s, 0, s.samples);
  // Each input's mean and SD from the distribution by hand: uniform SD (H - L)/sqrt(12);
  // triangular mean (L + M + H)/3, SD sqrt((L^2 + M^2 + H^2 - LM - LH - MH)/18).
  const struct {
    double mean, sd;
  } want[] = {{0.5, 0.05},
              {4.2, 1.26},
              {60.0, std::sqrt((400.0 + 2500 + 12100 - 1000 - 2200 - 5500) / 18)},
              {1.5, 1.0 / std::sqrt(12.0)}};
  std::vector<std::uint8_t> ok(s.samples, 1);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(s.inputs[i].key);
    std::vector<float> column;
    for (size_t k = 0; k < s.samples; ++k)
      column.push_back(drawn[k * 4 + i]);
    const Statistics st = statistics(column, ok);
    // Within four standard errors of the mean, and of the SD (about SD/sqrt(2n) for these shapes,
    // allowed twice that for the lognormal's longer tail).
    EXPECT_NEAR(st.mean, want[i].mean, 4 * want[i].sd / std::sqrt(40000.0));
    EXPECT_NEAR(st.sd, want[i].sd, 8 * want[i].sd / std::sqrt(80000.0));
  }
  for (size_t k = 0; k < s.samples; ++k) {
    EXPECT_GT(drawn[k * 4 + 1], 0.0f); // a lognormal input is never below 0
    EXPECT_TRUE(drawn[k * 4 + 2] >= 20.0f && drawn[k * 4 + 2] <= 110.0f);
  }
}

// ---------------------------------------------------------------------------------------------
// Monte Carlo

/// Every sample of a run, computed on `jobs` threads, and the columns of the samples first to
/// first + count - 1 when a part is asked.
SampleColumns run(const Inputs &base, const Sampling &s, unsigned jobs, size_t first = 0, size_t count = 0) {
  if (count == 0)
    count = s.samples;
  const Study study(base, s, first, count);
  SampleColumns columns(s, study.size());
  study.run(jobs, [&](size_t k, const Report &r) { columns.set(k, r); });
  return columns;
}

TEST(MonteCarlo, ANarrowUniformInputGivesQuantilesBetweenTheModelAtItsEnds) {
  Sampling s;
  s.inputs = {{"bsorb", Distribution::parse("uniform:0.49:0.51")}};
  s.samples = 2000;
  const SampleColumns c = run(without({"bsorb"}), s, 4);
  const double low = removalAt("bsorb", 0.49f), high = removalAt("bsorb", 0.51f);
  ASSERT_LT(low, high);
  const Statistics st = statistics(c.quantity(Quantity::so2_removal), c.ok());
  EXPECT_EQ(st.count, 2000u);
  EXPECT_EQ(c.notOk(), 0u);
  for (double q : {st.p5, st.p50, st.p95, st.mean}) {
    EXPECT_GE(q, low);
    EXPECT_LE(q, high);
  }
  EXPECT_LT(st.p5, st.p50);
  EXPECT_LT(st.p50, st.p95);
  // The removal is nearly linear over so narrow a range: its quantiles lie near the model at the
  // input's own quantiles (5 % of the way is 0.491, and so on), within 2 % of the range.
  EXPECT_NEAR(st.p5, removalAt("bsorb", 0.491f), 0.02 * (high - low));
  EXPECT_NEAR(st.p50, removalAt("bsorb", 0.5f), 0.02 * (high - low));
  EXPECT_NEAR(st.p95, removalAt("bsorb", 0.509f), 0.02 * (high - low));
  // A quantity no uncertain input reaches is the same in every sample.
  const Statistics gas = statistics(c.quantity(Quantity::wet_bulb_temperature), c.ok());
  EXPECT_EQ(gas.sd, 0.0);
  EXPECT_EQ(gas.p5, computePoint(readmePoint())[Quantity::wet_bulb_temperature]);
}

TEST(MonteCarlo, TheSameSeedGivesTheSameSamplesForAnyThreadsAndAnySplit) {
  Sampling s;
  s.inputs = {{"bsorb", Distribution::parse("normal:0.5:0.05")},
              {"ratek", Distribution::parse("uniform:3:5.4")}};
  s.samples = 1500;
  s.seed = 42;
  const Inputs base = without({"bsorb"});
  const SampleColumns one = run(base, s, 1);
  auto same = [](std::span<const float> a, std::span<const float> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); });
  };
  const SampleColumns four = run(base, s, 4);
  for (const QuantityInfo &q : quantities())
    EXPECT_TRUE(same(one.quantity(q.id), four.quantity(q.id))) << q.key;
  // Parts that do not start at a block of the draws (256 samples) give the same samples.
  size_t first = 0;
  for (size_t count : {300, 1, 700, 499}) {
    const SampleColumns part = run(base, s, 3, first, count);
    EXPECT_TRUE(same(part.input(0), one.input(0).subspan(first, count))) << first;
    EXPECT_TRUE(same(part.quantity(Quantity::so2_removal),
                     one.quantity(Quantity::so2_removal).subspan(first, count)));
    first += count;
  }
  // A point beyond the part is refused, not read from beyond its draws.
  const Study part(base, s, 1000, 500);
  EXPECT_THROW((void)part.compute(500), InputError);
  EXPECT_THROW((void)part.inputsAt(500), InputError);
  // Another seed draws other samples.
  s.seed = 43;
  EXPECT_FALSE(same(run(base, s, 4).input(0), one.input(0)));
}

TEST(MonteCarlo, ASampleOutsideTheHardBoundsIsNotOkAndLeftOutOfTheStatistics) {
  // An approach drawn around 1 C is at times not above 0, which no point can have.
  Inputs base = readmePoint();
  base.outlet_temperature.reset();
  Sampling s;
  s.inputs = {{"approach", Distribution::parse("normal:1:1")}};
  s.samples = 400;
  const SampleColumns c = run(base, s, 2);
  const Study study(base, s, 0, s.samples);
  size_t refused = 0;
  for (size_t k = 0; k < s.samples; ++k) {
    const float approach = c.input(0)[k];
    if (approach > 0.0f)
      continue;
    ++refused;
    EXPECT_EQ(c.ok()[k], 0);
    const Report r = study.compute(k);
    EXPECT_EQ(r.state(), "bad_input");
    EXPECT_EQ(r.used().approach, approach); // the value drawn is shown
    for (const QuantityInfo &q : quantities())
      EXPECT_FALSE(r.computed(q.id)) << q.key;
    EXPECT_NE(r.warnings().at(0).message.find("is not physical (it must be above 0 C)"), std::string::npos)
        << r.warnings().at(0).message;
  }
  EXPECT_GT(refused, 40u); // about 16 % of the samples
  EXPECT_EQ(c.notOk(), refused);
  EXPECT_EQ(statistics(c.quantity(Quantity::so2_removal), c.ok()).count, s.samples - refused);
  EXPECT_NEAR(reachProbability(c.quantity(Quantity::so2_removal), c.ok(), 0.0f),
              static_cast<double>(s.samples - refused) / s.samples, 1e-12);
}

TEST(MonteCarlo, ASampleOutsideTheUsualRangeIsComputedAndCounts) {
  // Droplets drawn from 5 to 20 micrometres: those below 10 lie outside the usual range, are
  // flagged so, and count in the statistics like the others (a flag does not change a result).
  Inputs base = readmePoint();
  base.droplet_diameter.reset();
  Sampling s;
  s.inputs = {{"diam", Distribution::parse("uniform:5:20")}};
  s.samples = 300;
  const SampleColumns c = run(base, s, 2);
  size_t below = 0;
  for (size_t k = 0; k < s.samples; ++k)
    below += c.input(0)[k] < 10.0f;
  EXPECT_GT(below, 60u); // about a third
  EXPECT_EQ(c.unusual(), below);
  EXPECT_EQ(c.notOk(), 0u);
  EXPECT_EQ(statistics(c.quantity(Quantity::so2_removal), c.ok()).count, s.samples);
  const Study study(base, s, 0, s.samples);
  for (size_t k = 0; k < s.samples; ++k)
    if (c.input(0)[k] < 10.0f) {
      const Report r = study.compute(k);
      EXPECT_EQ(r.state(), "outside_usual_range:diam");
      EXPECT_TRUE(sampleOk(r));
      break;
    }
}

TEST(MonteCarlo, StatisticsAndProbabilityByHand) {
  // Five samples, the fourth not ok: the statistics are over 1, 2, 3 and 5. Mean 2.75; SD
  // sqrt((1.75^2 + 0.75^2 + 0.25^2 + 2.25^2)/3) = sqrt(8.75/3); quantiles linear at p (n - 1):
  // 5 % at 0.15 is 1.15, 50 % at 1.5 is 2.5, 95 % at 2.85 is 3 + 0.85 * 2 = 4.7.
  const std::vector<float> values = {3, 1, 5, 100, 2};
  const std::vector<std::uint8_t> ok = {1, 1, 1, 0, 1};
  const Statistics st = statistics(values, ok);
  EXPECT_EQ(st.count, 4u);
  EXPECT_DOUBLE_EQ(st.mean, 2.75);
  EXPECT_DOUBLE_EQ(st.sd, std::sqrt(8.75 / 3));
  EXPECT_DOUBLE_EQ(st.p5, 1.15);
  EXPECT_DOUBLE_EQ(st.p50, 2.5);
  EXPECT_DOUBLE_EQ(st.p95, 4.7);
  // Reaching 3: two of the five samples (3 and 5); the one not ok does not count, though 100 >= 3.
  EXPECT_DOUBLE_EQ(reachProbability(values, ok, 3.0f), 0.4);
  const Statistics none = statistics(values, std::vector<std::uint8_t>(5, 0));
  EXPECT_EQ(none.count, 0u);
  EXPECT_TRUE(std::isnan(none.mean) && std::isnan(none.p50));
}

TEST(MonteCarlo, AProbabilityIsOfItsDirectionAndNotOkSamplesNeverMeetIt) {
  // Six samples: at most 2 is met by 1 and 2, at least 3 by 3 and 5, each 2 of 6; the sample not
  // ok meets neither (its 100 would meet at least 3), nor does the one with no value.
  const std::vector<float> values = {3, 1, 5, 100, 2, std::nanf("")};
  const std::vector<std::uint8_t> ok = {1, 1, 1, 0, 1, 1};
  EXPECT_EQ(meetProbability(values, ok, 2.0f, Comparison::at_most).met, 2u);
  EXPECT_EQ(meetProbability(values, ok, 3.0f, Comparison::at_least).met, 2u);
  EXPECT_DOUBLE_EQ(meetProbability(values, ok, 3.0f, Comparison::at_least).p, 2.0 / 6.0);
  // The two directions of one value share only the samples equal to it.
  EXPECT_EQ(meetProbability(values, ok, 3.0f, Comparison::at_most).met, 3u); // 3, 1, 2
}

TEST(MonteCarlo, WilsonIntervalByHand) {
  // p = k/n, z = 1.959964: centre (p + z^2/2n) / (1 + z^2/n), half-width
  // z / (1 + z^2/n) sqrt(p (1 - p)/n + z^2/4n^2). 18 of 100: 0.11700 to 0.26667; none of 50:
  // 0 to z^2/(50 + z^2) = 0.071348; 950 of 1000: 0.93469 to 0.96187, the +-0.014 a guarantee
  // engineer must see beside 0.95; 1 of 1: 0.20655 to 1.
  const struct {
    size_t met, n;
    double low, high;
  } cases[] = {{18, 100, 0.1170023, 0.2666736},
               {0, 50, 0.0, 0.0713476},
               {950, 1000, 0.9346862, 0.9618697},
               {1, 1, 0.2065493, 1.0}};
  for (const auto &c : cases) {
    const Proportion p = wilsonInterval(c.met, c.n);
    EXPECT_DOUBLE_EQ(p.p, static_cast<double>(c.met) / static_cast<double>(c.n));
    EXPECT_NEAR(p.low95, c.low, 1e-7) << c.met << " of " << c.n;
    EXPECT_NEAR(p.high95, c.high, 1e-7) << c.met << " of " << c.n;
  }
  const Proportion none = wilsonInterval(0, 0);
  EXPECT_TRUE(std::isnan(none.p) && std::isnan(none.low95) && std::isnan(none.high95));
}

TEST(MonteCarlo, TheDirectionOfAProbabilityFromItsTargetOrTheQuantitysGoodDirection) {
  const struct {
    const char *text;
    Comparison read, probability;
  } cases[] = {
      {"so2_out_ref<=1000", Comparison::at_most, Comparison::at_most},
      {" so2_removal >= 70 ", Comparison::at_least, Comparison::at_least},
      {"so2_removal=70", Comparison::equals, Comparison::at_least},    // better higher: at least, as always
      {"drying_time=1.5D0", Comparison::equals, Comparison::at_least}, // no good direction: as always
      {"so2_out_ref>=1e3", Comparison::at_least, Comparison::at_least},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const QuantityValue t = readQuantityValue(c.text);
    EXPECT_EQ(t.comparison, c.read);
    EXPECT_EQ(probabilityComparison(t), c.probability);
  }
  EXPECT_EQ(readQuantityValue("so2_out_ref>=1e3").value, 1000.0f);
  EXPECT_EQ(probabilityName(readQuantityValue("so2_out_ref<=1000")), "P(so2_out_ref <= 1000)");
  EXPECT_EQ(probabilityName(readQuantityValue("so2_removal=70")), "P(so2_removal >= 70)");
  // A bare = of a quantity better lower says no direction: refused, naming both forms.
  for (const char *less : {"so2_out_ref=1000", "lime_feed=10", "so2_out=200"}) {
    try {
      (void)probabilityComparison(readQuantityValue(less));
      ADD_FAILURE() << less << " accepted";
    } catch (const InputError &e) {
      const std::string why = e.what(), q = std::string(less).substr(0, std::string(less).find('='));
      EXPECT_NE(why.find(q + "<="), std::string::npos) << why;
      EXPECT_NE(why.find(q + ">="), std::string::npos) << why;
    }
  }
  for (const char *bad : {"so2_removal<70", "so2_removal", "removal>=70", "so2_removal=seventy", "=70"})
    EXPECT_THROW((void)readQuantityValue(bad), InputError) << bad;
}

TEST(MonteCarlo, RefusesABadSamplingWithOneLine) {
  const Distribution normal = Distribution::parse("normal:0.5:0.05");
  Distribution zeroSd = normal;
  zeroSd.p[1] = 0.0f;
  const struct {
    Inputs base;
    std::vector<UncertainInput> inputs;
    size_t samples;
    const char *reason;
  } cases[] = {
      {without({"bsorb"}), {}, 100, "no input is uncertain"},
      {readmePoint(), {{"bsorb", normal}}, 100, "bsorb is both given and uncertain"},
      {without({"bsorb"}), {{"bsorb", normal}, {"bsorb", normal}}, 100, "bsorb is uncertain twice"},
      {without({"bsorb"}),
       {{"bsorb", zeroSd}},
       100,
       "bsorb=normal:0.5:0: the standard deviation SD must be above 0"},
      {without({"bsorb"}), {{"meth", normal}}, 100, "meth takes whole numbers only and cannot be uncertain"},
      {without({"bsorb"}), {{"tsfin", normal}}, 100, "tsfin is uncertain only with a desorption curve"},
      {without({"bsorb"}), {{"bsorb", normal}}, 0, "the number of samples must be from 1 to 1000000"},
      {without({"bsorb"}), {{"bsorb", normal}}, 1000001, "the number of samples must be from 1 to 1000000"},
      {without({"bsorb", "sr"}), {{"bsorb", normal}}, 100, "missing input sr"},
      {without({"bsorb"}),
       {{"approach", normal}, {"bsorb", normal}},
       100,
       "tgout cannot be given with approach"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    Sampling s;
    s.inputs = c.inputs;
    s.samples = c.samples;
    try {
      checkSampling(c.base, s);
      ADD_FAILURE() << "accepted";
    } catch (const InputError &e) {
      const std::string why = e.what();
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos);
    }
  }
}

} // namespace
} // namespace kalvo
