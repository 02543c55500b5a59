// Desorption curve: the file reader, LINTER and SORPT. Expected values are worked by hand from
// the interpolation and correction rules; the curve (0.1, 0.5, 1.0) / (0.2, 0.6, 0.9) with
// correction base 2 is small enough to follow every step on paper.
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sorption/curve_file.h"
#include "sorption/sorpt.h"
#include "text/lines.h"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// LINTER

TEST(Linter, InsideBelowAboveAndTooFewPoints) {
  const float X[] = {1.0f, 2.0f}, Y[] = {10.0f, 20.0f};
  struct Case {
    float xv, yv;
    int ier;
  } cases[] = {{3.0f, 30.0f, 3}, {0.0f, 0.0f, 2}, {1.5f, 15.0f, 0}, {1.0f, 10.0f, 0}, {2.0f, 20.0f, 0}};
  for (bool increasing : {false, true})
    for (const Case &c : cases) {
      float yv = -1;
      int ier = -1;
      LINTER(X, Y, 2, c.xv, yv, ier, increasing);
      EXPECT_FLOAT_EQ(yv, c.yv) << c.xv;
      EXPECT_EQ(ier, c.ier) << c.xv;
    }
  float yv = -1;
  int ier = -1;
  LINTER(X, Y, 1, 1.5f, yv, ier);
  EXPECT_EQ(ier, 1);
  EXPECT_EQ(yv, -1.0f); // not written
}

TEST(Linter, ReportsANonIncreasingPairMetDuringTheSearch) {
  // (1,10) (3,30) (2,20) (4,40): the search for 3.5 passes the pair 3 -> 2 before it stops at 4.
  const float X[] = {1, 3, 2, 4}, Y[] = {10, 30, 20, 40};
  float yv = 0;
  int ier = 0;
  LINTER(X, Y, 4, 3.5f, yv, ier);
  EXPECT_EQ(ier, 4);
  EXPECT_FLOAT_EQ(yv, 35.0f); // interval (2,20)-(4,40)
  LINTER(X, Y, 4, 5.0f, yv, ier);
  EXPECT_EQ(ier, 3); // above the last point takes precedence
}

TEST(Linter, HalvingSearchPicksTheSameIntervalAsTheLinearScan) {
  // On strictly increasing abscissas the interval is the first k with XV < X(k+1); the halving
  // search must agree with the linear scan bit for bit, at knots, between them and outside.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> step(1e-3f, 1.0f), value(0.01f, 0.99f);
  // Random spacing, and curves whose points crowd at one end (the search starts from an even-
  // spacing guess and must still land on the right interval).
  for (int shape = 0; shape < 3; ++shape)
    for (int n : {2, 3, 5, 17, 500}) {
      std::vector<float> X(static_cast<size_t>(n)), Y(static_cast<size_t>(n));
      float x = 0.05f;
      for (int i = 0; i < n; ++i) {
        X[static_cast<size_t>(i)] = x;
        Y[static_cast<size_t>(i)] = value(rng);
        x += shape == 0   ? step(rng)
             : shape == 1 ? (i == n - 2 ? 1000.0f : 1e-4f)
                          : (i == 0 ? 1000.0f : 1e-3f);
      }
      std::vector<float> probes(X);
      std::uniform_real_distribution<float> anywhere(-1.0f, x + 1.0f);
      for (int k = 0; k < 200; ++k)
        probes.push_back(anywhere(rng));
      for (float xv : probes) {
        float linear = 0, halving = 0;
        int ier1 = 0, ier2 = 0;
        LINTER(X.data(), Y.data(), n, xv, linear, ier1, false);
        LINTER(X.data(), Y.data(), n, xv, halving, ier2, true);
        ASSERT_EQ(linear, halving) << "n=" << n << " xv=" << xv;
        ASSERT_EQ(ier1, ier2);
      }
    }
}

// ---------------------------------------------------------------------------------------------
// SORPT

Model threePointCurve() {
  Model M;
  M.NDES = 3;
  M.CDES = 2.0f;
  M.UDES[0] = 0.1f, M.UDES[1] = 0.5f, M.UDES[2] = 1.0f;
  M.PHIDES[0] = 0.2f, M.PHIDES[1] = 0.6f, M.PHIDES[2] = 0.9f;
  return M;
}

float sorpt(Model &M, float u, float u0) {
  float phi = -1;
  SORPT(M, u, u0, phi);
  return phi;
}

TEST(Sorpt, ThreePointCurveWithCorrectionBaseTwo) {
  Model M = threePointCurve();
  struct Case {
    float u0, u, phi;
    float tol; // float rounding of the interpolation and of the powers
  } cases[] = {
      {1.0f, 0.3f, 0.4f, 1e-6f},       // interpolation, correction 2^0
      {1.0f, 1.0f, 0.9f, 0.0f},        // the last point itself
      {1.0f, 2.0f, 0.9486833f, 1e-6f}, // 0.9^(1/2) above the curve
      {1.0f, 0.05f, 0.15f, 1e-6f},     // straight line below the first point
      {1.5f, 0.5f, 0.999999f, 0.0f},   // 0.6 * 2^1 = 1.2: capped
      {1.5f, 0.3f, 0.999999f, 0.0f},   // 0.4 * 2^(5/3) > 1: capped
      {0.5f, 0.3f, static_cast<float>(0.4 * std::pow(2.0, -5.0 / 3.0)), 1e-6f}, // about 0.126
  };
  for (const Case &c : cases) {
    float phi = sorpt(M, c.u, c.u0);
    EXPECT_NEAR(phi, c.phi, c.tol) << "U0=" << c.u0 << " U=" << c.u;
    EXPECT_LT(phi, 1.0f);
    EXPECT_EQ(M.U0, c.u0); // UREF is stored into U0
  }
  // Above the curve with a correction below 1: 0.9^(1/1.5) * 2^((0.5 - 1) / 1.5), about 0.740.
  EXPECT_NEAR(sorpt(M, 1.5f, 0.5f), std::pow(0.9, 1.0 / 1.5) * std::pow(2.0, -0.5 / 1.5), 1e-6);
}

TEST(Sorpt, CorrectionExponentLimitedToFifty) {
  // (U0 - 1.0) / U = -99 for U0 = -98, U = 1: used as -50, so 0.9 * 2^-50, not 0.9 * 2^-99.
  Model M = threePointCurve();
  EXPECT_FLOAT_EQ(sorpt(M, 1.0f, -98.0f), static_cast<float>(0.9 * std::ldexp(1.0, -50)));
  // +99 is used as +50 and capped.
  EXPECT_EQ(sorpt(M, 1.0f, 100.0f), 0.999999f);
}

TEST(Sorpt, KeepsTheCurveValueOfItsLastCall) {
  Model M = threePointCurve();
  sorpt(M, 0.3f, 1.0f);
  EXPECT_FLOAT_EQ(M.PHI0, 0.4f);
  sorpt(M, 2.0f, 1.0f);
  EXPECT_FLOAT_EQ(M.PHI0, 0.9486833f);
}

// ---------------------------------------------------------------------------------------------
// Curve file reader

class CurveFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kalvo-curve-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string &text) {
    std::string path = (dir_ / "curve.dat").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  /// Reads `text` as a curve file; returns the reason ("" when it was accepted).
  std::string read(const std::string &text) {
    M_ = CurveData{};
    std::string why;
    int error = 0;
    bool ok = readCurveFile(write(text), M_, why, error) == CurveRead::Ok;
    EXPECT_EQ(ok, why.empty());
    return why;
  }

  fs::path dir_;
  CurveData M_;
};

TEST_F(CurveFile, RecordsContinueAcrossLinesAndIgnoreWhatFollows) {
  EXPECT_EQ(read("3 1.0\n0.1\n0.2\n0.5\n0.6\n1.0 0.9\n"), "");
  EXPECT_EQ(M_.NDES, 3);
  EXPECT_EQ(M_.CDES, 1.0f);
  EXPECT_EQ(M_.UDES[1], 0.5f);
  EXPECT_EQ(M_.PHIDES[1], 0.6f);
  // Words after the values a record needs, blank lines, commas, CRLF, repeat forms, and anything
  // after the last point.
  EXPECT_EQ(read("2, 1.5 header of my curve\r\n\r\n   \n0.1,0.2 dry sample\r\n2*0.5\r\nnot read at all\n"),
            "");
  EXPECT_EQ(M_.NDES, 2);
  EXPECT_EQ(M_.CDES, 1.5f);
  EXPECT_EQ(M_.UDES[0], 0.1f);
  EXPECT_EQ(M_.UDES[1], 0.5f);
  EXPECT_EQ(M_.PHIDES[1], 0.5f);
  // An integer count written with a point or an exponent is truncated; D exponents are read.
  EXPECT_EQ(read("2.9e0 1D0\n0.1 0.2\n1 0.9"), ""); // last line without a line end
  EXPECT_EQ(M_.NDES, 2);
  EXPECT_EQ(M_.PHIDES[1], 0.9f);
}

TEST_F(CurveFile, NullValuesAndSlashKeepWhatTheFieldHeld) {
  // A leading comma leaves the first moisture content at 0 (its value at the start of the run).
  EXPECT_EQ(read("2 1\n,0.3\n1 0.9\n"), "");
  EXPECT_EQ(M_.UDES[0], 0.0f);
  EXPECT_EQ(M_.PHIDES[0], 0.3f);
  // The slash ends the header after the count: the correction base keeps 0 and is refused,
  // it is not taken from the next line.
  EXPECT_NE(read("2/\n1.0\n0.1 0.2\n1 0.9\n").find("correction base 0 is not above 0"), std::string::npos);
}

TEST_F(CurveFile, RefusesWhatTheLookupCannotUse) {
  struct Case {
    const char *file;
    const char *reason;
  } cases[] = {
      {"", "ended before the header (point count and correction base) was complete"},
      {"\n\n", "ended before the header"},
      {"3", "ended before the header"},
      {"3 1.0\n0.1 0.2\n0.5", "ended before point 2 (moisture content and relative humidity) was complete"},
      {"3 1.0\n0.1 0.2\n", "ended before point 2"},
      {"3 1.0\n0.1 abc\n", "holds \"abc\" (not a number) in point 1"},
      {"3 1.0\n0.1 0.2\n0.5 0.6.1\n", "holds \"0.6.1\" (a second decimal point) in point 2"},
      {"x 1.0\n", "holds \"x\" (not a number) in the header"},
      {"1e10 1.0\n", "32-bit"},
      {"3 1e40\n", "too large"},
      {"1 1.0\n0.1 0.2\n", "announces 1 points; the curve needs at least 2"},
      {"0 1.0\n", "announces 0 points; the curve needs at least 2"},
      {"-4 1.0\n", "announces -4 points"},
      {"501 1.0\n", "announces 501 points; the curve holds at most 500"},
      {"2147483647 1.0\n", "the curve holds at most 500"},
      {"2 0\n0.1 0.2\n1 0.9\n", "the correction base 0 is not above 0"},
      {"2 -1\n0.1 0.2\n1 0.9\n", "the correction base -1 is not above 0"},
      {"3 1\n0.1 0.2\n0.1 0.3\n1 0.9\n", "the moisture content 0.1 of point 2 is not above 0.1 of point 1"},
      {"3 1\n0.1 0.2\n0.5 0.3\n0.4 0.9\n", "the moisture content 0.4 of point 3 is not above 0.5 of point 2"},
      {"2 1\n0.1 0\n1 0.9\n", "the relative humidity 0 of point 1 is not above 0"},
      {"2 1\n0.1 0.2\n1 -0.5\n", "the relative humidity -0.5 of point 2 is not above 0"},
      {"2 1\n0.1 0.2\n1 /\n", "the relative humidity 0 of point 2 is not above 0"},
      // A relative humidity is a fraction: a curve written in per cent is refused at its first
      // point, with the fraction meant; a value no per cent can be is told its range.
      {"5 1.0\n0.05 20\n0.1 40\n0.2 60\n0.5 80\n1.0 90\n",
       "the relative humidity 20 of point 1 is above 1; it is a fraction, 0.2 for 20 %"},
      {"2 1\n0.1 0.2\n1 1.5\n",
       "the relative humidity 1.5 of point 2 is above 1; it is a fraction, 0.015 for 1.5 %"},
      {"2 1\n0.1 0.2\n1 100\n",
       "the relative humidity 100 of point 2 is above 1; it is a fraction, 1 for 100 %"},
      {"2 1\n0.1 0.2\n1 150\n",
       "the relative humidity 150 of point 2 is above 1; it is a fraction, at most 1"},
      {"2 1\n0.1 0.2\n1 1.0000002\n", "the relative humidity 1.0000002 of point 2 is above 1;"},
      {"2 1\n-0.1 0.2\n1 0.9\n", "the moisture content -0.1 of point 1 is negative"},
      {"3 1\n-2 0.2\n-1 0.5\n1 0.9\n", "the moisture content -2 of point 1 is negative"},
      // Each point is checked as it is read, its relative humidity first: the first bad point is
      // reported, and a point both negative and below the one before is reported as negative.
      {"3 1\n0.1 20\n-0.5 0.6\n0.4 0.9\n", "the relative humidity 20 of point 1 is above 1"},
      {"3 1\n-0.1 20\n0.5 0.6\n1 0.9\n", "the relative humidity 20 of point 1 is above 1"},
      {"3 1\n0.1 0.2\n-0.5 0.6\n1 90\n", "the moisture content -0.5 of point 2 is negative"},
      {"3 1\n0.1 0.2\n0.5 0.6\n0.4 90\n", "the relative humidity 90 of point 3 is above 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string why = read(c.file);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_NE(why.find("data file \""), std::string::npos) << "the report names the file: " << why;
  }
}

TEST_F(CurveFile, AcceptsTheEdgesOfTheRanges) {
  // A relative humidity of exactly 1 (saturated), and the smallest one above 0; a moisture content
  // of exactly 0 (a dry additive), also written -0. Each curve is read as written.
  struct Case {
    const char *file;
    float u1, phi1, phi2;
  } cases[] = {
      {"2 1\n0.1 0.2\n1 1\n", 0.1f, 0.2f, 1.0f},   {"2 1\n0.1 0.2\n1 1.0\n", 0.1f, 0.2f, 1.0f},
      {"2 1\n0 0.2\n1 0.9\n", 0.0f, 0.2f, 0.9f},   {"2 1\n-0 0.2\n1 0.9\n", -0.0f, 0.2f, 0.9f},
      {"2 1\n0 1e-45\n1 1\n", 0.0f, 1e-45f, 1.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(read(c.file), "");
    EXPECT_EQ(M_.UDES[0], c.u1);
    EXPECT_EQ(M_.PHIDES[0], c.phi1);
    EXPECT_EQ(M_.PHIDES[1], c.phi2);
    EXPECT_EQ(M_.warning, "");
  }
}

TEST_F(CurveFile, AFallingRelativeHumidityIsReadAndWarnedOfAtItsFirstPoint) {
  const std::string rises = "; the curve is used as written, though a desorption curve rises";
  struct Case {
    const char *file;
    std::string warning; // after the file's name; "" for none
  } cases[] = {
      {"3 1\n0.1 0.2\n0.5 0.6\n1 0.9\n", ""},
      {"3 1\n0.1 0.2\n0.5 0.6\n1 0.6\n", ""}, // level is not falling
      {"3 1\n0.1 0.2\n0.5 0.6\n1 0.5\n",
       ": the relative humidity 0.5 of point 3 is below 0.6 of point 2" + rises},
      // Only the first fall is named; the curve is kept as written.
      {"5 1\n0.05 0.2\n0.1 0.4\n0.2 0.35\n0.5 0.8\n1 0.3\n",
       ": the relative humidity 0.35 of point 3 is below 0.4 of point 2" + rises},
      {"2 1\n0.1 1\n1 0.99999994\n",
       ": the relative humidity 0.99999994 of point 2 is below 1 of point 1" + rises},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(read(c.file), "");
    EXPECT_EQ(M_.warning,
              c.warning.empty() ? "" : "data file \"" + (dir_ / "curve.dat").string() + "\"" + c.warning);
  }
  EXPECT_EQ(M_.PHIDES[1], 0.99999994f);
  // A refused file, or a rising one read into the same record afterwards, carries no warning.
  M_.warning = "left over";
  std::string why;
  int error = 0;
  EXPECT_EQ(readCurveFile(write("2 1\n0.1 0.2\n1 20\n"), M_, why, error), CurveRead::Invalid);
  EXPECT_EQ(M_.warning, "");
  // The warning alone, on a curve given as data, with its own name.
  CurveData C;
  C.NDES = 3;
  C.UDES[0] = 0.1f, C.UDES[1] = 0.5f, C.UDES[2] = 1.0f;
  C.PHIDES[0] = 0.2f, C.PHIDES[1] = 0.6f, C.PHIDES[2] = 0.5f;
  EXPECT_EQ(curveWarning(C, "my curve"),
            "my curve: the relative humidity 0.5 of point 3 is below 0.6 of point 2" + rises);
  C.NDES = 2; // the fall lies beyond the points in use
  EXPECT_EQ(curveWarning(C, "my curve"), "");
}

TEST_F(CurveFile, ReadsExactlyFiveHundredPointsAndRefusesFiveHundredAndOne) {
  for (int n : {500, 501}) {
    std::string text = std::to_string(n) + " 1.0\n";
    for (int i = 1; i <= n; ++i)
      text += std::to_string(i) + " 0.5\n";
    std::string why = read(text);
    if (n == 500) {
      EXPECT_EQ(why, "");
      EXPECT_EQ(M_.UDES[499], 500.0f);
    } else {
      EXPECT_NE(why.find("at most 500"), std::string::npos);
    }
  }
}

TEST_F(CurveFile, AFileNameIsWrittenWholeHoweverDeepItLies) {
  // A name far beyond the 60 characters free text is cut to, with a control character: the
  // warning, the refusal and the missing file give it whole (the control character as \x01). Only
  // a text longer than any file name (PATH_MAX, 4096) is cut, as other outside text is.
  const std::string name = std::string(150, 'n') + "\x01" + ".dat";
  const std::string path = (dir_ / name).string(),
                    shown = (dir_ / (std::string(150, 'n') + "\\x01.dat")).string();
  ASSERT_GT(shown.size(), 2 * PRINTABLE_LENGTH);
  std::string why;
  int error = 0;
  std::ofstream(path, std::ios::binary) << "3 1\n0.1 0.2\n0.5 0.6\n1 0.5\n";
  ASSERT_EQ(readCurveFile(path, M_, why, error), CurveRead::Ok) << why;
  const std::string opened = "data file \"" + shown + "\":";
  EXPECT_EQ(M_.warning.substr(0, opened.size()), opened);
  std::ofstream(path, std::ios::binary) << "3 1\n0.1 20\n0.5 60\n1 90\n"; // in per cent
  ASSERT_EQ(readCurveFile(path, M_, why, error), CurveRead::Invalid);
  EXPECT_EQ(why.substr(0, opened.size()), opened) << why;
  ASSERT_EQ(readCurveFile(path + ".missing", M_, why, error), CurveRead::CannotOpen);
  const std::string missing = "cannot open the data file \"" + shown + ".missing\": ";
  EXPECT_EQ(why.substr(0, missing.size()), missing) << why;
  const std::string endless(NAME_LENGTH + 1, 'e');
  ASSERT_EQ(readCurveFile(endless, M_, why, error), CurveRead::CannotOpen);
  const std::string cut =
      "cannot open the data file \"" + endless.substr(0, PRINTABLE_LENGTH) + "... (4097 characters)\": ";
  EXPECT_EQ(why.substr(0, cut.size()), cut) << why;
}

TEST_F(CurveFile, MissingFileIsReportedAndNotCreated) {
  const fs::path missing = dir_ / "nosuch";
  CurveData M;
  std::string why;
  int error = 0;
  EXPECT_EQ(readCurveFile(missing.string(), M, why, error), CurveRead::CannotOpen);
  EXPECT_EQ(error, ENOENT);
  EXPECT_NE(why.find("cannot open the data file"), std::string::npos) << why;
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(readCurveFile(dir_.string(), M, why, error), CurveRead::Invalid); // a directory is no curve
  EXPECT_NE(why.find("could not be read"), std::string::npos) << why;
}

} // namespace
} // namespace kalvo
