#pragma once
// A line chart drawn by gnuplot, as SVG, PNG or PDF: the one place that writes gnuplot scripts and
// runs gnuplot, for every chart of every face (the design chart of kalvo-sweep, its tornado and its
// histogram of samples; a parity chart adds a chart description and its script beside these).
//
// gnuplot never sees the chart's file name: it reads its script on its standard input and writes
// the picture on its standard output, which is a temporary file beside the chart. Only when gnuplot
// ends with status 0 and has drawn a whole picture (to the end mark of its format) is that file
// renamed to the chart's name; otherwise it is removed. So no file name can become a gnuplot
// command, and a failed run leaves no file behind.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvo::chart {

/// The picture formats: gnuplot's svg, pngcairo and pdfcairo terminals.
enum class Format { svg, png, pdf };

/// The size every chart is drawn for: 16 cm wide, a report's text width, and 10 cm high (a tornado
/// of many rows taller), its text at 9 pt there and its titles at 10 pt, in every format: the PDF
/// at that size, the SVG at 96 pixels to the inch (604 by 377, its text 12 pixels high), the PNG at
/// 200 (1259 by 787).
inline constexpr double WIDTH_CM = 16, HEIGHT_CM = 10;
inline constexpr int TEXT_PT = 9, TITLE_PT = 10;

/// The format a chart file's name asks for by its extension (.svg, .png, .pdf, in any case), or
/// none.
std::optional<Format> formatOf(std::string_view file);

/// One curve: its points joined in the order given (a NaN y leaves a gap), the points that are not
/// plainly computed, drawn as hollow markers of the curve's colour and shape, not joined, and the
/// points that have no value to draw (a design target not reachable within its bracket), marked by
/// an arrow of the curve's colour at their x on the top or the bottom edge of the plot.
struct Series {
  std::string title; ///< its legend entry
  std::vector<std::pair<float, float>> points;
  std::vector<std::pair<float, float>> hollow;
  std::vector<float> above, below; ///< the x of the arrows at the top edge and at the bottom edge
};

/// A chart of curves against one x axis. All text is UTF-8 and drawn as written (no markup).
struct LineChart {
  std::string title;          ///< one line: what is drawn against what
  std::string subtitle;       ///< the conditions: lines, each broken further to fit the width
  std::string xlabel, ylabel; ///< axis labels
  std::string keyTitle;       ///< the title of the legend, or empty
  std::vector<Series> series; ///< at most 40 are told apart by colour, dash type and marker
  std::string hollowTitle;    ///< the legend entry of the hollow markers (when any series has some)
  std::string edgeTitle;      ///< the legend entry of the arrows at the edge (when any series has some)
};

/// A tornado: for each row, the first on top, a bar from the quantity at the point to its value
/// with an input at its low bound, and one to its value with the input at its high bound, each
/// value written beyond the end of its bar. Where both bars of a row lie on the same side of the
/// point, each takes half the row's height, so that neither hides the other.
struct TornadoChart {
  std::string title, subtitle; ///< as a LineChart's
  std::string xlabel;          ///< the quantity
  float base = 0;              ///< the quantity at the point, where every bar starts
  struct Bar {
    std::string label;             ///< the row's label, lines separated by '\n'
    float low = 0, high = 0;       ///< the quantity with the input at each bound; NaN: no bar
    std::string lowText, highText; ///< the values as written at the ends of the bars
  };
  std::vector<Bar> bars;
  std::string lowTitle, highTitle; ///< the legend entries of the two kinds of bar
};

/// A histogram of samples, with their cumulative share and values marked by vertical lines; the
/// legend below the plot.
struct HistogramChart {
  std::string title, subtitle;                     ///< as a LineChart's
  std::string xlabel, ylabel, y2label;             ///< the value; the share in a bin; the cumulative share
  float width = 0;                                 ///< of a bin
  std::vector<std::pair<float, float>> bins;       ///< a bin's centre and its share of the samples [%]
  std::vector<std::pair<float, float>> cumulative; ///< a value and the share at or below it [%]
  struct Line {
    float x = 0;
    std::string title; ///< its legend entry; one entry for lines of the same title
    enum Style { solid, dashed, dotted } style = solid;
  };
  std::vector<Line> lines;
};

/// Measured values against predicted ones (a parity chart): the points, the 1:1 line and a band of
/// +-band around it in the quantity's own unit, on equal axes that hold every point (the 1:1 line
/// at 45 degrees).
struct ParityChart {
  std::string title, subtitle;                 ///< as for LineChart
  std::string xlabel, ylabel;                  ///< the predicted and the measured quantity
  std::vector<std::pair<float, float>> points; ///< (predicted, measured), finite
  std::string pointsTitle;                     ///< the legend entry of the points
  float band = 0;                              ///< the band's half width in the quantity's unit; 0: none
  std::string bandTitle;                       ///< its legend entry
};

/// The widest a line of text across the picture may be: 92 % of its width.
inline constexpr double LINE_SHARE = 0.92;

/// Most lines of a subtitle: what does not fit ends in "…".
inline constexpr size_t SUBTITLE_LINES = 2;

/// Text broken into lines: at each line end it holds, and into lines as wide as LINE_SHARE of the
/// picture at most, in text of `size` pt (textWidth()), after a comma or semicolon where one can be
/// broken, else at a blank.
std::vector<std::string> wrapped(const std::string &text, double size = TEXT_PT);

/// The lines of a subtitle: wrapped(), at most SUBTITLE_LINES, the last of them ending in "…" when
/// text was left out.
std::vector<std::string> subtitleLines(const std::string &text);

/// The gnuplot script of the chart in a format. Before it draws, the script checks that gnuplot
/// has the terminal, and ends with status NO_TERMINAL when it has not.
std::string script(const LineChart &chart, Format format);

/// The gnuplot script of a parity chart (at least one point) in a format.
std::string script(const ParityChart &chart, Format format);

/// The exit status of a script run by a gnuplot that lacks its terminal.
inline constexpr int NO_TERMINAL = 9;

/// How drawing a chart ended.
enum class DrawResult { Written, NoGnuplot, NoTerminal, Failed };

/// Runs gnuplot (found on PATH) on `script` and writes its picture to `file`. On any result but
/// Written, `why` holds a one-line reason and `file` is untouched.
DrawResult draw(const std::string &script, const std::string &file, std::string &why);

/// The script for `file`'s format, then gnuplot: a chart written to a file in one call.
DrawResult drawFile(const LineChart &chart, const std::string &file, std::string &why);
DrawResult drawFile(const ParityChart &chart, const std::string &file, std::string &why);

/// The gnuplot script of a tornado, taller than HEIGHT_CM where its rows need it (0.85 cm a row).
std::string script(const TornadoChart &chart, Format format);
DrawResult drawFile(const TornadoChart &chart, const std::string &file, std::string &why);

/// The gnuplot script of a histogram.
std::string script(const HistogramChart &chart, Format format);
DrawResult drawFile(const HistogramChart &chart, const std::string &file, std::string &why);

} // namespace kalvo::chart
