#pragma once
// The chart file of --plot: a chart of the chart layer drawn by gnuplot into the file the option
// names (.svg, .png or .pdf).

#include <string>

#include "chart/gnuplot.h"

namespace kalvo::sweep {

using chart::DrawResult;

/// Writes `c` to `file`. On any result but Written, `why` holds a one-line reason and the file is
/// untouched; a missing gnuplot or terminal leaves the CSV complete, and the reason says so.
template <class Chart> DrawResult drawTo(const std::string &file, const Chart &c, std::string &why) {
  const DrawResult r = chart::drawFile(c, file, why);
  if (r == DrawResult::NoGnuplot || r == DrawResult::NoTerminal)
    why += "; the CSV is complete";
  return r;
}

} // namespace kalvo::sweep
