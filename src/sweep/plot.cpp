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
  for (const InputInfo &i : inputs())
    if (opt.fixed.count(std::string(i.key)) != 0)
      if (const std::optional<float> v = inputValue(opt.base, i.key))
        d.fixed.emplace_back(i.key, *v);
  d.curveFile = opt.curveFile;
  d.target = opt.target;
  return chart::designChart(d, out, why);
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
