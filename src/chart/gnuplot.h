#pragma once
// A line chart drawn by gnuplot, as SVG, PNG or PDF: the one place that writes gnuplot scripts and
// runs gnuplot, for every chart of every face (the design chart of kalvo-sweep now; a parity chart,
// a tornado chart or a histogram add a chart description and its script beside LineChart).
//
// gnuplot never sees the chart's file name: it reads its script on its standard input and writes
// the picture on its standard output, which is a temporary file beside the chart. Only when gnuplot
// ends with status 0 and has drawn something is that file renamed to the chart's name; otherwise it
// is removed. So no file name can become a gnuplot command, and a failed run leaves no file behind.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvo::chart {

/// The picture formats: gnuplot's svg, pngcairo and pdfcairo terminals.
enum class Format { svg, png, pdf };

/// The format a chart file's name asks for by its extension (.svg, .png, .pdf, in any case), or
/// none.
std::optional<Format> formatOf(std::string_view file);

/// One curve: its points joined in the order given (a NaN y leaves a gap), and the points that
/// are not plainly computed, drawn as hollow markers of the curve's colour and shape, not joined.
struct Series {
  std::string title; ///< its legend entry
  std::vector<std::pair<float, float>> points;
  std::vector<std::pair<float, float>> hollow;
};

/// A chart of curves against one x axis. All text is UTF-8 and drawn as written (no markup).
struct LineChart {
  std::string title;          ///< one line: what is drawn against what
  std::string subtitle;       ///< the conditions: lines, each broken further to fit the width
  std::string xlabel, ylabel; ///< axis labels
  std::string keyTitle;       ///< the title of the legend, or empty
  std::vector<Series> series; ///< at most 40 are told apart by colour, dash type and marker
  std::string hollowTitle;    ///< the legend entry of the hollow markers (when any series has some)
};

/// Most characters of a title or subtitle line: the lines fit the width of the picture.
inline constexpr size_t LINE_WIDTH = 90;

/// Text broken into lines: at each line end it holds, and into lines of at most LINE_WIDTH
/// characters, after a comma or semicolon where it can, else at a blank.
std::vector<std::string> wrapped(const std::string &text);

/// The gnuplot script of the chart in a format. Before it draws, the script checks that gnuplot
/// has the terminal, and ends with status NO_TERMINAL when it has not.
std::string script(const LineChart &chart, Format format);

/// The exit status of a script run by a gnuplot that lacks its terminal.
inline constexpr int NO_TERMINAL = 9;

/// How drawing a chart ended.
enum class DrawResult { Written, NoGnuplot, NoTerminal, Failed };

/// Runs gnuplot (found on PATH) on `script` and writes its picture to `file`. On any result but
/// Written, `why` holds a one-line reason and `file` is untouched.
DrawResult draw(const std::string &script, const std::string &file, std::string &why);

/// The script for `file`'s format, then gnuplot: a chart written to a file in one call.
DrawResult drawFile(const LineChart &chart, const std::string &file, std::string &why);

} // namespace kalvo::chart
