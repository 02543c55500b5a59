// How the columns of a sheet of cases are read: by their names, as the library's table of inputs
// knows them.
#include "study/columns.h"

#include <algorithm>

#include "kalvo/kalvo.h"

// The column names are matched by columnInput, and a name is compared with the measured one either
// whole or through bareName, so a sheet's "so2 [ppm]" and a request's "so2" find the same column.
KALVO_NAMESPACE_BEGIN

namespace {

/// A column name without its " [unit]", blanks around it dropped.
std::string_view bareName(std::string_view name) {
  // Blanks only, not tabs, are dropped. An all-blank name gives an empty view. Example: "  tgin
  // [C] " is cut to "tgin [C]" and then to "tgin". The unit is cut at the last " [", and only when
  // the name ends in ']'.
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name.ends_with(']') && name.rfind(" [") != std::string_view::npos)
    name = name.substr(0, name.rfind(" ["));
  return name;
}

} // namespace

// Turns the InputError of columnInput into null, so a caller cannot tell a column that names an
// input with another unit from one that names no input.
const InputInfo *columnInputOrNull(std::string_view name) {
  try {
    return columnInput(name);
  } catch (const InputError &) {
    return nullptr;
  }
}

// Each column goes either to `input` (with its key) or to `carried`. A throw from columnInput
// becomes a RequestError that names the column.
SheetColumns sheetColumns(const CaseSheet &sheet, const std::string &measured,
                          const std::function<void(size_t, const std::string &)> &each) {
  SheetColumns s;
  const std::vector<std::string> &names = sheet.names();
  for (size_t c = 0; c < names.size(); ++c) {
    const InputInfo *input = nullptr;
    try {
      input = columnInput(names[c]);
    } catch (const InputError &e) {
      throw RequestError(e.what(), RequestRule::refused, RequestPart::cases, RequestPart::none, {}, names[c]);
    }
    if (input == nullptr) {
      s.carried.push_back(c);
      continue;
    }
    const std::string key(input->key);
    // `each` runs before the key is stored; if it throws, the partly built result is simply
    // dropped.
    if (each)
      each(c, key);
    s.keys.push_back(key);
    s.input.push_back(c);
  }
  // Each key is compared with the keys before it, so the error names the column of the later
  // duplicate.
  for (size_t k = 0; k < s.keys.size(); ++k)
    if (std::find(s.keys.begin(), s.keys.begin() + static_cast<long>(k), s.keys[k]) !=
        s.keys.begin() + static_cast<long>(k))
      throw RequestError("the input " + s.keys[k] + " is given by two columns", RequestRule::refused,
                         RequestPart::cases, RequestPart::none, s.keys[k], names[s.input[k]]);
  if (!measured.empty()) {
    // The first matching column wins; the loop stops as soon as `measured` is set.
    for (size_t c = 0; c < names.size() && s.measured == SheetColumns::none; ++c)
      if (names[c] == measured || bareName(names[c]) == bareName(measured))
        s.measured = c;
    // When no column matched, `measured` stays `none`, which is in no list, so the flag stays
    // false.
    s.measuredIsInput = std::find(s.input.begin(), s.input.end(), s.measured) != s.input.end();
  }
  return s;
}

CaseColumns caseColumns(const std::vector<std::string> &names, std::string_view measured) {
  const SheetColumns s = sheetColumns(CaseSheet(names), std::string(measured));
  return {s.input, s.measured};
}

KALVO_NAMESPACE_END
