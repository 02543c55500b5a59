#include "sweep/plot.h"

#include "text/lines.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kalvo::sweep {

namespace {

/// Shortest text that reads back as the same float.
std::string number(float v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("nan");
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

/// A gnuplot double-quoted string of lines: backslashes and quotes escaped, lines joined by \n.
std::string quotedLines(const std::vector<std::string> &lines) {
  std::string q = "\"";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      q += "\\n";
    for (char c : lines[i]) {
      if (c == '\\' || c == '"')
        q += '\\';
      q += c;
    }
  }
  return q + "\"";
}

/// The last non-empty line of the text in `f`, without leading blanks; empty when there is none.
std::string lastLine(std::FILE *f) {
  std::string text, line, last;
  char buf[4096];
  std::rewind(f);
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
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

} // namespace

namespace {

/// A label from a one-line meaning: the text before its first ';', ':' or " (" with a capital
/// (a bracket within a word, as in Ca(OH)2, stays).
std::string labelOf(std::string_view meaning) {
  std::string label(meaning.substr(0, std::min(meaning.find_first_of(";:"), meaning.find(" ("))));
  while (!label.empty() && label.back() == ' ')
    label.pop_back();
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
    label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return label;
}

/// "name = value unit" of an input value.
std::string condition(std::string_view key, float value, std::string_view unit) {
  std::string text(key);
  text.append(" = ").append(number(value));
  if (!unit.empty() && unit != "-")
    text.append(" ").append(unit);
  return text;
}

/// Colours told apart on white; with dash types and point types, 40 curves look different.
const char *const COLOURS[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                               "#e69f00", "#56b4e9", "#000000", "#999933"};

} // namespace

std::string axisLabel(const InputInfo &input) {
  return labelOf(input.meaning) + " [" + std::string(input.unit) + "]";
}

std::string valueLabel(const std::string &key) {
  const Column *c = findColumn(key);
  return c ? labelOf(c->meaning) + " [" + std::string(c->unit) + "]" : key;
}

std::string fixedConditions(const Options &opt) {
  std::string text;
  for (const InputInfo &i : inputs()) {
    if (opt.fixed.count(std::string(i.key)) == 0)
      continue;
    if (const std::optional<float> v = inputValue(opt.base, i.key))
      text += (text.empty() ? "" : ", ") + condition(i.key, *v, i.unit);
  }
  if (!opt.curveFile.empty())
    text += (text.empty() ? "" : ", ") + std::string("curve ") + opt.curveFile;
  return text;
}

bool chartScript(const Options &opt, const ChartData &data, bool png, std::string &script, std::string &why) {
  const InputInfo &xin = *findInput(opt.axes.at(0).key);
  const InputInfo *cin = opt.axes.size() > 1 ? findInput(opt.axes[1].key) : nullptr;
  const std::string ylabel = valueLabel(chartKey(opt));
  std::string s;
  s += png ? "set terminal pngcairo size 1000,700 font 'Sans,11'\n"
           : "set terminal svg size 1000,700 dynamic font 'Sans,12' background rgb 'white'\n";
  s += "set output\n"; // standard output
  // The title names what is drawn against what; the line below it the fixed conditions.
  std::string subtitle = fixedConditions(opt);
  if (opt.target)
    subtitle =
        opt.target->quantity + " = " + number(opt.target->value) + (subtitle.empty() ? "" : "; ") + subtitle;
  if (data.leftOut > 0)
    subtitle += (subtitle.empty() ? "" : "; ") + std::to_string(data.leftOut) +
                (data.leftOut == 1 ? " point that is not ok is" : " points that are not ok are") +
                " left out";
  std::string against = labelOf(xin.meaning);
  if (against.size() > 1 && std::islower(static_cast<unsigned char>(against[1])))
    against[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(against[0])));
  std::vector<std::string> title = {ylabel.substr(0, ylabel.rfind(" [")) + " against " + against};
  // The conditions on lines of at most 90 characters, broken after a comma or semicolon, so that
  // the title fits the width of the chart.
  while (!subtitle.empty()) {
    size_t cut = subtitle.size();
    if (cut > 90) {
      const size_t at = subtitle.find_last_of(",;", 89);
      cut = at == std::string::npos ? 90 : at + 1;
    }
    title.push_back(subtitle.substr(0, cut));
    subtitle.erase(0, std::min(subtitle.size(), subtitle.find_first_not_of(' ', cut)));
  }
  s += "set title " + quotedLines(title) + " noenhanced\n";
  s += "set xlabel " + quoted(axisLabel(xin)) + " noenhanced\n";
  s += "set ylabel " + quoted(ylabel) + " noenhanced\n";
  s += "set grid\n";
  s += "set bmargin 8\n";
  s += "set tmargin " + std::to_string(2 + title.size()) + "\n";
  s += "set key below center horizontal box";
  if (cin)
    s += " title " + quoted(axisLabel(*cin)) + " noenhanced";
  s += "\n";
  // The points of each curve in the order of x, so that a list given out of order draws a line.
  std::vector<size_t> order(data.x.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return data.x[a] < data.x[b]; });
  std::string plot;
  for (size_t c = 0; c < data.y.size(); ++c) {
    std::string block = "$C" + std::to_string(c) + " << EOD\n";
    bool any = false;
    for (size_t i : order) {
      if (std::isfinite(data.y[c][i]) && std::isfinite(data.x[i])) {
        block += number(data.x[i]) + " " + number(data.y[c][i]) + "\n";
        any = true;
      } else {
        block += "\n"; // a gap in the curve
      }
    }
    block += "EOD\n";
    if (!any)
      continue; // nothing of this curve can be drawn
    s += block;
    const std::string title =
        cin ? condition(cin->key, data.curveValues[c], cin->unit) : ylabel.substr(0, ylabel.rfind(" ["));
    char style[160];
    std::snprintf(style, sizeof style,
                  " using 1:2 with linespoints linecolor rgb '%s' dashtype %zu pointtype %zu pointsize 0.7 "
                  "linewidth 2 title ",
                  COLOURS[c % 8], 1 + (c / 8) % 5, 1 + c % 13);
    plot += (plot.empty() ? "plot " : ", ") + std::string("$C") + std::to_string(c) + style + quoted(title) +
            " noenhanced";
  }
  if (plot.empty()) {
    why = "no point of the sweep is ok with a value of " + chartKey(opt) + " to draw";
    return false;
  }
  script = s + plot + "\n";
  return true;
}

DrawResult drawChart(const std::string &script, const std::string &file, std::string &why) {
  const std::string shown = '\'' + printable(file) + "'";
  const size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  std::string temp = dir + "/.kalvo-sweep-XXXXXX";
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
    return fail(spawned == ENOENT ? DrawResult::NoGnuplot : DrawResult::Failed,
                spawned == ENOENT
                    ? "--plot needs gnuplot, which is not installed (on Debian: apt-get install "
                      "gnuplot-nox); the CSV is complete"
                    : std::string("cannot start gnuplot: ") + std::strerror(spawned));

  // A gnuplot that ends early closes the pipe: its exit status then tells what happened.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  writeAll(in[1], script);
  ::close(in[1]);
  in[1] = -1;
  ::sigaction(SIGPIPE, &previous, nullptr);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  struct stat st {};
  const bool drawn = ::fstat(out, &st) == 0 && st.st_size > 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !drawn) {
    std::string reason = WIFSIGNALED(status)
                             ? "gnuplot was ended by signal " + std::to_string(WTERMSIG(status))
                         : WIFEXITED(status) && WEXITSTATUS(status) != 0
                             ? "gnuplot failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                             : std::string("gnuplot drew nothing");
    const std::string said = messages ? lastLine(messages) : std::string();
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

DrawResult plotWith(const Options &opt,
                    const std::function<bool(bool png, std::string &script, std::string &why)> &make,
                    std::string &why) {
  std::string extension = opt.plot.size() >= 4 ? opt.plot.substr(opt.plot.size() - 4) : std::string();
  for (char &c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool png = extension == ".png";
  std::string script;
  if (!make(png, script, why))
    return DrawResult::Failed;
  return drawChart(script, opt.plot, why);
}

DrawResult plotChart(const Options &opt, const ChartData &data, std::string &why) {
  return plotWith(
      opt, [&](bool png, std::string &script, std::string &reason) { return chartScript(opt, data, png, script, reason); },
      why);
}

namespace {

/// The terminal, the title (a first line, then the conditions on lines of at most 90 characters,
/// broken after a comma or semicolon) and the margins of a chart.
std::string chartHead(bool png, const std::string &first, std::string conditions, int width = 1000,
                      int height = 700) {
  const std::string size = std::to_string(width) + "," + std::to_string(height);
  std::string s = png ? "set terminal pngcairo size " + size + " font 'Sans,11'\n"
                      : "set terminal svg size " + size + " dynamic font 'Sans,12' background rgb 'white'\n";
  s += "set output\n";
  std::vector<std::string> title = {first};
  while (!conditions.empty()) {
    size_t cut = conditions.size();
    if (cut > 90) {
      const size_t at = conditions.find_last_of(",;", 89);
      cut = at == std::string::npos ? 90 : at + 1;
    }
    title.push_back(conditions.substr(0, cut));
    conditions.erase(0, std::min(conditions.size(), conditions.find_first_not_of(' ', cut)));
  }
  // Centred on the whole chart, not on the plot, whose left margin may be wide.
  s += "set label 1 " + quotedLines(title) + " at screen 0.5, screen 1 center offset 0, -1 noenhanced\n";
  s += "set tmargin " + std::to_string(2 + title.size()) + "\n";
  return s;
}

/// A number of a label: up to six significant digits.
std::string g6(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

/// " unit", or nothing for a number without unit.
std::string withUnit(std::string_view unit) {
  return unit.empty() || unit == "-" ? std::string() : " " + std::string(unit);
}

} // namespace

bool tornadoScript(const Options &opt, const Sensitivity &sens, bool png, std::string &script, std::string &why) {
  if (!std::isfinite(sens.y_base)) {
    why = "the base point has no value of " + sens.quantity + " to draw the tornado around";
    return false;
  }
  const QuantityInfo &q = *findQuantity(sens.quantity);
  const std::string ylabel = valueLabel(sens.quantity);
  std::string what = ylabel.substr(0, ylabel.rfind(" ["));
  if (what.size() > 1 && std::islower(static_cast<unsigned char>(what[1])))
    what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  const size_t n = sens.rows.size();
  std::string s = chartHead(png, "Sensitivity of the " + what + " to each input, at its low and at its high value",
                            "base " + g6(sens.y_base) + withUnit(q.unit) + "; " + fixedConditions(opt), 1200,
                            std::max(400, 200 + 44 * static_cast<int>(n)));
  s += "set xlabel " + quoted(ylabel) + " noenhanced\n";
  // The first row on top; each labelled with the input's meaning and its bounds, as labels left of
  // the plot (a tic label would be read as a format, and cut at 50 characters).
  s += "set yrange [" + std::to_string(n) + ".6:0.4]\n";
  s += "unset ytics\n";
  size_t widest = 0;
  for (size_t i = 0; i < n; ++i) {
    const SensitivityRow &r = sens.rows[i];
    const InputInfo &in = *findInput(r.key);
    std::vector<std::string> label = {labelOf(in.meaning),
                                      number(r.low) + " to " + number(r.high) + withUnit(in.unit)};
    if (!std::isfinite(r.effect))
      label.back() += " (not computed at a bound)";
    for (const std::string &line : label)
      widest = std::max(widest, line.size());
    s += "set label " + quotedLines(label) + " at graph 0, first " + std::to_string(i + 1) +
         " right offset -1, 0.4 noenhanced\n";
  }
  s += "set lmargin " + std::to_string(widest + 3) + "\n";
  s += "set grid xtics\n";
  s += "set key below center horizontal box\n";
  s += "set bmargin 7\n";
  s += "set style fill solid 0.85 border -1\n";
  s += "base = " + number(static_cast<float>(sens.y_base)) + "\n";
  s += "set arrow from base, graph 0 to base, graph 1 nohead front linecolor rgb '#000000' linewidth 1.5\n";
  // Each row: its place, the quantity at the low bound and at the high bound (NaN: not drawn).
  s += "$T << EOD\n";
  for (size_t i = 0; i < n; ++i) {
    const SensitivityRow &r = sens.rows[i];
    auto y = [](double v) { return std::isfinite(v) ? number(static_cast<float>(v)) : std::string("NaN"); };
    s += std::to_string(i + 1) + " " + y(r.y_low) + " " + y(r.y_high) + "\n";
  }
  s += "EOD\n";
  auto bars = [](int column, const char *colour, const std::string &title) {
    const std::string c = "$" + std::to_string(column);
    return "$T using ((base + " + c + ") / 2):1:(base < " + c + " ? base : " + c + "):(base < " + c + " ? " + c +
           " : base):($1 - 0.38):($1 + 0.38) with boxxyerror linecolor rgb '" + colour + "' title " + quoted(title);
  };
  s += "plot " + bars(2, "#0072b2", "input at its low value") + ", \\\n     " +
       bars(3, "#d55e00", "input at its high value") + "\n";
  script = s;
  (void)why;
  return true;
}

bool histogramScript(const Options &opt, const SampleChart &c, bool png, std::string &script, std::string &why) {
  if (c.values.empty()) {
    why = "no sample is ok with a value of " + c.key + " to draw";
    return false;
  }
  const QuantityInfo &q = *findQuantity(c.key);
  const std::string xlabel = valueLabel(c.key);
  std::vector<float> sorted = c.values;
  std::sort(sorted.begin(), sorted.end());
  const double low = sorted.front(), high = sorted.back();
  // Bins: about the square root of the samples, 10 to 50, across the values drawn.
  const size_t bins = std::clamp<size_t>(static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(sorted.size())))), 10, 50);
  const double width = high > low ? (high - low) / static_cast<double>(bins) : std::max(1e-6, std::fabs(low) * 1e-3);
  std::vector<size_t> count(bins, 0);
  for (float v : sorted)
    ++count[std::min(bins - 1, static_cast<size_t>((v - low) / width))];
  std::string first = xlabel.substr(0, xlabel.rfind(" [")) + " over " + std::to_string(c.samples) + " samples";
  std::string second = "5 to 95 %: " + g6(c.statistics.p5) + " to " + g6(c.statistics.p95) + withUnit(q.unit) +
                       ", mean " + g6(c.statistics.mean);
  if (c.samples > c.values.size())
    second += "; " + std::to_string(c.samples - c.values.size()) + " not ok, left out";
  if (c.target)
    second += "; P(" + c.key + " >= " + number(*c.target) + ") = " + g6(c.probability);
  std::string s = chartHead(png, first, second + "; " + fixedConditions(opt));
  s += "set xlabel " + quoted(xlabel) + " noenhanced\n";
  s += "set ylabel 'Share of the samples in each bin [%]'\n";
  s += "set y2label 'Share of the samples at or below [%]'\n";
  s += "set ytics nomirror\nset y2tics 0, 10, 100\nset y2range [0:100]\nset yrange [0:*]\n";
  s += "set grid\nset bmargin 8\nset key below center horizontal box\n";
  s += "set style fill solid 0.6 border -1\n";
  s += "$H << EOD\n";
  for (size_t b = 0; b < bins; ++b)
    s += number(static_cast<float>(low + (static_cast<double>(b) + 0.5) * width)) + " " +
         number(static_cast<float>(100.0 * static_cast<double>(count[b]) / static_cast<double>(c.samples))) + "\n";
  s += "EOD\n";
  // The cumulative share at no more than 500 of the sorted values, the last one included.
  s += "$C << EOD\n";
  const size_t step = std::max<size_t>(1, sorted.size() / 500);
  for (size_t i = 0; i < sorted.size(); i += step) {
    const size_t at = std::min(i + step, sorted.size()) - 1;
    s += number(sorted[at]) + " " +
         number(static_cast<float>(100.0 * static_cast<double>(at + 1) / static_cast<double>(c.samples))) + "\n";
  }
  s += "EOD\n";
  std::string plot = "plot $H using 1:2:(" + number(static_cast<float>(width)) +
                     ") with boxes linecolor rgb '#56b4e9' title 'samples', $C using 1:2 axes x1y2 with lines "
                     "linecolor rgb '#0072b2' linewidth 2 title 'cumulative'";
  auto mark = [&](double x, const char *colour, const char *dash, const std::string &title) {
    s += "set arrow from " + number(static_cast<float>(x)) + ", graph 0 to " + number(static_cast<float>(x)) +
         ", graph 1 nohead front linecolor rgb '" + colour + "' linewidth 2 dashtype " + dash + "\n";
    plot += ", NaN with lines linecolor rgb '" + std::string(colour) + "' linewidth 2 dashtype " + dash +
            " title " + quoted(title);
  };
  mark(c.statistics.p5, "#555555", "2", "5 and 95 %");
  s += "set arrow from " + number(static_cast<float>(c.statistics.p95)) + ", graph 0 to " +
       number(static_cast<float>(c.statistics.p95)) + ", graph 1 nohead front linecolor rgb '#555555' linewidth 2 dashtype 2\n";
  if (c.target)
    mark(*c.target, "#d55e00", "1", "target " + number(*c.target) + withUnit(q.unit));
  script = s + plot + "\n";
  return true;
}

} // namespace kalvo::sweep
