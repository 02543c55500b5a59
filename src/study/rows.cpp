// The row writer: the rows of a study as CSV, as JSON and as arrays of numbers, one schema (the
// library's columns, with the columns of cases carried before them and the measured value and
// residual after) in three forms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "kalvo/run.h"
#include "study/rows.h"
#include "text/format.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

RowSink::~RowSink() = default;
void RowSink::flush(size_t) {}
void RowSink::note(const std::string &) {}

namespace {

using nlohmann::json;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

/// A JSON text that never throws: text that is not UTF-8 is replaced.
std::string dump(const json &j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

/// A number of a row in CSV: its shortest plain decimal, with a decimal comma for a file whose
/// fields a ';' separates; nothing when it is not finite.
void appendNumber(std::string &line, float v, bool decimalComma = false) {
  if (!std::isfinite(v))
    return;
  const size_t at = line.size();
  appendShortest(line, v, true);
  if (decimalComma)
    if (const size_t point = line.find('.', at); point != std::string::npos)
      line[point] = ',';
}

/// The separator of CSV fields: ';' where the comma is the decimal sign.
char separatorOf(bool decimalComma) {
  return decimalComma ? ';' : ',';
}

/// A number of a row in JSON: the value of the decimal the CSV writes, a whole number without a
/// point; null when it is not finite.
json jsonNumber(float v) {
  if (!std::isfinite(v))
    return nullptr;
  const double d = shortestValue(v, true);
  if (std::trunc(d) == d && std::fabs(d) < 9.0e15)
    return static_cast<std::int64_t>(d);
  return d;
}

/// The unit of a quantity as a header writes it: "-" for a number without unit.
std::string unitOf(std::string_view unit) {
  return unit.empty() ? "-" : std::string(unit);
}

/// The rows' schema: the columns carried from the cases, the study's, the measured value and the
/// residual; and the writing of one row in either form.
class Schema {
public:
  Schema(const StudyRun &run, RowFormat format)
      : run_(run), format_(format), rows_(run.rows()), study_(run.study().columns()),
        comma_(run.request().decimal_comma), sep_(separatorOf(comma_)) {
    if (rows_ && !rows_->quantity.empty())
      quantity_ = findQuantity(rows_->quantity);
    filtered_ = rows_ && !rows_->leftOut.empty();
  }

  std::string header() const {
    std::vector<std::pair<std::string, std::string>> names; // name and unit
    if (rows_)
      for (size_t c : rows_->columns.carried) {
        // A carried column is named as the rows name it; "name [unit]" is read as a name and a unit.
        const std::string &column = rows_->sheet->names()[c];
        const size_t open = column.rfind(" [");
        names.emplace_back(column.substr(0, open), open == std::string::npos
                                                       ? ""
                                                       : column.substr(open + 2, column.size() - open - 3));
      }
    for (const Column &c : study_)
      names.emplace_back(std::string(c.name), std::string(c.unit));
    if (quantity_) {
      names.emplace_back("measured_" + std::string(quantity_->key), unitOf(quantity_->unit));
      names.emplace_back("residual", unitOf(quantity_->unit));
    }
    if (filtered_)
      names.emplace_back("left_out", "");
    if (format_ == RowFormat::json) {
      json n = json::array(), u = json::array();
      for (const auto &[name, unit] : names) {
        n.push_back(name);
        u.push_back(unit);
      }
      return "{\"columns\":" + dump(n) + ",\"units\":" + dump(u) + ",\"rows\":[";
    }
    std::string h;
    if (rows_)
      for (size_t c : rows_->columns.carried) {
        appendCsvField(h, rows_->sheet->names()[c], sep_);
        h += sep_;
      }
    h += studyHeader(study_, sep_);
    if (quantity_)
      h += sep_ + ("measured_" + std::string(quantity_->key)) + " [" + unitOf(quantity_->unit) + "]" + sep_ +
           "residual [" + unitOf(quantity_->unit) + "]";
    if (filtered_)
      h += sep_ + std::string("left_out");
    return h + '\n';
  }

  /// The study's columns of a header, without a line end.
  static std::string studyHeader(std::span<const Column> columns, char sep = ',') {
    std::string h;
    for (const Column &c : columns) {
      if (!h.empty())
        h += sep;
      h += c.name;
      if (!c.unit.empty())
        h.append(" [").append(c.unit).append("]");
    }
    return h;
  }

  /// Appends the study's columns of a row in CSV, without a line end. A refused row holds no input:
  /// the values it was given are in its own columns.
  static void studyRow(std::span<const Column> columns, const Report &r, std::string &line,
                       bool decimalComma = false) {
    const bool refused = r.has(Condition::bad_input);
    const char sep = separatorOf(decimalComma);
    bool first = true;
    for (const Column &c : columns) {
      if (!first)
        line += sep;
      first = false;
      if (c.text())
        appendCsvField(line, columnText(r, c), sep);
      else if (refused && c.kind == ColumnKind::input)
        continue;
      else if (const std::optional<float> v = columnValue(r, c))
        appendNumber(line, *v, decimalComma);
    }
  }

  /// Row k in the form of the schema, appended to `out` (JSON rows after the first begin with a
  /// comma); `predicted` is the measured quantity's value in a usable row, else NaN.
  void row(size_t k, const Report &r, std::string &out, float &predicted) const {
    predicted = NaN;
    float m = NaN;
    if (quantity_) {
      m = rows_->measured[k];
      const Quantity q = quantity_->id;
      if (r.usable() && r.computed(q) && std::isfinite(r[q]))
        predicted = r[q];
    }
    const float residual = std::isfinite(m) && std::isfinite(predicted)
                               ? static_cast<float>(static_cast<double>(m) - predicted)
                               : NaN;
    if (format_ == RowFormat::csv) {
      if (rows_)
        for (size_t c : rows_->columns.carried) {
          appendCsvField(out, rows_->sheet->field(k, c), sep_);
          out += sep_;
        }
      studyRow(study_, r, out, comma_);
      if (quantity_) {
        out += sep_;
        appendNumber(out, m, comma_);
        out += sep_;
        appendNumber(out, residual, comma_);
      }
      if (filtered_) {
        out += sep_;
        appendCsvField(out, leftOut(k), sep_);
      }
      out += '\n';
      return;
    }
    json row = json::array();
    if (rows_) // carried fields are text, as written
      for (size_t c : rows_->columns.carried)
        row.push_back(std::string(rows_->sheet->field(k, c)));
    const bool refused = r.has(Condition::bad_input);
    for (const Column &c : study_) {
      if (c.text())
        row.push_back(columnText(r, c));
      else if (refused && c.kind == ColumnKind::input)
        row.push_back(nullptr);
      else if (const std::optional<float> v = columnValue(r, c))
        row.push_back(jsonNumber(*v));
      else
        row.push_back(nullptr);
    }
    if (quantity_) {
      row.push_back(jsonNumber(m));
      row.push_back(jsonNumber(residual));
    }
    if (filtered_)
      row.push_back(leftOut(k));
    if (k > 0)
      out += ',';
    out += dump(row);
  }

  /// The note on row k of cases, or empty: why it is refused, or why it has no measured value.
  std::string note(size_t k, const Report &r) const {
    if (!rows_)
      return {};
    const CaseSheet &sheet = *rows_->sheet;
    const std::string where = printableName(sheet.source()) + ":" + std::to_string(sheet.line(k)) + ": ";
    if (r.has(Condition::bad_input)) {
      const std::optional<CaseRefusal> why = run_.study().refusal(k);
      std::string reason = why                    ? why->reason
                           : r.warnings().empty() ? std::string("bad input")
                                                  : r.warnings().front().message;
      std::string text = where;
      if (why && why->column != CaseRefusal::no_column) {
        text += "column '" + printableText(sheet.names()[rows_->columns.input[why->column]]) + "': ";
        // The library's reason opens with the input's key, which the column names already.
        const std::string key = rows_->table->columns()[why->column] + ": ";
        if (reason.starts_with(key))
          reason.erase(0, key.size());
      }
      return text + reason;
    }
    if (const auto at = rows_->measuredNotes.find(k); quantity_ && at != rows_->measuredNotes.end())
      return where + at->second;
    return {};
  }

  bool cases() const { return rows_ != nullptr; }
  /// Why row k is left out of a fit, or empty.
  std::string leftOut(size_t k) const {
    const std::uint16_t why = filtered_ ? rows_->leftOut[k] : 0;
    return why == 0 ? std::string() : rows_->reasons[why - 1];
  }
  const std::string &source() const { return rows_->sheet->source(); }

private:
  const StudyRun &run_;
  RowFormat format_;
  const StudyRun::Rows *rows_;
  std::span<const Column> study_;
  const QuantityInfo *quantity_ = nullptr;
  bool comma_ = false; ///< a decimal comma, ';' between fields
  char sep_ = ',';
  bool filtered_ = false; ///< the rows have steady rules or conditions: a column says which are left out
};

/// Points flushed together: an interrupted study keeps the rows it finished.
constexpr size_t FLUSH_ROWS = 256;

} // namespace

namespace {

/// The rows of a guarantee: the study's columns at the value found, then what the search found.
RowsWritten guaranteeRows(const StudyRun &run, RowFormat format, RowSink &sink,
                          const std::function<void(size_t, const Report &)> &each) {
  const Study &study = run.study();
  const std::span<const Column> columns = study.columns();
  const ChanceTarget t = *run.request().chanceTarget();
  const std::string unit = unitOf(findInput(t.input)->unit);
  const QuantityValue target{t.quantity, t.value, t.comparison};
  const std::string targetText = quantityValueText(target);
  struct Extra {
    std::string name, unit;
  };
  const Extra extras[] = {{"target", ""},
                          {"confidence", "-"},
                          {"probability", "-"},
                          {"probability_low95", "-"},
                          {"probability_high95", "-"},
                          {"search_from", ""},
                          {"nominal_" + t.input, unit},
                          {"margin_" + t.input, unit}};
  if (format == RowFormat::json) {
    json n = json::array(), u = json::array();
    for (const Column &c : columns) {
      n.push_back(std::string(c.name));
      u.push_back(std::string(c.unit));
    }
    for (const Extra &e : extras) {
      n.push_back(e.name);
      u.push_back(e.unit);
    }
    sink.write("{\"columns\":" + dump(n) + ",\"units\":" + dump(u) + ",\"rows\":[");
  } else {
    std::string h = Schema::studyHeader(columns);
    for (const Extra &e : extras)
      h += "," + e.name + (e.unit.empty() ? "" : " [" + e.unit + "]");
    sink.write(h + '\n');
  }
  sink.flush(0);
  RowsWritten done;
  for (size_t k = 0; k < study.size(); ++k) {
    const Guarantee g = run.guarantee(k);
    if (each)
      each(k, g.report);
    const std::optional<float> nominal =
        g.nominal.has(Condition::target_unreachable) ? std::nullopt : inputValue(g.nominal.used(), t.input);
    const float margin =
        nominal && g.reached ? static_cast<float>(static_cast<double>(g.value) - *nominal) : NaN;
    const float numbers[] = {t.confidence, static_cast<float>(g.probability.p),
                             static_cast<float>(g.probability.low95),
                             static_cast<float>(g.probability.high95)};
    done.found.push_back(g.reached ? g.value : NaN);
    done.nominal.push_back(nominal.value_or(NaN));
    std::string line;
    if (format == RowFormat::csv) {
      Schema::studyRow(columns, g.report, line);
      line += ',';
      appendCsvField(line, targetText);
      for (float v : numbers) {
        line += ',';
        appendNumber(line, v);
      }
      line.append(",").append(g.from_high ? "high" : "low").append(",");
      appendNumber(line, nominal.value_or(NaN));
      line += ',';
      appendNumber(line, margin);
      line += '\n';
    } else {
      json row = json::array();
      for (const Column &c : columns) {
        if (c.text())
          row.push_back(columnText(g.report, c));
        else if (const std::optional<float> v = columnValue(g.report, c))
          row.push_back(jsonNumber(*v));
        else
          row.push_back(nullptr);
      }
      row.push_back(targetText);
      for (float v : numbers)
        row.push_back(jsonNumber(v));
      row.push_back(g.from_high ? "high" : "low");
      row.push_back(jsonNumber(nominal.value_or(NaN)));
      row.push_back(jsonNumber(margin));
      if (k > 0)
        line += ',';
      line += dump(row);
    }
    sink.write(line);
    ++done.rows;
    done.not_ok += !g.report.usable();
    sink.flush(k + 1);
  }
  if (format == RowFormat::json) {
    sink.write("]}");
    sink.flush(done.rows);
  }
  return done;
}

} // namespace

RowsWritten writeRows(const StudyRun &run, RowFormat format, RowSink &sink,
                      const std::function<void(size_t, const Report &)> &each) {
  if (run.kind() == StudyKind::guarantee)
    return guaranteeRows(run, format, sink, each);
  if (run.kind() == StudyKind::optimum) // its one point is where the search starts, not what it found
    throw InputError("the row of an optimum is written by writeOptimum, after StudyRun::optimum");
  const Study &study = run.study();
  const Schema schema(run, format);
  RowsWritten done;
  sink.write(schema.header());
  sink.flush(0);
  const bool measured = !run.measured().empty();
  if (measured)
    done.predicted.assign(study.size(), NaN);
  // Each row is formatted on the thread that computed it; the calling thread writes the rows in order.
  struct Row {
    std::string text, note;
    bool refused = false, notOk = false;
  };
  std::vector<std::string> notes; // the JSON's
  size_t listed = 0, unlisted = 0;
  if (const StudyRun::Rows *rows = run.rows(); rows && !rows->lookalikes.empty()) {
    notes.push_back(printableName(schema.source()) + ": " + rows->lookalikes);
    sink.note(notes.back());
  }
  study.run(
      run.request().jobs,
      [&](size_t k, Report &&r) {
        if (each)
          each(k, r);
        Row row;
        float predicted = NaN;
        schema.row(k, r, row.text, predicted);
        if (measured)
          done.predicted[k] = predicted;
        row.note = schema.note(k, r);
        row.refused = r.has(Condition::bad_input);
        row.notOk = !r.usable();
        return row;
      },
      [&](size_t k, Row &&row) {
        sink.write(row.text);
        ++done.rows;
        done.refused += row.refused;
        done.not_ok += row.notOk;
        if (!row.note.empty()) {
          if (listed++ < max_listed_notes) {
            sink.note(row.note);
            notes.push_back(std::move(row.note));
          } else {
            ++unlisted;
          }
        }
        if ((k + 1) % FLUSH_ROWS == 0 || k + 1 == study.size())
          sink.flush(k + 1);
      });
  if (unlisted > 0) {
    const std::string line = printableName(schema.source()) + ": " + std::to_string(unlisted) +
                             " more rows with a note, not listed";
    sink.note(line);
    notes.push_back(line);
  }
  if (format == RowFormat::json) {
    std::string end = "]";
    if (schema.cases())
      end += ",\"notes\":" + dump(notes) + ",\"refused\":" + std::to_string(done.refused);
    sink.write(end + "}");
    sink.flush(done.rows);
  }
  return done;
}

namespace {

/// The shortest decimals of the inputs of many points, whose values mostly repeat (the fixed
/// inputs, the values of the axes, what is derived from them): the decimals met last are kept, by
/// the float's bits, in a table of the thread's own.
class Decimals {
public:
  double operator()(float v) {
    if (!std::isfinite(v))
      return static_cast<double>(v);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Entry &e = table_[(bits * 2654435761u) >> (32 - SIZE_BITS)];
    if (e.bits != bits) {
      e.bits = bits;
      e.d = shortestValue(v, true);
    }
    return e.d;
  }

private:
  static constexpr int SIZE_BITS = 12;
  struct Entry {
    std::uint32_t bits = 0xFFFFFFFFu; // a NaN: never looked up
    double d = 0;
  };
  std::vector<Entry> table_ = std::vector<Entry>(size_t{1} << SIZE_BITS);
};

} // namespace

void arrayRow(size_t k, const Report &r, const RowArrays &out) {
  static_assert(condition_count <= unusual_bit && input_count <= 64 - unusual_bit,
                "the conditions and the inputs fit a 64-bit mask");
  const size_t ni = input_count;
  const bool refused = r.has(Condition::bad_input);
  if (out.inputs) {
    thread_local Decimals decimals;
    for (size_t i = 0; i < ni; ++i) {
      const std::optional<float> v = refused ? std::nullopt : inputValue(r.used(), i);
      out.inputs[k * ni + i] = v ? decimals(*v) : std::numeric_limits<double>::quiet_NaN();
    }
  }
  if (out.quantities)
    for (size_t j = 0; j < quantity_count; ++j)
      out.quantities[k * quantity_count + j] =
          r.computed(static_cast<Quantity>(j)) ? r[static_cast<Quantity>(j)] : NaN;
  if (out.conditions) {
    // Bit c for condition c, bit unusual_bit + i for input i outside its usual range.
    std::uint64_t m = 0;
    for (size_t c = 0; c < condition_count; ++c)
      if (r.has(static_cast<Condition>(c)))
        m |= std::uint64_t{1} << c;
    for (size_t i = 0; i < ni; ++i)
      if (r.unusual(i))
        m |= std::uint64_t{1} << (unusual_bit + i);
    out.conditions[k] = m;
  }
  if (out.ok)
    out.ok[k] = !sampleOk(r) ? 0 : r.has(Condition::outside_usual_range) ? 2 : 1;
}

// ---------------------------------------------------------------------------------------------
// Summaries

namespace {

/// The unit of an input or quantity as a CSV header writes it ("-" for a number without unit).
std::string columnUnit(std::string_view key) {
  return std::string(findColumn(key)->unit);
}

/// A double of the library's statistics as the CSV writes every number: single precision.
void appendValue(std::string &line, double v) {
  if (std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max())
    appendNumber(line, static_cast<float>(v));
}

/// A plain decimal as the CSV writes its numbers: a sign, digits, perhaps a point and digits.
bool plainDecimal(std::string_view f) {
  size_t k = f.starts_with('-') ? 1 : 0;
  const size_t digits = k;
  while (k < f.size() && f[k] >= '0' && f[k] <= '9')
    ++k;
  if (k == digits)
    return false;
  if (k < f.size() && f[k] == '.') {
    const size_t after = ++k;
    while (k < f.size() && f[k] >= '0' && f[k] <= '9')
      ++k;
    if (k == after)
      return false;
  }
  return k == f.size();
}

/// A summary the library wrote as CSV (names, units, words and numbers; no field carried from
/// outside) with ';' between its fields and a decimal comma in each number.
std::string withDecimalComma(std::string_view csv) {
  std::string out, field;
  size_t k = 0;
  while (k < csv.size()) {
    // One field, unquoted as the summary wrote it.
    field.clear();
    if (csv[k] == '"') {
      for (++k; k < csv.size(); ++k) {
        if (csv[k] == '"' && k + 1 < csv.size() && csv[k + 1] == '"')
          field += csv[k++];
        else if (csv[k] == '"')
          break;
        else
          field += csv[k];
      }
      ++k;
    } else {
      while (k < csv.size() && csv[k] != ',' && csv[k] != '\n')
        field += csv[k++];
    }
    if (plainDecimal(field))
      std::replace(field.begin(), field.end(), '.', ',');
    appendCsvField(out, field, ';');
    if (k < csv.size())
      out += csv[k] == ',' ? ';' : csv[k];
    ++k;
  }
  return out;
}

} // namespace

std::string tornadoCsv(const Sensitivity &s, bool decimalComma) {
  const QuantityInfo &q = *findQuantity(s.quantity);
  const std::string unit = " [" + columnUnit(q.key) + "]";
  std::string csv = "input,meaning,unit,base,low,high," + s.quantity + "_low" + unit + "," + s.quantity +
                    "_base" + unit + "," + s.quantity + "_high" + unit + ",change" + unit + ",derivative [" +
                    columnUnit(q.key) + " per unit],elasticity [% per %],state_low,state_high\n";
  for (const SensitivityRow &r : s.rows) {
    const InputInfo &in = *findInput(r.key);
    csv.append(r.key).append(",");
    appendCsvField(csv, in.meaning);
    csv.append(",").append(columnUnit(in.key)).append(",");
    for (float v : {r.base, r.low, r.high}) {
      appendNumber(csv, v);
      csv += ',';
    }
    for (double v : {r.y_low, s.y_base, r.y_high, r.change, r.derivative, r.elasticity}) {
      appendValue(csv, v);
      csv += ',';
    }
    csv += r.at_low.state() + "," + r.at_high.state() + "\n";
  }
  return decimalComma ? withDecimalComma(csv) : csv;
}

SampleColumns runSamples(const StudyRun &run, RowSink *rows, const std::function<void(size_t)> &progress) {
  const Study &study = run.study();
  const std::span<const Column> columns = study.columns();
  const bool comma = run.request().decimal_comma;
  if (rows)
    rows->write(Schema::studyHeader(columns, separatorOf(comma)) + '\n');
  // Each sample's row is formatted on the thread that computed it; the calling thread keeps the
  // samples' numbers (neighbouring samples, computed on different threads, share cache lines of
  // every column) and writes the rows in order.
  SampleColumns kept(run.request().sampling(), study.size());
  study.run(
      run.request().jobs,
      [&](size_t, Report &&r) {
        std::pair<Report, std::string> done{std::move(r), std::string()};
        if (rows) {
          Schema::studyRow(columns, done.first, done.second, comma);
          done.second += '\n';
        }
        return done;
      },
      [&](size_t k, std::pair<Report, std::string> &&done) {
        kept.set(k, done.first);
        if (rows)
          rows->write(done.second);
        if ((k + 1) % FLUSH_ROWS == 0 || k + 1 == study.size()) {
          if (rows)
            rows->flush(k + 1);
          if (progress)
            progress(k + 1);
        }
      });
  return kept;
}

std::string samplesCsv(const StudyRun &run, const SampleColumns &columns) {
  const Sampling s = run.request().sampling();
  const std::optional<QuantityValue> &reach = run.request().target;
  // A probability is of a direction, which its row says beside it (<= or >=), with its interval.
  std::string csv = std::string("name,unit,ok,not_ok,unusual,mean,sd,p5,p50,p95") +
                    (reach ? ",target,direction,probability,probability_low95,probability_high95" : "") +
                    "\n";
  // The same counts on every row: the samples that are not ok, and the ok ones with an input
  // outside its usual range.
  const std::string notOk = std::to_string(columns.notOk()) + "," + std::to_string(columns.unusual());
  auto row = [&](std::string_view name, std::span<const float> values, bool target) {
    const Statistics st = statistics(values, columns.ok());
    csv.append(name).append(",").append(columnUnit(name)).append(",");
    csv += std::to_string(st.count) + "," + notOk;
    for (double v : {st.mean, st.sd, st.p5, st.p50, st.p95}) {
      csv += ',';
      appendValue(csv, v);
    }
    if (reach) {
      csv += ',';
      if (target) {
        const Comparison c = probabilityComparison(*reach);
        const Proportion p = meetProbability(values, columns.ok(), reach->value, c);
        appendNumber(csv, reach->value);
        csv.append(",").append(comparisonText(c)).append(",");
        appendValue(csv, p.p);
        csv += ',';
        appendValue(csv, p.low95);
        csv += ',';
        appendValue(csv, p.high95);
      } else {
        csv += ",,,,";
      }
    }
    csv += '\n';
  };
  for (size_t i = 0; i < s.inputs.size(); ++i)
    row(s.inputs[i].key, columns.input(i), false);
  for (const Column &c : run.study().columns())
    if (c.kind == ColumnKind::quantity) {
      const QuantityInfo &q = quantities()[c.index];
      row(q.key, columns.quantity(q.id), reach && reach->quantity == q.key);
    }
  return run.request().decimal_comma ? withDecimalComma(csv) : csv;
}

KALVO_NAMESPACE_END
