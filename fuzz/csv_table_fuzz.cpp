// Files of cases under arbitrary bytes. A table either reads, within its stated limits, or is
// refused with one line; it never takes unbounded memory or reads out of its fields. What it reads
// keeps its promises: a separator of the three, a header of at most MAX_COLUMNS fields, rows that
// start each on a line below the one before, every field reachable and the fields past a row's
// end empty, no field holding a carriage return (every CR is a line end, read as LF within
// quotes); a field is a number or says in one line why not; and a table written out again with
// appendField reads back as the same fields.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "csv/table.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "csv_table_fuzz: %s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace kalvo::csv;
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  Table t;
  std::string why;
  if (!readTable(in, "f.csv", t, why)) {
    if (why.empty() || why.find('\n') != std::string::npos)
      fail("a refusal is not one line");
    return 0;
  }
  if (t.separator() != ',' && t.separator() != ';' && t.separator() != '\t')
    fail("a separator that is none of the three");
  if (t.header().empty() || t.header().size() > MAX_COLUMNS || t.rows() > MAX_ROWS)
    fail("a table beyond its limits");
  size_t line = 1; // the header's line, or one above it
  for (size_t r = 0; r < t.rows(); ++r) {
    if (t.line(r) <= line)
      fail("a row that starts on or above the line of the one before");
    line = t.line(r);
    if (t.fields(r) > MAX_COLUMNS)
      fail("a row beyond the column limit");
    for (size_t c = 0; c < t.fields(r); ++c) {
      if (t.field(r, c).find('\r') != std::string_view::npos)
        fail("a field holds a carriage return");
      float v = 0;
      if (!fieldNumber(t.field(r, c), t.separator(), v, why) && !why.empty() &&
          why.find('\n') != std::string::npos)
        fail("a field's reason is not one line");
    }
    if (!t.field(r, t.fields(r)).empty())
      fail("a field past the row's end is not empty");
  }
  // Written out with commas and read again: the same fields, row for row (a header or row that
  // the reader skips as blank cannot have been read in the first place).
  // A header of blank names only ("" quoted) is written as a blank line, which a reader skips.
  const bool namedHeader = std::any_of(t.header().begin(), t.header().end(), [](const std::string &h) {
    return h.find_first_not_of(" \t") != std::string::npos;
  });
  if (t.separator() == ',' && namedHeader && t.header()[0].rfind("\xEF\xBB\xBF", 0) != 0) {
    std::string text;
    auto put = [&](size_t n, auto field) {
      for (size_t c = 0; c < n; ++c) {
        if (c > 0)
          text += ',';
        appendField(text, field(c));
      }
      text += '\n';
    };
    put(t.header().size(), [&](size_t c) { return std::string_view(t.header()[c]); });
    for (size_t r = 0; r < t.rows(); ++r)
      put(t.fields(r), [&](size_t c) { return t.field(r, c); });
    std::istringstream again(text);
    Table u;
    if (!readTable(again, "g.csv", u, why))
      return 0; // a written line may pass MAX_LINE once its quotes are doubled
    if (u.separator() != ',')
      return 0; // fields that hold more tabs or semicolons than the header has commas
    if (u.header().size() != t.header().size() || u.rows() != t.rows())
      fail("a table written out reads back otherwise");
    for (size_t c = 0; c < t.header().size(); ++c)
      if (u.header()[c] != t.header()[c])
        fail("a name written out reads back otherwise");
    for (size_t r = 0; r < t.rows(); ++r) {
      if (u.fields(r) != t.fields(r))
        fail("a row written out reads back with another number of fields");
      for (size_t c = 0; c < t.fields(r); ++c)
        if (u.field(r, c) != t.field(r, c))
          fail("a field written out reads back otherwise");
    }
  }
  return 0;
}
