// The public interface's own promises: access by index or enum value is checked, the integration
// method is an enum that reads and writes as its number, the version macros are the version.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "kalvo/kalvo.h"
#include "typical_point.h"

namespace kalvo {
namespace {

using testing_points::typical;

TEST(Interface, AnIndexOrEnumValuePastItsTableIsRefusedNotRead) {
  Inputs in = typical();
  const size_t n = inputs().size();
  EXPECT_THROW(setInput(in, n, 1.0f), InputError);
  EXPECT_THROW((void)inputValue(in, n), InputError);
  EXPECT_THROW((void)inputValue(in, static_cast<size_t>(-1)), InputError);
  EXPECT_NO_THROW(setInput(in, n - 1, 10.0f)); // the last input (o2_ref) is read and set
  EXPECT_EQ(inputValue(in, n - 1), 10.0f);

  const auto pastQuantities = static_cast<Quantity>(quantity_count);
  const auto pastConditions = static_cast<Condition>(condition_count);
  EXPECT_THROW((void)info(pastQuantities), InputError);
  EXPECT_EQ(info(Quantity::gas_out_flow_actual).key, "gas_out_flow_actual");
  const Report r = computePoint(typical());
  EXPECT_THROW((void)r[pastQuantities], InputError);
  EXPECT_THROW((void)r.has(pastConditions), InputError);
  EXPECT_THROW((void)conditionName(pastConditions), InputError);
  EXPECT_EQ(conditionName(Condition::curve_not_rising), "curve_not_rising");
  EXPECT_THROW((void)info(Step::done), InputError); // no step a point takes
  EXPECT_EQ(info(Step::emission).key, "emission");
  EXPECT_EQ(steps().size(), static_cast<size_t>(Step::done));

  const Study study(typical(), {{"sr", {1, 2, 3}}});
  EXPECT_EQ(study.inputsAt(2).stoichiometric_ratio, 3.0f);
  EXPECT_THROW((void)study.inputsAt(3), InputError);
  EXPECT_THROW((void)study.compute(3), InputError);
  EXPECT_THROW((void)study.index(0, 1), InputError); // one axis only
  const Study single(typical(), {});
  EXPECT_THROW((void)single.index(0, 0), InputError); // no axis at all
}

TEST(Interface, AReportIsReadThroughItsFunctionsAndCopiesWhole) {
  // A report of nothing: no value, no condition, the default inputs as used.
  const Report nothing;
  EXPECT_TRUE(nothing.ok() && nothing.usable());
  EXPECT_EQ(nothing.state(), "ok");
  EXPECT_TRUE(std::isnan(nothing[Quantity::so2_removal]));
  EXPECT_FALSE(nothing.computed(Quantity::so2_removal) || nothing.printed(Quantity::dew_point));
  EXPECT_TRUE(nothing.warnings().empty());
  EXPECT_EQ(nothing.used().water_density, 980.0f);
  EXPECT_FALSE(nothing.unusual(0));
  EXPECT_THROW((void)nothing.unusual(inputs().size()), InputError);
  EXPECT_THROW((void)nothing.computed(static_cast<Quantity>(quantity_count)), InputError);

  Inputs in = typical();
  in.droplet_diameter = 500; // outside the usual 10 to 300 micro m
  const Report fresh = computePoint(in);
  Report r = computePoint(in);
  const Report copy = r;
  Report moved = std::move(r);
  for (const Report *each : {&copy, static_cast<const Report *>(&moved)}) {
    EXPECT_EQ(each->state(), "outside_usual_range:diam");
    EXPECT_TRUE(each->unusual(static_cast<size_t>(findInput("diam") - inputs().data())));
    EXPECT_TRUE(testing_points::sameValues(*each, fresh));
    EXPECT_TRUE(each->computed(Quantity::so2_removal) && each->printed(Quantity::so2_removal));
    EXPECT_EQ(each->warnings().size(), 1u);
    EXPECT_EQ(*each->used().droplet_diameter, 500.0f);
  }
  // What was moved from reads as a report of nothing, and takes a report again.
  EXPECT_EQ(r.state(), "ok"); // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(std::isnan(r[Quantity::so2_removal]));
  r = copy;
  EXPECT_TRUE(testing_points::sameValues(r, fresh));

  // The state of conditions and inputs given as lists, as a report writes it: in the order of
  // Condition, each input outside its usual range named.
  const Condition held[] = {Condition::outside_usual_range, Condition::below_dew_point};
  const size_t unusual[] = {21, 0}; // diam, tgin
  EXPECT_EQ(stateText(held, unusual), "below_dew_point;outside_usual_range:tgin;outside_usual_range:diam");
  EXPECT_EQ(stateText({}, {}), "ok");
  const size_t past[] = {inputs().size()};
  EXPECT_THROW((void)stateText(held, past), InputError);
}

TEST(Interface, TheIntegrationMethodIsAnEnumThatReadsAndWritesAsItsNumber) {
  Inputs in;
  EXPECT_EQ(in.integration_method, IntegrationMethod::winter); // the dialog's default, 3
  const struct {
    float number;
    IntegrationMethod method;
  } cases[] = {
      {1, IntegrationMethod::simpson}, {2, IntegrationMethod::trapezoid}, {3, IntegrationMethod::winter}};
  for (const auto &c : cases) {
    in.curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/five.dat");
    setInput(in, "meth", c.number);
    EXPECT_EQ(in.integration_method, c.method);
    EXPECT_EQ(inputValue(in, "meth"), c.number);
  }
  for (float bad : {0.0f, 4.0f, 2.5f})
    EXPECT_THROW(setInput(in, "meth", bad), InputError) << bad;
}

TEST(Interface, TheVersionMacrosAreTheVersion) {
  // version() is the project's "MAJOR.MINOR" (with ".PATCH" once there is a patch release).
  std::string expected = std::to_string(KALVO_VERSION_MAJOR) + "." + std::to_string(KALVO_VERSION_MINOR);
  if (KALVO_VERSION_PATCH != 0)
    expected += "." + std::to_string(KALVO_VERSION_PATCH);
  EXPECT_EQ(version(), expected);
}

TEST(Interface, AFloatIsWrittenAsItsShortestDecimalWhichReadsBackAsIt) {
  // The digits std::to_chars gives: the fewest that read back as the same float, so 0.2f is 0.2
  // (its value is 0.200000003), and a float's 7 to 9 significant digits only where it needs them.
  const struct {
    float v;
    const char *text, *plain;
    double value; // the double of the decimal, what a JSON number or a Python float shows
  } cases[] = {{0.2f, "0.2", "0.2", 0.2},
               {1.5e-5f, "1.5e-05", "0.000015", 1.5e-5},
               {9.4e-8f, "9.4e-08", "0.000000094", 9.4e-8},
               {3.0e7f, "3e+07", "30000000", 3.0e7},
               {2.0f / 3.0f, "0.6666667", "0.6666667", 0.6666667},
               {-0.0f, "-0", "-0", -0.0},
               {16777217.0f, "16777216", "16777216", 16777216.0}, // 2^24 + 1 is no float
               // In plain notation a whole number is written exactly (to_chars' fixed form).
               {FLT_MAX, "3.4028235e+38", "340282346638528859811704183484516925440", 3.4028235e38},
               {FLT_TRUE_MIN, "1e-45", "0.000000000000000000000000000000000000000000001", 1e-45}};
  for (const auto &c : cases) {
    EXPECT_EQ(shortestDecimal(c.v), c.text);
    EXPECT_EQ(shortestDecimal(c.v, true), c.plain);
    EXPECT_EQ(decimalValue(c.v), c.value) << c.text;
    EXPECT_EQ(std::strtof(shortestDecimal(c.v).c_str(), nullptr), c.v) << c.text;
    std::string line = "x,";
    appendDecimal(line, c.v, true);
    EXPECT_EQ(line, std::string("x,") + c.plain);
  }
  // The value of the plain decimal keeps every digit of a whole number; the shortest decimal's only
  // those that tell the float from its neighbours (floats there lie 2^18 = 262144 apart).
  EXPECT_EQ(shortestDecimal(2199090888704.0f), "2.199091e+12");
  EXPECT_EQ(decimalValue(2199090888704.0f), 2.199091e12);
  EXPECT_EQ(decimalValue(2199090888704.0f, true), 2199090888704.0);
  EXPECT_EQ(decimalValue(0.2f, true), 0.2);
  EXPECT_EQ(shortestDecimal(INFINITY), "inf");
  EXPECT_EQ(shortestDecimal(-INFINITY, true), "-inf");
  EXPECT_TRUE(std::isnan(decimalValue(NAN)));
}

} // namespace
} // namespace kalvo
