// The table of prices and the cost of a point's flows at them.
#include <array>
#include <cmath>
#include <string>

#include "api/internal.h"
#include "kalvo/cost.h"
#include "kalvo/kalvo.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

// Lime is bought as the fresh dry absorbent (Ca(OH)2 with its inert, as delivered); the product is
// disposed of as it leaves, with its residual moisture.
constexpr std::array<PriceInfo, 4> ITEMS = {{
    {"lime", "currency/t", "price of the fresh dry absorbent (Ca(OH)2 and inert), per tonne",
     Quantity::absorbent_feed, 1.0e-3},
    {"water", "currency/m3", "price of the slurry water, per m3", Quantity::slurry_water, 1.0e-3},
    {"product", "currency/t", "cost of disposing of the product leaving, per tonne", Quantity::product,
     1.0e-3},
    {"recirculation", "currency/t", "cost of handling the recirculated powder, per tonne (dry)",
     Quantity::recirculated_powder, 1.0e-3},
}};

/// Most bytes of a currency's name.
constexpr size_t max_currency = 16;

} // namespace

std::span<const PriceInfo> priceItems() {
  return ITEMS;
}

const PriceInfo *findPrice(std::string_view key) {
  for (const PriceInfo &i : ITEMS)
    if (i.key == key)
      return &i;
  return nullptr;
}

void checkPrices(const Prices &p) {
  // Each price must name a known item, appear once and be a finite number from 0 on; the currency
  // is checked after all items.
  for (size_t i = 0; i < p.items.size(); ++i) {
    const Price &price = p.items[i];
    if (findPrice(price.key) == nullptr)
      throw InputError("no flow is priced as '" + printable(price.key) +
                           "' (lime, water, product, recirculation)",
                       price.key);
    // Only earlier items are compared, so the error is raised at the second occurrence of a key.
    for (size_t j = 0; j < i; ++j)
      if (p.items[j].key == price.key)
        throw InputError("the price of " + price.key + " is given twice", price.key);
    // The negated comparison also catches NaN, which fails every comparison; isfinite then refuses
    // positive infinity.
    if (!(price.value >= 0.0f) || !std::isfinite(price.value))
      throw InputError("the price of " + price.key + " must be a number from 0 on", price.key);
  }
  if (p.currency.empty())
    throw InputError("prices need the currency they are in (none is assumed)");
  if (p.currency.size() > max_currency)
    throw InputError("a currency's name has at most " + std::to_string(max_currency) + " bytes");
  // The unsigned cast keeps bytes from 128 up out of the blank test, so multibyte UTF-8 names
  // pass; space, control bytes and DEL do not.
  for (const char c : p.currency)
    if (c == ',' || c == '"' || c == '[' || c == ']' || static_cast<unsigned char>(c) <= ' ' || c == 127)
      throw InputError("the currency '" + printable(p.currency) +
                       "' holds a blank, a comma, a quote or a bracket");
}

void addCosts(Report &r, const Prices &p) {
  // Without a computed product the report is left unchanged and no cost is set.
  Report::Impl *out = r.computed(Quantity::product) ? &Report::Impl::of(r) : nullptr;
  if (out == nullptr)
    return;
  double cost = 0; // currency/h, formed in double from the stored flows
  // Keys findPrice does not know add nothing. Example: 2000 lime flow at 150 currency/t adds 2000
  // × 1e-3 × 150 = 300 currency/h.
  for (const Price &price : p.items)
    if (const PriceInfo *i = findPrice(price.key))
      cost += static_cast<double>(r[i->flow]) * i->per_kg * price.value;
  // Marking the quantity computed is what makes r.computed and columnValue report the new cost.
  auto set = [&](Quantity q, double v) {
    const auto at = static_cast<size_t>(q);
    out->values[at] = static_cast<float>(v);
    out->computed.set(at);
  };
  set(Quantity::cost_per_hour, cost);
  const double removed = r[Quantity::so2_removed] * 1.0e-3; // t/h
  // A removal of zero, below zero or NaN leaves the cost per t SO2 uncomputed; 300 currency/h over
  // 0.5 t/h gives 600.
  if (removed > 0)
    set(Quantity::cost_per_t_so2, cost / removed);
}

KALVO_NAMESPACE_END
