// The design-study program kalvo-sweep: its command line, its axes, that each CSV row equals what
// the dialog prints for the same answers, the approach-to-saturation search, the progress line,
// the chart through gnuplot, and the accuracy of the water correlations beside IAPWS values.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "chart/study.h"
#include "chart/uncertainty.h"
#include "driver/run.h"
#include "props/water_steam.h"
#include "support.h"
#include "sweep/options.h"
#include "sweep/plot.h"
#include "sweep/progress.h"
#include "sweep/sweep.h"
#include "sweep/uncertainty.h"
#include "text/format.h"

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
std::string sweepCsv(const Args &args, unsigned jobs = 1) {
  Options opt;
  std::string why;
  EXPECT_EQ(parseOptions(args, opt, why), Action::Sweep) << why;
  opt.request.jobs = jobs;
  Sweep s(opt);
  EXPECT_EQ(s.prepare(why), Prepared::Ok) << why;
  std::ostringstream csv;
  if (why.empty())
    runSweep(s, csv, nullptr, nullptr);
  return csv.str();
}

/// The reason the command line, or the study it describes, is refused; "" when it is accepted.
std::string refusal(const Args &args) {
  Options opt;
  std::string why;
  if (parseOptions(args, opt, why) == Action::Error)
    return why;
  Sweep s(opt);
  if (s.prepare(why) != Prepared::Ok)
    return why;
  return "";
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
  Inputs base = opt.request.base();
  // The physical data default to the values the dialog's prompts show; the answers the dialog
  // always asks have no default.
  EXPECT_FALSE(base.inlet_temperature.has_value());
  EXPECT_FALSE(base.physical_data_asked);
  EXPECT_EQ(base.water_density, 980.0f);
  EXPECT_EQ(base.lime_percent, 94.0f);
  EXPECT_EQ(base.integration_method, IntegrationMethod::winter);
  EXPECT_EQ(base.subintervals, 1000);
  EXPECT_FALSE(base.surface_temperature.has_value());
  EXPECT_TRUE(opt.request.vary.empty());

  ASSERT_EQ(parseOptions({"--tgin", "150", "--tgout=-5", "--rhow", "1e3", "--so2", "1.5D3", "--curve",
                          "f.dat", "--meth", "1", "--nsub", "40", "--tsfin", "65", "--hevap", "2300"},
                         opt, why),
            Action::Sweep)
      << why;
  base = opt.request.base();
  EXPECT_EQ(base.inlet_temperature.value_or(0), 150.0f);
  EXPECT_EQ(base.outlet_temperature.value_or(0), -5.0f); // a value may begin with a minus sign
  EXPECT_TRUE(base.physical_data_asked);
  EXPECT_EQ(base.water_density, 1000.0f);
  EXPECT_EQ(base.so2.value_or(0), 1500.0f); // the dialog's D exponent
  EXPECT_EQ(opt.request.curve_file, "f.dat");
  EXPECT_EQ(base.integration_method, IntegrationMethod::simpson);
  EXPECT_EQ(base.subintervals, 40);
  EXPECT_EQ(base.surface_temperature.value_or(0), 65.0f);
  EXPECT_EQ(base.heat_of_evaporation.value_or(0), 2300.0f);
  EXPECT_EQ(parseOptions({"--tgin", "1", "--help"}, opt, why), Action::Help);
  EXPECT_EQ(parseOptions({"--version"}, opt, why), Action::Version);
}

TEST(SweepOptions, RefusesBadCommandLinesWithOneClearLine) {
  const std::string many = "1:2:" + std::to_string(max_axis_values);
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
      {{"--curve", "f", "--meth", "4"},
       "option '--meth': '4': integration rule 4 is not a whole number from 1 to 3"},
      {{"--curve", "f", "--meth", "2.5"}, "not a whole number"},
      {{"--curve", "f", "--nsub", "0"}, "subintervals 0 is not a whole number from 1 to 100000000"},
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
      {{"--vary", "sr=" + many, "--vary", "h2o=" + many}, "more than 10000000 points"},
      {{"--curve", "f", "--vary", "meth=1:3:4"}, "not a whole number"},
      {{"--vary", "approach=0,5"}, "must be above 0 C"},
      {{"--approach", "-2"}, "must be above 0 C"},
      {{"--approach", "10", "--tgout", "70"}, "tgout cannot be given with approach"},
      {{"--vary", "approach=8,9", "--vary", "tgout=60,70"}, "tgout cannot be given with approach"},
      {{"--vary", "sr=1,2", "--plot", "chart.eps"}, "must end in .svg, .png or .pdf"},
      {{"--vary", "sr=1,2", "--plot", ".svg"}, "must end in .svg, .png or .pdf"},
      {{"--vary", "sr=1,2", "--plot", "charts/.PDF"}, "must end in .svg, .png or .pdf"},
      {{"--vary", "sr=1,2", "--plot", "a\nb.svg"}, "'a\\x0Ab.svg' holds a control character"},
      {{"--plot", "chart.svg"}, "needs at least one --vary axis"},
      {{"--curve", "a\tb"}, "without control characters"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.says);
    const std::string why = refusal(b.args);
    EXPECT_NE(why.find(b.says), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

// Every option the help text names is read as an option, and only the options that add to a list
// may be given twice: an option left out of the parser's list would be refused as unknown while
// --help offers it.
TEST(SweepOptions, EveryOptionOfTheHelpIsKnownAndOnlyListsRepeat) {
  const std::string help = usage();
  const std::set<std::string> lists = {"vary", "fit", "sensitivity", "uncertain", "map", "steady", "where",
                                       "price", "free", "limit"};
  const std::set<std::string> flags = {"decimal-comma"}; // no value on the command line
  std::set<std::string> named;
  for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < help.size() &&
           (std::islower(static_cast<unsigned char>(help[end])) != 0 || help[end] == '-' ||
            help[end] == '_' || std::isdigit(static_cast<unsigned char>(help[end])) != 0))
      ++end;
    if (end > at + 2 && (at == 0 || help[at - 1] != '-'))
      named.insert(help.substr(at + 2, end - at - 2));
  }
  named.erase("help");
  named.erase("version");
  ASSERT_GT(named.size(), 40u); // the inputs and the other options
  for (const char *name : {"inputs", "spray", "confidence", "uncertain-from", "fit-out", "samples-out",
                           "map-file", "decimal-comma"})
    EXPECT_EQ(named.count(name), 1u) << name;
  for (const std::string &name : named) {
    SCOPED_TRACE(name);
    auto why = [](const Args &args) {
      Options opt;
      std::string reason;
      return parseOptions(args, opt, reason) == Action::Error ? reason : std::string();
    };
    const Args one = flags.count(name) != 0 ? Args{"--" + name} : Args{"--" + name, "x"};
    const std::string once = why(one);
    EXPECT_EQ(once.find("unknown option"), std::string::npos) << once;
    Args two = one;
    two.insert(two.end(), one.begin(), one.end());
    const std::string twice = why(two);
    EXPECT_EQ(twice.find("is given twice") != std::string::npos, lists.count(name) == 0) << twice;
  }
}

TEST(SweepAxes, RangesAndListsGiveTheirValuesInOrder) {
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
  for (const Case &c : cases)
    EXPECT_EQ(readAxis("sr", c.axisText).values, c.want) << c.axisText;
  const std::vector<float> v = readAxis("tgout", "60:90:31").values;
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
    {"gas_in_specific_heat", "Specific heat of the inlet wet flue gas  ="},
    {"gas_in_molar_mass", "Molar mass     \"  \"    \"    \"    \"   \"   ="},
    {"gas_in_density", "Density        \"  \"    \"    \"    \"   \"   ="},
    {"gas_out_molar_mass", "Molar mass of the outgoing wet flue gas  ="},
    {"gas_out_h2o", "H2O        in  \"      \"     \"    \"   \"   ="},
    {"gas_out_density", "Density    of  \"      \"     \"    \"   \"   ="},
    {"wet_bulb_temperature", "Wet bulb temperature  \"     \"    \"   \"   ="},
    {"dew_point", "Dew point             \"     \"    \"   \"   ="},
    {"relative_humidity", "Relative humidity     \"     \"    \"   \"   ="},
    {"surface_temperature", "Final droplet surface temperature        ="},
    {"frecir_used", "Fraction recirculated reactor powder     ="},
    {"final_moisture", "u(tw)                                    ="},
    {"initial_moisture", "u(t=0)                                   ="},
    {"inlet_slurry_density", "Slurry density      (inlet  lime slurry) ="},
    {"inlet_slurry_lime", "Weight-% lime          \"      \"     \"    ="},
    {"inlet_slurry_solids", "Weight-% lime+inert    \"      \"     \"    ="},
    {"correction_h", "Correction factor  H                     ="},
    {"y_nonhygroscopic", "Non-hygroscopic    Y                     ="},
    {"shrinking_factor", "Shrinking factor   y                     ="},
    {"correction_f", "Correction factor  F                     ="},
    {"diffusion_limited_conversion", "SO2-diffusion limited conversion         ="},
    {"diffusion_limited_conversion_nonhygroscopic", " \"     \"  (non-hygroscopic) conversion   ="},
    {"parameter_b", "B                                        ="},
    {"teta", "Teta                                     ="},
    {"drying_time", "Drying time                              ="},
    {"dissolution_factor", "G                                        ="},
    {"so2_removal", "Total conversion of the SDA-reactor      ="},
    {"sr_reactor_inlet", "Stoichiometric ratio (Ca reactor/S inlet)="},
    {"sr_reactor_converted", "Stoichiometric ratio (Ca reactor/S conv) ="},
    {"sr_total_converted", "Stoichiometric ratio (Ca total  /S conv) ="},
    {"reactor_slurry_density", "Slurry density     (reactor lime slurry) ="},
    {"reactor_slurry_lime", "Weight-% lime            \"    \"     \"    ="},
    {"reactor_slurry_lime_product", "Weight-% lime+prod       \"    \"     \"    ="},
    {"reactor_slurry_solids", "Weight-% lime+prod+inert \"    \"     \"    ="},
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
  std::vector<std::string> varied; // the answers a row gives: the varied inputs, and tgout as found
  for (size_t i = 0; i + 1 < args.size(); i += 2)
    if (args[i] == "--vary")
      varied.push_back(args[i + 1].substr(0, args[i + 1].find('=')));
    else if (args[i] == "--approach")
      varied.push_back("approach");
    else
      fixed[args[i].substr(2)] = args[i + 1];
  const std::vector<Row> rows = table(sweepCsv(args));
  EXPECT_FALSE(rows.empty());
  for (const Row &row : rows) {
    std::map<std::string, std::string> answers = fixed;
    for (const std::string &key : varied)
      answers[key == "approach" ? "tgout" : key] = row.at(key == "approach" ? "tgout" : key);
    const std::string dialog = typed(answers);
    SCOPED_TRACE(dialog);
    std::istringstream in(dialog);
    std::ostringstream out, err;
    EXPECT_EQ(MAIN(in, out, err), 0) << err.str();
    const std::map<std::string, std::string> lines = printed(out.str());
    const bool below = out.str().find("below dew point") != std::string::npos;
    const bool unsettled = out.str().find("did not settle") != std::string::npos;
    const bool reset = out.str().find("Fraction recirculated reactor powder     =") != std::string::npos;
    // The state names what the dialog shows: its own lines, and a warning on stderr.
    const std::string &state = row.at("state");
    EXPECT_EQ(state.find("below_dew_point") != std::string::npos, below) << state;
    EXPECT_EQ(state.find("u0_unsettled") != std::string::npos, unsettled) << state;
    EXPECT_EQ(state.find("recirculation_reset") != std::string::npos, reset) << state;
    EXPECT_EQ(state.find("root_search_failed") != std::string::npos,
              err.str().find("warning: the search") != std::string::npos)
        << state << "; " << err.str();
    EXPECT_EQ(state.find("curve_not_rising") != std::string::npos,
              err.str().find("warning: data file") != std::string::npos)
        << state << "; " << err.str();
    EXPECT_EQ(state == "ok", !below && !unsettled && !reset && err.str().empty()) << state;
    size_t matched = 0;
    for (const QuantityInfo &o : quantities()) {
      if (o.part != PointPart::core)
        continue; // the dialog has no flue-gas flow, no O2, no filter, no vessel and no spray
      const std::string name(o.key);
      const std::string &label = LABELS.at(name);
      if (lines.count(label)) {
        ++matched;
        if (row.at(name).empty()) {
          // Not a finite number, or computed from one that is not: the dialog prints NaN or Infinity
          // on a line of its report.
          EXPECT_NE(state.find("not_finite"), std::string::npos) << name << ": " << state;
          EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto &l) {
            return l.second.find_first_of("NI") != std::string::npos;
          })) << name;
        } else {
          EXPECT_EQ(formatF(number(row.at(name)), 10, 3), lines.at(label)) << name << " = " << row.at(name);
        }
      } else if (below && o.step != Step::gas) {
        EXPECT_EQ(row.at(name), "") << name;
      } else {
        // Printed by the dialog only in some cases; the row shows the value used.
        EXPECT_TRUE(name == "surface_temperature" || name == "frecir_used")
            << name << " is not printed by the dialog";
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
  EXPECT_NE(rows[0].at("wet_bulb_temperature"), ""); // the gas lines are printed
  EXPECT_EQ(rows[0].at("so2_removal"), "");
  // The README's example dialog: TGOUT 70, sr 1.5 gives a total conversion of 48.480 %.
  EXPECT_EQ(formatF(number(rows[5].at("so2_removal")), 10, 3), "    48.480");
}

TEST_F(InFixtures, RowsWithThePhysicalDataEqualTheDialog) {
  // All physical data answered, a recirculated fraction of 1 that the dialog replaces by 0, and a
  // reactivity close to 0 (0 itself, where the conversion balance has its -1000000 branch, is no
  // physical reactivity: b lies above 0, and the study refuses it).
  expectRowsEqualDialog(
      {"--tgin",   "150",       "--tgout",  "70",   "--rhow",   "1000", "--rhoabs", "2400",
       "--wcaoh2", "90",        "--cpgas",  "1.1",  "--diff",   "2e-5", "--xnu",    "2.5",
       "--ptot",   "100",       "--hevap",  "2300", "--xkfilm", "0.03", "--h2o",    "10",
       "--so2",    "1000",      "--frecir", "1",    "--sr",     "1.5",  "--vary",   "bsorb=1e-3,0.5,1",
       "--vary",   "diam=30,80"});
  // The other physical data, each on its own (the rest at the values the prompts show), and one
  // answered only through its axis.
  expectRowsEqualDialog(with(
      TYPICAL, {"--tgout", "70", "--sr", "1.5", "--rhopr", "2200", "--amgas", "30", "--vary", "ratek=2,6"}));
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

TEST_F(InFixtures, ACurveWhoseHumidityFallsShowsInTheStateOfEveryRow) {
  // fall.dat: the five-point curve with its third relative humidity below the second. Every row
  // computed with it says so, below the dew point (50 C) too, as the dialog warns of it on reading.
  const std::vector<Row> rows = expectRowsEqualDialog(
      with(TYPICAL, {"--sr", "1.5", "--curve", "fall.dat", "--tsfin", "65", "--vary", "tgout=50,70"}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("state"), "below_dew_point;curve_not_rising");
  EXPECT_EQ(rows[1].at("state"), "curve_not_rising");
  EXPECT_NE(rows[1].at("so2_removal"), "");
}

TEST_F(InFixtures, ApproachRowsEqualTheDialogForTheTgoutFound) {
  expectRowsEqualDialog(with(TYPICAL, {"--vary", "approach=8,14,20", "--vary", "sr=1,2"}));
  expectRowsEqualDialog(with(TYPICAL, {"--curve", "five.dat", "--tsfin", "60", "--meth", "1", "--sr", "1.5",
                                       "--vary", "approach=10,15"}));
  // A stoichiometric ratio of 0 never lets u(t=0) settle; the dialog says so, and
  // the row shows the same state and the numbers of the last pass.
  const std::vector<Row> rows = expectRowsEqualDialog(
      with(TYPICAL, {"--curve", "five.dat", "--tsfin", "60", "--sr", "0", "--approach", "10"}));
  EXPECT_NE(rows.at(0).at("state").find("u0_unsettled"), std::string::npos);
}

TEST_F(InFixtures, ACopiedSweepOwnsWhatItUses) {
  // A copy of a prepared sweep once pointed at the original's curve; used after the original was
  // gone, it read freed memory. The copy now shares the curve it computes with.
  Options opt;
  std::string why;
  ASSERT_EQ(parseOptions(with(TYPICAL, {"--tgout", "70", "--sr", "1.5", "--curve", "five.dat", "--tsfin",
                                        "65", "--vary", "nsub=40,80"}),
                         opt, why),
            Action::Sweep);
  auto original = std::make_unique<Sweep>(opt);
  ASSERT_EQ(original->prepare(why), Prepared::Ok) << why;
  std::ostringstream before;
  runSweep(*original, before, nullptr, nullptr);
  const Sweep copy = *original;
  original.reset();
  std::ostringstream after;
  runSweep(copy, after, nullptr, nullptr);
  EXPECT_EQ(after.str(), before.str());
}

TEST_F(InFixtures, ASearchThatEndsAtItsBracketIsNotOk) {
  // The surface temperature below the wet bulb (55.08 C): the search for u(tw) finds no sign
  // change and returns the lower end of its bracket, 1E-7 (0.94E-7 per kg absorbent).
  const std::vector<Row> rows = table(sweepCsv(
      with(TYPICAL, {"--tgout", "70", "--sr", "1.5", "--curve", "five.dat", "--vary", "tsfin=55,55.1,65"})));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("state"), "root_search_failed");
  EXPECT_EQ(rows[1].at("state"), "root_search_failed");
  EXPECT_EQ(rows[0].at("final_moisture"), "0.000000094");
  EXPECT_EQ(rows[2].at("state"), "ok");
}

// ---------------------------------------------------------------------------------------------
// What a row says: every input, the state, plain numbers

TEST(SweepColumns, EveryInputHasItsFixedColumnWithTheValueUsed) {
  // Two sweeps with different axes have the same header: the columns do not move with the axes.
  const std::string a = sweepCsv(with(TYPICAL, {"--tgout", "70", "--vary", "sr=1,2"}));
  const std::string b = sweepCsv(with(TYPICAL, {"--sr", "1.5", "--vary", "approach=10,12"}));
  ASSERT_EQ(a.substr(0, a.find('\n')), b.substr(0, b.find('\n')));
  const std::string header = a.substr(0, a.find('\n'));
  EXPECT_EQ(header.rfind("tgin [C],tgout [C],rhow [kg/m3],", 0), 0u) << header;
  EXPECT_NE(header.find(",approach [C],curve [file],state,gas_in_specific_heat [kJ/kg/C],"),
            std::string::npos);
  EXPECT_NE(header.find(",so2_removal [%],"), std::string::npos);
  EXPECT_NE(header.find(",drying_time [s],"), std::string::npos);
  const std::vector<Row> rows = table(a);
  ASSERT_EQ(rows.size(), 2u);
  const Row &r = rows[0];
  EXPECT_EQ(r.at("tgin"), "150");
  EXPECT_EQ(r.at("sr"), "1");
  EXPECT_EQ(r.at("rhow"), "980"); // the physical data at their defaults
  EXPECT_EQ(r.at("ptot"), "101.3");
  // Derived defaults as they were found: (0.007 * 70 + 2.43) E-5 kW/(m K) = 0.0292 W/(m K), and
  // the heat of evaporation at 70 C (2333.4 kJ/kg, to 0.1 kJ/kg, as the manual's table states).
  EXPECT_NEAR(number(r.at("xkfilm")), 0.0292f, 1e-6f);
  EXPECT_NEAR(number(r.at("hevap")), 2333.4f, 0.05f);
  // The approach as TGOUT - TWB: 70 - 55.082 C.
  EXPECT_NEAR(number(r.at("approach")), 14.918f, 6e-4f);
  // Without a curve the hygroscopic inputs have no value.
  EXPECT_EQ(r.at("tsfin"), "");
  EXPECT_EQ(r.at("meth"), "");
  EXPECT_EQ(r.at("curve"), "");
}

TEST(SweepColumns, NumbersArePlainDecimalsThatReadBackAsTheSameFloat) {
  struct Case {
    float v;
    const char *text;
  } cases[] = {{100000.0f, "100000"},
               {1.5f, "1.5"},
               {9.4e-08f, "0.000000094"},
               {-0.25f, "-0.25"},
               {1.0e-5f, "0.00001"},
               {3.0e7f, "30000000"},
               {0.1f, "0.1"},
               {2.0f / 3.0f, "0.6666667"}};
  // The CSV's numbers are the library's plain decimals (a number that is not finite is an empty
  // field: SweepState.SaysWhenTheFractionIsResetAndWhenANumberIsNotFinite).
  for (const Case &c : cases) {
    std::string line;
    appendDecimal(line, c.v, true);
    EXPECT_EQ(line, c.text);
    EXPECT_EQ(number(line), c.v);
  }
}

TEST(SweepState, SaysWhenTheFractionIsResetAndWhenANumberIsNotFinite) {
  // The recirculated fraction must lie in 0 to below 1: at 1 and 1.5 it is replaced by 0, and
  // removal drops back to that without recirculation.
  const std::vector<Row> rows =
      table(sweepCsv({"--tgin", "150", "--tgout", "70", "--h2o", "10", "--so2", "1000", "--sr", "1.5",
                      "--diam", "50", "--bsorb", "0.5", "--vary", "frecir=0,0.5,0.99,1,1.5"}));
  ASSERT_EQ(rows.size(), 5u);
  // 1 and 1.5 lie outside the fraction's usual (and the model's) range, 0 to below 1, too.
  const char *states[] = {"ok", "ok", "ok", "recirculation_reset;outside_usual_range:frecir",
                          "recirculation_reset;outside_usual_range:frecir"};
  for (size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(rows[k].at("state"), states[k]) << k;
  EXPECT_EQ(rows[3].at("frecir"), "1"); // the value given stays in its column
  EXPECT_EQ(rows[3].at("frecir_used"), "0");
  EXPECT_EQ(rows[3].at("so2_removal"), rows[0].at("so2_removal"));
  // TGIN = TGOUT, which once gave a row with a lime content of x / 0, evaporates nothing: it is
  // refused before anything is computed.
  EXPECT_EQ(refusal(with(TYPICAL, {"--tgout", "150", "--sr", "1.5"})),
            "tgout: outlet gas temperature 150 C is not physical (it must be below the inlet gas "
            "temperature 150 C)");
  // A water density of 1e-38 kg/m3 is physical, if far from usual: the slurry of the drying step
  // divides by it and is not finite. That step's quantities and every later one's, computed from
  // it, are empty; the gas state before it is not.
  const std::vector<Row> thin =
      table(sweepCsv(with(TYPICAL, {"--tgout", "70", "--sr", "1.5", "--rhow", "1e-38"})));
  ASSERT_EQ(thin.size(), 1u);
  EXPECT_EQ(thin[0].at("state"), "not_finite;outside_usual_range:rhow");
  for (const QuantityInfo &q : quantities()) {
    if (q.part == PointPart::core) {
      EXPECT_EQ(thin[0].at(std::string(q.key)).empty(), q.step != Step::gas) << q.key;
    }
  }
}

TEST(SweepRequired, EveryAnswerTheDialogAlwaysAsksMustBeGivenOrVaried) {
  const Args all = with(TYPICAL, {"--tgout", "70", "--sr", "1.5"});
  EXPECT_EQ(refusal(all), "");
  for (const char *key : {"tgin", "tgout", "h2o", "so2", "sr", "frecir", "diam", "bsorb"}) {
    SCOPED_TRACE(key);
    Args without;
    for (size_t i = 0; i + 1 < all.size(); i += 2)
      if (all[i] != std::string("--") + key)
        without.insert(without.end(), {all[i], all[i + 1]});
    const std::string why = refusal(without);
    EXPECT_NE(why.find(std::string("missing input ") + key), std::string::npos) << why;
    // Varied counts as given (each at a value its input can take).
    const std::map<std::string, std::string> value = {{"tgin", "150"}, {"frecir", "0.2"}, {"bsorb", "0.5"}};
    EXPECT_EQ(refusal(with(without,
                           {"--vary", std::string(key) + "=" + (value.count(key) ? value.at(key) : "70")})),
              "");
  }
  EXPECT_EQ(refusal(with(TYPICAL, {"--approach", "12", "--sr", "1.5"})), ""); // approach instead of tgout
}

TEST(SweepJobs, ManyThreadsWriteTheSameBytesAsOne) {
  const std::vector<Args> studies = {
      with(TYPICAL, {"--vary", "tgout=56:90:700", "--vary", "sr=0.5,1,2"}), // some below the dew point
      with(TYPICAL, {"--vary", "approach=5:60:50", "--vary", "sr=1,2"}),
      with(TYPICAL, {"--tgout", "70", "--curve", std::string(KALVO_FIXTURES) + "/five.dat", "--nsub", "50",
                     "--vary", "tsfin=50:69:40", "--vary", "sr=0,1.5"}),
  };
  for (const Args &a : studies) {
    const std::string one = sweepCsv(a, 1);
    EXPECT_EQ(sweepCsv(a, 8), one);
    EXPECT_EQ(sweepCsv(a, 3), one);
  }
}

/// Remembers the text written at each flush.
class FlushLog : public std::stringbuf {
public:
  std::vector<size_t> sizes;

protected:
  int sync() override {
    sizes.push_back(str().size());
    return 0;
  }
};

TEST(SweepStreaming, RowsAreWrittenInOrderAsTheyAreDone) {
  // A sweep of more points than the threads hold at once is written in several pieces, each
  // ending with a whole row, so that an interrupted sweep keeps the rows it finished.
  Options opt;
  std::string why;
  ASSERT_EQ(parseOptions(with(TYPICAL, {"--vary", "tgout=60:90:1000", "--vary", "sr=1,2", "--jobs", "2"}),
                         opt, why),
            Action::Sweep);
  Sweep s(opt);
  ASSERT_EQ(s.prepare(why), Prepared::Ok) << why;
  FlushLog log;
  std::ostream out(&log);
  runSweep(s, out, nullptr, nullptr);
  ASSERT_GE(log.sizes.size(), 3u);
  const std::string text = log.str();
  EXPECT_EQ(log.sizes.front(), text.find('\n') + 1); // the header first, on its own
  size_t rowsBefore = 0;
  for (size_t size : log.sizes) {
    EXPECT_EQ(text[size - 1], '\n');
    const size_t rows =
        static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(size), '\n'));
    EXPECT_GT(rows, rowsBefore);
    rowsBefore = rows;
  }
  EXPECT_EQ(rowsBefore, 2001u);
}

TEST(SweepStreaming, AnOutputThatFailsStopsEveryThread) {
  // A full disk or a closed pipe: the sweep stops at the first block it cannot write, on one
  // thread and on several, and says so; no thread is left waiting.
  for (unsigned jobs : {1u, 4u}) {
    Options opt;
    std::string why;
    ASSERT_EQ(parseOptions(with(TYPICAL, {"--vary", "tgout=60:90:3000", "--sr", "1.5"}), opt, why),
              Action::Sweep);
    opt.request.jobs = jobs;
    Sweep s(opt);
    ASSERT_EQ(s.prepare(why), Prepared::Ok) << why;
    /// Takes the header and a few rows, then fails as a full disk does.
    class FullAfter : public std::streambuf {
    protected:
      std::streamsize xsputn(const char *, std::streamsize n) override {
        taken_ += n;
        return taken_ > 20000 ? 0 : n;
      }
      int_type overflow(int_type c) override { return ++taken_ > 20000 ? traits_type::eof() : c; }

    private:
      std::streamsize taken_ = 0;
    } full;
    std::ostream out(&full);
    EXPECT_THROW(runSweep(s, out, nullptr, nullptr), OutputFailed) << jobs;
  }
}

TEST(SweepStudyFile, HoldsTheOptionsAndTheCommandLineOverridesIt) {
  const fs::path file = fs::temp_directory_path() / ("kalvo-study-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file)
      << "# the README's study\n"
         "tgin = 150\nh2o = 10   # vol-%\nso2 = 1000\n\nfrecir = 0.2\ndiam = 50\nbsorb = 0.5\n"
         "vary = approach=8:20:13\nvary = sr=1.0,1.5,2.0\n";
  Options opt;
  std::string why;
  ASSERT_EQ(parseOptions({"--inputs", file.string()}, opt, why), Action::Sweep) << why;
  EXPECT_EQ(*opt.request.base().inlet_temperature, 150.0f);
  ASSERT_EQ(opt.request.vary.size(), 2u);
  EXPECT_EQ(opt.request.vary[0].values.size(), 13u);
  // The same study as the command line gives the same CSV.
  EXPECT_EQ(sweepCsv({"--inputs", file.string()}),
            sweepCsv(with(TYPICAL, {"--vary", "approach=8:20:13", "--vary", "sr=1.0,1.5,2.0"})));
  // The command line replaces a value of the file, and its --vary all of the file's.
  ASSERT_EQ(parseOptions({"--inputs", file.string(), "--tgin", "140", "--vary", "sr=1,2"}, opt, why),
            Action::Sweep);
  EXPECT_EQ(*opt.request.base().inlet_temperature, 140.0f);
  ASSERT_EQ(opt.request.vary.size(), 1u);
  EXPECT_EQ(opt.request.vary[0].key, "sr");
  // An unknown name or a bad value names the file and the line.
  const struct {
    const char *text;
    const char *says;
  } bad[] = {
      {"tgin = 150\ncolour = red\n", ":2: unknown name 'colour'"},
      {"tgin = 150\n\n# note\nh2o = 1O\n", ":4: option '--h2o': '1O' is not a number"},
      {"tgin\n", ":1: a line holds 'name = value'"},
      {"tgin = 1\ntgin = 2\n", ":2: 'tgin' is given twice"},
      {"vary = sr=1,x\n", ":1: option '--vary sr': 'x' is not a number"},
  };
  for (const auto &b : bad) {
    std::ofstream(file) << b.text;
    EXPECT_EQ(parseOptions({"--inputs", file.string()}, opt, why), Action::Error) << b.text;
    EXPECT_NE(why.find(file.string() + b.says), std::string::npos) << why;
  }
  fs::remove(file);
  // A study file that cannot be read is refused, never taken for an empty one: a missing file, a
  // folder (which opens, and fails at the first read), and no name at all.
  EXPECT_EQ(parseOptions({"--inputs", file.string()}, opt, why), Action::Error);
  EXPECT_EQ(why, "cannot read the study file '" + file.string() + "': No such file or directory");
  EXPECT_EQ(parseOptions({"--inputs", fs::temp_directory_path().string()}, opt, why), Action::Error);
  EXPECT_EQ(why, "cannot read the study file '" + fs::temp_directory_path().string() + "': Is a directory");
  EXPECT_EQ(parseOptions({"--inputs", "", "--tgin", "150"}, opt, why), Action::Error);
  EXPECT_EQ(why, "option '--inputs' needs the name of a study file");
  // A name longer than a free answer is cut at is written whole: it names the file meant.
  const std::string deep = (fs::temp_directory_path() / std::string(120, 'd') / "study.txt").string();
  EXPECT_EQ(parseOptions({"--inputs", deep}, opt, why), Action::Error);
  EXPECT_EQ(why, "cannot read the study file '" + deep + "': No such file or directory");
  // A file of endless comment lines is not read on for ever.
  {
    std::ofstream comments(file);
    for (int i = 0; i <= 10000; ++i)
      comments << "# a note\n";
  }
  EXPECT_EQ(parseOptions({"--inputs", file.string()}, opt, why), Action::Error);
  EXPECT_NE(why.find("holds more than 10000 lines"), std::string::npos) << why;
  fs::remove(file);
}

TEST(SweepPlant, FlowColumnsOnlyWithAFlow) {
  const std::string without = sweepCsv(with(TYPICAL, {"--tgout", "70", "--sr", "1.5"}));
  EXPECT_EQ(without.find("flow"), std::string::npos);
  EXPECT_EQ(without.find("lime_feed"), std::string::npos);
  const std::vector<Row> rows =
      table(sweepCsv(with(TYPICAL, {"--tgout", "70", "--sr", "1.5", "--vary", "flow=250000,500000"})));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].at("flow"), "500000");
  // Every flow doubles with the gas; the concentrations stay.
  EXPECT_NEAR(number(rows[1].at("lime_feed")), 2 * number(rows[0].at("lime_feed")), 0.01f);
  EXPECT_NEAR(number(rows[1].at("water_evaporated")), 2 * number(rows[0].at("water_evaporated")), 0.01f);
  EXPECT_EQ(rows[1].at("so2_out"), rows[0].at("so2_out"));
  // The lime needed for 400 vol-ppm of SO2 at the outlet.
  const std::vector<Row> solved =
      table(sweepCsv({"--tgin", "150",      "--tgout",  "70",          "--h2o",   "10",      "--so2",
                      "1000",   "--frecir", "0.2",      "--diam",      "50",      "--bsorb", "0.5",
                      "--flow", "500000",   "--target", "so2_out=400", "--solve", "sr=0.5:6"}));
  ASSERT_EQ(solved.size(), 1u);
  EXPECT_EQ(solved[0].at("state"), "ok");
  EXPECT_NEAR(number(solved[0].at("so2_out")), 400.0f, 0.01f);
}

TEST(SweepTarget, TheWorkedDesignQuestionIsOneCommand) {
  // Which ratio gives 70 % removal at approaches of 8 to 20 C, with 20 % and 50 % recirculated?
  const std::vector<Row> rows = table(sweepCsv(
      {"--tgin", "150", "--h2o", "10", "--so2", "1000", "--diam", "50", "--bsorb", "0.5", "--target",
       "so2_removal=70", "--solve", "sr=0.5:6", "--vary", "approach=8:20:7", "--vary", "frecir=0.2,0.5"}));
  ASSERT_EQ(rows.size(), 14u);
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    const Row &r = rows[k];
    if (r.at("state") == "ok") {
      EXPECT_NEAR(number(r.at("so2_removal")), 70.0f, 0.01f);
      if (k % 7 != 0 && rows[k - 1].at("state") == "ok") { // a larger approach needs more lime
        EXPECT_GT(number(r.at("sr")), number(rows[k - 1].at("sr")));
      }
    } else {
      // Beyond the diffusion limit even at 6 times the lime: the row is the point at sr = 6, a ratio
      // above the usual 0.5 to 4.
      EXPECT_EQ(r.at("state"), "target_unreachable;limited_by_diffusion;outside_usual_range:sr");
      EXPECT_EQ(r.at("sr"), "6");
    }
  }
  EXPECT_EQ(rows[0].at("state"), "ok");
  EXPECT_EQ(rows[6].at("state"), "target_unreachable;limited_by_diffusion;outside_usual_range:sr");
  EXPECT_NE(refusal(with(TYPICAL, {"--tgout", "70", "--sr", "1.5", "--target", "so2_removal=70", "--solve",
                                   "sr=0.5:6"}))
                .find("sr is both fixed"),
            std::string::npos);
  EXPECT_NE(refusal(with(TYPICAL, {"--tgout", "70", "--target", "so2_removal=70"})).find("needs --solve"),
            std::string::npos);
  EXPECT_NE(refusal(with(TYPICAL, {"--tgout", "70", "--solve", "sr=1:2"})).find("needs --target"),
            std::string::npos);
  EXPECT_NE(refusal(with(TYPICAL, {"--tgout", "70", "--target", "removal=70", "--solve", "sr=1:2"}))
                .find("QUANTITY=VALUE"),
            std::string::npos);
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
    const float approach = number(r.at("approach")), tgout = number(r.at("tgout")),
                twb = number(r.at("wet_bulb_temperature"));
    // The search ends when its bracket on TGOUT is narrower than 1.0E-4 C, and the wet-bulb search
    // inside it ends at 1.0E-4 C as well: together at most 2.0E-4 C, with rounding 3.0E-4 C.
    EXPECT_NEAR(tgout - twb, approach, 3.0E-4f);
    // Dew point <= wet bulb <= outgoing temperature for an unsaturated outgoing gas.
    EXPECT_LE(number(r.at("dew_point")), twb);
    EXPECT_LT(twb, tgout);
    if (k % 13 != 0) { // along one curve: a larger approach is a hotter outlet and less removal
      EXPECT_GT(tgout, number(rows[k - 1].at("tgout")));
      EXPECT_LT(number(r.at("so2_removal")), number(rows[k - 1].at("so2_removal")));
    }
    if (k >= 13) { // at one approach: more lime removes more SO2, at the same TGOUT
      EXPECT_GT(number(r.at("so2_removal")), number(rows[k - 13].at("so2_removal")));
      EXPECT_EQ(r.at("tgout"), rows[k - 13].at("tgout"));
    }
  }
}

TEST(SweepApproach, AnApproachBeyondTheInletGasIsARowThatSaysSo) {
  // The inlet gas at 150 C with 10 vol-% H2O has a wet bulb near 55 C (the README's dialog prints
  // 55.082 C for the gas cooled to 70 C, and adiabatic cooling keeps the wet bulb): an approach of
  // 50 C is reachable, one of 100 C is not, since at most 150 - 55 = 95 C. Both lie above the usual
  // approach of 5 to 30 C, and the state says so.
  const std::vector<Row> rows = table(sweepCsv(with(TYPICAL, {"--sr", "1.5", "--vary", "approach=50,100"})));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("state"), "outside_usual_range:approach");
  EXPECT_NEAR(number(rows[0].at("tgout")) - number(rows[0].at("wet_bulb_temperature")), 50.0f, 3.0E-4f);
  EXPECT_EQ(rows[1].at("state"), "approach_unreachable;outside_usual_range:approach");
  EXPECT_EQ(rows[1].at("approach"), "100");
  for (const auto &[name, field] : rows[1]) {
    if (findQuantity(name) != nullptr || name == "tgout" || name == "xkfilm" || name == "hevap") {
      EXPECT_EQ(field, "") << name;
    }
  }
}

TEST(SweepApproach, AFixedApproachGivesItsTgoutForEveryRow) {
  const std::vector<Row> rows = table(sweepCsv(with(TYPICAL, {"--approach", "12", "--vary", "sr=1,2"})));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("tgout"), rows[1].at("tgout"));
  EXPECT_NEAR(number(rows[0].at("tgout")) - number(rows[0].at("wet_bulb_temperature")), 12.0f, 3.0E-4f);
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
  ASSERT_EQ(parseOptions(with(TYPICAL, {"--flow", "5e5", "--vary", "approach=10,8,9", "--vary", "sr=1,1.5",
                                        "--plot", "it's.svg"}),
                         opt, why),
            Action::Sweep);
  Sweep s(opt);
  ASSERT_EQ(s.prepare(why), Prepared::Ok) << why;
  chart::StudyValues d(s.run());
  d.x = {10, 8, 9}; // given out of order: drawn along x
  d.curveValues = {1.0f, 1.5f};
  d.y = {{39.0f, 40.5f, std::nanf("")}, {53.0f, 55.25f, 54.0f}};
  d.marks = {{chart::Mark::ok, chart::Mark::ok, chart::Mark::not_ok},
             {chart::Mark::ok, chart::Mark::ok, chart::Mark::ok}};
  chart::LineChart c;
  ASSERT_TRUE(chart::studyChart(s.run(), d, c, why)) << why;
  std::string script = chart::script(c, chart::Format::svg);
  EXPECT_NE(script.find("set terminal svg"), std::string::npos);
  // The title says what is drawn against what, in words; below it the fixed conditions by their
  // meaning, typeset (not the flow, which changes nothing but the plant balance: a chart of the
  // removal does not name it), and the point that has no value.
  EXPECT_EQ(c.title, "SO₂ removal against approach to saturation");
  EXPECT_EQ(chart::wrapped(c.subtitle),
            (std::vector<std::string>{
                "inlet 150 °C, H₂O 10 vol-%, SO₂ 1000 vol-ppm, recirculated = 0.2, droplets 50 µm, b = 0.5",
                "6 points: 1 not ok without a value (not drawn)"}));
  EXPECT_NE(
      script.find("set label 1 'SO₂ removal against approach to saturation' at screen 0.5000, screen 0.9"),
      std::string::npos)
      << script;
  EXPECT_NE(script.find("set xlabel 'Approach to saturation (°C)'"), std::string::npos);
  EXPECT_NE(script.find("set ylabel 'SO₂ removal (%)'"), std::string::npos);
  // The legend, below the plot: its title, then an entry per curve.
  EXPECT_NE(script.find("'Stoichiometric ratio Ca/S:' at screen"), std::string::npos);
  EXPECT_NE(script.find("$C0 << EOD\n8 40.5\n\n10 39\nEOD\n"), std::string::npos); // a gap for NaN
  EXPECT_NE(script.find("$C1 << EOD\n8 55.25\n9 54\n10 53\nEOD\n"), std::string::npos);
  EXPECT_NE(script.find("'Ca/S = 1' at screen"), std::string::npos);
  EXPECT_NE(script.find("'Ca/S = 1.5' at screen"), std::string::npos);
  EXPECT_EQ(script.find("it's"), std::string::npos);        // the file name never reaches gnuplot
  EXPECT_EQ(script.find("pointtype 6"), std::string::npos); // nothing hollow, no entry for it
  EXPECT_NE(chart::script(c, chart::Format::png).find("set terminal pngcairo"), std::string::npos);
  EXPECT_NE(chart::script(c, chart::Format::pdf).find("set terminal pdfcairo"), std::string::npos);
  // A point that is not ok but has a value is hollow, off the line, with its own legend entry.
  d.y[0][2] = 41.0f;
  ASSERT_TRUE(chart::studyChart(s.run(), d, c, why)) << why;
  script = chart::script(c, chart::Format::svg);
  EXPECT_NE(script.find("$H0 << EOD\n9 41\nEOD\n"), std::string::npos) << script;
  EXPECT_NE(script.find("point linecolor rgb '#000000' pointtype 6"), std::string::npos);
  EXPECT_NE(script.find("'not ok (see the state)' at screen"), std::string::npos);
  EXPECT_EQ(chart::wrapped(c.subtitle).back(), "6 points: 1 not ok (hollow)");
  d.y = {{std::nanf(""), std::nanf(""), std::nanf("")}, {std::nanf(""), std::nanf(""), std::nanf("")}};
  EXPECT_FALSE(chart::studyChart(s.run(), d, c, why));
  EXPECT_NE(why.find("no point"), std::string::npos);
}

TEST(SweepChart, FortyCurvesEachHaveTheirOwnStyleAndAnyColumnCanBeDrawn) {
  Options opt;
  std::string why;
  ASSERT_EQ(parseOptions(with(TYPICAL, {"--vary", "approach=8,9", "--vary", "sr=1:4.9:40", "--y",
                                        "drying_time", "--plot", "c.svg"}),
                         opt, why),
            Action::Sweep)
      << why;
  Sweep s(opt);
  ASSERT_EQ(s.prepare(why), Prepared::Ok) << why;
  chart::StudyValues d(s.run());
  d.x = {8, 9};
  d.curveValues = opt.request.vary[1].values;
  d.y.assign(40, {2.0f, 1.5f});
  d.marks.assign(40, {chart::Mark::ok, chart::Mark::ok});
  chart::LineChart c;
  ASSERT_TRUE(chart::studyChart(s.run(), d, c, why)) << why;
  const std::string script = chart::script(c, chart::Format::svg);
  EXPECT_NE(script.find("set ylabel 'Drying time (s)'"), std::string::npos);
  // The styles of the curves as the plot command draws them (the legend's samples repeat them).
  const std::string plot = script.substr(script.rfind("\nplot ") + 1);
  std::set<std::string> styles;
  size_t at = 0;
  while ((at = plot.find("linecolor rgb '", at)) != std::string::npos) {
    styles.insert(plot.substr(at, plot.find(" pointsize", at) - at));
    ++at;
  }
  EXPECT_EQ(styles.size(), 40u); // colour, dash type and marker together tell every curve apart
  // An input can be drawn too (the TGOUT found for each approach), and an unknown name is refused.
  EXPECT_EQ(refusal(with(TYPICAL, {"--vary", "approach=8,9", "--sr", "1", "--y", "tgout"})), "");
  EXPECT_NE(refusal(with(TYPICAL, {"--vary", "approach=8,9", "--sr", "1", "--y", "xtot"})).find("'xtot'"),
            std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Accuracy of the water correlations beside IAPWS values (the table of the manual's design studies)

TEST(SteamTableAccuracy, SaturationPressureAndHeatOfEvaporationDeviateAsTheManualStates) {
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

using test_support::gnuplotInstalled;
using test_support::Scratch;

using test_support::Ran;
using test_support::slurp;

/// Runs kalvo-sweep with `args` in the directory `cwd`, standard streams in files of `io`; with
/// `path` set, PATH is that instead of the test's own.
Ran runProgram(const Args &args, const fs::path &cwd, const fs::path &io, const std::string *path = nullptr) {
  return test_support::runProgram(
      KALVO_SWEEP_EXE, args, io,
      test_support::RunOptions().inFolder(cwd).withPath(path ? std::optional(*path) : std::nullopt));
}

bool oneLine(const std::string &text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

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
  EXPECT_EQ(r.out, "kalvo-sweep (KALVO) 2.0\n");
  for (const Args &bad : std::vector<Args>{
           {"--bogus"}, {"--tgin", "12x"}, {"--vary", "sr=1:2"}, {"stray"}, {}, {"--tgin", "150"}}) {
    r = runProgram(bad, s.dir, s.dir);
    EXPECT_EQ(r.status, 2) << (bad.empty() ? "no argument" : bad[0]);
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
  EXPECT_NE(svg.find(">Approach to saturation (°C)<"), std::string::npos);
  EXPECT_NE(svg.find(">SO₂ removal (%)<"), std::string::npos);
  for (const char *curve : {">Ca/S = 1<", ">Ca/S = 1.5<", ">Ca/S = 2<"})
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

/// Runs kalvo-sweep with `args`, standard output on descriptor `out` of this process (closed in the
/// program when -1), standard error in a file of `io`; SIGPIPE has its default action there.
/// `whileRunning` is called once the program has started.
Ran runWithOutput(const Args &args, int out, const fs::path &io,
                  const std::function<void()> &whileRunning = {}) {
  return test_support::runProgram(KALVO_SWEEP_EXE, args, io,
                                  test_support::RunOptions().output(out).meanwhile(whileRunning));
}

TEST(SweepProgram, RefusesAValueThatIsNotPhysicalAndFlagsOneOutsideTheUsualRange) {
  Scratch s;
  const struct {
    Args args;
    std::string says;
  } refused[] = {
      {with(TYPICAL, {"--tgout", "70", "--sr", "-1"}),
       "kalvo-sweep: option '--sr': '-1': stoichiometric ratio Ca/S -1 is not physical (it must be at least "
       "0)\n"},
      {with(TYPICAL, {"--tgout", "70", "--vary", "sr=1,2,-1"}),
       "kalvo-sweep: option '--vary sr': '-1': stoichiometric ratio Ca/S -1 is not physical (it must be at "
       "least "
       "0)\n"},
      {with(TYPICAL, {"--tgout", "70", "--vary", "sr=-1:2:4"}),
       "kalvo-sweep: option '--vary sr': the range value -1: stoichiometric ratio Ca/S -1 is not physical "
       "(it "
       "must be "
       "at least 0)\n"},
      {with(TYPICAL, {"--tgout", "70", "--target", "so2_removal=70", "--solve", "sr=-1:6"}),
       "kalvo-sweep: option '--solve': sr: stoichiometric ratio Ca/S -1 is not physical (it must be at least "
       "0)\n"},
      {with(TYPICAL, {"--sr", "1.5", "--vary", "tgout=70,150"}),
       "kalvo-sweep: tgout: outlet gas temperature 150 C is not physical (it must be below the inlet "
       "gas temperature 150 C)\n"},
  };
  for (const auto &r : refused) {
    const Ran ran = runProgram(r.args, s.dir, s.dir);
    EXPECT_EQ(ran.status, 2) << r.says;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, r.says);
  }
  // A droplet of 500 micro m is physical but not usual: computed, and the state says so.
  const Ran flagged = runProgram({"--tgin", "150", "--tgout", "70", "--h2o", "10", "--so2", "1000", "--sr",
                                  "1.5", "--frecir", "0.2", "--bsorb", "0.5", "--vary", "diam=50,500"},
                                 s.dir, s.dir);
  EXPECT_EQ(flagged.status, 0) << flagged.err;
  EXPECT_EQ(flagged.err, "");
  const std::vector<Row> rows = table(flagged.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("state"), "ok");
  EXPECT_EQ(rows[1].at("state"), "outside_usual_range:diam");
  EXPECT_NE(rows[1].at("so2_removal"), "");
  // --help names the state with the other states.
  EXPECT_NE(runProgram({"--help"}, s.dir, s.dir).out.find("    outside_usual_range "), std::string::npos);
}

TEST(SweepProgram, LostOutputIsOneLineAndStatusOne) {
  Scratch s;
  // A closed standard output: once the CSV went to /dev/null and the status was 0.
  Ran r = runWithOutput(with(TYPICAL, {"--tgout", "70", "--sr", "1.5"}), -1, s.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kalvo-sweep: cannot write the CSV to standard output: Bad file descriptor\n");
  // A pipe whose reader goes after the first line: once the program died by SIGPIPE (status 141).
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0); // the program holds only its end
  r = runWithOutput(with(TYPICAL, {"--sr", "1.5", "--vary", "tgout=60:90:100000"}), pipe[1], s.dir, [&] {
    ::close(pipe[1]);
    char c = 0;
    while (::read(pipe[0], &c, 1) == 1 && c != '\n') {
    }
    ::close(pipe[0]);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kalvo-sweep: cannot write the CSV to standard output: Broken pipe\n");
  // A file that reaches the file-size limit (ulimit -f 100): once death by SIGXFSZ (status 153).
  r = test_support::runProgram(KALVO_SWEEP_EXE, with(TYPICAL, {"--sr", "1.5", "--vary", "tgout=60:90:20000"}),
                               s.dir, test_support::RunOptions().limitFiles(102400));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kalvo-sweep: cannot write the CSV to standard output: File too large\n");
  EXPECT_EQ(r.out.size(), 102400u);
}

TEST(SweepProgram, AGnuplotThatStopsBeforeTheEndOfItsScriptIsAFailure) {
  Scratch s, bin;
  // A gnuplot that reads one line of its script, draws a little and ends with status 0: once a
  // chart reported as drawn.
  const fs::path fake = bin.dir / "gnuplot";
  std::ofstream(fake) << "#!/bin/sh\nIFS= read -r line\nprintf '<svg half'\nexit 0\n";
  fs::permissions(fake, fs::perms::owner_all);
  const std::string path = bin.dir.string();
  const Ran r = runProgram(readmeStudy("removal.svg"), s.dir, s.dir, &path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kalvo-sweep: gnuplot ended before the end of its script; 'removal.svg' not written\n");
  EXPECT_EQ(table(r.out).size(), 39u);
  EXPECT_TRUE(s.files().empty()); // no chart, no temporary
}

TEST(SweepProgram, AChartCutShortByAFullDiskIsNotReportedAsDrawn) {
  // A gnuplot that runs its whole script and ends with status 0 though its picture stops short, as
  // gnuplot does when its writes fail: once an SVG of 12,288 of 16,626 bytes reported as drawn.
  const char *const HEAD = "#!/bin/sh\nwhile IFS= read -r line; do\n  case $line in \"print '\"*) "
                           "said=${line#\"print '\"}; said=${said%\"'\"} ;; esac\ndone\n";
  const struct {
    std::string name, picture;
    int status;
  } cases[] = {
      {"removal.svg", "<?xml version=\"1.0\"?>\n<svg width=\"1000\" height=\"700\">\n<g>\n", 1},
      {"removal.png", "\x89PNG\r\n\x1a\n", 1},
      {"removal.pdf", "%PDF-1.5\n", 1},
      {"removal.svg", "<?xml version=\"1.0\"?>\n<svg width=\"1000\" height=\"700\">\n</svg>\n\n", 0}, // whole
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name + (c.status == 0 ? ", whole" : ", cut short"));
    Scratch s, bin;
    std::string octal; // the picture as printf writes it: every byte in octal
    for (unsigned char ch : c.picture) {
      char b[8];
      std::snprintf(b, sizeof b, "\\%03o", ch);
      octal += b;
    }
    std::ofstream(bin.dir / "gnuplot")
        << HEAD << "printf '" << octal << "'\nprintf '%s\\n' \"$said\" >&2\nexit 0\n";
    fs::permissions(bin.dir / "gnuplot", fs::perms::owner_all);
    const std::string path = bin.dir.string();
    const Ran r = runProgram(readmeStudy(c.name), s.dir, s.dir, &path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(table(r.out).size(), 39u);
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(slurp(s.dir / c.name), c.picture);
    } else {
      EXPECT_EQ(r.err, "kalvo-sweep: gnuplot wrote an incomplete chart; '" + c.name + "' not written\n");
      EXPECT_TRUE(s.files().empty()); // no chart, no temporary
    }
  }
}

TEST(SweepProgram, AChartAtTheFileSizeLimitIsOneLineAndLeavesNoFile) {
  if (!gnuplotInstalled())
    NO_GNUPLOT;
  // The chart may not grow beyond 8192 bytes; the CSV of three rows fits. Once gnuplot's writes
  // failed, it ended with status 0, and a chart cut short counted as drawn.
  for (const char *name : {"c.svg", "c.png", "c.pdf"}) {
    SCOPED_TRACE(name);
    Scratch s;
    const Ran r = test_support::runProgram(
        KALVO_SWEEP_EXE, with(TYPICAL, {"--sr", "1.5", "--vary", "tgout=60,70,80", "--plot", name}), s.dir,
        test_support::RunOptions().inFolder(s.dir).limitFiles(8192));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kalvo-sweep: cannot write the chart '" + std::string(name) + "': File too large\n");
    EXPECT_EQ(table(r.out).size(), 3u);
    EXPECT_TRUE(s.files().empty()); // no chart, no temporary
  }
}

// ---------------------------------------------------------------------------------------------
// How sure is the answer: --sensitivity and --uncertain

const Args POINT = with(TYPICAL, {"--tgout", "70", "--sr", "1.5"});

/// The README's point with the sorbent reactivity and the rate constant uncertain.
Args uncertainPoint(const Args &more) {
  Args a = {"--tgin",      "150",
            "--tgout",     "70",
            "--h2o",       "10",
            "--so2",       "1000",
            "--sr",        "1.5",
            "--frecir",    "0.2",
            "--diam",      "50",
            "--uncertain", "bsorb=normal:0.5:0.05",
            "--uncertain", "ratek=lognormal:4.2:1.26"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

TEST(SweepUncertainty, TheTornadoIsTheLibrarysLargestEffectFirstAndItsChartNamesEachInput) {
  if (!gnuplotInstalled())
    NO_GNUPLOT;
  Scratch s;
  const Ran r = runProgram(with(POINT, {"--sensitivity", "diam", "--sensitivity", "bsorb=0.4:0.6",
                                        "--sensitivity", "tgout", "--plot", "tornado.svg"}),
                           s.dir, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<Row> rows = table(r.out);
  ASSERT_EQ(rows.size(), 3u);
  // The order and the signs of the library's tornado (tested against points by hand there).
  EXPECT_EQ(rows[0].at("input"), "bsorb");
  EXPECT_EQ(rows[1].at("input"), "tgout");
  EXPECT_EQ(rows[2].at("input"), "diam");
  EXPECT_GT(number(rows[0].at("change")), 0.0f);
  EXPECT_LT(number(rows[1].at("change")), 0.0f);
  EXPECT_EQ(rows[1].at("low"), "63");
  EXPECT_EQ(rows[1].at("high"), "77");
  EXPECT_EQ(rows[0].at("so2_removal_base"), "48.48017"); // the dialog's 48.480
  EXPECT_EQ(rows[0].at("state_low"), "ok");
  const std::string svg = slurp(s.dir / "tornado.svg");
  for (const char *label : {"Sorbent reactivity b", "0.4 to 0.6", "Outlet gas temperature", "63 to 77 °C",
                            "SO₂ removal (%)", "input at its low value"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  EXPECT_EQ(s.files(), std::vector<std::string>{"tornado.svg"});
}

TEST(SweepUncertainty, TheSameSeedGivesTheSameBytesForAnyJobs) {
  Scratch s;
  const Ran one = runProgram(uncertainPoint({"--samples", "700", "--seed", "7", "--target", "so2_removal=50",
                                             "--samples-out", "one.csv", "--jobs", "1"}),
                             s.dir, s.dir);
  const Ran three =
      runProgram(uncertainPoint({"--samples", "700", "--seed", "7", "--target", "so2_removal=50",
                                 "--samples-out", "three.csv", "--jobs", "3"}),
                 s.dir, s.dir);
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(three.status, 0) << three.err;
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(one.out, three.out);
  EXPECT_EQ(slurp(s.dir / "one.csv"), slurp(s.dir / "three.csv"));
  // The samples are rows of a study: a header and 700 rows of the same columns.
  const std::vector<Row> samples = table(slurp(s.dir / "one.csv"));
  ASSERT_EQ(samples.size(), 700u);
  // The summary: a row per uncertain input and per quantity; the target's row holds the
  // probability, the share of the samples whose removal reaches 50 %.
  const std::vector<Row> summary = table(one.out);
  ASSERT_EQ(summary.at(0).at("name"), "bsorb");
  ASSERT_EQ(summary.at(1).at("name"), "ratek");
  size_t reached = 0;
  for (const Row &r : samples)
    reached += r.at("state") == "ok" && number(r.at("so2_removal")) >= 50.0f;
  for (const Row &r : summary) {
    EXPECT_EQ(r.at("ok"), "700");
    EXPECT_EQ(r.at("not_ok"), "0");
    if (r.at("name") == "so2_removal")
      EXPECT_EQ(number(r.at("probability")), static_cast<float>(reached / 700.0)) << r.at("probability");
    else
      EXPECT_EQ(r.at("probability"), "");
  }
  EXPECT_EQ(s.files(), (std::vector<std::string>{"one.csv", "three.csv"}));
}

TEST(SweepUncertainty, ASamplesFileThatIsNoPlainFileIsWrittenThroughNeverReplaced) {
  // A symbolic link (as a device or a pipe) is written through: the link stays, its file gets the
  // rows. A plain file is replaced whole.
  Scratch s;
  std::ofstream(s.dir / "target.csv") << "old";
  fs::create_symlink("target.csv", s.dir / "link.csv");
  Ran r = runProgram(uncertainPoint({"--samples", "20", "--samples-out", "link.csv"}), s.dir, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(s.dir / "link.csv"));
  EXPECT_EQ(table(slurp(s.dir / "target.csv")).size(), 20u);
  EXPECT_EQ(s.files(), (std::vector<std::string>{"link.csv", "target.csv"}));
}

TEST(SweepUncertainty, ASamplesFileAtTheFileSizeLimitIsOneLineAndLeavesNoFile) {
  // ulimit -f 100: once death by SIGXFSZ (status 153) with no word and the temporary file left.
  Scratch s, io;
  const Ran r = test_support::runProgram(
      KALVO_SWEEP_EXE, uncertainPoint({"--samples", "100000", "--samples-out", "samples.csv"}), io.dir,
      test_support::RunOptions().inFolder(s.dir).limitFiles(102400));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kalvo-sweep: cannot write 'samples.csv': File too large\n");
  EXPECT_EQ(r.out, ""); // no summary
  EXPECT_TRUE(s.files().empty());
}

TEST(SweepProgram, ASignalLeavesNoTemporaryFile) {
  // SIGINT, SIGTERM or SIGHUP while the samples' file or the chart is written under its temporary
  // name: once that file stayed behind. The program ends by the signal all the same (a shell sees
  // 128 + its number); a signal it was started with ignored stays ignored.
  Scratch bin;
  // A gnuplot that reads its script and then waits until the program that runs it is gone.
  std::ofstream(bin.dir / "gnuplot")
      << "#!/bin/sh\ncat >/dev/null\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.05; "
         "done\n";
  fs::permissions(bin.dir / "gnuplot", fs::perms::owner_all);
  const std::string slow = bin.dir.string() + ":" + std::getenv("PATH");
  const Args samples = uncertainPoint({"--samples", "1000000", "--samples-out", "samples.csv"});
  const Args chart = readmeStudy("removal.svg");
  const struct {
    const char *what;
    const Args &args;
    const char *temporary; // the start of its name
    int ignored;           // a signal ignored from the start, or 0
    std::vector<int> sent; // in turn
    int status;
  } cases[] = {
      {"samples", samples, ".kalvo-sweep-", 0, {SIGINT}, 128 + SIGINT},
      {"samples", samples, ".kalvo-sweep-", 0, {SIGTERM}, 128 + SIGTERM},
      {"samples", samples, ".kalvo-sweep-", 0, {SIGHUP}, 128 + SIGHUP},
      {"chart", chart, ".kalvo-chart-", 0, {SIGINT}, 128 + SIGINT},
      {"chart", chart, ".kalvo-chart-", 0, {SIGTERM}, 128 + SIGTERM},
      {"samples, SIGINT ignored", samples, ".kalvo-sweep-", SIGINT, {SIGINT, SIGTERM}, 128 + SIGTERM},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", signal " << c.sent.front());
    Scratch s;
    bool seen = false;
    const auto before = c.ignored ? std::signal(c.ignored, SIG_IGN) : SIG_DFL;
    const Ran r = test_support::runProgram(
        KALVO_SWEEP_EXE, c.args, s.dir,
        test_support::RunOptions().inFolder(s.dir).withPath(slow).meanwhile([&](pid_t pid) {
          for (int i = 0; i < 20000 && !seen; ++i) { // at most 20 s
            for (const auto &e : fs::directory_iterator(s.dir))
              seen = seen || e.path().filename().string().rfind(c.temporary, 0) == 0;
            if (!seen)
              ::usleep(1000);
          }
          for (int signal : c.sent)
            ::kill(pid, signal);
        }));
    if (c.ignored)
      std::signal(c.ignored, before);
    EXPECT_TRUE(seen) << "no temporary file " << c.temporary << " while it ran";
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(s.files().empty()); // neither the file nor its temporary
  }
}

TEST(SweepUncertainty, TheHistogramMarksTheTarget) {
  if (!gnuplotInstalled())
    NO_GNUPLOT;
  Scratch s;
  const Ran r = runProgram(
      uncertainPoint({"--samples", "300", "--target", "so2_removal=50", "--plot", "h.png"}), s.dir, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s.dir / "h.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Four samples, one not ok: three bars' worth of values, lines across the plot at the quantiles
  // (dashed), the mean (dotted) and the target (solid), their values in the legend; the inputs drawn
  // at random in words.
  chart::SampleData d;
  d.key = "so2_removal";
  d.values = {44.0f, 47.5f, 52.0f};
  d.statistics = statistics(d.values, std::vector<std::uint8_t>(3, 1));
  d.samples = 4;
  d.uncertain = {{"bsorb", Distribution::parse("normal:0.5:0.05")}};
  d.target = 50.0f;
  d.probability = 0.25;
  chart::HistogramChart c;
  std::string why;
  ASSERT_TRUE(chart::histogramChart(d, {{{"tgin", 150.0f}}, ""}, c, why)) << why;
  const std::string script = chart::script(c, chart::Format::svg);
  for (const char *part : {"$V2 << EOD\n50\nEOD\n", "title 'target 50 % or more, met with probability 0.25'",
                           "axes x1y2 with vectors nohead", "dashtype 2 title '5 and 95 % quantiles, ",
                           "dashtype 3 title 'mean, 47.83 %'", "inlet 150 °C"})
    EXPECT_NE(script.find(part), std::string::npos) << part;
  EXPECT_EQ(c.title, "SO₂ removal over 4 samples (1 not ok, left out)");
  EXPECT_EQ(c.subtitle, "b normal, mean 0.5, SD 0.05\ninlet 150 °C");
  EXPECT_EQ(c.bins.size(), 10u); // at least 10 bins
  float share = 0;
  for (const auto &bin : c.bins)
    share += bin.second;
  EXPECT_FLOAT_EQ(share, 75.0f); // the three ok samples of four
  EXPECT_FLOAT_EQ(c.cumulative.back().second, 75.0f);
}

TEST(SweepUncertainty, AnEmissionLimitsProbabilityWasThatOfExceedingItNowItIsOfMeetingItAtMost) {
  // The probability of a limit on an emission is that of staying at or below it: the share of the
  // --samples-out rows that are ok with so2_out_ref <= 1700, counted here; its row says <= and
  // gives the Wilson interval of that count (the interval itself is held by hand in the library's
  // tests). It once was the share at or above the limit, under a bare "probability".
  Scratch s;
  const Ran r = runProgram(uncertainPoint({"--o2", "6", "--o2-ref", "6", "--samples", "600", "--seed", "3",
                                           "--target", "so2_out_ref<=1700", "--samples-out", "s.csv"}),
                           s.dir, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> samples = table(slurp(s.dir / "s.csv"));
  ASSERT_EQ(samples.size(), 600u);
  size_t below = 0, above = 0;
  for (const Row &row : samples) {
    if (row.at("state") != "ok")
      continue;
    below += number(row.at("so2_out_ref")) <= 1700.0f;
    above += number(row.at("so2_out_ref")) >= 1700.0f;
  }
  ASSERT_GT(below, 60u); // both sides of the limit are sampled, so the direction shows
  ASSERT_GT(above, 60u);
  const Proportion expected = wilsonInterval(below, 600);
  bool seen = false;
  for (const Row &row : table(r.out)) {
    if (row.at("name") != "so2_out_ref")
      continue;
    seen = true;
    EXPECT_EQ(row.at("target"), "1700");
    EXPECT_EQ(row.at("direction"), "<=");
    EXPECT_EQ(number(row.at("probability")), static_cast<float>(below / 600.0));
    EXPECT_EQ(number(row.at("probability_low95")), static_cast<float>(expected.low95));
    EXPECT_EQ(number(row.at("probability_high95")), static_cast<float>(expected.high95));
  }
  EXPECT_TRUE(seen);
  // The other direction, asked as such, is the share at or above.
  const Ran other = runProgram(uncertainPoint({"--o2", "6", "--o2-ref", "6", "--samples", "600", "--seed",
                                               "3", "--target", "so2_out_ref>=1700"}),
                               s.dir, s.dir);
  ASSERT_EQ(other.status, 0) << other.err;
  for (const Row &row : table(other.out))
    if (row.at("name") == "so2_out_ref") {
      EXPECT_EQ(row.at("direction"), ">=");
      EXPECT_EQ(number(row.at("probability")), static_cast<float>(above / 600.0));
    }
}

TEST(SweepUncertainty, ABareEqualsOfAQuantityBetterLowerIsRefusedNamingBothForms) {
  Scratch s;
  const Ran r = runProgram(uncertainPoint({"--o2", "6", "--o2-ref", "6", "--target", "so2_out_ref=1000",
                                           "--samples-out", "s.csv"}),
                           s.dir, s.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kalvo-sweep: option '--target': so2_out_ref is better lower, so so2_out_ref=1000 does "
                   "not say which probability: write so2_out_ref<=1000 (at most) or so2_out_ref>=1000 (at "
                   "least)\n");
  EXPECT_TRUE(s.files().empty());
  // A removal keeps its meaning: at least.
  const Ran removal =
      runProgram(uncertainPoint({"--samples", "50", "--target", "so2_removal=50"}), s.dir, s.dir);
  ASSERT_EQ(removal.status, 0) << removal.err;
  EXPECT_NE(removal.out.find(",50,>=,"), std::string::npos) << removal.out;
}

/// The emission point of a guarantee: the ratio solved for, b uncertain, at most 1000 mg/Nm3.
Args guaranteePoint(const Args &more) {
  return with({"--tgin",      "150",
               "--h2o",       "10",
               "--so2",       "1000",
               "--frecir",    "0.2",
               "--diam",      "50",
               "--o2",        "6",
               "--o2-ref",    "6",
               "--uncertain", "bsorb=normal:0.5:0.05",
               "--target",    "so2_out_ref<=1000",
               "--solve",     "sr=0.5:6"},
              more);
}

TEST(SweepGuarantee, TheRatioForAConfidenceAgainstTheApproachWithTheNominalOneAndItsChart) {
  Scratch s;
  const Ran r = runProgram(guaranteePoint({"--confidence", "0.95", "--samples", "200", "--vary",
                                           "approach=8,14", "--plot", "g.svg"}),
                           s.dir, s.dir);
  const bool drawn = gnuplotInstalled();
  ASSERT_EQ(r.status, drawn ? 0 : 1) << r.err;
  const std::vector<Row> rows = table(r.out);
  ASSERT_EQ(rows.size(), 2u);
  for (const Row &row : rows) {
    EXPECT_EQ(row.at("state"), "ok");
    EXPECT_EQ(row.at("target"), "so2_out_ref<=1000");
    EXPECT_GE(number(row.at("probability")), 0.95f);
    EXPECT_EQ(row.at("search_from"), "low");
    // The uncertainty costs lime: the guaranteed ratio lies above the nominal one, by the margin.
    const float found = number(row.at("sr")), nominal = number(row.at("nominal_sr"));
    EXPECT_GT(found, nominal);
    EXPECT_FLOAT_EQ(number(row.at("margin_sr")), found - nominal);
    EXPECT_LE(number(row.at("so2_out_ref")), 1000.0f); // the nominal point meets it easily
  }
  // A wider approach removes less: it needs more lime.
  EXPECT_GT(number(rows[1].at("sr")), number(rows[0].at("sr")));
  if (drawn) {
    const std::string svg = slurp(s.dir / "g.svg");
    for (const char *text :
         {"95 % confidence", "nominal inputs", "200 samples of sorbent reactivity b normal:0.5:0.05"})
      EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
}

TEST(SweepGuarantee, BadRequestsAreRefusedWithOneLineNamingTheOption) {
  Scratch s;
  const struct {
    Args args;
    const char *reason;
  } cases[] = {
      {guaranteePoint({"--confidence", "1.5"}), "kalvo-sweep: option '--confidence': the confidence must lie "
                                                "between 0 and 1, both excluded (0.95 for 95 "
                                                "%)\n"},
      {guaranteePoint({"--confidence", "0"}), "the confidence must lie between 0 and 1"},
      {guaranteePoint({"--confidence", "x"}), "kalvo-sweep: option '--confidence': 'x' is not a number"},
      {with(TYPICAL, {"--tgout", "70", "--o2", "6", "--o2-ref", "6", "--target", "so2_out_ref<=1000",
                      "--solve", "sr=0.5:6", "--confidence", "0.95"}),
       "kalvo-sweep: option '--confidence' needs --uncertain\n"},
      {with(uncertainPoint({"--o2", "6", "--o2-ref", "6", "--target", "so2_out_ref<=1000"}),
            {"--confidence", "0.95"}),
       "kalvo-sweep: option '--confidence' needs --solve INPUT=LOW:HIGH"},
      {guaranteePoint({"--confidence", "0.95", "--samples-out", "s.csv"}),
       "option '--samples-out' cannot go with --confidence"},
      {guaranteePoint({"--confidence", "0.95", "--uncertain", "sr=normal:2:0.1"}),
       "sr is both uncertain (--uncertain sr=...) and solved for (--solve sr=...)"},
      {guaranteePoint({"--confidence", "0.95", "--plot", "g.svg"}),
       "option '--plot' needs at least one --vary"},
      {guaranteePoint({}), "--solve cannot go with --uncertain"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    const Ran r = runProgram(c.args, s.dir, s.dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  EXPECT_TRUE(s.files().empty());
}

TEST(SweepUncertainty, BadRequestsAreRefusedWithOneLineAndNoFile) {
  Scratch s;
  const struct {
    Args args;
    int status;
    const char *reason;
  } cases[] = {
      {uncertainPoint({"--uncertain", "xnu=normal:2.1:0"}), 2,
       "option '--uncertain xnu': 'normal:2.1:0': the standard deviation SD must be above 0"},
      {uncertainPoint({"--uncertain", "xnu=uniform:3:3"}), 2, "LOW must be below HIGH"},
      {uncertainPoint({"--uncertain", "xnu=gauss:2:1"}), 2, "no distribution is called 'gauss'"},
      {uncertainPoint({"--uncertain", "xnu=uniform:-2:0"}), 2,
       "xnu=uniform:-2:0: every value it draws lies outside the range of"},
      {uncertainPoint({"--uncertain", "bsorb=normal:0.5:0.1"}), 2, "bsorb is uncertain twice"},
      {uncertainPoint({"--bsorb", "0.5"}), 2, "bsorb is both fixed (--bsorb) and uncertain"},
      {uncertainPoint({"--vary", "xnu=2,3"}), 2, "--vary cannot go with --uncertain"},
      {uncertainPoint({"--sensitivity", "sr"}), 2, "--sensitivity and --uncertain cannot go together"},
      {uncertainPoint({"--samples", "0"}), 2, "not a number of samples from 1 to 1000000"},
      {uncertainPoint({"--target", "so2_in=100"}), 2, "so2_in is computed only with a flue-gas flow (flow)"},
      {uncertainPoint({"--target", "so2_out_ref<=200"}), 2, "so2_out_ref is computed only with the O2"},
      {uncertainPoint({"--target", "so2_removal<70"}), 2, "option '--target': 'so2_removal<70' is no target"},
      {with(TYPICAL, {"--tgout", "70", "--target", "so2_removal>=70", "--solve", "sr=0.5:6"}), 2,
       "option '--target': a design target takes so2_removal=VALUE"},
      {uncertainPoint({"--cases", "plant.csv"}), 2, "--cases cannot go with --uncertain"},
      {uncertainPoint({"--samples-out", "no/such/folder/s.csv"}), 1, "cannot write 'no/such/folder/s.csv'"},
      {with(POINT, {"--seed", "3"}), 2, "option '--seed' needs --uncertain"},
      {with(POINT, {"--sensitivity", "bsorb=0.6:0.4"}), 2,
       "the bounds of bsorb must run from a lower to a higher"},
      {with(POINT, {"--sensitivity", "bsorb=0.4"}), 2, "is no pair of numbers LOW:HIGH"},
      {with(POINT, {"--sensitivity", "bsorb", "--y", "so2_out_ref"}), 2,
       "so2_out_ref is computed only with the O2"},
      {with(POINT, {"--sensitivity", "all", "--target", "so2_removal=70"}), 2,
       "--target cannot go with --sensitivity"},
      {with(POINT, {"--sensitivity", "plant", "--sensitivity", "sr"}), 2,
       "'--sensitivity plant' goes alone: it varies every input a plant varies"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    const Ran r = runProgram(c.args, s.dir, s.dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  EXPECT_TRUE(s.files().empty());
}

#endif

} // namespace
} // namespace kalvo::sweep

// ---------------------------------------------------------------------------------------------
// Prices and the least-cost point

namespace kalvo::sweep {
namespace {

/// The example plant at 500,000 Nm3/h with prices, the least cost per hour over sr, the approach
/// and the recirculation with SO2 at 6 % O2 at most 700 mg/Nm3; `more` after.
Args leastCost(const Args &more = {}) {
  Args a = {"--tgin",     "150",          "--h2o",      "10",
            "--so2",      "1000",         "--diam",     "50",
            "--bsorb",    "0.619",        "--flow",     "500000",
            "--o2",       "7.3",          "--o2-ref",   "6",
            "--price",    "lime=120",     "--price",    "water=0.5",
            "--currency", "EUR",          "--minimize", "cost_per_hour",
            "--free",     "sr=0.8:4",     "--free",     "approach=8:25",
            "--free",     "frecir=0:0.8", "--limit",    "so2_out_ref<=700"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

TEST(SweepOptimum, EachRefusalIsOneLineNamingItsOption) {
  const struct {
    Args args;
    std::string says;
  } bad[] = {
      {leastCost({"--price", "lime=-3"}), "option '--price': the price of lime is given twice"},
      {{"--price", "coal=3", "--currency", "EUR"}, "option '--price': no flow is priced as 'coal'"},
      {{"--price", "lime"}, "option '--price': 'lime' is no price: ITEM=VALUE"},
      {{"--price", "lime=-3", "--currency", "EUR"},
       "option '--price': the price of lime must be a number from 0 on"},
      {{"--price", "lime=3"}, "option '--price': prices need the currency they are in (none is assumed)"},
      {{"--currency", "EUR"}, "option '--currency': a currency goes with prices"},
      {leastCost({"--sr", "1.5"}), "option '--free': sr is both fixed and free"},
      {leastCost({"--vary", "sr=1,2"}), "option '--free': sr is both free and varied"},
      {leastCost({"--free", "ratek=12:8"}),
       "option '--free': the bounds of ratek must be in order, low below high (12:8)"},
      {leastCost({"--free", "ratek=-1:8"}), "option '--free': the bound -1 of ratek: "},
      {leastCost({"--free", "sr"}), "option '--free': 'sr' is no free input: INPUT=LOW:HIGH"},
      {leastCost({"--limit", "dust<=3"}), "option '--limit': no quantity is called 'dust'"},
      {leastCost({"--limit", "so2_removal=80"}), "option '--limit': a limit takes so2_removal<=VALUE"},
      {leastCost({"--limit", "residence_time>=5"}),
       "option '--limit': residence_time is computed only with the vessel's volume"},
      {leastCost({"--maximize", "so2_removal"}),
       "option '--maximize': --minimize and --maximize go one at a time"},
      {{"--tgin", "150", "--price", "lime=1", "--currency", "EUR", "--minimize", "cost_per_hour", "--free",
        "sr=1:2"},
       "option '--minimize': cost_per_hour is computed only with prices and the flue-gas flow (price, flow)"},
      {{"--free", "sr=1:2"}, "option '--free': free inputs need a quantity to make least or most"},
      {leastCost({"--samples", "10", "--uncertain", "ratek=normal:4.2:0.1"}),
       "option '--minimize': uncertain inputs cannot go with an optimum"},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.says);
    const std::string why = refusal(b.args);
    EXPECT_EQ(why.rfind(b.says, 0), 0u) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

TEST(SweepOptimum, TheRowIsThePointFoundWithTheCostInTheCurrencyNamed) {
  Options opt;
  std::string why;
  ASSERT_EQ(parseOptions(leastCost(), opt, why), Action::Sweep) << why;
  Sweep s(opt);
  ASSERT_EQ(s.prepare(why), Prepared::Ok) << why;
  struct Out : RowSink {
    std::string text;
    void write(std::string_view t) override { text += t; }
  } out;
  const Optimum o = s.run().optimum();
  writeOptimum(s.run(), o, RowFormat::csv, out);
  std::istringstream in(out.text);
  std::string header, row;
  std::getline(in, header);
  EXPECT_NE(header.find(",cost_per_hour [EUR/h],cost_per_t_so2 [EUR/t],status,objective,on_bound,binding,"
                        "best_reached,marginal [EUR/h per mg/Nm3 dry at o2_ref],evaluations"),
            std::string::npos)
      << header;
  const std::vector<Row> rows = table(out.text);
  ASSERT_EQ(rows.size(), 1u);
  const Row &r = rows[0];
  EXPECT_EQ(r.at("status"), "optimal");
  EXPECT_EQ(r.at("objective"), "min cost_per_hour");
  EXPECT_EQ(r.at("binding"), "so2_out_ref<=700");
  EXPECT_LE(number(r.at("so2_out_ref")), 700.0f);
  EXPECT_EQ(number(r.at("cost_per_hour")), o.objective);
  EXPECT_EQ(number(r.at("sr")), o.free[0].value);
  EXPECT_LT(number(r.at("marginal")), 0.0f);
}

} // namespace
} // namespace kalvo::sweep
