#pragma once
// Which column of a sheet of cases gives which input and in which unit, which are carried through,
// which holds the measured quantity and which the request's filters read: the request's check and
// the run of its rows read the sheet so.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/request.h"
#include "kalvo/units.h"

KALVO_NAMESPACE_BEGIN

struct SheetColumns {
  static constexpr size_t none = static_cast<size_t>(-1);
  std::vector<size_t> input;         ///< the sheet's column of each column that gives an input, in order
  std::vector<std::string> keys;     ///< the key of each one's input
  std::vector<UnitConversion> units; ///< how each one's values become the input's
  /// The place in `input` of the column of h2o, which the conversions to the wet gas read; none
  /// when none needs it or h2o is given (its value then holds for every row).
  size_t h2o = none;
  std::vector<size_t> carried;  ///< the other columns, in order
  size_t measured = none;       ///< the column of the measured quantity, or none
  bool measuredIsInput = false; ///< that column gives an input
  size_t time = none;           ///< the time column, or none
  std::vector<size_t> steady;   ///< the column of each steady rule
  std::vector<size_t> where;    ///< the column of each condition on rows

  /// True when any column's values are converted.
  [[nodiscard]] bool converted() const;
};

/// The columns of a sheet called `names` for the request `r` (its map, its measured column, its
/// time column, its steady rules and conditions on rows). `each(c, key)` is called for each column
/// c that gives the input `key`, in order, and may throw. Throws RequestError for a column that
/// names an input in a unit that cannot be converted, two columns of one input, a column the map,
/// the time, a rule or a condition names that is not there or is there twice, a unit given two
/// ways, and a conversion to the wet gas without h2o.
SheetColumns sheetColumns(const std::vector<std::string> &names, const StudyRequest &r,
                          const std::function<void(size_t, const std::string &)> &each = {});

/// The input a column names, or null (also for a column that names one in a unit that cannot be
/// converted).
const InputInfo *columnInputOrNull(std::string_view name);

KALVO_NAMESPACE_END
