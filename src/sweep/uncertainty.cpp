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

#include "sweep/plot.h"
#include "sweep/progress.h"
#include "sweep/sweep.h"
#include "tempfiles/tempfiles.h"
#include "text/lines.h"

namespace kalvo::sweep {

namespace {

/// The unit of an input or quantity as the CSV header writes it ("-" for a number without unit).
std::string unitOf(std::string_view key) {
  return std::string(findColumn(key)->unit);
}

/// A double of the library's statistics as the CSV writes every number: single precision.
void appendValue(std::string &line, double v) {
  if (std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max())
    appendNumber(line, static_cast<float>(v));
}

/// A file written under a temporary name beside its own and renamed to it only when complete, so
/// that a run that fails leaves no file behind. A name that is not a plain file (a device such as
/// /dev/stdout, a pipe, a symbolic link) is written through as it is, never replaced.
class WholeFile {
public:
  ~WholeFile() { discard(); }

  bool open(const std::string &file, std::string &why) {
    file_ = file;
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      f_ = std::fopen(file.c_str(), "w");
      if (f_ == nullptr) {
        why = "cannot write '" + printableName(file) + "': " + std::strerror(errno);
        return false;
      }
      return true;
    }
    const size_t slash = file.rfind('/');
    temp_ = (slash == std::string::npos ? "."
             : slash == 0               ? "/"
                                        : file.substr(0, slash)) +
            "/.kalvo-sweep-XXXXXX";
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
    const mode_t mask = ::umask(0); // the permissions a new file gets
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return true;
  }
  bool write(const std::string &text) { return std::fwrite(text.data(), 1, text.size(), f_) == text.size(); }
  bool commit(std::string &why) {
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

} // namespace

std::string tornadoCsv(const Sensitivity &s) {
  const QuantityInfo &q = *findQuantity(s.quantity);
  const std::string unit = " [" + unitOf(q.key) + "]";
  std::string csv = "input,meaning,unit,base,low,high," + s.quantity + "_low" + unit + "," + s.quantity +
                    "_base" + unit + "," + s.quantity + "_high" + unit + ",change" + unit + ",derivative [" +
                    unitOf(q.key) + " per unit],state_low,state_high\n";
  for (const SensitivityRow &r : s.rows) {
    const InputInfo &in = *findInput(r.key);
    csv.append(r.key).append(",");
    appendText(csv, in.meaning);
    csv.append(",").append(unitOf(in.key)).append(",");
    for (float v : {r.base, r.low, r.high}) {
      appendNumber(csv, v);
      csv += ',';
    }
    for (double v : {r.y_low, s.y_base, r.y_high, r.change, r.derivative}) {
      appendValue(csv, v);
      csv += ',';
    }
    csv += r.at_low.state() + "," + r.at_high.state() + "\n";
  }
  return csv;
}

std::string summaryCsv(const Sampling &s, const SampleColumns &columns, std::span<const Column> studyColumns,
                       const std::optional<Target> &reach) {
  std::string csv = std::string("name,unit,ok,not_ok,unusual,mean,sd,p5,p50,p95") +
                    (reach ? ",target,probability" : "") + "\n";
  // The same counts on every row: the samples that are not ok, and the ok ones with an input
  // outside its usual range.
  const std::string notOk = std::to_string(columns.notOk()) + "," + std::to_string(columns.unusual());
  auto row = [&](std::string_view name, std::span<const float> values, bool target) {
    const Statistics st = statistics(values, columns.ok());
    csv.append(name).append(",").append(unitOf(name)).append(",");
    csv += std::to_string(st.count) + "," + notOk;
    for (double v : {st.mean, st.sd, st.p5, st.p50, st.p95}) {
      csv += ',';
      appendValue(csv, v);
    }
    if (reach) {
      csv += ',';
      if (target) {
        appendNumber(csv, reach->value);
        csv += ',';
        appendValue(csv, reachProbability(values, columns.ok(), reach->value));
      } else {
        csv += ',';
      }
    }
    csv += '\n';
  };
  for (size_t i = 0; i < s.inputs.size(); ++i)
    row(s.inputs[i].key, columns.input(i), false);
  for (const Column &c : studyColumns)
    if (c.kind == ColumnKind::quantity) {
      const QuantityInfo &q = quantities()[c.index];
      row(q.key, columns.quantity(q.id), reach && reach->quantity == q.key);
    }
  return csv;
}

int runSensitivity(const Options &opt, std::ostream &out, std::string &why, std::string &note) {
  Inputs base;
  if (baseInputs(opt, base, why) != Prepared::Ok)
    return 1;
  Sensitivity s;
  try {
    s = sensitivity(base, opt.sensitivityAll ? defaultSensitivityInputs(base) : opt.sensitivity,
                    chartKey(opt), opt.jobs);
  } catch (const InputError &e) {
    why = e.what();
    return 2;
  }
  out << tornadoCsv(s) << std::flush;
  if (!out) {
    why = std::string("cannot write the CSV to standard output") + (errno ? ": " : "") +
          (errno ? std::strerror(errno) : "");
    return 1;
  }
  if (!s.base.ok())
    note = "the base point is not ok: " + s.base.state();
  if (!opt.plot.empty() && plotTornado(opt, s, why) != DrawResult::Written)
    return 1;
  return 0;
}

int runMonteCarlo(const Options &opt, std::ostream &out, Progress *progress, std::string &why) {
  Inputs base;
  if (baseInputs(opt, base, why) != Prepared::Ok)
    return 1;
  std::optional<Study> study;
  try {
    study.emplace(base, opt.sampling, 0, opt.sampling.samples);
  } catch (const InputError &e) {
    why = e.what();
    return 2;
  }
  const bool plant = study->plantBalance(), emission = study->emission();
  try {
    for (const std::string &key :
         {opt.reach ? opt.reach->quantity : std::string("so2_removal"), chartKey(opt)})
      checkQuantity(key, plant, emission);
  } catch (const InputError &e) {
    why = e.what();
    return 2;
  }
  WholeFile file;
  const bool keep = !opt.samplesOut.empty();
  if (keep && (!file.open(opt.samplesOut, why) || !file.write(Sweep::header(plant, emission))))
    return 1;
  // Each sample's row is formatted on the thread that computed it; the calling thread keeps the
  // samples' numbers (neighbouring samples, computed on different threads, share cache lines of
  // every column) and writes the rows in order.
  SampleColumns columns(opt.sampling, study->size());
  // A samples' file that cannot be written stops every thread.
  struct Unwritten {
    int error;
  };
  try {
    study->run(
        opt.jobs,
        [&](size_t, Report &&r) {
          std::pair<Report, std::string> done{std::move(r), std::string()};
          if (keep)
            Sweep::row(done.first, plant, emission, done.second);
          return done;
        },
        [&](size_t k, std::pair<Report, std::string> &&done) {
          columns.set(k, done.first);
          if (keep && !file.write(done.second))
            throw Unwritten{errno};
          if (progress && ((k + 1) % 256 == 0 || k + 1 == study->size()))
            progress->update(k + 1);
        });
  } catch (const Unwritten &u) {
    if (progress)
      progress->finish();
    why = "cannot write '" + printableName(opt.samplesOut) + "': " + std::strerror(u.error);
    return 1;
  }
  if (progress)
    progress->finish();
  if (keep && !file.commit(why))
    return 1;
  out << summaryCsv(opt.sampling, columns, study->columns(), opt.reach) << std::flush;
  if (!out) {
    why = std::string("cannot write the CSV to standard output") + (errno ? ": " : "") +
          (errno ? std::strerror(errno) : "");
    return 1;
  }
  if (!opt.plot.empty()) {
    chart::SampleData chart;
    chart.key = chartKey(opt);
    const std::span<const float> values = columns.quantity(findQuantity(chart.key)->id);
    for (size_t k = 0; k < values.size(); ++k)
      if (columns.ok()[k] && std::isfinite(values[k]))
        chart.values.push_back(values[k]);
    chart.statistics = statistics(values, columns.ok());
    chart.samples = columns.size();
    chart.uncertain = opt.sampling.inputs;
    if (opt.reach && opt.reach->quantity == chart.key) {
      chart.target = opt.reach->value;
      chart.probability = reachProbability(values, columns.ok(), opt.reach->value);
    }
    if (plotSamples(opt, chart, why) != DrawResult::Written)
      return 1;
  }
  return 0;
}

} // namespace kalvo::sweep
