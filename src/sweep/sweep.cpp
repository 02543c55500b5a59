#include "sweep/sweep.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

#include "numerics/bolzan.h"
#include "sorption/curve_file.h"
#include "sweep/progress.h"

namespace kalvo::sweep {

namespace {

const std::vector<Output> OUTPUTS = {
    {"cpgin", "kJ/kg/C", false, [](const Run &R, const PointReport &) { return R.M.CPGIN; }},
    {"amgin", "g/mol", false, [](const Run &R, const PointReport &) { return R.M.AMGIN; }},
    {"rhogin", "kg/m3", false, [](const Run &, const PointReport &P) { return P.G.RHOGIN; }},
    {"amgout", "g/mol", false, [](const Run &, const PointReport &P) { return P.G.AMGOUT; }},
    {"ywout", "vol-%", false, [](const Run &, const PointReport &P) { return P.G.YWOUT; }},
    {"rhogout", "kg/m3", false, [](const Run &R, const PointReport &) { return R.M.RHOGOUT; }},
    {"twb", "C", false, [](const Run &R, const PointReport &) { return R.M.TWB; }},
    {"tdew", "C", false, [](const Run &R, const PointReport &) { return R.L.TDEW; }},
    {"rhum", "%", false, [](const Run &, const PointReport &P) { return P.G.RHUM; }},
    {"tsfin", "C", true, [](const Run &R, const PointReport &) { return R.M.TSFIN; }},
    {"frecir_used", "-", true, [](const Run &R, const PointReport &) { return R.M.FRECIR; }},
    {"utw", "kg H2O/kg absorbent", true, [](const Run &, const PointReport &P) { return P.D.UTWABS; }},
    {"u0", "kg H2O/kg absorbent", true, [](const Run &, const PointReport &P) { return P.D.U0ABS; }},
    {"rhoin", "kg/m3", true, [](const Run &, const PointReport &P) { return P.D.RHOIN; }},
    {"lime_in", "%", true, [](const Run &, const PointReport &P) { return P.D.LIME; }},
    {"lime_inert_in", "%", true, [](const Run &, const PointReport &P) { return P.D.LIMEINERT; }},
    {"H", "-", true, [](const Run &R, const PointReport &) { return R.M.HCORR; }},
    {"Y_nonhyg", "-", true, [](const Run &, const PointReport &P) { return P.D.YNONH; }},
    {"y_shrink", "-", true, [](const Run &R, const PointReport &) { return R.M.YSHRINK; }},
    {"F", "-", true, [](const Run &R, const PointReport &) { return R.M.FCORR; }},
    {"xdiff", "%", true, [](const Run &, const PointReport &P) { return P.X.PCTDIFF; }},
    {"xdiff_nonhyg", "%", true, [](const Run &, const PointReport &P) { return P.X.PCTNONH; }},
    {"B", "-", true, [](const Run &R, const PointReport &) { return R.M.BPAR; }},
    {"Teta", "-", true, [](const Run &R, const PointReport &) { return R.M.TETA; }},
    {"tdry", "s", true, [](const Run &, const PointReport &P) { return P.TDRY; }},
    {"G", "-", true, [](const Run &R, const PointReport &) { return R.M.GDISS; }},
    {"xtot", "%", true, [](const Run &, const PointReport &P) { return P.S.PCTTOT; }},
    {"sr_reactor_inlet", "-", true, [](const Run &R, const PointReport &) { return R.M.SRREAC; }},
    {"sr_reactor_conv", "-", true, [](const Run &, const PointReport &P) { return P.S.SRRCV; }},
    {"sr_total_conv", "-", true, [](const Run &R, const PointReport &) { return R.M.SRTOT; }},
    {"rhore", "kg/m3", true, [](const Run &, const PointReport &P) { return P.S.RHORE; }},
    {"lime_reactor", "%", true, [](const Run &, const PointReport &P) { return P.S.LIME; }},
    {"lime_prod_reactor", "%", true, [](const Run &, const PointReport &P) { return P.S.LIMEPROD; }},
    {"lime_prod_inert_reactor", "%", true, [](const Run &, const PointReport &P) { return P.S.LIMEPRODI; }},
};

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

} // namespace

const std::vector<Output> &outputs() {
  return OUTPUTS;
}

std::string_view stateName(PointState s) {
  switch (s) {
  case PointState::Ok:
    return "ok";
  case PointState::BelowDewPoint:
    return "below_dew_point";
  case PointState::ApproachUnreachable:
    return "approach_unreachable";
  case PointState::Unsettled:
    return "u0_unsettled";
  }
  return "?";
}

bool findOutgoingTemperature(const PointAnswers &A0, float approach, float &TGOUT) {
  PointAnswers A = A0;
  Run R;
  PointReport P;
  std::string why;
  // Distance [C] of the approach TGOUT - TWB at the outgoing temperature T [C] from the one wanted.
  auto F = [&](float &T) -> float {
    A.TGOUT = T;
    computeGasPoint(A, R, P, why);
    return static_cast<float>(static_cast<double>(T) - R.M.TWB - approach);
  };
  // At T = TGIN nothing evaporates: the approach is the largest one, and the dew point is that of
  // the inlet gas. Any cooler outlet at that dew point is supersaturated, so TWB = T there.
  float upper = A0.TGIN;
  const float FU = F(upper);
  const float lower = std::fmax(R.L.TDEW, 0.0f);
  if (!std::isfinite(FU) || !std::isfinite(R.L.TDEW) || FU < 0.0f)
    return false;
  if (FU == 0.0f) {
    TGOUT = upper;
    return true;
  }
  int N = 200;
  int IER = 0;
  const float EPS = 1.0E-4f;
  float X = lower;
  BOLZAN(lower, upper, X, N, EPS, IER, F);
  if (IER == -1 || !std::isfinite(X))
    return false;
  TGOUT = X;
  return true;
}

bool Sweep::prepare(std::string &why) {
  if (opt_.base.DATFIL.empty())
    return true;
  if (!readCurveFile(opt_.base.DATFIL, curve_, why))
    return false;
  opt_.base.curve = &curve_;
  return true;
}

size_t Sweep::size() const {
  size_t n = 1;
  for (const Axis &a : opt_.axes)
    n *= a.values.size();
  return n;
}

size_t Sweep::index(size_t k, size_t axis) const {
  return axis == 0 ? k % opt_.axes[0].values.size() : k / opt_.axes[0].values.size();
}

bool Sweep::usesApproach() const {
  if (opt_.approach)
    return true;
  for (const Axis &a : opt_.axes)
    if (a.input->kind == Input::Approach)
      return true;
  return false;
}

void Sweep::compute(size_t k, Point &p) const {
  PointAnswers A = opt_.base;
  std::optional<float> approach = opt_.approach;
  p.inputs.clear();
  for (size_t j = 0; j < opt_.axes.size(); ++j) {
    const Axis &a = opt_.axes[j];
    const float v = a.values[index(k, j)];
    p.inputs.push_back(v);
    if (a.input->kind == Input::Approach)
      approach = v;
    else
      a.input->set(A, v);
  }
  if (approach) {
    float TGOUT = 0;
    if (!findOutgoingTemperature(A, *approach, TGOUT)) {
      p.inputs.push_back(std::numeric_limits<float>::quiet_NaN());
      p.state = PointState::ApproachUnreachable;
      return;
    }
    A.TGOUT = TGOUT;
    p.inputs.push_back(TGOUT);
  }
  std::string why; // the curve was read by prepare(): nothing can fail here
  computeOperatingPoint(A, p.R, p.P, why);
  p.state = p.P.belowDewPoint ? PointState::BelowDewPoint
            : p.P.D.settled   ? PointState::Ok
                              : PointState::Unsettled;
}

std::string Sweep::header() const {
  std::string h;
  auto column = [&h](std::string_view name, std::string_view unit) {
    if (!h.empty())
      h += ',';
    h.append(name).append(" [").append(unit).append("]");
  };
  for (const Axis &a : opt_.axes)
    column(a.input->name, a.input->unit);
  if (usesApproach())
    column("tgout", "C");
  h += h.empty() ? "state" : ",state";
  for (const Output &o : outputs())
    column(o.name, o.unit);
  h += '\n';
  return h;
}

void Sweep::row(const Point &p, std::string &line) const {
  bool first = true;
  for (float v : p.inputs) {
    if (!first)
      line += ',';
    first = false;
    if (!std::isnan(v) || p.state != PointState::ApproachUnreachable)
      appendNumber(line, v);
  }
  if (!first)
    line += ',';
  line += stateName(p.state);
  const bool gas = p.state != PointState::ApproachUnreachable;
  const bool report = gas && p.state != PointState::BelowDewPoint;
  for (const Output &o : outputs()) {
    line += ',';
    if (o.report ? report : gas)
      appendNumber(line, o.get(p.R, p.P));
  }
  line += '\n';
}

void runSweep(const Sweep &s, std::ostream &csv, Progress *progress, ChartData *chart) {
  const Options &opt = s.options();
  const size_t n = s.size();
  if (chart) {
    *chart = ChartData{};
    chart->x = opt.axes.at(0).values;
    chart->curveValues = opt.axes.size() > 1 ? opt.axes[1].values : std::vector<float>{};
    chart->y.assign(std::max<size_t>(1, chart->curveValues.size()),
                    std::vector<float>(chart->x.size(), std::numeric_limits<float>::quiet_NaN()));
  }
  csv << s.header();
  Point p;
  std::string lines;
  for (size_t k = 0; k < n; ++k) {
    s.compute(k, p);
    s.row(p, lines);
    if (lines.size() > 60000) {
      csv << lines;
      lines.clear();
    }
    if (chart && (p.state == PointState::Ok || p.state == PointState::Unsettled))
      chart->y[opt.axes.size() > 1 ? s.index(k, 1) : 0][s.index(k, 0)] = p.P.S.PCTTOT;
    if (progress)
      progress->update(k + 1);
  }
  csv << lines;
  if (progress)
    progress->finish();
}

} // namespace kalvo::sweep
