// The cost of a point at prices, and the least-cost operating point: the optimum against an
// exhaustive grid of the same free inputs, its point computed forward, an optimum no point can meet,
// the marginal cost of the limit, and the request's refusals.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kalvo/kalvo.h"

namespace kalvo {
namespace {

using Part = RequestPart;
using Rule = RequestRule;

/// The example plant of the manual (examples/plant.csv, b as its calibration found it) at
/// 500,000 Nm3/h, its O2 with the reference of the limit.
std::vector<InputValue> plant() {
  return {{"tgin", 150},     {"h2o", 10},      {"so2", 1000}, {"diam", 50},
          {"bsorb", 0.619f}, {"flow", 500000}, {"o2", 7.3f},  {"o2_ref", 6}};
}

/// Prices in EUR: lime per t of absorbent, water per m3, product and recirculation per t.
std::vector<Price> prices() {
  return {{"lime", 120}, {"water", 0.5f}, {"product", 30}, {"recirculation", 2}};
}

/// The least cost per hour with sr, the approach and the recirculation free, SO2 at most `limit`.
StudyRequest leastCost(float limit) {
  StudyRequest r;
  r.inputs = plant();
  r.prices = prices();
  r.currency = "EUR";
  r.objective = Objective{"cost_per_hour", false};
  r.free = {{"sr", 0.8f, 4}, {"approach", 8, 25}, {"frecir", 0, 0.8f}};
  r.limits = {QuantityValue{"so2_out_ref", limit, Comparison::at_most}};
  return r;
}

/// The inputs of a point of the plant, with sr, approach and frecir.
Inputs at(float sr, float approach, float frecir) {
  Inputs in;
  for (const InputValue &i : plant())
    setInput(in, i.key, i.value);
  setInput(in, "sr", sr);
  setInput(in, "approach", approach);
  setInput(in, "frecir", frecir);
  return in;
}

TEST(Cost, EachPriceCostsItsFlowInTonnesOrCubicMetres) {
  const Report base = computePoint(at(1.5f, 12, 0.3f));
  ASSERT_TRUE(base.computed(Quantity::product));
  // A price of 1000 per tonne (per m3 of water at 1000 kg/m3) costs as much per hour as the flow's kg/h.
  const struct {
    const char *item;
    Quantity flow;
  } cases[] = {{"lime", Quantity::absorbent_feed},
               {"water", Quantity::slurry_water},
               {"product", Quantity::product},
               {"recirculation", Quantity::recirculated_powder}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item);
    Report r = base;
    addCosts(r, Prices{{{c.item, 1000}}, "EUR"});
    EXPECT_NEAR(r[Quantity::cost_per_hour], base[c.flow], 1e-6 * base[c.flow]);
    // Per tonne of SO2 removed: the cost per hour over the kg/h removed, times 1000.
    EXPECT_NEAR(r[Quantity::cost_per_t_so2], 1000.0 * base[c.flow] / base[Quantity::so2_removed],
                1e-5 * r[Quantity::cost_per_t_so2]);
  }
  // Without a flow there is nothing to price.
  Inputs noFlow = at(1.5f, 12, 0.3f);
  noFlow.gas_flow.reset();
  Report r = computePoint(noFlow);
  addCosts(r, Prices{prices(), "EUR"});
  EXPECT_FALSE(r.computed(Quantity::cost_per_hour));
}

TEST(Cost, APricedStudyHasTheCostColumnsLastAndAnUnpricedOneNone) {
  const Study plain(at(1.5f, 12, 0.3f), {});
  const Study priced = plain.priced(Prices{prices(), "EUR"});
  ASSERT_EQ(priced.columns().size(), plain.columns().size() + 2);
  for (size_t c = 0; c < plain.columns().size(); ++c)
    EXPECT_EQ(priced.columns()[c].name, plain.columns()[c].name);
  EXPECT_EQ(priced.columns()[plain.columns().size()].name, "cost_per_hour");
  EXPECT_EQ(priced.columns().back().name, "cost_per_t_so2");
  EXPECT_TRUE(priced.compute(0).computed(Quantity::cost_per_hour));
  EXPECT_FALSE(plain.compute(0).computed(Quantity::cost_per_hour));
}

TEST(Optimum, TheLeastCostIsTheExhaustiveGridsBestFeasibleCellAndMeetsTheLimitForward) {
  const float limit = 700;
  const StudyRun run(leastCost(limit));
  const Optimum o = run.optimum();
  ASSERT_TRUE(o.feasible);
  // The grid: sr in steps of 0.1, the approach of 1 C, the recirculation of 0.05.
  const Prices p{prices(), "EUR"};
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i <= 32; ++i)
    for (int j = 0; j <= 17; ++j)
      for (int k = 0; k <= 16; ++k) {
        Report r = computePoint(at(0.8f + 0.1f * static_cast<float>(i), 8.0f + static_cast<float>(j),
                                   0.05f * static_cast<float>(k)));
        addCosts(r, p);
        if (r.computed(Quantity::so2_out_ref) && r[Quantity::so2_out_ref] <= limit)
          best = std::min(best, static_cast<double>(r[Quantity::cost_per_hour]));
      }
  ASSERT_TRUE(std::isfinite(best));
  // No dearer than the best cell (which lies up to half a step off), and not far below it.
  EXPECT_LE(o.objective, best * (1 + 1e-4));
  EXPECT_GE(o.objective, best * (1 - 0.02));
  // The point found, computed forward from the free inputs' values, is the row and meets the limit.
  ASSERT_EQ(o.free.size(), 3u);
  Report forward = computePoint(at(o.free[0].value, o.free[1].value, o.free[2].value));
  addCosts(forward, p);
  EXPECT_LE(forward[Quantity::so2_out_ref], limit);
  EXPECT_EQ(forward[Quantity::cost_per_hour], o.objective);
  EXPECT_EQ(o.report[Quantity::cost_per_hour], o.objective);
  // The limit binds: a cheaper point would emit more.
  ASSERT_EQ(o.limits.size(), 1u);
  EXPECT_TRUE(o.limits[0].met);
  EXPECT_TRUE(o.limits[0].binds);
  EXPECT_GT(o.evaluations, 0u);
}

TEST(Optimum, TheMarginalCostIsWhatATighterLimitCostsPerUnit) {
  const Optimum o = StudyRun(leastCost(700)).optimum();
  ASSERT_TRUE(o.feasible);
  // A tighter limit costs more: the cost falls as the limit rises.
  EXPECT_LT(o.marginal, 0);
  // The optimum at 650 costs about 50 times the marginal more (the frontier curves a little).
  const Optimum tighter = StudyRun(leastCost(650)).optimum();
  ASSERT_TRUE(tighter.feasible);
  const double slope = (static_cast<double>(tighter.objective) - o.objective) / -50.0;
  EXPECT_NEAR(o.marginal, slope, 0.3 * std::fabs(slope));
}

TEST(Optimum, NoPointMeetingTheLimitIsInfeasibleWithTheBestValueReached) {
  // The removal of this plant stops near 85 % (the diffusion limit): SO2 stays above 500 mg/Nm3.
  const Optimum o = StudyRun(leastCost(100)).optimum();
  EXPECT_FALSE(o.feasible);
  ASSERT_EQ(o.limits.size(), 1u);
  EXPECT_FALSE(o.limits[0].met);
  EXPECT_GT(o.limits[0].best, 100);
  EXPECT_LT(o.limits[0].best, 600); // the search came near the least SO2 within the bounds (about 511)
  EXPECT_TRUE(std::isnan(o.marginal));
}

TEST(Optimum, MaximizingTheRemovalWithinABudgetSpendsTheBudget) {
  // The most SO2 removed for at most 300 EUR/h, the lime and the recirculation free at an approach
  // of 12 C: every euro buys removal, so the budget binds, and no cell of a grid does better.
  StudyRequest r = leastCost(0);
  r.inputs.push_back({"approach", 12});
  r.objective = Objective{"so2_removal", true};
  r.free = {{"sr", 0.8f, 4}, {"frecir", 0, 0.8f}};
  r.limits = {QuantityValue{"cost_per_hour", 300, Comparison::at_most}};
  const Optimum o = StudyRun(r).optimum();
  ASSERT_TRUE(o.feasible);
  ASSERT_EQ(o.limits.size(), 1u);
  EXPECT_TRUE(o.limits[0].binds);
  EXPECT_LE(o.report[Quantity::cost_per_hour], 300);
  EXPECT_EQ(o.objective, o.report[Quantity::so2_removal]);
  const Prices p{prices(), "EUR"};
  float best = 0;
  for (int i = 0; i <= 160; ++i) // sr in steps of 0.02, the recirculation of 0.025
    for (int k = 0; k <= 32; ++k) {
      Report g = computePoint(at(0.8f + 0.02f * static_cast<float>(i), 12, 0.025f * static_cast<float>(k)));
      addCosts(g, p);
      if (g[Quantity::cost_per_hour] <= 300)
        best = std::max(best, g[Quantity::so2_removal]);
    }
  EXPECT_GE(o.objective, best - 1e-3f);
  EXPECT_LE(o.objective, best + 0.5f); // the grid's steps leave its best at most half a point below
  // More removal is worth more money: the objective rises with the budget.
  EXPECT_GT(o.marginal, 0);
}

TEST(Optimum, ItsRowIsNotWrittenAsTheStudysPointWhereTheSearchStarts) {
  // The study of an optimum is its first point, every free input on its low bound: writing it as
  // the rows of a study would report that point as if it were the optimum.
  const StudyRun run(leastCost(700));
  struct Sink : RowSink {
    void write(std::string_view) override {}
  } sink;
  EXPECT_THROW(writeRows(run, RowFormat::csv, sink), InputError);
  EXPECT_THROW(writeOptimum(run, run.optimum(), RowFormat::json, sink), InputError);
}

TEST(Optimum, EachRefusalOfTheRequestNamesItsPart) {
  struct Case {
    const char *name;
    StudyRequest request;
    Rule rule;
    Part part, other;
    std::string input, name_, what;
  };
  auto with = [](auto change) {
    StudyRequest r = leastCost(700);
    change(r);
    return r;
  };
  const Case cases[] = {
      {"price below 0", with([](StudyRequest &r) { r.prices[0].value = -1; }), Rule::refused, Part::price,
       Part::none, "lime", "", "the price of lime must be a number from 0 on"},
      {"unknown item", with([](StudyRequest &r) { r.prices[0].key = "coal"; }), Rule::refused, Part::price,
       Part::none, "coal", "", "no flow is priced as 'coal'"},
      {"no currency", with([](StudyRequest &r) { r.currency.clear(); }), Rule::needs, Part::price,
       Part::currency, "", "", "prices need the currency they are in (none is assumed)"},
      {"free and fixed", with([](StudyRequest &r) {
         r.inputs.push_back({"sr", 1.5f});
       }),
       Rule::both, Part::free, Part::input, "sr", "", "sr is both fixed and free"},
      {"free and varied", with([](StudyRequest &r) { r.vary.push_back(readAxis("sr", "1,2")); }), Rule::both,
       Part::free, Part::vary, "sr", "", "sr is both free and varied"},
      {"bounds reversed", with([](StudyRequest &r) {
         r.free[0] = {"sr", 4, 0.8f};
       }),
       Rule::refused, Part::free, Part::none, "sr", "",
       "the bounds of sr must be in order, low below high (4:0.8)"},
      {"bound outside the range", with([](StudyRequest &r) {
         r.free[0] = {"sr", -1, 4};
       }),
       Rule::refused, Part::free, Part::none, "sr", "", "the bound -1 of sr: "},
      {"unknown limit", with([](StudyRequest &r) { r.limits[0].quantity = "dust"; }), Rule::unknown,
       Part::limit, Part::none, "", "dust", "no quantity is called 'dust'"},
      {"limit without its O2", with([](StudyRequest &r) {
         std::erase_if(r.inputs, [](const InputValue &i) { return i.key == "o2" || i.key == "o2_ref"; });
       }),
       Rule::needs, Part::limit, Part::input, "", "so2_out_ref", "is computed only with the O2"},
      {"limit without a direction",
       with([](StudyRequest &r) { r.limits[0].comparison = Comparison::equals; }), Rule::direction,
       Part::limit, Part::none, "", "so2_out_ref", "a limit takes so2_out_ref<=VALUE"},
      {"cost without a flow", with([](StudyRequest &r) {
         std::erase_if(r.inputs, [](const InputValue &i) { return i.key == "flow"; });
         r.limits.clear();
       }),
       Rule::needs, Part::objective, Part::input, "", "cost_per_hour",
       "cost_per_hour is computed only with prices and the flue-gas flow (price, flow)"},
      {"cost without prices", with([](StudyRequest &r) { r.prices.clear(), r.currency.clear(); }),
       Rule::needs, Part::objective, Part::input, "", "cost_per_hour", "computed only with prices"},
      {"no free input", with([](StudyRequest &r) { r.free.clear(); }), Rule::needs, Part::objective,
       Part::free, "", "", "an optimum needs at least one free input"},
      {"limits without an objective", with([](StudyRequest &r) { r.objective.reset(), r.free.clear(); }),
       Rule::needs, Part::limit, Part::objective, "", "so2_out_ref", "limits go with an optimum"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.request.check();
      ADD_FAILURE() << "not refused";
    } catch (const RequestError &e) {
      EXPECT_EQ(e.rule(), c.rule) << e.what();
      EXPECT_EQ(e.part(), c.part) << e.what();
      EXPECT_EQ(e.other(), c.other) << e.what();
      EXPECT_EQ(e.input(), c.input) << e.what();
      EXPECT_EQ(e.name(), c.name_) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(leastCost(700).check());
}

} // namespace
} // namespace kalvo
