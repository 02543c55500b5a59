#pragma once
// The columns of a design study, written once: what kalvo-sweep's CSV, its chart and the Python
// package's DataFrame hold, in order, and the value of a column (or of any key) in a report.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kalvo/report.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// What a column holds.
enum class ColumnKind : std::uint8_t {
  input,    ///< an input as used (inputs()[index]): a number, or none where the input has no value
  curve,    ///< the desorption-curve file, empty in the non-hygroscopic case: text
  state,    ///< "ok" or the conditions, ';'-separated (Report::state()): text
  quantity, ///< a reported quantity (quantities()[index]): a number, or none where not computed
};

/// One column of a study.
struct Column {
  std::string_view name;    ///< the key, as the CSV header names it: "tgin", "curve", "state", "so2_removal"
  std::string_view unit;    ///< as the CSV header writes it in brackets: "C", "-" for a number without
                            ///< unit, "file" for the curve; empty for the state, which has no unit
  std::string_view meaning; ///< one line
  std::string_view title;   ///< what a chart calls it, in plain text: "SO2 removal"; empty for text
  ColumnKind kind;          ///< an input, the curve, the state or a quantity
  std::size_t index;        ///< the place in inputs() (an input) or quantities() (a quantity); else 0
  bool plant;               ///< a column of the plant balance: present only when the points compute it
  bool emission; ///< a column of the emission at a reference O2 (o2, o2_ref, so2_out_ref): the same
  PointPart part =
      PointPart::core; ///< the part of a point it belongs to: present only when the points compute it

  /// True for a column of text (the curve, the state), false for a number.
  [[nodiscard]] bool text() const { return kind == ColumnKind::curve || kind == ColumnKind::state; }
};

/// The columns of a study in order: every input but the flue-gas flow and the O2 contents (in the
/// order of inputs()), the curve, the state, every quantity but the flows and the emission (in the
/// dialog's print order); with `plant` then the flue-gas flow and the flows of the plant balance,
/// with `emission` then o2, o2_ref and so2_out_ref, last, so that every other column keeps its
/// place.
[[nodiscard]] KALVO_API std::span<const Column> columns(bool plant, bool emission = false);

/// The optional parts the points of a study compute, a bit for each PointPart (PointPart::core is always).
using PointParts = std::bitset<7>;

/// The columns of a study whose points compute `parts`: those of the core, then of each part in the
/// order of PointPart (plant, emission, filter, vessel, spray, cost), each part's inputs before its quantities.
/// columns(plant, emission) is columns(parts) with the first two parts.
[[nodiscard]] KALVO_API std::span<const Column> columns(PointParts parts);

/// The column called `name` (any of the columns of every part), or null.
[[nodiscard]] KALVO_API const Column *findColumn(std::string_view name);

/// The number of a numeric column in a report: an input as used, a quantity computed (which may
/// be a value that is not finite); none where the report has no value. None for a text column.
[[nodiscard]] KALVO_API std::optional<float> columnValue(const Report &r, const Column &c);

/// The text of a text column in a report: the curve's file ("" without a curve) or the state.
/// Empty for a numeric column.
[[nodiscard]] KALVO_API std::string columnText(const Report &r, const Column &c);

/// The value of the input or quantity called `key` in a report, as columnValue gives it. Throws
/// InputError when no input or quantity is called so.
[[nodiscard]] KALVO_API std::optional<float> valueOf(const Report &r, std::string_view key);

KALVO_NAMESPACE_END
