#pragma once
// Tables of text from CSV files as spreadsheets write them, for the front ends that read operating
// points from files (kalvo-sweep --cases): the header and the fields of each row, with the line
// each row starts on, parsed by libcsv. What the fields mean is the front end's business.
//
// Read as a spreadsheet writes it: the separator is ',', ';' or a tab, whichever the header line
// holds most often outside quotes (',' when it holds none, or on a tie); quoted fields may hold
// separators, doubled quotes and line ends; a UTF-8 byte-order mark before the header is dropped;
// lines end in LF or CRLF; blank lines, and rows whose every field is empty or blank (a
// spreadsheet's formatted but empty rows), are skipped. Fields are kept byte for byte as the
// file holds them, quotes removed, blanks kept.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/request.h"

namespace kalvo::csv {

/// What a table may hold, so that no file makes the reader take unbounded memory.
inline constexpr size_t MAX_LINE = 65536;       ///< bytes of one line, and of one row
inline constexpr size_t MAX_ROWS = 1000000;     ///< rows below the header
inline constexpr size_t MAX_COLUMNS = 1000;     ///< fields of the header and of a row
inline constexpr size_t MAX_BYTES = 256u << 20; ///< bytes of all fields together (256 MiB)

class Table {
public:
  char separator() const { return separator_; }
  const std::vector<std::string> &header() const { return header_; }
  size_t rows() const { return lines_.size(); }
  /// The line (from 1) that row `row` starts on.
  size_t line(size_t row) const { return lines_[row]; }
  /// The number of fields row `row` has (another count than the header's is the front end's to refuse).
  size_t fields(size_t row) const { return first_[row + 1] - first_[row]; }
  /// Field `column` of row `row`; empty beyond the fields the row has.
  std::string_view field(size_t row, size_t column) const;

private:
  friend bool readTable(std::istream &in, const std::string &name, Table &t, std::string &why);
  char separator_ = ',';
  std::vector<std::string> header_;
  std::string bytes_;               ///< every field of every row, one after another
  std::vector<size_t> ends_;        ///< the end of each field in bytes_
  std::vector<size_t> first_ = {0}; ///< the first field of each row in ends_, and the end
  std::vector<size_t> lines_;
};

/// Reads a table from `in`; `name` names the source in reasons. False with a one-line reason,
/// "NAME:LINE: ..." where a line is to blame: no header, a line or row longer than MAX_LINE,
/// more than MAX_ROWS rows or MAX_COLUMNS fields, more than MAX_BYTES, malformed quotes, a
/// read error.
bool readTable(std::istream &in, const std::string &name, Table &t, std::string &why);

/// The number a field holds, as the options take numbers (150, 1e3, 1.5D0, -.5), blanks around
/// it ignored; in a table separated by ';' or tabs, a decimal comma as spreadsheets there write it
/// (1,5). False for an empty or blank field (no value). Throws nothing; a field that is no number
/// sets `why`, non-empty.
bool fieldNumber(std::string_view field, char separator, float &value, std::string &why);

/// The table as the library's rows of cases, named `source` in their reasons and notes: every
/// field as text, each row with the line it starts on; a decimal comma where ';' or a tab
/// separates the fields.
std::shared_ptr<const CaseSheet> caseSheet(const Table &t, const std::string &source);

/// Appends `text` as one field of a comma-separated line: quoted, with its quotes doubled, when
/// it holds a comma, a quote or a line end.
void appendField(std::string &line, std::string_view text);

} // namespace kalvo::csv
