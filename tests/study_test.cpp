// The library's studies as a front end sees them: the columns of their rows, the value of a column
// in a report, and the reports handed on in order on the calling thread.
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kalvo/kalvo.h"
#include "typical_point.h"

namespace kalvo {
namespace {

using testing_points::sameValues;
using testing_points::typical;

std::vector<float> range(float from, float to, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i)
    v.push_back(from + (to - from) * static_cast<float>(i) / static_cast<float>(n - 1));
  return v;
}

TEST(StudyColumns, EveryInputAndQuantityOnceThePlantBalanceLast) {
  const std::span<const Column> without = columns(false), with = columns(true), both = columns(true, true);
  const std::span<const Column> all = columns(PointParts().set()); // every part: every input and quantity
  ASSERT_LT(without.size(), with.size());
  ASSERT_LT(with.size(), both.size());
  ASSERT_LT(both.size(), all.size());
  // The filter, vessel and spray parts follow the plant balance and the emission, in that order.
  for (size_t i = 0; i < both.size(); ++i)
    EXPECT_EQ(both[i].name, all[i].name) << i;
  for (size_t i = both.size(); i < all.size(); ++i) {
    EXPECT_GE(all[i].part, PointPart::filter) << all[i].name;
    EXPECT_GE(all[i].part, all[i - 1].part) << all[i].name;
  }
  // Without the plant balance the columns are the first ones of the columns with it; with the
  // emission at a reference O2 its columns follow, last.
  for (size_t i = 0; i < without.size(); ++i)
    EXPECT_EQ(without[i].name, with[i].name) << i;
  for (size_t i = 0; i < with.size(); ++i)
    EXPECT_EQ(with[i].name, all[i].name) << i;
  const std::span<const Column> emissionOnly = columns(false, true);
  ASSERT_EQ(emissionOnly.size(), without.size() + both.size() - with.size());
  for (size_t i = 0; i < emissionOnly.size(); ++i)
    EXPECT_EQ(emissionOnly[i].name,
              i < without.size() ? without[i].name : both[with.size() + i - without.size()].name);
  std::set<std::string_view> inputKeys, quantityKeys;
  for (size_t i = 0; i < all.size(); ++i) {
    const Column &c = all[i];
    EXPECT_EQ(c.plant, i >= without.size() && i < with.size()) << c.name;
    EXPECT_EQ(c.emission, i >= with.size() && i < both.size()) << c.name;
    EXPECT_EQ(findColumn(c.name), &c) << c.name;
    EXPECT_FALSE(c.unit.empty() && c.kind != ColumnKind::state) << c.name;
    switch (c.kind) {
    case ColumnKind::input:
      EXPECT_EQ(inputs()[c.index].key, c.name);
      EXPECT_EQ(inputs()[c.index].unit, c.unit);
      EXPECT_EQ(inputs()[c.index].plant, c.plant);
      EXPECT_EQ(inputs()[c.index].emission, c.emission);
      EXPECT_EQ(inputs()[c.index].part, c.part);
      EXPECT_TRUE(inputKeys.insert(c.name).second) << c.name;
      break;
    case ColumnKind::quantity:
      EXPECT_EQ(quantities()[c.index].key, c.name);
      EXPECT_EQ(quantities()[c.index].unit.empty() ? "-" : quantities()[c.index].unit, c.unit);
      EXPECT_EQ(quantities()[c.index].part == PointPart::plant, c.plant);
      EXPECT_EQ(quantities()[c.index].step == Step::emission, c.emission);
      EXPECT_EQ(quantities()[c.index].part, c.part);
      EXPECT_TRUE(quantityKeys.insert(c.name).second) << c.name;
      break;
    case ColumnKind::curve:
    case ColumnKind::state:
      EXPECT_TRUE(c.text());
      break;
    }
  }
  EXPECT_EQ(inputKeys.size(), inputs().size());
  EXPECT_EQ(quantityKeys.size(), quantities().size());
  // The inputs, then the curve and the state, then the quantities.
  EXPECT_EQ(with[0].name, "tgin");
  const Column *curve = findColumn("curve"), *state = findColumn("state");
  ASSERT_TRUE(curve && state);
  EXPECT_EQ(curve + 1, state);
  EXPECT_EQ((curve - 1)->name, "approach");
  EXPECT_EQ((state + 1)->name, "gas_in_specific_heat");
  EXPECT_EQ(state->unit, "");
  EXPECT_EQ(curve->unit, "file");
  EXPECT_EQ(findColumn("so2_removal")->unit, "%");
  EXPECT_EQ(findColumn("teta")->unit, "-");
  EXPECT_EQ(findColumn("no_such_column"), nullptr);
}

TEST(StudyColumns, AStudyHasThePlantColumnsOnlyWithAFlow) {
  Inputs in = typical();
  const Study plain(in, {{"sr", {1, 2}}});
  EXPECT_EQ(plain.columns().size(), columns(false).size());
  const Study varied(in, {{"flow", {1000, 2000}}});
  EXPECT_EQ(varied.columns().size(), columns(true).size());
  in.gas_flow = 1000;
  EXPECT_EQ(Study(in, {}).columns().size(), columns(true).size());
  in.o2 = 7;
  in.o2_reference = 6;
  EXPECT_EQ(Study(in, {}).columns().size(), columns(true, true).size());
  // The filter, the vessel and a spray each bring their own columns, given or varied.
  PointParts parts = Study(in, {}).parts();
  const Study filtered(in, {{"filter_removal", {0.2f, 0.4f}}});
  parts.set(static_cast<size_t>(PointPart::filter));
  EXPECT_EQ(filtered.parts(), parts);
  EXPECT_NE(findColumn("system_removal"), nullptr);
  EXPECT_EQ(std::count_if(filtered.columns().begin(), filtered.columns().end(),
                          [](const Column &c) { return c.name == "system_removal"; }),
            1);
  in.vessel_volume = 2000;
  in.droplet_diameter.reset();
  in.spray_d63 = 80, in.spray_n = 2.5f;
  parts.set(static_cast<size_t>(PointPart::vessel)).set(static_cast<size_t>(PointPart::spray));
  parts.reset(static_cast<size_t>(PointPart::filter));
  const Study sprayed(in, {});
  EXPECT_EQ(sprayed.parts(), parts);
  EXPECT_EQ(sprayed.columns().size(), columns(parts).size());
  EXPECT_EQ(sprayed.columns().back().name, "spray_d99");
}

TEST(StudyColumns, ValueOfAKeyIsTheInputUsedOrTheQuantityComputed) {
  Inputs in = typical();
  in.outlet_temperature.reset();
  in.approach = 15; // TGOUT is found for it
  const Report r = computePoint(in);
  ASSERT_TRUE(r.ok()) << r.state();
  EXPECT_EQ(valueOf(r, "so2_removal"), r[Quantity::so2_removal]);
  EXPECT_EQ(valueOf(r, "sr"), 1.5f);
  EXPECT_EQ(valueOf(r, "frecir"), 0.2f);
  EXPECT_EQ(valueOf(r, "tgout"), r.used().outlet_temperature); // as found
  EXPECT_EQ(valueOf(r, "rhow"), 980.0f);                       // the default
  EXPECT_EQ(valueOf(r, "tsfin"), std::nullopt);                // no curve
  EXPECT_EQ(valueOf(r, "so2_in"), std::nullopt);               // no flow
  EXPECT_EQ(valueOf(r, "flow"), std::nullopt);
  EXPECT_EQ(columnText(r, *findColumn("state")), "ok");
  EXPECT_EQ(columnText(r, *findColumn("curve")), "");
  EXPECT_EQ(columnValue(r, *findColumn("state")), std::nullopt);
  for (const char *key : {"state", "curve", "no_such_key", ""})
    EXPECT_THROW((void)valueOf(r, key), InputError) << key;

  // Below the dew point only the gas state is computed.
  Inputs below = typical();
  below.outlet_temperature = 50;
  const Report b = computePoint(below);
  EXPECT_EQ(columnText(b, *findColumn("state")), "below_dew_point");
  EXPECT_EQ(valueOf(b, "wet_bulb_temperature"), b[Quantity::wet_bulb_temperature]);
  EXPECT_EQ(valueOf(b, "drying_time"), std::nullopt);

  // The curve column names the file a curve was read from.
  Inputs h = typical();
  h.curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/five.dat");
  const Report c = computePoint(h);
  EXPECT_EQ(columnText(c, *findColumn("curve")), h.curve->source());
  EXPECT_EQ(valueOf(c, "tsfin"), c.used().surface_temperature);
}

TEST(StudyRun, HandsEveryReportInOrderOnTheCallingThread) {
  // More points than the threads compute ahead, so that every slot is used several times.
  const Study study(typical(), {{"tgout", range(52, 90, 400)}, {"sr", {0.5f, 1.5f, 3}}});
  std::vector<Report> expected;
  for (size_t k = 0; k < study.size(); ++k)
    expected.push_back(study.compute(k));
  const std::thread::id caller = std::this_thread::get_id();
  for (unsigned jobs : {1u, 3u, 0u}) {
    size_t next = 0;
    study.run(jobs, [&](size_t k, const Report &r) {
      ASSERT_EQ(k, next) << jobs;
      EXPECT_EQ(std::this_thread::get_id(), caller);
      EXPECT_TRUE(sameValues(r, expected[k])) << k;
      EXPECT_EQ(r.state(), expected[k].state()) << k;
      ++next;
    });
    EXPECT_EQ(next, study.size()) << jobs;
  }
}

TEST(StudyRun, PreparesOnTheWorkersAndHandsTheResultsOnInOrder) {
  const Study study(typical(), {{"tgout", range(52, 90, 700)}});
  const std::thread::id caller = std::this_thread::get_id();
  for (unsigned jobs : {1u, 4u}) {
    std::vector<size_t> order;
    std::set<std::thread::id> eachThreads;
    study.run(
        jobs, [&](size_t k, Report &&r) { return std::make_pair(k, r[Quantity::wet_bulb_temperature]); },
        [&](size_t k, std::pair<size_t, float> &&got) {
          eachThreads.insert(std::this_thread::get_id());
          EXPECT_EQ(got.first, k);
          EXPECT_EQ(got.second, study.compute(k)[Quantity::wet_bulb_temperature]) << k;
          order.push_back(k);
        });
    ASSERT_EQ(order.size(), study.size());
    for (size_t k = 0; k < order.size(); ++k)
      ASSERT_EQ(order[k], k);
    EXPECT_EQ(eachThreads, std::set<std::thread::id>{caller});
  }
}

TEST(StudyRun, AnExceptionOfEitherCallbackStopsEveryThreadAndIsThrownHere) {
  const Study study(typical(), {{"tgout", range(60, 90, 3000)}});
  for (unsigned jobs : {1u, 4u}) {
    size_t handed = 0;
    EXPECT_THROW(study.run(jobs,
                           [&](size_t k, const Report &) {
                             if (k == 1500)
                               throw std::runtime_error("stop");
                             ++handed;
                           }),
                 std::runtime_error);
    EXPECT_EQ(handed, 1500u) << jobs;
    EXPECT_THROW(study.run(
                     jobs,
                     [](size_t k, Report &&) {
                       if (k == 2000)
                         throw InputError("no");
                       return 0;
                     },
                     [](size_t, int) {}),
                 InputError);
  }
}

/// Seconds since `start`.
double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(StudyCheck, ACheckThatThrowsStopsAStudyFitOrTornadoOnEveryThreadWithinAboutItsInterval) {
  // What Python's Ctrl-C needs: once a fit or a tornado ran to its end (18 s, 46 s) before
  // KeyboardInterrupt. 100000 design targets (a search of 17 points or more each): many seconds
  // even on three fast cores (3000 once ran to their end within the 0.3 s the check waits).
  Inputs base = typical();
  base.stoichiometric_ratio.reset();
  const Study study(base, {{"tgout", range(55, 90, 100000)}}, Target{"so2_removal", 40, "sr", 0.5f, 6});
  for (unsigned jobs : {1u, 3u}) {
    size_t calls = 0;
    const auto start = std::chrono::steady_clock::now();
    const StudyCheck check([&] {
      ++calls;
      if (since(start) > 0.3)
        throw std::runtime_error("stop");
    });
    EXPECT_THROW(study.run(jobs, [](size_t, const Report &) {}), std::runtime_error) << jobs;
    EXPECT_LT(since(start), 1.5) << jobs;
    EXPECT_GE(calls, 2u) << jobs; // about every 100 ms
  }
  // Without a check (the one above has ended) nothing stops it; an inner check stands in for the
  // outer one while it lives.
  EXPECT_NO_THROW(Study(typical(), {{"tgout", range(60, 90, 50)}}).run(2, [](size_t, const Report &) {}));
  bool outerRan = false;
  const StudyCheck outer([&] { outerRan = true; });
  {
    const StudyCheck inner([] { throw InputError("inner"); });
    EXPECT_THROW(study.run(2, [](size_t, const Report &) {}), InputError);
  }
  EXPECT_FALSE(outerRan);
  // Through the optimisers of a fit (GSL's callbacks keep it and throw it again) and a tornado.
  auto cases = std::make_shared<CaseTable>(std::vector<std::string>{"tgout"});
  std::vector<float> measured;
  for (int k = 0; k < 20000; ++k) {
    cases->add(std::vector<float>{60 + static_cast<float>(k % 30)});
    measured.push_back(45 + static_cast<float>(k % 7));
  }
  Inputs fixed = typical();
  fixed.outlet_temperature.reset();
  fixed.sorbent_reactivity.reset();
  for (const std::vector<FitInput> &fitted :
       {std::vector<FitInput>{{"bsorb", 0.05f, 1}},
        std::vector<FitInput>{{"bsorb", 0.05f, 1}, {"ratek", 0.4f, 40}}}) {
    const auto start = std::chrono::steady_clock::now();
    const StudyCheck check([&] {
      if (since(start) > 0.3)
        throw std::runtime_error("stop");
    });
    EXPECT_THROW((void)fitCases(fixed, cases, {fitted, "so2_removal", measured}, 2), std::runtime_error);
    EXPECT_LT(since(start), 1.5) << fitted.size();
  }
  // Every input of a hygroscopic point with 100,000 subintervals: some 100 points of 0.05 s or more.
  Inputs hygroscopic = typical();
  hygroscopic.curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/five.dat");
  setInput(hygroscopic, "nsub", 100000);
  const std::vector<SensitivityInput> every = defaultSensitivityInputs(hygroscopic);
  const auto start = std::chrono::steady_clock::now();
  const StudyCheck check([&] {
    if (since(start) > 0.3)
      throw std::runtime_error("stop");
  });
  EXPECT_THROW((void)sensitivity(hygroscopic, every, "so2_removal", 2), std::runtime_error);
  EXPECT_LT(since(start), 1.5);
}

} // namespace
} // namespace kalvo
