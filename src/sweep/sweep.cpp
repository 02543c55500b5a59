#include "sweep/sweep.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

#include "sweep/progress.h"

namespace kalvo::sweep {

namespace {

/// Appends v in the shortest form that reads back as the same float; nan, inf, -inf otherwise.
void appendNumber(std::string &line, float v) {
  if (std::isnan(v)) {
    line += "nan";
    return;
  }
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  line.append(buf, ec == std::errc() ? end : buf);
}

std::string_view unitOf(std::string_view unit) {
  return unit.empty() ? "-" : unit;
}

} // namespace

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
  try {
    study_.emplace(std::move(base), opt_.axes);
  } catch (const InputError &e) {
    why = e.what();
    return Prepared::BadInput;
  }
  return Prepared::Ok;
}

bool Sweep::usesApproach() const {
  if (opt_.base.approach)
    return true;
  for (const Axis &a : opt_.axes)
    if (a.key == "approach")
      return true;
  return false;
}

std::string Sweep::header() const {
  std::string h;
  auto column = [&h](std::string_view name, std::string_view unit) {
    if (!h.empty())
      h += ',';
    h.append(name).append(" [").append(unitOf(unit)).append("]");
  };
  for (const Axis &a : opt_.axes)
    column(a.key, findInput(a.key)->unit);
  if (usesApproach())
    column("tgout", "C");
  h += h.empty() ? "state" : ",state";
  for (const QuantityInfo &q : quantities())
    column(q.key, q.unit);
  h += '\n';
  return h;
}

void Sweep::row(size_t k, const Report &r, std::string &line) const {
  bool first = true;
  auto comma = [&] {
    if (!first)
      line += ',';
    first = false;
  };
  for (size_t a = 0; a < opt_.axes.size(); ++a) {
    comma();
    appendNumber(line, opt_.axes[a].values[study_->index(k, a)]);
  }
  if (usesApproach()) {
    comma();
    if (!r.has(Condition::approach_unreachable))
      appendNumber(line, *r.used.outlet_temperature);
  }
  comma();
  line += r.state();
  for (const QuantityInfo &q : quantities()) {
    line += ',';
    if (r.computed.test(static_cast<size_t>(q.id)))
      appendNumber(line, r[q.id]);
  }
  line += '\n';
}

void runSweep(const Sweep &s, std::ostream &csv, Progress *progress, ChartData *chart, unsigned jobs) {
  const Study &study = s.study();
  const size_t n = s.size();
  if (chart) {
    *chart = ChartData{};
    chart->x = study.axes().at(0).values;
    chart->curveValues = study.axes().size() > 1 ? study.axes()[1].values : std::vector<float>{};
    chart->y.assign(std::max<size_t>(1, chart->curveValues.size()),
                    std::vector<float>(chart->x.size(), std::numeric_limits<float>::quiet_NaN()));
  }
  csv << s.header();
  // Each worker formats the rows of its points; the rows of a block are written in order.
  std::vector<std::string> rows(std::min(n, Study::blockSize(jobs)));
  std::vector<float> removal(rows.size());
  size_t first = 0;
  study.run(
      jobs,
      [&](size_t k, Report &&r) {
        std::string &line = rows[k - first];
        line.clear();
        s.row(k, r, line);
        removal[k - first] = r.computed.test(static_cast<size_t>(Quantity::so2_removal))
                                 ? r[Quantity::so2_removal]
                                 : std::numeric_limits<float>::quiet_NaN();
      },
      [&](size_t from, size_t end) {
        std::string text;
        for (size_t k = from; k < end; ++k) {
          text += rows[k - from];
          if (chart && !std::isnan(removal[k - from]))
            chart->y[study.axes().size() > 1 ? study.index(k, 1) : 0][study.index(k, 0)] = removal[k - from];
        }
        csv << text;
        if (progress)
          progress->update(end);
        first = end;
      });
  if (progress)
    progress->finish();
}

} // namespace kalvo::sweep
