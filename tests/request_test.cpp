// The study request: its one check of the rules between its parts (the fields of each refusal),
// the rows of cases as a face hands them over, the cost a limit counts, and the rows as CSV, JSON
// and arrays.
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/internal.h"
#include "kalvo/kalvo.h"

namespace kalvo {
namespace {

using Part = RequestPart;
using Rule = RequestRule;

/// The README's point as the inputs given.
StudyRequest point() {
  // Every case below starts from these eight given inputs. A test removes an input with without()
  // before it varies, solves for, fits or draws that input, so that only the rule under test is
  // broken and no "both fixed and ..." refusal comes first.
  StudyRequest r;
  r.inputs = {{"tgin", 150}, {"tgout", 70},    {"h2o", 10},  {"so2", 1000},
              {"sr", 1.5f},  {"frecir", 0.2f}, {"diam", 50}, {"bsorb", 0.5f}};
  return r;
}

/// The point without the inputs called `keys`.
StudyRequest without(std::initializer_list<const char *> keys) {
  // Each input whose key matches is erased. A key that is not among the inputs is passed over
  // without error, so a copy of the full point comes back.
  StudyRequest r = point();
  for (const char *k : keys)
    std::erase_if(r.inputs, [&](const InputValue &i) { return i.key == k; });
  return r;
}

/// Rows of cases of the columns `names`, each row's fields as text.
std::shared_ptr<const CaseSheet>
sheet(std::vector<std::string> names, const std::vector<std::vector<std::string>> &rows, bool comma = false) {
  auto s = std::make_shared<CaseSheet>(std::move(names), "log.csv", comma);
  size_t line = 2;
  for (const auto &row : rows) {
    std::vector<std::string_view> fields(row.begin(), row.end());
    s->add(fields, line++);
  }
  return s;
}

// The distribution is made from text through Distribution::parse, the same path an option's text
// takes, e.g. normal(0.5f, 0.05f) gives "normal:" followed by both numbers as shortestDecimal
// writes them.
Distribution normal(float mean, float sd) {
  return Distribution::parse("normal:" + shortestDecimal(mean) + ":" + shortestDecimal(sd));
}

// Each case is a request that check() must refuse. The thrown RequestError must name the rule,
// both parts, the input, the quoted name and the exact message.
TEST(Request, EachRuleBetweenPartsIsARefusalWhoseFieldsNameIt) {
  struct Case {
    const char *name;
    StudyRequest request;
    Rule rule;
    Part part, other;
    // name_ is the name the refusal quotes as written, such as the unknown 'removal' or the header
    // "tgin [C]". It is empty where nothing is quoted, and it differs from `name`, the case's
    // label.
    std::string input, name_, what;
  };
  std::vector<Case> cases;
  // The message comes before the optional quoted name here, unlike the struct's order, and the
  // push below puts them back as input, name_, what.
  auto add = [&](const char *name, StudyRequest r, Rule rule, Part part, Part other, std::string input,
                 std::string what, std::string named = {}) {
    cases.push_back(
        {name, std::move(r), rule, part, other, std::move(input), std::move(named), std::move(what)});
  };
  // r is rebuilt from point() or without() for most cases. A few cases below reuse the previous
  // one and only clear or replace one part, so their order matters.
  StudyRequest r = point();
  r.vary = {{"sr", {1, 2}}};
  // sr is still among point()'s inputs, so varying it breaks the "both" rule.
  add("given and varied", r, Rule::both, Part::vary, Part::input, "sr", "sr is both fixed and varied");
  r = without({"sr"});
  r.vary = {{"sr", {1, 2}}, {"sr", {3}}};
  add("varied twice", r, Rule::twice, Part::vary, Part::none, "sr", "sr is varied twice");
  // All three are removed from the given inputs so that only the count of axes is broken. The
  // refusal names bsorb, the third axis.
  r = without({"sr", "diam", "bsorb"});
  r.vary = {{"sr", {1}}, {"diam", {50}}, {"bsorb", {0.5f}}};
  add("three axes", r, Rule::too_many, Part::vary, Part::none, "bsorb", "at most two inputs can vary");
  r = point();
  // nsub is given, but the request has neither a curve nor a curve file.
  r.inputs.push_back({"nsub", 40});
  add("hygroscopic without a curve", r, Rule::needs, Part::input, Part::curve, "nsub",
      "nsub needs a desorption curve (the hygroscopic case)");
  r = point();
  r.vary = {{"tsfin", {60, 65}}};
  add("hygroscopic varied without a curve", r, Rule::needs, Part::vary, Part::curve, "tsfin",
      "varying tsfin needs a desorption curve (the hygroscopic case)");
  r = without({"sr"});
  // A target with no Bracket set; the next case is its mirror.
  r.target = QuantityValue{"so2_removal", 70};
  add("target without its bracket", r, Rule::needs, Part::target, Part::solve, "",
      "a target needs the input solved for and its bracket");
  r = without({"sr"});
  r.solve = Bracket{"sr", 0.5f, 6};
  add("bracket without its target", r, Rule::needs, Part::solve, Part::target, "",
      "the input solved for needs a target: the quantity and the value it must take");
  r = point();
  r.target = QuantityValue{"so2_removal", 70};
  r.solve = Bracket{"sr", 0.5f, 6};
  add("given and solved for", r, Rule::both, Part::solve, Part::input, "sr",
      "sr is both fixed and solved for");
  r = without({"sr"});
  r.target = QuantityValue{"removal", 70};
  r.solve = Bracket{"sr", 0.5f, 6};
  add("a target of no quantity", r, Rule::unknown, Part::target, Part::none, "",
      "no quantity is called 'removal'", "removal");
  r = without({"sr"});
  r.target = QuantityValue{"so2_removal", 70};
  // The bracket runs from 6 down to 0.5.
  r.solve = Bracket{"sr", 6, 0.5f};
  add("a bracket the wrong way round", r, Rule::refused, Part::solve, Part::none, "",
      "the bracket of sr must run from a lower to a higher number");
  r = point();
  r.sensitivity_all = true;
  // ratek is not among point()'s inputs, so the only clash is a tornado together with samples.
  r.uncertain = {{"ratek", normal(4.2f, 0.4f)}};
  add("tornado and samples", r, Rule::not_with, Part::sensitivity, Part::uncertain, "",
      "a tornado and samples cannot go together: run one, then the other");
  // Both bsorb and diam are taken out of the given inputs, so neither the uncertain nor the varied
  // input is also fixed.
  r = without({"bsorb"});
  r.uncertain = {{"bsorb", normal(0.5f, 0.05f)}};
  r.vary = {{"diam", {40, 50}}};
  std::erase_if(r.inputs, [](const InputValue &i) { return i.key == "diam"; });
  add("samples and axes", r, Rule::not_with, Part::vary, Part::uncertain, "diam",
      "varied inputs cannot go with samples: it is of one point");
  r = point();
  r.uncertain = {{"bsorb", normal(0.5f, 0.05f)}};
  add("given and uncertain", r, Rule::both, Part::uncertain, Part::input, "bsorb",
      "bsorb is both fixed and uncertain");
  r = point();
  // A seed is set while uncertain is empty.
  r.seed = 3;
  add("a seed without uncertain inputs", r, Rule::needs, Part::seed, Part::uncertain, "",
      "the seed needs uncertain inputs");
  r = point();
  r.sensitivity_all = true;
  // y names an input, where a tornado needs a quantity.
  r.y = "sr";
  add("a tornado of an input", r, Rule::not_quantity, Part::y, Part::sensitivity, "sr",
      "sr is an input; a tornado shows a quantity");
  r = point();
  r.sensitivity_all = true;
  r.sensitivity = {{"bsorb"}};
  add("every input and one", r, Rule::alone, Part::sensitivity, Part::none, "bsorb",
      "every real input of a tornado goes alone: no input besides");
  r = point();
  // A fit with `cases` left false.
  r.fit = {{"bsorb", 0.1f, 1}};
  add("a fit without cases", r, Rule::needs, Part::fit, Part::cases, "",
      "a fit needs rows of cases, with the measured values");
  r = without({"bsorb"});
  // bsorb is removed and cases are on, so the only lack is the measured quantity.
  r.cases = true;
  r.fit = {{"bsorb", 0.1f, 1}};
  add("a fit without a measured quantity", r, Rule::needs, Part::fit, Part::measured, "",
      "a fit needs the quantity measured and its column");
  r = point();
  r.cases = true;
  // The measured column is set, so the fit's other needs are met and only the given bsorb clashes.
  r.measured = MeasuredColumn{"so2_removal", "m"};
  r.fit = {{"bsorb", 0.1f, 1}};
  add("given and fitted", r, Rule::both, Part::fit, Part::input, "bsorb", "bsorb is both fixed and fitted");
  // tgout is left to the rows of cases, as in each request of cases below.
  r = without({"tgout"});
  r.cases = true;
  r.vary = {{"sr", {1, 2}}};
  std::erase_if(r.inputs, [](const InputValue &i) { return i.key == "sr"; });
  add("cases and axes", r, Rule::not_with, Part::cases, Part::vary, "sr",
      "rows of cases give the operating points; they cannot go with varied inputs");
  r = point();
  // A chart is asked for with no axis, cases, tornado or samples.
  r.chart = true;
  add("a chart of nothing", r, Rule::needs, Part::chart, Part::vary, "",
      "a chart needs at least one varied input to draw (or cases with a measured quantity, a tornado or "
      "samples)");
  r = without({"tgout"});
  r.cases = true;
  r.chart = true;
  add("a chart of unmeasured cases", r, Rule::needs, Part::chart, Part::measured, "",
      "the chart of cases draws measured against predicted: it needs the quantity measured");
  r = without({"tgout"});
  r.cases = true;
  r.parity_band = 1.5f;
  add("a parity band without a measured quantity", r, Rule::needs, Part::parity_band, Part::measured, "",
      "the band of the parity chart needs the quantity measured and its column");
  r = without({"tgout"});
  r.cases = true;
  r.measured = MeasuredColumn{"so2_removal", "m"};
  // A band of -1 is refused by its range; 0 itself is allowed, per the message.
  r.parity_band = -1;
  add("a parity band below 0", r, Rule::refused, Part::parity_band, Part::none, "",
      "'-1' is not a number from 0 on");
  r = point();
  r.inputs.push_back({"colour", 3});
  add("an input that is none", r, Rule::unknown, Part::input, Part::none, "", "no input is called 'colour'",
      "colour");
  r = point();
  r.inputs.push_back({"sr", 2});
  add("an input given twice", r, Rule::twice, Part::input, Part::none, "sr", "sr is given twice");
  r = point();
  r.y = "removal";
  add("a y of nothing", r, Rule::unknown, Part::y, Part::none, "", "no quantity or input is called 'removal'",
      "removal");
  // The rows' columns, once there are rows.
  r = without({"tgout"});
  r.cases = true;
  // The header "tgin [C]" is matched to the input tgin despite its unit. The refusal quotes the
  // header as written.
  r.case_rows = sheet({"id", "tgout", "tgin [C]"}, {{"1", "70", "150"}});
  add("a column also given", r, Rule::both, Part::cases, Part::input, "tgin",
      "tgin is both a column of the cases and given", "tgin [C]");
  r = without({"tgout", "bsorb"});
  r.cases = true;
  // The rows give bsorb while the fit also fits it.
  r.case_rows = sheet({"tgout", "bsorb", "m"}, {{"70", "0.5", "50"}});
  r.measured = MeasuredColumn{"so2_removal", "m"};
  r.fit = {{"bsorb", 0.1f, 1}};
  add("a column also fitted", r, Rule::both, Part::cases, Part::fit, "bsorb",
      "bsorb is both a column of the cases and fitted", "bsorb");
  r = without({"tgout"});
  r.cases = true;
  r.case_rows = sheet({"tgout", "m [%]"}, {{"70", "50"}});
  // No header is "removal", with or without a unit.
  r.measured = MeasuredColumn{"so2_removal", "removal"};
  add("no measured column", r, Rule::no_column, Part::measured, Part::none, "",
      "no column is called 'removal'", "removal");
  // This case keeps the previous one's rows. "tgout [C]" is matched to the column headed plain
  // "tgout", which is an input, so the quoted name drops the unit.
  r.measured = MeasuredColumn{"so2_removal", "tgout [C]"};
  add("the measured column an input's", r, Rule::column_input, Part::measured, Part::none, "",
      "the measured column 'tgout' is an input", "tgout");
  r.measured.reset();
  // Two headers, with and without a unit, both stand for tgout. The second one, "tgout [C]", is
  // the one quoted.
  r.case_rows = sheet({"tgout", "tgout [C]"}, {{"70", "70"}});
  add("two columns of one input", r, Rule::refused, Part::cases, Part::none, "tgout",
      "the input tgout is given by two columns", "tgout [C]");

  // A spray: text the library reads, in place of diam, the only giver of its two numbers.
  const std::string inPlace = ": the spray's sizes stand in place of the one diameter";
  const std::string gives = ": the spray gives the two numbers of its form";
  r = without({"diam"});
  // The form is not one of the two the message offers, so the refusal names the "spray" input.
  r.spray = "weibull:80:2";
  add("a spray of no form", r, Rule::refused, Part::spray, Part::none, "spray",
      "spray: 'weibull:80:2' names no form of spray; give rosin-rammler:D63:N or log-normal:D50:SIGMA");
  // The text reads as log-normal, but a sigma of 0 is refused under spray_sigma.
  r.spray = "log-normal:60:0";
  add("a spray's number not physical", r, Rule::refused, Part::spray, Part::none, "spray_sigma",
      "spray_sigma: spread sigma of the spray 0 is not physical (it must be above 0)");
  r = point();
  r.spray = "rosin-rammler:80:2.5";
  add("a spray and diam given", r, Rule::not_with, Part::spray, Part::input, "diam",
      "diam cannot be given with a spray" + inPlace);
  r = without({"diam"});
  r.spray = "rosin-rammler:80:2.5";
  r.inputs.push_back({"spray_n", 3});
  add("a spray and its own number given", r, Rule::not_with, Part::spray, Part::input, "spray_n",
      "spray_n cannot be given with a spray" + gives);
  r = without({"diam"});
  r.spray = "rosin-rammler:80:2.5";
  // spray_sigma belongs to the log-normal form, yet beside a rosin-rammler spray it is refused
  // with the same "gives" ending as that form's own spray_n.
  r.inputs.push_back({"spray_sigma", 0.5f});
  add("a spray and a number of the other form", r, Rule::not_with, Part::spray, Part::input, "spray_sigma",
      "spray_sigma cannot be given with a spray" + gives);
  r = without({"diam"});
  r.spray = "rosin-rammler:80:2.5";
  // From here each case keeps r and clears the previous part (vary, target and solve, uncertain)
  // before setting the next.
  r.vary = {{"diam", {40, 50}}};
  add("a spray and diam varied", r, Rule::not_with, Part::spray, Part::vary, "diam",
      "diam cannot be varied with a spray" + inPlace);
  r.vary = {{"spray_d63", {40, 50}}};
  add("a spray and its size varied", r, Rule::not_with, Part::spray, Part::vary, "spray_d63",
      "spray_d63 cannot be varied with a spray" + gives);
  r.vary.clear();
  r.target = QuantityValue{"drying_ratio", 0.8f};
  r.solve = Bracket{"diam", 10, 300};
  add("a spray and diam solved for", r, Rule::not_with, Part::spray, Part::solve, "diam",
      "diam cannot be solved for with a spray" + inPlace);
  r.target.reset();
  r.solve.reset();
  r.uncertain = {{"spray_n", normal(2.5f, 0.2f)}};
  add("a spray and its spread uncertain", r, Rule::not_with, Part::spray, Part::uncertain, "spray_n",
      "spray_n cannot be uncertain with a spray" + gives);
  r.uncertain.clear();
  // Both ends of the swing are left empty, so the clash does not depend on any range.
  r.sensitivity = {{"diam", std::nullopt, std::nullopt}};
  add("a spray and diam in a tornado", r, Rule::not_with, Part::spray, Part::sensitivity, "diam",
      "diam cannot be swung in a tornado with a spray" + inPlace);
  // diam, bsorb and tgout are all removed so that only the spray against the fitted diam clashes.
  // The rows give tgout.
  r = without({"diam", "bsorb", "tgout"});
  r.spray = "rosin-rammler:80:2.5";
  r.cases = true;
  r.case_rows = sheet({"tgout", "m"}, {{"70", "50"}});
  r.measured = MeasuredColumn{"so2_removal", "m"};
  r.fit = {{"diam", 10, 100}};
  add("a spray and diam fitted", r, Rule::not_with, Part::spray, Part::fit, "diam",
      "diam cannot be fitted with a spray" + inPlace);
  r.fit = {{"bsorb", 0.1f, 1}};
  // The fit is switched to bsorb, and diam now comes as a column "diam [micro m]", matched despite
  // its unit.
  r.case_rows = sheet({"tgout", "diam [micro m]", "m"}, {{"70", "50", "50"}});
  add("a spray and a column of diam", r, Rule::not_with, Part::spray, Part::cases, "diam",
      "diam cannot be a column of the cases with a spray" + inPlace, "diam [micro m]");

  // A case that check() accepts is a failure. Otherwise every field of the error is compared.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.request.check();
      ADD_FAILURE() << "accepted";
    } catch (const RequestError &e) {
      EXPECT_EQ(e.rule(), c.rule);
      EXPECT_EQ(e.part(), c.part);
      EXPECT_EQ(e.other(), c.other);
      EXPECT_EQ(e.input(), c.input);
      EXPECT_EQ(e.name(), c.name_);
      EXPECT_EQ(std::string(e.what()), c.what);
    }
  }
}

TEST(Request, AMeasuredColumnIsFoundWithOrWithoutItsUnitAndMayBeCarried) {
  // The measured column named without the unit its header writes is found; it is carried through.
  StudyRequest r = without({"tgout"});
  r.cases = true;
  // The header carries " [%]" but the request names the column without it. The second row's
  // measured field "x" cannot be read.
  r.case_rows = sheet({"tgout", "removal_measured [%]"}, {{"70", "50"}, {"60", "x"}});
  r.measured = MeasuredColumn{"so2_removal", "removal_measured"};
  EXPECT_NO_THROW(r.check());
  // The run gives one measured value per row, with NaN where the field is not a number. The row
  // itself stays.
  const StudyRun run(r);
  ASSERT_EQ(run.measured().size(), 2u);
  EXPECT_EQ(run.measured()[0], 50.0f);
  EXPECT_TRUE(std::isnan(run.measured()[1]));
  // Column 0 (tgout) is an input and column 1 is the measured one.
  const CaseColumns c = caseColumns(r.case_rows->names(), "removal_measured");
  EXPECT_EQ(c.inputs, std::vector<size_t>{0});
  EXPECT_EQ(c.measured, 1u);
}

TEST(Request, RowsThatComeAfterTheCheckAreCheckedWhenTheyAreThere) {
  // kalvo-sweep checks its options before it reads the file of cases: a request of cases without
  // rows passes the rules it can, and cannot run until its rows are there.
  StudyRequest r = without({"tgout"});
  r.cases = true;
  // Without rows check() passes the rules it can test, but a run cannot be built, so StudyRun
  // throws InputError.
  EXPECT_NO_THROW(r.check());
  EXPECT_THROW(StudyRun{r}, InputError);
  r.case_rows = sheet({"tgin"}, {{"140"}});
  // Once rows exist, check() sees that tgin is both a column and given, so the rules are checked
  // again when the rows arrive.
  EXPECT_THROW(r.check(), RequestError); // tgin both a column and given
  // A curve named by its file is a curve for the rules, and is read before the run.
  StudyRequest h = point();
  h.inputs.push_back({"nsub", 40});
  // Only the file's name is set. That satisfies nsub's rule, yet the run fails until the curve
  // itself is read.
  h.curve_file = "five.dat";
  EXPECT_NO_THROW(h.check());
  EXPECT_THROW(StudyRun{h}, InputError);
  h.curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/five.dat");
  EXPECT_NO_THROW(StudyRun{h});
}

TEST(Request, TextIsReadInTheDialogsNumberForms) {
  // D serves as the exponent letter as well as E, and a number may start with its point.
  EXPECT_EQ(readNumber("1.5D3"), 1500.0f);
  EXPECT_EQ(readNumber("-.5"), -0.5f);
  EXPECT_EQ(readValue("sr", "1e0"), 1.0f);
  const struct {
    const char *key, *text, *says;
  } bad[] = {{"sr", "abc", "'abc' is not a number (not a number)"},
             {"so2", "1e39", "'1e39' is not a number (a value too large for a single-precision real)"},
             {"diam", "0", "'0': droplet diameter 0 micro m is not physical (it must be above 0 micro m)"}};
  for (const auto &b : bad) {
    try {
      (void)readValue(b.key, b.text);
      ADD_FAILURE() << b.text;
    } catch (const InputError &e) {
      EXPECT_EQ(std::string(e.what()), b.says);
      EXPECT_EQ(e.input(), b.key);
    }
  }
  // "from:to:count" gives count values evenly from one end to the other: 1 to 2 in 3 values is 1,
  // 1.5, 2.
  EXPECT_EQ(readAxis("sr", "1:2:3").values, (std::vector<float>{1.0f, 1.5f, 2.0f}));
  // A comma list keeps the order given; 1.5D0 reads as 1.5.
  EXPECT_EQ(readAxis("sr", "2,1.5D0").values, (std::vector<float>{2.0f, 1.5f}));
  try {
    (void)readAxis("sr", "1:-1:3");
    ADD_FAILURE();
  } catch (const InputError &e) {
    EXPECT_EQ(std::string(e.what()),
              "the range value -1: stoichiometric ratio Ca/S -1 is not physical (it must be at least 0)");
  }
  // A decimal comma only where the sheet has one (fields separated by ';' or tabs).
  float v = 0;
  std::string why;
  // The comma sheet trims the spaces around the field and reads its decimal comma.
  EXPECT_TRUE(CaseSheet({"a"}, "s", true).number(" 1,5 ", v, why));
  EXPECT_EQ(v, 1.5f);
  EXPECT_FALSE(CaseSheet({"a"}).number("1,5", v, why));
  EXPECT_EQ(why, "'1,5' is not a number");
  // A blank field reads as no value with an empty reason; the caller must tell it apart from an
  // error by `why`.
  EXPECT_FALSE(CaseSheet({"a"}).number("  ", v, why));
  EXPECT_EQ(why, ""); // empty: no value, no error
}

TEST(Request, TheCostCountsEveryPointFromWhicheverPartItsSubintervalsCome) {
  const std::shared_ptr<const DesorptionCurve> five =
      DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/five.dat");
  // The 500-point curve has u rising from 0.01 to 5.00 and rh from 0.1 at i = 0 to 0.9 at i = 499.
  std::vector<float> u(500), rh(500);
  for (size_t i = 0; i < 500; ++i) {
    u[i] = 0.01f * static_cast<float>(i + 1);
    rh[i] = 0.1f + 0.8f * static_cast<float>(i) / 499.0f;
  }
  const std::shared_ptr<const DesorptionCurve> big = DesorptionCurve::fromPoints(u, rh, 1.0f);
  struct Case {
    const char *name;
    StudyRequest request;
    size_t cost; // worked by hand from the rules of StudyRequest::cost
  };
  std::vector<Case> cases;
  StudyRequest r = without({"sr", "diam"});
  r.vary = {{"sr", {1, 1.5f, 2}}, {"diam", {40, 50, 60, 70}}};
  // Each plain point counts 1: 3 x 4 = 12.
  cases.push_back({"a grid of 3 x 4 plain points", r, 12});
  r = without({"sr", "diam"});
  r.target = QuantityValue{"so2_removal", 70};
  r.solve = Bracket{"sr", 0.5f, 6};
  r.vary = {{"diam", {40, 50}}};
  cases.push_back({"2 points of a design target, 40 each", r, 80});
  r = point();
  r.curve = five;
  r.inputs.push_back({"nsub", 2500});
  // The expected costs here fit subintervals / 1000 plus subintervals x curve points / 1e6,
  // rounded up: 2500 on five points gives 2.5 + 0.0125, counted 3.
  cases.push_back({"a hygroscopic point of 2500 subintervals", r, 3});
  r.curve = big;
  r.inputs.back().value = 10000; // 10 + 10000 x 500 / 1e6
  cases.push_back({"10000 subintervals of a 500-point curve", r, 15});
  r = without({"sr"});
  r.curve = five;
  r.vary = {{"nsub", {1000, 3000, 100000000}}, {"sr", {1, 2}}};
  // 1e8 subintervals of the five-point curve: 100000 + 1e8 x 5 / 1e6.
  cases.push_back({"subintervals varied", r, (1 + 3 + 100500) * 2});
  r = without({"tgout"});
  r.curve = five;
  r.cases = true;
  r.case_rows = sheet({"tgout", "nsub"}, {{"70", "100000000"}, {"65", ""}, {"60", "x"}});
  // Row by row: 1e8 subintervals cost 100500. The blank nsub and the unreadable "x" each count 1
  // like a plain point.
  cases.push_back({"subintervals a column of cases", r, 100500 + 1 + 1});
  r = without({"tgout", "bsorb"});
  r.cases = true;
  r.case_rows = sheet({"tgout", "m"}, {{"70", "50"}, {"65", "51"}, {"60", "52"}});
  r.measured = MeasuredColumn{"so2_removal", "m"};
  r.fit = {{"bsorb", 0.1f, 1}};
  // Three rows, each computed on every pass of the fit.
  cases.push_back({"a fit of one input: 250 passes", r, 3 * 250});
  r.fit.push_back({"ratek", 1, 8});
  cases.push_back({"a fit of two inputs: 1000 passes", r, 3 * 1000});
  r = point();
  r.sensitivity = {{"bsorb"}, {"ratek"}};
  // One base point plus four per input of the tornado: 1 + 4 x 2 = 9.
  cases.push_back({"a tornado of two inputs", r, 1 + 4 * 2});
  r = without({"bsorb"});
  r.uncertain = {{"bsorb", normal(0.5f, 0.05f)}};
  r.samples = 300;
  cases.push_back({"300 samples", r, 300});
  for (const Case &c : cases)
    EXPECT_EQ(c.request.cost(), c.cost) << c.name;
}

TEST(Request, JsonRowsCarryTheFieldsOfCasesAsWrittenAsTheCsvDoes) {
  // Carried fields are text: tags that read as numbers once came back as 7, 1000, null, 0, 1.5.
  StudyRequest r = without({"tgout"});
  r.cases = true;
  // Each tag reads as a number in some form. The "1e3" row has an unreadable tgout, the "nan" row
  // an unreadable measured value, the "inf" row is a field short, and the "-0" row has an empty
  // measured field.
  r.case_rows = sheet({"tag", "tgout", "m"}, {{"007", "70", "50"},
                                              {"1e3", "x", "51"},
                                              {"nan", "65", "x"},
                                              {"inf", "60"},
                                              {"-0", "75", ""},
                                              {"1.50", "80", "49"}});
  r.measured = MeasuredColumn{"so2_removal", "m"};
  class Text : public RowSink {
  public:
    void write(std::string_view t) override { text += t; }
    void note(const std::string &line) override { notes.push_back(line); }
    std::string text;
    std::vector<std::string> notes;
  } json, csv;
  const StudyRun run(r);
  // The same run is written twice, once per format. Only the JSON call's counts are kept.
  const RowsWritten rows = writeRows(run, RowFormat::json, json);
  writeRows(run, RowFormat::csv, csv);
  EXPECT_EQ(rows.rows, 6u);
  // The "nan" row is not refused; its bad measured value only gets a note. The empty measured
  // field of the "-0" row gets neither a refusal nor a note.
  EXPECT_EQ(rows.refused, 2u); // 'x' for tgout, a row short of a field
  const nlohmann::json j = nlohmann::json::parse(json.text);
  const auto &columns = j["columns"];
  // The carried columns come first. tgout, read as an input, is not among them.
  ASSERT_EQ(columns[0], "tag");
  ASSERT_EQ(columns[1], "m");
  const std::vector<std::string> tags = {"007", "1e3", "nan", "inf", "-0", "1.50"};
  for (size_t k = 0; k < tags.size(); ++k) {
    EXPECT_EQ(j["rows"][k][0], tags[k]);
    // In the CSV each tag starts its line exactly as read, like the JSON's text.
    EXPECT_NE(csv.text.find("\n" + tags[k] + ","), std::string::npos) << tags[k];
  }
  EXPECT_EQ(j["rows"][0][1], "50"); // the measured column carried is text too
  // The study's numbers: whole ones without a point, none where there is none.
  const size_t tgin =
      static_cast<size_t>(std::find(columns.begin(), columns.end(), "tgin") - columns.begin());
  const size_t state =
      static_cast<size_t>(std::find(columns.begin(), columns.end(), "state") - columns.begin());
  // 150 is written as a whole number, with no ".0".
  EXPECT_EQ(j["rows"][0][tgin].dump(), "150");
  EXPECT_TRUE(j["rows"][1][tgin].is_null()); // a refused row holds no input
  EXPECT_EQ(j["rows"][1][state], "bad_input");
  EXPECT_EQ(columns.back(), "residual");
  // The column before "residual" is the measured value. It is null for the "nan" row, whose 'x'
  // could not be read.
  EXPECT_TRUE(j["rows"][2][columns.size() - 2].is_null()); // no measured value
  EXPECT_EQ(j["refused"], 2);
  ASSERT_EQ(j["notes"].size(), 3u);
  EXPECT_EQ(j["notes"][0], "log.csv:3: column 'tgout': 'x' is not a number");
  EXPECT_EQ(j["notes"][1], "log.csv:4: column 'm': 'x' is not a number; the row has no measured value");
  EXPECT_EQ(j["notes"][2], "log.csv:5: 2 fields where the header has 3");
  // Both sinks receive the same notes in the same order.
  EXPECT_EQ(csv.notes, j["notes"].get<std::vector<std::string>>());
}

TEST(Request, ArrayRowsHoldTheDecimalsTheCsvWritesAndNoInputOfARefusedRow) {
  const Report ok = computePoint(point().base());
  double inputs[input_count];
  float quantities[quantity_count];
  // Both start at values arrayRow never writes for a good point (1 and 9), so the checks below
  // show that they were overwritten.
  std::uint64_t conditions = 1;
  std::uint8_t usable = 9;
  arrayRow(0, ok, RowArrays{inputs, quantities, &conditions, &usable});
  // The input's index is its offset in kalvo::inputs(). The double must equal the decimal 0.2, not
  // the float 0.2f widened.
  EXPECT_EQ(inputs[static_cast<size_t>(findInput("frecir") - kalvo::inputs().data())],
            0.2); // not 0.200000003
  EXPECT_EQ(quantities[static_cast<size_t>(Quantity::so2_removal)], ok[Quantity::so2_removal]);
  EXPECT_EQ(conditions, 0u);
  EXPECT_EQ(usable, 1);
  // A refused point is built by hand: its used inputs are set, bad_input is flagged, and no
  // quantities are filled in.
  Report refused;
  Report::Impl &layout = Report::Impl::of(refused);
  layout.used = point().base();
  layout.conditions.set(static_cast<size_t>(Condition::bad_input));
  // No quantities array is passed, so only the inputs, conditions and usable flag are written.
  arrayRow(0, refused, RowArrays{inputs, nullptr, &conditions, &usable});
  // Although `used` holds the README's inputs, every input of a refused row comes out as NaN.
  for (double v : inputs)
    EXPECT_TRUE(std::isnan(v));
  // The conditions are a bit mask with one bit per Condition, so only bad_input's bit is set.
  EXPECT_EQ(conditions, std::uint64_t{1} << static_cast<unsigned>(Condition::bad_input));
  EXPECT_EQ(usable, 0);
}

} // namespace
} // namespace kalvo

namespace kalvo {
namespace {

TEST(Request, ASprayGivesTheTwoNumbersOfItsFormInPlaceOfDiam) {
  StudyRequest r = without({"diam"});
  r.spray = "log-normal:60:0.5";
  r.check();
  // The spray text "log-normal:60:0.5" fills spray_d50 and spray_sigma.
  const Inputs in = r.base();
  EXPECT_EQ(in.spray_d50, 60.0f);
  EXPECT_EQ(in.spray_sigma, 0.5f);
  // Neither the other form's numbers nor the single diameter are set.
  EXPECT_FALSE(in.spray_d63 || in.spray_n || in.droplet_diameter);
  // The spray's point is the library's point of those two inputs.
  StudyRequest numbers = without({"diam"});
  numbers.inputs.push_back({"spray_d50", 60});
  numbers.inputs.push_back({"spray_sigma", 0.5f});
  numbers.check();
  // Giving the two numbers directly must compute the same removal as the spray text.
  EXPECT_EQ(computePoint(in)[Quantity::so2_removal], computePoint(numbers.base())[Quantity::so2_removal]);
}

} // namespace
} // namespace kalvo
