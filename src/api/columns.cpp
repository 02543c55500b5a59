// The columns of a study, made once from the tables of inputs and quantities, and the value of a
// column in a report.
#include <vector>

#include "kalvo/kalvo.h"
#include "text/format.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

/// The columns with and without the plant balance and the emission, [plant][emission]; the last
/// holds every column.
struct Table {
  std::vector<Column> of[2][2];
};

const Table &table() {
  static const Table t = [] {
    Table t;
    for (int plant = 0; plant < 2; ++plant)
      for (int emission = 0; emission < 2; ++emission) {
        std::vector<Column> &all = t.of[plant][emission];
        // group 0: always; 1: the plant balance; 2: the emission
        auto add = [&](int group) {
          for (std::size_t i = 0; i < inputs().size(); ++i)
            if ((inputs()[i].plant ? 1 : inputs()[i].emission ? 2 : 0) == group)
              all.push_back({inputs()[i].key, inputs()[i].unit, inputs()[i].meaning, inputs()[i].name,
                             ColumnKind::input, i, group == 1, group == 2});
          if (group == 0) {
            all.push_back({"curve", "file", "desorption-curve file of the hygroscopic additive; empty: none",
                           "", ColumnKind::curve, 0, false, false});
            all.push_back({"state", "", "ok, or what happened to the point: its conditions, ';'-separated",
                           "", ColumnKind::state, 0, false, false});
          }
          for (const QuantityInfo &q : quantities())
            if ((q.step == Step::plant ? 1 : q.step == Step::emission ? 2 : 0) == group)
              all.push_back({q.key, q.unit.empty() ? "-" : q.unit, q.meaning, q.name, ColumnKind::quantity,
                             static_cast<std::size_t>(q.id), group == 1, group == 2});
        };
        add(0);
        if (plant)
          add(1);
        if (emission)
          add(2);
      }
    return t;
  }();
  return t;
}

} // namespace

std::span<const Column> columns(bool plant, bool emission) {
  return table().of[plant][emission];
}

const Column *findColumn(std::string_view name) {
  for (const Column &c : table().of[1][1])
    if (c.name == name)
      return &c;
  return nullptr;
}

std::optional<float> columnValue(const Report &r, const Column &c) {
  switch (c.kind) {
  case ColumnKind::input:
    return inputValue(r.used(), c.index);
  case ColumnKind::quantity:
    if (const auto q = static_cast<Quantity>(c.index); r.computed(q))
      return r[q];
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
  if (c.kind == ColumnKind::curve && r.used().curve)
    return r.used().curve->source();
  return {};
}

std::optional<float> valueOf(const Report &r, std::string_view key) {
  const Column *c = findColumn(key);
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
