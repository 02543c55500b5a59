// The calculation report: where each input came from, the results by step with their units and
// warnings in words, the title block, the document's escaping, and kalvo-sweep --report, which
// writes it as HTML (and as PDF where Chromium is installed; the browser test prints it).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/document.h"
#include "report/print.h"
#include "support.h"
#include "typical_point.h"

namespace kalvo::report {
namespace {

namespace fs = std::filesystem;
using test_support::Scratch;

const InputRow *rowOf(const std::vector<InputRow> &rows, std::string_view key) {
  const auto at = std::find_if(rows.begin(), rows.end(), [&](const InputRow &r) { return r.key == key; });
  return at == rows.end() ? nullptr : &*at;
}

TEST(ReportInputs, EachInputSaysWhereItsValueCameFrom) {
  // The README's point with the approach of 10 C given instead of TGOUT: TGOUT is then derived,
  // and the film conductivity and heat of evaporation from it; the water density is the 980 of the
  // table; sr is solved for, bsorb fitted; the flow and the O2 contents, not given, have no row.
  Inputs given = testing_points::typical();
  given.outlet_temperature.reset();
  given.approach = 10;
  const Report point = computePoint(given);
  const InputSources sources{
      .given = {"tgin", "approach", "h2o", "so2", "frecir", "diam"}, .fitted = {"bsorb"}, .solved = "sr"};
  const std::vector<InputRow> rows = inputRows(given, &point.used(), sources);
  const std::pair<const char *, Source> expected[] = {
      {"tgin", Source::given},     {"approach", Source::given}, {"tgout", Source::derived},
      {"xkfilm", Source::derived}, {"hevap", Source::derived},  {"rhow", Source::fixed_default},
      {"bsorb", Source::fitted},   {"sr", Source::solved},      {"diam", Source::given},
  };
  for (const auto &[key, source] : expected) {
    const InputRow *r = rowOf(rows, key);
    ASSERT_NE(r, nullptr) << key;
    EXPECT_EQ(r->source, source) << key;
  }
  // A fitted or solved input carries no single value here: its part of the report gives it.
  EXPECT_FALSE(rowOf(rows, "bsorb")->value.has_value());
  EXPECT_FALSE(rowOf(rows, "sr")->value.has_value());
  EXPECT_EQ(rowOf(rows, "rhow")->value, 980.0f);
  EXPECT_GT(*rowOf(rows, "tgout")->value, 40.0f); // found above the wet-bulb temperature
  for (const char *absent : {"flow", "o2", "o2_ref", "tsfin"})
    EXPECT_EQ(rowOf(rows, absent), nullptr) << absent;
  EXPECT_EQ(sourceText(Source::solved), "solved for the target");
  EXPECT_EQ(sourceText(Source::fixed_default), "default");
}

TEST(ReportDocument, TitleBlockResultsByStepAndWarningsInWords) {
  Inputs in = testing_points::typical();
  in.droplet_diameter = 500; // outside the usual 10 to 300 micrometres: computed, warned of
  Document doc{.title = "SDA <unit 2> & \"3\"",
               .project = "Retrofit study",
               .date = "2026-12-15",
               .program = "kalvo-sweep (KALVO) 2.0",
               .command = "kalvo-sweep --diam 500"};
  doc.point = computePoint(in);
  doc.inputs = inputRows(in, &doc.point->used(), {.given = {"tgin", "tgout", "diam"}});
  const std::string page = html(doc);
  // The title escaped, once in the title element and once as the heading.
  EXPECT_NE(page.find("<h1>SDA &lt;unit 2&gt; &amp; &quot;3&quot;</h1>"), std::string::npos);
  for (const char *text :
       {"Retrofit study", "2026-12-15", "kalvo-sweep (KALVO) 2.0", "kalvo-sweep --diam 500"})
    EXPECT_NE(page.find(text), std::string::npos) << text;
  // Results under their step's title, to four significant digits with the unit as printed: the
  // README's removal 48.480 % is computed at 50 micrometres; at 500 the dialog's own reference
  // is not at hand, so the unit and the step are checked, and the gas step's 150 C inlet.
  const size_t conversion = page.find("<h3>" + std::string(info(Step::conversion).title) + "</h3>");
  ASSERT_NE(conversion, std::string::npos);
  EXPECT_LT(page.find("<h3>" + std::string(info(Step::gas).title) + "</h3>"), conversion);
  EXPECT_NE(page.find("<td class=\"unit\">°C</td>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"unit\">µm</td>"), std::string::npos);
  EXPECT_EQ(page.find("<td class=\"unit\">micro m</td>"), std::string::npos);
  // The warning of the droplet diameter in words.
  EXPECT_NE(page.find("lies outside the range usual in spray dryer absorbers"), std::string::npos);
  // Print rules: A4, nothing split across a page that need not be, no page forced.
  EXPECT_NE(page.find("size: A4"), std::string::npos);
  EXPECT_NE(page.find("break-inside: avoid"), std::string::npos);
  EXPECT_EQ(page.find("break-before: page"), std::string::npos);
  // Self-contained: nothing loaded from elsewhere.
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_EQ(page.find("href="), std::string::npos);
}

TEST(ReportDocument, TheReadmePointsRemovalToFourDigitsAndBelowDewPointInWords) {
  Document doc;
  doc.point = computePoint(testing_points::typical());
  EXPECT_NE(html(doc).find(">48.48</td><td class=\"unit\">%</td>"), std::string::npos); // 48.480 %
  EXPECT_NE(html(doc).find("<p>None.</p>"), std::string::npos);
  Inputs cold = testing_points::typical();
  cold.outlet_temperature = 40; // below the dew point of 10 vol-% H2O (about 46 C): no warning line
  doc.point = computePoint(cold);
  ASSERT_TRUE(doc.point->has(Condition::below_dew_point));
  const std::string page = html(doc);
  const ConditionInfo &c = conditions()[static_cast<size_t>(Condition::below_dew_point)];
  EXPECT_NE(page.find(escaped(c.meaning)), std::string::npos);
  EXPECT_EQ(page.find("<h3>" + std::string(info(Step::conversion).title) + "</h3>"), std::string::npos);
}

TEST(ReportDocument, CommandLinesQuoteWhatAShellWouldReadOtherwise) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--tgin", "150", "--vary", "approach=8:20:13"}, "kalvo-sweep --tgin 150 --vary approach=8:20:13"},
      {{"--title", "Unit 2, retrofit"}, "kalvo-sweep --title 'Unit 2, retrofit'"},
      {{"--project", "O'Brien"}, "kalvo-sweep --project 'O'\\''Brien'"},
      {{"--curve", ""}, "kalvo-sweep --curve ''"},
      {{"--plot", "$HOME/x.svg"}, "kalvo-sweep --plot '$HOME/x.svg'"},
  };
  for (const auto &[args, line] : cases)
    EXPECT_EQ(commandLine("kalvo-sweep", args), line);
}

TEST(ReportFile, FormatsByExtensionAndNoFileLeftOnFailure) {
  const std::pair<const char *, std::optional<ReportFormat>> names[] = {
      {"r.html", ReportFormat::html}, {"R.HTM", ReportFormat::html}, {"dir/r.pdf", ReportFormat::pdf},
      {"r.svg", std::nullopt},        {"dir/.pdf", std::nullopt},    {"html", std::nullopt},
  };
  for (const auto &[name, format] : names)
    EXPECT_EQ(reportFormatOf(name), format) << name;
  Scratch s;
  Document doc{.title = "t"};
  std::string why;
  EXPECT_EQ(writeReport(doc, (s.dir / "none" / "r.html").string(), why), Printed::Failed);
  EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
  EXPECT_EQ(writeReport(doc, (s.dir / "r.html").string(), why), Printed::Written) << why;
  EXPECT_EQ(s.files(), std::vector<std::string>{"r.html"}); // no scratch file beside it
}

#ifdef KALVO_SWEEP_EXE
// kalvo-sweep --report: a study's report holds its chart inline; a bad file name, a title without a
// report and a PDF without Chromium are refused in one line, leaving no file.
TEST(ReportProgram, AStudysReportHoldsItsChartAndRefusalsLeaveNoFile) {
  Scratch s;
  const std::vector<std::string> study = {
      "--tgin", "150",    "--h2o", "10",      "--so2", "1000",   "--frecir",
      "0.2",    "--diam", "50",    "--bsorb", "0.5",   "--vary", "approach=8:20:5"};
  if (test_support::gnuplotInstalled()) {
    std::vector<std::string> args = study;
    args.insert(args.end(),
                {"--vary", "sr=1,2", "--report", "r.html", "--title", "Unit 2", "--project", "P-17"});
    const test_support::Ran ran =
        test_support::runProgram(KALVO_SWEEP_EXE, args, s.dir, test_support::RunOptions().inFolder(s.dir));
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string page = test_support::slurp(s.dir / "r.html");
    for (const char *text : {"<h1>Unit 2</h1>", "P-17", "<svg", "Design study", "8 to 20 °C, 5 values",
                             "1, 2", "kalvo-sweep --tgin 150"})
      EXPECT_NE(page.find(text), std::string::npos) << text;
    EXPECT_EQ(page.find("<?xml"), std::string::npos); // the SVG inline, without its declaration
  }
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--report", "r.txt"}, "option '--report': the file name 'r.txt' must end in .html or .pdf\n"},
      {{"--title", "T"}, "option '--title' names the report: it needs --report FILE\n"},
      {{"--report", "r.html", "--project", std::string(201, 'x')},
       "option '--project' wants one line of at most 200 bytes"},
  };
  for (const auto &[extra, message] : refused) {
    std::vector<std::string> args = study;
    args.insert(args.end(), extra.begin(), extra.end());
    const test_support::Ran ran =
        test_support::runProgram(KALVO_SWEEP_EXE, args, s.dir, test_support::RunOptions().inFolder(s.dir));
    EXPECT_EQ(ran.status, 2) << extra[0];
    EXPECT_NE(ran.err.find(message), std::string::npos) << ran.err;
  }
  // A point's PDF where no Chromium is on the PATH: one line, status 1, no file.
  std::vector<std::string> point = {"--tgin", "150",  "--tgout", "70",  "--h2o",    "10",
                                    "--so2",  "1000", "--sr",    "1.5", "--frecir", "0.2",
                                    "--diam", "50",   "--bsorb", "0.5", "--report", "r.pdf"};
  const test_support::Ran ran = test_support::runProgram(
      KALVO_SWEEP_EXE, point, s.dir, test_support::RunOptions().inFolder(s.dir).withPath("/nonexistent"));
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("no Chromium is installed"), std::string::npos) << ran.err;
  EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
  EXPECT_FALSE(fs::exists(s.dir / "r.pdf"));
}

// The reports of a tornado and of Monte Carlo samples: each part with its lines and chart, and the
// inputs drawn said as drawn, in words (not as the option is typed), also those of a fit file.
TEST(ReportProgram, ATornadoAndSamplesEachHaveTheirPartAndTheInputsDrawnInWords) {
  if (!test_support::gnuplotInstalled())
    GTEST_SKIP() << "gnuplot is not installed";
  Scratch s;
  std::ofstream(s.dir / "fit.json")
      << R"({"kalvo_fit": 1, "quantity": "so2_removal", "inputs": ["bsorb"], "values": [0.6],
    "standard_errors": [0.02], "transforms": ["none"], "covariance": [[0.0004]], "rows": 10, "used": 10,
    "rms": 0.5, "given": {}})";
  const std::vector<std::string> point = {"--tgin", "150",  "--tgout", "70",       "--h2o", "10",     "--so2",
                                          "1000",   "--sr", "1.5",     "--frecir", "0.2",   "--diam", "50"};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> texts; // in the report
  };
  const Case cases[] = {
      {{"--bsorb", "0.5", "--sensitivity", "bsorb=0.4:0.6", "--sensitivity", "sr=1.2:1.8"},
       {"<h2>Sensitivity: SO₂ removal</h2>", "Sorbent reactivity b from 0.4 to 0.6: ",
        "Stoichiometric ratio Ca/S from 1.2 to 1.8: ", "<svg", "<h2>Results</h2>"}},
      {{"--uncertain", "bsorb=normal:0.5:0.05", "--samples", "200", "--target", "so2_removal>=60"},
       {"<h2>Monte Carlo: SO₂ removal</h2>", "200 samples, 200 ok, seed 1",
        "Probability of at least 60 %: ", "drawn, normal, mean 0.5, SD 0.05", "<svg"}},
      {{"--uncertain-from", "fit.json", "--samples", "200"},
       {"<h2>Monte Carlo: SO₂ removal</h2>", "drawn from fit.json, fitted 0.6", "<svg"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = point;
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--report", "r.html", "--title", "Unit 2"});
    fs::remove(s.dir / "r.html");
    const test_support::Ran ran =
        test_support::runProgram(KALVO_SWEEP_EXE, args, s.dir, test_support::RunOptions().inFolder(s.dir));
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string page = test_support::slurp(s.dir / "r.html");
    EXPECT_NE(page.find("<h1>Unit 2</h1>"), std::string::npos) << c.args[0];
    for (const std::string &text : c.texts)
      EXPECT_NE(page.find(text), std::string::npos) << c.args[0] << ": " << text;
  }
}
#endif

} // namespace
} // namespace kalvo::report
