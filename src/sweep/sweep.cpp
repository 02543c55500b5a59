#include "sweep/sweep.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

#include "csv/table.h"
#include "sweep/cases.h"
#include "sweep/progress.h"

namespace kalvo::sweep {

namespace {

/// The value the chart draws of a report: a quantity or the input used; NaN where it has none.
float chartValue(const Report &r, const Column &c) {
  return columnValue(r, c).value_or(std::numeric_limits<float>::quiet_NaN());
}

} // namespace

/// A CSV field holding text.
void appendText(std::string &line, std::string_view text) {
  csv::appendField(line, text);
}

void appendNumber(std::string &line, float v) {
  if (!std::isfinite(v))
    return;
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  line.append(buf, ec == std::errc() ? end : buf);
}

Prepared baseInputs(const Options &opt, Inputs &base, std::string &why) {
  base = opt.base;
  if (!opt.curveFile.empty()) {
    try {
      base.curve = DesorptionCurve::read(opt.curveFile);
    } catch (const Error &e) {
      why = e.what();
      return Prepared::BadCurve;
    }
  }
  return Prepared::Ok;
}

Prepared Sweep::prepare(std::string &why) {
  Inputs base;
  if (const Prepared p = baseInputs(opt_, base, why); p != Prepared::Ok)
    return p;
  base_ = base;
  if (!opt_.casesFile.empty()) {
    cases_ = std::make_shared<CaseRun>();
    const Prepared p = casesTable_ ? cases_->take(std::move(*casesTable_), opt_, casesSource_, why)
                                   : cases_->load(opt_, why);
    casesTable_.reset();
    if (p != Prepared::Ok)
      return p;
  }
  try {
    if (cases_) {
      // The inputs fitted count as given: the study is set up again at their values.
      for (const FitInput &f : opt_.fit)
        setInput(base, f.key, f.low);
      study_.emplace(cases_->table(), std::move(base), opt_.target);
    } else if (opt_.target) {
      study_.emplace(std::move(base), opt_.axes, *opt_.target);
    } else {
      study_.emplace(std::move(base), opt_.axes);
    }
  } catch (const InputError &e) {
    why = e.what();
    refused_ = e.input();
    return Prepared::BadInput;
  }
  if (cases_)
    cases_->setStudy(&*study_);
  return Prepared::Ok;
}

FitResult Sweep::calibrate() {
  FitProblem problem{opt_.fit, opt_.measuredQuantity, cases_->measured()};
  FitResult result = fitCases(base_, cases_->table(), problem, opt_.jobs);
  study_.emplace(cases_->table(), result.apply(base_), opt_.target);
  cases_->setStudy(&*study_);
  return result;
}

std::string Sweep::header(PointParts parts) {
  std::string h;
  for (const Column &c : columns(parts)) {
    if (!h.empty())
      h += ',';
    h += c.name;
    if (!c.unit.empty())
      h.append(" [").append(c.unit).append("]");
  }
  h += '\n';
  return h;
}

void Sweep::row(const Report &r, PointParts parts, std::string &line) {
  // A refused row of cases holds no input: the values it was given are in its own columns.
  const bool refused = r.has(Condition::bad_input);
  bool first = true;
  for (const Column &c : columns(parts)) {
    if (!first)
      line += ',';
    first = false;
    if (c.text())
      appendText(line, columnText(r, c));
    else if (refused && c.kind == ColumnKind::input)
      continue;
    else if (const std::optional<float> v = columnValue(r, c))
      appendNumber(line, *v);
  }
  line += '\n';
}

void runSweep(const Sweep &s, std::ostream &csv, Progress *progress, ChartData *chart, RowHooks *hooks) {
  const Study &study = s.study();
  const Column *y = findColumn(chartKey(s.options()));
  if (chart) {
    *chart = ChartData{};
    chart->x = study.axes().at(0).values;
    chart->curveValues = study.axes().size() > 1 ? study.axes()[1].values : std::vector<float>{};
    chart->y.assign(std::max<size_t>(1, chart->curveValues.size()),
                    std::vector<float>(chart->x.size(), std::numeric_limits<float>::quiet_NaN()));
    chart->marks.assign(chart->y.size(), std::vector<chart::Mark>(chart->x.size(), chart::Mark::ok));
  }
  const PointParts parts = study.parts();
  std::string header = Sweep::header(parts);
  if (hooks) {
    header.pop_back();
    header = hooks->headerBefore() + header + hooks->headerAfter() + '\n';
  }
  errno = 0; // the error number of a write that fails, as the stream leaves it
  csv << header << std::flush;
  if (!csv)
    throw OutputFailed("cannot write the CSV", errno);
  // Each point's row is formatted on the thread that computed it; the calling thread writes the
  // rows in order, flushing every FLUSH_ROWS rows and at the end, so that an interrupted sweep
  // keeps the rows it finished.
  constexpr size_t FLUSH_ROWS = 256;
  struct Row {
    std::string text;
    std::string note; ///< of the hooks
    float drawn = 0;
    chart::Mark mark = chart::Mark::ok;
  };
  const size_t curves = study.axes().size();
  study.run(
      s.options().jobs,
      [&](size_t k, Report &&r) {
        // Formatted in a buffer of the thread's own, then copied once at its length.
        thread_local std::string line, after;
        line.clear();
        Row row;
        if (hooks) {
          after.clear();
          hooks->row(k, r, line, after, row.note);
        }
        Sweep::row(r, parts, line);
        if (hooks && !after.empty()) {
          line.pop_back();
          line.append(after).append("\n");
        }
        row.text.assign(line);
        if (chart) {
          row.drawn = y ? chartValue(r, *y) : std::numeric_limits<float>::quiet_NaN();
          row.mark = chart::markOf(r);
        }
        return row;
      },
      [&](size_t k, Row &&row) {
        errno = 0; // the error number of a write that fails, as the stream leaves it
        csv.write(row.text.data(), static_cast<std::streamsize>(row.text.size()));
        if (!csv)
          throw OutputFailed("cannot write the CSV", errno);
        if (hooks && !row.note.empty())
          hooks->note(k, row.note);
        if (chart) {
          const size_t c = curves > 1 ? study.index(k, 1) : 0, i = study.index(k, 0);
          chart->y[c][i] = row.drawn;
          chart->marks[c][i] = row.mark;
        }
        if ((k + 1) % FLUSH_ROWS == 0 || k + 1 == study.size()) {
          csv.flush();
          if (progress)
            progress->update(k + 1);
        }
        if (!csv)
          throw OutputFailed("cannot write the CSV", errno);
      });
  if (progress)
    progress->finish();
}

} // namespace kalvo::sweep
