// A request made ready to run: the rows of cases read, the study set up, the calibration made.
#include <cmath>
#include <limits>
#include <string>

#include "kalvo/kalvo.h"
#include "kalvo/run.h"
#include "study/rows.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

StudyRun::Rows::Rows(std::shared_ptr<const CaseSheet> s, const std::optional<MeasuredColumn> &m)
    : sheet(std::move(s)), columns(sheetColumns(*sheet, m ? m->column : std::string())),
      table(std::make_shared<CaseTable>(columns.keys)) {
  const std::vector<std::string> &names = sheet->names();
  const size_t rows = sheet->rows();
  if (m)
    quantity = m->quantity;
  measured.assign(quantity.empty() ? 0 : rows, std::numeric_limits<float>::quiet_NaN());
  // The values of each row; a field that is no number refuses the row, with the first such field.
  std::vector<float> values(columns.input.size());
  std::string reason;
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
    if (sheet->number(sheet->field(r, columns.measured), v, reason))
      measured[r] = v;
    else if (!reason.empty())
      measuredNotes[r] = "column '" + printable(names[columns.measured]) + "': " + reason +
                         "; the row has no measured value";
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
    rows_ = std::make_shared<Rows>(request_.case_rows, request_.measured);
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
    checkQuantity(request_.target ? request_.target->quantity : std::string("so2_removal"), parts);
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
  const FitProblem problem{request_.fit, rows_->quantity, rows_->measured};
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
