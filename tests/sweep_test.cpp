// The design-study program kalvo-sweep: its command line, its axes, that each CSV row equals what
// the dialog prints for the same answers, the approach-to-saturation search, the progress line,
// the chart through gnuplot, and the accuracy of the water correlations beside IAPWS values.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "driver/console.h"
#include "driver/run.h"
#include "props/water_steam.h"
#include "sweep/options.h"
#include "sweep/plot.h"
#include "sweep/progress.h"
#include "sweep/sweep.h"

extern char **environ;

namespace kalvo::sweep {
namespace {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;
using Row = std::map<std::string, std::string>; // column name (without unit) -> field

/// Splits one CSV line at its commas (the program writes no quoted fields).
std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> f;
  size_t at = 0;
  while (true) {
    const size_t comma = line.find(',', at);
    f.push_back(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos)
      return f;
    at = comma + 1;
  }
}

/// The CSV text as rows keyed by column name; checks that every row has as many fields as the header.
std::vector<Row> table(const std::string &csv) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names = fields(line);
  for (std::string &n : names)
    n = n.substr(0, n.find(" ["));
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields(line);
    EXPECT_EQ(f.size(), names.size()) << line;
    Row r;
    for (size_t i = 0; i < names.size() && i < f.size(); ++i)
      r[names[i]] = f[i];
    rows.push_back(r);
  }
  return rows;
}

/// Runs a sweep in this process: the options, the curve, every point; returns the CSV text.
std::string sweepCsv(const Args &args) {
  Options opt;
  std::string why;
  EXPECT_EQ(parseOptions(args, opt, why), Action::Sweep) << why;
  Sweep s(opt);
  EXPECT_TRUE(s.prepare(why)) << why;
  std::ostringstream csv;
  runSweep(s, csv, nullptr, nullptr);
  return csv.str();
}

float number(const std::string &text) {
  float v = std::nanf("");
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// ---------------------------------------------------------------------------------------------
// Command line

TEST(SweepOptions, ReadsEveryAnswerWithTheDialogsDefaults) {
  Options opt;
  std::string why;
  ASSERT_EQ(parseOptions({}, opt, why), Action::Sweep) << why;
  // The defaults are what the dialog holds when an answer gives no value (its start-up values).
  EXPECT_EQ(opt.base.TGIN, 0.0f);
  EXPECT_FALSE(opt.base.physicalData);
  EXPECT_EQ(opt.base.RHOW, 980.0f);
  EXPECT_EQ(opt.base.WCAOH2PCT, 94.0f);
  EXPECT_EQ(opt.base.METH, 3);
  EXPECT_EQ(opt.base.NSUB, 1000);
  EXPECT_FALSE(opt.base.TSFIN.has_value());
  EXPECT_TRUE(opt.axes.empty());

  ASSERT_EQ(parseOptions({"--tgin", "150", "--tgout=-5", "--rhow", "1e3", "--so2", "1.5D3", "--curve",
                          "f.dat", "--meth", "1", "--nsub", "40", "--tsfin", "65", "--hevap", "2300"},
                         opt, why),
            Action::Sweep)
      << why;
  EXPECT_EQ(opt.base.TGIN, 150.0f);
  EXPECT_EQ(opt.base.TGOUT, -5.0f); // a value may begin with a minus sign
  EXPECT_TRUE(opt.base.physicalData);
  EXPECT_EQ(opt.base.RHOW, 1000.0f);
  EXPECT_EQ(opt.base.SO2, 1500.0f); // the dialog's D exponent
  EXPECT_EQ(opt.base.DATFIL, "f.dat");
  EXPECT_EQ(opt.base.METH, 1);
  EXPECT_EQ(opt.base.NSUB, 40);
  EXPECT_EQ(opt.base.TSFIN.value_or(0), 65.0f);
  EXPECT_EQ(opt.base.HEVAP.value_or(0), 2300.0f);
  EXPECT_EQ(parseOptions({"--tgin", "1", "--help"}, opt, why), Action::Help);
  EXPECT_EQ(parseOptions({"--version"}, opt, why), Action::Version);
}

TEST(SweepOptions, RefusesBadCommandLinesWithOneClearLine) {
  const std::string many = "1:2:" + std::to_string(MAXAXIS);
  struct Bad {
    Args args;
    std::string says;
  };
  const std::vector<Bad> bad = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"150"}, "unexpected argument '150'"},
      {{"--tgin"}, "option '--tgin' needs a value"},
      {{"--tgin", "12x"}, "'12x' is not a number"},
      {{"--tgin", "1..2"}, "'1..2' is not a number"},
      {{"--tgin", "1e39"}, "too large"},
      {{"--tgin", ""}, "'' is not a number"},
      {{"--tgin", "1", "--tgin", "2"}, "'--tgin' is given twice"},
      {{"--curve", "f", "--meth", "4"}, "not a method"},
      {{"--curve", "f", "--meth", "2.5"}, "not a whole number"},
      {{"--curve", "f", "--nsub", "0"}, "number of subintervals"},
      {{"--tsfin", "60"}, "'--tsfin' needs --curve"},
      {{"--vary", "meth=1,2"}, "varying meth needs --curve"},
      {{"--vary", "tgout"}, "NAME=start:stop:count"},
      {{"--vary", "foo=1,2"}, "no input is called 'foo'"},
      {{"--vary", "sr=1,2", "--vary", "sr=3,4"}, "sr is varied twice"},
      {{"--sr", "1", "--vary", "sr=1,2"}, "sr is both fixed"},
      {{"--vary", "sr=1,2", "--vary", "h2o=1,2", "--vary", "so2=1,2"}, "at most two inputs"},
      {{"--vary", "sr=60:90"}, "no range start:stop:count"},
      {{"--vary", "sr=60:90:1"}, "the count must be a whole number from 2"},
      {{"--vary", "sr=60:90:2.5"}, "the count must be a whole number"},
      {{"--vary", "sr=a:90:3"}, "start and stop must be numbers"},
      {{"--vary", "sr=1,,2"}, "'' is not a number"},
      {{"--vary", "sr=1:2:3:4"}, "no range"},
      {{"--vary", "sr=" + many, "--vary", "h2o=" + many}, "points; at most"},
      {{"--curve", "f", "--vary", "meth=1:3:4"}, "not a whole number"},
      {{"--vary", "approach=0,5"}, "must be above 0 C"},
      {{"--approach", "-2"}, "must be above 0 C"},
      {{"--approach", "10", "--tgout", "70"}, "tgout cannot be given with approach"},
      {{"--vary", "approach=8,9", "--vary", "tgout=60,70"}, "tgout cannot be given with approach"},
      {{"--vary", "sr=1,2", "--plot", "chart.pdf"}, "must end in .svg or .png"},
      {{"--vary", "sr=1,2", "--plot", ".svg"}, "must end in .svg or .png"},
      {{"--vary", "sr=1,2", "--plot", "a\nb.svg"}, "'a\\x0Ab.svg' holds a control character"},
      {{"--plot", "chart.svg"}, "needs at least one --vary axis"},
      {{"--curve", "a\tb"}, "without control characters"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.says);
    Options opt;
    std::string why;
    EXPECT_EQ(parseOptions(b.args, opt, why), Action::Error);
    EXPECT_NE(why.find(b.says), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

TEST(SweepAxes, RangesAndListsGiveTheirValuesInOrder) {
  const Input &sr = *findInput("sr");
  struct Case {
    std::string axisText;
    std::vector<float> want; // worked by hand: start + (stop - start) i / (count - 1)
  };
  const std::vector<Case> cases = {
      {"1:2.5:4", {1.0f, 1.5f, 2.0f, 2.5f}},
      {"8:20:7", {8, 10, 12, 14, 16, 18, 20}},
      {"2:1:3", {2.0f, 1.5f, 1.0f}},
      {"1.0,1.5,2.0", {1.0f, 1.5f, 2.0f}},
      {"3", {3.0f}},
      {"0.1:0.3:3", {0.1f, 0.2f, 0.3f}},
  };
  for (const Case &c : cases) {
    std::vector<float> v;
    std::string why;
    ASSERT_TRUE(parseAxisValues(c.axisText, sr, v, why)) << c.axisText << ": " << why;
    EXPECT_EQ(v, c.want) << c.axisText;
  }
  std::vector<float> v;
  std::string why;
  ASSERT_TRUE(parseAxisValues("60:90:31", *findInput("tgout"), v, why));
  ASSERT_EQ(v.size(), 31u);
  for (size_t i = 0; i < v.size(); ++i)
    EXPECT_EQ(v[i], 60.0f + static_cast<float>(i));
}

TEST(SweepAxes, TheFirstAxisVariesFastest) {
  const std::vector<Row> rows =
      table(sweepCsv({"--tgin", "150", "--h2o", "10", "--so2", "1000", "--frecir", "0.2", "--diam", "50",
                      "--bsorb", "0.5", "--vary", "tgout=60,70,80", "--vary", "sr=1,2"}));
  const std::vector<std::pair<std::string, std::string>> want = {{"60", "1"}, {"70", "1"}, {"80", "1"},
                                                                 {"60", "2"}, {"70", "2"}, {"80", "2"}};
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].at("tgout"), want[i].first);
    EXPECT_EQ(rows[i].at("sr"), want[i].second);
  }
}

// ---------------------------------------------------------------------------------------------
// Rows against the dialog

/// The label of the result line that prints each column, up to its "=".
const std::map<std::string, std::string> LABELS = {
    {"cpgin", "Specific heat of the inlet wet flue gas  ="},
    {"amgin", "Molar mass     \"  \"    \"    \"    \"   \"   ="},
    {"rhogin", "Density        \"  \"    \"    \"    \"   \"   ="},
    {"amgout", "Molar mass of the outgoing wet flue gas  ="},
    {"ywout", "H2O        in  \"      \"     \"    \"   \"   ="},
    {"rhogout", "Density    of  \"      \"     \"    \"   \"   ="},
    {"twb", "Wet bulb temperature  \"     \"    \"   \"   ="},
    {"tdew", "Dew point             \"     \"    \"   \"   ="},
    {"rhum", "Relative humidity     \"     \"    \"   \"   ="},
    {"tsfin", "Final droplet surface temperature        ="},
    {"frecir_used", "Fraction recirculated reactor powder     ="},
    {"utw", "u(tw)                                    ="},
    {"u0", "u(t=0)                                   ="},
    {"rhoin", "Slurry density      (inlet  lime slurry) ="},
    {"lime_in", "Weight-% lime          \"      \"     \"    ="},
    {"lime_inert_in", "Weight-% lime+inert    \"      \"     \"    ="},
    {"H", "Correction factor  H                     ="},
    {"Y_nonhyg", "Non-hygroscopic    Y                     ="},
    {"y_shrink", "Shrinking factor   y                     ="},
    {"F", "Correction factor  F                     ="},
    {"xdiff", "SO2-diffusion limited conversion         ="},
    {"xdiff_nonhyg", " \"     \"  (non-hygroscopic) conversion   ="},
    {"B", "B                                        ="},
    {"Teta", "Teta                                     ="},
    {"tdry", "Drying time                              ="},
    {"G", "G                                        ="},
    {"xtot", "Total conversion of the SDA-reactor      ="},
    {"sr_reactor_inlet", "Stoichiometric ratio (Ca reactor/S inlet)="},
    {"sr_reactor_conv", "Stoichiometric ratio (Ca reactor/S conv) ="},
    {"sr_total_conv", "Stoichiometric ratio (Ca total  /S conv) ="},
    {"rhore", "Slurry density     (reactor lime slurry) ="},
    {"lime_reactor", "Weight-% lime            \"    \"     \"    ="},
    {"lime_prod_reactor", "Weight-% lime+prod       \"    \"     \"    ="},
    {"lime_prod_inert_reactor", "Weight-% lime+prod+inert \"    \"     \"    ="},
};

/// The result lines of a dialog transcript: label up to its "=" (42 characters) -> the F10.3
/// field. A result line may follow a prompt on the same output line, since answers are not echoed.
std::map<std::string, std::string> printed(const std::string &transcript) {
  std::map<std::string, std::string> lines;
  std::istringstream in(transcript);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find("=  ");
    if (eq != std::string::npos && eq >= 41 && line.size() >= eq + 13)
      lines[line.substr(eq - 41, 42)] = line.substr(eq + 3, 10);
  }
  return lines;
}

/// The answers a user types into the dialog for the inputs `v` (option name -> the text given to
/// kalvo-sweep); an input not given is answered with a lone comma, which keeps the shown default.
std::string typed(const std::map<std::string, std::string> &v) {
  auto get = [&v](const std::string &name) { return (v.count(name) ? v.at(name) : std::string(",")) + "\n"; };
  std::string t = get("tgin") + get("tgout");
  const char *physical[] = {"rhow", "rhopr", "ampr",  "rhoabs", "wcaoh2", "amgas", "cpgas",
                            "diff", "xnu",   "ratek", "ptot",   "xkfilm", "hevap"};
  bool any = false;
  for (const char *p : physical)
    any = any || v.count(p) != 0;
  t += any ? "n\n" : "\n";
  if (any)
    for (const char *p : physical)
      t += get(p);
  if (v.count("curve")) {
    t += v.at("curve") + "\n" + get("tsfin");
    t += v.count("meth") || v.count("nsub") ? "x\n" + get("meth") + get("nsub") : "\n";
  } else {
    t += "\n";
  }
  return t + get("h2o") + get("so2") + get("sr") + get("frecir") + get("diam") + get("bsorb") + "\n";
}

/// Runs the sweep `args` and, for every row, the dialog with the same answers; every printed
/// quantity must show the same F10.3 field, and the quantities the dialog does not print must be
/// empty in the row. Returns the rows.
std::vector<Row> expectRowsEqualDialog(const Args &args) {
  std::map<std::string, std::string> fixed;
  for (size_t i = 0; i + 1 < args.size(); i += 2)
    if (args[i] != "--vary" && args[i] != "--approach")
      fixed[args[i].substr(2)] = args[i + 1];
  const std::vector<Row> rows = table(sweepCsv(args));
  EXPECT_FALSE(rows.empty());
  for (const Row &row : rows) {
    std::map<std::string, std::string> answers = fixed;
    for (const Input &in : inputs())
      if (row.count(std::string(in.name)) && in.kind != Input::Approach)
        answers[std::string(in.name)] = row.at(std::string(in.name));
    const std::string dialog = typed(answers);
    SCOPED_TRACE(dialog);
    std::istringstream in(dialog);
    std::ostringstream out, err;
    EXPECT_EQ(MAIN(in, out, err), 0) << err.str();
    const std::map<std::string, std::string> lines = printed(out.str());
    const bool below = out.str().find("below dew point") != std::string::npos;
    const bool unsettled = out.str().find("did not settle") != std::string::npos;
    EXPECT_EQ(row.at("state"), below ? "below_dew_point" : unsettled ? "u0_unsettled" : "ok");
    size_t matched = 0;
    for (const Output &o : outputs()) {
      const std::string name(o.name);
      const std::string &label = LABELS.at(name);
      if (lines.count(label)) {
        ++matched;
        EXPECT_EQ(formatF(number(row.at(name)), 10, 3), lines.at(label)) << name << " = " << row.at(name);
      } else if (below && o.report) {
        EXPECT_EQ(row.at(name), "") << name;
      } else {
        // Printed by the dialog only in some cases; the row shows the value used.
        EXPECT_TRUE(name == "tsfin" || name == "frecir_used") << name << " is not printed by the dialog";
      }
    }
    // Every result line of the dialog is a column of the row.
    EXPECT_EQ(matched, lines.size());
  }
  return rows;
}

// The common operating point of the README: 150 C inlet gas, 10 vol-% H2O, 1000 vol-ppm SO2,
// 20 % recirculated, 50 micrometre droplets, b = 0.5.
const Args TYPICAL = {"--tgin",   "150", "--h2o",  "10", "--so2",   "1000",
                      "--frecir", "0.2", "--diam", "50", "--bsorb", "0.5"};

Args with(Args a, const Args &more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

class InFixtures : public ::testing::Test {
protected:
  void SetUp() override {
    before_ = fs::current_path();
    fs::current_path(KALVO_FIXTURES); // the curve file five.dat, named as the dialog takes it
  }
  void TearDown() override { fs::current_path(before_); }
  fs::path before_;
};

TEST_F(InFixtures, NonHygroscopicRowsEqualTheDialogAlsoBelowTheDewPoint) {
  // TGOUT 50 lies below the dew point of this gas (about 55 C); 60 and 70 do not.
  const std::vector<Row> rows =
      expectRowsEqualDialog(with(TYPICAL, {"--vary", "tgout=50,60,70", "--vary", "sr=1,1.5"}));
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].at("state"), "below_dew_point");
  EXPECT_NE(rows[0].at("twb"), ""); // the gas lines are printed
  EXPECT_EQ(rows[0].at("xtot"), "");
  // The README's example dialog: TGOUT 70, sr 1.5 gives a total conversion of 48.480 %.
  EXPECT_EQ(formatF(number(rows[5].at("xtot")), 10, 3), "    48.480");
}

TEST_F(InFixtures, RowsWithThePhysicalDataEqualTheDialog) {
  // All physical data answered, a recirculated fraction of 1 that the dialog replaces by 0, and a
  // reactivity of 0, where the conversion balance uses its -1000000 branch.
  expectRowsEqualDialog({"--tgin",   "150",           "--tgout",  "70",        "--rhow",  "1000",
                         "--rhoabs", "2400",          "--wcaoh2", "90",        "--cpgas", "1.1",
                         "--diff",   "2e-5",          "--xnu",    "2.5",       "--ptot",  "100",
                         "--hevap",  "2300",          "--xkfilm", "0.03",      "--h2o",   "10",
                         "--so2",    "1000",          "--frecir", "1",         "--sr",    "1.5",
                         "--vary",   "bsorb=0,0.5,1", "--vary",   "diam=30,80"});
  // The other physical data, each on its own (the rest at the values the prompts show), and one
  // answered only through its axis.
  expectRowsEqualDialog(with(TYPICAL, {"--tgout", "70", "--sr", "1.5", "--rhopr", "2200", "--ampr", "120",
                                       "--amgas", "30", "--vary", "ratek=2,6"}));
  expectRowsEqualDialog(with(TYPICAL, {"--tgout", "70", "--sr", "1.5", "--vary", "ptot=90,110"}));
}

TEST_F(InFixtures, HygroscopicRowsEqualTheDialogForAllThreeRules) {
  expectRowsEqualDialog(with(TYPICAL, {"--tgout", "70", "--curve", "five.dat", "--tsfin", "65", "--nsub",
                                       "40", "--vary", "meth=1,2,3", "--vary", "sr=1.2,2"}));
  // A surface temperature above TGOUT is lowered, and then the dialog prints it.
  expectRowsEqualDialog(
      with(TYPICAL, {"--tgout", "70", "--curve", "five.dat", "--tsfin", "75", "--vary", "sr=1.5"}));
  // The default surface temperature (TGOUT) and the default rule (Winter, 1000 subintervals).
  expectRowsEqualDialog(with(TYPICAL, {"--sr", "1.5", "--curve", "five.dat", "--vary", "tgout=65,80"}));
}

TEST_F(InFixtures, ApproachRowsEqualTheDialogForTheTgoutFound) {
  expectRowsEqualDialog(with(TYPICAL, {"--vary", "approach=8,14,20", "--vary", "sr=1,2"}));
  expectRowsEqualDialog(with(TYPICAL, {"--curve", "five.dat", "--tsfin", "60", "--meth", "1", "--sr", "1.5",
                                       "--vary", "approach=10,15"}));
  // A stoichiometric ratio of 0 (the default) never lets u(t=0) settle; the dialog says so, and
  // the row shows the same state and the numbers of the last pass.
  const std::vector<Row> rows =
      expectRowsEqualDialog(with(TYPICAL, {"--curve", "five.dat", "--tsfin", "60", "--approach", "10"}));
  EXPECT_EQ(rows.at(0).at("state"), "u0_unsettled");
}

// ---------------------------------------------------------------------------------------------
// The approach to saturation

TEST(SweepApproach, FindsTheTgoutOfEachApproachAndRemovalFallsWithIt) {
  const std::vector<Row> rows =
      table(sweepCsv(with(TYPICAL, {"--vary", "approach=8:20:13", "--vary", "sr=1.0,1.5,2.0"})));
  ASSERT_EQ(rows.size(), 39u);
  for (size_t k = 0; k < rows.size(); ++k) {
    const Row &r = rows[k];
    SCOPED_TRACE(k);
    ASSERT_EQ(r.at("state"), "ok");
    const float approach = number(r.at("approach")), tgout = number(r.at("tgout")), twb = number(r.at("twb"));
    // The search ends when its bracket on TGOUT is narrower than 1.0E-4 C, and the wet-bulb search
    // inside it ends at 1.0E-4 C as well: together at most 2.0E-4 C, with rounding 3.0E-4 C.
    EXPECT_NEAR(tgout - twb, approach, 3.0E-4f);
    // Dew point <= wet bulb <= outgoing temperature for an unsaturated outgoing gas.
    EXPECT_LE(number(r.at("tdew")), twb);
    EXPECT_LT(twb, tgout);
    if (k % 13 != 0) { // along one curve: a larger approach is a hotter outlet and less removal
      EXPECT_GT(tgout, number(rows[k - 1].at("tgout")));
      EXPECT_LT(number(r.at("xtot")), number(rows[k - 1].at("xtot")));
    }
    if (k >= 13) { // at one approach: more lime removes more SO2, at the same TGOUT
      EXPECT_GT(number(r.at("xtot")), number(rows[k - 13].at("xtot")));
      EXPECT_EQ(r.at("tgout"), rows[k - 13].at("tgout"));
    }
  }
}

TEST(SweepApproach, AnApproachBeyondTheInletGasIsARowThatSaysSo) {
  // The inlet gas at 150 C with 10 vol-% H2O has a wet bulb near 55 C (the README's dialog prints
  // 55.082 C for the gas cooled to 70 C, and adiabatic cooling keeps the wet bulb): an approach of
  // 50 C is reachable, one of 100 C is not, since at most 150 - 55 = 95 C.
  const std::vector<Row> rows = table(sweepCsv(with(TYPICAL, {"--sr", "1.5", "--vary", "approach=50,100"})));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("state"), "ok");
  EXPECT_NEAR(number(rows[0].at("tgout")) - number(rows[0].at("twb")), 50.0f, 3.0E-4f);
  EXPECT_EQ(rows[1].at("state"), "approach_unreachable");
  EXPECT_EQ(rows[1].at("approach"), "100");
  for (const auto &[name, field] : rows[1]) {
    if (name != "state" && name != "approach") {
      EXPECT_EQ(field, "") << name;
    }
  }
}

TEST(SweepApproach, AFixedApproachGivesItsTgoutForEveryRow) {
  const std::vector<Row> rows = table(sweepCsv(with(TYPICAL, {"--approach", "12", "--vary", "sr=1,2"})));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("tgout"), rows[1].at("tgout"));
  EXPECT_NEAR(number(rows[0].at("tgout")) - number(rows[0].at("twb")), 12.0f, 3.0E-4f);
}

// ---------------------------------------------------------------------------------------------
// Progress

TEST(SweepProgress, ShowsOneLineOnlyOnceTheSweepIsSlowAndClearsIt) {
  double now = 0.0;
  auto clock = [&now] { return now; };
  {
    std::ostringstream out;
    Progress p(out, 10, false, clock, 0.5, 0.1);
    now = 5.0;
    p.update(5);
    p.finish();
    EXPECT_EQ(out.str(), ""); // not a terminal
  }
  std::ostringstream out;
  now = 0.0;
  Progress p(out, 10, true, clock, 0.5, 0.1);
  now = 0.2;
  p.update(1);
  EXPECT_EQ(out.str(), ""); // a short sweep shows nothing
  now = 0.6;
  p.update(5);
  EXPECT_EQ(out.str(), "\rkalvo-sweep: 5 of 10 points (50 %)");
  now = 0.65;
  p.update(6); // within 0.1 s of the last line
  EXPECT_EQ(out.str(), "\rkalvo-sweep: 5 of 10 points (50 %)");
  now = 0.8;
  p.update(10);
  p.finish();
  const std::string line = "kalvo-sweep: 10 of 10 points (100 %)";
  EXPECT_EQ(out.str(),
            "\rkalvo-sweep: 5 of 10 points (50 %)\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
}

// ---------------------------------------------------------------------------------------------
// The chart script

TEST(SweepChart, ScriptDrawsOneLabelledCurvePerValueOfTheSecondAxis) {
  Options opt;
  std::string why;
  ASSERT_EQ(
      parseOptions(with(TYPICAL, {"--vary", "approach=8,9,10", "--vary", "sr=1,1.5", "--plot", "it's.svg"}),
                   opt, why),
      Action::Sweep);
  ChartData d;
  d.x = {8, 9, 10};
  d.curveValues = {1.0f, 1.5f};
  d.y = {{40.5f, std::nanf(""), 39.0f}, {55.25f, 54.0f, 53.0f}};
  std::string script;
  ASSERT_TRUE(chartScript(opt, d, false, script, why)) << why;
  EXPECT_NE(script.find("set terminal svg"), std::string::npos);
  EXPECT_NE(script.find("set xlabel 'Approach to saturation TGOUT - TWB [C]'"), std::string::npos);
  EXPECT_NE(script.find("set ylabel 'Total conversion of the SDA-reactor [%]'"), std::string::npos);
  EXPECT_NE(script.find("title 'Stoichiometric ratio, Ca total / inlet S [-]'"), std::string::npos);
  EXPECT_NE(script.find("$C0 << EOD\n8 40.5\n\n10 39\nEOD\n"), std::string::npos); // a gap for NaN
  EXPECT_NE(script.find("$C1 << EOD\n8 55.25\n9 54\n10 53\nEOD\n"), std::string::npos);
  EXPECT_NE(script.find("title 'sr = 1'"), std::string::npos);
  EXPECT_NE(script.find("title 'sr = 1.5'"), std::string::npos);
  EXPECT_EQ(script.find("it's"), std::string::npos); // the file name never reaches gnuplot
  ASSERT_TRUE(chartScript(opt, d, true, script, why));
  EXPECT_NE(script.find("set terminal pngcairo"), std::string::npos);
  d.y = {{std::nanf(""), std::nanf(""), std::nanf("")}, {std::nanf(""), std::nanf(""), std::nanf("")}};
  EXPECT_FALSE(chartScript(opt, d, false, script, why));
  EXPECT_NE(why.find("no point"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Accuracy of the water correlations beside IAPWS values (the table of the README)

TEST(SteamTableAccuracy, SaturationPressureAndHeatOfEvaporationDeviateAsTheReadmeStates) {
  struct Row {
    float T;            // C
    double psat;        // IAPWS-IF97 saturation pressure [kPa], from its saturation-pressure equation
    double hfg;         // IAPWS-95 heat of evaporation h'' - h' [kJ/kg], as the steam tables list it
    double pmPercent;   // stated deviation of PM, (PM - psat) / psat [%], to 0.01 %
    double hevapStated; // stated deviation of the default HEVAP, HEVAP - hfg [kJ/kg], to 0.1
  };
  const Row rows[] = {
      {20, 2.3392, 2453.5, 0.27, 1.9},  {30, 4.2467, 2429.8, 0.38, 1.0},  {40, 7.3844, 2406.0, 0.37, 0.2},
      {50, 12.351, 2381.9, 0.30, -0.1}, {60, 19.946, 2357.7, 0.19, -0.1}, {70, 31.201, 2333.0, 0.09, 0.4},
      {80, 47.415, 2308.0, -0.01, 0.7}, {90, 70.182, 2282.5, -0.08, 0.6}, {100, 101.42, 2256.4, -0.12, 0.1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.T);
    const double pm = (PM(r.T) - r.psat) / r.psat * 100.0;
    const double hevap = heatOfEvaporation(r.T) - r.hfg;
    // Each deviation is stated rounded to its last digit: it lies within half of that digit.
    EXPECT_NEAR(pm, r.pmPercent, 0.005 + 1e-9);
    EXPECT_NEAR(hevap, r.hevapStated, 0.05 + 1e-9);
  }
}

// ---------------------------------------------------------------------------------------------
// The program itself: exit status, messages, the chart through gnuplot

#ifdef KALVO_SWEEP_EXE

/// A scratch directory, removed at the end.
struct Scratch {
  Scratch() {
    std::string t = (fs::temp_directory_path() / "kalvo-sweep-test-XXXXXX").string();
    dir = ::mkdtemp(t.data());
  }
  ~Scratch() { fs::remove_all(dir); }
  std::vector<std::string> files() const {
    std::vector<std::string> f;
    for (const auto &e : fs::directory_iterator(dir))
      f.push_back(e.path().filename().string());
    std::sort(f.begin(), f.end());
    return f;
  }
  fs::path dir;
};

struct Ran {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Runs kalvo-sweep with `args` in the directory `cwd`, standard streams in files of `io`; with
/// `path` set, PATH is that instead of the test's own.
Ran runProgram(const Args &args, const fs::path &cwd, const fs::path &io, const std::string *path = nullptr) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = (io / "stdout").string(), err = (io / "stderr").string();
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<std::string> argv = {KALVO_SWEEP_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> cargv;
  for (std::string &a : argv)
    cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (!path || std::string(*e).rfind("PATH=", 0) != 0)
      env.push_back(*e);
  if (path)
    env.push_back("PATH=" + *path);
  std::vector<char *> cenv;
  for (std::string &e : env)
    cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_t pid = 0;
  Ran r;
  if (posix_spawn(&pid, KALVO_SWEEP_EXE, &fa, nullptr, cargv.data(), cenv.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(out);
  r.err = slurp(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

bool oneLine(const std::string &text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

bool gnuplotInstalled() {
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string d;
  while (std::getline(dirs, d, ':'))
    if (!d.empty() && ::access((fs::path(d) / "gnuplot").c_str(), X_OK) == 0)
      return true;
  return false;
}

// Without gnuplot the chart tests skip, unless the build requires them (KALVO_REQUIRE_GNUPLOT, as in
// CI): there a missing gnuplot is a failure.
#ifdef KALVO_REQUIRE_GNUPLOT
#define NO_GNUPLOT FAIL() << "gnuplot is not installed, and this build requires the chart tests"
#else
#define NO_GNUPLOT GTEST_SKIP() << "gnuplot is not installed"
#endif

// The README's design study: removal against the approach for three stoichiometric ratios.
Args readmeStudy(const std::string &chart) {
  return with(TYPICAL, {"--vary", "approach=8:20:13", "--vary", "sr=1.0,1.5,2.0", "--plot", chart});
}

TEST(SweepProgram, HelpVersionAndBadCommandLines) {
  Scratch s;
  Ran r = runProgram({"--help"}, s.dir, s.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: kalvo-sweep", 0), 0u);
  EXPECT_EQ(r.err, "");
  r = runProgram({"--version"}, s.dir, s.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kalvo-sweep (KALVO) 1.0\n");
  for (const Args &bad : std::vector<Args>{{"--bogus"}, {"--tgin", "12x"}, {"--vary", "sr=1:2"}, {"stray"}}) {
    r = runProgram(bad, s.dir, s.dir);
    EXPECT_EQ(r.status, 2) << bad[0];
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_EQ(r.err.rfind("kalvo-sweep: ", 0), 0u) << r.err;
  }
  // A curve file that does not exist: named in one line, exit status 1, no row.
  r = runProgram({"--curve", "missing.dat", "--tgin", "150", "--tgout", "70"}, s.dir, s.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(oneLine(r.err)) << r.err;
  EXPECT_NE(r.err.find("missing.dat"), std::string::npos);
  EXPECT_TRUE(s.files().empty()); // the curve file is only read, never created
}

TEST(SweepProgram, DrawsTheReadmeChartAsSvgAndPng) {
  if (!gnuplotInstalled())
    NO_GNUPLOT;
  Scratch s;
  Ran r = runProgram(readmeStudy("removal.svg"), s.dir, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(table(r.out).size(), 39u);
  const std::string svg = slurp(s.dir / "removal.svg");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("Approach to saturation TGOUT - TWB [C]"), std::string::npos);
  EXPECT_NE(svg.find("Total conversion of the SDA-reactor [%]"), std::string::npos);
  for (const char *curve : {"sr = 1<", "sr = 1.5<", "sr = 2<"})
    EXPECT_NE(svg.find(curve), std::string::npos) << curve;
  r = runProgram(readmeStudy("removal.PNG"), s.dir, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s.dir / "removal.PNG").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(s.files(), (std::vector<std::string>{"removal.PNG", "removal.svg"})); // no temporary left
}

TEST(SweepProgram, AFileNameWithQuotesAndBackquotesIsOnlyAName) {
  if (!gnuplotInstalled())
    NO_GNUPLOT;
  Scratch s;
  const std::string name = "it's `touch pwned` \"$(touch pwned)\"; system('touch pwned').svg";
  const Ran r = runProgram(readmeStudy(name), s.dir, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.files(), (std::vector<std::string>{name})); // written under that name; nothing ran
}

TEST(SweepProgram, WithoutGnuplotTheCsvIsCompleteAndOneLineSaysSo) {
  Scratch s;
  const std::string nothing = s.dir.string(); // a PATH that holds no gnuplot
  const Ran r = runProgram(readmeStudy("removal.svg"), s.dir, s.dir, &nothing);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(oneLine(r.err)) << r.err;
  EXPECT_NE(r.err.find("gnuplot"), std::string::npos);
  EXPECT_EQ(table(r.out).size(), 39u);
  EXPECT_TRUE(s.files().empty());
}

TEST(SweepProgram, AFailingGnuplotLeavesNoFileAndSaysWhy) {
  Scratch s, bin;
  // A gnuplot that reads its script, draws half a picture, complains and ends with status 3.
  const fs::path fake = bin.dir / "gnuplot";
  std::ofstream(fake) << "#!/bin/sh\nwhile IFS= read -r line; do :; done\nprintf '<svg half'\n"
                         "echo '         line 3: boom' >&2\nexit 3\n";
  fs::permissions(fake, fs::perms::owner_all);
  std::ofstream(s.dir / "removal.svg") << "the chart of yesterday";
  const std::string path = bin.dir.string();
  const Ran r = runProgram(readmeStudy("removal.svg"), s.dir, s.dir, &path);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(oneLine(r.err)) << r.err;
  EXPECT_NE(r.err.find("gnuplot failed (exit status 3): line 3: boom"), std::string::npos) << r.err;
  EXPECT_EQ(table(r.out).size(), 39u);
  EXPECT_EQ(s.files(), std::vector<std::string>{"removal.svg"});     // no temporary left
  EXPECT_EQ(slurp(s.dir / "removal.svg"), "the chart of yesterday"); // and the old chart untouched
}

#endif

} // namespace
} // namespace kalvo::sweep
