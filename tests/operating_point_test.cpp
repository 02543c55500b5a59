// The computation of an operating point without the dialog must give, to the printed digits,
// exactly what the dialog prints for the same answers: same routines, same order.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/console.h"
#include "driver/operating_point.h"
#include "driver/run.h"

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

/// The same fields from the report, in the dialog's print order.
std::vector<std::string> reportFields(const Run &R, const PointReport &P) {
  std::vector<float> v = {R.M.CPGIN,   R.M.AMGIN, P.G.RHOGIN, P.G.AMGOUT, P.G.YWOUT,
                          R.M.RHOGOUT, R.M.TWB,   R.L.TDEW,   P.G.RHUM};
  if (!P.belowDewPoint) {
    if (R.L.ISHOWTS == 1)
      v.push_back(R.M.TSFIN);
    if (P.recirculationReset)
      v.push_back(R.M.FRECIR);
    const std::vector<float> rest = {P.D.UTWABS,  P.D.U0ABS,    P.D.RHOIN,    P.D.LIME,  P.D.LIMEINERT,
                                     R.M.HCORR,   P.D.YNONH,    R.M.YSHRINK,  R.M.FCORR, P.X.PCTDIFF,
                                     P.X.PCTNONH, R.M.BPAR,     R.M.TETA,     P.TDRY,    R.M.GDISS,
                                     P.S.PCTTOT,  R.M.SRREAC,   P.S.SRRCV,    R.M.SRTOT, P.S.RHORE,
                                     P.S.LIME,    P.S.LIMEPROD, P.S.LIMEPRODI};
    v.insert(v.end(), rest.begin(), rest.end());
  }
  std::vector<std::string> fields;
  for (float x : v)
    fields.push_back(formatF(x, 10, 3));
  return fields;
}

struct Case {
  std::string name;
  std::string dialog; // the answers as typed
  PointAnswers answers;
};

PointAnswers typical() {
  PointAnswers A;
  A.TGIN = 150, A.TGOUT = 70, A.H2O = 10, A.SO2 = 1000, A.SRTOT = 1.5f, A.FRECIR = 0.2f, A.DIAM = 50,
  A.BSORB = 0.5f;
  return A;
}

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"typical", "150\n70\n\n\n10\n1000\n1.5\n0.2\n50\n0.5\n\n", typical()});
  PointAnswers below = typical();
  below.TGOUT = 50;
  c.push_back({"below dew point", "150\n50\n\n\n10\n1000\n\n", below});
  PointAnswers data = typical();
  data.physicalData = true, data.RHOW = 1000, data.RHOABS = 2400, data.WCAOH2PCT = 90, data.CPGAS = 1.1f,
  data.DIFF = 2e-5f, data.XNU = 2.5f, data.PTOT = 100, data.HEVAP = 2300, data.FRECIR = 1;
  c.push_back({"physical data, recirculation reset",
               "150\n70\nn\n1000\n,\n/\n2400\n90\n,\n1.1\n2e-5\n2.5\n/"
               "\n100\n,\n2300\n\n10\n1000\n1.5\n1\n50\n0.5\n\n",
               data});
  for (int meth : {1, 2, 3}) {
    PointAnswers h = typical();
    h.DATFIL = "five.dat"; // read from the fixture folder, the working directory of the test
    h.TSFIN = 65, h.METH = meth, h.NSUB = 40;
    std::string dialog = "150\n70\n\n" + h.DATFIL + "\n65\nx\n" + std::to_string(meth) +
                         "\n40\n10\n1000\n1.5\n0.2\n50\n0.5\n\n";
    c.push_back({"hygroscopic, method " + std::to_string(meth), dialog, h});
  }
  return c;
}

TEST(OperatingPoint, EqualsWhatTheDialogPrints) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(KALVO_FIXTURES);
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.dialog);
    std::ostringstream out, err;
    ASSERT_EQ(MAIN(in, out, err), 0) << err.str();
    kalvo::Run R;
    PointReport P;
    std::string why;
    ASSERT_TRUE(computeOperatingPoint(c.answers, R, P, why)) << why;
    EXPECT_EQ(printedFields(out.str()), reportFields(R, P));
  }
  std::filesystem::current_path(before);
}

} // namespace
} // namespace kalvo
