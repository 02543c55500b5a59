#include "csv/table.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <vector>

#include <csv.h>

#include "text/freeform.h"
#include "text/lines.h"

namespace kalvo::csv {

namespace {

/// The separator of a header line: the most frequent of tab, ';' and ',' outside quotes; ',' on
/// a tie or when none occurs.
char separatorOf(std::string_view line) {
  size_t comma = 0, semicolon = 0, tab = 0;
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && c == ',')
      ++comma;
    else if (!quoted && c == ';')
      ++semicolon;
    else if (!quoted && c == '\t')
      ++tab;
  }
  if (semicolon > comma && semicolon >= tab)
    return ';';
  if (tab > comma && tab > semicolon)
    return '\t';
  return ',';
}

/// A size in MiB, "384 MiB", or in bytes when it is no whole number of MiB.
std::string mebibytes(size_t bytes) {
  return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

/// The lines of a stream one at a time, each without its line end: LF, CRLF or a lone CR. Holds
/// at most a line and a chunk of the stream.
class Lines {
public:
  enum class Got { line, end, too_long };

  explicit Lines(std::istream &in) : in_(in), buffer_(MAX_LINE + 1 + CHUNK) {}

  /// The next line in `line` (valid until the next call).
  Got next(std::string_view &line) {
    for (;;) {
      if (afterCr_ && begin_ < end_) {
        afterCr_ = false;
        if (buffer_[begin_] == '\n')
          ++begin_; // the LF of a CRLF
        continue;
      }
      const char *from = buffer_.data() + begin_;
      const size_t n = end_ - begin_;
      // The first line end; memchr for each, as most lines hold neither.
      const char *lf = static_cast<const char *>(std::memchr(from, '\n', n));
      const char *cr =
          static_cast<const char *>(std::memchr(from, '\r', lf ? static_cast<size_t>(lf - from) : n));
      const char *at = cr ? cr : lf;
      if (at != nullptr) {
        const size_t length = static_cast<size_t>(at - from);
        if (length > MAX_LINE)
          return Got::too_long;
        line = std::string_view(from, length);
        begin_ += length + 1;
        afterCr_ = *at == '\r';
        return Got::line;
      }
      if (n > MAX_LINE)
        return Got::too_long;
      if (eof_) {
        if (n == 0)
          return Got::end;
        line = std::string_view(from, n); // the last line, without a line end
        begin_ = end_;
        return Got::line;
      }
      fill();
    }
  }

  /// Bytes read from the stream so far.
  size_t read() const { return read_; }
  /// The stream failed, not merely ended.
  bool bad() const { return in_.bad(); }

private:
  static constexpr size_t CHUNK = size_t{1} << 16;

  /// Moves what is left to the front and reads a chunk after it.
  void fill() {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    in_.read(buffer_.data() + end_, static_cast<std::streamsize>(std::min(CHUNK, buffer_.size() - end_)));
    const size_t got = static_cast<size_t>(in_.gcount());
    end_ += got;
    read_ += got;
    if (got == 0)
      eof_ = true;
  }

  std::istream &in_;
  std::vector<char> buffer_;
  size_t begin_ = 0, end_ = 0;
  size_t read_ = 0;
  bool eof_ = false;
  bool afterCr_ = false; ///< the last line ended in CR: a LF next belongs to it
};

} // namespace

/// What the callbacks of libcsv fill: the header, then the fields of the row being read, which go
/// into the table when the row ends.
struct Table::Reader {
  Reader(Table &t, size_t most) : table(t), maxMemory(most) {}
  Table &table;
  size_t maxMemory;
  bool haveHeader = false;
  size_t line = 0;          ///< the line being handed to the parser
  size_t rowStart = 0;      ///< the line the row being read starts on
  std::string row;          ///< the bytes of its fields so far
  std::vector<size_t> ends; ///< the end of each of them in `row`
  size_t fieldBytes = 0;    ///< bytes of the fields of the rows kept
  std::string problem;      ///< set by a callback: the row breaks a limit
  size_t problemLine = 0;

  void field(const char *text, size_t n) {
    if (!problem.empty())
      return;
    if (ends.size() + 1 > MAX_COLUMNS) {
      fail("more than " + std::to_string(MAX_COLUMNS) + " fields");
      return;
    }
    if (row.size() + n > MAX_LINE) {
      fail("a row longer than " + std::to_string(MAX_LINE) + " bytes");
      return;
    }
    if (fieldBytes + row.size() + n > MAX_BYTES) {
      fail("more than " + std::to_string(MAX_BYTES) + " bytes of fields");
      return;
    }
    row.append(text, n);
    ends.push_back(row.size());
  }

  void endRow() {
    if (!problem.empty())
      return;
    bool empty = true;
    for (size_t f = 0, at = 0; f < ends.size() && empty; at = ends[f++])
      empty = blank(std::string_view(row).substr(at, ends[f] - at));
    if (!haveHeader) {
      for (size_t f = 0, at = 0; f < ends.size(); at = ends[f++])
        table.header_.emplace_back(row, at, ends[f] - at);
      haveHeader = true;
    } else if (!empty) { // a row of empty fields is dropped like a blank line
      if (table.rows() >= MAX_ROWS) {
        fail("more than " + std::to_string(MAX_ROWS) + " rows");
        return;
      }
      // The ends of every field but the last: below MAX_LINE, as a separator follows each.
      small.assign(ends.begin(), ends.end() - (ends.empty() ? 0 : 1));
      if (!table.add(row, small, ends.size(), rowStart, maxMemory)) {
        fail("the table would take more than " + mebibytes(maxMemory) + " of memory");
        return;
      }
      fieldBytes += row.size();
    }
    row.clear();
    ends.clear();
  }

  void fail(std::string why) {
    problem = std::move(why);
    problemLine = rowStart;
  }

  static void onField(void *text, size_t n, void *data) {
    static_cast<Reader *>(data)->field(static_cast<const char *>(text), n);
  }
  static void onRow(int, void *data) { static_cast<Reader *>(data)->endRow(); }

private:
  std::vector<std::uint16_t> small;
};

namespace {

int noSpace(unsigned char) {
  return 0; // blanks belong to the field
}

} // namespace

std::string_view Table::field(size_t row, size_t column) const {
  const Row &r = rows_[row];
  if (column >= r.fields)
    return {};
  const size_t begin = column == 0 ? 0 : ends_[r.first + column - 1];
  const size_t end = column + 1 == r.fields ? r.length : ends_[r.first + column];
  if (end == begin)
    return {};
  return std::string_view(&bytes_[r.start] + begin, end - begin);
}

size_t Table::memory() const {
  return bytes_.bytesWith(0, true) + ends_.bytesWith(0, false) + rows_.bytesWith(0, false);
}

bool Table::add(std::string_view bytes, const std::vector<std::uint16_t> &ends, size_t fields, size_t line,
                size_t maxMemory) {
  if (bytes_.bytesWith(bytes.size(), true) + ends_.bytesWith(ends.size(), false) + rows_.bytesWith(1, false) >
      maxMemory)
    return false;
  Row r;
  r.line = static_cast<std::uint32_t>(line);
  r.start = static_cast<std::uint32_t>(bytes_.placeOf(bytes.size()));
  r.length = static_cast<std::uint32_t>(bytes.size());
  r.first = static_cast<std::uint32_t>(ends_.size());
  r.fields = static_cast<std::uint16_t>(fields);
  bytes_.append(bytes.data(), bytes.size());
  for (std::uint16_t e : ends) // one by one: the ends of a row may span two blocks
    ends_.push_back(e);
  rows_.push_back(r);
  return true;
}

bool readTable(std::istream &in, const std::string &name, Table &t, std::string &why, size_t maxMemory) {
  t = Table{};
  const std::string source = printableName(name);
  csv_parser p{};
  if (csv_init(&p, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    why = source + ": cannot set up the CSV reader";
    return false;
  }
  csv_set_space_func(&p, &noSpace);
  Table::Reader r(t, maxMemory);
  auto stop = [&](size_t at, const std::string &reason) {
    csv_free(&p);
    // Built piece by piece: a short literal before a temporary string makes g++ 12 warn (falsely)
    // of overlapping copies.
    why = source;
    if (at > 0)
      why.append(":").append(std::to_string(at));
    why.append(": ").append(reason);
    return false;
  };
  // Line by line: each line is handed to the parser with a LF for its line end, so that the line
  // a row starts on is known and every line end reads alike.
  constexpr size_t MAX_FILE = MAX_BYTES + MAX_ROWS; // the fields, and a line end for each row
  Lines lines(in);
  bool quoted = false; // a quoted field goes on past the end of the line read so far
  size_t rowText = 0;  // bytes of the row being read, its lines and line ends
  size_t number = 0;
  for (std::string_view line;;) {
    const Lines::Got got = lines.next(line);
    if (lines.read() > MAX_FILE)
      return stop(0, "larger than " + std::to_string(MAX_FILE >> 20) + " MiB");
    if (got == Lines::Got::end)
      break;
    ++number;
    if (got == Lines::Got::too_long)
      return stop(number, "a line longer than " + std::to_string(MAX_LINE) + " bytes");
    r.line = number;
    if (number == 1 && line.starts_with("\xEF\xBB\xBF"))
      line.remove_prefix(3); // the byte-order mark of UTF-8
    if (!quoted) {
      if (line.empty())
        continue; // a blank line between rows
      if (!r.haveHeader && r.ends.empty()) {
        t.separator_ = separatorOf(line);
        csv_set_delim(&p, static_cast<unsigned char>(t.separator_));
      }
      r.rowStart = number;
      rowText = 0;
    }
    // libcsv holds a quoted field until it ends: a row spread over lines is bounded as a whole.
    rowText += line.size() + 1;
    if (rowText > MAX_LINE + 1)
      return stop(r.rowStart, "a row longer than " + std::to_string(MAX_LINE) + " bytes");
    // The line and its line end, which ends the row unless a quoted field goes on.
    if (csv_parse(&p, line.data(), line.size(), &Table::Reader::onField, &Table::Reader::onRow, &r) !=
            line.size() ||
        csv_parse(&p, "\n", 1, &Table::Reader::onField, &Table::Reader::onRow, &r) != 1)
      return stop(r.rowStart,
                  std::string("malformed CSV (") + csv_strerror(csv_error(&p)) +
                      "): a quote inside a field that is not quoted, or text after a closing quote");
    if (!r.problem.empty())
      return stop(r.problemLine, r.problem);
    quoted ^= std::count(line.begin(), line.end(), '"') % 2 == 1;
  }
  if (lines.bad())
    return stop(0, "cannot be read");
  if (csv_fini(&p, &Table::Reader::onField, &Table::Reader::onRow, &r) != 0 || csv_error(&p) != CSV_SUCCESS)
    return stop(r.rowStart, "a quoted field is not closed before the end of the file");
  if (!r.problem.empty())
    return stop(r.problemLine, r.problem);
  csv_free(&p);
  if (!r.haveHeader) {
    why = source + ": no header line (the names of the columns)";
    return false;
  }
  return true;
}
bool fieldNumber(std::string_view field, char separator, float &value, std::string &why) {
  return parseField(field, separator != ',', value, why);
}

void Table::releaseRowsBefore(size_t row) {
  if (row >= rows_.size()) {
    bytes_ = {};
    ends_ = {};
    rows_ = {};
    return;
  }
  bytes_.releaseBefore(rows_[row].start);
  ends_.releaseBefore(rows_[row].first);
  rows_.releaseBefore(row);
}

std::shared_ptr<const CaseSheet> caseSheet(Table &&t, const std::string &source) {
  auto sheet = std::make_shared<CaseSheet>(t.header(), source, t.separator() != ',');
  std::vector<std::string_view> fields;
  const size_t rows = t.rows();
  for (size_t r = 0; r < rows; ++r) {
    fields.clear();
    for (size_t c = 0; c < t.fields(r); ++c)
      fields.push_back(t.field(r, c));
    sheet->add(fields, t.line(r));
    if (r + 1 < rows)
      t.releaseRowsBefore(r + 1);
  }
  t.releaseRowsBefore(rows);
  return sheet;
}

void appendField(std::string &line, std::string_view text) {
  appendCsvField(line, text);
}

} // namespace kalvo::csv
