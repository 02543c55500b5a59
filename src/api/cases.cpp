// Cases: the table of per-row input values, and how a column name finds its input.
#include <algorithm>
#include <cmath>
#include <string>

#include "kalvo/kalvo.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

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
