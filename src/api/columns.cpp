// The columns of a study, made once from the tables of inputs and quantities, and the value of a
// column in a report.
#include <vector>

#include "kalvo/kalvo.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

/// Every column, the plant balance's last; columns(false) is the part before them.
struct Table {
  std::vector<Column> all;
  std::size_t withoutPlant = 0;
};

const Table &table() {
  static const Table t = [] {
    Table t;
    auto add = [&](bool plant) {
      for (std::size_t i = 0; i < inputs().size(); ++i) {
        const InputInfo &in = inputs()[i];
        if (in.plant == plant)
          t.all.push_back({in.key, in.unit, in.meaning, in.name, ColumnKind::input, i, plant});
      }
      if (!plant) {
        t.all.push_back({"curve", "file", "desorption-curve file of the hygroscopic additive; empty: none",
                         "", ColumnKind::curve, 0, false});
        t.all.push_back({"state", "", "ok, or what happened to the point: its conditions, ';'-separated", "",
                         ColumnKind::state, 0, false});
      }
      for (const QuantityInfo &q : quantities())
        if ((q.step == Step::plant) == plant)
          t.all.push_back({q.key, q.unit.empty() ? "-" : q.unit, q.meaning, q.name, ColumnKind::quantity,
                           static_cast<std::size_t>(q.id), plant});
    };
    add(false);
    t.withoutPlant = t.all.size();
    add(true);
    return t;
  }();
  return t;
}

} // namespace

std::span<const Column> columns(bool plant) {
  const Table &t = table();
  return std::span<const Column>(t.all).first(plant ? t.all.size() : t.withoutPlant);
}

const Column *findColumn(std::string_view name) {
  for (const Column &c : table().all)
    if (c.name == name)
      return &c;
  return nullptr;
}

std::optional<float> columnValue(const Report &r, const Column &c) {
  switch (c.kind) {
  case ColumnKind::input:
    return inputValue(r.used, c.index);
  case ColumnKind::quantity:
    if (r.computed.test(c.index))
      return r.values[c.index];
    return std::nullopt;
  case ColumnKind::curve:
  case ColumnKind::state:
    break;
  }
  return std::nullopt;
}

std::string columnText(const Report &r, const Column &c) {
  if (c.kind == ColumnKind::state)
    return r.state();
  if (c.kind == ColumnKind::curve && r.used.curve)
    return r.used.curve->source();
  return {};
}

std::optional<float> valueOf(const Report &r, std::string_view key) {
  const Column *c = findColumn(key);
  if (c == nullptr || c->text())
    throw InputError("no input or quantity is called '" + printable(key) + "'");
  return columnValue(r, *c);
}

KALVO_NAMESPACE_END
