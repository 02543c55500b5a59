// Plant logs as historians export them: units in a column's header converted to the input's own,
// columns named for inputs by their tags, rows kept for a fit by steady rules and conditions, the
// fit's mean residual and its bias line, and kalvo-sweep's refusals of what such a log cannot mean.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv/table.h"
#include "kalvo/kalvo.h"
#include "support.h"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using test_support::Ran;

// ---- Units -----------------------------------------------------------------------------------

TEST(Units, EachSpellingConvertsAValueToTheInputsUnitAsByHandAndO2OfTheDryGasStaysAsItIs) {
  // SO2 per normal volume by hand: 2860 mg/Nm3 / 64 g/mol * 22.4127 Nm3/kmol (8.314 * 273.15 /
  // 101.325) = 1001.57 vol-ppm of the gas it is measured in; of the dry gas, in a wet gas of 10 %
  // H2O, * 0.9 = 901.41 vol-ppm.
  const struct {
    const char *key, *unit;
    float written, h2o, own, tolerance;
  } cases[] = {
      {"tgin", "C", 150, 0, 150, 0},
      {"tgin", "°C", 150, 0, 150, 0},
      {"tgin", "degC", 150, 0, 150, 0},
      {"tgin",
       "\xB0"
       "C",
       150, 0, 150, 0}, // the degree sign as one byte of Latin-1 (a Windows export)
      {"tgin", "K", 423.15f, 0, 150, 1e-4f},
      {"tgin", "°F", 302, 0, 150, 1e-4f}, // (302 - 32) * 5/9
      {"approach", "K", 12, 0, 12, 0},    // a difference of temperatures: no zero to shift
      {"so2", "ppm", 1000, 0, 1000, 0},
      {"so2", "vol-ppm", 1000, 0, 1000, 0},
      {"so2", "ppmv", 1000, 0, 1000, 0},
      {"so2", "vol-%", 0.1f, 0, 1000, 1e-3f}, // 0.1 % is 1000 millionths
      {"h2o", "%", 10, 0, 10, 0},
      {"h2o", "vol-%", 10, 0, 10, 0},
      {"o2", "vol-% dry", 7.3f, 10, 7.3f, 0}, // O2 is taken in the dry gas: nothing to convert
      {"so2", "ppm wet", 1000, 10, 1000, 0},
      {"so2", "ppm dry", 1000, 10, 900, 1e-3f}, // of the dry gas, * (1 - 0.1) in the wet
      {"ptot", "kPa", 101.3f, 0, 101.3f, 0},
      {"ptot", "mbar", 1013, 0, 101.3f, 1e-5f},
      {"ptot", "bar", 1.013f, 0, 101.3f, 1e-4f},
      {"diam", "µm", 50, 0, 50, 0},
      {"diam", "um", 50, 0, 50, 0},
      {"diam", "mm", 0.05f, 0, 50, 1e-4f},
      {"so2", "mg/Nm3 wet", 2860, 10, 1001.57f, 0.01f},
      {"so2", "mg/Nm³ dry", 2860, 10, 901.41f, 0.01f},
      {"so2", "mg/Nm3 (dry)", 2860, 20, 801.25f, 0.01f}, // 1001.57 * 0.8
  };
  for (const auto &c : cases) {
    const InputInfo *input = findInput(c.key);
    ASSERT_NE(input, nullptr) << c.key;
    const UnitConversion u = unitConversion(*input, c.unit);
    EXPECT_NEAR(u.apply(c.written, c.h2o), c.own, c.tolerance) << c.key << " [" << c.unit << "]";
    // Needs the H2O of the row exactly where the gas or the mass says so.
    EXPECT_EQ(u.needsH2o(), std::string_view(c.unit).find("Nm") != std::string_view::npos ||
                                std::string_view(c.unit) == "ppm dry")
        << c.unit;
  }
}

TEST(Units, AUnitThatCannotBeConvertedIsRefusedWithTheUnitAsWrittenAndThoseTaken) {
  const struct {
    const char *key, *unit, *why;
  } cases[] = {
      {"tgin", "kPa",
       "the unit 'kPa' cannot be converted to C, the unit of tgin, which takes C, °C, degC, K, °F, degF"},
      {"tgin", "°C dry", "the unit '°C dry' says a basis (dry), but tgin is no content of a gas"},
      {"so2", "mg/Nm3", "the unit 'mg/Nm3' needs its basis: 'mg/Nm3 dry'"},
      {"h2o", "vol-% dry", "the unit 'vol-% dry' is of the dry gas, but h2o is taken in the wet gas"},
      {"diam", "µs", "the unit 'µs' cannot be converted to micro m"}, // UTF-8 shown as text
  };
  for (const auto &c : cases) {
    try {
      (void)unitConversion(*findInput(c.key), c.unit);
      ADD_FAILURE() << c.unit << " was taken";
    } catch (const InputError &e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.why, 0), 0u) << e.what();
      EXPECT_EQ(e.input(), c.key);
    }
  }
}

// ---- kalvo-sweep on a historian's export -----------------------------------------------------

/// A folder of its own for a test's files, removed at the end.
struct Folder : test_support::Scratch {
  void write(const std::string &name, const std::string &text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
};

Ran sweep(const std::vector<std::string> &args, const fs::path &dir) {
  return test_support::runProgram(KALVO_SWEEP_EXE, args, dir, test_support::RunOptions().inFolder(dir));
}

csv::Table output(const std::string &text) {
  csv::Table t;
  std::string why;
  std::istringstream in(text);
  EXPECT_TRUE(csv::readTable(in, "out.csv", t, why)) << why;
  return t;
}

std::string field(const csv::Table &t, size_t row, const std::string &name) {
  for (size_t c = 0; c < t.header().size(); ++c)
    if (t.header()[c] == name)
      return std::string(t.field(row, c));
  ADD_FAILURE() << "no column " << name;
  return {};
}

const std::vector<std::string> REST = {"--sr", "1.5", "--frecir", "0.2", "--diam", "50", "--bsorb", "0.5"};

std::vector<std::string> with(std::vector<std::string> a) {
  a.insert(a.end(), REST.begin(), REST.end());
  return a;
}

TEST(Logs, TagsUnitsAndDecimalCommasGiveTheRowsOfThePlainFile) {
  Folder f;
  // 423.15 K is 150 C; 2916.9 mg/Nm3 of the dry gas at 10 % H2O is 2916.9 / 64 * 22.4127 * 0.9 =
  // 919.35 vol-ppm of the wet gas.
  f.write("plain.csv", "tgin,tgout,so2,h2o\n150,70,919.35,10\n");
  f.write("export.csv", "Time;FGD_TI101.PV [K];TGOUT [°C] ; FGD_AI201.PV;H2O [vol-%]\n"
                        "2026-03-02 00:00;423,15;70;2916,9;10\n");
  const Ran plain = sweep(with({"--cases", "plain.csv"}), f.dir);
  const Ran log = sweep(
      with({"--cases", "export.csv", "--map", "tgin=FGD_TI101.PV", "--map", "so2=FGD_AI201.PV [mg/Nm3 dry]"}),
      f.dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(log.status, 0) << log.err;
  const csv::Table a = output(plain.out), b = output(log.out);
  EXPECT_EQ(field(b, 0, "tgin [C]"), "150");
  EXPECT_NEAR(std::stod(field(b, 0, "so2 [vol-ppm]")), 919.35, 0.01);
  EXPECT_NEAR(std::stod(field(b, 0, "so2_removal [%]")), std::stod(field(a, 0, "so2_removal [%]")), 2e-4);
  // Each column converted is named on stderr as its header is written, with the unit and the H2O
  // it reads.
  EXPECT_NE(
      log.err.find("column ' FGD_AI201.PV' gives so2 in 'mg/Nm3 dry', converted to vol-ppm of the wet gas"),
      std::string::npos)
      << log.err;
  EXPECT_NE(log.err.find("column 'FGD_TI101.PV [K]' gives tgin in 'K', converted to C"), std::string::npos)
      << log.err;

  // With --decimal-comma the rows come out as a reader of ';' and decimal commas expects: the same
  // numbers, a comma for each point, the carried time as the file held it.
  const Ran comma = sweep(with({"--cases", "export.csv", "--map", "tgin=FGD_TI101.PV", "--map",
                                "so2=FGD_AI201.PV [mg/Nm3 dry]", "--decimal-comma"}),
                          f.dir);
  ASSERT_EQ(comma.status, 0) << comma.err;
  const csv::Table c = output(comma.out);
  EXPECT_EQ(comma.out.substr(0, comma.out.find('\n')).find(','), std::string::npos); // ';' between fields
  EXPECT_EQ(field(c, 0, "Time"), "2026-03-02 00:00");
  std::string removal = field(b, 0, "so2_removal [%]");
  removal[removal.find('.')] = ',';
  EXPECT_EQ(field(c, 0, "so2_removal [%]"), removal);
}

TEST(Logs, WhatTheColumnsCannotMeanIsRefusedBeforeAnyRow) {
  Folder f;
  f.write("twice.csv", "TGIN [°C],tgin,tgout,so2,h2o\n150,150,70,1000,10\n");
  f.write("tags.csv", "FGD_TI101.PV [°C],tgin,tgout,so2,h2o\n150,150,70,1000,10\n");
  f.write("so2mass.csv", "tgin,tgout,so2 [mg/Nm3 dry]\n150,70,2860\n");
  f.write("status.csv", "tgin,tgout,so2,h2o,removal,status\n150,70,1000,10,50,OK\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {with({"--cases", "twice.csv"}), "kalvo-sweep: twice.csv: the input tgin is given by two columns\n"},
      {with({"--cases", "tags.csv", "--map", "tgin=FGD_TI103.PV"}),
       "kalvo-sweep: tags.csv: no column is called 'FGD_TI103.PV' (mapped to tgin) (--map)\n"},
      {with({"--cases", "tags.csv", "--map", "tgin=FGD_TI101.PV", "--map", "tgout=FGD_TI101.PV"}),
       "kalvo-sweep: option '--map': the column 'FGD_TI101.PV [°C]' is mapped to both tgin and tgout\n"},
      {with({"--cases", "tags.csv", "--map", "tgin=FGD_TI101.PV [K]"}),
       "kalvo-sweep: tags.csv: the unit of the column 'FGD_TI101.PV [°C]' is given two ways: '°C' in its "
       "header and 'K' where it is mapped to tgin (--map)\n"},
      {with({"--cases", "tags.csv", "--map", "tgin=FGD_TI101.PV"}),
       "kalvo-sweep: tags.csv: the input tgin is given by two columns: 'FGD_TI101.PV [°C]' and 'tgin'\n"},
      {{"--cases", "so2mass.csv", "--sr", "1.5", "--diam", "50", "--bsorb", "0.5"},
       "kalvo-sweep: so2mass.csv: the column 'so2 [mg/Nm3 dry]' is converted to the wet gas with the H2O of "
       "each row: it needs h2o, a column or given\n"},
      {with({"--cases", "status.csv", "--measured", "so2_removal=removal", "--fit", "ratek=1:10", "--where",
             "analyser=OK"}),
       "kalvo-sweep: status.csv: no column is called 'analyser' (--where)\n"},
  };
  for (const auto &c : cases) {
    const Ran r = sweep(c.args, f.dir);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err.substr(0, c.err.size() - 1), c.err.substr(0, c.err.size() - 1)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(Logs, RowsNotSteadyOrFailingTheirStatusAreLeftOutOfTheFitWithTheirReason) {
  // Six hours at the same point, measured 48.5 (the point's removal at b = 0.5); hour 3 while the
  // analyser was calibrated (status CAL, a span gas of 90 %), hour 5 just after the inlet
  // temperature stepped by 10 C. The first hour has no hour before it: its window is not covered,
  // so it cannot be told steady and is left out too.
  Folder f;
  f.write("log.csv", "time,tgin,tgout,so2,removal,status\n"
                     "2026-03-02 00:00,150,70,1000,48.5,OK\n"
                     "2026-03-02 01:00,150,70,1000,48.5,OK\n"
                     "2026-03-02 02:00,150,70,1000,90,CAL\n"
                     "2026-03-02 03:00,150,70,1000,48.5,OK\n"
                     "2026-03-02 04:00,160,70,1000,52,OK\n"
                     "2026-03-02 05:00,160,70,1000,52,OK\n");
  const std::vector<std::string> fit = {"--cases", "log.csv",      "--h2o",      "10",
                                        "--sr",    "1.5",          "--frecir",   "0.2",
                                        "--diam",  "50",           "--measured", "so2_removal=removal",
                                        "--fit",   "bsorb=0.05:1", "--where",    "status=OK"};
  // Each window with the words the summary says it in, last.
  for (const auto &window : {std::vector<std::string>{"--steady", "tgin:2:1", "2 rows"},
                             std::vector<std::string>{"--time", "time", "--steady", "tgin:1h:1", "1 h"}}) {
    std::vector<std::string> args = fit;
    args.insert(args.end(), window.begin(), window.end() - 1);
    const Ran r = sweep(args, f.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("fit of bsorb to the measured so2_removal: 3 of 6 rows used; left out 0 not ok, 0 "
                         "without a measured value, 2 not steady in tgin (a change of 1 or more within " +
                         window.back() + "), 1 failing status = OK"),
              std::string::npos)
        << r.err;
    const csv::Table out = output(r.out);
    ASSERT_EQ(out.rows(), 6u); // every row written all the same
    for (size_t k : {1u, 3u, 5u})
      EXPECT_EQ(field(out, k, "left_out"), "") << k;
    EXPECT_EQ(field(out, 2, "left_out"), "failing status = OK");
    for (size_t k : {0u, 4u})
      EXPECT_EQ(field(out, k, "left_out").rfind("not steady in tgin", 0), 0u) << field(out, k, "left_out");
  }
}

TEST(Logs, AMapFileNamesColumnsByTagAndIsReadWithinItsBounds) {
  Folder f;
  f.write("export.csv", "Time,FGD_TI101.PV,FGD#2.PV [°C],so2,h2o\n2026-03-02 00:00,150,70,1000,10\n");
  f.write("tags.map", "\xEF\xBB\xBF# the plant's tags\ntgin = FGD_TI101.PV   # inlet\n\nTGOUT=FGD#2.PV\n");
  f.write("bad.map", "tgin = FGD_TI101.PV\ntgout FGD#2.PV\n");
  f.write("long.map", "tgin = " + std::string(max_map_line, 'x') + "\n");
  std::string many;
  for (size_t k = 0; k <= max_map_lines; ++k)
    many += "# a comment\n";
  f.write("many.map", many);
  const Ran r = sweep(with({"--cases", "export.csv", "--map-file", "tags.map"}), f.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(field(output(r.out), 0, "tgout [C]"), "70");
  const struct {
    const char *file;
    int status;
    std::string err;
  } cases[] = {
      {"bad.map", 2, "bad.map:2: a mapping is INPUT=COLUMN"},
      {"long.map", 2, "the map file 'long.map' holds a line longer than 4096 characters (line 1)"},
      {"many.map", 2, "the map file 'many.map' holds more than 10000 lines"},
      {"missing.map", 1, "cannot read the map file 'missing.map'"},
  };
  for (const auto &c : cases) {
    const Ran bad = sweep(with({"--cases", "export.csv", "--map-file", c.file}), f.dir);
    EXPECT_EQ(bad.status, c.status) << bad.err;
    EXPECT_NE(bad.err.find(c.err), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "");
  }
}

// ---- The fit's mean residual and its bias line -----------------------------------------------

/// Rows of cases made by the model at b = 0.62, the removal measured `offset` points high with
/// noise of up to +-0.4 points (mt19937, whose numbers the standard fixes).
struct Made {
  std::shared_ptr<CaseTable> cases =
      std::make_shared<CaseTable>(std::vector<std::string>{"tgin", "tgout", "so2", "sr", "frecir"});
  std::vector<float> measured;
};

Made madeAt(float offset) {
  Made m;
  std::mt19937 random(7);
  auto pick = [&](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(random() % 1001) / 1000.0f;
  };
  for (int h = 0; h < 30; ++h) {
    const std::vector<float> v = {pick(140, 160), pick(64, 76), pick(800, 1200), pick(1.2f, 2.2f),
                                  pick(0.1f, 0.4f)};
    m.cases->add(v);
    Inputs in;
    setInput(in, "h2o", 10);
    setInput(in, "diam", 50);
    setInput(in, "bsorb", 0.62f);
    for (size_t c = 0; c < v.size(); ++c)
      setInput(in, m.cases->columns()[c], v[c]);
    const float noise = 0.4f * (static_cast<float>(random() % 2001) / 1000.0f - 1.0f);
    m.measured.push_back(computePoint(in)[Quantity::so2_removal] + offset + noise);
  }
  return m;
}

Inputs madeInputs() {
  Inputs in;
  setInput(in, "h2o", 10);
  setInput(in, "diam", 50);
  return in;
}

TEST(FitBias, AnOffsetTheValueFittedCannotTakeUpGivesTheBiasLine) {
  // Measured 1.5 points high, b held to at most its true 0.62: the fit ends on the bound and the
  // residuals keep most of the offset.
  const Made m = madeAt(1.5f);
  const FitResult f = fitCases(madeInputs(), m.cases, {{{"bsorb", 0.05f, 0.62f}}, "so2_removal", m.measured});
  ASSERT_TRUE(f.fitAtBound());
  EXPECT_TRUE(f.bias);
  EXPECT_GT(f.mean_low95, 1.0);
  EXPECT_LT(f.mean_high95, 2.0);
  // The interval is the one-sample t interval of the 30 residuals: t(0.975, 29) = 2.0452 from the
  // table of Student's t, times their standard deviation over sqrt(30).
  const double half = (f.mean_high95 - f.mean_low95) / 2;
  EXPECT_NEAR(f.mean_residual, (f.mean_high95 + f.mean_low95) / 2, 1e-9);
  double ss = 0;
  {
    Inputs in = madeInputs();
    setInput(in, "bsorb", f.values[0].value);
    for (size_t k = 0; k < m.measured.size(); ++k) {
      Inputs row = in;
      for (size_t c = 0; c < m.cases->columns().size(); ++c)
        setInput(row, m.cases->columns()[c], m.cases->value(k, c));
      const double r = static_cast<double>(m.measured[k]) - computePoint(row)[Quantity::so2_removal];
      ss += (r - f.mean_residual) * (r - f.mean_residual);
    }
  }
  EXPECT_NEAR(half, 2.0452 * std::sqrt(ss / 29.0 / 30.0), 1e-4 * half);
  const std::vector<std::string> s = f.summary();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back().rfind("bias: the measured so2_removal runs 1.", 0), 0u) << s.back();
  EXPECT_NE(s.back().find(" % above the predicted beyond the mean residual's interval"), std::string::npos);

  // Unbiased measurements: the mean residual's interval holds 0, and no bias line.
  const Made fair = madeAt(0);
  const FitResult g =
      fitCases(madeInputs(), fair.cases, {{{"bsorb", 0.05f, 1.0f}}, "so2_removal", fair.measured});
  EXPECT_FALSE(g.bias);
  EXPECT_LE(g.mean_low95, 0);
  EXPECT_GE(g.mean_high95, 0);
  EXPECT_EQ(g.summary().back().rfind("mean residual ", 0), 0u);
}

// ---- The residuals' charts -------------------------------------------------------------------

TEST(Logs, AFitWithAChartDrawsItsResidualsAgainstTimeAndAgainstAnInput) {
  if (!test_support::gnuplotInstalled())
    GTEST_SKIP() << "gnuplot is not installed";
  Folder f;
  f.write("log.csv", "time,tgin,tgout,so2,removal,status\n"
                     "2026-03-02 00:00,150,70,1000,48.6,OK\n"
                     "2026-03-02 01:00,150,68,1000,49.9,OK\n"
                     "2026-03-02 02:00,150,70,1000,90,CAL\n"
                     "2026-03-02 03:00,150,72,1000,47.1,OK\n");
  const Ran r = sweep({"--cases",   "log.csv",      "--h2o",
                       "10",        "--sr",         "1.5",
                       "--frecir",  "0.2",          "--diam",
                       "50",        "--measured",   "so2_removal=removal",
                       "--fit",     "bsorb=0.05:1", "--where",
                       "status=OK", "--time",       "time",
                       "--plot",    "fit.svg",      "--residuals-against",
                       "tgout"},
                      f.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string parity = test_support::slurp(f.dir / "fit.svg");
  const std::string byTime = test_support::slurp(f.dir / "fit-residuals.svg");
  const std::string byInput = test_support::slurp(f.dir / "fit-residuals-tgout.svg");
  EXPECT_NE(parity.find("measured against predicted"), std::string::npos);
  EXPECT_NE(byTime.find("residual against time"), std::string::npos);
  EXPECT_NE(byTime.find("Time since 2026-03-02 00:00 (h)"), std::string::npos);
  // The span gas of the calibration lies far off: counted, not drawn, so that the rows used keep
  // the scale.
  EXPECT_NE(byTime.find("3 rows used, 1 left out of the fit (1 beyond the plot)"), std::string::npos);
  EXPECT_NE(byTime.find("mean residual"), std::string::npos);
  EXPECT_NE(byInput.find("residual against outlet gas temperature"), std::string::npos);

  // Without --fit no residuals' chart, and --residuals-against alone is refused.
  const Ran alone = sweep({"--cases", "log.csv", "--h2o", "10", "--sr", "1.5", "--frecir", "0.2", "--diam",
                           "50", "--bsorb", "0.5", "--measured", "so2_removal=removal", "--plot",
                           "parity.svg", "--residuals-against", "tgout"},
                          f.dir);
  EXPECT_EQ(alone.status, 2);
  EXPECT_FALSE(fs::exists(f.dir / "parity.svg"));
}

} // namespace
} // namespace kalvo
