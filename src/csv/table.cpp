#include "csv/table.h"

#include <algorithm>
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

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

/// What the callbacks of libcsv fill: the fields of the row being read.
struct Reader {
  Reader(std::string &b, std::vector<size_t> &e, std::vector<size_t> &f, std::vector<size_t> &l,
         std::vector<std::string> &h)
      : bytes(b), ends(e), first(f), lines(l), header(h) {}
  std::string &bytes;
  std::vector<size_t> &ends;
  std::vector<size_t> &first;
  std::vector<size_t> &lines;
  std::vector<std::string> &header;
  bool haveHeader = false;
  size_t line = 0;      ///< the line being handed to the parser
  size_t rowStart = 0;  ///< the line the row being read starts on
  size_t rowBytes = 0;  ///< bytes of the row being read
  size_t rowFields = 0; ///< its fields so far
  size_t rowBegin = 0;  ///< where its fields begin in bytes
  std::string problem;  ///< set by a callback: the row breaks a limit
  size_t problemLine = 0;

  void field(const char *text, size_t n) {
    if (!problem.empty())
      return;
    rowBytes += n;
    if (++rowFields > MAX_COLUMNS) {
      fail("more than " + std::to_string(MAX_COLUMNS) + " fields");
      return;
    }
    if (rowBytes > MAX_LINE) {
      fail("a row longer than " + std::to_string(MAX_LINE) + " bytes");
      return;
    }
    if (bytes.size() + n > MAX_BYTES) {
      fail("more than " + std::to_string(MAX_BYTES) + " bytes of fields");
      return;
    }
    bytes.append(text, n);
    ends.push_back(bytes.size());
  }

  void endRow() {
    if (!problem.empty())
      return;
    const size_t n = rowFields;
    rowFields = 0;
    rowBytes = 0;
    bool empty = true;
    size_t at = rowBegin;
    for (size_t f = ends.size() - n; f < ends.size(); ++f) {
      empty = empty && blank(std::string_view(bytes).substr(at, ends[f] - at));
      at = ends[f];
    }
    if (empty && haveHeader) { // a row of empty fields: dropped like a blank line
      bytes.resize(rowBegin);
      ends.resize(ends.size() - n);
      return;
    }
    if (!haveHeader) {
      size_t from = rowBegin;
      for (size_t f = ends.size() - n; f < ends.size(); ++f) {
        header.emplace_back(bytes, from, ends[f] - from);
        from = ends[f];
      }
      bytes.resize(rowBegin);
      ends.resize(ends.size() - n);
      haveHeader = true;
      return;
    }
    if (lines.size() >= MAX_ROWS) {
      fail("more than " + std::to_string(MAX_ROWS) + " rows");
      return;
    }
    lines.push_back(rowStart);
    first.push_back(ends.size());
    rowBegin = bytes.size();
  }

  void fail(std::string why) {
    problem = std::move(why);
    problemLine = rowStart;
  }
};

void onField(void *text, size_t n, void *data) {
  static_cast<Reader *>(data)->field(static_cast<const char *>(text), n);
}

void onRow(int, void *data) {
  Reader *r = static_cast<Reader *>(data);
  r->endRow();
  // A row that begins after a lone carriage return (which ends a row, as old spreadsheets wrote
  // it) begins on the line being read; one after a line end is set when its line is read.
  r->rowStart = r->line;
}

int noSpace(unsigned char) {
  return 0; // blanks belong to the field
}

} // namespace

std::string_view Table::field(size_t row, size_t column) const {
  if (column >= fields(row))
    return {};
  const size_t f = first_[row] + column;
  const size_t begin = f == 0 ? 0 : ends_[f - 1];
  return std::string_view(bytes_).substr(begin, ends_[f] - begin);
}

bool readTable(std::istream &in, const std::string &name, Table &t, std::string &why) {
  t = Table{};
  const std::string source = printableName(name);
  csv_parser p{};
  if (csv_init(&p, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    why = source + ": cannot set up the CSV reader";
    return false;
  }
  csv_set_space_func(&p, &noSpace);
  Reader r(t.bytes_, t.ends_, t.first_, t.lines_, t.header_);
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
  // The whole text, bounded, then line by line: each line is handed to the parser with its line
  // end, so that the line a row starts on is known.
  std::string text;
  {
    std::vector<char> chunk(1u << 16);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      text.append(chunk.data(), static_cast<size_t>(in.gcount()));
      if (text.size() > MAX_BYTES + MAX_ROWS) // the fields, and a line end for each row
        return stop(0, "larger than " + std::to_string((MAX_BYTES + MAX_ROWS) >> 20) + " MiB");
    }
  }
  t.bytes_.reserve(text.size()); // the fields are fewer bytes than the text
  bool quoted = false;           // a quoted field goes on past the end of the line read so far
  size_t number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    ++number;
    size_t length = end - at;
    if (length > 0 && text[end - 1] == '\r')
      --length; // a carriage return before the line end belongs to the line end
    if (length > MAX_LINE)
      return stop(number, "a line longer than " + std::to_string(MAX_LINE) + " bytes");
    std::string_view line(text.data() + at, length);
    at = end + 1;
    r.line = number;
    if (number == 1 && line.starts_with("\xEF\xBB\xBF"))
      line.remove_prefix(3); // the byte-order mark of UTF-8
    if (!quoted) {
      if (line.empty())
        continue; // a blank line between rows
      if (!r.haveHeader && r.rowFields == 0) {
        t.separator_ = separatorOf(line);
        csv_set_delim(&p, static_cast<unsigned char>(t.separator_));
      }
      r.rowStart = number;
    }
    // The line and its line end, which ends the row unless a quoted field goes on.
    if (csv_parse(&p, line.data(), line.size(), &onField, &onRow, &r) != line.size() ||
        csv_parse(&p, "\n", 1, &onField, &onRow, &r) != 1)
      return stop(r.rowStart,
                  std::string("malformed CSV (") + csv_strerror(csv_error(&p)) +
                      "): a quote inside a field that is not quoted, or text after a closing quote");
    if (!r.problem.empty())
      return stop(r.problemLine, r.problem);
    quoted ^= std::count(line.begin(), line.end(), '"') % 2 == 1;
  }
  if (in.bad())
    return stop(0, "cannot be read");
  if (csv_fini(&p, &onField, &onRow, &r) != 0 || csv_error(&p) != CSV_SUCCESS)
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

std::shared_ptr<const CaseSheet> caseSheet(const Table &t, const std::string &source) {
  auto sheet = std::make_shared<CaseSheet>(t.header(), source, t.separator() != ',');
  std::vector<std::string_view> fields;
  for (size_t r = 0; r < t.rows(); ++r) {
    fields.clear();
    for (size_t c = 0; c < t.fields(r); ++c)
      fields.push_back(t.field(r, c));
    sheet->add(fields, t.line(r));
  }
  return sheet;
}

void appendField(std::string &line, std::string_view text) {
  appendCsvField(line, text);
}

} // namespace kalvo::csv
