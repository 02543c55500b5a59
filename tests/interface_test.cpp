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

  const Study study(typical(), {{"sr", {1, 2, 3}}});
  EXPECT_EQ(study.inputsAt(2).stoichiometric_ratio, 3.0f);
  EXPECT_THROW((void)study.inputsAt(3), InputError);
  EXPECT_THROW((void)study.compute(3), InputError);
  EXPECT_THROW((void)study.index(0, 1), InputError); // one axis only
  const Study single(typical(), {});
  EXPECT_THROW((void)single.index(0, 0), InputError); // no axis at all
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
