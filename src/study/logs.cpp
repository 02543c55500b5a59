// Plant logs as they come: the map of tags, steady rules, conditions on rows and times read from
// their text, their rules within a request, and the rows they keep.
#include "study/logs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <sys/stat.h>

#include "kalvo/kalvo.h"
#include "text/format.h"
#include "text/freeform.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

using Rule = RequestRule;
using Part = RequestPart;

// Drops blanks and tabs at both ends. Blank-only text gives an empty view.
std::string_view trimmed(std::string_view t) {
  const size_t a = t.find_first_not_of(" \t");
  if (a == std::string_view::npos)
    return {};
  return t.substr(a, t.find_last_not_of(" \t") - a + 1);
}

// ASCII only, with no locale, so the result is the same on every platform.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// 'TEXT', as a reason quotes outside text meant as text.
std::string quoted(std::string_view text) {
  // The text is first made printable and then wrapped in single quotes.
  std::string q = printableText(text); // built in place: GCC 12 warns wrongly of "'" + text
  q.insert(q.begin(), '\'');
  q += '\'';
  return q;
}

/// The text of an operator of a condition.
const char *opText(RowCondition::Op op) {
  switch (op) {
  case RowCondition::Op::equal:
    return "=";
  case RowCondition::Op::not_equal:
    return "!=";
  case RowCondition::Op::less:
    return "<";
  case RowCondition::Op::less_equal:
    return "<=";
  case RowCondition::Op::greater:
    return ">";
  case RowCondition::Op::greater_equal:
    return ">=";
  }
  // Reached only by a value outside the enumerators.
  return "=";
}

// Less, less-or-equal, greater and greater-or-equal compare numbers; equal and not-equal may
// compare text.
bool ordered(RowCondition::Op op) {
  return op != RowCondition::Op::equal && op != RowCondition::Op::not_equal;
}

/// A duration in words: "3 h", "30 min", "90 s".
std::string durationText(double seconds) {
  const auto in = [&](double unit, const char *name) {
    return shortest(static_cast<float>(seconds / unit)) + " " + name;
  };
  // The largest unit that divides the duration exactly is used. Examples: 7200 gives "2 h"; 5400
  // gives "90 min", since 5400 mod 3600 is 1800; 1.5 gives "1.5 s".
  if (std::fmod(seconds, 86400.0) == 0)
    return in(86400.0, "d");
  if (std::fmod(seconds, 3600.0) == 0)
    return in(3600.0, "h");
  if (std::fmod(seconds, 60.0) == 0)
    return in(60.0, "min");
  return in(1.0, "s");
}

/// The days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at the end of it. It is then split into
  // 400-year eras of 146097 days, and 719468 is the count of the epoch itself. For the epoch: y =
  // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool leap(long long y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

/// Reads `n` digits at `at` into `v`.
bool digits(std::string_view t, size_t &at, size_t n, unsigned &v) {
  // Takes exactly n digits. On failure `at` is left unchanged, while `v` may hold partial digits.
  if (at + n > t.size())
    return false;
  v = 0;
  for (size_t k = 0; k < n; ++k) {
    const char c = t[at + k];
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  at += n;
  return true;
}

} // namespace

ColumnMapping readColumnMapping(std::string_view text) {
  // The text is split at the first '=', so a column name may itself hold '='.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos)
    throw InputError("a mapping is INPUT=COLUMN, e.g. tgin=FGD_TI101.PV; got " + quoted(text));
  ColumnMapping m;
  m.input = std::string(trimmed(text.substr(0, eq)));
  // The input name is lowered and '-' becomes '_', so "T-GIN" reads as "t_gin". The column name
  // keeps its case.
  std::transform(m.input.begin(), m.input.end(), m.input.begin(),
                 [](char c) { return c == '-' ? '_' : lower(c); });
  m.column = std::string(trimmed(text.substr(eq + 1)));
  if (m.input.empty() || m.column.empty())
    throw InputError("a mapping is INPUT=COLUMN, both named, e.g. tgin=FGD_TI101.PV; got " + quoted(text));
  return m;
}

std::vector<ColumnMapping> readColumnMap(const std::string &file) {
  struct stat st {};
  // A directory is refused with EISDIR before any open, since opening a directory as a stream does
  // not fail the same way on every system.
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw FileError("cannot read the map file '" + printableName(file) + "': " + std::strerror(EISDIR),
                    EISDIR);
  // errno is cleared, so only the open's own error code is reported.
  errno = 0;
  std::ifstream in(file, std::ios::in | std::ios::binary);
  if (!in) {
    const int code = errno;
    throw FileError("cannot read the map file '" + printableName(file) +
                        "': " + (code != 0 ? std::strerror(code) : "it cannot be opened"),
                    code);
  }
  std::vector<ColumnMapping> map;
  std::string line;
  bool tooLong = false;
  size_t number = 1;
  // `number` counts every line read, including blank and comment lines, so the places in messages
  // match the file.
  for (; readLine(in, line, max_map_line, tooLong); ++number) {
    const std::string where = printableName(file) + ":" + std::to_string(number) + ": ";
    // The error is raised on the first line past the limit.
    if (number > max_map_lines)
      throw InputError("the map file '" + printableName(file) + "' holds more than " +
                       std::to_string(max_map_lines) + " lines");
    std::string_view text = line;
    // A byte-order mark is removed only from the first line.
    if (number == 1 && text.starts_with("\xEF\xBB\xBF")) // a byte-order mark
      text.remove_prefix(3);
    // '#' begins a comment first on a line or after a blank; a tag may hold one ("FGD#1.PV").
    for (size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1))
      if (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t') {
        text = text.substr(0, at);
        break;
      }
    if (trimmed(text).empty())
      continue;
    try {
      map.push_back(readColumnMapping(text));
    } catch (const InputError &e) {
      throw InputError(where + e.what());
    }
  }
  // readLine stops at the overlong line, so `number` is that line's place in the file.
  if (tooLong)
    throw InputError("the map file '" + printableName(file) + "' holds a line longer than " +
                     std::to_string(max_map_line) + " characters (line " + std::to_string(number) + ")");
  if (in.bad())
    throw FileError("cannot read the map file '" + printableName(file) + "': a read failed", EIO);
  return map;
}

SteadyRule readSteadyRule(std::string_view text) {
  const std::string form = "; a steady rule is COLUMN:WINDOW:TOLERANCE, e.g. tgin:3:2 or tgin:30min:2";
  // The text is split at its last two colons, so a column name may hold colons: "a:b:3:2" gives
  // column "a:b", window 3 and tolerance 2. The check on `b == 0` keeps `b - 1` from wrapping.
  const size_t b = text.rfind(':');
  const size_t a = b == std::string_view::npos || b == 0 ? std::string_view::npos : text.rfind(':', b - 1);
  if (a == std::string_view::npos)
    throw InputError(quoted(text) + " is no steady rule" + form);
  SteadyRule r;
  r.text = std::string(trimmed(text));
  r.column = std::string(trimmed(text.substr(0, a)));
  if (r.column.empty())
    throw InputError(quoted(text) + " names no column" + form);
  // The window: a whole number of rows, or a duration with its unit.
  const std::string_view window = trimmed(text.substr(a + 1, b - a - 1));
  size_t end = 0;
  // Leading digits and dots form the number, and the rest is the unit: "30min" gives 30 and "min";
  // "1.5 h" gives 1.5 and "h".
  while (end < window.size() && ((window[end] >= '0' && window[end] <= '9') || window[end] == '.'))
    ++end;
  const std::string_view number = window.substr(0, end), unit = trimmed(window.substr(end));
  float count = 0;
  std::string why;
  if (number.empty() || !parseReal(number, count, why) || !std::isfinite(count) || count <= 0)
    throw InputError(quoted(window) + " is no window: a number of rows, or a duration such as 30min" + form);
  if (unit.empty()) {
    // A window counted in rows must be a whole number from 2 to 1e7.
    if (std::trunc(count) != count || count < 2 || count > 1.0e7f)
      throw InputError("a window of " + quoted(window) +
                       " rows: it takes a whole number from 2 (the row and one before it)" + form);
    r.rows = static_cast<size_t>(count);
  } else {
    double scale = 0;
    if (unit == "s")
      scale = 1;
    else if (unit == "min")
      scale = 60;
    else if (unit == "h")
      scale = 3600;
    else if (unit == "d")
      scale = 86400;
    else
      throw InputError("the window " + quoted(window) + " has no unit of time: s, min, h or d" + form);
    // `rows` stays 0 for a window in time; checkLogParts and steadyRows tell the two kinds of
    // window apart by that.
    r.seconds = static_cast<double>(count) * scale;
  }
  const std::string_view tolerance = trimmed(text.substr(b + 1));
  if (!parseReal(tolerance, r.tolerance, why) || !std::isfinite(r.tolerance) || !(r.tolerance > 0))
    throw InputError("the tolerance " + quoted(tolerance) + " must be a number above 0" + form);
  return r;
}

RowCondition readRowCondition(std::string_view text) {
  // The first operator character splits the text, so a column name cannot hold '!', '<', '>' or
  // '='.
  const size_t at = text.find_first_of("!<>=");
  RowCondition c;
  c.text = std::string(trimmed(text));
  if (at == std::string_view::npos)
    throw InputError(quoted(text) + " is no condition: COLUMN=VALUE, COLUMN!=VALUE, or an order <, <=, >, >= "
                                    "with a number, e.g. status=OK");
  size_t length = 1;
  const char first = text[at];
  const bool withEqual = at + 1 < text.size() && text[at + 1] == '=';
  switch (first) {
  case '!':
    if (!withEqual)
      throw InputError(quoted(text) + " is no condition: '!' goes in '!='");
    c.op = RowCondition::Op::not_equal;
    length = 2;
    break;
  case '<':
    c.op = withEqual ? RowCondition::Op::less_equal : RowCondition::Op::less;
    length = withEqual ? 2 : 1;
    break;
  case '>':
    c.op = withEqual ? RowCondition::Op::greater_equal : RowCondition::Op::greater;
    length = withEqual ? 2 : 1;
    break;
  default:
    c.op = RowCondition::Op::equal;
  }
  c.column = std::string(trimmed(text.substr(0, at)));
  c.value = std::string(trimmed(text.substr(at + length)));
  if (c.column.empty())
    throw InputError(quoted(text) + " names no column: COLUMN=VALUE, e.g. status=OK");
  float v = 0;
  std::string why;
  // Ordered operators need a number when the condition is read. Equal and not-equal accept any
  // text.
  if (ordered(c.op) && !parseReal(c.value, v, why))
    throw InputError(quoted(text) + ": '" + std::string(opText(c.op)) + "' compares numbers, and " +
                     quoted(c.value) + " is none");
  return c;
}

// Accepts DD.MM.YYYY, YYYY-MM-DD or YYYY/MM/DD. These may be followed by a blank or a 'T' and then
// HH:MM, with optional :SS, an optional fraction after '.' or ',', and an optional 'Z'. Offsets
// are refused. On failure `seconds` is left unchanged.
bool readTime(std::string_view text, double &seconds) {
  const std::string_view t = trimmed(text);
  size_t at = 0;
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The dotted form is recognised by dots at places 2 and 5.
  if (t.size() >= 10 && t[2] == '.' && t[5] == '.') { // DD.MM.YYYY
    if (!digits(t, at, 2, d) || t[at++] != '.' || !digits(t, at, 2, mo) || t[at++] != '.' ||
        !digits(t, at, 4, y))
      return false;
  } else { // YYYY-MM-DD or YYYY/MM/DD
    if (!digits(t, at, 4, y) || at >= t.size() || (t[at] != '-' && t[at] != '/'))
      return false;
    const char sep = t[at++];
    // Both separators must be the same character, so "YYYY-MM/DD" is refused.
    if (!digits(t, at, 2, mo) || at >= t.size() || t[at++] != sep || !digits(t, at, 2, d))
      return false;
  }
  static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Day 29 of February is accepted only in a leap year.
  if (mo < 1 || mo > 12 || d < 1 || d > DAYS[mo - 1] + (mo == 2 && leap(y) ? 1u : 0u))
    return false;
  double fraction = 0;
  if (at < t.size()) {
    if (t[at] != ' ' && t[at] != 'T')
      return false;
    // Several blanks may come before the time, and a 'T' may follow them.
    while (at < t.size() && t[at] == ' ')
      ++at;
    if (at < t.size() && t[at] == 'T')
      ++at;
    if (!digits(t, at, 2, h) || at >= t.size() || t[at++] != ':' || !digits(t, at, 2, mi))
      return false;
    if (at < t.size() && t[at] == ':') {
      ++at;
      if (!digits(t, at, 2, s))
        return false;
      if (at < t.size() && (t[at] == '.' || t[at] == ',')) {
        double scale = 0.1;
        ++at;
        if (at >= t.size() || t[at] < '0' || t[at] > '9')
          return false;
        // Each further digit of the fraction counts a tenth as much as the one before it.
        for (; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, scale /= 10)
          fraction += (t[at] - '0') * scale;
      }
    }
    if (at < t.size() && t[at] == 'Z')
      ++at;
    // The whole text must be used up. A second of 60 is allowed and runs into the next minute.
    if (at != t.size() || h > 23 || mi > 59 || s > 60)
      return false;
  }
  // Seconds since the epoch, with no time zone applied.
  seconds = static_cast<double>(daysFromCivil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 + s + fraction;
  return true;
}

void checkLogParts(const StudyRequest &r) {
  // Each mapping must name a known input once, name a column, and not also be given or fitted. A
  // duplicate is reported at its second entry.
  for (size_t i = 0; i < r.column_map.size(); ++i) {
    const ColumnMapping &m = r.column_map[i];
    if (findInput(m.input) == nullptr)
      throw RequestError("no input is called " + quoted(m.input), Rule::unknown, Part::map, Part::none,
                         m.input, m.column);
    for (size_t j = 0; j < i; ++j)
      if (r.column_map[j].input == m.input)
        throw RequestError(m.input + " is mapped twice", Rule::twice, Part::map, Part::none, m.input,
                           m.column);
    if (m.column.empty())
      throw RequestError(m.input + " is mapped to no column", Rule::refused, Part::map, Part::none, m.input);
    if (r.given(m.input))
      throw RequestError(m.input + " is both mapped to a column and given", Rule::both, Part::map,
                         Part::input, m.input, m.column);
    for (const FitInput &f : r.fit)
      if (f.key == m.input)
        throw RequestError(m.input + " is both mapped to a column and fitted", Rule::both, Part::map,
                           Part::fit, m.input, m.column);
  }
  // The parts of a log go with rows of cases; the filters keep rows of a measured quantity.
  struct Given {
    bool given;
    Part part;
    std::string name;
  };
  // Each part carries the column of its first entry, for the error message.
  const Given parts[] = {
      {!r.column_map.empty(), Part::map, r.column_map.empty() ? std::string() : r.column_map[0].column},
      {!r.time_column.empty(), Part::time, r.time_column},
      {!r.steady.empty(), Part::steady, r.steady.empty() ? std::string() : r.steady[0].column},
      {!r.where.empty(), Part::where, r.where.empty() ? std::string() : r.where[0].column},
  };
  static const char *const WHAT[] = {"a map of columns", "a time column", "a steady rule",
                                     "a condition on rows"};
  for (size_t k = 0; k < std::size(parts); ++k) {
    if (!parts[k].given)
      continue;
    // Every log part needs rows of cases. Steady rules and conditions on rows also need the
    // measured quantity, since they keep rows for a fit.
    if (!r.cases)
      throw RequestError(std::string(WHAT[k]) + " needs rows of cases", Rule::needs, parts[k].part,
                         Part::cases, {}, parts[k].name);
    if ((parts[k].part == Part::steady || parts[k].part == Part::where) && !r.measured)
      throw RequestError(std::string(WHAT[k]) + " keeps rows for a fit: it needs the quantity measured",
                         Rule::needs, parts[k].part, Part::measured, {}, parts[k].name);
  }
  for (const SteadyRule &s : r.steady) {
    // A rule needs a window of at least 2 rows or a positive duration. A window in time (rows 0)
    // needs the time column as well.
    if (s.column.empty() || (s.rows < 2 && !(s.seconds > 0)) || !(s.tolerance > 0) ||
        !std::isfinite(s.tolerance))
      throw RequestError(
          "the steady rule " + quoted(s.text) +
              " needs a column, a window of 2 rows or more or a duration, and a tolerance above 0",
          Rule::refused, Part::steady, Part::none, {}, s.column);
    if (s.rows == 0 && r.time_column.empty())
      throw RequestError("the steady rule " + quoted(s.text) +
                             " has a window in time: it needs the time column",
                         Rule::needs, Part::steady, Part::time, {}, s.column);
  }
  for (const RowCondition &c : r.where)
    if (c.column.empty())
      throw RequestError("the condition " + quoted(c.text) + " names no column", Rule::refused, Part::where,
                         Part::none);
  // The residuals are drawn against a known input or quantity, and only when there is both a fit
  // and the chart.
  if (!r.residuals_against.empty()) {
    const std::string &k = r.residuals_against;
    if (findInput(k) == nullptr && findQuantity(k) == nullptr)
      throw RequestError("no quantity or input is called " + quoted(k), Rule::unknown, Part::residuals,
                         Part::none, {}, k);
    if (r.fit.empty())
      throw RequestError("the residuals are drawn for a fit", Rule::needs, Part::residuals, Part::fit, {}, k);
    if (!r.chart)
      throw RequestError("drawing the residuals against " + k + " needs the chart", Rule::needs,
                         Part::residuals, Part::chart, {}, k);
  }
}

// Returns 1 for each row that is steady and 0 for every other row. A row is steady when its window
// is fully covered, holds no missing value, and its largest minus smallest value is below the
// tolerance.
std::vector<char> steadyRows(const SteadyRule &rule, std::span<const float> values,
                             std::span<const double> times) {
  const size_t n = values.size();
  std::vector<char> steady(n, 0);
  // The rows of the windows in order: every row, or those with a time not before the last one's.
  std::vector<size_t> rows;
  rows.reserve(n);
  double last = -std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < n; ++k) {
    if (rule.rows == 0) {
      const double t = k < times.size() ? times[k] : std::numeric_limits<double>::quiet_NaN();
      if (!std::isfinite(t) || t < last)
        continue; // no time, or one before the row above it: not steady, and in no window
      last = t;
    }
    rows.push_back(k);
  }
  // The largest and the smallest over a window whose ends both move forward: indices into `rows`
  // whose values fall (largest) or rise (smallest), the front the extreme of the window.
  std::deque<size_t> high, low;
  size_t start = 0;          // the window's first place in `rows`
  size_t noValue = SIZE_MAX; // the last place in `rows` without a value
  for (size_t p = 0; p < rows.size(); ++p) {
    const float v = values[rows[p]];
    // A missing value empties both deques. Any window that still reaches its place is skipped by
    // the `noValue >= start` test below.
    if (!std::isfinite(v)) {
      noValue = p;
      high.clear();
      low.clear();
    } else {
      while (!high.empty() && values[rows[high.back()]] <= v)
        high.pop_back();
      high.push_back(p);
      while (!low.empty() && values[rows[low.back()]] >= v)
        low.pop_back();
      low.push_back(p);
    }
    bool covered = false;
    if (rule.rows > 0) {
      // Example with 3 rows: places 0 and 1 are not covered, and place 2 covers places 0 to 2.
      covered = p + 1 >= rule.rows;
      start = covered ? p + 1 - rule.rows : 0;
    } else {
      // From the last row at or before the window's start, whose value held then.
      const double from = times[rows[p]] - rule.seconds;
      covered = times[rows[0]] <= from;
      while (start + 1 <= p && times[rows[start + 1]] <= from)
        ++start;
    }
    // The fronts are dropped while they lie before the window, so each front is the extreme inside
    // it.
    while (!high.empty() && high.front() < start)
      high.pop_front();
    while (!low.empty() && low.front() < start)
      low.pop_front();
    // Empty deques mean the current value is missing.
    if (!covered || (noValue != SIZE_MAX && noValue >= start) || high.empty())
      continue;
    // The difference is taken in double, and it must be strictly below the tolerance: a change
    // equal to the tolerance is not steady, as leftOutReason's "or more" says.
    const double change = static_cast<double>(values[rows[high.front()]]) - values[rows[low.front()]];
    steady[rows[p]] = change < static_cast<double>(rule.tolerance);
  }
  return steady;
}

// Ordered operators are false unless both sides read as numbers. For equality, two numbers compare
// by value, so "1.0" equals "1"; otherwise the trimmed texts are compared ignoring ASCII case.
bool meets(const RowCondition &c, std::string_view field, bool decimalComma) {
  float a = 0, b = 0;
  std::string why;
  const bool numbers = parseField(field, decimalComma, a, why) && parseField(c.value, decimalComma, b, why);
  if (ordered(c.op)) {
    if (!numbers)
      return false;
    switch (c.op) {
    case RowCondition::Op::less:
      return a < b;
    case RowCondition::Op::less_equal:
      return a <= b;
    case RowCondition::Op::greater:
      return a > b;
    default:
      return a >= b;
    }
  }
  const std::string_view x = trimmed(field), y = trimmed(c.value);
  bool equal = numbers ? a == b : x.size() == y.size();
  for (size_t k = 0; !numbers && equal && k < x.size(); ++k)
    equal = lower(x[k]) == lower(y[k]);
  // Not-equal is the exact negation of equal, so a field that does not match the value passes it.
  return c.op == RowCondition::Op::equal ? equal : !equal;
}

std::string leftOutReason(const SteadyRule &rule) {
  // The window is named by its row count, or by its duration in the largest unit that divides it
  // exactly.
  return "not steady in " + printableText(rule.column) + " (a change of " + shortest(rule.tolerance) +
         " or more within " +
         (rule.rows > 0 ? std::to_string(rule.rows) + " rows" : durationText(rule.seconds)) + ")";
}

std::string leftOutReason(const RowCondition &c) {
  // The condition is printed as column, operator and value.
  return "failing " + printableText(c.column) + " " + opText(c.op) + " " + printableText(c.value);
}

KALVO_NAMESPACE_END
