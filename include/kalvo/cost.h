#pragma once
// Prices of the plant balance's flows and what they cost: the fresh absorbent bought, the water of
// the slurry, the product to dispose of and the powder recirculated (its handling), in one currency
// the user names. With a flue-gas flow
// they give the cost per hour and per tonne of SO2 removed (Quantity::cost_per_hour,
// cost_per_t_so2), which a study computes like any other quantity once it is priced.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/report.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// A flow of the plant balance that can be priced: one row of the table of prices.
struct PriceInfo {
  std::string_view key;     ///< "lime", "water", "product", "recirculation"
  std::string_view unit;    ///< of the price: "currency/t", "currency/m3"
  std::string_view meaning; ///< one line
  Quantity flow;            ///< the flow priced, in kg/h
  /// The units of the price in one kg of the flow: 0.001 t/kg; for water 0.001 m3/kg, fresh water
  /// taken at 1000 kg/m3 as bought (rhow is the droplet's, at the drying temperature).
  double per_kg;
};

/// Every flow that can be priced.
[[nodiscard]] KALVO_API std::span<const PriceInfo> priceItems();

/// The flow priced as `key`, or null.
[[nodiscard]] KALVO_API const PriceInfo *findPrice(std::string_view key);

/// A price of one flow, in the currency of its Prices per the flow's unit.
struct Price {
  std::string key; ///< e.g. "lime"
  float value = 0; ///< e.g. 120 (per tonne)
};

/// The prices of a study: a flow not priced costs nothing.
struct Prices {
  std::vector<Price> items; ///< each flow at most once
  std::string currency;     ///< as the user names it ("EUR"): none is assumed
};

/// The rules of prices: a flow that can be priced, each once, a price from 0 on and finite, and a
/// currency named (letters, digits and the signs of a currency, at most 16 bytes). Throws
/// InputError naming the first one broken (its input() the flow's key).
KALVO_API void checkPrices(const Prices &p);

/// Sets cost_per_hour (the sum of each flow in kg/h times its price per kg) and cost_per_t_so2
/// (cost_per_hour over the SO2 removed in t/h, where any is removed) in a report whose plant
/// balance is computed; a report without it is left as it is.
KALVO_API void addCosts(Report &r, const Prices &p);

KALVO_NAMESPACE_END
