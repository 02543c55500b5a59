#pragma once
// Cases: operating points given row by row, as a plant log records them. The inputs that change
// from row to row are the columns of a table kept in memory; the others are fixed (see Study,
// which computes the rows, and fitCases, which calibrates inputs to measured values).

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/inputs.h"
#include "kalvo/units.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// The input a table column names: its key ("tgin"), or the key with a unit in brackets
/// ("tgin [C]", "TGIN [°C]", "sr [-]"; see splitHeader); the key in any case ("TGIN", "Ratek"), a
/// '-' in it read as '_' ("o2-ref"), blanks (spaces, tabs) around the name and the unit ignored.
/// Null for a column that names no input (a carried column). Throws InputError, naming the column
/// as written, the unit and the units the input takes, for a column that names an input in a unit
/// that cannot be converted to the input's own (see unitConversion: "tgin [degR]").
[[nodiscard]] KALVO_API const InputInfo *columnInput(std::string_view name);

/// The input that a column naming none looks like, or null: its name without case, blanks,
/// punctuation and a unit in brackets or parentheses at its end is an input's key ("T_GIN",
/// "tgin (C)", "O2 ref"), or one letter or digit apart from a key of four or more ("tgin2",
/// "ratk"). Null for a column that names an input (see columnInput).
[[nodiscard]] KALVO_API const InputInfo *columnResembles(std::string_view name);

/// The one line that names the columns among `names` that look like an input (columnResembles),
/// though they are carried as they are: "carried as they are, though named like an input:
/// 'T_GIN' (tgin), 'ratk' (ratek)", the first 10 named, the others counted. Empty for none.
[[nodiscard]] KALVO_API std::string resemblingColumns(std::span<const std::string> names);

/// Why a row of cases is refused: the column whose value cannot be used (npos when no one column
/// is to blame, e.g. tgout given with the approach) and a one-line reason.
struct CaseRefusal {
  static constexpr size_t no_column = static_cast<size_t>(-1); ///< no one column is to blame
  size_t column = no_column;                                   ///< the column to blame, or no_column
  std::string reason;                                          ///< one line
};

/// Rows of values of some inputs. A value is a float; NaN is an empty field: the input is not
/// given in that row (its default holds; a required input without a value refuses the row). A
/// field a front end could not read as a number is kept as a refusal with the front end's reason.
class KALVO_API CaseTable {
public:
  /// Most rows of a table.
  static constexpr size_t max_rows = 10000000;

  /// `columns`: the key of the input of each column. Throws InputError for an unknown key or a
  /// key given twice.
  explicit CaseTable(std::vector<std::string> columns);

  /// The key of the input of each column.
  [[nodiscard]] const std::vector<std::string> &columns() const { return columns_; }
  /// The place in inputs() of the input of column c.
  [[nodiscard]] size_t input(size_t c) const { return inputIndex_[c]; }
  /// The number of rows.
  [[nodiscard]] size_t size() const { return rows_; }

  /// Appends a row: one value per column. Throws InputError for another count of values or more
  /// than max_rows rows.
  void add(std::span<const float> values);
  /// Appends a row whose field in `column` could not be read, for `reason`; the row is refused
  /// with it (state bad_input). The other values as for add().
  void addRefused(std::span<const float> values, size_t column, std::string reason);

  /// The value of `column` in `row`; NaN for an empty field.
  [[nodiscard]] float value(size_t row, size_t column) const {
    return values_[row * columns_.size() + column];
  }
  /// The refusal a front end gave row `row`, or null.
  [[nodiscard]] const CaseRefusal *refused(size_t row) const;

private:
  std::vector<std::string> columns_;
  std::vector<size_t> inputIndex_;
  std::vector<float> values_; ///< rows x columns
  size_t rows_ = 0;
  std::vector<std::pair<size_t, CaseRefusal>> refused_; ///< by row, in order
};

KALVO_NAMESPACE_END
