// Cases: the table of per-row input values, and how a column name finds its input.
#include <algorithm>
#include <cmath>
#include <string>

#include "kalvo/kalvo.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

/// `text` without the blanks (spaces and tabs) around it.
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// A name as it is compared with the keys when it names none: lower case, its letters and digits
/// only, without a unit in brackets or parentheses at its end ("T_GIN (C)" is "tgin").
std::string bare(std::string_view name) {
  name = trimmed(name);
  if (!name.empty() && (name.back() == ']' || name.back() == ')')) {
    const size_t open = name.rfind(name.back() == ']' ? '[' : '(');
    if (open != std::string_view::npos && open > 0)
      name = name.substr(0, open);
  }
  std::string b;
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      b += lower(c);
  return b;
}

/// True when a and b differ by at most one letter put in, taken out or changed.
bool oneApart(std::string_view a, std::string_view b) {
  if (a.size() > b.size())
    std::swap(a, b);
  if (b.size() - a.size() > 1)
    return false;
  size_t i = 0;
  while (i < a.size() && a[i] == b[i])
    ++i;
  // Past the first difference the rest agrees: after it in both (a change), or after it in b (b
  // has one letter more).
  return a.size() == b.size() ? a.substr(std::min(i + 1, a.size())) == b.substr(std::min(i + 1, b.size()))
                              : a.substr(i) == b.substr(i + 1);
}

} // namespace

const InputInfo *columnInput(std::string_view name) {
  const ColumnHeader h = splitHeader(name);
  if (h.name.empty())
    return nullptr;
  // Keys are lower case; a log may write them otherwise (TGIN, Ratek): the same input.
  std::string key(h.name);
  std::transform(key.begin(), key.end(), key.begin(), [](char c) {
    return c == '-' ? '_' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const InputInfo *input = findInput(key);
  if (input == nullptr || !h.has_unit)
    return input;
  try {
    (void)unitConversion(*input, h.unit);
  } catch (const InputError &e) {
    throw InputError("the column '" + printableText(name) + "' names the input " + key + ": " + e.what(),
                     key);
  }
  return input;
}

const InputInfo *columnResembles(std::string_view name) {
  try {
    if (columnInput(name) != nullptr)
      return nullptr;
  } catch (const InputError &) {
    return nullptr; // it names an input, in another unit
  }
  const std::string b = bare(name);
  if (b.empty())
    return nullptr;
  for (const InputInfo &i : inputs())
    if (bare(i.key) == b)
      return &i;
  // A slip of one letter or digit only in a key long enough that it is not one by chance.
  for (const InputInfo &i : inputs())
    if (const std::string k = bare(i.key); k.size() >= 4 && oneApart(k, b))
      return &i;
  return nullptr;
}

std::string resemblingColumns(std::span<const std::string> names) {
  /// Most columns named; the others are counted.
  constexpr size_t NAMED = 10;
  std::string line;
  size_t count = 0;
  for (const std::string &name : names)
    if (const InputInfo *i = columnResembles(name)) {
      if (++count <= NAMED)
        line += (count > 1 ? ", '" : "'") + printable(name) + "' (" + std::string(i->key) + ")";
    }
  if (count == 0)
    return {};
  if (count > NAMED)
    line += " and " + std::to_string(count - NAMED) + " more";
  return "carried as they are, though named like an input: " + line;
}

CaseTable::CaseTable(std::vector<std::string> columns) : columns_(std::move(columns)) {
  for (size_t c = 0; c < columns_.size(); ++c) {
    const InputInfo *input = findInput(columns_[c]);
    if (input == nullptr)
      throw InputError("no input is called '" + printable(columns_[c]) + "'");
    if (std::find(columns_.begin(), columns_.begin() + static_cast<long>(c), columns_[c]) !=
        columns_.begin() + static_cast<long>(c))
      throw InputError("the input " + columns_[c] + " is given by two columns");
    inputIndex_.push_back(static_cast<size_t>(input - inputs().data()));
  }
}

void CaseTable::add(std::span<const float> values) {
  if (values.size() != columns_.size())
    throw InputError("a row of cases holds " + std::to_string(values.size()) + " values for " +
                     std::to_string(columns_.size()) + " columns");
  if (rows_ >= max_rows)
    throw InputError("the cases hold more than " + std::to_string(max_rows) + " rows");
  values_.insert(values_.end(), values.begin(), values.end());
  ++rows_;
}

void CaseTable::addRefused(std::span<const float> values, size_t column, std::string reason) {
  add(values);
  refused_.push_back({rows_ - 1, {column, std::move(reason)}});
}

const CaseRefusal *CaseTable::refused(size_t row) const {
  const auto at = std::lower_bound(refused_.begin(), refused_.end(), row,
                                   [](const auto &r, size_t k) { return r.first < k; });
  return at != refused_.end() && at->first == row ? &at->second : nullptr;
}

KALVO_NAMESPACE_END
