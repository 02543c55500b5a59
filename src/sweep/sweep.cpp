#include "sweep/sweep.h"

#include <cerrno>
#include <fstream>
#include <ostream>

#include "csv/table.h"
#include "sweep/progress.h"
#include "text/lines.h"

namespace kalvo::sweep {

namespace {

/// The rows of the cases file, as the library takes them. BadCurve (exit status 1) for a file that
/// cannot be read as CSV within the reader's limits, with a one-line reason.
Prepared readCases(const std::string &file, std::shared_ptr<const CaseSheet> &rows, std::string &why) {
  std::ifstream in(file, std::ios::in | std::ios::binary);
  if (!in) {
    why = "cannot open the cases file '" + printableName(file) + "'";
    return Prepared::BadCurve;
  }
  csv::Table table;
  if (!csv::readTable(in, file, table, why))
    return Prepared::BadCurve;
  rows = csv::caseSheet(table, file);
  return Prepared::Ok;
}

/// The CSV stream, with the progress and the notes on rows.
class StreamSink : public RowSink {
public:
  StreamSink(std::ostream &out, Progress *progress, std::ostream *notes)
      : out_(out), progress_(progress), notes_(notes) {}

  void write(std::string_view text) override {
    errno = 0; // the error number of a write that fails, as the stream leaves it
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out_)
      throw OutputFailed("cannot write the CSV", errno);
  }
  void flush(size_t done) override {
    errno = 0;
    out_.flush();
    if (!out_)
      throw OutputFailed("cannot write the CSV", errno);
    if (progress_ && done > 0)
      progress_->update(done);
  }
  void note(const std::string &line) override {
    if (notes_)
      *notes_ << "kalvo-sweep: " << line << '\n';
  }

private:
  std::ostream &out_;
  Progress *progress_;
  std::ostream *notes_;
};

} // namespace

Prepared Sweep::prepare(std::string &why) {
  StudyRequest r = opt_.request;
  if (!r.curve_file.empty()) {
    try {
      r.curve = DesorptionCurve::read(r.curve_file);
    } catch (const Error &e) {
      why = e.what();
      return Prepared::BadCurve;
    }
  }
  if (r.cases)
    if (const Prepared p = readCases(opt_.casesFile, r.case_rows, why); p != Prepared::Ok)
      return p;
  try {
    run_.emplace(std::move(r));
  } catch (const RequestError &e) {
    why = reason(e, opt_);
    return Prepared::BadInput;
  } catch (const InputError &e) {
    why = e.what();
    return Prepared::BadInput;
  }
  return Prepared::Ok;
}

RowsWritten runSweep(const Sweep &s, std::ostream &csv, Progress *progress, chart::StudyValues *chart,
                     std::ostream *notes) {
  StreamSink sink(csv, progress, notes);
  std::function<void(size_t, const Report &)> each;
  if (chart)
    each = [chart](size_t k, const Report &r) { chart->collect(k, r); };
  const RowsWritten rows = writeRows(s.run(), RowFormat::csv, sink, each);
  if (progress)
    progress->finish();
  return rows;
}

} // namespace kalvo::sweep
