#pragma once
// The rows of cases of a run as read from their sheet: the table of the columns that give inputs,
// the columns carried, the measured values and the notes on them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kalvo/run.h"
#include "study/columns.h"

KALVO_NAMESPACE_BEGIN

struct StudyRun::Rows {
  std::shared_ptr<const CaseSheet> sheet;
  SheetColumns columns;
  std::shared_ptr<CaseTable> table;
  std::string quantity;                        ///< the quantity measured, or empty
  std::vector<float> measured;                 ///< per row, NaN where none (with a quantity)
  std::map<size_t, std::string> measuredNotes; ///< rows whose measured field is no number

  /// Reads `sheet`, whose columns the request's check has passed.
  Rows(std::shared_ptr<const CaseSheet> sheet, const std::optional<MeasuredColumn> &measured);
};

KALVO_NAMESPACE_END
