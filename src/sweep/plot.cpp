#include "sweep/plot.h"

#include "driver/console.h"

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

std::string axisLabel(const Input &input) {
  std::string label(input.meaning.substr(0, input.meaning.find_first_of(";:(")));
  while (!label.empty() && label.back() == ' ')
    label.pop_back();
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
    label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return label + " [" + std::string(input.unit) + "]";
}

bool chartScript(const Options &opt, const ChartData &data, bool png, std::string &script, std::string &why) {
  const Input &xin = *opt.axes.at(0).input;
  const Input *cin = opt.axes.size() > 1 ? opt.axes[1].input : nullptr;
  std::string s;
  s += png ? "set terminal pngcairo size 900,600 font 'Sans,11'\n"
           : "set terminal svg size 900,600 dynamic font 'Sans,12' background rgb 'white'\n";
  s += "set output\n"; // standard output
  s += "set title " + quoted("SO2 removal of the spray dryer absorber") + " noenhanced\n";
  s += "set xlabel " + quoted(axisLabel(xin)) + " noenhanced\n";
  s += "set ylabel " + quoted("Total conversion of the SDA-reactor [%]") + " noenhanced\n";
  s += "set grid\n";
  s += "set bmargin 7\n";
  s += "set key below center horizontal box";
  if (cin)
    s += " title " + quoted(axisLabel(*cin)) + " noenhanced";
  s += "\n";
  std::string plot;
  for (size_t c = 0; c < data.y.size(); ++c) {
    std::string block = "$C" + std::to_string(c) + " << EOD\n";
    bool any = false;
    for (size_t i = 0; i < data.x.size(); ++i) {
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
    std::string title = cin ? std::string(cin->name) + " = " + number(data.curveValues[c]) +
                                  (cin->unit == "-" ? "" : " " + std::string(cin->unit))
                            : std::string("total conversion");
    plot += (plot.empty() ? "plot " : ", ") + std::string("$C") + std::to_string(c) +
            " using 1:2 with linespoints pointtype 7 pointsize 0.6 linewidth 2 title " + quoted(title) +
            " noenhanced";
  }
  if (plot.empty()) {
    why = "no point of the sweep has a total conversion to draw";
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

DrawResult plotChart(const Options &opt, const ChartData &data, std::string &why) {
  std::string extension = opt.plot.size() >= 4 ? opt.plot.substr(opt.plot.size() - 4) : std::string();
  for (char &c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool png = extension == ".png";
  std::string script;
  if (!chartScript(opt, data, png, script, why))
    return DrawResult::Failed;
  return drawChart(script, opt.plot, why);
}

} // namespace kalvo::sweep
