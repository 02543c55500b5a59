#pragma once
// Plant logs as they come: the rules of a request's map, steady rules, conditions on rows and time
// column, and which rows those keep for a fit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kalvo/request.h"

KALVO_NAMESPACE_BEGIN

/// The rules of the parts of a plant log that hold without its rows: the map names known inputs,
/// each once, none given or fitted; the filters and the time column go with rows of cases (the
/// filters with a measured quantity), a window in time with a time column; what the residuals are
/// drawn against is an input or a quantity, with a fit and a chart. Throws RequestError.
void checkLogParts(const StudyRequest &r);

/// Whether each row is steady by `rule`: `values` of its column in each row (NaN: none), `times` of
/// each row [s] (NaN: none; read only for a window in time). A row is steady when every row of its
/// window has a value and the largest less the smallest stays below the tolerance; a window that
/// reaches before the first row, or a row without a time, is not.
std::vector<char> steadyRows(const SteadyRule &rule, std::span<const float> values,
                             std::span<const double> times);

/// Whether a field meets a condition: text compared without regard to case and blanks (or as
/// numbers where both are), numbers for the orders; `decimalComma` as the rows read numbers.
bool meets(const RowCondition &c, std::string_view field, bool decimalComma);

/// The reason a row is left out by a steady rule or a condition, as the fit's summary counts it:
/// "not steady in tgin (a change of 2 or more within 3 rows)", "failing status = OK".
std::string leftOutReason(const SteadyRule &rule);
std::string leftOutReason(const RowCondition &c);

KALVO_NAMESPACE_END
