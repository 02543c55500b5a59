#pragma once
// A chart of the chart layer as SVG text, for a report that holds it inline.

#include <string>

#include "chart/gnuplot.h"

namespace kalvo::report {

/// The SVG of a chart from its gnuplot script for Format::svg, drawn by gnuplot into a scratch
/// folder that is removed afterwards. False with a one-line reason when it cannot be drawn.
bool svgOf(const std::string &script, std::string &svg, std::string &why);

/// The SVG of any chart of the chart layer (LineChart, ParityChart, TornadoChart, HistogramChart).
template <class Chart> bool svgOfChart(const Chart &chart, std::string &svg, std::string &why) {
  return svgOf(chart::script(chart, chart::Format::svg), svg, why);
}

} // namespace kalvo::report
