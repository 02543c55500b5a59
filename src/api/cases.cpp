// Cases: the table of per-row input values, and how a column name finds its input.
#include <algorithm>
#include <cmath>
#include <string>

#include "kalvo/kalvo.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

const InputInfo *columnInput(std::string_view name) {
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return nullptr;
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  std::string_view unit;
  bool withUnit = false;
  if (name.ends_with(']')) {
    const size_t open = name.rfind(" [");
    if (open == std::string_view::npos)
      return nullptr;
    unit = name.substr(open + 2, name.size() - open - 3);
    name = name.substr(0, open);
    withUnit = true;
  }
  std::string key(name);
  std::replace(key.begin(), key.end(), '-', '_');
  const InputInfo *input = findInput(key);
  if (input == nullptr)
    return nullptr;
  const std::string_view own = input->unit.empty() ? std::string_view("-") : input->unit;
  if (withUnit && unit != own)
    throw InputError("the column '" + printable(std::string(name) + " [" + std::string(unit) + "]") +
                     "' names the input " + key + ", whose unit is " + std::string(own));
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
