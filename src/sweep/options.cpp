#include "sweep/options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sys/stat.h>

#include "chart/gnuplot.h"
#include "report/print.h"
#include "text/freeform.h"
#include "text/lines.h"

namespace kalvo::sweep {

namespace {

/// Checks a value of `input` (shown as `text` in the reason) by the library's check of one value:
/// false with its reason when the value is not physical.
bool checkValue(const InputInfo &input, float value, const std::string &text, std::string &why) {
  const InputCheck c = checkInput(input.key, value);
  if (c.standing != Standing::not_physical)
    return true;
  why = text + ": " + c.message;
  return false;
}

/// Reads one value of `input` from `token`, in the dialog's own number forms, and checks it.
bool parseValue(std::string_view token, const InputInfo &input, float &value, std::string &why) {
  std::string reason;
  if (!parseReal(token, value, reason)) {
    why = '\'' + printable(token) + "' is not a number (" + reason + ")";
    return false;
  }
  return checkValue(input, value, '\'' + printable(token) + "'", why);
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
  // The values of a range pass the same checks as typed ones.
  for (float v : values) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    if (!checkValue(input, v, std::string("the range value ") + text, why))
      return false;
  }
  return true;
}

namespace {

/// One option with its value, and where it was given: "" on the command line, "FILE:LINE" in a
/// study file.
struct Entry {
  std::string name, value, origin;
};

/// Options that take a value besides the inputs.
bool isOtherOption(std::string_view name) {
  return name == "vary" || name == "plot" || name == "curve" || name == "y" || name == "jobs" ||
         name == "inputs" || name == "target" || name == "solve" || name == "tolerance" || name == "cases" ||
         name == "fit" || name == "measured" || name == "sensitivity" || name == "uncertain" ||
         name == "seed" || name == "samples" || name == "samples-out" || name == "parity-band" ||
         name == "report" || name == "title" || name == "project";
}

/// Options that may be given more than once, each time adding to a list (an axis, an input fitted,
/// an input of the tornado, an uncertain input); the command line's replace all of a study file's.
bool isListOption(std::string_view name) {
  return name == "vary" || name == "fit" || name == "sensitivity" || name == "uncertain";
}

/// "KEY", "KEY=LOW:HIGH" or "all" of --sensitivity.
bool parseSensitivity(const std::string &text, Options &opt, std::string &why) {
  if (text == "all") {
    opt.sensitivityAll = true;
    return true;
  }
  const size_t eq = text.find('=');
  const std::string name = text.substr(0, eq);
  if (findInput(name) == nullptr) {
    why = "option '--sensitivity': no input is called '" + printable(name) + "' (see --help); it takes " +
          "INPUT, INPUT=LOW:HIGH or all";
    return false;
  }
  SensitivityInput s{name, std::nullopt, std::nullopt};
  if (eq != std::string::npos) {
    const std::string_view bounds = std::string_view(text).substr(eq + 1);
    const size_t colon = bounds.find(':');
    float low = 0, high = 0;
    std::string reason;
    if (colon == std::string_view::npos || !parseReal(bounds.substr(0, colon), low, reason) ||
        !parseReal(bounds.substr(colon + 1), high, reason)) {
      why = "option '--sensitivity " + name + "': '" + printable(bounds) +
            "' is no pair of numbers LOW:HIGH" + (reason.empty() ? "" : " (" + reason + ")");
      return false;
    }
    s.low = low;
    s.high = high;
  }
  opt.sensitivity.push_back(std::move(s));
  return true;
}

/// "KEY=DISTRIBUTION" of --uncertain.
bool parseUncertain(const std::string &text, Options &opt, std::string &why) {
  const size_t eq = text.find('=');
  const std::string name = text.substr(0, eq);
  if (eq == std::string::npos || findInput(name) == nullptr) {
    why = eq == std::string::npos
              ? "option '--uncertain' wants INPUT=DISTRIBUTION, e.g. bsorb=normal:0.5:0.05; got '" +
                    printable(text) + "'"
              : "option '--uncertain': no input is called '" + printable(name) + "' (see --help)";
    return false;
  }
  try {
    opt.sampling.inputs.push_back({name, Distribution::parse(std::string_view(text).substr(eq + 1))});
  } catch (const InputError &e) {
    why = "option '--uncertain " + name + "': " + e.what();
    return false;
  }
  return true;
}

/// An option's name as the entries hold it: an input by its key.
std::string entryName(std::string_view name) {
  const std::string key = inputKey(name);
  return key.empty() ? std::string(name) : key;
}

std::string trimmed(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos)
    return "";
  const size_t b = s.find_last_not_of(" \t\r");
  return std::string(s.substr(a, b - a + 1));
}

/// Most characters of a line and most lines of a study file: a longer file is refused, not read on.
constexpr size_t MAXSTUDYLINE = 4096;
constexpr int MAXSTUDYLINES = 10000;

/// "cannot read the study file 'NAME': REASON" for error number `code`.
std::string unreadable(const std::string &file, int code) {
  return "cannot read the study file '" + printableName(file) +
         "': " + (code != 0 ? std::strerror(code) : "a read failed");
}

/// The entries of a study file: one "name = value" per line; '#' starts a comment; blank lines
/// are skipped. False with a reason naming the file (and the line): a file that cannot be opened
/// or read to its end (a folder, a file without read permission), a line longer than MAXSTUDYLINE
/// characters, more than MAXSTUDYLINES lines, or a line that is not an option.
bool readStudyFile(const std::string &file, std::vector<Entry> &entries, std::string &why) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why = unreadable(file, EISDIR);
    return false;
  }
  errno = 0;
  std::ifstream in(file, std::ios::in | std::ios::binary);
  if (!in) {
    why = unreadable(file, errno);
    return false;
  }
  std::string line;
  bool tooLong = false;
  int number = 1;
  for (; readLine(in, line, MAXSTUDYLINE, tooLong); ++number) {
    if (number > MAXSTUDYLINES) {
      why = "the study file '" + printableName(file) + "' holds more than " + std::to_string(MAXSTUDYLINES) +
            " lines";
      return false;
    }
    const std::string where = printableName(file) + ":" + std::to_string(number);
    const std::string text = trimmed(std::string_view(line).substr(0, line.find('#')));
    if (text.empty())
      continue;
    const size_t eq = text.find('=');
    const std::string name = trimmed(std::string_view(text).substr(0, eq));
    if (eq == std::string::npos) {
      why = where + ": a line holds 'name = value'; got '" + printable(text) + "'";
      return false;
    }
    if (inputKey(name).empty() && !isOtherOption(name)) {
      why = where + ": unknown name '" + printable(name) + "' (see --help)";
      return false;
    }
    if (name == "inputs") {
      why = where + ": a study file cannot name another study file";
      return false;
    }
    entries.push_back({entryName(name), trimmed(std::string_view(text).substr(eq + 1)), where});
  }
  if (tooLong) {
    why = "the study file '" + printableName(file) + "' holds a line longer than " +
          std::to_string(MAXSTUDYLINE) + " characters";
    return false;
  }
  if (in.bad()) { // a read that failed is not the end of the file
    why = unreadable(file, errno);
    return false;
  }
  return true;
}

/// "NAME=NUMBER" of --target, or "NAME=LOW:HIGH" of --solve, into the target.
bool parseTargetPart(const Entry &e, Target &t, std::string &why) {
  const size_t eq = e.value.find('=');
  const std::string name = e.value.substr(0, eq);
  const std::string_view rest =
      eq == std::string::npos ? std::string_view() : std::string_view(e.value).substr(eq + 1);
  std::string reason;
  if (e.name == "target") {
    if (eq == std::string::npos || findQuantity(name) == nullptr) {
      why = "option '--target' wants QUANTITY=VALUE with a quantity of --help; got '" + printable(e.value) +
            "'";
      return false;
    }
    if (!parseReal(rest, t.value, reason)) {
      why = "option '--target': '" + printable(rest) + "' is not a number (" + reason + ")";
      return false;
    }
    t.quantity = name;
    return true;
  }
  const size_t colon = rest.find(':');
  if (eq == std::string::npos || findInput(name) == nullptr || colon == std::string_view::npos) {
    why = "option '--solve' wants INPUT=LOW:HIGH with an input of --help; got '" + printable(e.value) + "'";
    return false;
  }
  if (!parseReal(rest.substr(0, colon), t.low, reason) ||
      !parseReal(rest.substr(colon + 1), t.high, reason)) {
    why = "option '--solve': '" + printable(rest) + "': low and high must be numbers (" + reason + ")";
    return false;
  }
  t.input = name;
  return true;
}

/// Reads one entry into `opt`. False with a reason.
bool apply(const Entry &e, Options &opt, std::vector<std::string> &varyTexts, std::string &why) {
  if (e.name == "target" || e.name == "solve") {
    if (!opt.target)
      opt.target.emplace();
    return parseTargetPart(e, *opt.target, why);
  } else if (e.name == "tolerance") {
    std::string reason;
    float t = 0;
    if (!parseReal(e.value, t, reason) || !(t > 0.0f)) {
      why = "option '--tolerance': '" + printable(e.value) + "' is not a number above 0";
      return false;
    }
    if (!opt.target)
      opt.target.emplace();
    opt.target->tolerance = t;
  } else if (e.name == "vary") {
    varyTexts.push_back(e.value);
  } else if (e.name == "sensitivity") {
    return parseSensitivity(e.value, opt, why);
  } else if (e.name == "uncertain") {
    return parseUncertain(e.value, opt, why);
  } else if (e.name == "seed") {
    const char *end = e.value.data() + e.value.size();
    const auto [at, ec] = std::from_chars(e.value.data(), end, opt.sampling.seed);
    if (e.value.empty() || ec != std::errc() || at != end) {
      why = "option '--seed': '" + printable(e.value) + "' is not a whole number from 0 to " +
            std::to_string(std::numeric_limits<std::uint64_t>::max());
      return false;
    }
  } else if (e.name == "samples") {
    float n = 0;
    std::string reason;
    if (!parseReal(e.value, n, reason) || std::trunc(n) != n || n < 1.0f ||
        n > static_cast<float>(Sampling::max_samples)) {
      why = "option '--samples': '" + printable(e.value) + "' is not a number of samples from 1 to " +
            std::to_string(Sampling::max_samples);
      return false;
    }
    opt.sampling.samples = static_cast<size_t>(n);
  } else if (e.name == "samples-out") {
    if (e.value.empty() || hasControl(e.value)) {
      why = "option '--samples-out' needs a file name without control characters";
      return false;
    }
    opt.samplesOut = e.value;
  } else if (e.name == "cases") {
    if (e.value.empty() || hasControl(e.value)) {
      why = "option '--cases' needs a file name without control characters";
      return false;
    }
    opt.casesFile = e.value;
  } else if (e.name == "fit") {
    // INPUT=LOW:HIGH
    const size_t eq = e.value.find('=');
    const size_t colon = e.value.find(':', eq == std::string::npos ? 0 : eq);
    FitInput f;
    f.key = inputKey(e.value.substr(0, eq));
    std::string reason;
    if (eq == std::string::npos || colon == std::string::npos || f.key.empty()) {
      why = "option '--fit' wants INPUT=LOW:HIGH with an input of --help; got '" + printable(e.value) + "'";
      return false;
    }
    if (!parseReal(std::string_view(e.value).substr(eq + 1, colon - eq - 1), f.low, reason) ||
        !parseReal(std::string_view(e.value).substr(colon + 1), f.high, reason)) {
      why = "option '--fit': '" + printable(e.value.substr(eq + 1)) + "': low and high must be numbers (" +
            reason + ")";
      return false;
    }
    try {
      checkFitInput(f);
    } catch (const InputError &x) {
      why = "option '--fit': " + std::string(x.what());
      return false;
    }
    opt.fit.push_back(f);
  } else if (e.name == "measured") {
    const size_t eq = e.value.find('=');
    if (eq == std::string::npos || findQuantity(e.value.substr(0, eq)) == nullptr ||
        eq + 1 == e.value.size()) {
      why = "option '--measured' wants QUANTITY=COLUMN with a quantity of --help and a column of the cases "
            "file; "
            "got '" +
            printable(e.value) + "'";
      return false;
    }
    opt.measuredQuantity = e.value.substr(0, eq);
    opt.measuredColumn = e.value.substr(eq + 1);
  } else if (e.name == "parity-band") {
    std::string reason;
    float band = 0;
    if (!parseReal(e.value, band, reason) || !(band >= 0.0f) || !std::isfinite(band)) {
      why = "option '--parity-band': '" + printable(e.value) + "' is not a number from 0 on";
      return false;
    }
    opt.parityBand = band;
  } else if (e.name == "plot") {
    opt.plot = e.value;
  } else if (e.name == "report") {
    opt.report = e.value;
  } else if (e.name == "title" || e.name == "project") {
    // Text of one line, as long as a title block holds.
    if (hasControl(e.value) || e.value.size() > MAXTITLE) {
      why = "option '--" + e.name + "' wants one line of at most " + std::to_string(MAXTITLE) +
            " bytes without control characters";
      return false;
    }
    (e.name == "title" ? opt.reportTitle : opt.reportProject) = e.value;
  } else if (e.name == "y") {
    if (findQuantity(e.value) == nullptr && findInput(e.value) == nullptr) {
      why = "option '--y': no quantity or input is called '" + printable(e.value) + "' (see --help)";
      return false;
    }
    opt.y = e.value;
  } else if (e.name == "jobs") {
    int n = 0;
    std::string reason;
    if (!parseInteger(e.value, n, reason) || n < 1 || n > static_cast<int>(MAXJOBS)) {
      why = "option '--jobs': '" + printable(e.value) + "' is not a number of threads from 1 to " +
            std::to_string(MAXJOBS);
      return false;
    }
    opt.jobs = static_cast<unsigned>(n);
  } else if (e.name == "curve") {
    if (e.value.empty() || hasControl(e.value)) {
      why = "option '--curve' needs a file name without control characters";
      return false;
    }
    opt.curveFile = e.value;
  } else {
    const InputInfo &input = *findInput(e.name);
    float v = 0;
    if (!parseValue(e.value, input, v, why)) {
      why = "option '--" + e.name + "': " + why;
      return false;
    }
    setInput(opt.base, input.key, v);
    opt.fixed.insert(e.name);
  }
  return true;
}

} // namespace

std::string inputKey(std::string_view name) {
  if (findInput(name) != nullptr)
    return std::string(name);
  std::string key(name);
  std::replace(key.begin(), key.end(), '-', '_');
  return findInput(key) != nullptr ? key : std::string();
}

std::string chartKey(const Options &opt) {
  return !opt.y.empty() ? opt.y
         : opt.target   ? opt.target->input
         : opt.reach    ? opt.reach->quantity
                        : std::string("so2_removal");
}

Action parseOptions(const std::vector<std::string> &args, Options &opt, std::string &why) {
  opt = Options{};
  std::vector<Entry> line;     // the command line's entries
  std::set<std::string> given; // options given once each on the command line
  std::string studyFile;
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
    const std::string written = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    if (inputKey(written).empty() && !isOtherOption(written)) {
      why = "unknown option '--" + printable(written) + "' (see --help)";
      return Action::Error;
    }
    const std::string name = entryName(written);
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      why = "option '--" + name + "' needs a value";
      return Action::Error;
    }
    if (!isListOption(name) && !given.insert(name).second) {
      why = "option '--" + name + "' is given twice";
      return Action::Error;
    }
    if (name == "inputs" && value.empty()) {
      why = "option '--inputs' needs the name of a study file";
      return Action::Error;
    }
    if (name == "inputs")
      studyFile = value;
    else
      line.push_back({name, value, ""});
  }

  // The study file first; an option on the command line replaces the file's (every --vary of the
  // command line replaces all of the file's).
  std::vector<Entry> entries;
  if (!studyFile.empty()) {
    std::vector<Entry> file;
    if (!readStudyFile(studyFile, file, why))
      return Action::Error;
    std::set<std::string> inFile;
    for (const Entry &e : file) {
      if (!isListOption(e.name) && !inFile.insert(e.name).second) {
        why = e.origin + ": '" + e.name + "' is given twice";
        return Action::Error;
      }
      // A repeated option of the command line replaces all of the file's (every --vary, every --fit).
      const bool onLine =
          std::any_of(line.begin(), line.end(), [&](const Entry &l) { return l.name == e.name; });
      if (!onLine)
        entries.push_back(e);
    }
  }
  entries.insert(entries.end(), line.begin(), line.end());

  std::vector<std::string> varyTexts;
  std::vector<std::string> varyOrigins;
  for (const Entry &e : entries) {
    const size_t before = varyTexts.size();
    if (!apply(e, opt, varyTexts, why)) {
      if (!e.origin.empty())
        why = e.origin + ": " + why;
      return Action::Error;
    }
    if (varyTexts.size() > before)
      varyOrigins.push_back(e.origin);
  }

  for (size_t v = 0; v < varyTexts.size(); ++v) {
    const std::string &axisText = varyTexts[v];
    const std::string at = varyOrigins[v].empty() ? "" : varyOrigins[v] + ": ";
    const size_t eq = axisText.find('=');
    const std::string written = axisText.substr(0, eq);
    const std::string name = inputKey(written).empty() ? written : inputKey(written);
    const InputInfo *input = findInput(name);
    if (eq == std::string::npos || input == nullptr) {
      why = at + (eq == std::string::npos
                      ? "option '--vary' wants NAME=start:stop:count or NAME=v1,v2,...; got '" +
                            printable(axisText) + "'"
                      : "option '--vary': no input is called '" + printable(name) + "' (see --help)");
      return Action::Error;
    }
    for (const Axis &a : opt.axes)
      if (a.key == name) {
        why = at + "option '--vary': " + name + " is varied twice";
        return Action::Error;
      }
    if (opt.fixed.count(name) != 0) {
      why = at + name + " is both fixed (--" + name + ") and varied (--vary " + name + "=...)";
      return Action::Error;
    }
    Axis axis{name, {}};
    if (!parseAxisValues(std::string_view(axisText).substr(eq + 1), *input, axis.values, why)) {
      why = at + "option '--vary " + name + "': " + why;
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
    if (i.hygroscopic && opt.fixed.count(std::string(i.key)) != 0 && opt.curveFile.empty()) {
      why = "option '--" + std::string(i.key) + "' needs --curve (the hygroscopic case)";
      return Action::Error;
    }
  // A tornado or a Monte Carlo run is of one point: no axis, no design target.
  const bool sensitivity = opt.sensitivityAll || !opt.sensitivity.empty();
  const bool uncertain = !opt.sampling.inputs.empty();
  std::string why2;
  if (sensitivity && uncertain)
    why2 = "--sensitivity and --uncertain cannot go together: run one, then the other";
  else if ((sensitivity || uncertain) && !opt.axes.empty())
    why2 = std::string("--vary cannot go with ") + (sensitivity ? "--sensitivity" : "--uncertain") +
           ": the tornado and the samples are of one point";
  else if ((sensitivity || uncertain) && !opt.casesFile.empty())
    why2 = std::string("--cases cannot go with ") + (sensitivity ? "--sensitivity" : "--uncertain") +
           ": the tornado and the samples are of one point";
  else if ((sensitivity || uncertain) && opt.target && !opt.target->input.empty())
    why2 = std::string("--solve cannot go with ") + (sensitivity ? "--sensitivity" : "--uncertain");
  else if (sensitivity && opt.target)
    why2 = "--target cannot go with --sensitivity (with --uncertain it asks the probability of reaching it)";
  else if (opt.sensitivityAll && !opt.sensitivity.empty())
    why2 = "'--sensitivity all' goes alone: it varies every real input";
  if (!why2.empty()) {
    why = why2;
    return Action::Error;
  }
  for (const char *name : {"seed", "samples", "samples-out"})
    if (!uncertain &&
        std::any_of(entries.begin(), entries.end(), [&](const Entry &e) { return e.name == name; })) {
      why = std::string("option '--") + name + "' needs --uncertain";
      return Action::Error;
    }
  if (sensitivity) {
    opt.mode = Mode::Sensitivity;
  } else if (uncertain) {
    opt.mode = Mode::MonteCarlo;
    for (const UncertainInput &u : opt.sampling.inputs)
      if (opt.fixed.count(u.key) != 0) {
        why = u.key + " is both fixed (--" + u.key + ") and uncertain (--uncertain " + u.key + "=...)";
        return Action::Error;
      }
    if (std::any_of(entries.begin(), entries.end(), [](const Entry &e) { return e.name == "tolerance"; })) {
      why = "option '--tolerance' goes only with --target and --solve";
      return Action::Error;
    }
    if (opt.target) {
      opt.reach = Target{opt.target->quantity, opt.target->value, "", 0, 0};
      opt.target.reset();
    }
  }
  if (opt.mode != Mode::Sweep && !opt.y.empty() && findQuantity(opt.y) == nullptr) {
    why = "option '--y': " + opt.y + " is an input; " +
          (sensitivity ? "the tornado shows" : "the samples' chart draws") + " a quantity";
    return Action::Error;
  }
  if (opt.target) {
    const Target &t = *opt.target;
    if (t.quantity.empty() || t.input.empty()) {
      why = t.quantity.empty() ? "option '--solve' (or '--tolerance') needs --target QUANTITY=VALUE"
                               : "option '--target' needs --solve INPUT=LOW:HIGH";
      return Action::Error;
    }
    if (opt.fixed.count(t.input) != 0) {
      why = t.input + " is both fixed (--" + t.input + ") and solved for (--solve " + t.input + "=...)";
      return Action::Error;
    }
    try {
      checkTarget(t);
    } catch (const InputError &e) {
      why = "option '--solve': " + std::string(e.what());
      return Action::Error;
    }
  }
  if (!opt.casesFile.empty() && !opt.axes.empty()) {
    why = "option '--cases' takes the operating points from the file; it cannot be combined with --vary";
    return Action::Error;
  }
  if (opt.casesFile.empty() && (!opt.fit.empty() || !opt.measuredQuantity.empty())) {
    why = std::string("option '--") + (opt.fit.empty() ? "measured" : "fit") +
          "' needs --cases FILE, the rows with the measured values";
    return Action::Error;
  }
  if (opt.measuredQuantity.empty() &&
      std::any_of(entries.begin(), entries.end(), [](const Entry &e) { return e.name == "parity-band"; })) {
    why = "option '--parity-band' sets the band of the parity chart: it needs --measured QUANTITY=COLUMN";
    return Action::Error;
  }
  if (!opt.fit.empty()) {
    if (opt.measuredQuantity.empty()) {
      why = "option '--fit' needs --measured QUANTITY=COLUMN, the quantity to fit and its column";
      return Action::Error;
    }
    if (opt.fit.size() > 2) {
      why = "at most two inputs can be fitted";
      return Action::Error;
    }
    if (opt.fit.size() == 2 && opt.fit[0].key == opt.fit[1].key) {
      why = "option '--fit': " + opt.fit[0].key + " is fitted twice";
      return Action::Error;
    }
    if (opt.target) {
      why = "option '--fit' cannot be combined with --target";
      return Action::Error;
    }
    for (const FitInput &f : opt.fit)
      if (opt.fixed.count(f.key) != 0) {
        why = f.key + " is both fixed (--" + f.key + ") and fitted (--fit " + f.key + "=...)";
        return Action::Error;
      }
  }
  if (!opt.casesFile.empty() && !opt.y.empty()) {
    why = "option '--y' chooses what the chart of --vary axes draws; with --cases the chart is the parity "
          "chart "
          "of --measured";
    return Action::Error;
  }
  if (!opt.plot.empty() && !opt.casesFile.empty() && opt.measuredQuantity.empty()) {
    why =
        "option '--plot' with --cases draws measured against predicted: it needs --measured QUANTITY=COLUMN";
    return Action::Error;
  }
  if (!opt.plot.empty()) {
    if (hasControl(opt.plot)) {
      why = "option '--plot': the file name '" + printableName(opt.plot) + "' holds a control character";
      return Action::Error;
    }
    if (!chart::formatOf(opt.plot) || opt.plot.size() <= 4 || opt.plot[opt.plot.size() - 5] == '/') {
      why = "option '--plot': the file name '" + printableName(opt.plot) + "' must end in .svg, .png or .pdf";
      return Action::Error;
    }
    if (opt.axes.empty() && opt.casesFile.empty() && opt.mode == Mode::Sweep) {
      why = "option '--plot' needs at least one --vary axis to draw (or --cases with --measured, "
            "--sensitivity, or --uncertain)";
      return Action::Error;
    }
  }
  if (!opt.report.empty()) {
    if (hasControl(opt.report) || !report::reportFormatOf(opt.report)) {
      why = "option '--report': the file name '" + printableName(opt.report) + "' must end in .html or .pdf";
      return Action::Error;
    }
    if (opt.mode != Mode::Sweep) {
      why = "option '--report' writes the report of a point, a study or cases; not yet of --sensitivity "
            "or --uncertain";
      return Action::Error;
    }
  }
  if (opt.report.empty() && (!opt.reportTitle.empty() || !opt.reportProject.empty())) {
    why = std::string("option '--") + (opt.reportTitle.empty() ? "project" : "title") +
          "' names the report: it needs --report FILE";
    return Action::Error;
  }
  return Action::Sweep;
}

std::string usage() {
  std::string u = R"(Usage: kalvo-sweep [OPTION...] [--vary NAME=VALUES [--vary NAME=VALUES]] [--plot FILE]
       kalvo-sweep --inputs STUDY-FILE [OPTION...]

Computes the spray dryer absorber over a grid of operating points, with the same library as the
dialog of kalvo, and writes one CSV row per point on standard output, as the points are done.

Inputs (each takes one value: --NAME VALUE or --NAME=VALUE; numbers as in the dialog: 150, 1e3,
1.5D0, -.5). Those marked [required] must be given or varied (tgout, or instead approach); the
others have the dialog's defaults, the values its prompts show.
)";
  auto row = [&u](std::string_view name, std::string_view unit, std::string_view meaning,
                  std::string_view fallback) {
    char line[200];
    std::snprintf(line, sizeof line, "  --%-9s %-9s %s [%s]\n", std::string(name).c_str(),
                  std::string(unit).c_str(), std::string(meaning).c_str(), std::string(fallback).c_str());
    u += line;
  };
  for (const InputInfo &i : inputs()) {
    std::string option(i.key); // o2_ref is written --o2-ref (either form is taken)
    std::replace(option.begin(), option.end(), '_', '-');
    row(option, i.unit, i.meaning, i.default_text);
    if (i.key == "hevap")
      row("curve", "FILE", "desorption-curve file of the hygroscopic additive", "none: non-hygroscopic");
  }
  u += R"(
Giving any of rhow to hevap answers the dialog's "Give initial data": the others keep the values
the prompts show. tsfin, meth and nsub need --curve. approach fixes TGOUT: for each value the
TGOUT whose TGOUT - TWB equals it is found, the other inputs fixed.

Ranges: a value outside the physical range of its input is refused (status 2), also in a --vary
list or range and at an end of --solve, and so is tgout not below tgin; a value outside the range
usual in spray dryer absorbers is computed, its state outside_usual_range:NAME.
)";
  for (const InputInfo &i : inputs()) {
    char line[200];
    std::snprintf(line, sizeof line, "  --%-9s physical: %s; usual: %s\n", std::string(i.key).c_str(),
                  i.hard.text(i.unit).c_str(), i.usual.text(i.unit).c_str());
    u += line;
  }
  u += R"(
Study:
  --vary NAME=START:STOP:COUNT   COUNT values from START to STOP, evenly spaced
  --vary NAME=V1,V2,...          the values listed
      One or two axes; the first varies fastest. Any input above can vary.
  --inputs FILE                  a study file: one 'name = value' per line, the names of the
                                 options (vary, curve, plot, y, jobs, target, solve, tolerance,
                                 cases, fit, measured, parity-band, sensitivity, uncertain, seed,
                                 samples, samples-out too), '#' comments; an option on the command
                                 line replaces the file's
  --plot FILE.svg|.png|.pdf      draw --y against the first axis, one curve per value of the
                                 second, through gnuplot; points that are not ok are hollow
  --y NAME                       what the chart draws: a column below [so2_removal, or the
                                 input solved for]
  --report FILE.html|.pdf        the calculation report for A4: title block, the inputs and
                                 where each came from, the point's results by step with their
                                 warnings, the study's chart, design target or calibration; .pdf
                                 is printed by headless Chromium, where it is installed
  --title TEXT, --project TEXT   the report's title and project (one line each)

Design targets:
  --target QUANTITY=VALUE        the value a quantity below must take, e.g. so2_removal=70
  --solve INPUT=LOW:HIGH         the input found for it at every point, e.g. sr=0.5:6: the first
                                 sign change from LOW on among 16 even steps, narrowed by halving
  --tolerance T                  how close the quantity must come, in its unit [0.01]
      A row is the point at the solution, the input solved for in its column. When the target is
      not met within the bracket, the row is the closest point sampled, with target_unreachable
      (and for so2_removal the limit that stands in the way); several_solutions when the quantity
      is not monotone over the bracket.

Plant data:
  --cases FILE.csv               one operating point per row of a CSV file with a header (',', ';'
                                 or tab separated, quoted fields, a byte-order mark, CRLF as a
                                 spreadsheet writes them; at most 1000000 rows, 65536 bytes a
                                 line). A column named as an input (tgin or 'tgin [C]') gives it
                                 per row, an empty field leaving it not given; every other column
                                 is carried into the row, first. A row whose value an input cannot
                                 take is written with the state bad_input and named on stderr
                                 (FILE:LINE, column, why); exit status 1 then, after all rows
  --measured QUANTITY=COLUMN     the column of the file that holds a measured quantity: each row
                                 gets measured_QUANTITY and residual (measured - predicted) last
  --fit INPUT=LOW:HIGH           calibrate INPUT within LOW to HIGH to the measured column (least
                                 squares over the rows that are ok, or only flagged unusual, and
                                 measured); twice for two inputs. The summary (values, approximate 95 % confidence
                                 intervals, RMS and largest residual, rows used and left out,
                                 fit_at_bound) goes to stderr; the rows are computed at the values
  --plot FILE.svg|.png|.pdf      with --measured: measured against predicted, the 1:1 line and a
                                 band of +-B around it, rows not ok left out and counted
  --parity-band B                the band's half width in the measured quantity's unit
                                 (percentage points for so2_removal); 0: none [2]
How sure is the answer (at one point: the inputs above, no --vary):
  --sensitivity INPUT=LOW:HIGH   the tornado: the point at the input's LOW and at its HIGH, every
  --sensitivity INPUT            other input fixed; without bounds 10 % either side of its value;
  --sensitivity all              all: every real input with a value other than 0 (not meth, nsub).
      Writes a row per input, the largest effect on --y first: the input, its meaning and unit,
      its base, low and high values, the quantity at low, base and high, the change (high minus
      low), the derivative at the base, and the states at low and high. --plot draws the tornado.
  --uncertain INPUT=DIST         the input drawn at random, DIST one of normal:MEAN:SD,
                                 uniform:LOW:HIGH, triangular:LOW:MODE:HIGH, lognormal:MEAN:SD
                                 (the input's own mean and SD); repeat for more inputs
  --samples N                    samples drawn [1000], at most 1000000
  --seed S                       the seed, a whole number [1]; the same seed gives the same
                                 numbers for any --jobs
  --samples-out FILE             the samples as CSV rows, the columns of a study
  --target QUANTITY=VALUE        with --uncertain: the probability of reaching at least VALUE
      Writes a row per uncertain input and per quantity: name, unit, the samples that are ok and
      those that are not (bad_input: a value drawn that the input cannot take), the ok
      ones with an input outside its usual range (they count), then over the ok samples the mean,
      the standard deviation and the 5, 50 and 95 % quantiles;
      with --target the value and the probability on the quantity's row (a sample that is not
      ok does not reach it). --plot draws the histogram of --y with its cumulative curve and
      the target.
  --jobs N                       threads [one per core]; the output does not depend on it
  -h, --help                     this text
  --version                      the version

Output: a header naming each column and its unit, then one row per point, in order:
  every input above but flow, in this order, with the value used (a default derived from TGOUT as it was
  found; tgout as found for an approach; the approach as TGOUT - TWB when tgout is given), the
  curve file, then the state, then every quantity the dialog prints:
  state     ok, or what happened, ';'-separated:
)";
  for (const ConditionInfo &c : conditions()) {
    char line[200];
    std::snprintf(line, sizeof line, "    %-26s %s\n", std::string(c.name).c_str(),
                  std::string(c.meaning).c_str());
    u += line;
  }
  for (const QuantityInfo &q : quantities()) {
    char line[200];
    std::snprintf(line, sizeof line, "  %-44s %s\n",
                  (std::string(q.key) + " [" + std::string(q.unit.empty() ? "-" : q.unit) + "]").c_str(),
                  std::string(q.meaning).c_str());
    u += line;
  }
  u += R"(With a flow (--flow, or flow varied or solved for), the flow and the flows of the plant
balance follow as the last columns; with --o2 and --o2-ref (or o2 a column of --cases), then o2,
o2_ref and so2_out_ref. Numbers are plain decimals that read back as the same
single-precision value; a quantity not computed (below the dew point, the rest of the report) or
not finite is an empty field.
Exit status: 0 done; 1 the curve file, the cases file, the output, the samples' file or the chart
failed, a row of --cases was refused or the rows cannot be fitted; 2 a bad command line, study
file or input.

Example: the removal against the approach to saturation for three stoichiometric ratios
  kalvo-sweep --tgin 150 --h2o 10 --so2 1000 --frecir 0.2 --diam 50 --bsorb 0.5 \
      --vary approach=8:20:13 --vary sr=1.0,1.5,2.0 --plot removal.svg > removal.csv
Example: how sure the removal is with the reactivity and the rate constant uncertain
  kalvo-sweep --tgin 150 --tgout 70 --h2o 10 --so2 1000 --sr 1.5 --frecir 0.2 --diam 50 \
      --uncertain bsorb=normal:0.5:0.05 --uncertain ratek=lognormal:4.2:1.26 \
      --samples 10000 --target so2_removal=70 --plot removal_spread.svg
)";
  return u;
}

} // namespace kalvo::sweep
