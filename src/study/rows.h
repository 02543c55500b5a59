#pragma once
// The rows of cases of a run as read from their sheet: the table of the columns that give inputs,
// the columns carried, the measured values and the notes on them.

#include <cstdint>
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
  std::string
      lookalikes; ///< the line naming carried columns named like an input (resemblingColumns), or empty
  std::vector<double> times;                   ///< per row with a time column [s], NaN where none
  /// Per row with steady rules or conditions: 0 kept for a fit, k left out for reasons[k - 1] (the
  /// first that fails); empty without.
  std::vector<std::uint16_t> leftOut;
  std::vector<std::string> reasons; ///< of the steady rules, then of the conditions
  std::vector<std::string> notes;   ///< how converted columns are read

  /// Reads the rows of `request`, whose columns its check has passed.
  explicit Rows(const StudyRequest &request);
};

KALVO_NAMESPACE_END
