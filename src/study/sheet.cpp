// Rows of cases as text, kept compactly, and how a field of them reads as a number.
//
// A row's fields lie one after another in blocks of 1 MiB, with the end of each field but the last
// in 2 bytes, counted from the row's start, and 32 bytes a row: about what the CSV reader's table
// takes, so that the table turned into a sheet row by row (its blocks freed as they are read)
// never needs both whole. A row of more than 65,535 bytes (a long text from Python or JSON) keeps
// its fields apart, with ends in full words.
#include <cstdint>
#include <limits>
#include <string>

#include "kalvo/request.h"
#include "text/blocks.h"
#include "text/freeform.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {
/// The bytes of a row whose ends are kept in 2 bytes (the CSV reader's rows are all within it).
constexpr size_t NARROW_BYTES = std::numeric_limits<std::uint16_t>::max();
/// The length of a row whose fields are kept apart (see CaseSheet::Impl::Wide).
constexpr std::uint32_t WIDE = std::numeric_limits<std::uint32_t>::max();
} // namespace

struct CaseSheet::Impl {
  /// Where a row's fields are: their bytes from bytes[start], `length` of them, one after another;
  /// the end of each but the last, from `start`, in ends from `first` on. For a row of length WIDE,
  /// wide[first] holds them.
  struct Row {
    std::uint64_t line = 0;
    std::uint64_t start = 0;
    std::uint64_t first = 0;
    std::uint32_t length = 0;
    std::uint32_t fields = 0;
  };
  /// A row of more than NARROW_BYTES bytes.
  struct Wide {
    std::string bytes;
    std::vector<size_t> ends; ///< the end of every field
  };

  std::vector<std::string> names;
  std::string source;
  bool decimal_comma = false;
  Blocks<char, 20> bytes; ///< whole rows in each block of 1 MiB
  static_assert(NARROW_BYTES <= decltype(bytes)::block, "a narrow row fits in a block");
  Blocks<std::uint16_t, 16> ends;
  Blocks<Row, 12> rows;
  std::vector<Wide> wide;
  std::string scratch; ///< the row being added
};

CaseSheet::CaseSheet(std::vector<std::string> names, std::string source, bool decimal_comma)
    : impl_(std::make_unique<Impl>()) {
  impl_->names = std::move(names);
  impl_->source = std::move(source);
  impl_->decimal_comma = decimal_comma;
}
CaseSheet::CaseSheet(const CaseSheet &other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
CaseSheet::CaseSheet(CaseSheet &&other) noexcept = default;
CaseSheet &CaseSheet::operator=(const CaseSheet &other) {
  if (this != &other)
    impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}
CaseSheet &CaseSheet::operator=(CaseSheet &&other) noexcept = default;
CaseSheet::~CaseSheet() = default;

void CaseSheet::add(std::span<const std::string_view> fields, size_t line) {
  Impl &s = *impl_;
  if (s.rows.size() >= CaseTable::max_rows)
    throw InputError(s.source + ": more than " + std::to_string(CaseTable::max_rows) + " rows");
  if (fields.size() > std::numeric_limits<std::uint32_t>::max())
    throw InputError(s.source + ": a row of more than " +
                     std::to_string(std::numeric_limits<std::uint32_t>::max()) + " fields");
  s.scratch.clear();
  for (std::string_view f : fields)
    s.scratch.append(f);
  Impl::Row row;
  row.line = line;
  row.fields = static_cast<std::uint32_t>(fields.size());
  if (s.scratch.size() <= NARROW_BYTES) {
    row.start = s.bytes.placeOf(s.scratch.size());
    row.length = static_cast<std::uint32_t>(s.scratch.size());
    row.first = s.ends.size();
    s.bytes.append(s.scratch.data(), s.scratch.size());
    size_t end = 0;
    for (size_t c = 0; c + 1 < fields.size(); ++c)
      s.ends.push_back(static_cast<std::uint16_t>(end += fields[c].size()));
  } else {
    row.length = WIDE;
    row.first = s.wide.size();
    Impl::Wide w;
    w.bytes = s.scratch;
    size_t end = 0;
    for (std::string_view f : fields)
      w.ends.push_back(end += f.size());
    s.wide.push_back(std::move(w));
  }
  s.rows.push_back(row);
}

const std::vector<std::string> &CaseSheet::names() const {
  return impl_->names;
}
const std::string &CaseSheet::source() const {
  return impl_->source;
}
bool CaseSheet::decimalComma() const {
  return impl_->decimal_comma;
}
size_t CaseSheet::rows() const {
  return impl_->rows.size();
}
size_t CaseSheet::fields(size_t row) const {
  return impl_->rows[row].fields;
}
size_t CaseSheet::line(size_t row) const {
  return static_cast<size_t>(impl_->rows[row].line);
}

std::string_view CaseSheet::field(size_t row, size_t column) const {
  const Impl &s = *impl_;
  const Impl::Row &r = s.rows[row];
  if (column >= r.fields)
    return {};
  if (r.length == WIDE) {
    const Impl::Wide &w = s.wide[r.first];
    const size_t begin = column == 0 ? 0 : w.ends[column - 1];
    return std::string_view(w.bytes).substr(begin, w.ends[column] - begin);
  }
  const size_t begin = column == 0 ? 0 : s.ends[r.first + column - 1];
  const size_t end = column + 1 == r.fields ? r.length : s.ends[r.first + column];
  if (end == begin)
    return {};
  return {&s.bytes[r.start] + begin, end - begin};
}

bool CaseSheet::number(std::string_view field, float &value, std::string &why) const {
  return parseField(field, impl_->decimal_comma, value, why);
}

KALVO_NAMESPACE_END
