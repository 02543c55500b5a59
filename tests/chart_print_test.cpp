// The charts as a report prints them: every chart type drawn by kalvo-sweep as PDF and as SVG and
// measured at its printed width of 16 cm. Every text is 9 to 10 pt there; no text overlaps another
// (the PDF's words, as pdftotext of poppler-utils places them); no text lies over the data of the
// plot (the SVG's texts against the lines, markers, bars and bands of its plots); every text lies
// within the picture.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart/text.h"
#include "support.h"

namespace kalvo::chart {
namespace {

#ifdef KALVO_SWEEP_EXE

namespace fs = std::filesystem;
using test_support::Ran;
using test_support::Scratch;
using test_support::slurp;
using Args = std::vector<std::string>;

/// The width a chart is printed at, 16 cm, in points.
constexpr double PRINTED_PT = 16 / 2.54 * 72;

/// A rectangle of a picture in its own units, y downwards.
struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
};

/// Whether two boxes share more than `tolerance` in both directions.
bool overlap(const Box &a, const Box &b, double tolerance) {
  return std::min(a.right, b.right) - std::max(a.left, b.left) > tolerance &&
         std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > tolerance;
}

/// Whether the segment from (x0, y0) to (x1, y1) passes through the box (Liang-Barsky clipping).
bool crosses(const Box &b, double x0, double y0, double x1, double y1) {
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[] = {-dx, dx, -dy, dy}, q[] = {x0 - b.left, b.right - x0, y0 - b.top, b.bottom - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0)
        return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1)
      return false;
  }
  return true;
}

std::string show(const Box &b) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1f..%.1f x %.1f..%.1f", b.left, b.right, b.top, b.bottom);
  return text;
}

// ---------------------------------------------------------------------------------------------
// The PDF: its words as pdftotext places them, and their size

struct Word {
  std::string text;
  Box box;
};

/// The words of the PDF at `pdf` (pdftotext -bbox-layout) and the page's width and height in
/// points. `turned`: per word, whether it runs upwards (a line of words one above the other, the
/// y axis's label), its size then across its box.
std::vector<Word> pdfWords(const fs::path &pdf, double &width, double &height, std::vector<bool> &turned) {
  const fs::path html = pdf.string() + ".html";
  const Ran r = test_support::runProgram(
      "/usr/bin/env", {"pdftotext", "-bbox-layout", pdf.string(), html.string()}, pdf.parent_path());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string text = slurp(html);
  std::smatch page;
  EXPECT_TRUE(std::regex_search(text, page, std::regex(R"re(<page width="([0-9.]+)" height="([0-9.]+)")re")));
  width = page.empty() ? 0 : std::stod(page[1]);
  height = page.empty() ? 0 : std::stod(page[2]);
  static const std::regex word(
      R"re(<word xMin="([0-9.-]+)" yMin="([0-9.-]+)" xMax="([0-9.-]+)" yMax="([0-9.-]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  turned.clear();
  for (size_t at = 0; (at = text.find("<line ", at)) != std::string::npos;) {
    const size_t end = text.find("</line>", at);
    const std::string line = text.substr(at, end - at);
    at = end;
    const size_t first = words.size();
    for (auto m = std::sregex_iterator(line.begin(), line.end(), word); m != std::sregex_iterator(); ++m)
      words.push_back(
          {(*m)[5], {std::stod((*m)[1]), std::stod((*m)[2]), std::stod((*m)[3]), std::stod((*m)[4])}});
    bool upwards = words.size() - first > 1;
    for (size_t i = first + 1; i < words.size(); ++i)
      upwards = upwards && std::fabs(words[i].box.left - words[first].box.left) < 0.01 &&
                std::fabs(words[i].box.right - words[first].box.right) < 0.01 &&
                words[i].box.bottom <= words[i - 1].box.top + 0.01;
    turned.resize(words.size(), upwards);
  }
  return words;
}

/// The height of a line of the PDF's font for a size of 1 (its ascent less its descent, from its
/// font descriptors, which must agree): pdftotext makes each word's box that high times the size.
double lineHeight(const std::string &pdf) {
  static const std::regex metric(R"(/Ascent (-?[0-9]+)\s*/Descent (-?[0-9]+))");
  double height = 0;
  for (auto m = std::sregex_iterator(pdf.begin(), pdf.end(), metric); m != std::sregex_iterator(); ++m) {
    const double h = (std::stod((*m)[1]) - std::stod((*m)[2])) / 1000;
    EXPECT_TRUE(height == 0 || std::fabs(h - height) < 1e-9) << "fonts of different heights";
    height = h;
  }
  EXPECT_GT(height, 0) << "no font descriptor with an ascent and a descent";
  return height;
}

/// The PDF's page is 16 cm wide; every word's size there is 9 to 10 pt; no two words overlap; every
/// word lies on the page.
void expectPrintablePdf(const fs::path &pdf) {
  SCOPED_TRACE(pdf.filename().string());
  double width = 0, height = 0;
  std::vector<bool> turned;
  const std::vector<Word> words = pdfWords(pdf, width, height, turned);
  EXPECT_NEAR(width, PRINTED_PT, 1);
  ASSERT_GT(words.size(), 10u);
  const double line = lineHeight(slurp(pdf));
  for (size_t i = 0; i < words.size(); ++i) {
    const Word &w = words[i];
    const double size = (turned[i] ? w.box.right - w.box.left : w.box.bottom - w.box.top) / line;
    EXPECT_TRUE(size > 8.98 && size < 10.02) << "'" << w.text << "' at " << size << " pt";
    EXPECT_TRUE(w.box.left >= 0 && w.box.top >= 0 && w.box.right <= width && w.box.bottom <= height)
        << "'" << w.text << "' at " << show(w.box) << " off the page";
  }
  // The boxes reach from the font's ascent to its descent, beyond the ink: a touch of 0.3 pt is
  // no overlap to the eye.
  for (size_t i = 0; i < words.size(); ++i)
    for (size_t j = i + 1; j < words.size(); ++j)
      EXPECT_FALSE(overlap(words[i].box, words[j].box, 0.3))
          << "'" << words[i].text << "' at " << show(words[i].box) << " and '" << words[j].text << "' at "
          << show(words[j].box);
}

// ---------------------------------------------------------------------------------------------
// The SVG: its texts, the plot's frame and the data drawn in it

struct Text {
  std::string text;
  double size;
  Box box;
};

/// Every text of a gnuplot SVG, each with a box that holds its ink: as wide as DejaVu Sans sets it
/// (textWidth()), 0.8 of the font size above the baseline and 0.25 below, placed by its anchor and
/// turned with its rotation.
std::vector<Text> svgTexts(const std::string &svg) {
  static const std::regex text(
      R"re(<g transform="translate\((-?[0-9.]+),(-?[0-9.]+)\)( rotate\((-?[0-9.]+)\))?"[^>]*font-size="([0-9.]+)"[^>]*text-anchor="(start|middle|end)">\s*<text>(.*)</text>)re");
  static const std::regex tag("<[^>]*>");
  std::vector<Text> found;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), text); m != std::sregex_iterator(); ++m) {
    const double x = std::stod((*m)[1]), y = std::stod((*m)[2]), size = std::stod((*m)[5]);
    const bool turned = (*m)[3].matched && std::stod((*m)[4]) != 0;
    std::string t = std::regex_replace((*m)[7].str(), tag, "");
    for (const auto &[entity, c] :
         {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}})
      for (size_t at; (at = t.find(entity)) != std::string::npos;)
        t.replace(at, std::string_view(entity).size(), c);
    if (t.empty())
      continue;
    const double w = textWidth(t) * size;
    const std::string anchor = (*m)[6];
    const double along = anchor == "start" ? 0 : anchor == "middle" ? w / 2 : w; // before the anchor
    if (!turned)
      found.push_back({t, size, {x - along, y - 0.8 * size, x - along + w, y + 0.25 * size}});
    else // rotate(270): the text runs upwards, its top to the left
      found.push_back({t, size, {x - 0.8 * size, y - (w - along), x + 0.25 * size, y + along}});
  }
  return found;
}

/// The numbers of a list of coordinates "x,y x,y" or a path "M x,y L x,y ... Z", as points.
std::vector<std::pair<double, double>> pointsOf(const std::string &list) {
  static const std::regex pair(R"((-?[0-9.]+),(-?[0-9.]+))");
  std::vector<std::pair<double, double>> points;
  for (auto m = std::sregex_iterator(list.begin(), list.end(), pair); m != std::sregex_iterator(); ++m)
    points.emplace_back(std::stod((*m)[1]), std::stod((*m)[2]));
  return points;
}

/// What the plots of an SVG drew inside the frame: the lines of their paths (each path's points
/// joined in turn; a path's moves are short key samples or markers' outlines, which are inside
/// their own boxes), the areas of their filled polygons, and the boxes of their markers.
struct Data {
  std::vector<std::array<double, 4>> segments;
  std::vector<Box> areas;
};

Data plotted(const std::string &svg, const Box &frame) {
  static const std::regex path(R"re(<path [^>]*d='([^']*)')re"), polygon(R"re(points = '([^']*)')re"),
      marker(
          R"re(<use xlink:href='#gpPt[0-9]+' transform='translate\((-?[0-9.]+),(-?[0-9.]+)\) scale\(([0-9.]+)\)')re");
  auto inside = [&](double x, double y) {
    return x >= frame.left - 1 && x <= frame.right + 1 && y >= frame.top - 1 && y <= frame.bottom + 1;
  };
  Data d;
  for (size_t at = 0; (at = svg.find("<g id=\"gnuplot_plot_", at)) != std::string::npos;) {
    // The group, to its own closing tag.
    size_t end = at + 1;
    for (int depth = 1; depth > 0 && end < svg.size(); ++end) {
      if (svg.compare(end, 2, "<g") == 0)
        ++depth;
      else if (svg.compare(end, 4, "</g>") == 0)
        --depth;
    }
    const std::string group = svg.substr(at, end - at);
    at = end;
    for (auto m = std::sregex_iterator(group.begin(), group.end(), path); m != std::sregex_iterator(); ++m) {
      // A path's pieces: each move starts one.
      const std::string d_ = (*m)[1];
      size_t from = 0;
      while (from < d_.size()) {
        const size_t next = d_.find('M', from + 1);
        const auto points =
            pointsOf(d_.substr(from, next == std::string::npos ? std::string::npos : next - from));
        for (size_t i = 0; i + 1 < points.size(); ++i)
          if (inside(points[i].first, points[i].second) || inside(points[i + 1].first, points[i + 1].second))
            d.segments.push_back(
                {points[i].first, points[i].second, points[i + 1].first, points[i + 1].second});
        if (points.size() == 1 && inside(points[0].first, points[0].second))
          d.segments.push_back({points[0].first, points[0].second, points[0].first, points[0].second});
        from = next == std::string::npos ? d_.size() : next;
      }
    }
    for (auto m = std::sregex_iterator(group.begin(), group.end(), polygon); m != std::sregex_iterator();
         ++m) {
      Box b{1e9, 1e9, -1e9, -1e9};
      for (const auto &[x, y] : pointsOf((*m)[1]))
        b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x), std::max(b.bottom, y)};
      if (inside((b.left + b.right) / 2, (b.top + b.bottom) / 2))
        d.areas.push_back(b);
    }
    for (auto m = std::sregex_iterator(group.begin(), group.end(), marker); m != std::sregex_iterator();
         ++m) {
      const double x = std::stod((*m)[1]), y = std::stod((*m)[2]), s = std::stod((*m)[3]) * 1.33;
      if (inside(x, y))
        d.areas.push_back({x - s, y - s, x + s, y + s});
    }
  }
  return d;
}

/// The frame of the plot: the last closed rectangle drawn in black (gnuplot draws its border last).
Box frameOf(const std::string &svg) {
  static const std::regex border(
      R"re(<path stroke='black'  d='M([0-9.]+),([0-9.]+) L([0-9.]+),([0-9.]+) L([0-9.]+),([0-9.]+) L([0-9.]+),([0-9.]+) L[0-9.]+,[0-9.]+ Z  '/>)re");
  Box frame;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), border); m != std::sregex_iterator(); ++m) {
    const double xs[] = {std::stod((*m)[1]), std::stod((*m)[3]), std::stod((*m)[5]), std::stod((*m)[7])};
    const double ys[] = {std::stod((*m)[2]), std::stod((*m)[4]), std::stod((*m)[6]), std::stod((*m)[8])};
    frame = {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
             *std::max_element(ys, ys + 4)};
  }
  return frame;
}

/// The SVG's texts are 9 to 10 pt at 16 cm wide, lie within the picture, and none lies over the
/// data drawn in the plot.
void expectPrintableSvg(const fs::path &file) {
  SCOPED_TRACE(file.filename().string());
  const std::string svg = slurp(file);
  std::smatch view;
  ASSERT_TRUE(std::regex_search(svg, view, std::regex(R"re(viewBox="0 0 ([0-9.]+) ([0-9.]+)")re")));
  const double width = std::stod(view[1]), height = std::stod(view[2]);
  const std::vector<Text> texts = svgTexts(svg);
  ASSERT_GT(texts.size(), 10u);
  const Box frame = frameOf(svg);
  ASSERT_GT(frame.right - frame.left, width / 4) << "no frame of the plot";
  const Data data = plotted(svg, frame);
  EXPECT_GT(data.segments.size() + data.areas.size(), 0u);
  for (const Text &t : texts) {
    const double size = t.size * PRINTED_PT / width;
    EXPECT_TRUE(size > 8.98 && size < 10.02) << "'" << t.text << "' at " << size << " pt";
    EXPECT_TRUE(t.box.left >= 0 && t.box.top >= 0 && t.box.right <= width && t.box.bottom <= height)
        << "'" << t.text << "' at " << show(t.box) << " outside 0.." << width << " x 0.." << height;
    // A text may touch a line by half a pixel: its box reaches beyond its ink.
    const Box inner{t.box.left + 0.5, t.box.top + 0.5, t.box.right - 0.5, t.box.bottom - 0.5};
    for (const auto &[x0, y0, x1, y1] : data.segments)
      EXPECT_FALSE(crosses(inner, x0, y0, x1, y1))
          << "'" << t.text << "' at " << show(t.box) << " over a line from " << x0 << "," << y0 << " to "
          << x1 << "," << y1;
    for (const Box &a : data.areas)
      EXPECT_FALSE(overlap(inner, a, 0)) << "'" << t.text << "' at " << show(t.box) << " over " << show(a);
  }
}

// ---------------------------------------------------------------------------------------------
// Every chart type

/// Whether poppler's pdftotext is on the PATH; a build that requires the chart tests requires it.
bool popplerInstalled() {
  return test_support::onPath("pdftotext");
}

struct Printed {
  const char *name;
  Args args;
};

const Args TYPICAL = {"--tgin", "150", "--h2o", "10", "--so2", "1000", "--frecir", "0.2", "--diam", "50"};
const Args POINT = {"--tgin", "150",  "--tgout", "70",       "--h2o", "10",     "--so2",
                    "1000",   "--sr", "1.5",     "--frecir", "0.2",   "--diam", "50"};

Args with(Args a, const Args &more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// The README's five charts, and the harder cases of each layout: forty curves (the legend beside
// the plot), a target reached nowhere in its bracket (every point an arrow at the edge, below),
// two inputs fitted, a tornado of every input (a taller picture), three inputs drawn at random
// and a long list of conditions (the subtitle cut at two lines).
const Printed PRINTED[] = {
    {"design study",
     with(TYPICAL, {"--bsorb", "0.5", "--vary", "approach=8:20:13", "--vary", "sr=1.0,1.5,2.0"})},
    {"design target",
     {"--tgin", "150", "--h2o", "10", "--so2", "1000", "--diam", "50", "--bsorb", "0.5", "--target",
      "so2_removal=70", "--solve", "sr=0.5:6", "--vary", "approach=8:20:13", "--vary", "frecir=0.2,0.5"}},
    {"design of forty curves",
     with(TYPICAL, {"--bsorb", "0.5", "--vary", "approach=8:20:3", "--vary", "sr=1:4.9:40"})},
    {"target reached nowhere", with(TYPICAL, {"--bsorb", "0.5", "--target", "so2_removal=10", "--solve",
                                              "sr=0.5:6", "--vary", "approach=8:20:4"})},
    {"parity",
     {"--cases", KALVO_EXAMPLES "/plant.csv", "--h2o", "10", "--diam", "50", "--o2-ref", "6", "--fit",
      "bsorb=0.05:1", "--measured", "so2_removal=removal_measured"}},
    {"parity of two inputs fitted",
     {"--cases", KALVO_EXAMPLES "/plant.csv", "--h2o", "10", "--diam", "50", "--o2-ref", "6", "--fit",
      "bsorb=0.05:1", "--fit", "ratek=0.5:20", "--measured", "so2_removal=removal_measured", "--parity-band",
      "1.5"}},
    {"tornado",
     with(POINT, {"--bsorb", "0.5", "--sensitivity", "bsorb=0.4:0.6", "--sensitivity", "ratek=2.1:8.4",
                  "--sensitivity", "tgout", "--sensitivity", "diam=40:60", "--sensitivity", "diff"})},
    {"tornado of every input", with(POINT, {"--bsorb", "0.5", "--flow", "5e5", "--sensitivity", "all"})},
    {"histogram",
     with(POINT, {"--uncertain", "bsorb=normal:0.5:0.05", "--uncertain", "ratek=lognormal:4.2:1.26",
                  "--samples", "2000", "--target", "so2_removal=50"})},
    {"histogram of three inputs",
     with(POINT, {"--rhow", "1000.5", "--ptot", "101.3", "--uncertain", "bsorb=triangular:0.4:0.5:0.6",
                  "--uncertain", "ratek=uniform:2:6", "--uncertain", "xnu=normal:2:0.1", "--samples", "500",
                  "--y", "drying_time"})},
};

TEST(ChartPrint, EveryChartTypeHasPrintSizedTextThatOverlapsNothing) {
  if (!test_support::gnuplotInstalled())
    NO_GNUPLOT;
  const bool pdf = popplerInstalled();
#ifdef KALVO_REQUIRE_GNUPLOT
  ASSERT_TRUE(pdf) << "pdftotext (poppler-utils) is not installed, and this build requires the chart tests";
#endif
  Scratch s;
  for (const Printed &p : PRINTED) {
    SCOPED_TRACE(p.name);
    for (const char *format : {"svg", "pdf"}) {
      if (std::string(format) == "pdf" && !pdf)
        continue;
      const fs::path file = s.dir / (std::string("chart.") + format);
      const Ran r = test_support::runProgram(KALVO_SWEEP_EXE, with(p.args, {"--plot", file.string()}), s.dir,
                                             test_support::RunOptions().inFolder(s.dir));
      ASSERT_EQ(r.status, 0) << r.err;
      if (std::string(format) == "svg")
        expectPrintableSvg(file);
      else
        expectPrintablePdf(file);
    }
  }
  if (!pdf)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the PDFs were not measured";
}

#endif // KALVO_SWEEP_EXE

} // namespace
} // namespace kalvo::chart
