#include "chart/gnuplot.h"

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

#include "chart/text.h"
#include "text/lines.h"

extern char **environ;

namespace kalvo::chart {

namespace {

/// Shortest text that reads back as the same float: the data gnuplot reads.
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
/// with its text at 7.5 pt; the SVG and PNG have the same layout at 1000 by 700 pixels.
Terminal terminalOf(Format format) {
  switch (format) {
  case Format::png:
    return {"pngcairo", "pngcairo size 1000,700 font 'Sans,11' background rgb 'white'"};
  case Format::pdf:
    return {"pdfcairo", "pdfcairo size 16cm,11.2cm font 'Sans,7.5'"};
  case Format::svg:
    break;
  }
  return {"svg", "svg size 1000,700 dynamic font 'Sans,12' background rgb 'white'"};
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

std::string script(const LineChart &chart, Format format) {
  const Terminal terminal = terminalOf(format);
  std::string s = "set encoding utf8\n";
  // A gnuplot built without the terminal says so, and ends with a status of its own.
  s += std::string("if (strstrt(' '.GPVAL_TERMINALS.' ', ' ") + terminal.name +
       " ') == 0) {\n  print 'this gnuplot has no " + terminal.name +
       " terminal (Debian: gnuplot-nox has it)'\n  exit status " + std::to_string(NO_TERMINAL) + "\n}\n";
  s += std::string("set terminal ") + terminal.setting + "\n";
  s += "set output\n"; // standard output
  std::vector<std::string> title = wrapped(chart.title);
  for (const std::string &line : wrapped(chart.subtitle))
    title.push_back(line);
  // The title lines centred on the picture, not on the plot, which a legend at the side narrows.
  for (size_t i = 0; i < title.size(); ++i)
    s += "set label " + std::to_string(i + 1) + " " + quoted(title[i]) +
         " at screen 0.5, screen 1 center offset 0, -" + std::to_string(1 + i) + ".5 noenhanced\n";
  s += "set xlabel " + quoted(chart.xlabel) + " noenhanced\n";
  s += "set ylabel " + quoted(chart.ylabel) + " noenhanced\n";
  // Tick labels as numbers are written: 1.5×10⁻⁵ rather than 1.5e-05, a minus sign for "-".
  s += "set format x '%h'\nset format y '%h'\nset minussign\n";
  s += "set grid\n";
  s += "set tmargin " + std::to_string(2 + title.size()) + "\n";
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
      plot += (plot.empty() ? "plot " : ", ") + std::string("$C") + std::to_string(c) +
              " using 1:2 with linespoints linecolor rgb '" + colour + "' dashtype " +
              std::to_string(1 + (c / 8) % 5) + " pointtype " + std::to_string(marker) +
              " pointsize 0.8 linewidth 2 title " + quoted(series.title) + " noenhanced";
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
  const std::string shown = '\'' + printable(file) + "'";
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
  writeAll(in[1], script);
  ::close(in[1]);
  in[1] = -1;
  ::sigaction(SIGPIPE, &previous, nullptr);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == NO_TERMINAL) // the script said which terminal
    return fail(DrawResult::NoTerminal,
                (messages ? lastLine(messages) : std::string("gnuplot lacks the terminal")) + "; " + shown +
                    " not written");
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

DrawResult drawFile(const LineChart &chart, const std::string &file, std::string &why) {
  const std::optional<Format> format = formatOf(file);
  if (!format) {
    why = "the chart '" + printable(file) + "' must end in .svg, .png or .pdf";
    return DrawResult::Failed;
  }
  return draw(script(chart, *format), file, why);
}

} // namespace kalvo::chart
