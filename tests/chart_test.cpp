// The charts: the tables' plain text as a report prints it, and chart files drawn by gnuplot from
// real studies: every label inside the picture whatever is drawn, the points that are not ok
// hollow with a legend entry of their own, PDF, and a gnuplot that lacks a terminal.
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
  sweep::ChartData data;
  sweep::runSweep(s, csv, nullptr, &data);
  return sweep::plotChart(opt, data, why);
}

/// A text of an SVG chart: where gnuplot put it, and the box it takes at most.
struct Label {
  std::string text;
  double left, top, right, bottom;
};

/// Every text of a gnuplot SVG, each with a box that holds it: as wide as 0.64 of the font size
/// per character (the average advance of a sans-serif is about 0.55, its digits 0.64), 0.8 of the
/// font size above the baseline and 0.25 below, placed by its anchor and turned with its rotation.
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
    const double width = 0.64 * size * static_cast<double>(characters(t));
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
    // No value without a curve, and none of a spray for the one diameter.
    if (y == "tsfin" || y == "meth" || y == "nsub" || (q && q->part == Part::spray) ||
        (i && i->part == Part::spray)) {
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

// The manual's design question (design targets): the ratio for 70 % removal. Of its 26 points 7
// cannot reach 70 % (4 at 20 % recirculated, from 17 C on; 3 at 50 %, from 18 C on: its table), and one
// reaches it at a ratio above the usual 0.5 to 4 (4.2 at 50 %, 17 C: outside_usual_range:sr): they
// are drawn hollow in their curve's marker, with one legend entry, and the subtitle counts them.
TEST(ChartFile, PointsThatAreNotOkAreHollowWithALegendEntryOfTheirOwn) {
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
  // Filled circles (7) and squares (5) on the two curves, one more of each in the legend; hollow
  // circles (6) and squares (4) for the points not reached or not ok, one more hollow circle in the
  // legend.
  EXPECT_EQ(markers(svg, 7), 9u + 1);
  EXPECT_EQ(markers(svg, 5), 9u + 1);
  EXPECT_EQ(markers(svg, 6), 4u + 1);
  EXPECT_EQ(markers(svg, 4), 4u);
  const std::vector<Label> all = expectLabelsInside(file);
  EXPECT_TRUE(hasLabel(all, "target not reachable or not ok"));
  EXPECT_TRUE(hasLabel(all, "Stoichiometric ratio Ca/S for 70 % SO₂ removal against approach to saturation"));
  EXPECT_TRUE(hasLabel(all, "inlet 150 °C, H₂O 10 vol-%, SO₂ 1000 vol-ppm, droplets 50 µm, b = 0.5"));
  EXPECT_TRUE(hasLabel(all, "hollow: 8 of 26 points, target not reachable or not ok"));
  EXPECT_TRUE(hasLabel(all, "recirculated = 0.2"));
}

// PNG and PDF of the same chart: the PNG 1000 by 700 pixels, the PDF 16 by 11.2 cm (453.5 by
// 317.5 pt). A gnuplot that lacks the terminal a format needs says so in one line and writes nothing.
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
  EXPECT_EQ(be32(16), 1000u); // IHDR: width, height
  EXPECT_EQ(be32(20), 700u);
  ASSERT_EQ(drawStudy(study, s.dir / "removal.PDF", why), DrawResult::Written) << why;
  const std::string pdf = slurp(s.dir / "removal.PDF");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  std::smatch box;
  ASSERT_TRUE(std::regex_search(pdf, box, std::regex(R"(/MediaBox \[ *0 0 ([0-9.]+) ([0-9.]+) *\])")));
  EXPECT_NEAR(std::stod(box[1]), 16 / 2.54 * 72, 1); // in whole points
  EXPECT_NEAR(std::stod(box[2]), 11.2 / 2.54 * 72, 1);
  // A terminal this gnuplot has not: the script's own check ends it, with the reason on one line.
  LineChart c;
  c.title = "t";
  c.series = {{"s", {{1, 2}, {2, 3}}, {}}};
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
