// A chart drawn as SVG text for a report.
#include "report/figure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kalvo::report {

// Draws the script with gnuplot into a fresh private folder under TMPDIR (or /tmp when TMPDIR is
// unset or empty), reads the SVG back, then removes the folder on every path after it was made.
// True only when both drawing and reading succeed; otherwise `why` holds the reason.
bool svgOf(const std::string &script, std::string &svg, std::string &why) {
  const char *tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kalvo-figure.XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    why = std::string("cannot make a folder for a chart of the report: ") + std::strerror(errno);
    return false;
  }
  const std::string file = folder + "/chart.svg";
  bool drawn = chart::draw(script, file, why) == chart::DrawResult::Written;
  if (drawn) {
    std::ifstream in(file, std::ios::binary);
    svg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A stream that could not open the file is neither good nor at its end, so `drawn` is false
    // then.
    drawn = static_cast<bool>(in) || in.eof();
    if (!drawn)
      why = "cannot read the chart gnuplot drew for the report";
  }
  std::error_code ec;
  // The error-code overload never throws; a folder that cannot be removed does not change the
  // result.
  std::filesystem::remove_all(folder, ec);
  return drawn;
}

} // namespace kalvo::report
