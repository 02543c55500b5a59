// How the columns of a sheet of cases are read: by their names, as the library's table of inputs
// knows them, or by the request's map of tags; in the units their headers give.
#include "study/columns.h"

#include <algorithm>

#include "kalvo/kalvo.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

using Rule = RequestRule;
using Part = RequestPart;

/// A column name without its " [unit]", blanks around it dropped.
std::string_view bareName(std::string_view name) {
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name.ends_with(']') && name.rfind(" [") != std::string_view::npos)
    name = name.substr(0, name.rfind(" ["));
  return name;
}

/// A name as names are compared: without its unit and the blanks around it, ASCII letters in lower
/// case.
std::string folded(std::string_view name) {
  std::string f(splitHeader(name).name);
  std::transform(f.begin(), f.end(), f.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return f;
}

/// 'TEXT', quoted as a reason shows a header.
std::string quoted(std::string_view text) {
  std::string q = printableText(text); // built in place: GCC 12 warns wrongly of "'" + text
  q.insert(q.begin(), '\'');
  q += '\'';
  return q;
}

/// The columns among `names` whose name is `text`'s, as names are compared.
std::vector<size_t> called(const std::vector<std::string> &names, std::string_view text) {
  std::vector<size_t> found;
  const std::string want = folded(text);
  for (size_t c = 0; c < names.size(); ++c)
    if (!want.empty() && folded(names[c]) == want)
      found.push_back(c);
  return found;
}

/// The column `text` names for `part`: a header of that name (exactly as written, or as names are
/// compared), or the column that gives the input whose key it is.
size_t columnFor(const std::vector<std::string> &names, const SheetColumns &s, const std::string &text,
                 Part part) {
  for (size_t c = 0; c < names.size(); ++c)
    if (names[c] == text)
      return c;
  const std::vector<size_t> found = called(names, text);
  if (found.size() > 1)
    throw RequestError("two columns are called " + quoted(text) + ": " + quoted(names[found[0]]) + " and " +
                           quoted(names[found[1]]),
                       Rule::ambiguous, part, Part::none, {}, text);
  if (found.size() == 1)
    return found[0];
  for (size_t k = 0; k < s.keys.size(); ++k)
    if (folded(s.keys[k]) == folded(text))
      return s.input[k];
  throw RequestError("no column is called " + quoted(text), Rule::no_column, part, Part::none, {}, text);
}

/// Two conversions that treat a value alike.
bool same(const UnitConversion &a, const UnitConversion &b) {
  return a.factor == b.factor && a.offset == b.offset && a.so2_mass == b.so2_mass &&
         (a.basis == GasBasis::dry) == (b.basis == GasBasis::dry);
}

} // namespace

bool SheetColumns::converted() const {
  return std::any_of(units.begin(), units.end(), [](const UnitConversion &u) { return !u.identity(); });
}

const InputInfo *columnInputOrNull(std::string_view name) {
  try {
    return columnInput(name);
  } catch (const InputError &) {
    return nullptr;
  }
}

SheetColumns sheetColumns(const std::vector<std::string> &names, const StudyRequest &r,
                          const std::function<void(size_t, const std::string &)> &each) {
  SheetColumns s;
  // The columns the map names, with the unit of each: the header's, else the map's.
  std::vector<const ColumnMapping *> mappedBy(names.size(), nullptr);
  std::vector<std::string_view> unitOf(names.size());
  for (const ColumnMapping &m : r.column_map) {
    const std::vector<size_t> found = called(names, m.column);
    if (found.empty())
      throw RequestError("no column is called " + quoted(m.column) + " (mapped to " + m.input + ")",
                         Rule::no_column, Part::map, Part::none, m.input, m.column);
    if (found.size() > 1)
      throw RequestError("two columns are called " + quoted(m.column) + " (mapped to " + m.input +
                             "): " + quoted(names[found[0]]) + " and " + quoted(names[found[1]]),
                         Rule::ambiguous, Part::map, Part::none, m.input, m.column);
    const size_t c = found[0];
    if (mappedBy[c] != nullptr)
      throw RequestError("the column " + quoted(names[c]) + " is mapped to both " + mappedBy[c]->input +
                             " and " + m.input,
                         Rule::twice, Part::map, Part::none, m.input, m.column);
    mappedBy[c] = &m;
  }
  for (size_t c = 0; c < names.size(); ++c) {
    const InputInfo *input = nullptr;
    UnitConversion unit;
    if (const ColumnMapping *m = mappedBy[c]) {
      input = findInput(m->input);
      const ColumnHeader inHeader = splitHeader(names[c]), inMap = splitHeader(m->column);
      try {
        if (inHeader.has_unit)
          unit = unitConversion(*input, inHeader.unit);
        if (inMap.has_unit) {
          const UnitConversion mapped = unitConversion(*input, inMap.unit);
          if (inHeader.has_unit && !same(unit, mapped))
            throw RequestError("the unit of the column " + quoted(names[c]) +
                                   " is given two ways: " + quoted(inHeader.unit) + " in its header and " +
                                   quoted(inMap.unit) + " where it is mapped to " + m->input,
                               Rule::ambiguous, Part::map, Part::none, m->input, m->column);
          unit = mapped;
        }
      } catch (const RequestError &) {
        throw;
      } catch (const InputError &e) {
        throw RequestError("the column " + quoted(names[c]) + " mapped to " + m->input + ": " + e.what(),
                           Rule::refused, Part::map, Part::none, m->input, m->column);
      }
    } else {
      try {
        input = columnInput(names[c]);
      } catch (const InputError &e) {
        throw RequestError(e.what(), Rule::refused, Part::cases, Part::none, e.input(), names[c]);
      }
      if (input != nullptr) {
        const ColumnHeader h = splitHeader(names[c]);
        if (h.has_unit)
          unit = unitConversion(*input, h.unit);
      }
    }
    if (input == nullptr) {
      s.carried.push_back(c);
      continue;
    }
    const std::string key(input->key);
    if (each)
      each(c, key);
    s.keys.push_back(key);
    s.input.push_back(c);
    s.units.push_back(std::move(unit));
  }
  for (size_t k = 0; k < s.keys.size(); ++k)
    if (const auto first = std::find(s.keys.begin(), s.keys.begin() + static_cast<long>(k), s.keys[k]);
        first != s.keys.begin() + static_cast<long>(k)) {
      const bool mapped =
          mappedBy[s.input[k]] != nullptr || mappedBy[s.input[first - s.keys.begin()]] != nullptr;
      throw RequestError("the input " + s.keys[k] + " is given by two columns" +
                             (mapped ? ": " + quoted(names[s.input[first - s.keys.begin()]]) + " and " +
                                           quoted(names[s.input[k]])
                                     : std::string()),
                         Rule::refused, mapped ? Part::map : Part::cases, Part::none, s.keys[k],
                         names[s.input[k]]);
    }
  // The conversions to the wet gas read h2o: its column, or its value given.
  for (size_t k = 0; k < s.units.size(); ++k) {
    if (!s.units[k].needsH2o())
      continue;
    const auto h2o = std::find(s.keys.begin(), s.keys.end(), "h2o");
    if (h2o != s.keys.end())
      s.h2o = static_cast<size_t>(h2o - s.keys.begin());
    else if (!r.given("h2o"))
      throw RequestError(
          "the column " + quoted(names[s.input[k]]) +
              " is converted to the wet gas with the H2O of each row: it needs h2o, a column or "
              "given",
          Rule::needs, Part::cases, Part::input, "h2o", names[s.input[k]]);
  }
  if (r.measured && !r.measured->column.empty()) {
    const std::string &measured = r.measured->column;
    for (size_t c = 0; c < names.size() && s.measured == SheetColumns::none; ++c)
      if (names[c] == measured || bareName(names[c]) == bareName(measured))
        s.measured = c;
    // Else by its name without regard to case and blanks, as other names are compared.
    if (s.measured == SheetColumns::none)
      if (const std::vector<size_t> found = called(names, measured); !found.empty())
        s.measured = found[0];
    s.measuredIsInput = std::find(s.input.begin(), s.input.end(), s.measured) != s.input.end();
  }
  if (!r.time_column.empty())
    s.time = columnFor(names, s, r.time_column, Part::time);
  for (const SteadyRule &rule : r.steady)
    s.steady.push_back(columnFor(names, s, rule.column, Part::steady));
  for (const RowCondition &c : r.where)
    s.where.push_back(columnFor(names, s, c.column, Part::where));
  return s;
}

CaseColumns caseColumns(const std::vector<std::string> &names, std::string_view measured) {
  StudyRequest r;
  if (!measured.empty())
    r.measured = MeasuredColumn{{}, std::string(measured)};
  const SheetColumns s = sheetColumns(names, r);
  return {s.input, s.measured, {}};
}

CaseColumns caseColumns(const StudyRequest &request, const std::vector<std::string> &names) {
  const SheetColumns s = sheetColumns(names, request);
  CaseColumns c{s.input, s.measured, {}};
  auto other = [&](size_t k) {
    if (k != SheetColumns::none && std::find(c.others.begin(), c.others.end(), k) == c.others.end() &&
        std::find(c.inputs.begin(), c.inputs.end(), k) == c.inputs.end() && k != c.measured)
      c.others.push_back(k);
  };
  other(s.time);
  for (size_t k : s.steady)
    other(k);
  for (size_t k : s.where)
    other(k);
  return c;
}

KALVO_NAMESPACE_END
