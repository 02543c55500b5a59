#include "chart/gnuplot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "chart/text.h"
#include "tempfiles/tempfiles.h"
#include "text/format.h"
#include "text/lines.h"

extern char **environ;

namespace kalvo::chart {

namespace {

/// Shortest text that reads back as the same float: the data gnuplot reads.
std::string number(float v) {
  return shortest(v);
}

/// A gnuplot single-quoted string: inside, only a doubled quote stands for a quote.
std::string quoted(const std::string &text) {
  std::string q = "'";
  for (char c : text) {
    q += c;
    if (c == '\'')
      q += '\'';
  }
  return q + "'";
}

/// What gnuplot prints on its standard error once it has run the whole script: the chart program
/// says so itself, so that one that stops early (and ends with status 0) is not taken for done.
const char RAN_TO_THE_END[] = "kalvo: the chart script ran to its end";

/// The text in `f`.
std::string textOf(std::FILE *f) {
  std::string text;
  char buf[4096];
  std::rewind(f);
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  return text;
}

/// The last non-empty line of `text`, without leading blanks; empty when there is none.
std::string lastLine(const std::string &text) {
  std::string line, last;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    line = text.substr(at, end - at);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos)
      last = line.substr(first);
    at = end + 1;
  }
  return printable(last);
}

/// Writes all of `text` to fd; false when the reader went away or another error occurred.
bool writeAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

/// True when the picture in `fd` ends as a whole one of its format does: an SVG with its closing
/// tag, a PDF with its end-of-file mark (each followed by line ends at most), a PNG with its IEND
/// chunk. gnuplot goes on and ends with status 0 when its writes fail (a full disk, a file-size
/// limit), leaving the picture cut short.
bool complete(int fd, off_t size, Format format) {
  char tail[64];
  const off_t from = std::max<off_t>(0, size - static_cast<off_t>(sizeof tail));
  const ssize_t n = ::pread(fd, tail, static_cast<size_t>(size - from), from);
  if (n != size - from)
    return false;
  std::string_view end(tail, static_cast<size_t>(n));
  if (format == Format::png)
    return end.ends_with(std::string_view("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
  while (!end.empty() && (end.back() == '\n' || end.back() == '\r'))
    end.remove_suffix(1);
  return end.ends_with(format == Format::svg ? "</svg>" : "%%EOF");
}

/// Colours told apart on white; with dash types and markers, 40 curves look different.
const char *const COLOURS[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                               "#e69f00", "#56b4e9", "#000000", "#999933"};
/// gnuplot's filled markers (circle, square, triangle up and down, diamond, pentagon); the hollow
/// marker of each is the type before it.
const int FILLED[] = {7, 5, 9, 11, 13, 15};

/// The picture's size as a terminal takes it: in centimetres (the PDF), or in pixels at `perInch`.
std::string pdfSize(double heightCm) {
  char size[64];
  std::snprintf(size, sizeof size, "%gcm,%gcm", WIDTH_CM, heightCm);
  return size;
}
std::string pixels(double heightCm, double perInch) {
  return std::to_string(static_cast<int>(WIDTH_CM / 2.54 * perInch)) + "," +
         std::to_string(static_cast<int>(heightCm / 2.54 * perInch));
}

struct Terminal {
  std::string name, setting;
};

/// The terminal of each format, for a picture WIDTH_CM wide and `heightCm` high with its text at
/// TEXT_PT. gnuplot's cairo terminals and its SVG set a font of N at N·4/3 pixels of 96 to the inch
/// times the font scale: the SVG at 96 pixels to the inch scales by 4/3 (12 pixels, 9 pt), the PDF
/// by 3/4 (9 pt), the PNG at 200 pixels to the inch by 200/96, its markers with it. A line of width
/// 1 is 0.5 pt wide in the PDF; the SVG's and the PNG's are scaled to match (a pixel is 0.75 pt at
/// 96 to the inch, 0.36 pt at 200).
Terminal terminalOf(Format format, double heightCm) {
  const std::string font = " font 'Sans," + std::to_string(TEXT_PT) + "'";
  switch (format) {
  case Format::png:
    return {"pngcairo", "pngcairo size " + pixels(heightCm, 200) + font +
                            " fontscale 2.0833 pointscale 2.0833 linewidth 1.389 background rgb 'white'"};
  case Format::pdf:
    return {"pdfcairo", "pdfcairo size " + pdfSize(heightCm) + font + " fontscale 0.75"};
  case Format::svg:
    break;
  }
  return {"svg", "svg size " + pixels(heightCm, 96) + " dynamic" + font +
                     " fontscale 1.3333 linewidth 0.6667 background rgb 'white'"};
}

/// The title's font: TITLE_PT, the terminal's font scale applied as to every text.
const std::string TITLE_FONT = "font '," + std::to_string(TITLE_PT) + "'";

/// The picture a script lays out, in points from its top left corner: gnuplot places a text's
/// middle, halfway between its font's ascent and descent (1.16 of its size apart for DejaVu Sans),
/// where it is told to; a line of text is 1.25 of its size high, a row of a legend 1.35.
struct Page {
  double heightCm = HEIGHT_CM;
  double width() const { return WIDTH_CM / 2.54 * 72; }
  double height() const { return heightCm / 2.54 * 72; }
  /// "screen X, screen Y" of a point `x` from the left and `y` from the top.
  std::string at(double x, double y) const {
    char text[64];
    std::snprintf(text, sizeof text, "screen %.4f, screen %.4f", x / width(), 1 - y / height());
    return text;
  }
  /// A character's width as the layout reckons it: 0.6 of the text's size (DejaVu Sans's letters
  /// average less, its digits 0.64), so that what it places fits.
  static double character() { return 0.6 * TEXT_PT; }
};

/// What every chart's script starts with: the terminal, checked, for the page; the title (at
/// TITLE_PT) and subtitle lines centred on the picture, not on the plot, which a legend at the side
/// narrows; the axis labels; the plot's top edge below them (the tick label at the top of the axis
/// reaches half a line above it). `top`: that edge, in points from the top.
std::string head(Format format, const Page &page, const std::string &titleText, const std::string &subtitle,
                 const std::string &xlabel, const std::string &ylabel, double &top) {
  const Terminal terminal = terminalOf(format, page.heightCm);
  std::string s = "set encoding utf8\n";
  // A gnuplot built without the terminal says so, and ends with a status of its own.
  s += "if (strstrt(' '.GPVAL_TERMINALS.' ', ' " + terminal.name +
       " ') == 0) {\n  print 'this gnuplot has no " + terminal.name +
       " terminal (Debian: gnuplot-nox has it)'\n  exit status " + std::to_string(NO_TERMINAL) + "\n}\n";
  s += "set terminal " + terminal.setting + "\n";
  s += "set output\n"; // standard output
  const std::vector<std::string> title = wrapped(titleText, TITLE_PT);
  const std::vector<std::string> below = subtitleLines(subtitle);
  double y = 0.4 * TEXT_PT;
  for (size_t i = 0; i < title.size() + below.size(); ++i) {
    const bool ofTitle = i < title.size();
    const double half = 0.625 * (ofTitle ? TITLE_PT : TEXT_PT);
    y += half;
    s += "set label " + std::to_string(i + 1) + " " + quoted(ofTitle ? title[i] : below[i - title.size()]) +
         " at " + page.at(page.width() / 2, y) + " center" + (ofTitle ? " " + TITLE_FONT : "") +
         " noenhanced\n";
    y += half;
  }
  top = y + 1.1 * TEXT_PT;
  char margin[64];
  std::snprintf(margin, sizeof margin, "set tmargin at screen %.4f\n", 1 - top / page.height());
  s += margin;
  s += "set xlabel " + quoted(xlabel) + " noenhanced\n";
  s += "set ylabel " + quoted(ylabel) + " noenhanced\n";
  return s;
}

/// The head of the arrows that mark a point at the edge of the plot.
const char ARROW_HEAD[] = " head filled size screen 0.012,25";

/// A light grid behind the data: thin grey lines, not gnuplot's black dots.
const char LIGHT_GRID[] = "back linetype 1 linecolor rgb '#d9d9d9' linewidth 0.5 dashtype solid";

/// head(), then what a chart of two number axes adds: tick labels as numbers are written
/// (1.5×10⁻⁵ rather than 1.5e-05, a minus sign for "-") and a light grid.
std::string gridded(Format format, const Page &page, const std::string &titleText,
                    const std::string &subtitle, const std::string &xlabel, const std::string &ylabel,
                    double &top) {
  std::string s = head(format, page, titleText, subtitle, xlabel, ylabel, top);
  s += "set format x '%h'\nset format y '%h'\nset minussign\n";
  s += std::string("set grid ") + LIGHT_GRID + "\n";
  return s;
}

/// How the sample of a legend entry is drawn: a filled box, a line (with a marker on it when
/// `point` is not 0), a marker alone, or an arrow pointing up; none for the legend's title.
struct Sample {
  enum Kind { none, box, line, marker, arrow } kind = none;
  const char *colour = "#000000";
  int dash = 1;       ///< the line's dash type
  double width = 2;   ///< the line's width
  int point = 0;      ///< the marker's point type; 0: none
  double size = 0.8;  ///< the marker's size
  double fill = 0.85; ///< the box's fill
};

struct KeyEntry {
  Sample sample;
  std::string text;
};

/// A legend drawn by the script itself, its entries and their samples placed as labels, arrows and
/// rectangles at fixed places of the picture: gnuplot's own key lays its columns out by the plot's
/// width and its SVG by a guess at the text's, and runs into the axis label below the plot or past
/// its box beside it. `rows`: the rows it takes.
struct Legend {
  std::string script;
  size_t rows = 0;
  double bottom = 0; ///< below the plot: the plot's lower edge, in points from the top
};

/// The width of an entry: its sample, 3 characters long, a gap and its text.
double entryWidth(const KeyEntry &e) {
  return (e.sample.kind == Sample::none ? 0 : 3.7 * Page::character()) + textWidth(e.text) * TEXT_PT;
}

/// An entry of a legend with the middle of its row at `y` and its sample from `x`, as script lines;
/// `tag` numbers its labels, arrows and rectangles.
std::string entryAt(const Page &page, const KeyEntry &e, double x, double y, int &tag) {
  std::string s;
  const double sample = 3 * Page::character(), half = 0.3 * TEXT_PT, middle = x + sample / 2;
  const std::string colour = std::string(" linecolor rgb '") + e.sample.colour + "'";
  char width[32];
  std::snprintf(width, sizeof width, " linewidth %g", e.sample.width);
  switch (e.sample.kind) {
  case Sample::none:
    break;
  case Sample::box: {
    char fill[96];
    std::snprintf(fill, sizeof fill, " fillstyle solid %g border linecolor rgb '#000000' front\n",
                  e.sample.fill);
    s += "set object " + std::to_string(tag++) + " rect from " + page.at(x, y + half) + " to " +
         page.at(x + sample, y - half) + " fillcolor rgb '" + std::string(e.sample.colour) + "'" + fill;
    break;
  }
  case Sample::line:
  case Sample::marker:
    if (e.sample.kind == Sample::line)
      s += "set arrow " + std::to_string(tag++) + " from " + page.at(x, y) + " to " + page.at(x + sample, y) +
           " nohead front" + colour + width + " dashtype " + std::to_string(e.sample.dash) + "\n";
    if (e.sample.point != 0) {
      char point[64];
      std::snprintf(point, sizeof point, " pointtype %d pointsize %g", e.sample.point, e.sample.size);
      s += "set label " + std::to_string(tag++) + " '' at " + page.at(middle, y) + " point" + colour + point +
           (e.sample.kind == Sample::marker ? width : "") + " front\n";
    }
    break;
  case Sample::arrow:
    s += "set arrow " + std::to_string(tag++) + " from " + page.at(middle, y + 1.4 * half) + " to " +
         page.at(middle, y - 1.4 * half) + ARROW_HEAD + " front" + colour + width + "\n";
    break;
  }
  if (e.sample.kind != Sample::none)
    x += 3.7 * Page::character();
  s += "set label " + std::to_string(tag++) + " " + quoted(e.text) + " at " + page.at(x, y) +
       " left noenhanced\n";
  return s;
}

/// A legend below the plot: its entries side by side in rows centred on the picture, as many to a
/// row as its width holds; the plot's lower edge above it, with room for the tick labels and the
/// axis label.
Legend legendBelow(const Page &page, const std::vector<KeyEntry> &entries) {
  const double between = 2 * Page::character(), pitch = 1.35 * TEXT_PT;
  std::vector<std::vector<size_t>> rows(1);
  double used = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const double w = entryWidth(entries[i]);
    if (!rows.back().empty() && used + between + w > 0.96 * page.width()) {
      rows.emplace_back();
      used = 0;
    }
    used += (rows.back().empty() ? 0 : between) + w;
    rows.back().push_back(i);
  }
  Legend legend;
  legend.rows = rows.size();
  int tag = 1000;
  for (size_t r = 0; r < rows.size(); ++r) {
    double total = 0;
    for (size_t i : rows[r])
      total += (total == 0 ? 0 : between) + entryWidth(entries[i]);
    double x = (page.width() - total) / 2;
    const double y = page.height() - 0.4 * TEXT_PT - (static_cast<double>(rows.size() - r) - 0.5) * pitch;
    for (size_t i : rows[r]) {
      legend.script += entryAt(page, entries[i], x, y, tag);
      x += entryWidth(entries[i]) + between;
    }
  }
  legend.bottom = page.height() - (0.4 * TEXT_PT + static_cast<double>(rows.size()) * pitch + 3.4 * TEXT_PT);
  char bottom[64];
  std::snprintf(bottom, sizeof bottom, "set bmargin at screen %.4f\n", 1 - legend.bottom / page.height());
  legend.script += bottom;
  return legend;
}

/// A legend beside the plot, from its top edge `top` down: its title (an entry without a sample)
/// on the first row, the other entries below in as many columns as the picture's height needs; the
/// plot's right edge left of it.
Legend legendBeside(const Page &page, std::vector<KeyEntry> entries, double top) {
  const double pitch = 1.35 * TEXT_PT, between = 1.5 * Page::character();
  KeyEntry title;
  if (!entries.empty() && entries.front().sample.kind == Sample::none) {
    title = entries.front();
    entries.erase(entries.begin());
  }
  const double first = title.text.empty() ? top : top + pitch;
  const size_t perColumn =
      std::max<size_t>(1, static_cast<size_t>((page.height() - first - 0.5 * TEXT_PT) / pitch));
  const size_t columns = (entries.size() + perColumn - 1) / perColumn;
  std::vector<double> widths(columns, 0);
  for (size_t i = 0; i < entries.size(); ++i)
    widths[i / perColumn] = std::max(widths[i / perColumn], entryWidth(entries[i]));
  double total = -between;
  for (double w : widths)
    total += w + between;
  total = std::max(total, entryWidth(title));
  Legend legend;
  legend.rows = std::min(perColumn, entries.size());
  int tag = 1000;
  double x = page.width() - total - 0.5 * Page::character();
  const double left = x;
  if (!title.text.empty())
    legend.script += entryAt(page, title, x, top + 0.5 * pitch, tag);
  for (size_t c = 0; c < columns; ++c) {
    for (size_t i = c * perColumn; i < std::min(entries.size(), (c + 1) * perColumn); ++i)
      legend.script +=
          entryAt(page, entries[i], x, first + (static_cast<double>(i - c * perColumn) + 0.5) * pitch, tag);
    x += widths[c] + between;
  }
  char right[64];
  std::snprintf(right, sizeof right, "set rmargin at screen %.4f\n",
                (left - 2 * Page::character()) / page.width());
  legend.script += right;
  return legend;
}

template <class Chart> DrawResult drawAs(const Chart &chart, const std::string &file, std::string &why) {
  const std::optional<Format> format = formatOf(file);
  if (!format) {
    why = "the chart '" + printableName(file) + "' must end in .svg, .png or .pdf";
    return DrawResult::Failed;
  }
  return draw(script(chart, *format), file, why);
}

/// The byte offset after the first `n` characters of UTF-8 text.
size_t offsetOf(const std::string &text, size_t n) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == n)
      break;
  }
  return at;
}

/// One line of text broken into lines at most `ems` wide (textWidth()), after a comma or semicolon
/// where it can, else at a blank.
std::vector<std::string> wrappedLine(std::string rest, double ems) {
  std::vector<std::string> lines;
  while (!rest.empty()) {
    if (textWidth(rest) <= ems) {
      lines.push_back(rest);
      break;
    }
    // The longest start that fits, a character at least.
    size_t limit = offsetOf(rest, 1);
    for (size_t n = 2;
         n <= characters(rest) && textWidth(std::string_view(rest).substr(0, offsetOf(rest, n))) <= ems; ++n)
      limit = offsetOf(rest, n);
    size_t at = rest.find_last_of(",;", limit - 1);
    if (at == std::string::npos)
      at = rest.find_last_of(' ', limit - 1);
    const size_t cut = at == std::string::npos ? limit : at + 1;
    lines.push_back(rest.substr(0, cut));
    rest.erase(0, std::min(rest.size(), rest.find_first_not_of(' ', cut)));
  }
  return lines;
}

} // namespace

std::optional<Format> formatOf(std::string_view file) {
  if (file.size() < 4)
    return std::nullopt;
  std::string extension(file.substr(file.size() - 4));
  for (char &c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".svg")
    return Format::svg;
  if (extension == ".png")
    return Format::png;
  if (extension == ".pdf")
    return Format::pdf;
  return std::nullopt;
}

std::vector<std::string> wrapped(const std::string &text, double size) {
  const double ems = LINE_SHARE * Page().width() / size;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    for (std::string &line : wrappedLine(text.substr(at, end - at), ems))
      lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> subtitleLines(const std::string &text) {
  // Each line with the number of the line of `text` it comes from.
  std::vector<std::pair<std::string, size_t>> lines;
  size_t part = 0;
  for (size_t at = 0; at < text.size(); ++part) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    for (std::string &line : wrapped(text.substr(at, end - at)))
      lines.emplace_back(std::move(line), part);
    at = end + 1;
  }
  std::vector<std::string> kept;
  for (size_t i = 0; i < std::min(lines.size(), SUBTITLE_LINES); ++i)
    kept.push_back(lines[i].first);
  if (lines.size() <= SUBTITLE_LINES)
    return kept;
  // The last line kept, with what follows it (a semicolon where a line of `text` ended); where that
  // is too wide, cut to leave room for the ellipsis.
  std::string last = kept.back();
  for (size_t i = SUBTITLE_LINES; i < lines.size(); ++i)
    last += (lines[i].second != lines[i - 1].second ? "; " : " ") + lines[i].first;
  const double widest = LINE_SHARE * Page().width() / TEXT_PT;
  if (textWidth(last) <= widest) {
    kept.back() = last;
    return kept;
  }
  last = wrappedLine(last, widest - textWidth("…")).front();
  while (!last.empty() && (last.back() == ' ' || last.back() == ',' || last.back() == ';'))
    last.pop_back();
  kept.back() = last + "…";
  return kept;
}

std::string script(const ParityChart &chart, Format format) {
  const Page page;
  double top = 0;
  std::string s = gridded(format, page, chart.title, chart.subtitle, chart.xlabel, chart.ylabel, top);
  float lo = chart.points.front().first, hi = lo;
  for (const auto &[x, y] : chart.points) {
    lo = std::min({lo, x, y});
    hi = std::max({hi, x, y});
  }
  const float pad = hi > lo ? (hi - lo) * 0.05f : std::max(1.0f, std::fabs(hi) * 0.05f);
  s += "set xrange [" + number(lo - pad) + ":" + number(hi + pad) + "]\n";
  s += "set yrange [" + number(lo - pad) + ":" + number(hi + pad) + "]\n";
  // The legend below; the plot a square above it, in the middle of the picture but for the room its
  // tick labels and axis label take on the left: equal axes, the 1:1 line at 45 degrees.
  std::vector<KeyEntry> entries;
  if (chart.band > 0)
    entries.push_back({{Sample::box, "#dde6f0", 1, 1, 0, 0, 1}, chart.bandTitle});
  entries.push_back({{Sample::line, "#555555", 2, 1.5}, "1:1"});
  entries.push_back({{Sample::marker, COLOURS[0], 1, 1, 7, 0.8}, chart.pointsTitle});
  const Legend legend = legendBelow(page, entries);
  const double side = legend.bottom - top, left = (page.width() - side) / 2 + 3 * Page::character();
  char margins[96];
  std::snprintf(margins, sizeof margins, "set lmargin at screen %.4f\nset rmargin at screen %.4f\n",
                left / page.width(), (left + side) / page.width());
  s += "unset key\n" + legend.script + margins;
  s += "set size ratio -1\n";
  s += "$P << EOD\n";
  for (const auto &[x, y] : chart.points)
    s += number(x) + " " + number(y) + "\n";
  s += "EOD\n";
  std::string plot = "plot ";
  if (chart.band > 0) {
    // The band: from 1:1 minus its half width to 1:1 plus it, sampled at the two ends of the axis.
    s += "set samples 2\n";
    const std::string b = number(chart.band);
    plot += "'+' using 1:($1-" + b + "):($1+" + b + ") with filledcurves fillcolor rgb '#dde6f0' title " +
            quoted(chart.bandTitle) + " noenhanced, ";
  }
  return s + plot +
         "x with lines linecolor rgb '#555555' dashtype 2 linewidth 1.5 title '1:1', "
         "$P using 1:2 with points pointtype 7 pointsize 0.8 linecolor rgb '" +
         COLOURS[0] + "' title " + quoted(chart.pointsTitle) + " noenhanced\n";
}

std::string script(const LineChart &chart, Format format) {
  const Page page;
  double top = 0;
  std::string s = gridded(format, page, chart.title, chart.subtitle, chart.xlabel, chart.ylabel, top);
  // A little room above and below the points, so that none sits on the frame.
  s += "set offsets 0, 0, graph 0.04, graph 0.04\n";
  std::string plot;
  std::vector<KeyEntry> entries;
  if (!chart.keyTitle.empty())
    entries.push_back({{}, chart.keyTitle + ":"});
  bool anyHollow = false, anyEdge = false;
  for (size_t c = 0; c < chart.series.size(); ++c) {
    const Series &series = chart.series[c];
    const char *const colour = COLOURS[c % 8];
    const int marker = FILLED[c % 6], dash = 1 + static_cast<int>(c / 8) % 5;
    // The legend entry: the curve's line and marker, or what stands for a curve without a line.
    Sample own{Sample::line, colour, dash, 2, marker, 0.8};
    if (series.points.empty())
      own = series.hollow.empty() ? Sample{Sample::arrow, colour, 1, 1.5}
                                  : Sample{Sample::marker, colour, 1, 1.5, marker - 1, 1.2};
    entries.push_back({own, series.title});
    const std::string title = " title " + quoted(series.title) + " noenhanced";
    bool titled = false; // the first element drawn of a series carries its title
    if (!series.points.empty()) {
      s += "$C" + std::to_string(c) + " << EOD\n";
      for (const auto &[x, y] : series.points)
        s += std::isfinite(x) && std::isfinite(y) ? number(x) + " " + number(y) + "\n" : "\n"; // a gap
      s += "EOD\n";
      plot += (plot.empty() ? "plot " : ", ") + std::string("$C") + std::to_string(c) +
              " using 1:2 with linespoints linecolor rgb '" + colour + "' dashtype " + std::to_string(dash) +
              " pointtype " + std::to_string(marker) + " pointsize 0.8 linewidth 2" + title;
      titled = true;
    }
    if (!series.hollow.empty()) {
      anyHollow = true;
      s += "$H" + std::to_string(c) + " << EOD\n";
      for (const auto &[x, y] : series.hollow)
        s += number(x) + " " + number(y) + "\n";
      s += "EOD\n";
      plot += (plot.empty() ? "plot " : ", ") + std::string("$H") + std::to_string(c) +
              " using 1:2 with points linecolor rgb '" + colour + "' pointtype " +
              std::to_string(marker - 1) + " pointsize 1.2 linewidth 1.5" + (titled ? " notitle" : title);
      titled = true;
    }
    for (const auto &[xs, edge] : {std::pair{&series.above, 'A'}, std::pair{&series.below, 'B'}}) {
      if (xs->empty())
        continue;
      anyEdge = true;
      const std::string name = std::string("$") + edge + std::to_string(c);
      s += name + " << EOD\n";
      for (float x : *xs)
        s += number(x) + "\n";
      s += "EOD\n";
      plot += (plot.empty() ? "plot " : ", ") + name +
              (edge == 'A' ? " using 1:(0.9):(0):(0.1)" : " using 1:(0.1):(0):(-0.1)") +
              " axes x1y2 with vectors" + ARROW_HEAD + " linecolor rgb '" + colour + "' linewidth 1.5" +
              (titled ? " notitle" : title);
      titled = true;
    }
  }
  if (anyHollow)
    entries.push_back({{Sample::marker, "#000000", 1, 1.5, 6, 1.2}, chart.hollowTitle});
  if (anyEdge) {
    // The arrows on the second y axis, 0 at the bottom edge and 1 at the top, pointing out of the
    // plot: no value of theirs can be read off the first.
    s += "set y2range [0:1]\n";
    entries.push_back({{Sample::arrow, "#000000", 1, 1.5}, chart.edgeTitle});
  }
  // The legend below the plot while it takes at most three rows; beside it, in as many columns as
  // it needs, for more curves.
  const Legend below = legendBelow(page, entries);
  s += "unset key\n" + (below.rows <= 3 ? below.script : legendBeside(page, entries, top).script);
  return s + plot + "\n";
}

DrawResult draw(const std::string &script, const std::string &file, std::string &why) {
  const std::string shown = '\'' + printableName(file) + "'";
  const size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  std::string temp = dir + "/.kalvo-chart-XXXXXX";
  const tempfiles::Registered registered(temp, O_CLOEXEC); // removed at a signal too
  const int out = registered.fd();
  if (out < 0) {
    why = "cannot write the chart " + shown + ": " + std::strerror(errno);
    return DrawResult::Failed;
  }
  // The temporary file becomes the chart: give it the permissions a new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(out, 0666 & ~mask);

  std::FILE *messages = std::tmpfile(); // gnuplot's standard error, for the reason of a failure
  const int err = messages ? ::fileno(messages) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int in[2] = {-1, -1};
  auto fail = [&](DrawResult r, const std::string &reason) {
    ::close(out);
    ::unlink(temp.c_str());
    if (in[1] >= 0)
      ::close(in[1]);
    if (messages)
      std::fclose(messages);
    else if (err >= 0)
      ::close(err);
    why = reason;
    return r;
  };
  if (::pipe2(in, O_CLOEXEC) != 0)
    return fail(DrawResult::Failed, std::string("cannot start gnuplot: ") + std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  if (err >= 0)
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  // -d: the default settings, without the user's start-up file.
  char name[] = "gnuplot", defaults[] = "-d";
  char *argv[] = {name, defaults, nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (spawned != 0)
    return fail(
        spawned == ENOENT ? DrawResult::NoGnuplot : DrawResult::Failed,
        spawned == ENOENT
            ? "gnuplot, which draws the chart, is not installed (on Debian: apt-get install gnuplot-nox)"
            : std::string("cannot start gnuplot: ") + std::strerror(spawned));

  // A gnuplot that ends early closes the pipe: its exit status then tells what happened.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  writeAll(in[1], script + "print '" + RAN_TO_THE_END + "'\n");
  ::close(in[1]);
  in[1] = -1;
  ::sigaction(SIGPIPE, &previous, nullptr);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Done only when gnuplot ran to the end of the script (it says so), ended with status 0, and the
  // chart it wrote is there and not empty.
  std::string text = messages ? textOf(messages) : std::string();
  const size_t end = text.find(RAN_TO_THE_END);
  const bool finished = end != std::string::npos;
  if (finished)
    text.erase(end, sizeof RAN_TO_THE_END - 1);
  if (WIFEXITED(status) && WEXITSTATUS(status) == NO_TERMINAL) // the script said which terminal
    return fail(DrawResult::NoTerminal,
                (messages ? lastLine(text) : std::string("gnuplot lacks the terminal")) + "; " + shown +
                    " not written");
  struct stat st {};
  const bool drawn = ::fstat(out, &st) == 0 && st.st_size > 0;
  const std::optional<Format> format = formatOf(file);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && finished &&
      (!drawn || (format && !complete(out, st.st_size, *format)))) {
    // Nothing or a picture cut short: one more byte where gnuplot stopped says why, as a full disk
    // or a file-size limit tells any writer (the file is removed in any case).
    if (::pwrite(out, "\n", 1, st.st_size) != 1)
      return fail(DrawResult::Failed, "cannot write the chart " + shown + ": " + std::strerror(errno));
    if (drawn)
      return fail(DrawResult::Failed, "gnuplot wrote an incomplete chart; " + shown + " not written");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !finished || !drawn) {
    std::string reason = WIFSIGNALED(status)
                             ? "gnuplot was ended by signal " + std::to_string(WTERMSIG(status))
                         : WIFEXITED(status) && WEXITSTATUS(status) != 0
                             ? "gnuplot failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                         : !finished ? std::string("gnuplot ended before the end of its script")
                                     : std::string("gnuplot drew nothing");
    const std::string said = lastLine(text);
    if (!said.empty())
      reason += ": " + said;
    return fail(DrawResult::Failed, reason + "; " + shown + " not written");
  }
  if (::close(out) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
    const std::string reason = "cannot write the chart " + shown + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    if (messages)
      std::fclose(messages);
    why = reason;
    return DrawResult::Failed;
  }
  if (messages)
    std::fclose(messages);
  return DrawResult::Written;
}

DrawResult drawFile(const LineChart &chart, const std::string &file, std::string &why) {
  return drawAs(chart, file, why);
}

std::string script(const TornadoChart &chart, Format format) {
  const size_t n = chart.bars.size();
  // Two lines of label a row, 0.8 cm at TEXT_PT: 0.85 cm a row and 3.5 cm for the title, the axis
  // and the legend, HEIGHT_CM at least.
  const Page page{std::max(HEIGHT_CM, 3.5 + 0.85 * static_cast<double>(n))};
  double top = 0;
  std::string s = head(format, page, chart.title, chart.subtitle, chart.xlabel, "", top);
  s += "set format x '%h'\nset minussign\n";
  s += std::string("set grid xtics ") + LIGHT_GRID + "\n";
  // The first row on top. Each row's label stands left of the plot as a label (a tic label would
  // be read as a format, and cut at 50 characters).
  s += "set yrange [" + std::to_string(n) + ".6:0.4]\nunset ytics\n";
  double widest = 0, widestValue = 0; // in units of the text's size
  float lo = chart.base, hi = chart.base;
  for (size_t i = 0; i < n; ++i) {
    const TornadoChart::Bar &bar = chart.bars[i];
    for (const std::string &line : wrapped(bar.label))
      widest = std::max(widest, textWidth(line));
    for (const auto &[v, text] : {std::pair{bar.low, &bar.lowText}, std::pair{bar.high, &bar.highText}})
      if (std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        widestValue = std::max(widestValue, textWidth(*text));
      }
    s += "set label " + std::to_string(100 + i) + " \"";
    for (char c : bar.label)
      s += c == '\n' ? std::string("\\n") : c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    s += "\" at graph 0, first " + std::to_string(i + 1) + " right offset -1, 0.4 noenhanced\n";
  }
  // The plot between fixed edges of the picture, so that the room the values take beyond the ends
  // of the bars is known: the row labels' width on the left, 1.2 characters on the right.
  const double character = Page::character(), widthPt = page.width();
  const double left = (widest * TEXT_PT + 2.5 * character) / widthPt, right = 1 - 1.2 * character / widthPt;
  char margins[96];
  std::snprintf(margins, sizeof margins, "set lmargin at screen %.4f\nset rmargin at screen %.4f\n", left,
                right);
  s += margins;
  // Room for a value beyond each end: its width and a character's gap, as a share of the plot.
  const double room = (widestValue * TEXT_PT + 1.5 * character) / ((right - left) * widthPt);
  const double span = hi > lo ? hi - lo : std::max(1.0f, std::fabs(hi) * 0.1f);
  const double pad = span * room / std::max(0.2, 1 - 2 * room);
  s += "set xrange [" + number(static_cast<float>(lo - pad)) + ":" + number(static_cast<float>(hi + pad)) +
       "]\n";
  s += "unset key\n" + legendBelow(page, {{{Sample::box, COLOURS[0]}, chart.lowTitle},
                                          {{Sample::box, COLOURS[1]}, chart.highTitle}})
                           .script;
  s += "set style fill solid 0.85 border -1\n";
  // Each bar: its row, its value, and the top and bottom of its box (the whole row's height, or
  // its upper half for the low bar and its lower half for the high one where both lie on the same
  // side of the point); each value a label beyond the end of its bar, in the middle of its box.
  std::string low, high;
  size_t label = 200;
  for (size_t i = 0; i < n; ++i) {
    const TornadoChart::Bar &bar = chart.bars[i];
    const double row = static_cast<double>(i + 1);
    const bool sameSide =
        (bar.low < chart.base && bar.high < chart.base) || (bar.low > chart.base && bar.high > chart.base);
    for (const bool isLow : {true, false}) {
      const float v = isLow ? bar.low : bar.high;
      const double upper = sameSide && !isLow ? row : row - 0.38,
                   lower = sameSide && isLow ? row : row + 0.38;
      char line[128];
      std::snprintf(line, sizeof line, "%zu %s %.2f %.2f\n", i + 1, number(v).c_str(), upper, lower);
      (isLow ? low : high) += line;
      if (!std::isfinite(v))
        continue;
      // Left of the point for a value below it, right for one above; at the point itself the low
      // value left and the high one right.
      const bool leftOf = v < chart.base || (v == chart.base && isLow);
      char at[96];
      std::snprintf(at, sizeof at, " at first %s, first %.2f %s offset %s0.5, 0 front noenhanced\n",
                    number(v).c_str(), (upper + lower) / 2, leftOf ? "right" : "left", leftOf ? "-" : "");
      s += "set label " + std::to_string(label++) + " " + quoted(isLow ? bar.lowText : bar.highText) + at;
    }
  }
  s += "$L << EOD\n" + low + "EOD\n$H << EOD\n" + high + "EOD\n";
  s += "$B << EOD\n" + number(chart.base) + " 0.4 0 " + std::to_string(n) + ".2\nEOD\n";
  auto bars = [](const char *data, const char *colour, const std::string &title) {
    return std::string(data) +
           " using ((base + $2) / 2):1:(base < $2 ? base : $2):(base < $2 ? $2 : base):3:4 with boxxyerror "
           "linecolor rgb '" +
           colour + "' title " + quoted(title) + " noenhanced";
  };
  s += "base = " + number(chart.base) + "\n";
  // The point's value as a line across the plot, drawn over the bars.
  return s + "plot " + bars("$L", COLOURS[0], chart.lowTitle) + ", " +
         bars("$H", COLOURS[1], chart.highTitle) +
         ", $B using 1:2:3:4 with vectors nohead linecolor rgb '#000000' linewidth 1.5 notitle\n";
}

DrawResult drawFile(const TornadoChart &chart, const std::string &file, std::string &why) {
  return drawAs(chart, file, why);
}

std::string script(const HistogramChart &chart, Format format) {
  const Page page;
  double top = 0;
  std::string s = head(format, page, chart.title, chart.subtitle, chart.xlabel, chart.ylabel, top);
  s += "set y2label " + quoted(chart.y2label) + " noenhanced\n";
  s += "set format x '%h'\nset format y '%h'\nset minussign\n";
  s += std::string("set grid ") + LIGHT_GRID + "\n";
  s += "set ytics nomirror\nset y2tics 0, 10, 100\nset y2range [0:100]\nset yrange [0:*]\n";
  s += "set style fill solid 0.6 border -1\n";
  s += "$H << EOD\n";
  for (const auto &[x, share] : chart.bins)
    s += number(x) + " " + number(share) + "\n";
  s += "EOD\n$C << EOD\n";
  for (const auto &[x, share] : chart.cumulative)
    s += number(x) + " " + number(share) + "\n";
  s += "EOD\n";
  std::string plot = "plot $H using 1:2:(" + number(chart.width) + ") with boxes linecolor rgb '" +
                     COLOURS[5] + "' title 'samples', $C using 1:2 axes x1y2 with lines linecolor rgb '" +
                     COLOURS[0] + "' linewidth 2 title 'cumulative'";
  // The lines of a title together, across the plot on the second axis (0 to 100 %), in the
  // order of their first.
  std::vector<KeyEntry> entries = {{{Sample::box, COLOURS[5], 1, 2, 0, 0, 0.6}, "samples"},
                                   {{Sample::line, COLOURS[0]}, "cumulative"}};
  std::vector<std::string> titled;
  for (const HistogramChart::Line &line : chart.lines)
    if (std::find(titled.begin(), titled.end(), line.title) == titled.end())
      titled.push_back(line.title);
  for (size_t t = 0; t < titled.size(); ++t) {
    const std::string name = "$V" + std::to_string(t);
    s += name + " << EOD\n";
    HistogramChart::Line::Style style = HistogramChart::Line::solid;
    for (const HistogramChart::Line &line : chart.lines)
      if (line.title == titled[t]) {
        s += number(line.x) + "\n";
        style = line.style;
      }
    s += "EOD\n";
    // Each style its colour and dash type: solid orange, dashed grey, dotted green.
    const Sample sample{Sample::line,
                        style == HistogramChart::Line::solid    ? COLOURS[1]
                        : style == HistogramChart::Line::dashed ? "#555555"
                                                                : COLOURS[2],
                        style == HistogramChart::Line::dashed   ? 2
                        : style == HistogramChart::Line::dotted ? 3
                                                                : 1};
    plot += ", " + name + " using 1:(0):(0):(100) axes x1y2 with vectors nohead linecolor rgb '" +
            sample.colour + "' linewidth 2 dashtype " + std::to_string(sample.dash) + " title " +
            quoted(titled[t]) + " noenhanced";
    entries.push_back({sample, titled[t]});
  }
  // The legend below the plot, where it covers no bar.
  return s + "unset key\n" + legendBelow(page, entries).script + plot + "\n";
}

DrawResult drawFile(const HistogramChart &chart, const std::string &file, std::string &why) {
  return drawAs(chart, file, why);
}

DrawResult drawFile(const ParityChart &chart, const std::string &file, std::string &why) {
  return drawAs(chart, file, why);
}

} // namespace kalvo::chart
