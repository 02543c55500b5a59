#include "sweep/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "text/freeform.h"
#include "text/lines.h"

namespace kalvo::sweep {

namespace {

/// Checks a value of `input` (shown as `text` in the reason) as the library does when it is set.
bool checkValue(const InputInfo &input, float value, const std::string &text, std::string &why) {
  try {
    Inputs scratch;
    setInput(scratch, input.key, value);
  } catch (const InputError &e) {
    const std::string reason = e.what();
    // The library's reason starts with the input and its value; the option names the input.
    const size_t at = reason.find(' ', reason.find(' ') + 1);
    why = text + (at == std::string::npos ? ": " + reason : reason.substr(at));
    return false;
  }
  return true;
}

/// Reads one value of `input` from `token`, in the dialog's own number forms, and checks it.
bool parseValue(std::string_view token, const InputInfo &input, float &value, std::string &why) {
  std::string reason;
  if (!parseReal(token, value, reason)) {
    why = "'" + printable(token) + "' is not a number (" + reason + ")";
    return false;
  }
  return checkValue(input, value, "'" + printable(token) + "'", why);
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

bool parseAxisValues(std::string_view axisText, const InputInfo &input, std::vector<float> &values,
                     std::string &why) {
  values.clear();
  if (axisText.find(':') != std::string_view::npos) {
    const size_t a = axisText.find(':');
    const size_t b = axisText.find(':', a + 1);
    if (b == std::string_view::npos || axisText.find(':', b + 1) != std::string_view::npos) {
      why = "'" + printable(axisText) + "' is no range start:stop:count";
      return false;
    }
    float start = 0, stop = 0, count = 0;
    std::string reason;
    if (!parseReal(axisText.substr(0, a), start, reason) ||
        !parseReal(axisText.substr(a + 1, b - a - 1), stop, reason)) {
      why = "'" + printable(axisText) + "': start and stop must be numbers (" + reason + ")";
      return false;
    }
    if (!parseReal(axisText.substr(b + 1), count, reason) || std::trunc(count) != count || count < 2.0f ||
        count > static_cast<float>(MAXAXIS)) {
      why = "'" + printable(axisText) + "': the count must be a whole number from 2 to " +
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
  // The values of a range pass the same checks as typed ones.
  for (float v : values) {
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
  std::vector<std::pair<const InputInfo *, std::string>> fixed;
  std::vector<std::string> varyTexts;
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
    const InputInfo *input = findInput(name);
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
      opt.curveFile = value;
    } else {
      fixed.emplace_back(input, value);
    }
  }

  for (const auto &[input, value] : fixed) {
    float v = 0;
    if (!parseValue(value, *input, v, why)) {
      why = "option '--" + std::string(input->key) + "': " + why;
      return Action::Error;
    }
    setInput(opt.base, input->key, v);
  }

  for (const std::string &axisText : varyTexts) {
    const size_t eq = axisText.find('=');
    const std::string name = axisText.substr(0, eq);
    const InputInfo *input = findInput(name);
    if (eq == std::string::npos || input == nullptr) {
      why = eq == std::string::npos
                ? "option '--vary' wants NAME=start:stop:count or NAME=v1,v2,...; got '" +
                      printable(axisText) + "'"
                : "option '--vary': no input is called '" + printable(name) + "' (see --help)";
      return Action::Error;
    }
    for (const Axis &a : opt.axes)
      if (a.key == name) {
        why = "option '--vary': " + name + " is varied twice";
        return Action::Error;
      }
    if (given.count(name) != 0) {
      why = name + " is both fixed (--" + name + ") and varied (--vary " + name + "=...)";
      return Action::Error;
    }
    Axis axis{name, {}};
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
  for (const Axis &a : opt.axes)
    if (findInput(a.key)->hygroscopic && opt.curveFile.empty()) {
      why = "varying " + a.key + " needs --curve (the hygroscopic case)";
      return Action::Error;
    }
  for (const InputInfo &i : inputs())
    if (i.hygroscopic && given.count(std::string(i.key)) != 0 && opt.curveFile.empty()) {
      why = "option '--" + std::string(i.key) + "' needs --curve (the hygroscopic case)";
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
  for (const InputInfo &i : inputs()) {
    char line[160];
    std::snprintf(line, sizeof line, "  --%-9s %-9s %s [%s]\n", std::string(i.key).c_str(),
                  std::string(i.unit).c_str(), std::string(i.meaning).c_str(),
                  std::string(i.default_text).c_str());
    u += line;
    if (i.key == "hevap")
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
the state (ok, or what happened: below_dew_point, approach_unreachable, u0_unsettled,
recirculation_reset, root_search_failed, correlation_out_of_range, not_finite, curve_not_rising,
separated by ';'), and every quantity the dialog prints. A field the dialog would not print is
empty.
Exit status: 0 done; 1 the curve file, the output or the chart failed; 2 a bad command line.

Example: the removal against the approach to saturation for three stoichiometric ratios
  kalvo-sweep --tgin 150 --h2o 10 --so2 1000 --frecir 0.2 --diam 50 --bsorb 0.5 \
      --vary approach=8:20:13 --vary sr=1.0,1.5,2.0 --plot removal.svg > removal.csv
)";
  return u;
}

} // namespace kalvo::sweep
