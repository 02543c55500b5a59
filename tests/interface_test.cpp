// The public interface's own promises: access by index or enum value is checked, the integration
// method is an enum that reads and writes as its number, the version macros are the version.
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

} // namespace
} // namespace kalvo
