// The dialog stages leave the right values in the model state and the driver locals.
// Expected values are the start-up defaults and the answer rules of each stage.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "driver/stages.h"
#include "props/water_steam.h"

namespace kalvo {
namespace {

struct Dialog {
  explicit Dialog(const std::string &answers) : in(answers), C(in, out) { setStartupDefaults(R); }
  std::istringstream in;
  std::ostringstream out;
  Console C;
  kalvo::Run R;
  std::string ANS = std::string(10, ' ');
};

TEST(StageA, PhysicalDataAnsweredWithNumbersCommasAndSlashes) {
  Dialog d("150\n70\nn\n1000\n,\n/\n2400 2500\n90\n  ,  \n1.1\n2e-5\n2*2.5\n/\n100\n0.03\n,\n");
  stageA(d.C, d.R, d.ANS);
  stageA2(d.C, d.R, d.ANS);
  const Model &M = d.R.M;
  const DriverLocals &L = d.R.L;
  EXPECT_EQ(M.TGIN, 150.0f);
  EXPECT_EQ(M.TGOUT, 70.0f);
  EXPECT_EQ(M.RHOW, 1000.0f);
  EXPECT_EQ(L.RHOPR, 2500.0f); // comma keeps the default
  EXPECT_EQ(L.AMPR, 118.0f);   // slash keeps the default
  EXPECT_EQ(M.RHOABS, 2400.0f);
  EXPECT_EQ(L.WCAOH2, 0.9f); // 90 % becomes 0.9
  EXPECT_EQ(L.AMGAS, 29.0f);
  EXPECT_EQ(L.CPGAS, 1.1f);
  EXPECT_EQ(M.DIFF, 2e-5f);
  EXPECT_EQ(M.XNU, 2.5f);
  EXPECT_EQ(M.RATEK, 4.2f);
  EXPECT_EQ(L.PTOT, 100.0f);
  EXPECT_EQ(M.XKFILM, 3.0e-5f); // 0.03 W/(m K)
  EXPECT_EQ(M.HEVAP, heatOfEvaporation(70.0f));
  EXPECT_EQ(d.in.peek(), std::char_traits<char>::eof()); // exactly fifteen lines were read
}

TEST(StageA, WeightPercentCommaKeepsTheDefaultFraction) {
  Dialog d("150\n70\nx\n,\n,\n,\n,\n,\n,\n,\n,\n,\n,\n,\n,\n,\n");
  stageA(d.C, d.R, d.ANS);
  stageA2(d.C, d.R, d.ANS);
  EXPECT_EQ(d.R.L.WCAOH2, 0.94f);
  // The conductivity passes through W/(m K) and back: the shown number divided by 1000.
  EXPECT_EQ(d.R.M.XKFILM, static_cast<float>(static_cast<float>(filmConductivity(70.0f) * 1000.0) / 1000.0));
  EXPECT_NEAR(d.R.M.XKFILM, 2.92e-5f, 1e-10f);
}

TEST(StageA, BlankAnswerSkipsAllThirteenPrompts) {
  // An empty line, or ten blanks followed by anything, is blank; a leading tab is not.
  for (const char *answer : {"", "          but this is ignored"}) {
    Dialog d(std::string("150\n,\n") + answer + "\n");
    stageA(d.C, d.R, d.ANS);
    stageA2(d.C, d.R, d.ANS);
    EXPECT_EQ(d.R.M.TGOUT, 0.0f) << "a comma at a temperature prompt keeps zero";
    EXPECT_EQ(d.R.M.XKFILM, filmConductivity(0.0f));
    EXPECT_EQ(d.R.M.HEVAP, heatOfEvaporation(0.0f));
    EXPECT_EQ(d.out.str().find("Density of water"), std::string::npos);
  }
  Dialog tab("150\n70\n\tx\n");
  EXPECT_THROW(stageA(tab.C, tab.R, tab.ANS), RunEnded); // the first physical-data prompt meets the end
  EXPECT_FALSE(Console::isBlank(tab.ANS));
  EXPECT_NE(tab.out.str().find("Density of water"), std::string::npos);
}

TEST(StageB, ReturnSelectsTheNonHygroscopicCase) {
  Dialog d("\n");
  d.R.M.TGOUT = 70;
  stageB(d.C, d.R, d.ANS);
  EXPECT_EQ(d.R.L.NONHYG, 1);
  EXPECT_EQ(d.R.L.ISHOWTS, 1);
  EXPECT_EQ(d.R.M.TSFIN, 70.0f);
  EXPECT_EQ(d.R.M.NDES, 0);
  EXPECT_EQ(d.R.M.METH, 0);
  EXPECT_EQ(d.R.M.NSUB, 0);
  EXPECT_EQ(d.R.M.FCORR, 1.0f);
  EXPECT_EQ(d.R.M.HCORR, 1.0f);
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
    Dialog d(std::string("five.dat\n") + c.answers);
    d.R.M.TGOUT = 70;
    stageB(d.C, d.R, d.ANS);
    EXPECT_EQ(d.R.M.TSFIN, c.TSFIN);
    EXPECT_EQ(d.R.L.ISHOWTS, c.ISHOWTS);
    EXPECT_EQ(d.R.M.METH, c.METH);
    EXPECT_EQ(d.R.M.NSUB, c.NSUB);
    EXPECT_EQ(d.R.L.NONHYG, 0);
    EXPECT_EQ(d.R.M.NDES, 5);
    EXPECT_EQ(d.R.M.PHIDES[4], 0.9f);
  }
  std::filesystem::current_path(before);
}

} // namespace
} // namespace kalvo
