// The library's computation of an operating point must give, to the printed digits, exactly what
// the dialog prints for the same answers, and say what the dialog says of it.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/run.h"
#include "kalvo/kalvo.h"
#include "text/format.h"
#include "typical_point.h"

namespace kalvo {
namespace {

/// The F10.3 fields of the result lines of a dialog transcript, in order.
std::vector<std::string> printedFields(const std::string &transcript) {
  std::vector<std::string> fields;
  size_t at = 0;
  while ((at = transcript.find("=  ", at)) != std::string::npos) {
    fields.push_back(transcript.substr(at + 3, 10));
    at += 3;
  }
  return fields;
}

/// The same fields from the report: the quantities it marks as printed, in table order.
std::vector<std::string> reportFields(const Report &r) {
  std::vector<std::string> fields;
  for (const QuantityInfo &q : quantities())
    if (r.printed(q.id))
      fields.push_back(formatF(r[q.id], 10, 3));
  return fields;
}

struct Case {
  std::string name;
  std::string dialog; // the answers as typed
  Inputs inputs;
};

using testing_points::typical;

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"typical", "150\n70\n\n\n10\n1000\n1.5\n0.2\n50\n0.5\n\n", typical()});
  Inputs below = typical();
  below.outlet_temperature = 50;
  c.push_back({"below dew point", "150\n50\n\n\n10\n1000\n\n", below});
  Inputs data = typical();
  data.physical_data_asked = true, data.water_density = 1000, data.absorbent_density = 2400,
  data.lime_percent = 90, data.dry_gas_specific_heat = 1.1f, data.diffusivity = 2e-5f,
  data.nusselt_number = 2.5f, data.total_pressure = 100, data.heat_of_evaporation = 2300,
  data.recirculated_fraction = 1;
  c.push_back({"physical data, recirculation reset",
               "150\n70\nn\n1000\n,\n/\n2400\n90\n,\n1.1\n2e-5\n2.5\n/"
               "\n100\n,\n2300\n\n10\n1000\n1.5\n1\n50\n0.5\n\n",
               data});
  const auto curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/five.dat");
  for (int meth : {1, 2, 3}) {
    Inputs h = typical();
    h.curve = curve;
    h.surface_temperature = 65, h.integration_method = static_cast<IntegrationMethod>(meth),
    h.subintervals = 40;
    const std::string dialog =
        "150\n70\n\nfive.dat\n65\nx\n" + std::to_string(meth) + "\n40\n10\n1000\n1.5\n0.2\n50\n0.5\n\n";
    c.push_back({"hygroscopic, method " + std::to_string(meth), dialog, h});
  }
  Inputs zero = typical();
  zero.curve = curve, zero.surface_temperature = 65, zero.stoichiometric_ratio = 0;
  c.push_back({"hygroscopic, zero ratio", "150\n70\n\nfive.dat\n65\n\n10\n1000\n0\n0.2\n50\n0.5\n\n", zero});
  // A curve whose relative humidity falls is used as written; above and below the dew point.
  Inputs fall = typical();
  fall.curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/fall.dat"),
  fall.surface_temperature = 65;
  c.push_back(
      {"hygroscopic, falling curve", "150\n70\n\nfall.dat\n65\n\n10\n1000\n1.5\n0.2\n50\n0.5\n\n", fall});
  fall.outlet_temperature = 50;
  c.push_back(
      {"hygroscopic, falling curve, below dew point", "150\n50\n\nfall.dat\n65\n\n10\n1000\n\n", fall});
  return c;
}

TEST(Point, EqualsWhatTheDialogPrintsAndSaysTheSame) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(KALVO_FIXTURES);
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.dialog);
    std::ostringstream out, err;
    ASSERT_EQ(MAIN(in, out, err), 0) << err.str();
    const Report r = computePoint(c.inputs);
    EXPECT_EQ(printedFields(out.str()), reportFields(r));
    const std::string text = out.str();
    EXPECT_EQ(r.has(Condition::below_dew_point), text.find("below dew point") != std::string::npos);
    EXPECT_EQ(r.has(Condition::u0_unsettled), text.find("did not settle") != std::string::npos);
    EXPECT_EQ(r.has(Condition::recirculation_reset),
              text.find("Fraction recirculated reactor powder     =") != std::string::npos);
    EXPECT_EQ(r.has(Condition::curve_not_rising),
              err.str().find("kalvo: warning: data file") != std::string::npos)
        << err.str();
  }
  std::filesystem::current_path(before);
}

TEST(Point, TheStagedFormTakesTheSameStepsInOrder) {
  Calculation c;
  const Inputs in = typical();
  std::vector<Step> taken;
  while (c.next() != Step::done) {
    taken.push_back(c.next());
    c.advance(in);
  }
  EXPECT_EQ(taken, (std::vector<Step>{Step::gas, Step::drying, Step::diffusion, Step::drying_time,
                                      Step::conversion}));
  const Report whole = computePoint(in);
  EXPECT_TRUE(testing_points::sameValues(c.report(), whole));
  EXPECT_TRUE(whole.ok());
  EXPECT_EQ(whole.state(), "ok");
  // Each step reads only the inputs it needs: the gas step runs without the absorber's answers,
  // and the next step says which one is missing.
  Inputs gasOnly = typical();
  gasOnly.stoichiometric_ratio.reset();
  Calculation staged;
  staged.advance(gasOnly);
  EXPECT_EQ(staged.next(), Step::drying);
  EXPECT_THROW(staged.advance(gasOnly), InputError);
}

TEST(Point, EachInputIsNeededFirstByTheStepItsRowNames) {
  // Every input that has no default, taken away in turn: the steps before the one its row names
  // are taken without it, and that step refuses to start, naming it; the flow and the O2 content,
  // which ask for a step of their own, leave it untaken instead.
  Inputs all = typical();
  all.gas_flow = 500000;
  all.o2 = 6;
  all.o2_reference = 6;
  const struct {
    const char *key;
    void (*take)(Inputs &);
  } cases[] = {
      {"tgin", [](Inputs &in) { in.inlet_temperature.reset(); }},
      {"tgout", [](Inputs &in) { in.outlet_temperature.reset(); }},
      {"h2o", [](Inputs &in) { in.h2o.reset(); }},
      {"so2", [](Inputs &in) { in.so2.reset(); }},
      {"sr", [](Inputs &in) { in.stoichiometric_ratio.reset(); }},
      {"frecir", [](Inputs &in) { in.recirculated_fraction.reset(); }},
      {"diam", [](Inputs &in) { in.droplet_diameter.reset(); }},
      {"bsorb", [](Inputs &in) { in.sorbent_reactivity.reset(); }},
      {"flow", [](Inputs &in) { in.gas_flow.reset(); }},
      {"o2", [](Inputs &in) { in.o2.reset(); }},
      {"o2_ref", [](Inputs &in) { in.o2_reference.reset(); }},
  };
  size_t required = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    const InputInfo &input = *findInput(c.key);
    required += input.required;
    Inputs in = all;
    c.take(in);
    Calculation calc;
    std::vector<Step> taken;
    std::string refused;
    try {
      while (calc.next() != Step::done) {
        taken.push_back(calc.next());
        calc.advance(in);
      }
    } catch (const InputError &e) {
      refused = e.input();
    }
    if (c.key == std::string_view("flow") || c.key == std::string_view("o2")) {
      EXPECT_EQ(std::count(taken.begin(), taken.end(), input.step), 0);
      EXPECT_EQ(refused, "");
    } else {
      EXPECT_EQ(refused, c.key);
      ASSERT_FALSE(taken.empty());
      EXPECT_EQ(taken.back(), input.step);
    }
  }
  EXPECT_EQ(required, 8u); // every required input is among the cases
  EXPECT_EQ(std::count_if(inputs().begin(), inputs().end(), [](const InputInfo &i) { return i.required; }),
            8);
}

TEST(Point, RefusesMissingInputsAndBothTgoutAndApproach) {
  const struct {
    void (*change)(Inputs &);
    const char *says;
  } cases[] = {
      {[](Inputs &in) { in.inlet_temperature.reset(); }, "missing input tgin"},
      {[](Inputs &in) { in.outlet_temperature.reset(); }, "missing input tgout"},
      {[](Inputs &in) { in.so2.reset(); }, "missing input so2"},
      {[](Inputs &in) { in.sorbent_reactivity.reset(); }, "missing input bsorb"},
      {[](Inputs &in) { in.approach = 10; }, "tgout cannot be given with approach"},
  };
  for (const auto &c : cases) {
    Inputs in = typical();
    c.change(in);
    try {
      (void)computePoint(in);
      ADD_FAILURE() << c.says;
    } catch (const InputError &e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(Point, ReportsTheInputsAsUsed) {
  const Report r = computePoint(typical());
  EXPECT_EQ(*r.used().outlet_temperature, 70.0f);
  // The approach is TGOUT - TWB; the README's dialog prints TWB 55.082 C.
  EXPECT_NEAR(*r.used().approach, 70.0f - 55.082f, 5e-4f);
  const DerivedDefaults d = derivedDefaults(70.0f);
  EXPECT_EQ(*r.used().heat_of_evaporation, d.heat_of_evaporation);
  EXPECT_NEAR(*r.used().film_conductivity, d.film_conductivity, 1e-6f);
  // (0.007 * 70 + 2.43) E-5 kW/(m K) = 0.0292 W/(m K), the default shown by the dialog.
  EXPECT_NEAR(d.film_conductivity, 0.0292f, 1e-6f);
}

TEST(Point, ManyThreadsAtOnceGiveTheSerialResults) {
  // The library keeps no global state: points on several threads equal the same points in turn.
  std::vector<Inputs> points;
  const auto curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/five.dat");
  for (int k = 0; k < 16; ++k) {
    Inputs in = typical();
    in.stoichiometric_ratio = 1.0f + 0.1f * static_cast<float>(k);
    if (k % 2 == 1)
      in.curve = curve, in.surface_temperature = 65, in.subintervals = 100;
    points.push_back(in);
  }
  std::vector<Report> serial, parallel(points.size());
  for (const Inputs &in : points)
    serial.push_back(computePoint(in));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t k = t; k < points.size(); k += 4)
        parallel[k] = computePoint(points[k]);
    });
  for (std::thread &t : threads)
    t.join();
  for (size_t k = 0; k < points.size(); ++k)
    EXPECT_TRUE(testing_points::sameValues(serial[k], parallel[k])) << k;
}

TEST(Point, WarnsOfAFailedSearchAndOfACorrelationOutOfRange) {
  // A final surface temperature below the wet bulb (55.082 C at this point): the equilibrium
  // humidity at the surface is above 1 and no moisture content meets it, so the search for u(tw)
  // sees no sign change in [1E-7, 20] and returns the lower end.
  Inputs in = typical();
  in.curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/five.dat");
  in.surface_temperature = 55;
  Report r = computePoint(in);
  EXPECT_EQ(r.state(), "root_search_failed");
  ASSERT_EQ(r.warnings().size(), 1u);
  EXPECT_EQ(r.warnings()[0].message,
            "the search for u(tw) found no sign change in [1e-07, 20]; the end 1e-07 is used");
  EXPECT_EQ(r[Quantity::final_moisture],
            static_cast<float>(static_cast<double>(0.94f) * static_cast<double>(1.0E-7f)));
  // The default heat of evaporation at an outgoing gas below 0 C lies outside the range of the
  // enthalpy correlations (0.006108 bar, the saturation pressure at 0 C); a value given is used
  // instead, and then nothing is out of range.
  in = typical();
  in.inlet_temperature = 20, in.outlet_temperature = -5, in.h2o = 0.1f;
  r = computePoint(in);
  EXPECT_TRUE(r.has(Condition::correlation_out_of_range)) << r.state();
  in.heat_of_evaporation = 2500;
  EXPECT_FALSE(computePoint(in).has(Condition::correlation_out_of_range));
  // Inside the range, the typical point warns of nothing.
  EXPECT_TRUE(computePoint(typical()).warnings().empty());
}

TEST(Point, CurvePointsAreCheckedAsAFileIs) {
  // The same checks as the reader, and the same reasons, naming the points as given.
  struct Case {
    std::vector<float> u, phi;
    std::string reason; // "" when accepted
  } cases[] = {
      {{0.05f, 0.1f, 0.2f},
       {20, 40, 60},
       "the relative humidity 20 of point 1 is above 1; it is a fraction, 0.2 for 20 %"},
      {{0.05f, 0.1f},
       {0.2f, 1e6f},
       "the relative humidity 1e+06 of point 2 is above 1; it is a fraction, at most 1"},
      {{-0.1f, 0.1f}, {0.2f, 0.4f}, "the moisture content -0.1 of point 1 is negative"},
      {{0.1f, -0.1f}, {0.2f, 0.4f}, "the moisture content -0.1 of point 2 is negative"},
      {{0.1f, 0.1f}, {0.2f, 0.4f}, "the moisture content 0.1 of point 2 is not above 0.1 of point 1"},
      {{0.0f, 0.1f}, {0.2f, 1.0f}, ""}, // a dry additive, a saturated one
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    std::string why;
    try {
      const auto curve = DesorptionCurve::fromPoints(c.u, c.phi, 1.0f);
      EXPECT_EQ(curve->humidity(), c.phi);
      EXPECT_EQ(curve->warning(), "");
    } catch (const InputError &e) {
      why = e.what();
    }
    EXPECT_EQ(why, c.reason.empty() ? "" : "desorption curve: " + c.reason);
  }
}

TEST(Point, ACurveWhoseHumidityFallsIsUsedAsWrittenAndEveryReportSaysSo) {
  // The five-point curve of five.dat with its third relative humidity 0.35, below the 0.4 of the
  // second (fall.dat holds the same).
  const float u[] = {0.05f, 0.1f, 0.2f, 0.5f, 1.0f};
  const float rising[] = {0.2f, 0.4f, 0.6f, 0.8f, 0.9f}, falling[] = {0.2f, 0.4f, 0.35f, 0.8f, 0.9f};
  const std::string what = ": the relative humidity 0.35 of point 3 is below 0.4 of point 2; the curve is "
                           "used as written, though a "
                           "desorption curve rises";
  const auto fromPoints = DesorptionCurve::fromPoints(u, falling, 1.0f);
  EXPECT_EQ(fromPoints->warning(), "desorption curve" + what);
  EXPECT_EQ(fromPoints->humidity(), std::vector<float>(std::begin(falling), std::end(falling)));
  const std::string path = std::string(KALVO_FIXTURES) + "/fall.dat";
  const auto fromFile = DesorptionCurve::read(path);
  EXPECT_EQ(fromFile->warning(), "data file \"" + path + "\"" + what);
  EXPECT_EQ(DesorptionCurve::fromPoints(u, rising, 1.0f)->warning(), "");

  Inputs in = typical();
  in.surface_temperature = 65;
  in.curve = DesorptionCurve::fromPoints(u, rising, 1.0f);
  EXPECT_EQ(computePoint(in).state(), "ok");
  // The same point with the falling curve: computed to the end, and the report says so once.
  in.curve = fromFile;
  Report r = computePoint(in);
  EXPECT_EQ(r.state(), "curve_not_rising");
  ASSERT_EQ(r.warnings().size(), 1u);
  EXPECT_EQ(r.warnings()[0].condition, Condition::curve_not_rising);
  EXPECT_EQ(r.warnings()[0].message, fromFile->warning());
  EXPECT_TRUE(std::isfinite(r[Quantity::so2_removal]));
  // The curve file and the same points give the same report.
  in.curve = fromPoints;
  const Report same = computePoint(in);
  EXPECT_TRUE(testing_points::sameValues(same, r));
  EXPECT_EQ(same.state(), "curve_not_rising");
  // The staged form holds it from the first step on, below the dew point too.
  in.outlet_temperature = 50;
  Calculation c;
  c.advance(in);
  EXPECT_EQ(c.report().state(), "below_dew_point;curve_not_rising");
  EXPECT_EQ(c.next(), Step::done);
  // Without the curve, nothing of it.
  in.curve.reset();
  EXPECT_EQ(computePoint(in).state(), "below_dew_point");
  EXPECT_EQ(conditionName(Condition::curve_not_rising), "curve_not_rising");
}

TEST(Quantities, TheTableHoldsEveryResultLineOnceWithItsLabel) {
  // 34 result lines: 9 of the gas, the surface temperature and the reset fraction, 9 of drying,
  // 4 of the diffusion limit, the drying time, 9 of the conversion; then the 15 flows of the
  // plant balance, the emission at a reference O2, the 2 removals of the filter stage, the 3
  // quantities of the vessel, the 2 diameters of a spray and the 2 costs at prices given, which the
  // dialog does not print.
  ASSERT_EQ(quantities().size(), 59u);
  EXPECT_EQ(std::count_if(quantities().begin(), quantities().end(),
                          [](const QuantityInfo &q) { return q.part == PointPart::plant; }),
            15);
  const struct {
    PointPart part;
    std::ptrdiff_t count;
  } parts[] = {{PointPart::filter, 2}, {PointPart::vessel, 3}, {PointPart::spray, 2}, {PointPart::cost, 2}};
  for (const auto &p : parts)
    EXPECT_EQ(std::count_if(quantities().begin(), quantities().end(),
                            [&](const QuantityInfo &q) { return q.part == p.part; }),
              p.count);
  EXPECT_EQ(std::count_if(quantities().begin(), quantities().end(),
                          [](const QuantityInfo &q) { return q.step == Step::plant; }),
            20); // the vessel's need the actual gas flow of the plant balance, the costs its flows
  EXPECT_EQ(std::count_if(quantities().begin(), quantities().end(),
                          [](const QuantityInfo &q) { return q.step == Step::emission; }),
            1);
  for (const QuantityInfo &q : quantities()) {
    EXPECT_EQ(q.label.size(), 44u) << q.key;
    EXPECT_EQ(findQuantity(q.key), &q);
    EXPECT_EQ(q.key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string_view::npos);
  }
  EXPECT_EQ(info(Quantity::so2_removal).label, "Total conversion of the SDA-reactor      =  ");
  // The direction in which a quantity is better: more SO2 removed and lime converted; less SO2 left
  // in the gas and less lime fed; neither for a state of the gas.
  const struct {
    Quantity q;
    Direction better;
  } directions[] = {
      {Quantity::so2_removal, Direction::more}, {Quantity::diffusion_limited_conversion, Direction::more},
      {Quantity::so2_removed, Direction::more}, {Quantity::so2_out_ref, Direction::less},
      {Quantity::so2_out_dry, Direction::less}, {Quantity::lime_feed, Direction::less},
      {Quantity::dew_point, Direction::none},   {Quantity::water_evaporated, Direction::none},
  };
  for (const auto &d : directions)
    EXPECT_EQ(info(d.q).direction, d.better) << info(d.q).key;
  EXPECT_EQ(directionName(Direction::less), "less");
  EXPECT_EQ(info(Quantity::drying_time).unit, "s");
  EXPECT_EQ(findQuantity("no_such"), nullptr);
}

} // namespace
} // namespace kalvo
