/*
 * Reads a cases CSV into a case table and writes, for each row the sweep computes, the file's
 * other fields before the study's columns and the measured value and residual after them. take()
 * sorts the header's columns into input columns, whose parsed numbers become the CaseTable's rows
 * in the same order as inputColumn_, and carried columns copied through as text. With a measured
 * quantity it also finds that column and parses it per row. take() sizes every per-row vector, so
 * it must run before row(), which fills only row k's slots. note() and finish() share the notes
 * stream set by setNotes().
 */
#include "sweep/cases.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>

#include "text/lines.h"

namespace kalvo::sweep {

namespace {

// Marks "no column" for measuredColumn_ and "no bad field yet" in take(); it equals the header's
// initial value of measuredColumn_, so the comparisons with that member agree.
constexpr size_t NONE = static_cast<size_t>(-1);

/// A column name without its " [unit]", blanks around it dropped.
std::string_view bareName(std::string_view name) {
  // Example: "  tgin [C] " is trimmed to "tgin [C]", which ends in ']' and holds " [", so "tgin"
  // is returned; a name of blanks only gives an empty view.
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  // Only a bracketed tail preceded by a blank counts as a unit: "x]" or "x[C]" are kept whole.
  if (name.ends_with(']') && name.rfind(" [") != std::string_view::npos)
    name = name.substr(0, name.rfind(" ["));
  return name;
}

std::string unitOf(std::string_view unit) {
  // An empty unit is written "-", so each bracket in the header holds something.
  return unit.empty() ? "-" : std::string(unit);
}

} // namespace

Prepared CaseRun::load(const Options &opt, std::string &why) {
  // Opened in binary so that the CSV reader gets the bytes unchanged, line ends and byte-order
  // mark included.
  std::ifstream in(opt.casesFile, std::ios::in | std::ios::binary);
  if (!in) {
    why = "cannot open the cases file '" + printableName(opt.casesFile) + "'";
    // Both an unopenable file and one the reader refuses give BadCurve, which main turns into
    // status 1.
    return Prepared::BadCurve;
  }
  csv::Table table;
  if (!csv::readTable(in, opt.casesFile, table, why))
    return Prepared::BadCurve;
  return take(std::move(table), opt, printableName(opt.casesFile), why);
}

// Each input column is checked against the inputs given as options and those fitted, because a
// value per row cannot also be fixed or calibrated. keys and inputColumn_ grow together, so column
// i of the case table is file column inputColumn_[i].
Prepared CaseRun::take(csv::Table table, const Options &opt, const std::string &source, std::string &why) {
  file_ = std::move(table);
  source_ = source;
  const std::vector<std::string> &header = file_.header();
  std::vector<std::string> keys;
  for (size_t c = 0; c < header.size(); ++c) {
    const InputInfo *input = nullptr;
    try {
      input = columnInput(header[c]);
    } catch (const InputError &e) {
      why = source_ + ": " + e.what();
      return Prepared::BadInput;
    }
    if (input == nullptr) {
      // Columns that name no input are carried through as text.
      carried_.push_back(c);
      continue;
    }
    const std::string key(input->key);
    if (opt.fixed.count(key) != 0) {
      why = source_ + ": " + key + " is both a column of the file and given (--" + key + ")";
      return Prepared::BadInput;
    }
    for (const FitInput &f : opt.fit)
      if (f.key == key) {
        why = source_ + ": " + key + " is both a column of the file and fitted (--fit " + key + "=...)";
        return Prepared::BadInput;
      }
    keys.push_back(key);
    inputColumn_.push_back(c);
  }
  try {
    // The table's constructor can refuse the set of keys with an InputError, reported with the
    // file name like a column's.
    cases_ = std::make_shared<CaseTable>(keys);
  } catch (const InputError &e) {
    why = source_ + ": " + e.what();
    return Prepared::BadInput;
  }
  if (!opt.measuredQuantity.empty()) {
    quantity_ = opt.measuredQuantity;
    // The first column that matches wins: an exact header match, or the bare names equal, so "so2
    // [mg/Nm3]" matches a --measured column written "so2".
    for (size_t c = 0; c < header.size() && measuredColumn_ == NONE; ++c)
      if (header[c] == opt.measuredColumn || bareName(header[c]) == bareName(opt.measuredColumn))
        measuredColumn_ = c;
    if (measuredColumn_ == NONE) {
      why = source_ + ": no column is called '" + printable(opt.measuredColumn) + "' (--measured)";
      return Prepared::BadInput;
    }
    for (size_t c : inputColumn_)
      if (c == measuredColumn_) {
        why = source_ + ": the measured column '" + printable(header[c]) + "' is an input";
        return Prepared::BadInput;
      }
  }
  {
    // The measured column is left out of the look-alike check even though it is carried.
    std::vector<std::string> carried;
    for (size_t c : carried_)
      if (c != measuredColumn_)
        carried.push_back(header[c]);
    lookalikes_ = resemblingColumns(carried);
  }
  // The values of each row; a field that is no number refuses the row, with the first such field.
  const size_t rows = file_.rows();
  // One buffer reused per row; add() and addRefused() receive it by value or copy, each row
  // overwriting it.
  std::vector<float> values(inputColumn_.size());
  // NaN marks a row with no measured value; the vector stays empty without --measured.
  measured_.assign(quantity_.empty() ? 0 : rows, std::numeric_limits<float>::quiet_NaN());
  std::string reason;
  for (size_t r = 0; r < rows; ++r) {
    size_t bad = NONE;
    std::string badWhy;
    for (size_t i = 0; i < inputColumn_.size(); ++i) {
      float v = 0;
      if (csv::fieldNumber(file_.field(r, inputColumn_[i]), file_.separator(), v, reason)) {
        values[i] = v;
      } else {
        values[i] = std::numeric_limits<float>::quiet_NaN();
        // A field that fails with an empty reason is kept as NaN without refusing the row; only
        // the first field with a reason is kept as the refusal's column and text.
        if (!reason.empty() && bad == NONE) {
          bad = i;
          badWhy = reason;
        }
      }
    }
    // A row whose field count differs from the header's is refused as a whole (no_column) before
    // any bad field is considered.
    if (file_.fields(r) != header.size())
      cases_->addRefused(values, CaseRefusal::no_column,
                         std::to_string(file_.fields(r)) + " fields where the header has " +
                             std::to_string(header.size()));
    else if (bad != NONE)
      cases_->addRefused(values, bad, badWhy);
    else
      cases_->add(values);
    if (!quantity_.empty()) {
      float m = 0;
      if (csv::fieldNumber(file_.field(r, measuredColumn_), file_.separator(), m, reason)) {
        try {
          // A measured number the library refuses stops the whole load with FILE:LINE and the
          // column, since the fit would use it.
          checkMeasured(quantity_, m); // the library's rule, as a fit of any face applies it
        } catch (const InputError &e) {
          why = source_ + ":" + std::to_string(file_.line(r)) + ": column '" +
                printable(header[measuredColumn_]) + "': " + e.what();
          return Prepared::BadInput;
        }
        measured_[r] = m;
      } else if (!reason.empty())
        measuredNotes_[r] = "column '" + printable(header[measuredColumn_]) + "': " + reason +
                            "; the row has no measured value";
    }
  }
  // Sized here because row() writes predicted_, refusedRow_ and notOkRow_ by index k only.
  predicted_.assign(quantity_.empty() ? 0 : rows, std::numeric_limits<float>::quiet_NaN());
  refusedRow_.assign(rows, 0);
  notOkRow_.assign(rows, 0);
  return Prepared::Ok;
}

std::string CaseRun::headerBefore() const {
  std::string h;
  for (size_t c : carried_) {
    // appendField quotes the header as CSV needs; the trailing comma lets the study's first column
    // follow, and nothing carried gives an empty prefix.
    csv::appendField(h, file_.header()[c]);
    h += ',';
  }
  return h;
}

std::string CaseRun::headerAfter() const {
  if (quantity_.empty())
    return {};
  const QuantityInfo &q = *findQuantity(quantity_);
  // Example: a quantity q whose unit is empty gives ",measured_q [-],residual [-]".
  return ",measured_" + quantity_ + " [" + unitOf(q.unit) + "],residual [" + unitOf(q.unit) + "]";
}

void CaseRun::row(size_t k, const Report &r, std::string &before, std::string &after, std::string &note) {
  for (size_t c : carried_) {
    csv::appendField(before, file_.field(k, c));
    before += ',';
  }
  note.clear();
  // Flags are written into row k's own slots only; finish() counts them afterwards.
  refusedRow_[k] = r.has(Condition::bad_input);
  notOkRow_[k] = !r.usable();
  if (r.has(Condition::bad_input)) {
    // The reason comes from the study's refusal of that row if a study is set, else the report's
    // first warning, else "bad input".
    const std::optional<CaseRefusal> why = study_ ? study_->refusal(k) : std::nullopt;
    note = source_ + ":" + std::to_string(file_.line(k)) + ": ";
    std::string reason = why                    ? why->reason
                         : r.warnings().empty() ? std::string("bad input")
                                                : r.warnings().front().message;
    if (why && why->column != CaseRefusal::no_column) {
      // why->column indexes the case table's columns, which inputColumn_ maps back to the file's
      // header.
      note += "column '" + printable(file_.header()[inputColumn_[why->column]]) + "': ";
      // The library's reason opens with the input's key, which the column names already.
      const std::string key = table()->columns()[why->column] + ": ";
      // Example: "tgin: out of range" becomes "out of range" after "column 'TGIN [C]': ".
      if (reason.starts_with(key))
        reason.erase(0, key.size());
    }
    note += reason;
  }
  if (quantity_.empty())
    return;
  // A row gets at most one note: the measured value's note only when no refusal note was made.
  if (note.empty())
    if (const auto at = measuredNotes_.find(k); at != measuredNotes_.end())
      note = source_ + ":" + std::to_string(file_.line(k)) + ": " + at->second;
  const QuantityInfo &q = *findQuantity(quantity_);
  const float m = measured_[k];
  // Two fields are always appended, so each row has as many fields as headerAfter() names.
  after += ',';
  appendNumber(after, m);
  after += ',';
  // The residual is written only when the prediction is usable, computed and finite and the
  // measured value is finite; otherwise its field stays empty.
  if (r.usable() && r.computed(q.id) && std::isfinite(r[q.id])) {
    predicted_[k] = r[q.id];
    if (std::isfinite(m))
      appendNumber(after, static_cast<float>(static_cast<double>(m) - r[q.id]));
  } else {
    // NaN keeps rows that are not usable out of the parity chart's data.
    predicted_[k] = std::numeric_limits<float>::quiet_NaN();
  }
}

void CaseRun::setNotes(std::ostream *out) {
  out_ = out;
  // The look-alike line is printed once, as soon as a stream is set.
  if (out_ != nullptr && !lookalikes_.empty())
    *out_ << "kalvo-sweep: " << source_ << ": " << lookalikes_ << '\n';
}

void CaseRun::note(size_t, const std::string &text) {
  if (out_ == nullptr)
    return;
  // The first MAXLISTED (20) notes are printed; later ones are only counted for finish().
  if (listed_ < MAXLISTED) {
    *out_ << "kalvo-sweep: " << text << '\n';
    ++listed_;
  } else {
    ++unlisted_;
  }
}

void CaseRun::finish() {
  // Counted here from the per-row flags rather than in row(), so that row() touches only its own
  // row's slots.
  notOk_ = refused_ = 0;
  for (size_t k = 0; k < notOkRow_.size(); ++k) {
    notOk_ += notOkRow_[k] != 0;
    refused_ += refusedRow_[k] != 0;
  }
  if (out_ != nullptr && unlisted_ > 0)
    *out_ << "kalvo-sweep: " << source_ << ": " << unlisted_ << " more rows with a note, not listed\n";
}

} // namespace kalvo::sweep
