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
#include <limits>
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

/// A label from a one-line meaning: the text before its first ';', ':' or '(' with a capital.
std::string labelOf(std::string_view meaning) {
  std::string label(meaning.substr(0, meaning.find_first_of(";:(")));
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

namespace {

bool pngFile(const std::string &file) {
  std::string extension = file.size() >= 4 ? file.substr(file.size() - 4) : std::string();
  for (char &c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".png";
}

} // namespace

DrawResult plotChart(const Options &opt, const ChartData &data, std::string &why) {
  std::string script;
  if (!chartScript(opt, data, pngFile(opt.plot), script, why))
    return DrawResult::Failed;
  return drawChart(script, opt.plot, why);
}

bool parityScript(const Options &opt, const ParityData &data, bool png, std::string &script, std::string &why) {
  const std::string label = valueLabel(opt.measuredQuantity);
  const std::string name = label.substr(0, label.rfind(" ["));
  std::string points;
  size_t drawn = 0, unmeasured = 0;
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  for (size_t i = 0; i < data.predicted.size(); ++i) {
    if (!std::isfinite(data.predicted[i]))
      continue; // not ok: counted in data.notOk
    if (!std::isfinite(data.measured[i])) {
      ++unmeasured;
      continue;
    }
    points += number(data.predicted[i]) + " " + number(data.measured[i]) + "\n";
    lo = std::min({lo, data.predicted[i], data.measured[i]});
    hi = std::max({hi, data.predicted[i], data.measured[i]});
    ++drawn;
  }
  if (drawn == 0) {
    why = "no row is ok with a measured and a predicted " + opt.measuredQuantity + " to draw";
    return false;
  }
  const float pad = hi > lo ? (hi - lo) * 0.05f : std::max(1.0f, std::fabs(hi) * 0.05f);
  lo -= pad;
  hi += pad;
  std::string s;
  s += "set encoding utf8\n";
  s += png ? "set terminal pngcairo size 800,800 font 'Sans,11'\n"
           : "set terminal svg size 800,800 dynamic font 'Sans,12' background rgb 'white'\n";
  s += "set output\n";
  std::string subtitle = data.fit;
  const std::string fixed = fixedConditions(opt);
  if (!fixed.empty())
    subtitle += (subtitle.empty() ? "" : "; ") + fixed;
  subtitle += (subtitle.empty() ? "" : "; ") + std::to_string(drawn) + (drawn == 1 ? " row" : " rows");
  if (data.notOk > 0)
    subtitle += ", " + std::to_string(data.notOk) + (data.notOk == 1 ? " row" : " rows") +
                " not ok left out";
  if (unmeasured > 0)
    subtitle += ", " + std::to_string(unmeasured) + " without a measured value";
  std::vector<std::string> title = {name + ": measured against predicted"};
  while (!subtitle.empty()) {
    size_t cut = subtitle.size();
    if (cut > 80) {
      const size_t at = subtitle.find_last_of(",;", 79);
      cut = at == std::string::npos ? 80 : at + 1;
    }
    title.push_back(subtitle.substr(0, cut));
    subtitle.erase(0, std::min(subtitle.size(), subtitle.find_first_not_of(' ', cut)));
  }
  s += "set title " + quotedLines(title) + " noenhanced\n";
  s += "set xlabel " + quoted("Predicted " + label) + " noenhanced\n";
  s += "set ylabel " + quoted("Measured " + label) + " noenhanced\n";
  s += "set grid\nset size square\n";
  s += "set tmargin " + std::to_string(2 + title.size()) + "\n";
  s += "set key top left box opaque\n";
  s += "set xrange [" + number(lo) + ":" + number(hi) + "]\n";
  s += "set yrange [" + number(lo) + ":" + number(hi) + "]\n";
  s += "set samples 200\n";
  s += "$P << EOD\n" + points + "EOD\n";
  s += "plot '+' using 1:(0.95*$1):(1.05*$1) with filledcurves fillcolor rgb '#dde6f0' title "
       "'±5 % of the predicted value', "
       "x with lines linecolor rgb '#555555' dashtype 2 linewidth 1.5 title '1:1', "
       "$P using 1:2 with points pointtype 7 pointsize 0.8 linecolor rgb '#0072b2' title " +
       quoted("rows (" + std::to_string(drawn) + ")") + " noenhanced\n";
  script = s;
  return true;
}

DrawResult plotParity(const Options &opt, const ParityData &data, std::string &why) {
  std::string script;
  if (!parityScript(opt, data, pngFile(opt.plot), script, why))
    return DrawResult::Failed;
  return drawChart(script, opt.plot, why);
}

} // namespace kalvo::sweep
