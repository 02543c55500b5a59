#pragma once
// Which column of a sheet of cases gives which input, which are carried through, and which holds
// the measured quantity: the request's check and the run of its rows read the sheet so.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/request.h"

KALVO_NAMESPACE_BEGIN

struct SheetColumns {
  static constexpr size_t none = static_cast<size_t>(-1);
  std::vector<size_t> input;     ///< the sheet's column of each column that gives an input, in order
  std::vector<std::string> keys; ///< the key of each one's input
  std::vector<size_t> carried;   ///< the other columns, in order
  size_t measured = none;        ///< the column of the measured quantity, or none
  bool measuredIsInput = false;  ///< that column gives an input
};

/// The columns of `sheet`, with the measured column called `measured` (by its name, or by its name
/// without " [unit]"; empty for none). `each(c, key)` is called for each column c that gives the
/// input `key`, in order, and may throw. Throws RequestError (refused, cases) for a column that
/// names an input with another unit and for two columns of one input.
SheetColumns sheetColumns(const CaseSheet &sheet, const std::string &measured,
                          const std::function<void(size_t, const std::string &)> &each = {});

/// The input a column names, or null (also for a column that names one with another unit).
const InputInfo *columnInputOrNull(std::string_view name);

KALVO_NAMESPACE_END
