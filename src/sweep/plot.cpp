#include "sweep/plot.h"

namespace kalvo::sweep {

bool sweepChart(const Options &opt, const ChartData &data, chart::LineChart &out, std::string &why) {
  chart::DesignData d;
  d.x = opt.axes.at(0).key;
  d.curve = opt.axes.size() > 1 ? opt.axes[1].key : std::string();
  d.y = chartKey(opt);
  d.xValues = data.x;
  d.curveValues = data.curveValues;
  d.values = data.y;
  d.marks = data.marks;
  const chart::Conditions at = conditionsOf(opt);
  d.fixed = at.fixed;
  d.curveFile = at.curveFile;
  d.target = opt.target;
  return chart::designChart(d, out, why);
}

chart::Conditions conditionsOf(const Options &opt) {
  chart::Conditions at;
  for (const InputInfo &i : inputs())
    if (opt.fixed.count(std::string(i.key)) != 0)
      if (const std::optional<float> v = inputValue(opt.base, i.key))
        at.fixed.emplace_back(i.key, *v);
  at.curveFile = opt.curveFile;
  return at;
}

namespace {

/// The chart written to opt.plot; a missing gnuplot or terminal leaves the CSV complete.
template <class Chart> DrawResult drawTo(const Options &opt, const Chart &c, std::string &why) {
  const DrawResult r = chart::drawFile(c, opt.plot, why);
  if (r == DrawResult::NoGnuplot || r == DrawResult::NoTerminal)
    why += "; the CSV is complete";
  return r;
}

} // namespace

DrawResult plotTornado(const Options &opt, const Sensitivity &s, std::string &why) {
  chart::TornadoChart c;
  if (!chart::tornadoChart(s, conditionsOf(opt), c, why))
    return DrawResult::Failed;
  return drawTo(opt, c, why);
}

DrawResult plotSamples(const Options &opt, const chart::SampleData &d, std::string &why) {
  chart::HistogramChart c;
  if (!chart::histogramChart(d, conditionsOf(opt), c, why))
    return DrawResult::Failed;
  return drawTo(opt, c, why);
}

DrawResult plotChart(const Options &opt, const ChartData &data, std::string &why) {
  chart::LineChart c;
  if (!sweepChart(opt, data, c, why))
    return DrawResult::Failed;
  const DrawResult r = chart::drawFile(c, opt.plot, why);
  if (r == DrawResult::NoGnuplot || r == DrawResult::NoTerminal)
    why += "; the CSV is complete";
  return r;
}

} // namespace kalvo::sweep
