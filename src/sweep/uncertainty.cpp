/*
 * Runs the tornado and the Monte Carlo study of a prepared sweep and hands their results on: the
 * CSV to the output stream, then the chart and the report when the options ask for them. Each step
 * that fails stops the run with exit status 1, or 2 for an InputError from the tornado, and a
 * one-line reason. The samples go through FileSink into a WholeFile, which writes under a
 * registered temporary name in the target's directory and renames it only on commit. The samples
 * file is opened before the samples are computed and committed only after all of them are written,
 * before the summary goes out.
 */
#include "sweep/uncertainty.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "report/print.h"
#include "sweep/plot.h"
#include "sweep/progress.h"
#include "tempfiles/tempfiles.h"
#include "text/lines.h"

namespace kalvo::sweep {

namespace {

/// A file written under a temporary name beside its own and renamed to it only when complete, so
/// that a run that fails leaves no file behind. A name that is not a plain file (a device such as
/// /dev/stdout, a pipe, a symbolic link) is written through as it is, never replaced.
class WholeFile {
public:
  ~WholeFile() { discard(); }

  bool open(const std::string &file, std::string &why) {
    file_ = file;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is written through too; a name that does
    // not exist yet takes the temporary path below, and temp_ stays empty on this path so that
    // commit renames nothing.
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      f_ = std::fopen(file.c_str(), "w");
      if (f_ == nullptr) {
        why = "cannot write '" + printableName(file) + "': " + std::strerror(errno);
        return false;
      }
      return true;
    }
    // The temporary file lies in the target's own directory, so the rename stays within one file
    // system: "out/s.csv" gives "out/.kalvo-sweep-XXXXXX", a bare "s.csv" gives
    // "./.kalvo-sweep-XXXXXX".
    const size_t slash = file.rfind('/');
    temp_ = (slash == std::string::npos ? "."
             : slash == 0               ? "/"
                                        : file.substr(0, slash)) +
            "/.kalvo-sweep-XXXXXX";
    // Registered fills temp_'s XXXXXX in place, so temp_ names the real file from here on.
    const int fd = registered_.emplace(temp_, O_CLOEXEC).fd(); // removed at a signal too
    if (fd < 0 || (f_ = ::fdopen(fd, "w")) == nullptr) {
      why = "cannot write '" + printableName(file) + "': " + std::strerror(errno);
      if (fd >= 0) {
        ::close(fd);
        ::unlink(temp_.c_str());
      }
      registered_.reset();
      temp_.clear();
      return false;
    }
    // umask can only be read by setting it, so it is put back at once; the file then gets the
    // permissions a plain new file would have instead of mkostemp's own.
    const mode_t mask = ::umask(0); // the permissions a new file gets
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return true;
  }
  bool write(std::string_view text) { return std::fwrite(text.data(), 1, text.size(), f_) == text.size(); }
  bool commit(std::string &why) {
    // fclose flushes the buffer, so a write that fails late shows up here rather than in write.
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    if (!closed || (!temp_.empty() && ::rename(temp_.c_str(), file_.c_str()) != 0)) {
      why = "cannot write '" + printableName(file_) + "': " + std::strerror(errno);
      if (!temp_.empty())
        ::unlink(temp_.c_str());
      registered_.reset();
      return false;
    }
    registered_.reset();
    return true;
  }
  // After a commit f_ is null and this does nothing; a file written through is closed but never
  // removed.
  void discard() {
    if (f_ == nullptr)
      return;
    std::fclose(f_);
    f_ = nullptr;
    if (!temp_.empty())
      ::unlink(temp_.c_str());
    registered_.reset();
  }

private:
  std::string file_, temp_; ///< temp_ empty: written through
  std::FILE *f_ = nullptr;
  std::optional<tempfiles::Registered> registered_;
};

/// The rows of the samples, into their file; a write that fails stops every thread.
class FileSink : public RowSink {
public:
  explicit FileSink(WholeFile &file) : file_(file) {}
  void write(std::string_view text) override {
    // errno is taken from the failed fwrite; runMonteCarlo catches Unwritten and turns it into the
    // reason.
    if (!file_.write(text))
      throw Unwritten{errno};
  }
  struct Unwritten {
    int error;
  };

private:
  WholeFile &file_;
};

} // namespace

bool writeWholeFile(const std::string &file, std::string_view text, std::string &why) {
  WholeFile f;
  if (!f.open(file, why))
    return false;
  // Returning here lets the destructor discard the temporary file.
  if (!f.write(text)) {
    why = "cannot write '" + printableName(file) + "': " + std::strerror(errno);
    return false;
  }
  return f.commit(why);
}

int runSensitivity(const Sweep &sweep, const report::TitleBlock &title, std::ostream &out, std::string &why,
                   std::string &note) {
  const Options &opt = sweep.options();
  Sensitivity s;
  try {
    s = sweep.run().tornado();
  } catch (const InputError &e) {
    why = e.what();
    return 2;
  }
  out << tornadoCsv(s, sweep.run().request().decimal_comma) << std::flush;
  if (!out) {
    // errno can be 0 when the stream sets none; the reason then has no suffix.
    why = std::string("cannot write the CSV to standard output") + (errno ? ": " : "") +
          (errno ? std::strerror(errno) : "");
    return 1;
  }
  if (!s.base.ok())
    note = "the base point is not ok: " + s.base.state();
  if (!opt.plot.empty()) {
    chart::TornadoChart c;
    if (!chart::tornadoChart(s, chart::conditionsOf(sweep.run()), c, why) ||
        drawTo(opt.plot, c, why) != DrawResult::Written)
      return 1;
  }
  if (!opt.report.empty()) {
    report::Document doc = report::documentOf(sweep.run(), title, &s.base);
    if (!report::addTornado(doc, sweep.run(), s, why) ||
        report::writeReport(doc, opt.report, why) != report::Printed::Written)
      return 1;
  }
  return 0;
}

int runMonteCarlo(const Sweep &sweep, const report::TitleBlock &title, std::ostream &out, Progress *progress,
                  std::string &why) {
  const Options &opt = sweep.options();
  const StudyRun &run = sweep.run();
  WholeFile file;
  // Without --samples-out the sink is never handed on, so the unopened file is never written or
  // committed.
  const bool keep = !opt.samplesOut.empty();
  if (keep && !file.open(opt.samplesOut, why))
    return 1;
  FileSink sink(file);
  std::optional<SampleColumns> columns;
  try {
    columns.emplace(runSamples(run, keep ? &sink : nullptr, [progress](size_t done) {
      if (progress)
        progress->update(done);
    }));
  } catch (const FileSink::Unwritten &u) {
    // Progress is finished on the failing path as well as the normal one.
    if (progress)
      progress->finish();
    why = "cannot write '" + printableName(opt.samplesOut) + "': " + std::strerror(u.error);
    return 1;
  }
  if (progress)
    progress->finish();
  // Committed before the summary is written, so a failed rename leaves neither the file nor the
  // summary.
  if (keep && !file.commit(why))
    return 1;
  out << samplesCsv(run, *columns) << std::flush;
  if (!out) {
    why = std::string("cannot write the CSV to standard output") + (errno ? ": " : "") +
          (errno ? std::strerror(errno) : "");
    return 1;
  }
  if (!opt.plot.empty()) {
    chart::HistogramChart c;
    if (!chart::samplesChart(run, *columns, c, why) || drawTo(opt.plot, c, why) != DrawResult::Written)
      return 1;
  }
  if (!opt.report.empty()) {
    report::Document doc = report::documentOf(run, title, nullptr);
    if (!report::addSamples(doc, run, *columns, why) ||
        report::writeReport(doc, opt.report, why) != report::Printed::Written)
      return 1;
  }
  return 0;
}

} // namespace kalvo::sweep
