// The columns of a study, made once from the tables of inputs and quantities, and the value of a
// column in a report.
#include <vector>

#include "kalvo/kalvo.h"
#include "text/format.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

// The assert ties PARTS to the enum: cost must stay the last part, and a part added after it stops
// the build until PARTS and the size of PointParts change with it.
constexpr size_t PARTS = 7; ///< the parts of a point, core first (see PointPart)
static_assert(static_cast<size_t>(PointPart::cost) + 1 == PARTS && PointParts().size() == PARTS);

/// The columns of every combination of the optional parts, by the bits of PointParts (core set).
struct Table {
  // One list per bit mask of the parts, so 128 lists; lists whose index has bit 0 clear stay
  // empty, because the builder skips them.
  std::vector<Column> of[1u << PARTS];
};

const Table &table() {
  // Built once, on the first call; the language makes that first initialisation of a local static
  // thread-safe, and every later call shares the same table.
  static const Table t = [] {
    Table t;
    for (unsigned bits = 0; bits < (1u << PARTS); ++bits) {
      if ((bits & 1u) == 0)
        continue; // the core is part of every study
      std::vector<Column> &all = t.of[bits];
      auto add = [&](PointPart part) {
        const bool plant = part == PointPart::plant, emission = part == PointPart::emission;
        for (std::size_t i = 0; i < inputs().size(); ++i)
          if (inputs()[i].part == part)
            all.push_back({inputs()[i].key, inputs()[i].unit, inputs()[i].meaning, inputs()[i].name,
                           ColumnKind::input, i, plant, emission, part});
        // Within a part the order is its inputs, then, for the core only, curve and state, then
        // its quantities.
        if (part == PointPart::core) {
          all.push_back({"curve", "file", "desorption-curve file of the hygroscopic additive; empty: none",
                         "", ColumnKind::curve, 0, false, false});
          all.push_back({"state", "", "ok, or what happened to the point: its conditions, ';'-separated", "",
                         ColumnKind::state, 0, false, false});
        }
        for (const QuantityInfo &q : quantities())
          if (q.part == part)
            all.push_back({q.key, q.unit.empty() ? "-" : q.unit, q.meaning, q.name, ColumnKind::quantity,
                           static_cast<std::size_t>(q.id), plant, emission, part});
      };
      // Parts are added by ascending bit, so core columns always come first; bits 0b101, for
      // example, give the core columns followed by those of part 2.
      for (size_t p = 0; p < PARTS; ++p)
        if (bits & (1u << p))
          add(static_cast<PointPart>(p));
    }
    return t;
  }();
  return t;
}

} // namespace

std::span<const Column> columns(bool plant, bool emission) {
  // Parts other than plant and emission stay unset here, so this overload gives only core, plant
  // and emission columns.
  PointParts parts;
  parts.set(static_cast<size_t>(PointPart::plant), plant);
  parts.set(static_cast<size_t>(PointPart::emission), emission);
  return columns(parts);
}

std::span<const Column> columns(PointParts parts) {
  // Forcing the core bit makes the index odd, so the lookup never lands on one of the empty lists.
  parts.set(static_cast<size_t>(PointPart::core));
  return table().of[parts.to_ulong()];
}

const Column *findColumn(std::string_view name) {
  // The list with every bit set holds every column, so one search covers all parts; the first
  // column with the name is returned.
  for (const Column &c : table().of[(1u << PARTS) - 1])
    if (c.name == name)
      return &c;
  return nullptr;
}

std::optional<float> columnValue(const Report &r, const Column &c) {
  switch (c.kind) {
  case ColumnKind::input:
    return inputValue(r.used(), c.index);
  case ColumnKind::quantity:
    // For a quantity column the index holds the quantity's id; a quantity the report did not
    // compute gives no value rather than a stale one.
    if (const auto q = static_cast<Quantity>(c.index); r.computed(q))
      return r[q];
    return std::nullopt;
  case ColumnKind::curve:
  // Curve and state are text; columnText gives them, so they have no number here.
  case ColumnKind::state:
    break;
  }
  return std::nullopt;
}

std::string columnText(const Report &r, const Column &c) {
  if (c.kind == ColumnKind::state)
    return r.state();
  if (c.kind == ColumnKind::curve && r.used().curve)
    return r.used().curve->source();
  return {};
}

std::optional<float> valueOf(const Report &r, std::string_view key) {
  const Column *c = findColumn(key);
  // Text columns are refused along with unknown names, so valueOf accepts only inputs and
  // quantities.
  if (c == nullptr || c->text())
    throw InputError("no input or quantity is called '" + printable(key) + "'");
  return columnValue(r, *c);
}

std::string shortestDecimal(float v, bool plain) {
  return shortest(v, plain);
}

void appendDecimal(std::string &out, float v, bool plain) {
  appendShortest(out, v, plain);
}

double decimalValue(float v, bool plain) {
  return shortestValue(v, plain);
}

KALVO_NAMESPACE_END
