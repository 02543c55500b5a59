#pragma once
// Tables of text from CSV files as spreadsheets write them, for the front ends that read operating
// points from files (kalvo-sweep --cases): the header and the fields of each row, with the line
// each row starts on, parsed by libcsv. What the fields mean is the front end's business.
//
// Read as a spreadsheet writes it: the separator is ',', ';' or a tab, whichever the header line
// holds most often outside quotes (',' when it holds none, or on a tie); quoted fields may hold
// separators, doubled quotes and line ends; a UTF-8 byte-order mark before the header is dropped;
// lines end in LF, CRLF or a lone CR (as old spreadsheets wrote it), each one line end, also
// within a quoted field, where it reads as LF; blank lines, and rows whose every field is empty or
// blank (a spreadsheet's formatted but empty rows), are skipped. Fields are kept byte for byte as
// the file holds them, quotes removed, blanks kept.
//
// The file is read a line at a time, never whole, and the fields are kept compactly: their bytes
// one after another, 2 bytes for the end of each field but the last of its row, 20 bytes a row.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/request.h"
#include "text/blocks.h"

namespace kalvo::csv {

/// What a table may hold, so that no file makes the reader take unbounded memory.
inline constexpr size_t MAX_LINE = 65536;       ///< bytes of one line, and of one row (its lines together)
inline constexpr size_t MAX_ROWS = 1000000;     ///< rows below the header
inline constexpr size_t MAX_COLUMNS = 1000;     ///< fields of the header and of a row
inline constexpr size_t MAX_BYTES = 256u << 20; ///< bytes of all fields together (256 MiB)
/// The table in memory: the bytes of the fields, the ends of the fields and the rows, in blocks
/// (384 MiB). A file of ordinary numbers within the limits above takes less; one of mostly empty
/// fields (2 bytes each in memory for 1 in the file) may not.
inline constexpr size_t MAX_MEMORY = 384u << 20;

namespace detail {
using kalvo::Blocks;
} // namespace detail

class Table {
public:
  char separator() const { return separator_; }
  const std::vector<std::string> &header() const { return header_; }
  size_t rows() const { return rows_.size(); }
  /// The line (from 1) that row `row` starts on.
  size_t line(size_t row) const { return rows_[row].line; }
  /// The number of fields row `row` has (another count than the header's is the front end's to refuse).
  size_t fields(size_t row) const { return rows_[row].fields; }
  /// Field `column` of row `row`; empty beyond the fields the row has.
  std::string_view field(size_t row, size_t column) const;
  /// The memory the table's fields take: at most the bound it was read with (MAX_MEMORY).
  size_t memory() const;
  /// Frees the blocks that only rows before `row` use: those rows are read no more. At rows() the
  /// table is left with its header and no rows.
  void releaseRowsBefore(size_t row);

private:
  friend bool readTable(std::istream &in, const std::string &name, Table &t, std::string &why,
                        size_t maxMemory);
  struct Reader; ///< what libcsv's callbacks fill
  /// Where a row's fields are: its bytes begin at bytes_[start] and run `length` bytes, one after
  /// another; the end of each field but the last, counted from `start`, is in ends_ from `first` on.
  struct Row {
    std::uint32_t line = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t first = 0;
    std::uint16_t fields = 0;
  };
  /// Appends a row; false, appending nothing, when the table would take more than `maxMemory`.
  bool add(std::string_view bytes, const std::vector<std::uint16_t> &ends, size_t fields, size_t line,
           size_t maxMemory);

  char separator_ = ',';
  std::vector<std::string> header_;
  detail::Blocks<char, 20> bytes_; ///< whole rows in each block of 1 MiB
  static_assert(MAX_LINE <= decltype(bytes_)::block, "a row fits in a block");
  detail::Blocks<std::uint16_t, 16> ends_;
  detail::Blocks<Row, 12> rows_;
};

/// Reads a table from `in`; `name` names the source in reasons. False with a one-line reason,
/// "NAME:LINE: ..." where a line is to blame: no header, a line or row longer than MAX_LINE,
/// more than MAX_ROWS rows or MAX_COLUMNS fields, more than MAX_BYTES of fields or a file of more
/// than MAX_BYTES + MAX_ROWS bytes, a table of more than `maxMemory` (a reader with less memory to
/// spare may ask less than MAX_MEMORY), malformed quotes, a read error.
bool readTable(std::istream &in, const std::string &name, Table &t, std::string &why,
               size_t maxMemory = MAX_MEMORY);

/// The number a field holds, as the options take numbers (150, 1e3, 1.5D0, -.5), blanks around
/// it ignored; in a table separated by ';' or tabs, a decimal comma as spreadsheets there write it
/// (1,5). False for an empty or blank field (no value). Throws nothing; a field that is no number
/// sets `why`, non-empty.
bool fieldNumber(std::string_view field, char separator, float &value, std::string &why);

/// The table as the library's rows of cases, named `source` in their reasons and notes: every
/// field as text, each row with the line it starts on; a decimal comma where ';' or a tab
/// separates the fields. The table's blocks are freed as its rows are taken, so that the two are
/// never held whole together; only its header is left.
std::shared_ptr<const CaseSheet> caseSheet(Table &&t, const std::string &source);

/// Appends `text` as one field of a comma-separated line: quoted, with its quotes doubled, when
/// it holds a comma, a quote or a line end.
void appendField(std::string &line, std::string_view text);

} // namespace kalvo::csv
