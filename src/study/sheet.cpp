// Rows of cases as text, kept compactly (every field of every row in one string), and how a field
// of them reads as a number.
#include <string>

#include "kalvo/request.h"
#include "text/freeform.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

CaseSheet::CaseSheet(std::vector<std::string> names, std::string source, bool decimal_comma)
    : names_(std::move(names)), source_(std::move(source)), decimal_comma_(decimal_comma) {}

void CaseSheet::add(std::span<const std::string_view> fields, size_t line) {
  if (lines_.size() >= CaseTable::max_rows)
    throw InputError(source_ + ": more than " + std::to_string(CaseTable::max_rows) + " rows");
  for (std::string_view f : fields) {
    bytes_.append(f);
    ends_.push_back(bytes_.size());
  }
  first_.push_back(ends_.size());
  lines_.push_back(line);
}

std::string_view CaseSheet::field(size_t row, size_t column) const {
  if (column >= fields(row))
    return {};
  const size_t k = first_[row] + column;
  const size_t begin = k == 0 ? 0 : ends_[k - 1];
  return std::string_view(bytes_).substr(begin, ends_[k] - begin);
}

bool CaseSheet::number(std::string_view field, float &value, std::string &why) const {
  return parseField(field, decimal_comma_, value, why);
}

KALVO_NAMESPACE_END
