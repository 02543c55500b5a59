// The charts: the tables' plain text as a report prints it, and chart files drawn by gnuplot from
// real studies: every label inside the picture whatever is drawn, the points that are not ok
// hollow with a legend entry of their own, PDF, and a gnuplot that lacks a terminal.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "chart/design.h"
#include "chart/gnuplot.h"
#include "chart/text.h"
#include "kalvo/kalvo.h"
#include "support.h"
#include "sweep/options.h"
#include "sweep/plot.h"
#include "sweep/sweep.h"

namespace kalvo::chart {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Text

TEST(ChartText, FormulasUnitsAndNumbersAreSetAsAReportPrintsThem) {
  const std::pair<std::string, std::string> text[] = {
      {"SO2 removal", "SO₂ removal"},
      {"kg H2O/kg absorbent", "kg H₂O/kg absorbent"},
      {"fresh Ca(OH)2", "fresh Ca(OH)₂"},
      {"H2O, SO2; CaSO3", "H₂O, SO₂; CaSO₃"},
      {"SO20 XSO2 u(t=0) Nm3", "SO20 XSO2 u(t=0) Nm3"}, // only whole formulas
  };
  for (const auto &[plain, set] : text)
    EXPECT_EQ(typeset(plain), set);
  const std::pair<std::string, std::string> units[] = {
      {"C", "°C"},
      {"micro m", "µm"},
      {"kg/m3", "kg/m³"},
      {"m2/s", "m²/s"},
      {"Nm3/h", "Nm³/h"},
      {"mg/Nm3", "mg/Nm³"},
      {"mg/Nm3 dry at o2_ref", "mg/Nm³ dry at reference O₂"},
      {"kJ/kg/C", "kJ/(kg·K)"},
      {"W/m/K", "W/(m·K)"},
      {"-", ""},
      {"", ""},
      {"vol-%", "vol-%"},
      {"1/s", "1/s"},
      {"kg H2O/kg absorbent", "kg H₂O/kg absorbent"},
  };
  for (const auto &[plain, set] : units)
    EXPECT_EQ(unitText(plain), set) << plain;
  // Numbers to seven significant digits; a narrow no-break space between thousands from five
  // digits on, powers of ten below 0.001 and from 10^7 on, a minus sign.
  const std::pair<float, std::string> numbers[] = {
      {150, "150"},
      {0.2f, "0.2"},
      {1000, "1000"},
      {12345, "12\u202f345"},
      {500000, "500\u202f000"},
      {1234567, "1\u202f234\u202f567"},
      {1.5e-5f, "1.5·10⁻⁵"},
      {1e-6f, "10⁻⁶"},
      {2.5e7f, "2.5·10⁷"},
      {-3, "−3"},
      {0, "0"},
      {0.001f, "0.001"},
      {-0.0005f, "−5·10⁻⁴"},
      {101.3f, "101.3"},
      {1.8000001f, "1.8"},
      {9999999.0f, "9\u202f999\u202f999"},
      {1e8f, "10⁸"},
      {0.00099999f, "9.9999·10⁻⁴"},
      {123.456789f, "123.4568"},
  };
  for (const auto &[v, set] : numbers)
    EXPECT_EQ(numberText(v), set) << v;
  EXPECT_EQ(axisLabel("approach"), "Approach to saturation (°C)");
  EXPECT_EQ(axisLabel("sr"), "Stoichiometric ratio Ca/S");
  EXPECT_EQ(axisLabel("so2_out_dry"), "SO₂ at the outlet, dry gas (mg/Nm³)");
  EXPECT_EQ(conditionText("tgin", 150), "inlet 150 °C");
  EXPECT_EQ(conditionText("bsorb", 0.5f), "b = 0.5");
  EXPECT_EQ(conditionText("flow", 500000), "flow 500\u202f000 Nm³/h");
  EXPECT_EQ(conditionText("diff", 1.5e-5f), "diffusivity 1.5·10⁻⁵ m²/s");
  EXPECT_EQ(axisLabel("no_such_key"), "");
}

// A value a chart shows that was computed, to four significant digits, trailing zeros dropped; a
// value given, with every digit it was given (a float's seven at most).
TEST(ChartText, ComputedValuesToFourDigitsAndGivenOnesAsGiven) {
  const std::pair<float, std::string> computed[] = {
      {48.48017f, "48.48"},
      {0.6189116f, "0.6189"},
      {65.45985f, "65.46"},
      {42.295708f, "42.3"},
      {1234567, "1\u202f235\u202f000"},
      {2.925014f, "2.925"},
      {1.5e-5f, "1.5·10⁻⁵"},
      {99.996f, "100"},
      {-0.0001234567f, "−1.235·10⁻⁴"},
  };
  for (const auto &[v, text] : computed)
    EXPECT_EQ(numberText(v, COMPUTED_DIGITS), text) << v;
  EXPECT_EQ(computedText("so2_removal", 48.48017f), "48.48 %");
  EXPECT_EQ(computedText("sr", 3.3789062f), "3.379");
  EXPECT_EQ(conditionText("sr", 3.3789062f), "Ca/S = 3.378906"); // given: as given
  EXPECT_EQ(conditionText("bsorb", 0.6189116f, COMPUTED_DIGITS), "b = 0.6189");
  // The values of a calibration: which were fitted, both when two were.
  FitResult fit;
  fit.values = {{"bsorb", 0.6189116f}};
  EXPECT_EQ(fittedText(fit), "fitted b = 0.6189");
  fit.values = {{"bsorb", 0.5106332f}, {"ratek", 2.925014f}};
  EXPECT_EQ(fittedText(fit), "both fitted: b = 0.5106, rate constant 2.925 1/s");
  EXPECT_EQ(fittedText(FitResult{}), "");
  // A chart names an input of the plant balance or of the emission only on a chart of its own part.
  EXPECT_TRUE(concerns("tgin", "so2_removal"));
  EXPECT_FALSE(concerns("o2_ref", "so2_removal"));
  EXPECT_FALSE(concerns("o2", "so2_removal"));
  EXPECT_TRUE(concerns("o2_ref", "so2_out_ref"));
  EXPECT_FALSE(concerns("flow", "so2_removal"));
  EXPECT_FALSE(concerns("flow", "so2_out_ref"));
  EXPECT_FALSE(concerns("o2", "sr"));
  EXPECT_EQ(fileName("/home/plant/curves/five.dat"), "five.dat");
  EXPECT_EQ(fileName("five.dat"), "five.dat");
  // DejaVu Sans's advances: "SO₂ removal" is S 0.635, O 0.787, ₂ 0.401, blank 0.318 and the word
  // 3.28 (r .411 e .615 m .974 o .612 v .592 a .613 l .278... in thousandths of the size).
  EXPECT_NEAR(textWidth("SO₂ removal"),
              0.635 + 0.787 + 0.401 + 0.318 + 0.411 + 0.615 + 0.974 + 0.612 + 0.592 + 0.613 + 0.278, 1e-9);
  EXPECT_NEAR(textWidth("10⁻⁵ µm"), 0.636 * 2 + 0.528 + 0.401 + 0.318 + 0.636 + 0.974, 1e-9);
}

// A subtitle's lines fit the picture's width, broken after a comma where one can be; at most two,
// the second ending in "…" where text was left out.
TEST(ChartText, ASubtitleIsAtMostTwoLinesThatFitTheWidth) {
  const std::string conditions =
      "inlet 150 °C, outlet 70 °C, H₂O 10 vol-%, SO₂ 1000 vol-ppm, Ca/S = 3.378906, "
      "recirculated = 0.2, droplets 50 µm";
  const double widest = LINE_SHARE * WIDTH_CM / 2.54 * 72 / TEXT_PT;
  const std::vector<std::string> lines = wrapped(conditions);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].back(), ','); // broken after a comma
  for (const std::string &line : lines)
    EXPECT_LE(textWidth(line), widest) << line;
  EXPECT_EQ(subtitleLines(conditions), lines); // two lines: all of it
  const std::vector<std::string> cut = subtitleLines("b normal, mean 0.5, SD 0.05\n" + conditions);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], "b normal, mean 0.5, SD 0.05");
  EXPECT_EQ(cut[1].substr(cut[1].size() - 3), "…");
  EXPECT_EQ(cut[1].rfind("inlet 150 °C, outlet 70 °C", 0), 0u);
  EXPECT_LE(textWidth(cut[1]), widest) << cut[1];
  // Where a line of the text ended, a semicolon; what fits on the second line is not cut.
  EXPECT_EQ(subtitleLines(conditions + "\n23 rows"),
            (std::vector<std::string>{lines[0], lines[1] + "; 23 rows"}));
  EXPECT_EQ(subtitleLines(""), std::vector<std::string>{});
}

// Every input and quantity of the library's tables has a name, and its unit and name, set, no
// longer read as typed on a keyboard: a unit added to a table without its typeset form fails here.
TEST(ChartText, EveryUnitAndNameOfTheTablesIsSet) {
  const std::regex typed(R"(micro|[A-Za-z][0-9]|^C$|/[^/]*/|SO2|H2O|\(OH\)2)");
  auto check = [&](std::string_view key, std::string_view name, std::string_view unit) {
    SCOPED_TRACE(std::string(key));
    EXPECT_FALSE(name.empty());
    EXPECT_FALSE(std::regex_search(unitText(unit), typed)) << unitText(unit);
    EXPECT_FALSE(std::regex_search(nameOf(key), typed)) << nameOf(key);
  };
  for (const QuantityInfo &q : quantities())
    check(q.key, q.name, q.unit);
  for (const InputInfo &i : inputs()) {
    check(i.key, i.name, i.unit);
    EXPECT_FALSE(i.short_name.empty()) << i.key;
  }
}

// ---------------------------------------------------------------------------------------------
// Chart files

using test_support::gnuplotInstalled;
using test_support::Scratch;

using test_support::slurp;

using Args = std::vector<std::string>;

const Args TYPICAL = {"--tgin",   "150", "--h2o",  "10", "--so2",   "1000",
                      "--frecir", "0.2", "--diam", "50", "--bsorb", "0.5"};

Args with(Args a, const Args &more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

/// Runs the study of `args` in this process and draws its chart into `file`, as kalvo-sweep
/// does. `why` says why there is no chart.
DrawResult drawStudy(const Args &args, const fs::path &file, std::string &why) {
  sweep::Options opt;
  EXPECT_EQ(sweep::parseOptions(with(args, {"--plot", file.string()}), opt, why), sweep::Action::Sweep)
      << why;
  sweep::Sweep s(opt);
  EXPECT_EQ(s.prepare(why), sweep::Prepared::Ok) << why;
  std::ostringstream csv;
  chart::StudyValues data(s.run());
  sweep::runSweep(s, csv, nullptr, &data);
  chart::LineChart c;
  if (!chart::studyChart(s.run(), data, c, why))
    return DrawResult::Failed;
  return sweep::drawTo(opt.plot, c, why);
}

/// A text of an SVG chart: where gnuplot put it, and the box it takes at most.
struct Label {
  std::string text;
  double left, top, right, bottom;
};

/// Every text of a gnuplot SVG, each with a box that holds it: as wide as DejaVu Sans, the "Sans"
/// that draws it, sets it (textWidth()), 0.8 of the font size above the baseline and 0.25 below,
/// placed by its anchor and turned with its rotation.
std::vector<Label> labels(const std::string &svg) {
  static const std::regex text(
      R"re(<g transform="translate\((-?[0-9.]+),(-?[0-9.]+)\)( rotate\((-?[0-9.]+)\))?"[^>]*font-size="([0-9.]+)"[^>]*text-anchor="(start|middle|end)">\s*<text>(.*)</text>)re");
  static const std::regex tag("<[^>]*>");
  std::vector<Label> found;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), text); m != std::sregex_iterator(); ++m) {
    const double x = std::stod((*m)[1]), y = std::stod((*m)[2]), size = std::stod((*m)[5]);
    const bool turned = (*m)[3].matched && std::stod((*m)[4]) != 0;
    std::string t = std::regex_replace((*m)[7].str(), tag, "");
    for (const auto &[entity, c] :
         {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}})
      for (size_t at; (at = t.find(entity)) != std::string::npos;)
        t.replace(at, std::string_view(entity).size(), c);
    const double width = textWidth(t) * size;
    const std::string anchor = (*m)[6];
    const double along = anchor == "start" ? 0 : anchor == "middle" ? width / 2 : width; // before the anchor
    if (!turned)
      found.push_back({t, x - along, y - 0.8 * size, x - along + width, y + 0.25 * size});
    else // rotate(270): the text runs upwards, its top to the left
      found.push_back({t, x - 0.8 * size, y - (width - along), x + 0.25 * size, y + along});
  }
  return found;
}

/// Checks that every label of the SVG chart at `file` lies within its picture; returns the labels.
std::vector<Label> expectLabelsInside(const fs::path &file) {
  const std::string svg = slurp(file);
  std::smatch box;
  EXPECT_TRUE(std::regex_search(svg, box, std::regex(R"re(viewBox="0 0 ([0-9]+) ([0-9]+)")re"))) << file;
  const double width = box.empty() ? 0 : std::stod(box[1]), height = box.empty() ? 0 : std::stod(box[2]);
  const std::vector<Label> all = labels(svg);
  EXPECT_GT(all.size(), 10u) << file; // the ticks, the axis labels, the title, the legend
  for (const Label &l : all)
    EXPECT_TRUE(l.left >= 0 && l.top >= 0 && l.right <= width && l.bottom <= height)
        << file.filename() << ": '" << l.text << "' at " << l.left << ".." << l.right << " x " << l.top
        << ".." << l.bottom << " outside 0.." << width << " x 0.." << height;
  return all;
}

bool hasLabel(const std::vector<Label> &all, const std::string &text) {
  return std::any_of(all.begin(), all.end(), [&](const Label &l) { return l.text == text; });
}

// Whatever is drawn: every quantity and every input as --y (the plant balance's and the emission's too), a
// design target, a hygroscopic study under a long file name, forty curves, a title of two lines.
TEST(ChartFile, EveryLabelLiesWithinThePictureWhateverIsDrawn) {
  if (!gnuplotInstalled())
    NO_GNUPLOT;
  Scratch s;
  const Args study =
      with(TYPICAL, {"--flow", "500000", "--o2", "7", "--o2-ref", "6", "--filter-removal", "0.5", "--volume",
                     "2000", "--vary", "approach=8:20:4", "--vary", "sr=1,2"});
  std::vector<std::string> ys;
  for (const QuantityInfo &q : quantities())
    ys.emplace_back(q.key);
  for (const InputInfo &i : inputs())
    ys.emplace_back(i.key);
  for (const std::string &y : ys) {
    SCOPED_TRACE(y);
    std::string why;
    const fs::path file = s.dir / (y + ".svg");
    const DrawResult r = drawStudy(with(study, {"--y", y}), file, why);
    const QuantityInfo *q = findQuantity(y);
    const InputInfo *i = findInput(y);
    // No value without a curve, none of a spray for the one diameter, and no cost without prices.
    if (y == "tsfin" || y == "meth" || y == "nsub" || (q && q->part == PointPart::spray) ||
        (q && q->part == PointPart::cost) || (i && i->part == PointPart::spray)) {
      EXPECT_EQ(r, DrawResult::Failed);
      EXPECT_NE(why.find("no point of the study has a value of " + y), std::string::npos) << why;
      continue;
    }
    ASSERT_EQ(r, DrawResult::Written) << why;
    const std::vector<Label> all = expectLabelsInside(file);
    EXPECT_TRUE(hasLabel(all, axisLabel(y))) << axisLabel(y);
  }
  // A study file's curve under a long name: the conditions break into lines that fit.
  const std::string longName = (s.dir / (std::string(70, 'c') + ".dat")).string();
  fs::copy_file(fs::path(KALVO_FIXTURES) / "five.dat", longName);
  const std::pair<std::string, Args> more[] = {
      {"target.svg",
       {"--tgin", "150", "--h2o", "10", "--so2", "1000", "--diam", "50", "--bsorb", "0.5", "--target",
        "so2_removal=70", "--solve", "sr=0.5:6", "--vary", "approach=8:20:13", "--vary", "frecir=0.2,0.5"}},
      {"hygroscopic.svg",
       with(TYPICAL, {"--curve", longName, "--tsfin", "65", "--meth", "2", "--sr", "1.5", "--flow", "1.5e5",
                      "--rhow", "1000.5", "--diff", "0.0000151", "--vary", "tgout=60:80:5"})},
      {"forty.svg", with(TYPICAL, {"--vary", "approach=8:20:3", "--vary", "sr=1:4.9:40"})},
      {"long-title.svg", {"--tgin",   "150",
                          "--tgout",  "70",
                          "--h2o",    "10",
                          "--so2",    "1000",
                          "--frecir", "0.2",
                          "--bsorb",  "0.5",
                          "--target", "diffusion_limited_conversion_nonhygroscopic=70",
                          "--solve",  "diam=20:200",
                          "--y",      "diffusion_limited_conversion_nonhygroscopic",
                          "--vary",   "sr=1,2",
                          "--vary",   "flow=1e5,2e5"}},
  };
  for (const auto &[name, args] : more) {
    SCOPED_TRACE(name);
    std::string why;
    ASSERT_EQ(drawStudy(args, s.dir / name, why), DrawResult::Written) << why;
    expectLabelsInside(s.dir / name);
  }
}

/// How often the SVG places gnuplot's marker of pointtype `type` (gnuplot names it gpPt<type - 1>).
size_t markers(const std::string &svg, int type) {
  const std::string use = "xlink:href='#gpPt" + std::to_string(type - 1) + "' transform='translate(";
  size_t n = 0;
  for (size_t at = 0; (at = svg.find(use, at)) != std::string::npos; ++at)
    ++n;
  return n;
}

// The manual's design question (design targets): the ratio for 70 % removal. Of its 26 points 7 cannot reach
// 70 % (4 at 20 % recirculated, from 17 C on; 3 at 50 %, from 18 C on: its table). Their ratio, that of the
// closest point sampled (the top of the bracket, 6), is no result: each is an arrow of its curve's colour at
// the top edge of the plot, and the axis does not reach up to 6. One point reaches 70 % at a ratio above the
// usual 0.5 to 4 (4.2 at 50 %, 17 C: outside_usual_range:sr): it is hollow in its curve's marker. Each has a
// legend entry, and the subtitle counts them.
TEST(ChartFile, UnreachablePointsAreArrowsAtTheEdgeAndPointsNotOkAreHollow) {
  if (!gnuplotInstalled())
    NO_GNUPLOT;
  Scratch s;
  std::string why;
  const fs::path file = s.dir / "ratio.svg";
  ASSERT_EQ(drawStudy({"--tgin", "150", "--h2o", "10", "--so2", "1000", "--diam", "50", "--bsorb", "0.5",
                       "--target", "so2_removal=70", "--solve", "sr=0.5:6", "--vary", "approach=8:20:13",
                       "--vary", "frecir=0.2,0.5"},
                      file, why),
            DrawResult::Written)
      << why;
  const std::string svg = slurp(file);
  // Filled circles (7) and squares (5) on the two curves, one more of each in the legend; a hollow
  // square (4) for the point not ok, and a hollow circle (6) for it in the legend.
  EXPECT_EQ(markers(svg, 7), 9u + 1);
  EXPECT_EQ(markers(svg, 5), 9u + 1);
  EXPECT_EQ(markers(svg, 4), 1u);
  EXPECT_EQ(markers(svg, 6), 1u);
  // The arrows: a filled head with its tip on the frame's top edge, for each point not reached,
  // drawn with the curves (the legend's sample is drawn apart from them).
  std::smatch frame;
  ASSERT_TRUE(std::regex_search(
      svg, frame,
      std::regex(
          R"re(<path stroke='black'  d='M([0-9.]+),([0-9.]+) L[0-9.]+,([0-9.]+) L[0-9.]+,[0-9.]+ L)re")));
  const std::string top = frame[2];
  const double left = std::stod(frame[1]), bottom = std::stod(frame[3]);
  const std::string plots = svg.substr(svg.find("<g id=\"gnuplot_plot_"));
  const std::regex head("<polygon fill = '[^']*' points = '[^']*," + top + " ");
  EXPECT_EQ(std::distance(std::sregex_iterator(plots.begin(), plots.end(), head), std::sregex_iterator()), 7);
  const std::vector<Label> all = expectLabelsInside(file);
  for (const Label &l : all) // the ratio axis's tick labels: up to the values reached, not to 6
    if (l.right < left - 3 && l.bottom < bottom && std::isdigit(static_cast<unsigned char>(l.text[0]))) {
      EXPECT_LT(std::stod(l.text), 5) << l.text;
    }
  EXPECT_TRUE(hasLabel(all, "not reachable within the bracket"));
  EXPECT_TRUE(hasLabel(all, "not ok (see the state)"));
  EXPECT_TRUE(hasLabel(all, "Stoichiometric ratio Ca/S for 70 % SO₂ removal against approach to saturation"));
  EXPECT_TRUE(hasLabel(all, "inlet 150 °C, H₂O 10 vol-%, SO₂ 1000 vol-ppm, droplets 50 µm, b = 0.5"));
  EXPECT_TRUE(
      hasLabel(all, "26 points: 7 not reachable within the bracket (arrows at the edge), 1 not ok (hollow)"));
  EXPECT_TRUE(hasLabel(all, "recirculated = 0.2"));
}

// The edge an unreachable point's arrow stands at: where the answer lies beyond the bracket. For
// the input solved for, the top when the closest point sampled is the bracket's high end, the
// bottom at its low end, whatever the other points; for another column, the side of the middle of
// the values drawn.
TEST(ChartDesign, AnUnreachablePointIsAnArrowOnTheSideItsAnswerLiesBeyond) {
  DesignData d;
  d.x = "approach";
  d.y = "sr";
  d.xValues = {8, 9, 10, 11};
  d.values = {{0.5f, 0.6f, 0.7f, 6.0f}};
  d.marks = {{Mark::unreachable, Mark::ok, Mark::ok, Mark::unreachable}};
  d.target = Target{"so2_removal", 30, "sr", 0.5f, 6, 0.01f};
  LineChart c;
  std::string why;
  ASSERT_TRUE(designChart(d, c, why)) << why;
  ASSERT_EQ(c.series.size(), 1u);
  EXPECT_EQ(c.series[0].below, std::vector<float>{8});
  EXPECT_EQ(c.series[0].above, std::vector<float>{11});
  EXPECT_EQ(c.edgeTitle, "not reachable within the bracket");
  // No value of theirs on the curve: gaps where they stand.
  EXPECT_TRUE(std::isnan(c.series[0].points[0].second));
  EXPECT_TRUE(std::isnan(c.series[0].points[3].second));
  // Every point out of reach at the low end: all at the bottom (the middle of the values drawn
  // would put them at the top).
  d.values = {{0.5f, 0.5f}};
  d.xValues = {8, 9};
  d.marks = {{Mark::unreachable, Mark::unreachable}};
  ASSERT_TRUE(designChart(d, c, why)) << why;
  EXPECT_EQ(c.series[0].below, (std::vector<float>{8, 9}));
  EXPECT_TRUE(c.series[0].above.empty());
  // Another column drawn: the side of the middle of the values drawn.
  d.y = "drying_time";
  d.values = {{1.0f, 2.0f, 3.0f, 2.9f}};
  d.xValues = {8, 9, 10, 11};
  d.marks = {{Mark::unreachable, Mark::ok, Mark::ok, Mark::unreachable}};
  ASSERT_TRUE(designChart(d, c, why)) << why;
  EXPECT_EQ(c.series[0].below, std::vector<float>{8});
  EXPECT_EQ(c.series[0].above, std::vector<float>{11});
}

// The parity chart: a band in the quantity's own unit (percentage points of a removal) by
// --parity-band, 2 by default, none at 0; the subtitle says which inputs were fitted, both when two
// were, and names no reference O₂ on a chart of removal; measured and predicted on equal axes.
TEST(ChartParity, TheBandIsInTheQuantitysUnitAndTheSubtitleNamesWhatWasFitted) {
  // Three rows measured 52.1, 60.3 and not at all, predicted 51.8, 61.2 and 58.0, one more not ok.
  auto parity = [](const Args &more, ParityChart &c) {
    sweep::Options opt;
    std::string why;
    EXPECT_EQ(sweep::parseOptions(with({"--cases", "plant.csv", "--h2o", "10", "--diam", "50", "--o2-ref",
                                        "6", "--measured", "so2_removal=removal_measured"},
                                       more),
                                  opt, why),
              sweep::Action::Sweep)
        << why;
    auto sheet = std::make_shared<CaseSheet>(
        std::vector<std::string>{"tgin", "tgout", "so2", "sr", "frecir", "bsorb", "o2", "removal_measured"},
        "plant.csv");
    for (const char *measured : {"52.1", "60.3", ""}) {
      const std::array<std::string_view, 8> fields = {"150", "70",  "1000", "1.5",
                                                      "0.2", "0.5", "7.3",  measured};
      sheet->add(fields, sheet->rows() + 2);
    }
    opt.request.case_rows = sheet;
    const StudyRun run(opt.request);
    RowsWritten rows;
    rows.rows = 4;
    rows.not_ok = 1;
    rows.predicted = {51.8f, 61.2f, 58.0f, std::nanf("")};
    EXPECT_TRUE(chart::parityChart(run, rows, c, why)) << why;
  };
  ParityChart c;
  parity({"--parity-band", "1.5"}, c);
  EXPECT_EQ(c.title, "SO₂ removal: measured against predicted");
  EXPECT_EQ(c.subtitle,
            "2 rows, 1 row not ok left out, 1 without a measured value\nH₂O 10 vol-%, droplets 50 µm");
  // The values fitted open the subtitle (a calibrated run): both named, each to 4 digits.
  FitResult fit;
  fit.values = {{"bsorb", 0.5106332f}, {"ratek", 2.925014f}};
  EXPECT_EQ(fittedText(fit), "both fitted: b = 0.5106, rate constant 2.925 1/s");
  EXPECT_EQ(c.band, 1.5f);
  EXPECT_EQ(c.bandTitle, "±1.5 percentage points");
  std::string text = script(c, Format::svg);
  EXPECT_NE(text.find("'+' using 1:($1-1.5):($1+1.5) with filledcurves"), std::string::npos) << text;
  EXPECT_NE(text.find("set size ratio -1"), std::string::npos);
  EXPECT_NE(text.find("'±1.5 percentage points' at screen"), std::string::npos);
  parity({}, c);
  EXPECT_EQ(c.band, 2.0f);
  EXPECT_EQ(c.bandTitle, "±2 percentage points");
  EXPECT_EQ(c.subtitle.rfind("2 rows, ", 0), 0u) << c.subtitle;
  parity({"--parity-band", "0"}, c);
  text = script(c, Format::svg);
  EXPECT_EQ(text.find("filledcurves"), std::string::npos);
  EXPECT_EQ(text.find("percentage points"), std::string::npos);
  // The band's width: a number from 0 on, and only where there is a parity chart.
  for (const auto &[args, reason] : std::vector<std::pair<Args, std::string>>{
           {{"--cases", "p.csv", "--measured", "so2_removal=m", "--parity-band", "-1"},
            "not a number from 0 on"},
           {{"--cases", "p.csv", "--measured", "so2_removal=m", "--parity-band", "x"},
            "not a number from 0 on"},
           {{"--cases", "p.csv", "--parity-band", "2"}, "it needs --measured"},
           {{"--tgin", "150", "--vary", "sr=1,2", "--parity-band", "2"}, "it needs --measured"}}) {
    sweep::Options opt;
    std::string why;
    EXPECT_EQ(sweep::parseOptions(args, opt, why), sweep::Action::Error) << args.back();
    EXPECT_NE(why.find(reason), std::string::npos) << why;
  }
}

// PNG and PDF of the same chart: the PNG 1259 by 787 pixels (16 by 10 cm at 200 to the inch), the
// PDF 16 by 10 cm (453.5 by 283.5 pt). A gnuplot that lacks the terminal a format needs says so in one line
// and writes nothing.
TEST(ChartFile, PngAndPdfAndAGnuplotWithoutTheTerminal) {
  if (!gnuplotInstalled())
    NO_GNUPLOT;
  Scratch s;
  const Args study = with(TYPICAL, {"--vary", "approach=8:20:4", "--vary", "sr=1,2"});
  std::string why;
  ASSERT_EQ(drawStudy(study, s.dir / "removal.png", why), DrawResult::Written) << why;
  const std::string png = slurp(s.dir / "removal.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 1259u); // IHDR: width, height
  EXPECT_EQ(be32(20), 787u);
  ASSERT_EQ(drawStudy(study, s.dir / "removal.PDF", why), DrawResult::Written) << why;
  const std::string pdf = slurp(s.dir / "removal.PDF");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  std::smatch box;
  ASSERT_TRUE(std::regex_search(pdf, box, std::regex(R"(/MediaBox \[ *0 0 ([0-9.]+) ([0-9.]+) *\])")));
  EXPECT_NEAR(std::stod(box[1]), 16 / 2.54 * 72, 1); // in whole points
  EXPECT_NEAR(std::stod(box[2]), 10 / 2.54 * 72, 1);
  // A terminal this gnuplot has not: the script's own check ends it, with the reason on one line.
  LineChart c;
  c.title = "t";
  c.series = {{"s", {{1, 2}, {2, 3}}, {}, {}, {}}};
  std::string text = script(c, Format::pdf);
  for (size_t at; (at = text.find("pdfcairo")) != std::string::npos;)
    text.replace(at, 8, "nosuchterminal");
  EXPECT_EQ(draw(text, (s.dir / "x.pdf").string(), why), DrawResult::NoTerminal);
  EXPECT_NE(why.find("this gnuplot has no nosuchterminal terminal"), std::string::npos) << why;
  EXPECT_EQ(why.find('\n'), std::string::npos);
  EXPECT_FALSE(fs::exists(s.dir / "x.pdf"));
  EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 2); // no temporary left
}

} // namespace
} // namespace kalvo::chart
