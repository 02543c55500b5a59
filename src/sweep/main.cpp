// kalvo-sweep: design studies of the spray dryer absorber. Sweeps one or two inputs over a grid,
// computes each operating point with the library the dialog uses, writes CSV on standard output and,
// with --plot, draws a chosen quantity against the first axis through gnuplot.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "report/print.h"
#include "report/run.h"
#include "sweep/options.h"
#include "sweep/plot.h"
#include "sweep/progress.h"
#include "sweep/sweep.h"
#include "sweep/uncertainty.h"
#include "tempfiles/tempfiles.h"

namespace {

/// Opens /dev/null on any of the standard streams that is closed, so that no file or pipe the
/// program opens later takes their place. True when standard output was closed: what is written
/// there is lost, which the program reports rather than write to /dev/null.
bool openStandardStreams() {
  bool outputClosed = false;
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0) {
      outputClosed = outputClosed || fd == STDOUT_FILENO;
      if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
        std::_Exit(2);
    }
  return outputClosed;
}

/// The one line of output that cannot be written, with the cause; status 1.
int lost(const char *what, int code) {
  std::cerr << "kalvo-sweep: cannot write " << what << " to standard output" << (code ? ": " : "")
            << (code ? std::strerror(code) : "") << '\n';
  return 1;
}

/// Prints `text` on standard output; status 0, or 1 with one line when it cannot be written.
int print(const std::string &text, bool outputClosed) {
  if (outputClosed)
    return lost("the text", EBADF);
  errno = 0;
  std::cout << text << std::flush;
  return std::cout ? 0 : lost("the text", errno);
}

/// The optimum of `run`: its row on standard output; infeasible, one line naming each limit not met
/// with the best value reached, status 1.
int runOptimum(const kalvo::StudyRun &run) {
  struct Out : kalvo::RowSink {
    void write(std::string_view text) override { std::cout << text; }
  } out;
  const kalvo::Optimum o = run.optimum();
  errno = 0;
  kalvo::writeOptimum(run, o, kalvo::RowFormat::csv, out);
  std::cout << std::flush;
  if (!std::cout)
    return lost("the CSV", errno);
  if (o.feasible)
    return 0;
  for (const kalvo::LimitValue &l : o.limits)
    if (!l.met)
      std::cerr << "kalvo-sweep: infeasible: " << kalvo::quantityValueText(l.limit)
                << " is met nowhere within the bounds; the best reached is "
                << kalvo::shortestDecimal(l.best, true) << '\n';
  return 1;
}

} // namespace

// Memory the system will not give (a limit such as ulimit -v) ends the run with one line, never
// with std::terminate.
int main(int argc, char **argv) try {
  using namespace kalvo::sweep;
  // A pipe whose reader has gone, or a file grown to the file-size limit (ulimit -f), is a failed
  // write that the program reports (status 1, one line), not a signal that ends it without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // SIGINT, SIGTERM and SIGHUP end the program as before, without its temporary files.
  kalvo::tempfiles::removeAtSignals();
  const bool outputClosed = openStandardStreams();
  const std::vector<std::string> args(argv + 1, argv + argc);
  Options opt;
  std::string why;
  switch (parseOptions(args, opt, why)) {
  case Action::Help:
    return print(usage(), outputClosed);
  case Action::Version:
    return print("kalvo-sweep (KALVO) " + std::string(kalvo::version()) + "\n", outputClosed);
  case Action::Error:
    std::cerr << "kalvo-sweep: " << why << '\n';
    return 2;
  case Action::Sweep:
    break;
  }
  Sweep sweep(opt);
  if (const Prepared p = sweep.prepare(why); p != Prepared::Ok) {
    std::cerr << "kalvo-sweep: " << why << '\n';
    return p == Prepared::BadInput ? 2 : 1;
  }
  const kalvo::StudyKind kind = sweep.run().kind();
  const kalvo::report::TitleBlock title{.title = opt.reportTitle,
                                        .project = opt.reportProject,
                                        .program = "kalvo-sweep (KALVO) " + std::string(kalvo::version()),
                                        .command = kalvo::report::commandLine("kalvo-sweep", args)};
  if (kind == kalvo::StudyKind::tornado) {
    std::string note;
    const int status = runSensitivity(sweep, title, std::cout, why, note);
    if (!note.empty())
      std::cerr << "kalvo-sweep: warning: " << note << '\n';
    if (status != 0)
      std::cerr << "kalvo-sweep: " << why << '\n';
    return status;
  }
  if (kind == kalvo::StudyKind::samples) {
    Progress progress(std::cerr, sweep.size(), ::isatty(STDERR_FILENO) == 1);
    const int status = runMonteCarlo(sweep, title, std::cout, &progress, why);
    if (status != 0)
      std::cerr << "kalvo-sweep: " << why << '\n';
    return status;
  }
  if (outputClosed) // nothing is computed for a CSV that cannot be written
    return lost("the CSV", EBADF);
  if (kind == kalvo::StudyKind::optimum)
    return runOptimum(sweep.run());
  std::ios::sync_with_stdio(false);
  const bool cases = kind == kalvo::StudyKind::cases;
  for (const std::string &line : sweep.run().columnNotes())
    std::cerr << "kalvo-sweep: " << line << '\n';
  if (!opt.request.fit.empty()) {
    try {
      for (const std::string &line : sweep.run().calibrate().summary())
        std::cerr << "kalvo-sweep: " << line << '\n';
      // The fit file, before the rows: a calibration that cannot be written is no calibration kept.
      if (!opt.fitOut.empty() && !writeWholeFile(opt.fitOut, sweep.run().fitFile(), why)) {
        std::cerr << "kalvo-sweep: " << why << '\n';
        return 1;
      }
    } catch (const kalvo::InputError &e) {
      std::cerr << "kalvo-sweep: " << e.what() << '\n';
      return 1;
    }
  }
  Progress progress(std::cerr, sweep.size(), ::isatty(STDERR_FILENO) == 1);
  std::optional<kalvo::chart::StudyValues> values;
  if ((!opt.plot.empty() || (!opt.report.empty() && !opt.request.vary.empty())) && !cases)
    values.emplace(sweep.run());
  std::optional<kalvo::chart::RowValues> against; // what the residuals are drawn against besides the time
  if (!opt.plot.empty() && !opt.request.residuals_against.empty())
    against.emplace(sweep.run());
  kalvo::RowsWritten rows;
  try {
    rows = runSweep(sweep, std::cout, &progress, values ? &*values : nullptr, cases ? &std::cerr : nullptr,
                    against ? &*against : nullptr);
  } catch (const OutputFailed &e) {
    progress.finish();
    return lost("the CSV", e.code());
  }
  int status = 0;
  if (cases && rows.refused > 0) {
    std::cerr << "kalvo-sweep: " << rows.refused << " of " << sweep.size()
              << " rows refused (state bad_input)\n";
    status = 1;
  }
  if (!opt.plot.empty()) {
    DrawResult drawn = DrawResult::Failed;
    if (cases) {
      kalvo::chart::ParityChart c;
      if (kalvo::chart::parityChart(sweep.run(), rows, c, why))
        drawn = drawTo(opt.plot, c, why);
      // With a fit, the residuals beside it: against the time (or the row), and against what
      // --residuals-against names, each in a file of its own named after the chart's.
      const size_t dot = opt.plot.rfind('.');
      auto beside = [&](const std::string &what) {
        return opt.plot.substr(0, dot) + "-residuals" + what + opt.plot.substr(dot);
      };
      if (drawn == DrawResult::Written && sweep.run().fit()) {
        kalvo::chart::LineChart c;
        drawn = kalvo::chart::residualChart(sweep.run(), rows, nullptr, c, why) ? drawTo(beside(""), c, why)
                                                                                : DrawResult::Failed;
      }
      if (drawn == DrawResult::Written && against) {
        kalvo::chart::LineChart c;
        drawn = kalvo::chart::residualChart(sweep.run(), rows, &*against, c, why)
                    ? drawTo(beside("-" + opt.request.residuals_against), c, why)
                    : DrawResult::Failed;
      }
    } else if (kind == kalvo::StudyKind::guarantee) {
      kalvo::chart::LineChart c;
      if (kalvo::chart::guaranteeChart(sweep.run(), *values, rows, c, why))
        drawn = drawTo(opt.plot, c, why);
    } else {
      kalvo::chart::LineChart c;
      if (kalvo::chart::studyChart(sweep.run(), *values, c, why))
        drawn = drawTo(opt.plot, c, why);
    }
    if (drawn != DrawResult::Written) {
      std::cerr << "kalvo-sweep: " << why << '\n';
      return 1;
    }
  }
  if (!opt.report.empty()) {
    const kalvo::StudyRun &run = sweep.run();
    // A grid of no axis is one point: the report gives its results by step.
    std::optional<kalvo::Report> point;
    if (!cases && opt.request.vary.empty())
      point = run.study().compute(0);
    kalvo::report::Document doc = kalvo::report::documentOf(run, title, point ? &*point : nullptr);
    const bool parts = cases ? kalvo::report::addCases(doc, run, rows, why)
                             : opt.request.vary.empty() || kalvo::report::addStudy(doc, run, *values, why);
    if (!parts || kalvo::report::writeReport(doc, opt.report, why) != kalvo::report::Printed::Written) {
      std::cerr << "kalvo-sweep: " << why << '\n';
      return 1;
    }
  }
  return status;
} catch (const std::bad_alloc &) {
  std::cerr << "kalvo-sweep: out of memory\n";
  return 1;
}
