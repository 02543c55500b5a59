/*
 * Turns the command line, and the study file that --inputs names, into Options for one run of
 * kalvo-sweep. commandLine() splits the arguments into entries of name, value and origin;
 * withStudyFile() puts the file's entries first, dropping those whose name the command line also
 * gives. parseOptions() then applies each entry through apply(), leaving --vary axes to
 * applyAxis() after all others, checks the chart file, runs the request's own check and rewords
 * any RequestError into the option's words through reason(). OTHER_OPTIONS is the single table
 * that says which names exist besides inputs and whether each is given once, as a list or as a
 * flag. usage() builds the help text from the library's tables of inputs, conditions and
 * quantities.
 */
#include "sweep/options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sys/stat.h>

#include "chart/gnuplot.h"
#include "report/print.h"
#include "report/run.h"
#include "text/freeform.h"
#include "text/lines.h"

namespace kalvo::sweep {

namespace {

bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes below 0x20 and DEL count as control; bytes from 0x80 up pass, so a UTF-8 name such as
    // "µm.csv" is accepted.
    return u < 0x20 || u == 0x7f;
  });
}

} // namespace

namespace {

/// One option with its value, and where it was given: "" on the command line, "FILE:LINE" in a
/// study file.
struct Entry {
  // origin is prefixed to a reason as "FILE:LINE: "; an empty origin means the command line and
  // adds nothing.
  std::string name, value, origin;
};

/// The options of prices and of an optimum.
bool isOptimumOption(std::string_view name) {
  // These names go to applyOptimum before apply() looks at any other option.
  return name == "price" || name == "currency" || name == "minimize" || name == "maximize" ||
         name == "free" || name == "limit";
}

/// How an option besides the inputs is given.
enum class Given {
  once, ///< with a value, once
  list, ///< with a value, and again to add to a list (an axis, an input fitted, an input of the
        ///< tornado, an uncertain input, a column mapped, a steady column, a condition on rows);
        ///< the command line's entries replace all of a study file's
  flag, ///< without a value on the command line (in a study file: yes or no), once
};

/// An option besides the inputs.
struct OtherOption {
  std::string_view name;
  Given given;
};

/// Every option of kalvo-sweep besides the inputs: the one list that the command line and a study
/// file are read against.
constexpr OtherOption OTHER_OPTIONS[] = {
    {"vary", Given::list},          {"plot", Given::once},
    {"curve", Given::once},         {"y", Given::once},
    {"jobs", Given::once},          {"inputs", Given::once},
    {"target", Given::once},        {"solve", Given::once},
    {"tolerance", Given::once},     {"cases", Given::once},
    {"fit", Given::list},           {"measured", Given::once},
    {"sensitivity", Given::list},   {"uncertain", Given::list},
    {"seed", Given::once},          {"samples", Given::once},
    {"samples-out", Given::once},   {"parity-band", Given::once},
    {"map", Given::list},           {"map-file", Given::once},
    {"steady", Given::list},        {"where", Given::list},
    {"time", Given::once},          {"residuals-against", Given::once},
    {"decimal-comma", Given::flag}, {"spray", Given::once},
    {"confidence", Given::once},    {"uncertain-from", Given::once},
    {"fit-out", Given::once},       {"report", Given::once},
    {"title", Given::once},         {"project", Given::once},
    {"price", Given::list},         {"currency", Given::once},
    {"minimize", Given::once},      {"maximize", Given::once},
    {"free", Given::list},          {"limit", Given::list},
};

/// The option of that name besides the inputs, or nullptr.
const OtherOption *findOtherOption(std::string_view name) {
  // A linear search over OTHER_OPTIONS; every check of an option's name and kind goes through it.
  const auto *end = std::end(OTHER_OPTIONS);
  const auto *o =
      std::find_if(std::begin(OTHER_OPTIONS), end, [&](const OtherOption &x) { return x.name == name; });
  return o == end ? nullptr : o;
}

/// Options besides the inputs.
bool isOtherOption(std::string_view name) {
  return findOtherOption(name) != nullptr;
}

/// Options that take no value on the command line (in a study file: yes or no).
bool isFlagOption(std::string_view name) {
  const OtherOption *o = findOtherOption(name);
  // Only decimal-comma is a flag in the table, so it is the one option whose command-line form
  // takes no value.
  return o != nullptr && o->given == Given::flag;
}

/// Options that may be given more than once, each time adding to a list.
bool isListOption(std::string_view name) {
  const OtherOption *o = findOtherOption(name);
  // A list option may be given many times in one source; a once option twice in the command line
  // or in the study file is refused.
  return o != nullptr && o->given == Given::list;
}

/// An option of prices or of an optimum into the request: --price ITEM=VALUE, --currency NAME,
/// --minimize or --maximize QUANTITY, --free INPUT=LOW:HIGH, --limit QUANTITY<=VALUE (or >=). Only
/// the forms are read here; every rule is the request's. False with a reason.
bool applyOptimum(const Entry &e, StudyRequest &r, std::string &why) {
  const std::string option = "option '--" + e.name + "': ";
  // Every form is split at its first '='; what follows is handed to the library's readers, which
  // throw InputError with the reason.
  const size_t eq = e.value.find('=');
  try {
    if (e.name == "price") {
      if (eq == std::string::npos)
        throw InputError("'" + printable(e.value) +
                         "' is no price: ITEM=VALUE (lime, water, product, recirculation)");
      // Example: "lime=120" becomes the price {"lime", 120}; the item is not checked here.
      r.prices.push_back({e.value.substr(0, eq), readNumber(std::string_view(e.value).substr(eq + 1))});
    } else if (e.name == "currency") {
      r.currency = e.value;
    } else if (e.name == "minimize" || e.name == "maximize") {
      // The two options are each Given::once, so only a --minimize and a --maximize together reach
      // this refusal.
      if (r.objective)
        throw InputError("--minimize and --maximize go one at a time");
      // The flag is true only for --maximize, which reason() uses to name the right option.
      r.objective = Objective{e.value, e.name == "maximize"};
    } else if (e.name == "free") {
      // The colon is searched from the '=' on: "sr=0.5:6" gives '=' at 2 and ':' at 6, so low is
      // "0.5" and high is "6".
      const size_t colon = e.value.find(':', eq == std::string::npos ? 0 : eq);
      if (eq == std::string::npos || colon == std::string::npos)
        throw InputError("'" + printable(e.value) + "' is no free input: INPUT=LOW:HIGH");
      const std::string key = inputKey(e.value.substr(0, eq));
      // A name that is no input key is kept as written, so the request's check can name it as
      // unknown.
      r.free.push_back({key.empty() ? e.value.substr(0, eq) : key,
                        readNumber(std::string_view(e.value).substr(eq + 1, colon - eq - 1)),
                        readNumber(std::string_view(e.value).substr(colon + 1))});
    } else { // limit
      r.limits.push_back(readQuantityValue(e.value));
    }
  } catch (const InputError &x) {
    // Every reason is prefixed with the option, e.g. "option '--price': ...".
    why = option + x.what();
    return false;
  }
  return true;
}

/// "KEY", "KEY=LOW:HIGH" or "all" of --sensitivity.
bool parseSensitivity(const std::string &text, Options &opt, std::string &why) {
  if (text == "all") {
    // all and plant only set flags; the request's check refuses them beside any other
    // --sensitivity (the alone rule).
    opt.request.sensitivity_all = true;
    return true;
  }
  if (text == "plant") {
    opt.request.sensitivity_plant = true;
    return true;
  }
  const size_t eq = text.find('=');
  // Without '=' the whole text is the name and no bounds are read.
  const std::string name = text.substr(0, eq);
  if (findInput(name) == nullptr) {
    why = "option '--sensitivity': no input is called '" + printable(name) + "' (see --help); it takes " +
          "INPUT, INPUT=LOW:HIGH, all or plant";
    return false;
  }
  // Bounds left unset leave the span to the library; the usage text gives it as 10 % either side
  // of the value.
  SensitivityInput s{name, std::nullopt, std::nullopt};
  if (eq != std::string::npos) {
    const std::string_view bounds = std::string_view(text).substr(eq + 1);
    const size_t colon = bounds.find(':');
    float low = 0, high = 0;
    std::string reason;
    // Example: "sr=1:2" gives low 1 and high 2; their order is not checked here.
    if (colon == std::string_view::npos || !parseReal(bounds.substr(0, colon), low, reason) ||
        !parseReal(bounds.substr(colon + 1), high, reason)) {
      why = "option '--sensitivity " + name + "': '" + printable(bounds) +
            "' is no pair of numbers LOW:HIGH" + (reason.empty() ? "" : " (" + reason + ")");
      return false;
    }
    s.low = low;
    s.high = high;
  }
  opt.request.sensitivity.push_back(std::move(s));
  return true;
}

/// "KEY=DISTRIBUTION" of --uncertain.
bool parseUncertain(const std::string &text, Options &opt, std::string &why) {
  const size_t eq = text.find('=');
  const std::string name = text.substr(0, eq);
  // Example: "bsorb=normal:0.5:0.05" passes the name check and hands "normal:0.5:0.05" to
  // Distribution::parse.
  if (eq == std::string::npos || findInput(name) == nullptr) {
    why = eq == std::string::npos
              ? "option '--uncertain' wants INPUT=DISTRIBUTION, e.g. bsorb=normal:0.5:0.05; got '" +
                    printable(text) + "'"
              : "option '--uncertain': no input is called '" + printable(name) + "' (see --help)";
    return false;
  }
  try {
    opt.request.uncertain.push_back({name, Distribution::parse(std::string_view(text).substr(eq + 1))});
  } catch (const InputError &e) {
    why = "option '--uncertain " + name + "': " + e.what();
    return false;
  }
  return true;
}

/// An option's name as the entries hold it: an input by its key.
std::string entryName(std::string_view name) {
  // Example: "o2-ref" becomes "o2_ref" when that is an input key; any other name, such as
  // "fit-out", is kept.
  const std::string key = inputKey(name);
  return key.empty() ? std::string(name) : key;
}

std::string trimmed(std::string_view s) {
  // Spaces, tabs and CR are stripped, so a study file with CRLF line ends reads like one with LF;
  // a text of blanks only gives "".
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
  // errno 0 gives "a read failed", since a stream that fails need not set errno.
  return "cannot read the study file '" + printableName(file) +
         "': " + (code != 0 ? std::strerror(code) : "a read failed");
}

/// The entries of a study file: one "name = value" per line; '#' starts a comment; blank lines
/// are skipped. False with a reason naming the file (and the line): a file that cannot be opened
/// or read to its end (a folder, a file without read permission), a line longer than MAXSTUDYLINE
/// characters, more than MAXSTUDYLINES lines, or a line that is not an option.
bool readStudyFile(const std::string &file, std::vector<Entry> &entries, std::string &why) {
  struct stat st {};
  // A folder is refused up front with EISDIR's message, rather than left to whether the stream
  // fails to open it.
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why = unreadable(file, EISDIR);
    return false;
  }
  // Cleared so that a failed open reports the open's own cause.
  errno = 0;
  std::ifstream in(file, std::ios::in | std::ios::binary);
  if (!in) {
    why = unreadable(file, errno);
    return false;
  }
  std::string line;
  bool tooLong = false;
  int number = 1;
  // readLine stops at the end of the file or at a line longer than MAXSTUDYLINE, setting tooLong;
  // number counts every line from 1, blank and comment lines included.
  for (; readLine(in, line, MAXSTUDYLINE, tooLong); ++number) {
    if (number > MAXSTUDYLINES) {
      why = "the study file '" + printableName(file) + "' holds more than " + std::to_string(MAXSTUDYLINES) +
            " lines";
      return false;
    }
    // The origin "FILE:LINE" stays with the entry, so an error found later in apply() still names
    // the line.
    const std::string where = printableName(file) + ":" + std::to_string(number);
    // Everything from the first '#' on is dropped, so a value cannot hold '#'. Example: "vary =
    // sr=1,2 # axis" becomes "vary = sr=1,2", split at its first '=' into name "vary" and value
    // "sr=1,2".
    const std::string text = trimmed(std::string_view(line).substr(0, line.find('#')));
    if (text.empty())
      continue;
    const size_t eq = text.find('=');
    const std::string name = trimmed(std::string_view(text).substr(0, eq));
    if (eq == std::string::npos) {
      why = where + ": a line holds 'name = value'; got '" + printable(text) + "'";
      return false;
    }
    // A name is accepted as an input, in either the key or the dashed form, or as one of
    // OTHER_OPTIONS.
    if (inputKey(name).empty() && !isOtherOption(name)) {
      why = where + ": unknown name '" + printable(name) + "' (see --help)";
      return false;
    }
    // --inputs names one study file only; a file that named another would nest.
    if (name == "inputs") {
      why = where + ": a study file cannot name another study file";
      return false;
    }
    // The name is stored as its key, so withStudyFile() matches "o2-ref" in the file against
    // "--o2_ref" on the command line.
    entries.push_back({entryName(name), trimmed(std::string_view(text).substr(eq + 1)), where});
  }
  // Checked after the loop because readLine stops at the long line, which ends the loop like an
  // end of file.
  if (tooLong) {
    why = "the study file '" + printableName(file) + "' holds a line longer than " +
          std::to_string(MAXSTUDYLINE) + " characters";
    return false;
  }
  // bad() tells a failed read from the end of the file, which sets only eof and fail.
  if (in.bad()) { // a read that failed is not the end of the file
    why = unreadable(file, errno);
    return false;
  }
  return true;
}

/// "NAME=NUMBER" of --target, or "NAME=LOW:HIGH" of --solve, into the request.
bool parseTargetPart(const Entry &e, StudyRequest &r, std::string &why) {
  const size_t eq = e.value.find('=');
  const std::string name = e.value.substr(0, eq);
  const std::string_view rest =
      eq == std::string::npos ? std::string_view() : std::string_view(e.value).substr(eq + 1);
  std::string reason;
  if (e.name == "target") {
    // The quantity ends at the first of '<', '>' or '=': "so2_out_ref<=400" gives "so2_out_ref",
    // and the whole text then goes to readQuantityValue.
    const size_t op = e.value.find_first_of("<>=");
    if (op == std::string::npos || findQuantity(e.value.substr(0, op)) == nullptr) {
      why = "option '--target' wants QUANTITY=VALUE (or, of a probability, QUANTITY<=VALUE or "
            "QUANTITY>=VALUE) with a quantity of --help; got '" +
            printable(e.value) + "'";
      return false;
    }
    try {
      r.target = readQuantityValue(e.value);
    } catch (const InputError &x) {
      why = "option '--target': " + std::string(x.what());
      return false;
    }
    return true;
  }
  // --solve reads "INPUT=LOW:HIGH": "sr=0.5:6" gives low 0.5 and high 6; the bracket's order is
  // not checked here.
  const size_t colon = rest.find(':');
  if (eq == std::string::npos || findInput(name) == nullptr || colon == std::string_view::npos) {
    why = "option '--solve' wants INPUT=LOW:HIGH with an input of --help; got '" + printable(e.value) + "'";
    return false;
  }
  float low = 0, high = 0;
  if (!parseReal(rest.substr(0, colon), low, reason) || !parseReal(rest.substr(colon + 1), high, reason)) {
    // reason names the number that failed to parse.
    why = "option '--solve': '" + printable(rest) + "': low and high must be numbers (" + reason + ")";
    return false;
  }
  r.solve = Bracket{name, low, high};
  return true;
}

/// Reads one entry but an axis into `opt`. False with a reason.
bool apply(const Entry &e, Options &opt, std::string &why) {
  // The options of prices and of an optimum are read before any other, so their names never reach
  // the branches below.
  if (isOptimumOption(e.name))
    return applyOptimum(e, opt.request, why);
  StudyRequest &r = opt.request;
  if (e.name == "target" || e.name == "solve") {
    return parseTargetPart(e, r, why);
  } else if (e.name == "tolerance") {
    std::string reason;
    float t = 0;
    // Written as !(t > 0) so that a NaN is refused as well as 0 and below.
    if (!parseReal(e.value, t, reason) || !(t > 0.0f)) {
      why = "option '--tolerance': '" + printable(e.value) + "' is not a number above 0";
      return false;
    }
    r.tolerance = t;
  } else if (e.name == "sensitivity") {
    return parseSensitivity(e.value, opt, why);
  } else if (e.name == "uncertain") {
    return parseUncertain(e.value, opt, why);
  } else if (e.name == "seed") {
    std::uint64_t seed = 0;
    const char *end = e.value.data() + e.value.size();
    // from_chars reads base 10 with no sign and no blanks: "+1", " 1" and "12abc" are refused, the
    // last because at stops short of end.
    const auto [at, ec] = std::from_chars(e.value.data(), end, seed);
    if (e.value.empty() || ec != std::errc() || at != end) {
      why = "option '--seed': '" + printable(e.value) + "' is not a whole number from 0 to " +
            std::to_string(std::numeric_limits<std::uint64_t>::max());
      return false;
    }
    r.seed = seed;
  } else if (e.name == "samples") {
    float n = 0;
    std::string reason;
    // The count is read as a real so "1e4" gives 10000; trunc refuses "2.5", and the bound
    // max_samples is compared as a float.
    if (!parseReal(e.value, n, reason) || std::trunc(n) != n || n < 1.0f ||
        n > static_cast<float>(Sampling::max_samples)) {
      why = "option '--samples': '" + printable(e.value) + "' is not a number of samples from 1 to " +
            std::to_string(Sampling::max_samples);
      return false;
    }
    r.samples = static_cast<size_t>(n);
  } else if (e.name == "confidence") {
    try {
      // Only the number is read here; its range is left to the request's check, which reason()
      // words as --confidence's.
      r.confidence = readNumber(e.value);
    } catch (const InputError &x) {
      why = "option '--confidence': " + std::string(x.what());
      return false;
    }
  } else if (e.name == "uncertain-from") {
    if (e.value.empty() || hasControl(e.value)) {
      why = "option '--uncertain-from' needs a file name without control characters";
      return false;
    }
    try {
      // The fit file is read at once, while the options are parsed, and only its joint part is
      // kept in the request.
      r.uncertain_from = readFitFile(e.value).joint;
    } catch (const InputError &x) {
      why = "option '--uncertain-from': " + std::string(x.what());
      return false;
    }
  } else if (e.name == "fit-out") {
    if (e.value.empty() || hasControl(e.value)) {
      why = "option '--fit-out' needs a file name without control characters";
      return false;
    }
    opt.fitOut = e.value;
    // The flag lets the request's check require --fit for --fit-out; the name itself stays in
    // Options.
    r.fit_out = true;
  } else if (e.name == "samples-out") {
    if (e.value.empty() || hasControl(e.value)) {
      why = "option '--samples-out' needs a file name without control characters";
      return false;
    }
    opt.samplesOut = e.value;
    // keep_samples tells the request to keep the samples; the file name stays in Options for
    // writing.
    r.keep_samples = true;
  } else if (e.name == "cases") {
    if (e.value.empty() || hasControl(e.value)) {
      why = "option '--cases' needs a file name without control characters";
      return false;
    }
    opt.casesFile = e.value;
    // r.cases lets the request's check refuse --vary and the like beside a cases file.
    r.cases = true;
  } else if (e.name == "fit") {
    // INPUT=LOW:HIGH
    const size_t eq = e.value.find('=');
    // Read like --free: "bsorb=0.3:0.8" gives key "bsorb", low 0.3 and high 0.8; the key must name
    // an input.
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
      // The library's own rules on one fitted input and its bounds, checked as soon as it is read.
      checkFitInput(f);
    } catch (const InputError &x) {
      why = "option '--fit': " + std::string(x.what());
      return false;
    }
    r.fit.push_back(f);
  } else if (e.name == "measured") {
    // Split at the first '=', so a column header that holds '=' is kept whole after it; an empty
    // column is refused.
    const size_t eq = e.value.find('=');
    if (eq == std::string::npos || findQuantity(e.value.substr(0, eq)) == nullptr ||
        eq + 1 == e.value.size()) {
      why = "option '--measured' wants QUANTITY=COLUMN with a quantity of --help and a column of the cases "
            "file; "
            "got '" +
            printable(e.value) + "'";
      return false;
    }
    // Example: "so2_removal=Removal [%]" gives quantity "so2_removal" and column "Removal [%]".
    r.measured = MeasuredColumn{e.value.substr(0, eq), e.value.substr(eq + 1)};
  } else if (e.name == "parity-band") {
    std::string reason;
    float band = 0;
    // Any real is taken here; the lower bound of the band is left to the request's check.
    if (!parseReal(e.value, band, reason)) {
      why = "option '--parity-band': '" + printable(e.value) + "' is not a number from 0 on";
      return false;
    }
    r.parity_band = band;
  } else if (e.name == "map-file") {
    // Only the name is kept; the file's mappings are read later with the other files.
    opt.mapFiles.push_back(e.value); // read with the other files, before the rows
  } else if (e.name == "map") {
    try {
      // Every Error of the mapping's reader is caught here, not only InputError.
      r.column_map.push_back(readColumnMapping(e.value));
    } catch (const Error &x) {
      why = "option '--" + e.name + "': " + x.what();
      return false;
    }
  } else if (e.name == "steady" || e.name == "where") {
    try {
      if (e.name == "steady")
        r.steady.push_back(readSteadyRule(e.value));
      else
        r.where.push_back(readRowCondition(e.value));
    } catch (const InputError &x) {
      why = "option '--" + e.name + "': " + x.what();
      return false;
    }
  } else if (e.name == "time" || e.name == "residuals-against") {
    // An empty column or name is refused here; whether it exists is checked against the cases file
    // later.
    if (e.value.empty()) {
      why = "option '--" + e.name + "' needs " + (e.name == "time" ? "a column" : "an input or a quantity");
      return false;
    }
    (e.name == "time" ? r.time_column : r.residuals_against) = e.value;
  } else if (e.name == "decimal-comma") {
    // The command line always gives "yes"; only a study file can give another value, and only "no"
    // is accepted besides.
    if (e.value != "yes" && e.value != "no") {
      why = "option '--decimal-comma' takes no value ('decimal-comma = yes' or 'no' in a study file); got '" +
            printable(e.value) + "'";
      return false;
    }
    r.decimal_comma = e.value == "yes";
  } else if (e.name == "plot") {
    opt.plot = e.value;
    // r.chart lets the request's check ask for something to draw; the file name is checked in
    // chartFile() after all entries.
    r.chart = true;
  } else if (e.name == "report") {
    // The report's name is checked only after the request's check, so a rule between options is
    // reported first.
    opt.report = e.value;
  } else if (e.name == "title" || e.name == "project") {
    // Text of one line, as long as a title block holds.
    if (hasControl(e.value) || e.value.size() > report::MAX_TITLE) {
      why = "option '--" + e.name + "' wants one line of at most " + std::to_string(report::MAX_TITLE) +
            " bytes without control characters";
      return false;
    }
    (e.name == "title" ? opt.reportTitle : opt.reportProject) = e.value;
  } else if (e.name == "y") {
    r.y = e.value;
  } else if (e.name == "jobs") {
    int n = 0;
    std::string reason;
    // parseInteger with the range 1 to MAXJOBS; a value outside it is refused here, not clamped.
    if (!parseInteger(e.value, n, reason) || n < 1 || n > static_cast<int>(MAXJOBS)) {
      why = "option '--jobs': '" + printable(e.value) + "' is not a number of threads from 1 to " +
            std::to_string(MAXJOBS);
      return false;
    }
    r.jobs = static_cast<unsigned>(n);
  } else if (e.name == "curve") {
    if (e.value.empty() || hasControl(e.value)) {
      why = "option '--curve' needs a file name without control characters";
      return false;
    }
    r.curve_file = e.value;
  } else if (e.name == "spray") {
    // Stored as written: the request's check reads the form and its two numbers.
    r.spray = e.value; // the library reads the form and its two numbers in the request's check
  } else {
    // Every option name besides inputs has its own branch above, so only inputs, already under
    // their keys, reach here; readValue applies each input's physical range.
    try {
      r.inputs.push_back({e.name, readValue(e.name, e.value)});
    } catch (const InputError &x) {
      why = "option '--" + e.name + "': " + x.what();
      return false;
    }
  }
  return true;
}

/// The option a part of the request is given by.
std::string optionOf(RequestPart part) {
  // Parts with no case here, such as tolerance, give an empty name, which is why reason() names
  // --tolerance itself.
  switch (part) {
  case RequestPart::sensitivity:
    return "--sensitivity";
  case RequestPart::uncertain:
    return "--uncertain";
  case RequestPart::vary:
    return "--vary";
  case RequestPart::cases:
    return "--cases";
  case RequestPart::solve:
    return "--solve";
  case RequestPart::seed:
    return "--seed";
  case RequestPart::samples:
    return "--samples";
  case RequestPart::keep_samples:
    return "--samples-out";
  case RequestPart::fit:
    return "--fit";
  case RequestPart::measured:
    return "--measured";
  case RequestPart::parity_band:
    return "--parity-band";
  case RequestPart::map:
    return "--map";
  case RequestPart::steady:
    return "--steady";
  case RequestPart::where:
    return "--where";
  case RequestPart::time:
    return "--time";
  case RequestPart::residuals:
    return "--residuals-against";
  case RequestPart::confidence:
    return "--confidence";
  case RequestPart::uncertain_from:
    return "--uncertain-from";
  case RequestPart::fit_out:
    return "--fit-out";
  case RequestPart::target:
    return "--target";
  default:
    return "";
  }
}

/// A part of a plant log: the map, the time, a steady rule, a condition, the residuals' chart.
bool ofLog(RequestPart part) {
  // These parts belong to a plant log and get their own wording in reason(), checked before all
  // other parts.
  return part == RequestPart::map || part == RequestPart::steady || part == RequestPart::where ||
         part == RequestPart::time || part == RequestPart::residuals;
}

} // namespace

// Rewords a RequestError in the terms of the command line. Parts of a plant log are worded first,
// then the options of prices and an optimum, then the rule of the error with its parts; anything
// not matched falls back to the library's own text.
std::string reason(const RequestError &e, const Options &opt) {
  using Part = RequestPart;
  const std::string &k = e.input();
  // The prefix of reasons about the cases file, its name made printable.
  const std::string file = printableName(opt.casesFile) + ": ";
  const Part part = e.part(), other = e.other();
  if (ofLog(part)) {
    switch (e.rule()) {
    case RequestRule::unknown:
      // For --map the unknown name is the input; for the others it is the column, quantity or
      // input the option names.
      return "option '" + optionOf(part) + "': no " + (part == Part::map ? "input" : "quantity or input") +
             " is called '" + printable(part == Part::map ? k : e.name()) + "' (see --help)";
    case RequestRule::both:
      // The clash of a mapped input is with a fitted one or with one given as an option.
      return k + " is both mapped (--map " + k + "=...) and " +
             (other == Part::fit ? "fitted (--fit " + k + "=...)" : "given (--" + k + ")");
    case RequestRule::needs:
      return "option '" + optionOf(part) + "' needs " +
             (other == Part::cases      ? "--cases FILE"
              : other == Part::measured ? "--measured QUANTITY=COLUMN: it keeps rows for the fit"
              : other == Part::time     ? "--time COLUMN for a window in time"
              : other == Part::fit      ? "--fit: the residuals are a fit's"
                                        : "--plot: it draws the residuals");
    case RequestRule::no_column:
    case RequestRule::ambiguous:
      // The library's text already names the column; the option is added in parentheses.
      return file + e.what() + " (" + optionOf(part) + ")";
    case RequestRule::refused: // of the file's columns where it names one
      // A refused --map that names a column is a fault of the file and gets its name; otherwise
      // the option is named.
      return (part == Part::map && !e.name().empty() ? file : "option '" + optionOf(part) + "': ") + e.what();
    default:
      return "option '" + optionOf(part) + "': " + e.what();
    }
  }
  // Prices and an optimum: the option, then the library's reason.
  const struct {
    Part part;
    const char *option;
  } optimumOptions[] = {{Part::price, "--price"},
                        {Part::currency, "--currency"},
                        {Part::objective, "--minimize"},
                        {Part::free, "--free"},
                        {Part::limit, "--limit"}};
  // part is tried before other: a refused optimum option names itself. other counts only when it
  // is the objective, so a clash with it names --minimize, or --maximize when the request's
  // objective maximizes.
  for (const Part named :
       {part, other}) // the option of the part refused, else of the optimum it clashes with
    for (const auto &o : optimumOptions)
      if (named == o.part && (named == part || named == Part::objective))
        return "option '" +
               std::string(named == Part::objective && opt.request.objective &&
                                   opt.request.objective->maximize
                               ? "--maximize"
                               : o.option) +
               "': " + e.what();
  switch (e.rule()) {
  case RequestRule::refused:
    // A refused cases file is named by its file name, not by an option.
    if (part == Part::cases)
      return file + e.what();
    if (part == Part::confidence || part == Part::uncertain_from)
      return "option '" + optionOf(part) + "': " + e.what();
    // tolerance is spelt out because optionOf() has no case for it.
    if (part == Part::solve || part == Part::fit || part == Part::tolerance || part == Part::parity_band)
      return "option '" + (part == Part::tolerance ? std::string("--tolerance") : optionOf(part)) +
             "': " + e.what();
    break;
  case RequestRule::unknown:
    if (part == Part::y)
      return "option '--y': no quantity or input is called '" + printable(e.name()) + "' (see --help)";
    break;
  case RequestRule::both:
    // The same clash as take() reports, worded the same whether the library or the loader finds
    // it.
    if (part == Part::cases)
      return file + k + " is both a column of the file and " +
             (other == Part::fit ? "fitted (--fit " + k + "=...)" : "given (--" + k + ")");
    // A clash with --uncertain or --uncertain-from is worded from the other side: solved for, or
    // drawn from the fit file twice.
    if (other == Part::uncertain || other == Part::uncertain_from)
      return k + " is both " +
             (other == Part::uncertain ? "uncertain (--uncertain " : "drawn from the fit file (") +
             (other == Part::uncertain ? k + "=...)" : std::string("--uncertain-from)")) + " and " +
             (part == Part::solve ? "solved for (--solve " + k + "=...)"
                                  : "drawn from the fit file (--uncertain-from)");
    if (part == Part::uncertain_from)
      return k + " is both fixed (--" + k + ") and drawn from the fit file (--uncertain-from)";
    // A fixed input (given as --KEY) that is also varied, solved for, fitted or uncertain.
    if (part == Part::vary || part == Part::solve || part == Part::fit || part == Part::uncertain)
      return k + " is both fixed (--" + k + ") and " +
             (part == Part::vary    ? "varied"
              : part == Part::solve ? "solved for"
              : part == Part::fit   ? "fitted"
                                    : "uncertain") +
             " (" + optionOf(part) + " " + k + "=...)";
    break;
  case RequestRule::twice:
    if (part == Part::vary)
      return "option '--vary': " + k + " is varied twice";
    if (part == Part::fit)
      return "option '--fit': " + k + " is fitted twice";
    break;
  case RequestRule::too_many:
    // too_many is given only for fitted or varied inputs; every other part reads as varying.
    return part == Part::fit ? "at most two inputs can be fitted" : "at most two inputs can vary";
  case RequestRule::needs:
    if (part == Part::cases && other == Part::input)
      return file + e.what();
    if (part == Part::confidence && other == Part::solve)
      return "option '--confidence' needs --solve INPUT=LOW:HIGH, the input found for the confidence";
    if (part == Part::confidence && other == Part::target)
      return "option '--confidence' needs --target QUANTITY<=VALUE or QUANTITY>=VALUE";
    if (part == Part::fit_out)
      return "option '--fit-out' needs --fit INPUT=LOW:HIGH: the fit file is written by a calibration";
    // An input that needs the hygroscopic curve: varying it, or giving it as an option.
    if (other == Part::curve)
      return (part == Part::vary ? "varying " + k : "option '--" + k + "'") +
             " needs --curve (the hygroscopic case)";
    if (other == Part::uncertain)
      return "option '" + optionOf(part) + "' needs --uncertain";
    if (other == Part::target)
      return "option '--solve' (or '--tolerance') needs --target QUANTITY=VALUE";
    if (part == Part::target)
      return "option '--target' needs --solve INPUT=LOW:HIGH";
    if (other == Part::cases)
      return "option '" + optionOf(part) + "' needs --cases FILE, the rows with the measured values";
    if (part == Part::fit)
      return "option '--fit' needs --measured QUANTITY=COLUMN, the quantity to fit and its column";
    if (part == Part::parity_band)
      return "option '--parity-band' sets the band of the parity chart: it needs --measured QUANTITY=COLUMN";
    if (part == Part::chart && other == Part::measured)
      return "option '--plot' with --cases draws measured against predicted: it needs --measured "
             "QUANTITY=COLUMN";
    if (part == Part::chart)
      return "option '--plot' needs at least one --vary axis to draw (or --cases with --measured, "
             "--sensitivity, or --uncertain)";
    break;
  case RequestRule::not_with:
    // The library's text names the input and how it is given, so it stands alone.
    if (part == Part::spray) // the library's words: the input and how it is given name it
      return e.what();
    if (other == Part::confidence)
      return "option '" + std::string(part == Part::y ? "--y" : "--samples-out") +
             "' cannot go with --confidence: " + e.what();
    // --sensitivity and --uncertain refused together, whichever side the library reports.
    if (part == Part::sensitivity)
      return "--sensitivity and --uncertain cannot go together: run one, then the other";
    if (other == Part::sensitivity || other == Part::uncertain) {
      // The tornado and the samples are computed at one point, so an axis or a cases file cannot
      // go with them.
      if (part == Part::vary || part == Part::cases)
        return optionOf(part) + " cannot go with " + optionOf(other) +
               ": the tornado and the samples are of one point";
      if (part == Part::solve)
        return "--solve cannot go with " + optionOf(other);
      if (other == Part::sensitivity)
        return "--target cannot go with --sensitivity (with --uncertain it asks the probability of reaching "
               "it)";
      return "option '--tolerance' goes only with --target and --solve";
    }
    if (part == Part::cases)
      return "option '--cases' takes the operating points from the file; it cannot be combined with --vary";
    if (part == Part::fit)
      return "option '--fit' cannot be combined with --target";
    if (part == Part::y)
      return "option '--y' chooses what the chart of --vary axes draws; with --cases the chart is the parity "
             "chart of --measured";
    break;
  case RequestRule::not_quantity:
    return "option '--y': " + k + " is an input; " +
           (other == Part::sensitivity ? "the tornado shows" : "the samples' chart draws") + " a quantity";
  case RequestRule::alone:
    // The alone rule names the form that was given: plant when its flag is set, all otherwise.
    if (opt.request.sensitivity_plant)
      return "'--sensitivity plant' goes alone: it varies every input a plant varies";
    return "'--sensitivity all' goes alone: it varies every real input";
  case RequestRule::no_column:
    return file + "no column is called '" + printable(e.name()) + "' (--measured)";
  case RequestRule::column_input:
    return file + "the measured column '" + printable(e.name()) + "' is an input";
  case RequestRule::ambiguous:
    return file + e.what();
  case RequestRule::direction:
    return "option '--target': " + std::string(e.what());
  }
  // Rules and parts not matched above keep the library's words.
  return e.what();
}

std::string inputKey(std::string_view name) {
  // An exact key is returned as given; otherwise '-' becomes '_' and the result is kept only if it
  // is a key. Example: "o2-ref" gives "o2_ref" when that is an input, and an unknown name gives
  // "".
  if (findInput(name) != nullptr)
    return std::string(name);
  std::string key(name);
  std::replace(key.begin(), key.end(), '-', '_');
  return findInput(key) != nullptr ? key : std::string();
}

namespace {

/// The entries of the command line, and the study file --inputs names. Help, Version, or Error
/// with a reason.
Action commandLine(const std::vector<std::string> &args, std::vector<Entry> &line, std::string &studyFile,
                   std::string &why) {
  // Names given once are remembered by key, so "--o2-ref" and "--o2_ref" together count as given
  // twice.
  std::set<std::string> given; // options given once each
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // Arguments are checked in order: "--bogus -h" ends at the unknown option, while "--title -h"
    // takes "-h" as the title's value and never sees help.
    if (arg == "-h" || arg == "--help")
      return Action::Help;
    if (arg == "--version")
      return Action::Version;
    // Anything not starting with "--" is refused: "-x" as an unknown option, and "foo" or "--" as
    // an unexpected argument.
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      why = arg.size() > 1 && arg[0] == '-' && arg != "--"
                ? "unknown option '" + printable(arg) + "' (see --help)"
                : "unexpected argument '" + printable(arg) + "' (every input is an option; see --help)";
      return Action::Error;
    }
    const size_t eq = arg.find('=');
    // The name is what lies between "--" and the first '=': "--tgin=150" and "--tgin 150" both
    // give "tgin".
    const std::string written = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    if (inputKey(written).empty() && !isOtherOption(written)) {
      why = "unknown option '--" + printable(written) + "' (see --help)";
      return Action::Error;
    }
    const std::string name = entryName(written);
    std::string value;
    if (isFlagOption(name)) {
      if (eq != std::string::npos) {
        why = "option '--" + name + "' takes no value";
        return Action::Error;
      }
      // A flag's value is "yes", the same text a study file gives, so apply() reads both alike.
      value = "yes";
    } else if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even if it starts with "--": "--y --plot" sets y
      // to "--plot".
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
    // --inputs names the study file and is never an entry of its own.
    if (name == "inputs")
      studyFile = value;
    else
      line.push_back({name, value, ""});
  }
  return Action::Sweep;
}

/// The entries of the study file, if any, then the command line's, which replace the file's (every
/// --vary of the command line all of the file's). False with a reason.
bool withStudyFile(const std::string &studyFile, const std::vector<Entry> &line, std::vector<Entry> &entries,
                   std::string &why) {
  // A file entry is dropped when the command line holds any entry of the same name. For a list
  // option this drops all of the file's: a file with two --vary and a command line with one leaves
  // only the command line's.
  if (!studyFile.empty()) {
    std::vector<Entry> file;
    if (!readStudyFile(studyFile, file, why))
      return false;
    std::set<std::string> inFile;
    for (const Entry &e : file) {
      // Only once options are checked for duplicates within the file; list options accumulate.
      if (!isListOption(e.name) && !inFile.insert(e.name).second) {
        why = e.origin + ": '" + e.name + "' is given twice";
        return false;
      }
      if (std::none_of(line.begin(), line.end(), [&](const Entry &l) { return l.name == e.name; }))
        entries.push_back(e);
    }
  }
  // The command line's entries come after the file's, in their given order.
  entries.insert(entries.end(), line.begin(), line.end());
  return true;
}

/// "NAME=VALUES" of --vary, into the request's axes. False with a reason.
bool applyAxis(const Entry &e, Options &opt, std::string &why) {
  // The origin is added here because parseOptions() does not prefix the reasons of axes.
  const std::string at = e.origin.empty() ? "" : e.origin + ": ";
  const size_t eq = e.value.find('=');
  const std::string written = e.value.substr(0, eq);
  // Dashed names are accepted like any input: "o2-ref" becomes "o2_ref".
  const std::string name = inputKey(written).empty() ? written : inputKey(written);
  if (eq == std::string::npos || findInput(name) == nullptr) {
    why = at + (eq == std::string::npos
                    ? "option '--vary' wants NAME=start:stop:count or NAME=v1,v2,...; got '" +
                          printable(e.value) + "'"
                    : "option '--vary': no input is called '" + printable(name) + "' (see --help)");
    return false;
  }
  try {
    // readAxis parses the values after '=': "8:20:13" gives 13 even steps from 8 to 20, and
    // "1.0,1.5,2.0" three listed values.
    opt.request.vary.push_back(readAxis(name, std::string_view(e.value).substr(eq + 1)));
  } catch (const InputError &x) {
    why = at + "option '--vary " + name + "': " + x.what();
    return false;
  }
  return true;
}

/// A chart file name gnuplot can be asked for. False with a reason.
bool chartFile(const std::string &plot, std::string &why) {
  if (hasControl(plot)) {
    why = "option '--plot': the file name '" + printableName(plot) + "' holds a control character";
    return false;
  }
  // formatOf decides the extension; the two other tests refuse a name with nothing before its
  // extension, such as ".svg" or "out/.png", whose character five from the end is '/'.
  if (!chart::formatOf(plot) || plot.size() <= 4 || plot[plot.size() - 5] == '/') {
    why = "option '--plot': the file name '" + printableName(plot) + "' must end in .svg, .png or .pdf";
    return false;
  }
  return true;
}

} // namespace

Action parseOptions(const std::vector<std::string> &args, Options &opt, std::string &why) {
  // Options is reset so that nothing from an earlier call remains.
  opt = Options{};
  std::vector<Entry> line, entries, axes;
  std::string studyFile;
  if (const Action a = commandLine(args, line, studyFile, why); a != Action::Sweep)
    return a;
  if (!withStudyFile(studyFile, line, entries, why))
    return Action::Error;
  for (const Entry &e : entries) {
    if (e.name == "vary") {
      axes.push_back(e); // read once every other option is
    } else if (!apply(e, opt, why)) {
      // The entry's origin leads the reason when it came from the study file.
      why = (e.origin.empty() ? "" : e.origin + ": ") + why;
      return Action::Error;
    }
  }
  for (const Entry &e : axes)
    if (!applyAxis(e, opt, why))
      return Action::Error;
  // The chart file is checked once every entry is read, whichever source gave --plot.
  if (!opt.plot.empty() && !chartFile(opt.plot, why))
    return Action::Error;
  // Every rule between the options is the library's: the request's check.
  try {
    // Run after every entry, axes included, so the rules between options see the whole request.
    opt.request.check();
  } catch (const RequestError &e) {
    why = reason(e, opt);
    return Action::Error;
  }
  if (!opt.report.empty()) {
    // Control characters are refused, and reportFormatOf must know the name's extension.
    if (hasControl(opt.report) || !report::reportFormatOf(opt.report)) {
      why = "option '--report': the file name '" + printableName(opt.report) + "' must end in .html or .pdf";
      return Action::Error;
    }
  }
  // A title or project without a report has nowhere to go; the title is named when both are given.
  if (opt.report.empty() && (!opt.reportTitle.empty() || !opt.reportProject.empty())) {
    why = std::string("option '--") + (opt.reportTitle.empty() ? "project" : "title") +
          "' names the report: it needs --report FILE";
    return Action::Error;
  }
  return Action::Sweep;
}

std::string usage() {
  // The help text is built at call time from the library's tables, so the lists below follow its
  // inputs, conditions and quantities.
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
    // A row longer than 199 bytes is cut short by snprintf; names shorter than nine characters are
    // padded so that the columns align.
    char line[200];
    std::snprintf(line, sizeof line, "  --%-9s %-9s %s [%s]\n", std::string(name).c_str(),
                  std::string(unit).c_str(), std::string(meaning).c_str(), std::string(fallback).c_str());
    u += line;
  };
  for (const InputInfo &i : inputs()) {
    std::string option(i.key); // o2_ref is written --o2-ref (either form is taken)
    std::replace(option.begin(), option.end(), '_', '-');
    row(option, i.unit, i.meaning, i.default_text);
    // The two options that are not inputs are listed beside the inputs they go with: --curve after
    // hevap, --spray after spray_sigma.
    if (i.key == "hevap")
      row("curve", "FILE", "desorption-curve file of the hygroscopic additive", "none: non-hygroscopic");
    if (i.key == "spray_sigma")
      row("spray", "FORM", "rosin-rammler:D63:N or log-normal:D50:SIGMA: the two numbers of a spray", "none");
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
    // Each input's physical and usual range, as the input's range objects write them in its unit.
    std::snprintf(line, sizeof line, "  --%-9s physical: %s; usual: %s\n", std::string(i.key).c_str(),
                  i.hard.text(i.unit).c_str(), i.usual.text(i.unit).c_str());
    u += line;
  }
  u += "\nVariation typical of an operating plant, either side of the value (--sensitivity plant):\n";
  for (const InputInfo &i : inputs()) {
    // Only inputs with a positive plant variation are listed under --sensitivity plant.
    if (i.plant_variation <= 0.0f)
      continue;
    // A relative variation is shown in percent, so 0.3 reads "30 %"; an absolute one gets its unit
    // unless the unit is "-".
    const std::string amount = i.plant_relative ? shortestDecimal(100.0f * i.plant_variation, true) + " %"
                                                : shortestDecimal(i.plant_variation, true) +
                                                      (i.unit == "-" ? "" : " " + std::string(i.unit));
    // Keys shorter than nine characters are padded to nine: "sr" gets seven blanks.
    u += "  --" + std::string(i.key) + std::string(i.key.size() < 9 ? 9 - i.key.size() : 0, ' ') + " -+" +
         amount + "\n      " + std::string(i.plant_source) + "\n";
  }
  u += R"(
Study:
  --vary NAME=START:STOP:COUNT   COUNT values from START to STOP, evenly spaced
  --vary NAME=V1,V2,...          the values listed
      One or two axes; the first varies fastest. Any input above can vary.
  --inputs FILE                  a study file: one 'name = value' per line, the names of the
                                 options (vary, curve, plot, y, jobs, target, solve, tolerance,
                                 cases, fit, fit-out, measured, parity-band, sensitivity,
                                 uncertain, uncertain-from, seed, samples, samples-out, confidence,
                                 map, map-file, steady, where, time, residuals-against, price,
                                 currency, minimize, maximize, free, limit, decimal-comma = yes
                                 too), '#' comments; an option on the command line replaces the
                                 file's
  --plot FILE.svg|.png|.pdf      draw --y against the first axis, one curve per value of the
                                 second, through gnuplot; points that are not ok are hollow
  --y NAME                       what the chart draws: a column below [so2_removal, or the
                                 input solved for]
  --report FILE.html|.pdf        the calculation report for A4: title block, the inputs and
                                 where each came from, the point's results by step with their
                                 warnings, the study's chart, design target, calibration,
                                 tornado or Monte Carlo samples; .pdf is printed by headless
                                 Chromium, where it is installed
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

Guarantees (a design target met with a stated confidence over uncertain inputs):
  --target QUANTITY<=VALUE       the limit and its direction, e.g. so2_out_ref<=400 (>= for a
                                 quantity to keep above: so2_removal>=90)
  --solve INPUT=LOW:HIGH         the input found, e.g. sr=0.5:6
  --confidence C                 the probability the limit is met with, above 0 and below 1
      With --uncertain or --uncertain-from (and --samples, --seed), at every point of the
      --vary axes: the value of INPUT at which the share of the samples meeting the limit reaches
      C. Every value tried sees the same draws, so the probability is a step function of INPUT;
      the bracket is sampled at 16 even steps from the end that does not reach C and the step
      where it is first reached is halved 12 times. A row is the point at the value found, the
      uncertain inputs at their means, then target, confidence, probability, probability_low95
      and probability_high95 (Wilson score), search_from (low or high), nominal_INPUT (the
      plain design target at the nominal inputs) and margin_INPUT (the value found less it); the
      state confidence_unreachable where no value reaches C (the highest probability sampled).
      --plot draws the value found and the nominal one against the first axis.

Plant data:
  --cases FILE.csv               one operating point per row of a CSV file with a header (',', ';'
                                 or tab separated, quoted fields, a byte-order mark, CRLF or CR
                                 as a spreadsheet writes them; at most 1000000 rows, 65536 bytes a
                                 line, 384 MiB of memory). A column named as an input in any case
                                 (tgin, TGIN or 'tgin [C]') gives it per row, an empty field
                                 leaving it not given; every other column is carried into the row,
                                 first (one line names those that look like an input). A unit in
                                 brackets is converted to the input's: C, °C, degC, K, °F; vol-%,
                                 %, ppm, vol-ppm, ppmv; kPa, mbar, bar; micro m, µm, um, mm; ...
                                 and SO2 as 'mg/Nm3 dry' or 'mg/Nm3 wet' (with h2o, a column or
                                 given); a unit that cannot be is refused with those it takes.
                                 A row whose value an input cannot take is written with the state
                                 bad_input and named on stderr (FILE:LINE, column, why); exit
                                 status 1 then, after all rows
  --map INPUT=COLUMN             the column that gives INPUT, by its header (a historian's tag:
                                 tgin=FGD_TI101.PV), perhaps with a unit in brackets for a
                                 header that has none; repeat for more inputs
  --map-file FILE                the same, one 'INPUT = COLUMN' a line, '#' comments (at most
                                 10000 lines of 4096 characters)
  --measured QUANTITY=COLUMN     the column of the file that holds a measured quantity: each row
                                 gets measured_QUANTITY and residual (measured - predicted) last
  --fit INPUT=LOW:HIGH           calibrate INPUT within LOW to HIGH to the measured column (least
                                 squares over the rows that are ok, or only flagged unusual, and
                                 measured); twice for two inputs. The summary (values, approximate
                                 95 % confidence intervals within each input's range, their
                                 correlation, RMS, largest and mean residual with its interval, a
                                 bias line where that excludes 0, rows used and left out,
                                 fit_at_bound) goes to stderr; the rows are computed at the values.
                                 An input that changes no residual, a fit that does not converge,
                                 a measured value above 1e9 in size: refused, nothing fitted
  --fit-out FILE                 with --fit: the calibration as a JSON fit file (the inputs fitted,
                                 values, standard errors, covariance, transforms, rows used, RMS,
                                 the inputs given), for --uncertain-from
  --plot FILE.svg|.png|.pdf      with --measured: measured against predicted, the 1:1 line and a
                                 band of +-B around it, rows not ok left out and counted; with
                                 --fit also the residuals against the time (or the row),
                                 FILE-residuals.svg
  --parity-band B                the band's half width in the measured quantity's unit
                                 (percentage points for so2_removal); 0: none [2]
  --residuals-against NAME       with --fit and --plot: the residuals against an input or quantity
                                 too, FILE-residuals-NAME.svg
  --steady COLUMN:WINDOW:TOL     keep for the fit only rows where COLUMN (a header, or an input's
                                 key) changed by less than TOL over WINDOW: a number of rows (the
                                 row and those before it) or a duration with --time (30min, 2h);
                                 repeat for more columns
  --where COLUMN=VALUE           keep for the fit only rows whose COLUMN holds VALUE (an analyser's
                                 status: status=OK), or COLUMN!=VALUE, or <, <=, >, >= a number.
                                 Rows left out are written all the same, left_out saying why, and
                                 counted in the summary
  --time COLUMN                  the rows' date and time (2026-03-02 14:30, 02.03.2026 14:30)
  --decimal-comma                every CSV written with ';' between fields and a decimal comma
                                 (1,5), as a spreadsheet reads it where the comma is the decimal
                                 sign; carried fields as the file held them

Costs and the least-cost point (with --flow):
  --price ITEM=VALUE             the price of a flow of the plant balance: lime (per t of fresh
                                 dry absorbent), water (per m3 of slurry water), product (its
                                 disposal, per t) or recirculation (its handling, per t of
                                 powder); repeat for each. A flow not priced costs nothing
  --currency NAME                the currency of the prices, e.g. EUR (none is assumed); the
                                 columns cost_per_hour and cost_per_t_so2 are in it
  --minimize QUANTITY            the quantity made least (or --maximize: most) over the free
                                 inputs, e.g. cost_per_hour
  --free INPUT=LOW:HIGH          an input the optimum chooses within LOW to HIGH; repeat
  --limit QUANTITY<=VALUE        a limit every point must meet (>= to keep a quantity above a
                                 value), e.g. so2_out_ref<=400; repeat for several
      Writes the row of the point found (NLopt's COBYLA from five starts), then status (optimal,
      or infeasible: no point within the bounds meets every limit; exit status 1 and a line per
      limit not met with the best value reached), objective, on_bound (the free inputs on a
      bound), binding (the limits that bind), best_reached, marginal (the change of the
      objective per unit of the first limit, from the optima at that limit -+1 %) and
      evaluations.

How sure is the answer (at one point: the inputs above, no --vary):
  --sensitivity INPUT=LOW:HIGH   the tornado: the point at the input's LOW and at its HIGH, every
  --sensitivity INPUT            other input fixed; without bounds 10 % either side of its value;
  --sensitivity all              all: every real input with a value other than 0 (not meth, nsub).
  --sensitivity plant            every input over the variation typical of an operating plant,
                                 either side of its value (tgout 2 C, sr 0.05, b 0.05, the rate
                                 constant 30 %, ...: the inputs' table below and its sources)
      Writes a row per input, the largest effect on --y first: the input, its meaning and unit,
      its base, low and high values, the quantity at low, base and high, the change (high minus
      low), the derivative at the base, the elasticity (% change of the quantity per % change of
      the input, at the base) and the states at low and high. --plot draws the tornado.
  --uncertain INPUT=DIST         the input drawn at random, DIST one of normal:MEAN:SD,
                                 uniform:LOW:HIGH, triangular:LOW:MODE:HIGH, lognormal:MEAN:SD
                                 (the input's own mean and SD); repeat for more inputs
  --uncertain-from FILE          the inputs of a fit file (--fit-out) drawn together: normal with
                                 the fit's covariance, in log space for an input that must be
                                 positive (the rate constant); a draw outside an input's physical
                                 range makes its sample not ok (bad_input)
  --samples N                    samples drawn [1000], at most 1000000
  --seed S                       the seed, a whole number [1]; the same seed gives the same
                                 numbers for any --jobs
  --samples-out FILE             the samples as CSV rows, the columns of a study
  --target QUANTITY<=VALUE       with --uncertain: the probability of meeting at most VALUE;
  --target QUANTITY>=VALUE       of at least VALUE; QUANTITY=VALUE is at least VALUE for a
                                 quantity better higher (removal, conversion) or neither, and
                                 refused for one better lower (emissions, feeds): say which
      Writes a row per uncertain input and per quantity: name, unit, the samples that are ok and
      those that are not (bad_input: a value drawn that the input cannot take), the ok
      ones with an input outside its usual range (they count), then over the ok samples the mean,
      the standard deviation and the 5, 50 and 95 % quantiles;
      with --target on the quantity's row the value, the direction (<= or >=), the probability of
      meeting it (a sample that is not ok does not) and its 95 % interval (Wilson score). --plot draws the histogram of --y with its cumulative curve and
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
  // One line per condition a state can name, from the library's table.
  for (const ConditionInfo &c : conditions()) {
    char line[200];
    std::snprintf(line, sizeof line, "    %-26s %s\n", std::string(c.name).c_str(),
                  std::string(c.meaning).c_str());
    u += line;
  }
  for (const QuantityInfo &q : quantities()) {
    char line[200];
    // Each quantity with its unit in brackets, "-" where the unit is empty.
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
failed, a row of --cases was refused, the rows cannot be fitted or no point meets the limits of
an optimum; 2 a bad command line, study file or input.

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
