// Guarantees: the ratio that meets an emission limit with a stated confidence. The probability at
// every value tried is that of the same samples (common random numbers), checked against plain Monte
// Carlo runs of the same seed; the value found reaches the confidence and a value just below it does
// not; the search works from the end that does not reach it; an unreachable confidence says so.
// And the fit file: written from a calibration, read back, and refused when it is not one.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kalvo/kalvo.h"
#include "kalvo/request.h"
#include "kalvo/run.h"

namespace kalvo {
namespace {

/// The README's point with the emission at 6 % O2 (o2 = o2_ref, so so2_out_ref is the dry
/// concentration), without the ratio (solved for) and the reactivity (uncertain).
Inputs emissionPoint() {
  Inputs in;
  for (const auto &[key, value] : {std::pair{"tgin", 150.0f},
                                   {"tgout", 70.0f},
                                   {"h2o", 10.0f},
                                   {"so2", 1000.0f},
                                   {"frecir", 0.2f},
                                   {"diam", 50.0f},
                                   {"o2", 6.0f},
                                   {"o2_ref", 6.0f}})
    setInput(in, key, value);
  return in;
}

Sampling reactivity(size_t samples) {
  Sampling s;
  s.inputs = {{"bsorb", Distribution::parse("normal:0.5:0.05")}};
  s.samples = samples;
  s.seed = 11;
  return s;
}

/// The probability of so2_out_ref <= limit at sr = x by a plain Monte Carlo run of the same seed.
Proportion byMonteCarlo(const Inputs &base, const Sampling &s, float x, float limit) {
  Inputs at = base;
  setInput(at, "sr", x);
  const Study study(at, s, 0, s.samples);
  SampleColumns columns(s, s.samples);
  study.run(2, [&](size_t k, const Report &r) { columns.set(k, r); });
  return meetProbability(columns.quantity(Quantity::so2_out_ref), columns.ok(), limit, Comparison::at_most);
}

TEST(Guarantee, TheSameDrawsAtEveryRatioMakeTheProbabilityAStepFunctionThatNeverFalls) {
  // Each sample's emission falls as the ratio rises; with the same draws at every ratio, the share
  // at or below the limit can only rise. (Fresh draws at each ratio would make it jitter by about
  // sqrt(p (1 - p) / n), 0.02 at 400 samples, and a bracketing search stumble over it.)
  const Inputs base = emissionPoint();
  const Sampling s = reactivity(400);
  size_t before = 0;
  for (float x = 1.5f; x <= 3.01f; x += 0.1f) {
    const Proportion p = byMonteCarlo(base, s, x, 1000.0f);
    EXPECT_GE(p.met, before) << "sr " << x;
    before = p.met;
  }
  EXPECT_GT(before, 0u);
}

TEST(Guarantee, TheRatioFoundReachesTheConfidenceAndOneJustBelowItDoesNot) {
  const Inputs base = emissionPoint();
  const Sampling s = reactivity(500);
  const ChanceTarget t{"so2_out_ref", 1000.0f, Comparison::at_most, "sr", 0.5f, 6.0f, 0.95f};
  const Guarantee g = solveGuarantee(base, s, t, 3);
  ASSERT_TRUE(g.reached);
  EXPECT_FALSE(g.from_high); // 0.5 does not reach it: the search works up from low
  EXPECT_EQ(g.report.state(), "ok");
  EXPECT_EQ(inputValue(g.report.used(), "sr"), g.value);
  EXPECT_EQ(inputValue(g.report.used(), "bsorb"), 0.5f); // the nominal reactivity
  // The probability reported is that of a plain run of the same seed at the value found ...
  const Proportion at = byMonteCarlo(base, s, g.value, 1000.0f);
  EXPECT_EQ(at.met, g.probability.met);
  EXPECT_GE(g.probability.p, 0.95);
  EXPECT_EQ(g.probability.low95, wilsonInterval(at.met, 500).low95);
  // ... and a ratio below it by the search's resolution, 2^-16 of the bracket, falls short.
  const float below = static_cast<float>(g.value - 5.5 / 65536.0 * 1.01);
  EXPECT_LT(byMonteCarlo(base, s, below, 1000.0f).p, 0.95);
  // The nominal design target: the plain target at b = 0.5, below the guarantee.
  Inputs nominal = base;
  setInput(nominal, "bsorb", 0.5f);
  const Report plain = solvePoint(nominal, Target{"so2_out_ref", 1000.0f, "sr", 0.5f, 6.0f});
  EXPECT_EQ(inputValue(g.nominal.used(), "sr"), inputValue(plain.used(), "sr"));
  EXPECT_LT(*inputValue(g.nominal.used(), "sr"), g.value);
}

TEST(Guarantee, AnApproachIsSearchedFromItsHighEndWhereTheLimitIsMissed) {
  // A closer approach removes more: at 5 C the limit is met, at 25 C it is not. The search works
  // down from high, and the approach found is the largest that keeps the confidence.
  Inputs base = emissionPoint();
  base.outlet_temperature.reset();
  setInput(base, "sr", 2.0f);
  const Sampling s = reactivity(300);
  const ChanceTarget t{"so2_out_ref", 1300.0f, Comparison::at_most, "approach", 5.0f, 25.0f, 0.9f};
  const Guarantee g = solveGuarantee(base, s, t, 2);
  ASSERT_TRUE(g.reached) << g.report.state();
  EXPECT_TRUE(g.from_high);
  EXPECT_GE(g.probability.p, 0.9);
  EXPECT_GT(g.value, 5.0f);
  EXPECT_LT(g.value, 25.0f);
}

TEST(Guarantee, AConfidenceNoRatioReachesIsUnreachableWithTheHighestProbabilitySampled) {
  // 400 mg/Nm3 lies beyond what the diffusion allows at this point for any ratio up to 6.
  const Inputs base = emissionPoint();
  const ChanceTarget t{"so2_out_ref", 400.0f, Comparison::at_most, "sr", 0.5f, 6.0f, 0.95f};
  const Guarantee g = solveGuarantee(base, reactivity(200), t, 2);
  EXPECT_FALSE(g.reached);
  EXPECT_TRUE(g.report.has(Condition::confidence_unreachable));
  EXPECT_LT(g.probability.p, 0.95);
  EXPECT_NE(g.report.warnings().back().message.find("P(so2_out_ref <= 400) reaches at most"),
            std::string::npos)
      << g.report.warnings().back().message;
  EXPECT_TRUE(g.nominal.has(Condition::target_unreachable));
}

/// A request of a guarantee at the emission point, for the refusals.
StudyRequest guaranteeRequest() {
  StudyRequest r;
  for (const auto &[key, value] : {std::pair{"tgin", 150.0f},
                                   {"tgout", 70.0f},
                                   {"h2o", 10.0f},
                                   {"so2", 1000.0f},
                                   {"frecir", 0.2f},
                                   {"diam", 50.0f},
                                   {"o2", 6.0f},
                                   {"o2_ref", 6.0f}})
    r.inputs.push_back({key, value});
  r.uncertain = {{"bsorb", Distribution::parse("normal:0.5:0.05")}};
  r.target = QuantityValue{"so2_out_ref", 1000.0f, Comparison::at_most};
  r.solve = Bracket{"sr", 0.5f, 6.0f};
  r.confidence = 0.95f;
  return r;
}

TEST(Guarantee, TheRequestRefusesWhatCannotBeAGuaranteeNamingThePart) {
  const struct {
    void (*change)(StudyRequest &);
    RequestPart part;
    RequestRule rule;
    const char *reason;
  } cases[] = {
      {[](StudyRequest &r) { r.confidence = 1.0f; }, RequestPart::confidence, RequestRule::refused,
       "the confidence must lie between 0 and 1"},
      {[](StudyRequest &r) { r.confidence = 0.0f; }, RequestPart::confidence, RequestRule::refused,
       "the confidence must lie between 0 and 1"},
      {[](StudyRequest &r) { r.confidence = std::nanf(""); }, RequestPart::confidence, RequestRule::refused,
       "the confidence must lie between 0 and 1"},
      {[](StudyRequest &r) { r.uncertain.clear(); }, RequestPart::confidence, RequestRule::needs,
       "a confidence needs uncertain inputs"},
      {[](StudyRequest &r) { r.solve.reset(); }, RequestPart::confidence, RequestRule::needs,
       "a confidence needs the input solved for"},
      {[](StudyRequest &r) { r.target->comparison = Comparison::equals; }, RequestPart::target,
       RequestRule::direction, "write so2_out_ref<=1000 (at most) or so2_out_ref>=1000 (at least)"},
      {[](StudyRequest &r) {
         r.uncertain.push_back({"sr", Distribution::parse("normal:2:0.1")});
       },
       RequestPart::solve, RequestRule::both, "sr is both solved for and uncertain"},
      {[](StudyRequest &r) { r.keep_samples = true; }, RequestPart::keep_samples, RequestRule::not_with,
       "the samples' rows go with a Monte Carlo run"},
      {[](StudyRequest &r) { r.tolerance = 1.0f; }, RequestPart::tolerance, RequestRule::not_with,
       "a tolerance goes only with a design target"},
      {[](StudyRequest &r) { r.chart = true; }, RequestPart::chart, RequestRule::needs, "needs one"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    StudyRequest r = guaranteeRequest();
    c.change(r);
    try {
      r.check();
      ADD_FAILURE() << "accepted";
    } catch (const RequestError &e) {
      EXPECT_EQ(e.part(), c.part);
      EXPECT_EQ(e.rule(), c.rule);
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // A design target without a confidence takes =: a direction is refused.
  StudyRequest plain = guaranteeRequest();
  plain.uncertain.clear();
  plain.confidence.reset();
  plain.inputs.push_back({"bsorb", 0.5f});
  try {
    plain.check();
    ADD_FAILURE() << "accepted";
  } catch (const RequestError &e) {
    EXPECT_EQ(e.rule(), RequestRule::direction);
  }
  EXPECT_NO_THROW(guaranteeRequest().check());
  EXPECT_EQ(guaranteeRequest().kind(), StudyKind::guarantee);
}

// ---------------------------------------------------------------------------------------------
// The fit file

/// A fit file's text with `covariance` and `transforms` replaced, for the refusals.
std::string fitFile(const std::string &covariance, const std::string &more = "") {
  return R"({"kalvo_fit": 1, "quantity": "so2_removal", "inputs": ["bsorb", "ratek"], "values": [0.5, 4.2],
"standard_errors": [0.02, 0.5], "transforms": ["none", "log"], "covariance": )" +
         covariance + R"(, "rows": 30, "used": 28, "rms": 0.7, "given": {"tgin": 150})" + more + "}";
}

TEST(FitFile, ReadsTheInputsDrawnTogetherAndTheirCovariance) {
  const FitFile f = parseFitFile(fitFile("[[0.0004, -0.0019], [-0.0019, 0.0142]]"), "plant-fit.json");
  ASSERT_EQ(f.joint.keys, (std::vector<std::string>{"bsorb", "ratek"}));
  EXPECT_EQ(f.joint.transform[1], JointNormal::Transform::log);
  EXPECT_DOUBLE_EQ(f.joint.mean[1], std::log(4.2)); // the rate constant is drawn in log space
  EXPECT_FLOAT_EQ(f.joint.nominal(1), 4.2f);
  EXPECT_EQ(f.used, 28u);
  EXPECT_EQ(f.given.at(0).first, "tgin");
}

TEST(FitFile, DrawsHaveTheFitsMeansSpreadAndCorrelation) {
  // 20000 draws of the joint normal of b and log k: their sample means, standard deviations and
  // correlation within a few standard errors of the file's (correlation -0.4 here).
  Sampling s;
  JointNormal j;
  j.keys = {"bsorb", "ratek"};
  j.transform = {JointNormal::Transform::none, JointNormal::Transform::log};
  j.mean = {0.5, std::log(4.2)};
  j.covariance = {0.0004, -0.0016 * 0.5, -0.0016 * 0.5, 0.01};
  j.source = "fit";
  s.joint = j;
  s.samples = 20000;
  const std::vector<float> d = drawSamples(s, 0, s.samples);
  double mb = 0, ml = 0;
  for (size_t k = 0; k < s.samples; ++k) {
    mb += d[2 * k];
    ml += std::log(d[2 * k + 1]);
    ASSERT_GT(d[2 * k + 1], 0.0f); // never below 0 in log space
  }
  mb /= s.samples;
  ml /= s.samples;
  double vb = 0, vl = 0, c = 0;
  for (size_t k = 0; k < s.samples; ++k) {
    vb += (d[2 * k] - mb) * (d[2 * k] - mb);
    vl += (std::log(d[2 * k + 1]) - ml) * (std::log(d[2 * k + 1]) - ml);
    c += (d[2 * k] - mb) * (std::log(d[2 * k + 1]) - ml);
  }
  EXPECT_NEAR(mb, 0.5, 4 * 0.02 / std::sqrt(20000.0));
  EXPECT_NEAR(ml, std::log(4.2), 4 * 0.1 / std::sqrt(20000.0));
  EXPECT_NEAR(std::sqrt(vb / s.samples), 0.02, 0.02 * 0.03);
  EXPECT_NEAR(std::sqrt(vl / s.samples), 0.1, 0.1 * 0.03);
  EXPECT_NEAR(c / std::sqrt(vb * vl), -0.4, 0.02); // -0.0008 / (0.02 * 0.1)
}

TEST(FitFile, RefusesAFileThatIsNotOneWithOneLineNamingIt) {
  const struct {
    std::string text;
    const char *reason;
  } cases[] = {
      {"not json", "f.json: not a fit file: not JSON"},
      {"[1, 2]", "not a JSON object"},
      {fitFile("[[0.0004, 0], [0, 0.01]]", R"(, "extra": 1)"), "no key is called 'extra'"},
      {R"({"kalvo_fit": 1})", "the key 'quantity' is missing"},
      {fitFile("[[0.0004, 0.001], [0, 0.01]]"), "the covariance is not symmetric"},
      {fitFile("[[0.0004, 0.01], [0.01, 0.01]]"), "not positive semi-definite"},
      {fitFile("[[0.0004], [0.01]]"), "covariance must be 2 rows of 2 numbers"},
      {fitFile("[[0.0004, \"a\"], [0, 0.01]]"), "a row of covariance must be an array of numbers"},
      {std::string(R"({"kalvo_fit": 2})"), "a fit file of form 1 is read"},
      {fitFile("[[0.0004, 0], [0, 0.01]]").replace(fitFile("").find("\"ratek\""), 7, "\"kay\""),
       "inputs: no input is called \"kay\""},
      {std::string(max_fit_file_bytes + 1, ' '), "at most 65536 bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    try {
      (void)parseFitFile(c.text, "f.json");
      ADD_FAILURE() << "accepted";
    } catch (const InputError &e) {
      const std::string why = e.what();
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos) << why;
      EXPECT_EQ(why.rfind("f.json: ", 0), 0u) << why;
    }
  }
  EXPECT_THROW((void)readFitFile("/no/such/fit.json"), InputError);
}

TEST(FitFile, ACalibrationWritesAFileThatReadsBackWithItsCovarianceInTheTransformsSpace) {
  FitResult fit;
  fit.quantity = "so2_removal";
  fit.values = {{"bsorb", 0.5f, 0.02, 0.46, 0.54, false}, {"ratek", 4.0f, 0.4, 3.2, 4.8, false}};
  fit.covariance = {0.0004, -0.0064, -0.0064, 0.16};
  fit.rows = 30;
  fit.used = 28;
  fit.rms = 0.7;
  const FitFile f = parseFitFile(fitFileText(fit, {{"tgin", 150.0f}}), "out.json");
  EXPECT_EQ(f.joint.transform[0], JointNormal::Transform::none);
  EXPECT_EQ(f.joint.transform[1], JointNormal::Transform::log);
  // By the delta method: var(log k) = var(k) / k^2 = 0.16 / 16; cov(b, log k) = cov(b, k) / k.
  EXPECT_DOUBLE_EQ(f.joint.covariance[3], 0.01);
  EXPECT_DOUBLE_EQ(f.joint.covariance[1], -0.0016);
  EXPECT_DOUBLE_EQ(f.joint.covariance[0], 0.0004);
  EXPECT_EQ(f.rows, 30u);
  EXPECT_EQ(f.given, (std::vector<std::pair<std::string, float>>{{"tgin", 150.0f}}));
  // A value the rows do not tell has no covariance: there is nothing to draw it from.
  fit.values[1].standard_error = std::nan("");
  EXPECT_THROW((void)fitFileText(fit, {}), InputError);
}

} // namespace
} // namespace kalvo
