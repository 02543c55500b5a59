// A request made ready to run: the rows of cases read, the study set up, the calibration made.
#include <cmath>
#include <limits>
#include <string>

#include "kalvo/kalvo.h"
#include "kalvo/run.h"
#include "study/logs.h"
#include "study/rows.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

StudyRun::Rows::Rows(const StudyRequest &request)
    : sheet(request.case_rows), columns(sheetColumns(sheet->names(), request)),
      table(std::make_shared<CaseTable>(columns.keys)) {
  const std::vector<std::string> &names = sheet->names();
  const size_t rows = sheet->rows();
  const std::optional<MeasuredColumn> &m = request.measured;
  if (m)
    quantity = m->quantity;
  measured.assign(quantity.empty() ? 0 : rows, std::numeric_limits<float>::quiet_NaN());
  {
    std::vector<std::string> carried;
    for (size_t c : columns.carried)
      if (c != columns.measured)
        carried.push_back(names[c]);
    lookalikes = resemblingColumns(carried);
  }
  // H2O of the wet gas for the conversions that need it, where no column gives it.
  float givenH2o = std::numeric_limits<float>::quiet_NaN();
  for (const InputValue &i : request.inputs)
    if (i.key == "h2o")
      givenH2o = i.value;
  const bool converted = columns.converted();
  for (size_t i = 0; i < columns.input.size(); ++i)
    if (!columns.units[i].identity()) {
      std::string note = printableName(sheet->source()) + ": column '" +
                         printableText(names[columns.input[i]]) + "' gives " + columns.keys[i] + " in " +
                         columns.units[i].text(*findInput(columns.keys[i]));
      if (columns.units[i].needsH2o())
        note +=
            columns.h2o != SheetColumns::none
                ? ", with the h2o of the column '" + printableText(names[columns.input[columns.h2o]]) + "'"
                : ", with the h2o given, " + shortestDecimal(givenH2o) + " vol-%";
      notes.push_back(std::move(note));
    }
  // The values of each row; a field that is no number refuses the row, with the first such field.
  std::vector<float> values(columns.input.size());
  std::string reason;
  // The values of the steady rules' columns that give an input, as converted.
  std::vector<std::vector<float>> inputValues(request.steady.size());
  std::vector<size_t> steadyInput(request.steady.size(), SheetColumns::none);
  for (size_t s = 0; s < request.steady.size(); ++s)
    for (size_t i = 0; i < columns.input.size(); ++i)
      if (columns.input[i] == columns.steady[s]) {
        steadyInput[s] = i;
        inputValues[s].resize(rows);
      }
  for (size_t r = 0; r < rows; ++r) {
    size_t bad = CaseRefusal::no_column;
    std::string badWhy;
    for (size_t i = 0; i < columns.input.size(); ++i) {
      float v = 0;
      if (sheet->number(sheet->field(r, columns.input[i]), v, reason)) {
        values[i] = v;
      } else {
        values[i] = std::numeric_limits<float>::quiet_NaN();
        if (!reason.empty() && bad == CaseRefusal::no_column) {
          bad = i;
          badWhy = reason;
        }
      }
    }
    if (converted && bad == CaseRefusal::no_column) {
      // Every column in the input's unit; those of the wet gas last, with the row's H2O as used.
      for (size_t i = 0; i < values.size(); ++i)
        if (!columns.units[i].identity() && !columns.units[i].needsH2o() && std::isfinite(values[i]))
          values[i] = columns.units[i].apply(values[i], 0);
      const float h2o = columns.h2o != SheetColumns::none ? values[columns.h2o] : givenH2o;
      for (size_t i = 0; i < values.size(); ++i) {
        if (!columns.units[i].needsH2o() || !std::isfinite(values[i]))
          continue;
        if (!std::isfinite(h2o)) {
          bad = i;
          badWhy = "no h2o in the row to convert it to the wet gas";
          values[i] = std::numeric_limits<float>::quiet_NaN();
          continue;
        }
        values[i] = columns.units[i].apply(values[i], h2o);
      }
    }
    for (size_t s = 0; s < steadyInput.size(); ++s)
      if (steadyInput[s] != SheetColumns::none)
        inputValues[s][r] = values[steadyInput[s]];
    if (sheet->fields(r) != names.size())
      table->addRefused(values, CaseRefusal::no_column,
                        std::to_string(sheet->fields(r)) + " fields where the header has " +
                            std::to_string(names.size()));
    else if (bad != CaseRefusal::no_column)
      table->addRefused(values, bad, badWhy);
    else
      table->add(values);
    if (quantity.empty())
      continue;
    float v = 0;
    if (sheet->number(sheet->field(r, columns.measured), v, reason)) {
      try {
        checkMeasured(quantity, v); // the rule of a fit's measured values, for every face's rows
      } catch (const InputError &e) {
        // Named by the line of a file or pasted text, else by the row (from 1), as fitCases names it.
        throw InputError(sheet->line(r) > 0
                             ? printableName(sheet->source()) + ":" + std::to_string(sheet->line(r)) +
                                   ": column '" + printable(names[columns.measured]) + "': " + e.what()
                             : "the measured value of row " + std::to_string(r + 1) + ": " + e.what());
      }
      measured[r] = v;
    } else if (!reason.empty())
      measuredNotes[r] = "column '" + printableText(names[columns.measured]) + "': " + reason +
                         "; the row has no measured value";
  }
  if (columns.time != SheetColumns::none) {
    times.assign(rows, std::numeric_limits<double>::quiet_NaN());
    for (size_t r = 0; r < rows; ++r)
      if (double t = 0; readTime(sheet->field(r, columns.time), t))
        times[r] = t;
  }
  // The rows a fit keeps: each steady rule, then each condition, in order; the first that fails
  // names the reason.
  if (request.steady.empty() && request.where.empty())
    return;
  leftOut.assign(rows, 0);
  for (size_t s = 0; s < request.steady.size(); ++s) {
    reasons.push_back(leftOutReason(request.steady[s]));
    std::vector<float> &v = inputValues[s];
    if (steadyInput[s] == SheetColumns::none) {
      v.assign(rows, std::numeric_limits<float>::quiet_NaN());
      for (size_t r = 0; r < rows; ++r)
        if (float x = 0; sheet->number(sheet->field(r, columns.steady[s]), x, reason))
          v[r] = x;
    }
    const std::vector<char> steady = steadyRows(request.steady[s], v, times);
    for (size_t r = 0; r < rows; ++r)
      if (!steady[r] && leftOut[r] == 0)
        leftOut[r] = static_cast<std::uint16_t>(reasons.size());
  }
  for (size_t c = 0; c < request.where.size(); ++c) {
    reasons.push_back(leftOutReason(request.where[c]));
    for (size_t r = 0; r < rows; ++r)
      if (leftOut[r] == 0 &&
          !meets(request.where[c], sheet->field(r, columns.where[c]), sheet->decimalComma()))
        leftOut[r] = static_cast<std::uint16_t>(reasons.size());
  }
}

StudyRun::StudyRun(StudyRequest request) : request_(std::move(request)) {
  request_.check();
  kind_ = request_.kind();
  if (!request_.curve_file.empty() && !request_.curve)
    throw InputError("the desorption curve " + printableName(request_.curve_file) + " is not read yet");
  Inputs base = request_.base();
  switch (kind_) {
  case StudyKind::points:
    if (const std::optional<Target> t = request_.designTarget())
      study_.emplace(std::move(base), request_.vary, *t);
    else
      study_.emplace(std::move(base), request_.vary);
    break;
  case StudyKind::cases:
    if (!request_.case_rows)
      throw InputError("the rows of cases are not read yet");
    rows_ = std::make_shared<Rows>(request_);
    // The inputs fitted count as given: the rows are set up again at their values.
    for (const FitInput &f : request_.fit)
      setInput(base, f.key, f.low);
    study_.emplace(rows_->table, std::move(base), request_.designTarget());
    break;
  case StudyKind::samples: {
    const Sampling s = request_.sampling();
    study_.emplace(std::move(base), s, 0, s.samples);
    if (!request_.prices.empty()) // priced before the quantities asked are checked against its parts
      study_ = study_->priced(*request_.pricing());
    const PointParts parts = study_->parts();
    if (request_.target) // the value to reach too: a number within the quantity's float range
      (void)checkReach(request_.target->quantity, request_.target->value, parts);
    else
      checkQuantity("so2_removal", parts);
    checkQuantity(request_.chartKey(), parts);
    break;
  }
  case StudyKind::guarantee: {
    // The grid at the nominal inputs (each uncertain one at its mean, the values fitted), each point
    // the plain design target: its columns, and the nominal value beside each guarantee.
    const Sampling s = request_.sampling();
    const ChanceTarget c = *request_.chanceTarget();
    Inputs at = base; // the first point, as a guarantee takes it: without the inputs drawn
    for (const Axis &a : request_.vary)
      if (!a.values.empty())
        setInput(at, a.key, a.values.front());
    checkChanceTarget(at, s, c);
    study_.emplace(nominalInputs(base, s), request_.vary,
                   Target{c.quantity, c.value, c.input, c.low, c.high});
    checkQuantity(c.quantity, study_->plantBalance(), study_->emission());
    break;
  }
  case StudyKind::optimum:
    // One point, each free input at its low bound: the columns of the optimum's row.
    for (const FreeInput &f : request_.free)
      setInput(base, f.key, f.low);
    study_.emplace(std::move(base), std::vector<Axis>{});
    break;
  case StudyKind::tornado:
    break;
  }
  if (study_ && !request_.prices.empty() && study_->prices() == nullptr)
    study_ = study_->priced(*request_.pricing());
}

Guarantee StudyRun::guarantee(size_t k) const {
  if (kind_ != StudyKind::guarantee)
    throw InputError("the request asks no confidence: no guarantee to solve");
  Inputs at = request_.base();
  for (size_t a = 0; a < request_.vary.size(); ++a)
    setInput(at, request_.vary[a].key, request_.vary[a].values[study().index(k, a)]);
  return solveGuarantee(at, request_.sampling(), *request_.chanceTarget(), request_.jobs);
}

const Study &StudyRun::study() const {
  if (!study_)
    throw InputError("a tornado is no study of points: see tornado()");
  return *study_;
}

size_t StudyRun::size() const {
  return study_ ? study_->size() : 0;
}

const FitResult &StudyRun::calibrate() {
  if (request_.fit.empty() || !rows_)
    throw InputError("no input is fitted");
  const Inputs base = request_.base();
  const FitProblem problem{request_.fit, rows_->quantity, rows_->measured, rows_->leftOut, rows_->reasons};
  fit_ = fitCases(base, rows_->table, problem, request_.jobs);
  study_.emplace(rows_->table, fit_->apply(base), request_.designTarget());
  return *fit_;
}

std::string StudyRun::fitFile() const {
  if (!fit_)
    throw InputError("no calibration is made yet: no fit file");
  std::vector<std::pair<std::string, float>> given;
  for (const InputValue &i : request_.inputs)
    given.emplace_back(i.key, i.value);
  return fitFileText(*fit_, given);
}

Sensitivity StudyRun::tornado() const {
  const Inputs base = request_.base();
  return sensitivity(base,
                     request_.sensitivity_plant ? plantSensitivityInputs(base)
                     : request_.sensitivity_all ? defaultSensitivityInputs(base)
                                                : request_.sensitivity,
                     request_.chartKey(), request_.jobs);
}

std::span<const float> StudyRun::measured() const {
  return rows_ ? std::span<const float>(rows_->measured) : std::span<const float>();
}

std::string StudyRun::leftOut(size_t row) const {
  if (!rows_ || rows_->leftOut.empty() || row >= rows_->leftOut.size() || rows_->leftOut[row] == 0)
    return {};
  return rows_->reasons[rows_->leftOut[row] - 1];
}

std::span<const double> StudyRun::times() const {
  return rows_ ? std::span<const double>(rows_->times) : std::span<const double>();
}

std::vector<std::string> StudyRun::columnNotes() const {
  return rows_ ? rows_->notes : std::vector<std::string>();
}

std::vector<std::pair<std::string, float>> StudyRun::fixed() const {
  std::vector<std::pair<std::string, float>> at;
  const Inputs base = request_.base();
  for (const InputInfo &i : inputs())
    if (request_.given(i.key))
      if (const std::optional<float> v = inputValue(base, i.key))
        at.emplace_back(i.key, *v);
  return at;
}

KALVO_NAMESPACE_END
