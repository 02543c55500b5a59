// The dialog stages turn the answers into the right inputs of the calculation, with the start-up
// defaults and the answer rules of each stage; the library then stores them as the model state.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "api/internal.h"
#include "driver/stages.h"
#include "model/rules.h"
#include "props/water_steam.h"

namespace kalvo {
namespace {

struct Answers {
  explicit Answers(const std::string &answers) : in(answers), C(in, out), D(C) {}
  std::istringstream in;
  std::ostringstream out;
  Console C;
  Dialog D;
};

TEST(StageA, PhysicalDataAnsweredWithNumbersCommasAndSlashes) {
  Answers a("150\n70\nn\n1000\n,\n/\n2400 2500\n90\n  ,  \n1.1\n2e-5\n2*2.5\n/\n100\n0.03\n,\n");
  stageA(a.D);
  stageA2(a.D);
  const Inputs &in = a.D.in;
  EXPECT_EQ(*in.inlet_temperature, 150.0f);
  EXPECT_EQ(*in.outlet_temperature, 70.0f);
  EXPECT_TRUE(in.physical_data_asked);
  EXPECT_EQ(in.water_density, 1000.0f);
  EXPECT_EQ(in.product_density, 2500.0f);   // comma keeps the default
  EXPECT_EQ(in.product_molar_mass, 118.0f); // slash keeps the default
  EXPECT_EQ(in.absorbent_density, 2400.0f);
  EXPECT_EQ(in.lime_percent, 90.0f);
  EXPECT_EQ(in.dry_gas_molar_mass, 29.0f);
  EXPECT_EQ(in.dry_gas_specific_heat, 1.1f);
  EXPECT_EQ(in.diffusivity, 2e-5f);
  EXPECT_EQ(in.nusselt_number, 2.5f);
  EXPECT_EQ(in.rate_constant, 4.2f);
  EXPECT_EQ(in.total_pressure, 100.0f);
  EXPECT_EQ(*in.film_conductivity, 0.03f); // W/(m K)
  EXPECT_EQ(*in.heat_of_evaporation, heatOfEvaporation(70.0f));
  EXPECT_EQ(a.in.peek(), std::char_traits<char>::eof()); // exactly fifteen lines were read
}

TEST(StageA, TheModelStateTakesThePhysicalDataInItsUnits) {
  // The answers of the test above, through the gas step: 90 % becomes 0.9, 0.03 W/(m K) 3.0E-5
  // kW/(m K); a comma at the weight-% keeps 94 %, which is the fraction 0.94.
  for (const char *wpct : {"90", ","}) {
    Answers a(std::string("150\n70\nn\n1000\n,\n/\n2400 2500\n") + wpct +
              "\n  ,  \n1.1\n2e-5\n2*2.5\n/\n100\n0.03\n,\n");
    stageA(a.D);
    stageA2(a.D);
    a.D.in.h2o = 10, a.D.in.so2 = 1000;
    a.D.calc.advance(a.D.in);
    const kalvo::Run &R = modelState(a.D.calc);
    EXPECT_EQ(R.L.WCAOH2, std::string(wpct) == "90" ? 0.9f : 0.94f);
    EXPECT_EQ(R.M.XKFILM, 3.0e-5f);
    EXPECT_EQ(R.M.RHOW, 1000.0f);
    EXPECT_EQ(R.L.PTOT, 100.0f);
    EXPECT_EQ(R.L.AMPR, 118.0f);
  }
}

TEST(StageA, CommaAtTheConductivityPassesItThroughTheShownUnit) {
  Answers a("150\n70\nx\n,\n,\n,\n,\n,\n,\n,\n,\n,\n,\n,\n,\n,\n");
  stageA(a.D);
  stageA2(a.D);
  a.D.in.h2o = 10, a.D.in.so2 = 1000;
  a.D.calc.advance(a.D.in);
  const kalvo::Run &R = modelState(a.D.calc);
  EXPECT_EQ(R.L.WCAOH2, 0.94f);
  // The conductivity passes through W/(m K) and back: the shown number divided by 1000.
  EXPECT_EQ(R.M.XKFILM, static_cast<float>(static_cast<float>(filmConductivity(70.0f) * 1000.0) / 1000.0));
  EXPECT_NEAR(R.M.XKFILM, 2.92e-5f, 1e-10f);
}

TEST(StageA, BlankAnswerSkipsAllThirteenPrompts) {
  // An empty line, or ten blanks followed by anything, is blank; a leading tab is not.
  for (const char *answer : {"", "          but this is ignored"}) {
    Answers a(std::string("150\n,\n") + answer + "\n");
    stageA(a.D);
    stageA2(a.D);
    EXPECT_EQ(*a.D.in.outlet_temperature, 0.0f) << "a comma at a temperature prompt keeps zero";
    EXPECT_FALSE(a.D.in.physical_data_asked);
    EXPECT_FALSE(a.D.in.film_conductivity.has_value());
    EXPECT_FALSE(a.D.in.heat_of_evaporation.has_value());
    EXPECT_EQ(a.out.str().find("Density of water"), std::string::npos);
    // The model state then holds the defaults of TGOUT = 0 unrounded.
    a.D.in.h2o = 10, a.D.in.so2 = 1000;
    a.D.calc.advance(a.D.in);
    EXPECT_EQ(modelState(a.D.calc).M.XKFILM, filmConductivity(0.0f));
    EXPECT_EQ(modelState(a.D.calc).M.HEVAP, heatOfEvaporation(0.0f));
  }
  Answers tab("150\n70\n\tx\n");
  EXPECT_THROW(stageA(tab.D), RunEnded); // the first physical-data prompt meets the end
  EXPECT_FALSE(Console::isBlank(tab.D.ANS));
  EXPECT_NE(tab.out.str().find("Density of water"), std::string::npos);
}

TEST(StageB, ReturnSelectsTheNonHygroscopicCase) {
  Answers a("\n");
  a.D.in.outlet_temperature = 70;
  stageB(a.D);
  EXPECT_EQ(a.D.in.curve, nullptr);
  a.D.in.inlet_temperature = 150, a.D.in.h2o = 10, a.D.in.so2 = 1000;
  a.D.calc.advance(a.D.in);
  const kalvo::Run &R = modelState(a.D.calc);
  EXPECT_EQ(R.L.NONHYG, 1);
  EXPECT_EQ(R.L.ISHOWTS, 1);
  EXPECT_EQ(R.M.TSFIN, 70.0f);
  EXPECT_EQ(R.M.NDES, 0);
  EXPECT_EQ(R.M.METH, 0);
  EXPECT_EQ(R.M.NSUB, 0);
  EXPECT_EQ(R.M.FCORR, 1.0f);
  EXPECT_EQ(R.M.HCORR, 1.0f);
}

TEST(StageB, SurfaceTemperatureAndIntegrationOptions) {
  struct Case {
    const char *answers; // surface temperature, method answer, method, subintervals
    float TSFIN;
    int ISHOWTS, METH, NSUB;
  } cases[] = {
      {",\n\n", 70.0f - 0.001f, 0, 3, 1000},  // kept at TGOUT: lowered, not shown
      {"75\n\n", 70.0f - 0.001f, 1, 3, 1000}, // above TGOUT: lowered and shown
      {"65\nx\n1\n101\n", 65.0f, 0, 1, 101},    {"65\n  \n", 65.0f, 0, 3, 1000},
      {"65\nyes\n4\n0\n", 65.0f, 0, 4, 0}, // stored as answered
      {"65\nyes\n3.7\n,\n", 65.0f, 0, 3, 1000},
  };
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(KALVO_FIXTURES);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answers);
    Answers a(std::string("five.dat\n") + c.answers);
    a.D.in.outlet_temperature = 70;
    stageB(a.D);
    ASSERT_NE(a.D.in.curve, nullptr);
    EXPECT_EQ(a.D.in.curve->size(), 5);
    a.D.in.inlet_temperature = 150, a.D.in.h2o = 10, a.D.in.so2 = 1000;
    a.D.calc.advance(a.D.in);
    const kalvo::Run &R = modelState(a.D.calc);
    EXPECT_EQ(R.M.TSFIN, c.TSFIN);
    EXPECT_EQ(R.L.ISHOWTS, c.ISHOWTS);
    EXPECT_EQ(R.M.METH, c.METH);
    EXPECT_EQ(R.M.NSUB, c.NSUB);
    EXPECT_EQ(R.L.NONHYG, 0);
    EXPECT_EQ(R.M.NDES, 5);
    EXPECT_EQ(R.M.PHIDES[4], 0.9f);
  }
  std::filesystem::current_path(before);
}

} // namespace
} // namespace kalvo
