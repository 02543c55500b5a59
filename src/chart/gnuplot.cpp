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

/// Colours told apart on white; with dash types and markers, 40 curves look different.
const char *const COLOURS[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                               "#e69f00", "#56b4e9", "#000000", "#999933"};
/// gnuplot's filled markers (circle, square, triangle up and down, diamond, pentagon); the hollow
/// marker of each is the type before it.
const int FILLED[] = {7, 5, 9, 11, 13, 15};

struct Terminal {
  const char *name;
  const char *setting;
};

/// The terminal of each format. The PDF is sized to paste into a report at a text width of 16 cm
/// with its text at 7.5 pt; the SVG and PNG have the same layout at 1000 by 700 pixels (or by
/// `height` pixels, the PDF as much taller).
Terminal terminalOf(Format format, int height = 700) {
  static thread_local std::string setting;
  const std::string h = std::to_string(height);
  switch (format) {
  case Format::png:
    setting = "pngcairo size 1000," + h + " font 'Sans,11' background rgb 'white'";
    return {"pngcairo", setting.c_str()};
  case Format::pdf: {
    char cm[32];
    std::snprintf(cm, sizeof cm, "%g", 11.2 * height / 700.0);
    setting = std::string("pdfcairo size 16cm,") + cm + "cm font 'Sans,7.5'";
    return {"pdfcairo", setting.c_str()};
  }
  case Format::svg:
    break;
  }
  setting = "svg size 1000," + h + " dynamic font 'Sans,12' background rgb 'white'";
  return {"svg", setting.c_str()};
}

/// What every chart's script starts with: the terminal, checked, at `height` pixels; the title
/// and subtitle lines centred on the picture; the axis labels.
std::string head(Format format, const std::string &titleText, const std::string &subtitle,
                 const std::string &xlabel, const std::string &ylabel, size_t &titleLines, int height = 700) {
  const Terminal terminal = terminalOf(format, height);
  std::string s = "set encoding utf8\n";
  // A gnuplot built without the terminal says so, and ends with a status of its own.
  s += std::string("if (strstrt(' '.GPVAL_TERMINALS.' ', ' ") + terminal.name +
       " ') == 0) {\n  print 'this gnuplot has no " + terminal.name +
       " terminal (Debian: gnuplot-nox has it)'\n  exit status " + std::to_string(NO_TERMINAL) + "\n}\n";
  s += std::string("set terminal ") + terminal.setting + "\n";
  s += "set output\n"; // standard output
  std::vector<std::string> title = wrapped(titleText);
  for (const std::string &line : wrapped(subtitle))
    title.push_back(line);
  // The title lines centred on the picture, not on the plot, which a legend at the side narrows.
  for (size_t i = 0; i < title.size(); ++i)
    s += "set label " + std::to_string(i + 1) + " " + quoted(title[i]) +
         " at screen 0.5, screen 1 center offset 0, -" + std::to_string(1 + i) + ".5 noenhanced\n";
  s += "set xlabel " + quoted(xlabel) + " noenhanced\n";
  s += "set ylabel " + quoted(ylabel) + " noenhanced\n";
  titleLines = title.size();
  return s;
}

/// head(), then what a chart of two number axes adds: tick labels as numbers are written
/// (1.5×10⁻⁵ rather than 1.5e-05, a minus sign for "-"), a grid, and room at the top for the title
/// lines.
std::string gridded(Format format, const std::string &titleText, const std::string &subtitle,
                    const std::string &xlabel, const std::string &ylabel) {
  size_t titleLines = 0;
  std::string s = head(format, titleText, subtitle, xlabel, ylabel, titleLines);
  s += "set format x '%h'\nset format y '%h'\nset minussign\n";
  s += "set grid\n";
  s += "set tmargin " + std::to_string(2 + titleLines) + "\n";
  return s;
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

/// One line of text broken into lines of at most LINE_WIDTH characters, after a comma or
/// semicolon where it can, else at a blank.
std::vector<std::string> wrappedLine(std::string rest) {
  std::vector<std::string> lines;
  while (!rest.empty()) {
    if (characters(rest) <= LINE_WIDTH) {
      lines.push_back(rest);
      break;
    }
    const size_t limit = offsetOf(rest, LINE_WIDTH);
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

std::vector<std::string> wrapped(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    for (std::string &line : wrappedLine(text.substr(at, end - at)))
      lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

std::string script(const ParityChart &chart, Format format) {
  std::string s = gridded(format, chart.title, chart.subtitle, chart.xlabel, chart.ylabel);
  float lo = chart.points.front().first, hi = lo;
  for (const auto &[x, y] : chart.points) {
    lo = std::min({lo, x, y});
    hi = std::max({hi, x, y});
  }
  const float pad = hi > lo ? (hi - lo) * 0.05f : std::max(1.0f, std::fabs(hi) * 0.05f);
  s += "set xrange [" + number(lo - pad) + ":" + number(hi + pad) + "]\n";
  s += "set yrange [" + number(lo - pad) + ":" + number(hi + pad) + "]\n";
  s += "set size ratio -1\n"; // equal axes: the 1:1 line at 45 degrees
  s += "set samples 200\n";   // the band, sampled finely enough to clip cleanly at the frame
  s += "set key outside right top vertical Left reverse box\n";
  s += "$P << EOD\n";
  for (const auto &[x, y] : chart.points)
    s += number(x) + " " + number(y) + "\n";
  s += "EOD\n";
  char band[64];
  std::snprintf(band, sizeof band, "using 1:((1-%g)*$1):((1+%g)*$1)", chart.band, chart.band);
  char percent[32];
  std::snprintf(percent, sizeof percent, "±%g %%", chart.band * 100.0);
  s += std::string("plot '+' ") + band + " with filledcurves fillcolor rgb '#dde6f0' title " +
       quoted(std::string(percent) + " of the predicted value") +
       " noenhanced, x with lines linecolor rgb '#555555' dashtype 2 linewidth 1.5 title '1:1', "
       "$P using 1:2 with points pointtype 7 pointsize 0.8 linecolor rgb '" +
       COLOURS[0] + "' title " + quoted(chart.pointsTitle) + " noenhanced\n";
  return s;
}

std::string script(const LineChart &chart, Format format) {
  std::string s = gridded(format, chart.title, chart.subtitle, chart.xlabel, chart.ylabel);
  // A little room above and below the points, so that none sits on the frame.
  s += "set offsets 0, 0, graph 0.04, graph 0.04\n";
  // The legend beside the plot: gnuplot makes room for it there, in as many columns as it needs,
  // where below the plot it would run into the x label.
  s += "set key outside right top vertical Left reverse box";
  if (!chart.keyTitle.empty())
    s += " title " + quoted(chart.keyTitle) + " noenhanced";
  s += "\n";
  std::string plot;
  bool anyHollow = false;
  for (size_t c = 0; c < chart.series.size(); ++c) {
    const Series &series = chart.series[c];
    const std::string colour = COLOURS[c % 8];
    const int marker = FILLED[c % 6];
    if (!series.points.empty()) {
      s += "$C" + std::to_string(c) + " << EOD\n";
      for (const auto &[x, y] : series.points)
        s += std::isfinite(x) && std::isfinite(y) ? number(x) + " " + number(y) + "\n" : "\n"; // a gap
      s += "EOD\n";
      const char *const with = !series.joined  ? " with points"
                               : series.marked ? " with linespoints"
                                               : " with lines";
      plot += (plot.empty() ? "plot " : ", ") + std::string("$C") + std::to_string(c) + " using 1:2" + with +
              " linecolor rgb '" + colour + "' dashtype " + std::to_string(1 + (c / 8) % 5) + " pointtype " +
              std::to_string(marker) + " pointsize 0.8 linewidth 2 title " + quoted(series.title) +
              " noenhanced";
    }
    if (!series.hollow.empty()) {
      anyHollow = true;
      s += "$H" + std::to_string(c) + " << EOD\n";
      for (const auto &[x, y] : series.hollow)
        s += number(x) + " " + number(y) + "\n";
      s += "EOD\n";
      plot += (plot.empty() ? "plot " : ", ") + std::string("$H") + std::to_string(c) +
              " using 1:2 with points linecolor rgb '" + colour + "' pointtype " +
              std::to_string(marker - 1) + " pointsize 1.2 linewidth 1.5 " +
              (series.points.empty() ? "title " + quoted(series.title) + " noenhanced" : "notitle");
    }
  }
  if (anyHollow)
    plot += ", keyentry with points linecolor rgb 'black' pointtype 6 pointsize 1.2 linewidth 1.5 title " +
            quoted(chart.hollowTitle) + " noenhanced";
  return s + plot + "\n";
}

DrawResult draw(const std::string &script, const std::string &file, std::string &why) {
  const std::string shown = '\'' + printableName(file) + "'";
  const size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  std::string temp = dir + "/.kalvo-chart-XXXXXX";
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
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
  size_t titleLines = 0;
  std::string s = head(format, chart.title, chart.subtitle, chart.xlabel, "", titleLines,
                       700 + 44 * static_cast<int>(n > 10 ? n - 10 : 0));
  s += "set format x '%h'\nset minussign\n";
  s += "set grid xtics\n";
  s += "set tmargin " + std::to_string(2 + titleLines) + "\n";
  // The first row on top. Each row's label stands left of the plot as a label (a tic label would
  // be read as a format, and cut at 50 characters).
  s += "set yrange [" + std::to_string(n) + ".6:0.4]\nunset ytics\n";
  size_t widest = 0;
  for (size_t i = 0; i < n; ++i) {
    for (const std::string &line : wrapped(chart.bars[i].label))
      widest = std::max(widest, characters(line));
    s += "set label " + std::to_string(100 + i) + " \"";
    for (char c : chart.bars[i].label)
      s += c == '\n' ? std::string("\\n") : c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    s += "\" at graph 0, first " + std::to_string(i + 1) + " right offset -1, 0.4 noenhanced\n";
  }
  s += "set lmargin " + std::to_string(widest + 3) + "\n";
  s += "set key below center horizontal box\nset bmargin 7\n";
  s += "set style fill solid 0.85 border -1\n";
  s += "base = " + number(chart.base) + "\n";
  s += "set arrow from base, graph 0 to base, graph 1 nohead front linecolor rgb '#000000' linewidth 1.5\n";
  s += "$T << EOD\n";
  for (size_t i = 0; i < n; ++i)
    s += std::to_string(i + 1) + " " + number(chart.bars[i].low) + " " + number(chart.bars[i].high) + "\n";
  s += "EOD\n";
  auto bars = [](int column, const char *colour, const std::string &title) {
    const std::string c = "$" + std::to_string(column);
    return "$T using ((base + " + c + ") / 2):1:(base < " + c + " ? base : " + c + "):(base < " + c + " ? " +
           c + " : base):($1 - 0.38):($1 + 0.38) with boxxyerror linecolor rgb '" + colour + "' title " +
           quoted(title) + " noenhanced";
  };
  return s + "plot " + bars(2, COLOURS[0], chart.lowTitle) + ", " + bars(3, COLOURS[1], chart.highTitle) +
         "\n";
}

DrawResult drawFile(const TornadoChart &chart, const std::string &file, std::string &why) {
  return drawAs(chart, file, why);
}

std::string script(const HistogramChart &chart, Format format) {
  size_t titleLines = 0;
  std::string s = head(format, chart.title, chart.subtitle, chart.xlabel, chart.ylabel, titleLines);
  s += "set y2label " + quoted(chart.y2label) + " noenhanced\n";
  s += "set format x '%h'\nset format y '%h'\nset minussign\n";
  s += "set grid\nset ytics nomirror\nset y2tics 0, 10, 100\nset y2range [0:100]\nset yrange [0:*]\n";
  s += "set tmargin " + std::to_string(2 + titleLines) + "\n";
  s += "set key inside left top vertical Left reverse box opaque\n";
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
  std::vector<std::string> titled;
  for (size_t i = 0; i < chart.lines.size(); ++i) {
    const HistogramChart::Line &line = chart.lines[i];
    const std::string style = std::string(" linecolor rgb '") + (line.dashed ? "#555555" : COLOURS[1]) +
                              "' linewidth 2 dashtype " + (line.dashed ? "2" : "1");
    s += "set arrow " + std::to_string(i + 1) + " from " + number(line.x) + ", graph 0 to " + number(line.x) +
         ", graph 1 nohead front" + style + "\n";
    if (std::find(titled.begin(), titled.end(), line.title) == titled.end()) {
      titled.push_back(line.title);
      plot += ", NaN with lines" + style + " title " + quoted(line.title) + " noenhanced";
    }
  }
  return s + plot + "\n";
}

DrawResult drawFile(const HistogramChart &chart, const std::string &file, std::string &why) {
  return drawAs(chart, file, why);
}

DrawResult drawFile(const ParityChart &chart, const std::string &file, std::string &why) {
  return drawAs(chart, file, why);
}

} // namespace kalvo::chart
