#include "sweep/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "driver/console.h"
#include "driver/freeform.h"

namespace kalvo::sweep {

namespace {

/// The thirteen physical data count only when the dialog's "Give initial data" is answered; giving
/// any of them here is that answer, with the others kept at the values the prompts show.
PointAnswers &physical(PointAnswers &A) {
  A.physicalData = true;
  return A;
}

const std::vector<Input> INPUTS = {
    {"tgin", "C", "inlet flue gas temperature", "0", Input::Real, false, false,
     [](PointAnswers &A, float v) { A.TGIN = v; }},
    {"tgout", "C", "outgoing flue gas temperature", "0", Input::Real, false, false,
     [](PointAnswers &A, float v) { A.TGOUT = v; }},
    {"rhow", "kg/m3", "density of water", "980.0", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).RHOW = v; }},
    {"rhopr", "kg/m3", "density of the reaction product", "2500.0", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).RHOPR = v; }},
    {"ampr", "g/mol", "molar mass of the reaction product", "118.0", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).AMPR = v; }},
    {"rhoabs", "kg/m3", "density of the dry absorbent", "2500.0", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).RHOABS = v; }},
    {"wcaoh2", "%", "weight-% Ca(OH)2 in the dry absorbent", "94.0", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).WCAOH2PCT = v; }},
    {"amgas", "g/mol", "molar mass of the dry gas", "29.0", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).AMGAS = v; }},
    {"cpgas", "kJ/kg/C", "specific heat of the dry gas", "1.000", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).CPGAS = v; }},
    {"diff", "m2/s", "diffusivity", "0.0000150", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).DIFF = v; }},
    {"xnu", "-", "Nusselt number", "2.1", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).XNU = v; }},
    {"ratek", "1/s", "rate constant", "4.20", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).RATEK = v; }},
    {"ptot", "kPa", "total pressure", "101.3", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).PTOT = v; }},
    {"xkfilm", "W/m/K", "heat conductivity of the gas film", "from TGOUT", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).XKFILMW = v; }},
    {"hevap", "kJ/kg", "heat of evaporation", "from TGOUT", Input::Real, false, true,
     [](PointAnswers &A, float v) { physical(A).HEVAP = v; }},
    {"tsfin", "C", "final droplet surface temperature", "TGOUT", Input::Real, true, false,
     [](PointAnswers &A, float v) { A.TSFIN = v; }},
    {"meth", "-", "integration method: 1 Simpson, 2 trapezoid, 3 Winter", "3", Input::Integer, true, false,
     [](PointAnswers &A, float v) { A.METH = static_cast<int>(v); }},
    {"nsub", "-", "number of subintervals of the integration", "1000", Input::Integer, true, false,
     [](PointAnswers &A, float v) { A.NSUB = static_cast<int>(v); }},
    {"h2o", "vol-%", "H2O in the inlet flue gas (wet gas)", "0", Input::Real, false, false,
     [](PointAnswers &A, float v) { A.H2O = v; }},
    {"so2", "vol-ppm", "SO2 in the inlet flue gas (wet gas)", "0", Input::Real, false, false,
     [](PointAnswers &A, float v) { A.SO2 = v; }},
    {"sr", "-", "stoichiometric ratio, Ca total / inlet S", "0", Input::Real, false, false,
     [](PointAnswers &A, float v) { A.SRTOT = v; }},
    {"frecir", "-", "fraction of the reactor powder recirculated", "0", Input::Real, false, false,
     [](PointAnswers &A, float v) { A.FRECIR = v; }},
    {"diam", "micro m", "initial droplet diameter", "0", Input::Real, false, false,
     [](PointAnswers &A, float v) { A.DIAM = v; }},
    {"bsorb", "-", "sorbent reactivity b (0-1.0)", "0", Input::Real, false, false,
     [](PointAnswers &A, float v) { A.BSORB = v; }},
    {"approach", "C", "approach to saturation TGOUT - TWB; TGOUT is found for it", "none", Input::Approach,
     false, false, nullptr},
};

/// Checks a value of `input` (shown as `text` in the reason): whole numbers for the integer
/// inputs, a method of 1 to 3, at least one subinterval, an approach above 0 C.
bool checkValue(const Input &input, float value, const std::string &text, std::string &why) {
  if (input.kind == Input::Integer && std::trunc(value) != value) {
    why = text + " is not a whole number";
    return false;
  }
  if (input.name == "meth" && value != 1.0f && value != 2.0f && value != 3.0f) {
    why = text + " is not a method (1 Simpson, 2 trapezoid, 3 Winter)";
    return false;
  }
  if (input.name == "nsub" && !(value >= 1.0f && value <= 1.0e8f)) {
    why = text + " is not a number of subintervals from 1 to 100000000";
    return false;
  }
  if (input.kind == Input::Approach && !(value > 0.0f)) {
    why = text + ": the approach to saturation must be above 0 C";
    return false;
  }
  return true;
}

/// Reads one value of `input` from `token`, in the dialog's own number forms, and checks it.
bool parseValue(std::string_view token, const Input &input, float &value, std::string &why) {
  std::string reason;
  if (!parseReal(token, value, reason)) {
    why = '\'' + printable(token) + "' is not a number (" + reason + ")";
    return false;
  }
  return checkValue(input, value, '\'' + printable(token) + "'", why);
}

bool endsWith(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size())
    return false;
  return std::equal(tail.begin(), tail.end(), text.end() - static_cast<long>(tail.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

} // namespace

const std::vector<Input> &inputs() {
  return INPUTS;
}

const Input *findInput(std::string_view name) {
  for (const Input &i : INPUTS)
    if (i.name == name)
      return &i;
  return nullptr;
}

bool parseAxisValues(std::string_view axisText, const Input &input, std::vector<float> &values,
                     std::string &why) {
  values.clear();
  if (axisText.find(':') != std::string_view::npos) {
    const size_t a = axisText.find(':');
    const size_t b = axisText.find(':', a + 1);
    if (b == std::string_view::npos || axisText.find(':', b + 1) != std::string_view::npos) {
      why = '\'' + printable(axisText) + "' is no range start:stop:count";
      return false;
    }
    float start = 0, stop = 0, count = 0;
    std::string reason;
    if (!parseReal(axisText.substr(0, a), start, reason) ||
        !parseReal(axisText.substr(a + 1, b - a - 1), stop, reason)) {
      why = '\'' + printable(axisText) + "': start and stop must be numbers (" + reason + ")";
      return false;
    }
    if (!parseReal(axisText.substr(b + 1), count, reason) || std::trunc(count) != count || count < 2.0f ||
        count > static_cast<float>(MAXAXIS)) {
      why = '\'' + printable(axisText) + "': the count must be a whole number from 2 to " +
            std::to_string(MAXAXIS);
      return false;
    }
    const int n = static_cast<int>(count);
    for (int i = 0; i < n; ++i) {
      // Evenly spaced, both ends exact: start + (stop - start) i / (n - 1), formed in double.
      const double v = i == n - 1 ? static_cast<double>(stop)
                                  : start + (static_cast<double>(stop) - start) * i / (n - 1.0);
      values.push_back(static_cast<float>(v));
    }
  } else {
    size_t at = 0;
    while (true) {
      const size_t comma = axisText.find(',', at);
      float v = 0;
      if (!parseValue(
              axisText.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at),
              input, v, why))
        return false;
      values.push_back(v);
      if (values.size() > MAXAXIS) {
        why = "more than " + std::to_string(MAXAXIS) + " values";
        return false;
      }
      if (comma == std::string_view::npos)
        break;
      at = comma + 1;
    }
    return true;
  }
  // The values of a range pass the same checks as typed ones (only some inputs have any).
  for (float v : input.kind == Input::Real ? std::vector<float>{} : values) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    if (!checkValue(input, v, std::string("the range value ") + text, why))
      return false;
  }
  return true;
}

Action parseOptions(const std::vector<std::string> &args, Options &opt, std::string &why) {
  opt = Options{};
  std::set<std::string> given; // options given once each
  std::vector<std::pair<const Input *, std::string>> fixed;
  std::vector<std::string> varyTexts;
  bool curveGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "-h" || arg == "--help")
      return Action::Help;
    if (arg == "--version")
      return Action::Version;
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      why = arg.size() > 1 && arg[0] == '-' && arg != "--"
                ? "unknown option '" + printable(arg) + "' (see --help)"
                : "unexpected argument '" + printable(arg) + "' (every input is an option; see --help)";
      return Action::Error;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const Input *input = findInput(name);
    if (input == nullptr && name != "vary" && name != "plot" && name != "curve") {
      why = "unknown option '--" + printable(name) + "' (see --help)";
      return Action::Error;
    }
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      why = "option '--" + name + "' needs a value";
      return Action::Error;
    }
    if (name == "vary") {
      varyTexts.push_back(value);
      continue;
    }
    if (!given.insert(name).second) {
      why = "option '--" + name + "' is given twice";
      return Action::Error;
    }
    if (name == "plot") {
      opt.plot = value;
    } else if (name == "curve") {
      if (value.empty() || hasControl(value)) {
        why = "option '--curve' needs a file name without control characters";
        return Action::Error;
      }
      opt.base.DATFIL = value;
      curveGiven = true;
    } else {
      fixed.emplace_back(input, value);
    }
  }

  for (const auto &[input, value] : fixed) {
    float v = 0;
    if (!parseValue(value, *input, v, why)) {
      why = "option '--" + std::string(input->name) + "': " + why;
      return Action::Error;
    }
    if (input->kind == Input::Approach)
      opt.approach = v;
    else
      input->set(opt.base, v);
  }

  for (const std::string &axisText : varyTexts) {
    const size_t eq = axisText.find('=');
    const std::string name = axisText.substr(0, eq);
    const Input *input = findInput(name);
    if (eq == std::string::npos || input == nullptr) {
      why = eq == std::string::npos
                ? "option '--vary' wants NAME=start:stop:count or NAME=v1,v2,...; got '" +
                      printable(axisText) + "'"
                : "option '--vary': no input is called '" + printable(name) + "' (see --help)";
      return Action::Error;
    }
    for (const Axis &a : opt.axes)
      if (a.input == input) {
        why = "option '--vary': " + name + " is varied twice";
        return Action::Error;
      }
    if (given.count(name) != 0) {
      why = name + " is both fixed (--" + name + ") and varied (--vary " + name + "=...)";
      return Action::Error;
    }
    Axis axis{input, {}};
    if (!parseAxisValues(std::string_view(axisText).substr(eq + 1), *input, axis.values, why)) {
      why = "option '--vary " + name + "': " + why;
      return Action::Error;
    }
    opt.axes.push_back(std::move(axis));
  }
  if (opt.axes.size() > 2) {
    why = "at most two inputs can vary";
    return Action::Error;
  }

  bool approach = opt.approach.has_value(), tgout = given.count("tgout") != 0;
  size_t points = 1;
  for (const Axis &a : opt.axes) {
    approach = approach || a.input->kind == Input::Approach;
    tgout = tgout || a.input->name == "tgout";
    if (a.input->hygroscopic && !curveGiven) {
      why = "varying " + std::string(a.input->name) + " needs --curve (the hygroscopic case)";
      return Action::Error;
    }
    points *= a.values.size();
  }
  if (points > MAXPOINTS) {
    why = "the sweep has " + std::to_string(points) + " points; at most " + std::to_string(MAXPOINTS);
    return Action::Error;
  }
  if (approach && tgout) {
    why = "tgout cannot be given with approach: the approach to saturation fixes TGOUT";
    return Action::Error;
  }
  for (std::string_view name : {"tsfin", "meth", "nsub"})
    if (given.count(std::string(name)) != 0 && !curveGiven) {
      why = "option '--" + std::string(name) + "' needs --curve (the hygroscopic case)";
      return Action::Error;
    }
  if (given.count("plot") != 0) {
    if (hasControl(opt.plot)) {
      why = "option '--plot': the file name '" + printable(opt.plot) + "' holds a control character";
      return Action::Error;
    }
    if (!(endsWith(opt.plot, ".svg") || endsWith(opt.plot, ".png")) || opt.plot.size() <= 4 ||
        opt.plot.ends_with("/.svg") || opt.plot.ends_with("/.png")) {
      why = "option '--plot': the file name '" + printable(opt.plot) + "' must end in .svg or .png";
      return Action::Error;
    }
    if (opt.axes.empty()) {
      why = "option '--plot' needs at least one --vary axis to draw";
      return Action::Error;
    }
  }
  return Action::Sweep;
}

std::string usage() {
  std::string u = R"(Usage: kalvo-sweep [OPTION...] [--vary NAME=VALUES [--vary NAME=VALUES]] [--plot FILE]

Computes the spray dryer absorber over a grid of operating points, with the same routines as the
dialog of kalvo, and writes one CSV row per point on standard output.

Inputs (each takes one value: --NAME VALUE or --NAME=VALUE; numbers as in the dialog: 150, 1e3,
1.5D0, -.5). The defaults are the dialog's own: what it uses when an answer gives no value.
)";
  for (const Input &i : inputs()) {
    char line[160];
    std::snprintf(line, sizeof line, "  --%-9s %-9s %s [%s]\n", std::string(i.name).c_str(),
                  std::string(i.unit).c_str(), std::string(i.meaning).c_str(),
                  std::string(i.fallback).c_str());
    u += line;
    if (i.name == "hevap")
      u += "  --curve     FILE      desorption-curve file of the hygroscopic additive [none: "
           "non-hygroscopic]\n";
  }
  u += R"(
Giving any of rhow to hevap answers the dialog's "Give initial data": the others keep the values
the prompts show. tsfin, meth and nsub need --curve. approach fixes TGOUT: for each value the
TGOUT whose TGOUT - TWB equals it is found, the other inputs fixed.

Sweep:
  --vary NAME=START:STOP:COUNT   COUNT values from START to STOP, evenly spaced
  --vary NAME=V1,V2,...          the values listed
      One or two axes; the first varies fastest. Any input above can vary.
  --plot FILE.svg|FILE.png       total conversion against the first axis, one curve per value
                                 of the second; drawn by gnuplot
  -h, --help                     this text
  --version                      the version

Output: a header naming each column and its unit, then one row per point: the inputs that vary,
the state (ok, below_dew_point, approach_unreachable, u0_unsettled), and every quantity the
dialog prints. A field the dialog would not print is empty.
Exit status: 0 done; 1 the curve file, the output or the chart failed; 2 a bad command line.

Example: the removal against the approach to saturation for three stoichiometric ratios
  kalvo-sweep --tgin 150 --h2o 10 --so2 1000 --frecir 0.2 --diam 50 --bsorb 0.5 \
      --vary approach=8:20:13 --vary sr=1.0,1.5,2.0 --plot removal.svg > removal.csv
)";
  return u;
}

} // namespace kalvo::sweep
