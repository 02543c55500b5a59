#include "sweep/sweep.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

#include "csv/table.h"
#include "sweep/cases.h"
#include "sweep/progress.h"

namespace kalvo::sweep {

namespace {

std::string_view unitOf(std::string_view unit) {
  return unit.empty() ? "-" : unit;
}

/// A CSV field holding text.
void appendText(std::string &line, std::string_view text) {
  csv::appendField(line, text);
}

/// The value the chart draws of a report: a quantity or the input used.
float chartValue(const Report &r, const std::string &key) {
  if (const QuantityInfo *q = findQuantity(key))
    return r.computed.test(static_cast<size_t>(q->id)) ? r[q->id] : std::numeric_limits<float>::quiet_NaN();
  return inputValue(r.used, key).value_or(std::numeric_limits<float>::quiet_NaN());
}

} // namespace

void appendNumber(std::string &line, float v) {
  if (!std::isfinite(v))
    return;
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  line.append(buf, ec == std::errc() ? end : buf);
}

Prepared Sweep::prepare(std::string &why) {
  Inputs base = opt_.base;
  if (!opt_.curveFile.empty()) {
    try {
      base.curve = DesorptionCurve::read(opt_.curveFile);
    } catch (const Error &e) {
      why = e.what();
      return Prepared::BadCurve;
    }
  }
  base_ = base;
  if (!opt_.casesFile.empty()) {
    cases_ = std::make_shared<CaseRun>();
    if (const Prepared p = cases_->load(opt_, why); p != Prepared::Ok)
      return p;
  }
  try {
    if (cases_) {
      // The inputs fitted count as given: the study is set up again at their values.
      for (const FitInput &f : opt_.fit)
        setInput(base, f.key, f.low);
      study_.emplace(std::move(base), cases_->table(), opt_.target);
    } else if (opt_.target) {
      study_.emplace(std::move(base), opt_.axes, *opt_.target);
    } else {
      study_.emplace(std::move(base), opt_.axes);
    }
  } catch (const InputError &e) {
    why = e.what();
    return Prepared::BadInput;
  }
  if (cases_)
    cases_->setStudy(&*study_);
  return Prepared::Ok;
}

FitResult Sweep::calibrate() {
  FitProblem problem{opt_.fit, opt_.measuredQuantity, cases_->measured()};
  FitResult result = fitCases(base_, cases_->table(), problem, opt_.jobs);
  study_.emplace(result.apply(base_), cases_->table(), opt_.target);
  cases_->setStudy(&*study_);
  return result;
}

namespace {

/// The columns that come only with a flow (the plant balance) or with an O2 reference (the
/// emission), last and in that order, so that the others keep their places.
enum class Group { always, plant, emission };

Group groupOf(const InputInfo &i) {
  return i.plant ? Group::plant : i.emission ? Group::emission : Group::always;
}

Group groupOf(const QuantityInfo &q) {
  return q.step == Step::plant ? Group::plant : q.step == Step::emission ? Group::emission : Group::always;
}

} // namespace

std::string Sweep::header(bool plant, bool emission) {
  std::string h;
  auto column = [&h](std::string_view name, std::string_view unit) {
    if (!h.empty())
      h += ',';
    h.append(name).append(" [").append(unitOf(unit)).append("]");
  };
  for (const InputInfo &i : inputs())
    if (groupOf(i) == Group::always)
      column(i.key, i.unit);
  column("curve", "file");
  h += ",state";
  for (const QuantityInfo &q : quantities())
    if (groupOf(q) == Group::always)
      column(q.key, q.unit);
  for (const Group g : {Group::plant, Group::emission}) {
    if (!(g == Group::plant ? plant : emission))
      continue;
    for (const InputInfo &i : inputs())
      if (groupOf(i) == g)
        column(i.key, i.unit);
    for (const QuantityInfo &q : quantities())
      if (groupOf(q) == g)
        column(q.key, q.unit);
  }
  h += '\n';
  return h;
}

void Sweep::row(const Report &r, bool plant, bool emission, std::string &line) {
  // A refused row of cases holds no input: the values it was given are in its own columns.
  const bool refused = r.has(Condition::bad_input);
  auto input = [&](size_t i) {
    if (refused)
      return;
    if (const std::optional<float> v = inputValue(r.used, i))
      appendNumber(line, *v);
  };
  auto quantity = [&](const QuantityInfo &q) {
    line += ',';
    if (r.computed.test(static_cast<size_t>(q.id)))
      appendNumber(line, r[q.id]);
  };
  for (size_t i = 0; i < inputs().size(); ++i)
    if (groupOf(inputs()[i]) == Group::always) {
      input(i);
      line += ',';
    }
  if (r.used.curve)
    appendText(line, r.used.curve->source());
  line += ',';
  line += r.state();
  for (const QuantityInfo &q : quantities())
    if (groupOf(q) == Group::always)
      quantity(q);
  for (const Group g : {Group::plant, Group::emission}) {
    if (!(g == Group::plant ? plant : emission))
      continue;
    for (size_t i = 0; i < inputs().size(); ++i)
      if (groupOf(inputs()[i]) == g) {
        line += ',';
        input(i);
      }
    for (const QuantityInfo &q : quantities())
      if (groupOf(q) == g)
        quantity(q);
  }
  line += '\n';
}

void runSweep(const Sweep &s, std::ostream &csv, Progress *progress, ChartData *chart, RowHooks *hooks) {
  const Study &study = s.study();
  const std::string y = chartKey(s.options());
  if (chart) {
    *chart = ChartData{};
    chart->x = study.axes().at(0).values;
    chart->curveValues = study.axes().size() > 1 ? study.axes()[1].values : std::vector<float>{};
    chart->y.assign(std::max<size_t>(1, chart->curveValues.size()),
                    std::vector<float>(chart->x.size(), std::numeric_limits<float>::quiet_NaN()));
  }
  const bool plant = study.plantBalance();
  const bool emission = study.emission();
  std::string header = Sweep::header(plant, emission);
  if (hooks) {
    header.pop_back();
    header = hooks->headerBefore() + header + hooks->headerAfter() + '\n';
  }
  csv << header << std::flush;
  if (!csv)
    throw OutputFailed("cannot write the CSV");
  // Each worker formats the rows of its points into their slots; the calling thread writes each
  // finished block in order.
  const unsigned jobs = s.options().jobs;
  const size_t window = std::min(s.size(), Study::window(jobs));
  std::vector<std::string> rows(window);
  std::vector<std::string> notes(hooks ? window : 0);
  std::vector<float> drawn(chart ? window : 0);
  std::vector<char> ok(chart ? window : 0);
  study.run(
      jobs,
      [&](size_t k, Report &&r) {
        // Formatted in a buffer of the thread's own, then stored once: neighbouring slots belong to
        // other threads, and a string grown in place would share its cache line with theirs.
        thread_local std::string line, after;
        line.clear();
        if (hooks) {
          after.clear();
          hooks->row(k, r, line, after, notes[k % window]);
        }
        Sweep::row(r, plant, emission, line);
        if (hooks && !after.empty()) {
          line.pop_back();
          line.append(after).append("\n");
        }
        rows[k % window].assign(line);
        if (chart) {
          drawn[k % window] = chartValue(r, y);
          ok[k % window] = r.ok();
        }
      },
      [&](size_t first, size_t end) {
        for (size_t k = first; k < end; ++k) {
          csv.write(rows[k % window].data(), static_cast<std::streamsize>(rows[k % window].size()));
          if (hooks && !notes[k % window].empty())
            hooks->note(k, notes[k % window]);
          if (!chart)
            continue;
          if (ok[k % window])
            chart->y[study.axes().size() > 1 ? study.index(k, 1) : 0][study.index(k, 0)] = drawn[k % window];
          else
            ++chart->leftOut;
        }
        csv.flush();
        if (!csv)
          throw OutputFailed("cannot write the CSV");
        if (progress)
          progress->update(end);
      });
  if (progress)
    progress->finish();
}

} // namespace kalvo::sweep
