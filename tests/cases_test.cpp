// Plant data: operating points row by row (the library's cases and kalvo-sweep --cases), the CSV
// reader under them, the calibration of inputs to measured values, and SO2 at a reference O2.
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "csv/table.h"
#include "kalvo/kalvo.h"
#include "kalvo/request.h"
#include "support.h"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

Inputs typical() {
  Inputs in;
  setInput(in, "tgin", 150);
  setInput(in, "tgout", 70);
  setInput(in, "h2o", 10);
  setInput(in, "so2", 1000);
  setInput(in, "sr", 1.5f);
  setInput(in, "frecir", 0.2f);
  setInput(in, "diam", 50);
  setInput(in, "bsorb", 0.5f);
  return in;
}

// ---- SO2 at a reference O2 -------------------------------------------------------------------

TEST(Emission, SO2AtTheReferenceO2AgainstAHandCalculation) {
  Inputs in = typical();
  setInput(in, "o2", 8);
  setInput(in, "o2_ref", 6);
  const Report r = computePoint(in);
  ASSERT_TRUE(r.ok()) << r.state();
  // By hand, from the removal the dialog prints (48.480 %): per kmol of inlet wet gas 0.001 kmol
  // SO2, of which 1 - 0.48480 leaves, in 0.9 kmol of dry gas of 22.4127 Nm3/kmol (8.314 * 273.15 /
  // 101.325): 0.001 * 0.51520 * 64 kg/kmol * 1e6 mg/kg / (0.9 * 22.4127) = 1634.62 mg/Nm3, and at
  // 6 % O2 instead of 8 %: * (21 - 6)/(21 - 8) = 1886.10 mg/Nm3.
  EXPECT_NEAR(r[Quantity::so2_out_ref], 1886.10, 0.05);
  // With a flow, the dry concentration of the plant balance times the same factor.
  setInput(in, "flow", 500000);
  const Report withFlow = computePoint(in);
  EXPECT_NEAR(withFlow[Quantity::so2_out_ref], withFlow[Quantity::so2_out_dry] * 15.0 / 13.0,
              1e-5 * withFlow[Quantity::so2_out_ref]);
  // O2 at the reference: no correction.
  setInput(in, "o2", 6);
  EXPECT_NEAR(computePoint(in)[Quantity::so2_out_ref], withFlow[Quantity::so2_out_dry], 0.02);
  // Nothing of it without the O2 contents.
  EXPECT_FALSE(computePoint(typical()).computed(Quantity::so2_out_ref));
}

TEST(Emission, O2OutsideZeroToBelow21AndOneWithoutTheOtherAreRefused) {
  Inputs in = typical();
  for (const char *key : {"o2", "o2_ref"})
    for (float bad : {21.0f, 25.0f, -0.1f, NAN}) {
      EXPECT_THROW(setInput(in, key, bad), InputError) << key << " " << bad;
    }
  setInput(in, "o2", 0); // the edges that are taken
  setInput(in, "o2_ref", 20.9f);
  EXPECT_NO_THROW((void)computePoint(in));
  Inputs alone = typical();
  setInput(alone, "o2", 8);
  EXPECT_THROW((void)computePoint(alone), InputError);
  EXPECT_THROW(Study(alone, {{"sr", {1, 2}}}), InputError);
}

TEST(Emission, SO2AtTheReferenceIsADesignTarget) {
  Inputs in = typical();
  in.stoichiometric_ratio.reset();
  setInput(in, "o2", 7);
  setInput(in, "o2_ref", 6);
  const Report r = solvePoint(in, {"so2_out_ref", 1000, "sr", 0.5f, 6, 0.5f});
  ASSERT_TRUE(r.ok()) << r.state();
  EXPECT_NEAR(r[Quantity::so2_out_ref], 1000, 0.5);
  // Running it forward with the ratio found gives the same point.
  Inputs forward = in;
  forward.stoichiometric_ratio = r.used().stoichiometric_ratio;
  EXPECT_EQ(computePoint(forward)[Quantity::so2_out_ref], r[Quantity::so2_out_ref]);
}

// ---- Cases and calibration -------------------------------------------------------------------

/// A plant log made by the model itself at b = 0.62: 30 hours of varying gas, ratio and
/// recirculation, the removal with noise of up to +-0.4 % (from mt19937, whose numbers the
/// standard fixes); then an hour below the dew point and an hour without a measured value.
struct Log {
  std::shared_ptr<CaseTable> cases =
      std::make_shared<CaseTable>(std::vector<std::string>{"tgin", "tgout", "so2", "sr", "frecir"});
  std::vector<float> measured;
};

/// A log of 32 hours made by the model at b, with noise on the removal: hour 30 below the dew
/// point, hour 31 without a measured value. The inlet temperature lies between tginLow and tginHigh.
Log plantLog(float b, float tginLow = 140, float tginHigh = 160) {
  Log log;
  std::mt19937 random(24);
  auto pick = [&](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(random() % 1001) / 1000.0f;
  };
  Inputs fixed;
  setInput(fixed, "h2o", 10);
  setInput(fixed, "diam", 50);
  for (int h = 0; h < 32; ++h) {
    const std::vector<float> v = {pick(tginLow, tginHigh), h == 30 ? 50.0f : pick(64, 76), pick(800, 1200),
                                  pick(1.2f, 2.2f), pick(0.1f, 0.4f)};
    log.cases->add(v);
    Inputs in = fixed;
    for (size_t c = 0; c < v.size(); ++c)
      setInput(in, log.cases->columns()[c], v[c]);
    setInput(in, "bsorb", b);
    const Report r = computePoint(in);
    const float noise = 0.4f * (static_cast<float>(random() % 2001) / 1000.0f - 1.0f);
    log.measured.push_back(h == 31 ? NAN : r[Quantity::so2_removal] + noise);
  }
  return log;
}

Inputs logInputs() {
  Inputs base;
  setInput(base, "h2o", 10);
  setInput(base, "diam", 50);
  return base;
}

TEST(Fit, APlantLogMadeAtAKnownBIsCalibratedBackWithinItsInterval) {
  const Log log = plantLog(0.62f);
  const FitResult f =
      fitCases(logInputs(), log.cases, {{{"bsorb", 0.05f, 1.0f}}, "so2_removal", log.measured});
  ASSERT_EQ(f.values.size(), 1u);
  const FitResult::Value &b = f.values[0];
  EXPECT_LE(b.low95, 0.62);
  EXPECT_GE(b.high95, 0.62);
  EXPECT_LT(b.high95 - b.low95, 0.02); // 30 rows tell b closely
  EXPECT_FALSE(f.fitAtBound());
  EXPECT_TRUE(f.converged);
  EXPECT_EQ(f.rows, 32u);
  EXPECT_EQ(f.used, 30u);
  EXPECT_EQ(f.not_ok, 1u);       // below the dew point
  EXPECT_EQ(f.not_measured, 1u); // no measured value
  EXPECT_LT(f.rms, 0.4);         // the noise is uniform within +-0.4: RMS about 0.23
  EXPECT_LE(std::fabs(f.largest), 0.45);
  // The summary says the same in words; the noise is centred on 0: a mean residual and no bias line.
  const std::vector<std::string> s = f.summary();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_FALSE(f.bias);
  EXPECT_EQ(s[3].rfind("mean residual ", 0), 0u) << s[3];
  EXPECT_EQ(s[0],
            "fit of bsorb to the measured so2_removal: 30 of 32 rows used; left out 1 not ok, 1 without "
            "a measured value");
  EXPECT_EQ(s[1].rfind("bsorb = 0.6", 0), 0u) << s[1];
  EXPECT_NE(s[1].find("approximate 95 % confidence interval"), std::string::npos);

  // Bounds that leave the value out: the optimum on the bound, and the summary says so.
  const FitResult low =
      fitCases(logInputs(), log.cases, {{{"bsorb", 0.05f, 0.5f}}, "so2_removal", log.measured});
  EXPECT_EQ(low.values[0].value, 0.5f);
  EXPECT_TRUE(low.fitAtBound());
  EXPECT_NE(low.summary()[1].find("fit_at_bound"), std::string::npos);
}

TEST(Fit, RowsOutsideTheUsualRangeAreFittedAsComputed) {
  // A plant whose inlet gas is hotter than the usual 120 to 250 C (an incinerator): every row is
  // flagged outside_usual_range:tgin, and every result stands as computed, so each is fitted.
  const Log log = plantLog(0.62f, 255, 265);
  const FitResult f =
      fitCases(logInputs(), log.cases, {{{"bsorb", 0.05f, 1.0f}}, "so2_removal", log.measured});
  EXPECT_EQ(f.used, 30u);
  EXPECT_EQ(f.not_ok, 1u); // only the hour below the dew point
  EXPECT_LE(f.values[0].low95, 0.62);
  EXPECT_GE(f.values[0].high95, 0.62);
}

TEST(Fit, TwoInputsAreCalibratedTogether) {
  const Log log = plantLog(0.62f);
  const FitResult f =
      fitCases(logInputs(), log.cases,
               {{{"bsorb", 0.05f, 1.0f}, {"ratek", 1.0f, 10.0f}}, "so2_removal", log.measured}, 2);
  ASSERT_EQ(f.values.size(), 2u);
  EXPECT_LE(f.values[0].low95, 0.62);
  EXPECT_GE(f.values[0].high95, 0.62);
  EXPECT_LE(f.values[1].low95, 4.2); // the default rate constant made the log
  EXPECT_GE(f.values[1].high95, 4.2);
  EXPECT_LT(f.rms, 0.4);
  // The two are told apart only together: a more reactive sorbent and a slower lime give much the
  // same removal, so their estimates are strongly anti-correlated.
  const double c = f.correlation(0, 1);
  EXPECT_DOUBLE_EQ(c, f.covariance[1] / (f.values[0].standard_error * f.values[1].standard_error));
  EXPECT_LT(c, -0.5);
  EXPECT_GE(c, -1.0);
  EXPECT_EQ(f.correlation(1, 0), c);
  bool said = false;
  for (const std::string &line : f.summary())
    said = said || line.rfind("correlation of bsorb and ratek: -0.", 0) == 0;
  EXPECT_TRUE(said);
}

TEST(Fit, AnAnalyserReadingHighShowsAsTheMeanResidual) {
  // Every measured removal 1.5 points high: the mean residual is that of measured less predicted at
  // the value fitted, computed here row by row, and (b making up part of it) positive.
  Log log = plantLog(0.62f);
  for (float &m : log.measured)
    m += 1.5f;
  const FitResult f =
      fitCases(logInputs(), log.cases, {{{"bsorb", 0.05f, 1.0f}}, "so2_removal", log.measured});
  double sum = 0;
  size_t n = 0;
  for (size_t row = 0; row < log.measured.size(); ++row) {
    if (std::isnan(log.measured[row]))
      continue;
    Inputs in = f.apply(logInputs());
    for (size_t c = 0; c < log.cases->columns().size(); ++c)
      setInput(in, log.cases->columns()[c], log.cases->value(row, c));
    const Report r = computePoint(in);
    if (!r.usable())
      continue;
    sum += log.measured[row] - r[Quantity::so2_removal];
    ++n;
  }
  ASSERT_EQ(n, f.used);
  EXPECT_NEAR(f.mean_residual, sum / static_cast<double>(n), 1e-9);
  EXPECT_GT(f.mean_residual, 0.0);
  EXPECT_TRUE(std::isnan(f.correlation(0, 1))); // one input: no pair
}

TEST(Fit, RefusesWhatCannotBeFitted) {
  const Log log = plantLog(0.62f);
  const Inputs base = logInputs();
  auto refused = [&](FitProblem p) { EXPECT_THROW((void)fitCases(base, log.cases, p), InputError); };
  refused({{}, "so2_removal", log.measured}); // nothing to fit
  refused({{{"bsorb", 0.05f, 1}, {"ratek", 1, 9}, {"diam", 10, 90}}, "so2_removal", log.measured}); // three
  refused({{{"bsorb", 1, 0.05f}}, "so2_removal", log.measured}); // bounds reversed
  refused({{{"meth", 1, 3}}, "so2_removal", log.measured});      // whole numbers
  refused({{{"sr", 1, 3}}, "so2_removal", log.measured});        // a column
  refused({{{"bsorb", 0.05f, 1}}, "no_such", log.measured});     // no quantity
  refused({{{"bsorb", 0.05f, 1}}, "so2_removal", {1, 2, 3}});    // not one per row
  refused(
      {{{"bsorb", 0.05f, 1}}, "so2_removal", std::vector<float>(log.measured.size(), NAN)}); // no row used
}

/// Four hours at the example point but for TGOUT, with a measured removal each.
struct Four {
  std::shared_ptr<CaseTable> cases = std::make_shared<CaseTable>(std::vector<std::string>{"tgout"});
  Inputs base = typical();
  Four() {
    for (float t : {70.0f, 60.0f, 65.0f, 75.0f})
      cases->add(std::vector<float>{t});
    base.outlet_temperature.reset();
  }
};

TEST(Fit, AnInputThatChangesNoResidualIsRefusedAndNothingIsFitted) {
  // Once the density of the reaction product, which the removal does not depend on, was "fitted"
  // to its bound with fit_at_bound and exit status 0.
  Four f;
  const std::vector<float> measured = {50, 53, 51, 47};
  for (const std::vector<FitInput> &fitted :
       {std::vector<FitInput>{{"rhopr", 2000, 3000}},
        std::vector<FitInput>{{"ratek", 0.4f, 40}, {"rhopr", 2000, 3000}}}) {
    try {
      (void)fitCases(f.base, f.cases, {fitted, "so2_removal", measured}, 1);
      ADD_FAILURE() << "fitted";
    } catch (const InputError &e) {
      EXPECT_STREQ(e.what(),
                   "the residuals do not change with rhopr from 2000 to 3000: the so2_removal of these "
                   "rows does not depend on it, and nothing was fitted");
      EXPECT_EQ(e.input(), "rhopr");
    }
  }
}

TEST(Fit, AMeasuredValueNoQuantityTakesIsRefusedWithItsRow) {
  // Once measured values of 3e38 gave "no confidence interval (the residuals do not change with
  // it)": their residuals, in double precision, had lost the digits of the removal predicted.
  Four f;
  try {
    (void)fitCases(f.base, f.cases, {{{"ratek", 0.4f, 40}}, "so2_removal", {50, 3e38f, 51, 47}});
    ADD_FAILURE() << "fitted";
  } catch (const InputError &e) {
    EXPECT_STREQ(e.what(),
                 "the measured value of row 2: 3e+38 % is no so2_removal a plant measures (a measured "
                 "value is at most 1e+09 in size)");
  }
  EXPECT_NO_THROW(checkMeasured("so2_removal", NAN)); // not measured
  EXPECT_NO_THROW(checkMeasured("so2_removal", 1e9f));
  EXPECT_NO_THROW(checkMeasured("gas_out_flow_actual", -1e9f));
  EXPECT_THROW(checkMeasured("so2_removal", std::nextafter(1e9f, INFINITY)), InputError);
  EXPECT_THROW(checkMeasured("so2_removal", -INFINITY), InputError);
  EXPECT_THROW(checkMeasured("no_such", 1), InputError);
}

TEST(Fit, AFitThatDoesNotConvergeIsRefusedAndNothingIsFitted) {
  // Once a two-input fit that ran out of iterations reported the middle of its bounds, status 0.
  // A removal of -50 % in every hour: the optimiser wanders to the end of its iterations.
  Four f;
  f.base.sorbent_reactivity.reset();
  try {
    (void)fitCases(f.base, f.cases,
                   {{{"bsorb", 0.05f, 1}, {"ratek", 0.4f, 40}}, "so2_removal", {-50, -50, -50, -50}}, 1);
    ADD_FAILURE() << "fitted";
  } catch (const InputError &e) {
    EXPECT_STREQ(e.what(), "the optimiser did not meet its tolerance in 200 iterations: nothing was fitted "
                           "(narrower bounds, or one input, may let it)");
  }
}

TEST(Fit, AnIntervalKeepsToTheInputsRangeAndSaysWhenTheRowsDoNotDetermineIt) {
  // Once two rows gave b from -0.075 to 0.964, the rate constant -4751 to 4831, the Nusselt number
  // -72.9 to 82.9: value -+ t se, whatever the input can take.
  Four f;
  const std::vector<float> measured = {50, 53, 51, 47};
  {
    // The rate constant, above 0, in ln(ratek): 3.67305 with standard error 3.25751 over 4 rows
    // is u = 1.30102 -+ t(0.975, 3) 3.25751 / 3.67305 = 1.30102 -+ 3.18245 x 0.886866 = -1.52138
    // and 4.12343, e^u 0.218408 to 61.771: wider than 0.4 to 40.
    const FitResult r = fitCases(f.base, f.cases, {{{"ratek", 0.4f, 40}}, "so2_removal", measured}, 1);
    const FitResult::Value &v = r.values.at(0);
    EXPECT_NEAR(v.value, 3.67305, 5e-5);
    EXPECT_NEAR(v.standard_error, 3.25751, 5e-5);
    EXPECT_NEAR(v.low95, 0.218408, 1e-5);
    EXPECT_NEAR(v.high95, 61.771, 1e-3);
    EXPECT_EQ(v.scale, "ln(ratek)");
    EXPECT_TRUE(v.undetermined);
    const std::vector<std::string> s = r.summary();
    ASSERT_EQ(s.size(), 5u); // the last: the mean residual
    EXPECT_EQ(s[1],
              "ratek = 3.67305, approximate 95 % confidence interval 0.218408 to 61.771 (standard error "
              "3.25751; taken in ln(ratek), so that it stays above 0)");
    EXPECT_EQ(s[2],
              "the rows do not determine ratek: its interval, 0.218408 to 61.771, is wider than the bounds "
              "searched, 0.4 to 40");
  }
  {
    // b from two rows, in ln(b/(1 - b)): within 0 to 1 however wide.
    auto two = std::make_shared<CaseTable>(std::vector<std::string>{"tgout"});
    two->add(std::vector<float>{70});
    two->add(std::vector<float>{60});
    Inputs base = f.base;
    base.sorbent_reactivity.reset();
    const FitResult r = fitCases(base, two, {{{"bsorb", 0.05f, 1}}, "so2_removal", {50, 53}}, 1);
    const FitResult::Value &v = r.values.at(0);
    EXPECT_GT(v.low95, 0.0);
    EXPECT_LE(v.high95, 1.0);
    EXPECT_LT(v.low95, v.value);
    EXPECT_GT(v.high95, v.value);
    EXPECT_EQ(v.scale, "ln(bsorb/(1 - bsorb))");
  }
  {
    // Two inputs above 0: each interval above 0; the Nusselt number's wider than 2 to 5.
    const FitResult r =
        fitCases(f.base, f.cases, {{{"diff", 1e-5f, 3e-5f}, {"xnu", 2, 5}}, "so2_removal", measured}, 1);
    for (const FitResult::Value &v : r.values) {
      EXPECT_GT(v.low95, 0.0) << v.key;
      EXPECT_EQ(v.scale, "ln(" + v.key + ")");
    }
    EXPECT_TRUE(r.values.at(1).undetermined);
  }
}

TEST(Cases, ARowIsComputedAsThePointOfItsInputsAndABadRowIsRefusedInPlace) {
  auto table = std::make_shared<CaseTable>(std::vector<std::string>{"tgout", "sr", "o2"});
  table->add(std::vector<float>{70, 1.5f, 8});
  table->add(std::vector<float>{70, NAN, 8});   // a required input without a value
  table->add(std::vector<float>{70, 1.5f, 21}); // an O2 content the input cannot take
  table->addRefused(std::vector<float>{NAN, NAN, NAN}, 0, "'x' is not a number");
  table->add(std::vector<float>{70, 1.5f, NAN}); // o2 not given in this row, o2_ref given
  Inputs base = typical();
  base.outlet_temperature.reset();
  base.stoichiometric_ratio.reset();
  setInput(base, "o2_ref", 6);
  const Study study(table, base);
  ASSERT_EQ(study.size(), 5u);
  EXPECT_TRUE(study.emission());
  std::vector<Report> rows;
  study.run(0, [&](size_t, const Report &r) { rows.push_back(r); });
  ASSERT_EQ(rows.size(), 5u);
  Inputs first = typical();
  setInput(first, "o2", 8);
  setInput(first, "o2_ref", 6);
  EXPECT_EQ(rows[0].state(), "ok");
  const Report point = computePoint(first);
  for (const QuantityInfo &q : quantities()) {
    EXPECT_EQ(rows[0].computed(q.id), point.computed(q.id)) << q.key;
    if (point.computed(q.id)) {
      EXPECT_EQ(rows[0][q.id], point[q.id]) << q.key;
    }
  }
  const struct {
    size_t row, column;
    std::string reason;
  } refusals[] = {
      {1, 1, "no value, and sr (stoichiometric ratio, Ca total / inlet S) is required"},
      {2, 2, "o2: O2 in the dry outgoing gas 21 vol-% is not physical (it must be from 0 to below 21 vol-%)"},
      {3, 0, "'x' is not a number"},
      {4, CaseRefusal::no_column, "o2_ref needs o2, the O2 content of the dry outgoing gas"},
  };
  for (const auto &want : refusals) {
    EXPECT_EQ(rows[want.row].state(), "bad_input") << want.row;
    for (const QuantityInfo &q : quantities())
      EXPECT_FALSE(rows[want.row].computed(q.id)) << want.row << " " << q.key;
    const std::optional<CaseRefusal> why = study.refusal(want.row);
    ASSERT_TRUE(why) << want.row;
    EXPECT_EQ(why->column, want.column) << want.row;
    EXPECT_EQ(why->reason, want.reason) << want.row;
  }
  EXPECT_FALSE(study.refusal(0));
  // Before any row: a required input neither given nor a column, tgout with an approach column.
  Inputs noDiam = base;
  noDiam.droplet_diameter.reset();
  EXPECT_THROW(Study(table, noDiam), InputError);
  Inputs withApproach = base;
  setInput(withApproach, "approach", 15);
  EXPECT_THROW(Study(table, withApproach), InputError);
}

TEST(Cases, AColumnNamesAnInputByItsKeyOrAsTheOutputNamesIt) {
  EXPECT_EQ(columnInput("tgin")->key, "tgin");
  EXPECT_EQ(columnInput(" tgin [C] ")->key, "tgin");
  EXPECT_EQ(columnInput("sr [-]")->key, "sr");
  EXPECT_EQ(columnInput("o2-ref [vol-%]")->key, "o2_ref");
  EXPECT_EQ(columnInput("removal_measured [%]"), nullptr);
  EXPECT_EQ(columnInput("TGIN")->key, "tgin"); // as a log writes it: the same input
  EXPECT_EQ(columnInput("\tTgIn[degC] ")->key, "tgin");
  EXPECT_EQ(columnInput("tgin [K]")->key, "tgin"); // converted where the rows are read
  EXPECT_EQ(columnInput(""), nullptr);
  EXPECT_THROW((void)columnInput("tgin [kPa]"), InputError); // no temperature: it would be a wrong number
}

TEST(Cases, AColumnNamedAsAnInputButForCaseOrBlanksIsThatInput) {
  // Once TGIN and Ratek were carried without a word: a log's TGIN 300 computed at the option's 150.
  EXPECT_EQ(columnInput("TGIN")->key, "tgin");
  EXPECT_EQ(columnInput("Ratek")->key, "ratek");
  EXPECT_EQ(columnInput("\t TGOUT [C]  ")->key, "tgout");
  EXPECT_EQ(columnInput("O2-Ref")->key, "o2_ref");
  EXPECT_EQ(columnInput("TGIN [K]")->key, "tgin"); // a unit converted where the rows are read
  try {
    (void)columnInput("TGIN [kPa]");
    ADD_FAILURE() << "a unit no temperature is in";
  } catch (const InputError &e) {
    EXPECT_EQ(std::string(e.what()).rfind("the column 'TGIN [kPa]' names the input tgin: ", 0), 0u) << e.what();
  }
  // Two columns that name one input so are refused, as two of one spelling are.
  EXPECT_THROW(CaseTable({columnInput("TGIN")->key.data(), columnInput("tgin")->key.data()}), InputError);
}

TEST(Cases, CarriedColumnsNamedLikeAnInputAreNamedInOneLine) {
  const struct {
    const char *name, *like; // null: like none
  } cases[] = {
      {"T_GIN", "tgin"}, {"tgin (C)", "tgin"},  {"Tg-In[C", "tgin"},    {"O2 ref", "o2_ref"},
      {"tgin2", "tgin"}, {"ratk", "ratek"},     {"diameter", nullptr},  {"dia", "diam"},
      {"no2", nullptr},  {"remark", nullptr},   {"timestamp", nullptr}, {"removal_measured [%]", nullptr},
      {"TGIN", nullptr}, {"tgin [K]", nullptr}, {"", nullptr},
  };
  for (const auto &c : cases) {
    const InputInfo *i = columnResembles(c.name);
    EXPECT_EQ(i ? std::string(i->key) : "", c.like ? c.like : "") << c.name;
  }
  const std::vector<std::string> header = {"timestamp", "T_GIN", "remark", "ratk"};
  EXPECT_EQ(resemblingColumns(header), "carried as they are, though named like an input: 'T_GIN' (tgin), "
                                       "'ratk' (ratek)");
  EXPECT_EQ(resemblingColumns(std::vector<std::string>{"timestamp", "remark"}), "");
  const std::vector<std::string> many(12, "T_GIN");
  EXPECT_TRUE(resemblingColumns(many).ends_with("(tgin), 'T_GIN' (tgin) and 2 more"))
      << resemblingColumns(many);
}

// ---- The CSV reader --------------------------------------------------------------------------

bool read(const std::string &text, csv::Table &t, std::string &why) {
  std::istringstream in(text);
  return csv::readTable(in, "t.csv", t, why);
}

TEST(CsvTable, ReadsWhatASpreadsheetWrites) {
  // Semicolons, a byte-order mark, CRLF, a quoted field with the separator, doubled quotes and a
  // line break, a decimal comma, blank lines and a row of empty fields.
  const std::string text = "\xEF\xBB\xBFid;tgin [C];note\r\n"
                           "1;150,5;\"a; \"\"b\"\"\r\nc\"\r\n"
                           "\r\n"
                           ";;\r\n"
                           "2; 148 ;plain \r\n"
                           "\r\n\r\n";
  csv::Table t;
  std::string why;
  ASSERT_TRUE(read(text, t, why)) << why;
  EXPECT_EQ(t.separator(), ';');
  EXPECT_EQ(t.header(), (std::vector<std::string>{"id", "tgin [C]", "note"}));
  ASSERT_EQ(t.rows(), 2u);
  EXPECT_EQ(t.line(0), 2u);
  EXPECT_EQ(t.line(1), 6u);
  EXPECT_EQ(t.field(0, 2), "a; \"b\"\nc");
  EXPECT_EQ(t.field(1, 2), "plain "); // kept byte for byte
  float v = 0;
  EXPECT_TRUE(csv::fieldNumber(t.field(0, 1), t.separator(), v, why));
  EXPECT_EQ(v, 150.5f);
  EXPECT_TRUE(csv::fieldNumber(t.field(1, 1), t.separator(), v, why));
  EXPECT_EQ(v, 148.0f);
  EXPECT_FALSE(csv::fieldNumber("  ", ';', v, why));
  EXPECT_EQ(why, "");                                 // empty: no value, no error
  EXPECT_FALSE(csv::fieldNumber("1,5", ',', v, why)); // no decimal comma where the comma separates
  EXPECT_EQ(why, "'1,5' is not a number");
  // Tabs, and commas when the header holds no separator at all.
  ASSERT_TRUE(read("a\tb\n1\t2\n", t, why)) << why;
  EXPECT_EQ(t.separator(), '\t');
  EXPECT_EQ(t.field(0, 1), "2");
  ASSERT_TRUE(read("single\n1\n", t, why)) << why;
  EXPECT_EQ(t.separator(), ',');
  // A lone carriage return ends a line, as old spreadsheets wrote it: a row after one that ends
  // so, here just after a quoted field that spans a line, is named by the line it stands on.
  ASSERT_TRUE(read("a,b\n1,\"x\ny\"\r2,3\n4,5\n", t, why)) << why;
  ASSERT_EQ(t.rows(), 3u);
  EXPECT_EQ(t.line(0), 2u);
  EXPECT_EQ(t.line(1), 4u); // the line after the one the quoted field closes on
  EXPECT_EQ(t.field(1, 1), "3");
  EXPECT_EQ(t.line(2), 5u);
}

TEST(CsvTable, ALoneCarriageReturnEndsALineSoABadRowIsNamedByItsOwnLine) {
  // Once a file whose lines end in lone CRs was one line to the reader: its third row was named
  // as line 1, and 5000 rows were refused whole as "a line longer than 65536 bytes".
  csv::Table t;
  std::string why;
  ASSERT_TRUE(read("tgout,sr\r70,1.5\r\r65,x\r", t, why)) << why;
  ASSERT_EQ(t.rows(), 2u);
  EXPECT_EQ(t.line(0), 2u);
  EXPECT_EQ(t.line(1), 4u); // after a blank line
  EXPECT_EQ(t.field(1, 1), "x");
  std::string many = "tgout,sr\r";
  for (int k = 0; k < 5000; ++k)
    many += "70,1.5\r";
  ASSERT_TRUE(read(many, t, why)) << why;
  ASSERT_EQ(t.rows(), 5000u);
  EXPECT_EQ(t.line(4999), 5001u);
  // Within quotes a lone CR is a line end too, and reads as a CRLF does: LF. CR, LF and CRLF mixed
  // count one line end each.
  ASSERT_TRUE(read("a,b\r1,\"x\ry\"\r\n2,3\n\r4,5", t, why)) << why;
  ASSERT_EQ(t.rows(), 3u);
  EXPECT_EQ(t.field(0, 1), "x\ny");
  EXPECT_EQ(t.line(1), 4u);
  EXPECT_EQ(t.line(2), 6u);
  EXPECT_EQ(t.field(2, 1), "5");
  // A CRLF split by the reader's chunks of 64 KiB is one line end: a line of 65,535 bytes and CR
  // end the first chunk.
  const std::string longLine = "a\r\n" + std::string(csv::MAX_LINE - 1, 'x') + "\r\n2\r\n";
  ASSERT_TRUE(read(longLine, t, why)) << why;
  ASSERT_EQ(t.rows(), 2u);
  EXPECT_EQ(t.line(1), 3u);
}

/// A wide file made as it is read, never held whole: a header of 1000 names, then `rows` rows of
/// a number and 999 empty fields, 1000 bytes each.
class WideFile : public std::streambuf {
public:
  explicit WideFile(size_t rows) : rows_(rows) {
    for (int c = 0; c < 1000; ++c)
      line_ += (c ? ",c" : "c") + std::to_string(c);
    line_ += '\n';
    setg(line_.data(), line_.data(), line_.data() + line_.size());
  }

private:
  int_type underflow() override {
    if (made_ == rows_)
      return traits_type::eof();
    ++made_;
    setg(row_.data(), row_.data(), row_.data() + row_.size());
    return traits_type::to_int_type(row_[0]);
  }
  size_t rows_, made_ = 0;
  std::string line_, row_ = "1" + std::string(999, ',') + "\n";
};

TEST(CsvTable, AFileOfMostlyEmptyFieldsIsHeldCompactlyAndOneBeyondTheMemoryBoundIsRefused) {
  // Once the reader held the whole file and 8 bytes for the end of every field besides: 120 MB of
  // such rows took 1.2 GB and ended in std::bad_alloc under a limit of 900 MB. Now a field takes
  // 2 bytes and a row 20 besides its bytes, in blocks (at most one partly used of each kind, and
  // in the blocks of bytes, which hold whole rows, the end of each block that a row did not fit).
  {
    WideFile file(20000);
    std::istream in(&file);
    csv::Table t;
    std::string why;
    ASSERT_TRUE(csv::readTable(in, "w.csv", t, why)) << why;
    ASSERT_EQ(t.rows(), 20000u);
    EXPECT_EQ(t.fields(19999), 1000u);
    EXPECT_EQ(t.field(19999, 0), "1");
    EXPECT_EQ(t.field(19999, 999), "");
    EXPECT_EQ(t.line(19999), 20001u);
    // 20,000 x (1 + 2 x 999 + 20) bytes = 40.0 MB, and the rest of a block of each kind.
    EXPECT_LE(t.memory(), 20000u * (1 + 2 * 999 + 20) + (1u << 20) + 2 * 65536 + 20 * 4096);
  }
  // Beyond the bound at 2019 bytes a row: refused at the row that passes it. The bound is 384 MiB
  // (about 199,400 such rows, which take seconds to read); a reader may ask less, here 16 MiB:
  // 7740 rows take a block of 1 MiB of bytes, 118 blocks of 128 KiB of ends (1998 bytes a row)
  // and 2 blocks of 80 KiB of rows, 16,678,912 bytes; the 7741st would need another block of ends,
  // 16,809,984 bytes, more than 16,777,216. It stands on line 7742.
  WideFile file(20000);
  std::istream in(&file);
  csv::Table t;
  std::string why;
  EXPECT_FALSE(csv::readTable(in, "w.csv", t, why, 16u << 20));
  EXPECT_EQ(why, "w.csv:7742: the table would take more than 16 MiB of memory");
}

TEST(CsvTable, TurnedIntoTheLibrarysRowsTheTableIsNotHeldTwice) {
  // Once the rows were copied out of the table, which stayed whole beside them at 8 bytes a field:
  // 30 MB of mostly empty fields took 328 MB. Now the table's blocks are freed as its rows are
  // taken, and the rows read as the table had them.
  WideFile file(3000);
  std::istream in(&file);
  csv::Table t;
  std::string why;
  ASSERT_TRUE(csv::readTable(in, "w.csv", t, why)) << why;
  const std::shared_ptr<const CaseSheet> rows = csv::caseSheet(std::move(t), "w.csv");
  EXPECT_EQ(t.rows(), 0u); // what is left of it: the header
  EXPECT_EQ(t.memory(), 0u);
  EXPECT_EQ(t.header().size(), 1000u);
  ASSERT_EQ(rows->rows(), 3000u);
  EXPECT_EQ(rows->names().at(999), "c999");
  EXPECT_EQ(rows->source(), "w.csv");
  EXPECT_FALSE(rows->decimalComma());
  for (size_t r : {size_t{0}, size_t{1499}, size_t{2999}}) {
    EXPECT_EQ(rows->line(r), r + 2);
    ASSERT_EQ(rows->fields(r), 1000u);
    EXPECT_EQ(rows->field(r, 0), "1");
    EXPECT_EQ(rows->field(r, 998), "");
  }
  // A table separated by ';' gives rows with a decimal comma.
  ASSERT_TRUE(read("a;b\n1,5;x\n", t, why)) << why;
  const std::shared_ptr<const CaseSheet> semicolon = csv::caseSheet(std::move(t), "s.csv");
  EXPECT_TRUE(semicolon->decimalComma());
  EXPECT_EQ(semicolon->field(0, 0), "1,5");
  EXPECT_EQ(semicolon->field(0, 1), "x");
}

TEST(CsvTable, RefusesWhatItCannotReadWithTheLine) {
  const struct {
    std::string text, why;
  } cases[] = {
      {"", "t.csv: no header line (the names of the columns)"},
      {"a,b\n1,\"2\n3,4\n", "t.csv:2: a quoted field is not closed before the end of the file"},
      {"a,b\n1,2\n3,x\"y\n", "t.csv:3: malformed CSV"},
      {"a\n" + std::string(csv::MAX_LINE + 1, '1') + "\n", "t.csv:2: a line longer than 65536 bytes"},
      {std::string(csv::MAX_COLUMNS, ',') + "\n", "t.csv:1: more than 1000 fields"},
      // A quoted field over lines: the row as a whole, which libcsv holds until it ends.
      {"a\n\"" + std::string(40000, 'x') + "\n" + std::string(40000, 'x') + "\"\n",
       "t.csv:2: a row longer than 65536 bytes"},
  };
  for (const auto &c : cases) {
    csv::Table t;
    std::string why;
    EXPECT_FALSE(read(c.text, t, why)) << c.why;
    EXPECT_EQ(why.substr(0, c.why.size()), c.why);
  }
}

// ---- kalvo-sweep --cases ---------------------------------------------------------------------

using test_support::Ran;
using test_support::slurp;

/// A folder of its own for a test's files, removed at the end.
struct Folder : test_support::Scratch {
  void write(const std::string &name, const std::string &text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
};

/// kalvo-sweep with `args`, run in `dir`.
Ran sweep(const std::vector<std::string> &args, const fs::path &dir) {
  return test_support::runProgram(KALVO_SWEEP_EXE, args, dir, test_support::RunOptions().inFolder(dir));
}

/// The output as a table, read back by the same reader.
csv::Table output(const std::string &text) {
  csv::Table t;
  std::string why;
  EXPECT_TRUE(read(text, t, why)) << why;
  return t;
}

size_t column(const csv::Table &t, const std::string &name) {
  for (size_t c = 0; c < t.header().size(); ++c)
    if (t.header()[c] == name)
      return c;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

const std::vector<std::string> FIXED = {"--h2o", "10", "--frecir", "0.2", "--diam", "50", "--bsorb", "0.5"};

std::vector<std::string> withFixed(std::vector<std::string> a) {
  a.insert(a.end(), FIXED.begin(), FIXED.end());
  return a;
}

TEST(CasesProgram, CarriedColumnsComeThroughByteForByteAndABadRowIsWrittenInPlace) {
  Folder f;
  f.write("plant.csv", "tag,tgin [C],\"when, local\",tgout,so2,sr,note\n"
                       "A-1,150,2026-03-02 00:00,70,1000,1.5,\"says \"\"ok\"\", really\"\n"
                       "  spaced  ,150,2026-03-02 01:00,70,1000,1.6,na\xC3\xAFve\n"
                       "B,150,2026-03-02 02:00,x,1000,1.5,\n"
                       "C,150,2026-03-02 03:00,70,1000,1.5\n"
                       "D,150,2026-03-02 04:00,65,1000,1.5,last\n");
  const Ran r = sweep(withFixed({"--cases", "plant.csv"}), f.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kalvo-sweep: plant.csv:4: column 'tgout': 'x' is not a number\n"
                   "kalvo-sweep: plant.csv:5: 6 fields where the header has 7\n"
                   "kalvo-sweep: 2 of 5 rows refused (state bad_input)\n");
  const csv::Table out = output(r.out);
  // The carried columns first, in their order, with their names and fields as the file holds them.
  ASSERT_GE(out.header().size(), 4u);
  EXPECT_EQ(out.header()[0], "tag");
  EXPECT_EQ(out.header()[1], "when, local");
  EXPECT_EQ(out.header()[2], "note");
  EXPECT_EQ(out.header()[3], "tgin [C]");
  ASSERT_EQ(out.rows(), 5u);
  const char *const tags[] = {"A-1", "  spaced  ", "B", "C", "D"};
  for (size_t k = 0; k < 5; ++k)
    EXPECT_EQ(out.field(k, 0), tags[k]);
  EXPECT_EQ(out.field(0, 2), "says \"ok\", really");
  EXPECT_EQ(out.field(1, 2), "na\xC3\xAFve");
  EXPECT_EQ(out.field(1, 1), "2026-03-02 01:00");
  // Every row in its place; the refused ones with their state and nothing computed or used.
  const size_t state = column(out, "state"), removal = column(out, "so2_removal [%]"),
               tgin = column(out, "tgin [C]"), sr = column(out, "sr [-]");
  const char *const states[] = {"ok", "ok", "bad_input", "bad_input", "ok"};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(out.field(k, state), states[k]) << k;
    EXPECT_EQ(out.field(k, removal).empty(), k == 2 || k == 3) << k;
    EXPECT_EQ(out.field(k, tgin).empty(), k == 2 || k == 3) << k;
  }
  EXPECT_EQ(out.field(0, removal), "48.48017"); // the dialog's 48.480 %
  EXPECT_EQ(out.field(1, sr), "1.6");
}

TEST(CasesProgram, ASemicolonFileWithAByteOrderMarkAndCrlfGivesTheRowsOfTheCommaFile) {
  Folder f;
  f.write("comma.csv", "id,tgin,tgout,so2,sr\n1,150,70,1000,1.5\n2,145,68.5,900,1.75\n");
  f.write("semicolon.csv",
          "\xEF\xBB\xBFid;tgin;tgout;so2;sr\r\n1;150;70;1000;1,5\r\n2;145;68,5;900;1,75\r\n\r\n");
  const Ran comma = sweep(withFixed({"--cases", "comma.csv"}), f.dir);
  const Ran semicolon = sweep(withFixed({"--cases", "semicolon.csv"}), f.dir);
  EXPECT_EQ(comma.status, 0) << comma.err;
  EXPECT_EQ(semicolon.status, 0) << semicolon.err;
  EXPECT_EQ(semicolon.out, comma.out);
  EXPECT_EQ(output(comma.out).rows(), 2u);
}

TEST(CasesProgram, RefusesBeforeAnyRowWhatTheColumnsAndOptionsCannotMean) {
  Folder f;
  f.write("plant.csv", "id,tgin,tgout,so2,removal\n1,150,70,1000,50\n");
  f.write("pressure.csv", "tgin [kPa],tgout,so2,sr\n423,70,1000,1.5\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {withFixed({"--cases", "plant.csv"}), 2,
       "kalvo-sweep: missing input sr (stoichiometric ratio, Ca total / inlet S)\n"},
      {withFixed({"--cases", "plant.csv", "--sr", "1.5", "--tgin", "150"}), 2,
       "kalvo-sweep: plant.csv: tgin is both a column of the file and given (--tgin)\n"},
      {withFixed({"--cases", "pressure.csv"}), 2,
       "kalvo-sweep: pressure.csv: the column 'tgin [kPa]' names the input tgin: the unit 'kPa' cannot be "
       "converted to C, the unit of tgin, which takes C, °C, degC, K, °F, degF\n"},
      {withFixed({"--cases", "plant.csv", "--sr", "1.5", "--measured", "so2_removal=no_such"}), 2,
       "kalvo-sweep: plant.csv: no column is called 'no_such' (--measured)\n"},
      {withFixed({"--cases", "missing.csv", "--sr", "1.5"}), 1,
       "kalvo-sweep: cannot open the cases file 'missing.csv'\n"},
      {withFixed({"--cases", "plant.csv", "--sr", "1.5", "--vary", "xnu=2,3"}), 2,
       "kalvo-sweep: option '--cases' takes the operating points from the file; it cannot be combined with "
       "--vary\n"},
  };
  for (const auto &c : cases) {
    const Ran r = sweep(c.args, f.dir);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(CasesProgram, AWideFileOfEmptyFieldsRunsUnderAMemoryLimitOrEndsWithOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
#endif
#endif
  // Once 120 MB of rows of 1000 mostly empty fields ended in std::bad_alloc (status 134) under
  // ulimit -v 900000: the reader held the file whole and 8 bytes for every field; 30 MB took more
  // than 300 MB. Now the table takes 2 bytes a field (60 MB here), and memory the system will not
  // give ends the run with one line.
  Folder f;
  {
    std::ofstream out(f.dir / "wide.csv", std::ios::binary);
    WideFile file(30000);
    out << &file;
  }
  const int devNull = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(devNull, 0);
  auto underLimit = [&](const std::string &kib) {
    return test_support::runProgram(
        "/bin/sh",
        withFixed({"-c", "ulimit -v " + kib + " && exec \"$0\" \"$@\"", KALVO_SWEEP_EXE, "--cases",
                   "wide.csv", "--tgin", "150", "--tgout", "70", "--so2", "1000", "--sr", "1.5", "--jobs",
                   "2"}),
        f.dir, test_support::RunOptions().inFolder(f.dir).output(devNull));
  };
  const Ran roomy = underLimit("300000");
  EXPECT_EQ(roomy.status, 0) << roomy.err;
  EXPECT_EQ(roomy.err, "");
  const Ran tight = underLimit("60000"); // less than the table needs
  EXPECT_EQ(tight.status, 1);
  EXPECT_EQ(tight.err, "kalvo-sweep: out of memory\n");
  ::close(devNull);
}

TEST(CasesProgram, ColumnsNamedAsInputsButForCaseAreReadAndLookalikesAreNamed) {
  // Once TGIN,tgout,Ratek with --tgin 150 computed at 150 and ratek 4.2, without a word.
  Folder f;
  f.write("c.csv", "TGIN,tgout,Ratek,SO_2,rate k\n300,70,0.5,x,y\n");
  const Ran both =
      sweep(withFixed({"--cases", "c.csv", "--tgin", "150", "--so2", "1000", "--sr", "1.5"}), f.dir);
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "kalvo-sweep: c.csv: tgin is both a column of the file and given (--tgin)\n");
  const Ran r = sweep(withFixed({"--cases", "c.csv", "--so2", "1000", "--sr", "1.5"}), f.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "kalvo-sweep: c.csv: carried as they are, though named like an input: 'SO_2' (so2), "
                   "'rate k' (ratek)\n");
  const csv::Table out = output(r.out);
  ASSERT_EQ(out.rows(), 1u);
  EXPECT_EQ(out.header()[0], "SO_2");
  EXPECT_EQ(out.field(0, column(out, "tgin [C]")), "300");
  EXPECT_EQ(out.field(0, column(out, "ratek [1/s]")), "0.5");
}

TEST(CasesProgram, AFitThatWasNotMadeIsRefusedWithOneLineAndNoRow) {
  // Once each said fit_at_bound, or gave an interval, or the middle of the bounds, with status 0.
  Folder f;
  f.write("four.csv", "tgout,m\n70,50\n60,53\n65,51\n75,47\n");
  f.write("huge.csv", "tgout,m\n70,50\n60,-3e38\n65,51\n75,47\n");
  f.write("neg.csv", "tgout,m\n70,-50\n60,-50\n65,-50\n75,-50\n");
  const std::vector<std::string> point = {"--tgin", "150",  "--h2o",      "10",           "--so2",
                                          "1000",   "--sr", "1.5",        "--frecir",     "0.2",
                                          "--diam", "50",   "--measured", "so2_removal=m"};
  auto with = [&](std::vector<std::string> a) {
    a.insert(a.end(), point.begin(), point.end());
    return a;
  };
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {with({"--cases", "four.csv", "--bsorb", "0.5", "--fit", "rhopr=2000:3000"}), 1,
       "kalvo-sweep: the residuals do not change with rhopr from 2000 to 3000: the so2_removal of these rows "
       "does not depend on it, and nothing was fitted\n"},
      {with({"--cases", "huge.csv", "--bsorb", "0.5", "--fit", "ratek=0.4:40"}), 2,
       "kalvo-sweep: huge.csv:3: column 'm': -3e+38 % is no so2_removal a plant measures (a measured value "
       "is "
       "at most 1e+09 in size)\n"},
      {with({"--cases", "neg.csv", "--fit", "bsorb=0.05:1", "--fit", "ratek=0.4:40"}), 1,
       "kalvo-sweep: the optimiser did not meet its tolerance in 200 iterations: nothing was fitted "
       "(narrower "
       "bounds, or one input, may let it)\n"},
  };
  for (const auto &c : cases) {
    const Ran r = sweep(c.args, f.dir);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Made, though the rows do not determine the value: the rows, and a line that says so.
  const Ran r = sweep(with({"--cases", "four.csv", "--bsorb", "0.5", "--fit", "ratek=0.4:40"}), f.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(
      r.err.find("kalvo-sweep: the rows do not determine ratek: its interval, 0.218408 to 61.771, is wider "
                 "than the bounds searched, 0.4 to 40\n"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(output(r.out).rows(), 4u);
}

TEST(CasesProgram, AFitFileCarriesTheCalibrationIntoAGuarantee) {
  Folder f;
  fs::copy_file(fs::path(KALVO_EXAMPLES) / "plant.csv", f.dir / "plant.csv");
  const Ran fit =
      sweep({"--cases", "plant.csv", "--h2o", "10", "--diam", "50", "--o2-ref", "6", "--fit", "bsorb=0.05:1",
             "--measured", "so2_removal=removal_measured", "--fit-out", "fit.json"},
            f.dir);
  ASSERT_EQ(fit.status, 0) << fit.err;
  const FitFile file = readFitFile((f.dir / "fit.json").string());
  ASSERT_EQ(file.joint.keys, std::vector<std::string>{"bsorb"});
  EXPECT_EQ(file.used, 23u);
  EXPECT_GT(file.joint.covariance.at(0), 0.0);
  // The standard error of the summary is the root of the file's variance (b is drawn as it is).
  EXPECT_NEAR(std::sqrt(file.joint.covariance[0]), file.standard_errors.at(0), 1e-12);
  // The guarantee draws b from it: the ratio for 95 % confidence of at most 1000 mg/Nm3.
  const Ran g = sweep({"--tgin",
                       "150",
                       "--tgout",
                       "70",
                       "--h2o",
                       "10",
                       "--so2",
                       "1000",
                       "--frecir",
                       "0.2",
                       "--diam",
                       "50",
                       "--o2",
                       "6",
                       "--o2-ref",
                       "6",
                       "--uncertain-from",
                       "fit.json",
                       "--target",
                       "so2_out_ref<=1000",
                       "--solve",
                       "sr=0.5:6",
                       "--confidence",
                       "0.95",
                       "--samples",
                       "300"},
                      f.dir);
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_NE(g.out.find(",so2_out_ref<=1000,0.95,"), std::string::npos) << g.out;
  // Refused, with one line naming the option, exit 2: a fit file that is not one, and --fit-out
  // without a calibration to write.
  std::ofstream(f.dir / "bad.json") << "{\"kalvo_fit\": 1}";
  const Ran bad = sweep({"--tgin", "150", "--tgout", "70", "--h2o", "10", "--so2", "1000", "--frecir", "0.2",
                         "--diam", "50", "--uncertain-from", "bad.json", "--samples", "10"},
                        f.dir);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "kalvo-sweep: option '--uncertain-from': bad.json: not a fit file: the key 'quantity' is "
            "missing\n");
  const Ran alone = sweep({"--tgin", "150", "--tgout", "70", "--h2o", "10", "--so2", "1000", "--frecir",
                           "0.2", "--diam", "50", "--bsorb", "0.5", "--sr", "1.5", "--fit-out", "x.json"},
                          f.dir);
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("option '--fit-out' needs --fit"), std::string::npos) << alone.err;
  EXPECT_FALSE(fs::exists(f.dir / "x.json"));
}

TEST(CasesProgram, TheReadmeCalibrationWritesItsSummaryItsRowsAndTheParityChart) {
  Folder f;
  fs::copy_file(fs::path(KALVO_EXAMPLES) / "plant.csv", f.dir / "plant.csv");
  const Ran r = sweep({"--cases", "plant.csv", "--h2o", "10", "--diam", "50", "--o2-ref", "6", "--fit",
                       "bsorb=0.05:1", "--measured", "so2_removal=removal_measured", "--plot", "parity.svg"},
                      f.dir);
  const bool drawn = test_support::gnuplotInstalled(); // without gnuplot: the rows, no chart, status 1
  EXPECT_EQ(r.status, drawn ? 0 : 1) << r.err;
  EXPECT_NE(
      r.err.find("kalvo-sweep: fit of bsorb to the measured so2_removal: 23 of 24 rows used; left out 0 "
                 "not ok, 1 without a measured value\n"),
      std::string::npos)
      << r.err;
  // The file was made with b = 0.62: the interval holds it.
  const size_t at = r.err.find("bsorb = ");
  ASSERT_NE(at, std::string::npos);
  double value = 0, low = 0, high = 0;
  ASSERT_EQ(std::sscanf(r.err.c_str() + at, "bsorb = %lf, approximate 95 %% confidence interval %lf to %lf",
                        &value, &low, &high),
            3)
      << r.err;
  EXPECT_LE(low, 0.62);
  EXPECT_GE(high, 0.62);
  const csv::Table out = output(r.out);
  ASSERT_EQ(out.rows(), 24u);
  const size_t b = column(out, "bsorb [-]"), m = column(out, "measured_so2_removal [%]"),
               res = column(out, "residual [%]"), ref = column(out, "so2_out_ref [mg/Nm3 dry at o2_ref]");
  EXPECT_EQ(m + 1, res);
  EXPECT_EQ(res + 1, out.header().size()); // the last two
  EXPECT_EQ(column(out, "o2_ref [vol-%]") + 1, ref);
  for (size_t k = 0; k < out.rows(); ++k) {
    EXPECT_NEAR(std::stod(std::string(out.field(k, b))), value, 1e-6); // the summary has 6 digits
    EXPECT_FALSE(out.field(k, ref).empty()) << k;
    EXPECT_EQ(out.field(k, res).empty(), k == 9) << k; // the hour without a measurement
  }
  if (drawn) {
    const std::string svg = slurp(f.dir / "parity.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("1 without a measured value"), std::string::npos);
  }
}

} // namespace
} // namespace kalvo
