#pragma once
// kalvo-sweep --cases: operating points from a CSV file, one per row. The columns that name an
// input give its value per row; every other column is carried into the output row, before the
// study's columns, field for field as the file holds it. With --measured, the measured value and
// the residual follow the study's columns, and the parity chart can be drawn.

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "csv/table.h"
#include "kalvo/kalvo.h"
#include "sweep/options.h"
#include "sweep/sweep.h"

namespace kalvo::sweep {

/// Refused rows listed on stderr, one line each; the others are counted on one line.
inline constexpr size_t MAXLISTED = 20;

class CaseRun : public RowHooks {
public:
  /// Reads opt.casesFile into the table of cases. BadCurve (exit status 1) for a file that cannot
  /// be read as CSV within the reader's limits; BadInput (exit status 2) for a column that names an
  /// input also given as an option or fitted, or with another unit, a --measured column that is
  /// not there, and a measured value that checkMeasured refuses; with a one-line reason.
  Prepared load(const Options &opt, std::string &why);

  /// Reads the cases from a table already read (for a file: load()). `source` names it in notes.
  Prepared take(csv::Table table, const Options &opt, const std::string &source, std::string &why);

  std::shared_ptr<const CaseTable> table() const { return cases_; }
  const std::vector<float> &measured() const { return measured_; }
  /// The study whose rows are written, for the refusals of its rows.
  void setStudy(const Study *study) { study_ = study; }
  /// Where the notes on rows go (stderr); null: nowhere. The line that names the carried columns
  /// that look like inputs (resemblingColumns) goes there at once.
  void setNotes(std::ostream *out);

  std::string headerBefore() const override;
  std::string headerAfter() const override;
  void row(size_t k, const Report &r, std::string &before, std::string &after, std::string &note) override;
  void note(size_t k, const std::string &note) override;
  /// After the rows: the line that counts the notes not listed, if any.
  void finish();

  size_t refusedRows() const { return refused_; }
  /// The parity chart's data after the rows are written: per row the measured value and the
  /// quantity predicted, NaN where there is none; ok rows only.
  const std::vector<float> &predicted() const { return predicted_; }
  size_t notOk() const { return notOk_; }

private:
  csv::Table file_;
  std::string source_;              ///< the file name, as notes quote it
  std::vector<size_t> carried_;     ///< columns of the file carried through
  std::string lookalikes_;          ///< the line naming those that look like inputs, or empty
  std::vector<size_t> inputColumn_; ///< the file column of each column of the cases
  size_t measuredColumn_ = static_cast<size_t>(-1);
  std::string quantity_; ///< the quantity measured, or empty
  std::shared_ptr<CaseTable> cases_;
  std::vector<float> measured_;
  std::map<size_t, std::string> measuredNotes_; ///< rows whose measured field is no number
  std::vector<float> predicted_;
  std::vector<char> refusedRow_; ///< per row, written by the row's worker
  std::vector<char> notOkRow_;
  const Study *study_ = nullptr;
  std::ostream *out_ = nullptr;
  size_t listed_ = 0, unlisted_ = 0, refused_ = 0, notOk_ = 0;
};

} // namespace kalvo::sweep
