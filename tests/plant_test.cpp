// The plant balance: a worked example checked by hand, and the balances of water, calcium,
// sulphur and energy on a table of points, each from the flows the library reports.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kalvo/kalvo.h"
#include "typical_point.h"

namespace kalvo {
namespace {

using testing_points::typical;

/// Molar volume at 0 C and 101.325 kPa with the program's gas constant: 8.314 * 273.15 / 101.325
/// = 22.41283 m3/kmol.
const double VM = 8.314 * 273.15 / 101.325;
const double MH2O = 18.02, MCAOH2 = 74.09, MSO2 = 64.0; // g/mol, as the model takes them

Inputs withFlow(Inputs in, float flow) {
  in.gas_flow = flow;
  return in;
}

TEST(Plant, TheReadmePointAtHalfAMillionNormalCubicMetresAnHour) {
  // By hand, from the example dialog (10 vol-% H2O, 1000 vol-ppm SO2, ratio 1.5, removal 48.480 %,
  // u(t=0) 8.676 kg water per kg absorbent = 9.2298 per kg Ca(OH)2, 14.979 vol-% H2O out, inlet
  // slurry 1045.711 kg/m3, 20 % recirculated):
  //   wet gas in   500000 / 22.41283 = 22308.7 kmol/h; SO2 22.3087 kmol/h = 1427.76 kg/h
  //   removed      1427.76 * 0.48480 = 692.18 kg/h
  //   lime         1.5 * 22.3087 * 74.09 = 2479.28 kg/h; absorbent / 0.94 = 2637.53; inert 158.25
  //   water        9.2298 * 2479.28 = 22883 kg/h in the slurry, all of it evaporated (u(tw) = 0)
  //   slurry       2637.53 + 22883 = 25520 kg/h, / 1045.711 = 24.40 m3/h
  //   gas out      dry 22308.7 * 0.9 = 20077.8 kmol/h / (1 - 0.14979) = 23615.1 kmol/h = 529280 Nm3/h,
  //                at 70 C and 101.3 kPa * 8.314 * 343.15 / 101.3 = 665080 m3/h
  //   SO2 out      22.3087 * 0.51520 = 11.4934 kmol/h: / 23614.7 = 486.7 vol-ppm;
  //                * 64E6 mg / (20077.8 * 22.41283 Nm3) = 1634.6 mg/Nm3 dry
  //   product      2637.53 + 692.18 * (64 - 18.02) / 64 = 3134.82 kg/h; recirculated 0.2/0.8 of it = 783.71
  const Report r = computePoint(withFlow(typical(), 500000));
  ASSERT_TRUE(r.ok()) << r.state();
  const struct {
    Quantity q;
    double hand, tol;
  } want[] = {
      {Quantity::so2_in, 1427.76, 0.02},
      {Quantity::so2_removed, 692.18, 0.02},
      {Quantity::so2_out, 486.70, 0.02},
      {Quantity::so2_out_dry, 1634.6, 0.1},
      {Quantity::lime_feed, 2479.28, 0.02},
      {Quantity::absorbent_feed, 2637.53, 0.02},
      {Quantity::inert_feed, 158.25, 0.01},
      {Quantity::slurry_water, 22883.0, 2.0},
      {Quantity::water_evaporated, 22883.0, 2.0},
      {Quantity::slurry_feed, 25520.0, 2.0},
      {Quantity::slurry_feed_volume, 24.404, 0.002},
      {Quantity::product, 3134.82, 0.03},
      {Quantity::recirculated_powder, 783.71, 0.01},
      {Quantity::gas_out_flow, 529280.0, 20.0},
      {Quantity::gas_out_flow_actual, 665080.0, 30.0},
  };
  for (const auto &w : want)
    EXPECT_NEAR(r[w.q], w.hand, w.tol) << info(w.q).key;
}

TEST(Plant, WithoutAFlowNothingChanges) {
  const Report without = computePoint(typical());
  const Report with = computePoint(withFlow(typical(), 500000));
  for (const QuantityInfo &q : quantities()) {
    if (q.part != PointPart::core &&
        q.part != PointPart::plant) { // only with their own inputs, flow or no flow
      EXPECT_FALSE(without.computed(q.id) || with.computed(q.id)) << q.key;
      continue;
    }
    EXPECT_EQ(without.computed(q.id), q.step != Step::plant) << q.key;
    if (q.step != Step::plant) {
      EXPECT_EQ(without[q.id], with[q.id]) << q.key;
      EXPECT_EQ(without.printed(q.id), with.printed(q.id)) << q.key;
    } else {
      EXPECT_FALSE(with.printed(q.id)) << q.key << ": the dialog prints no flow";
    }
  }
}

struct Balances {
  double water, sulphur, calcium, energy, gasSide;
};

/// The residuals of the balances of a point, relative to the flow they balance.
Balances balances(const Report &r, float flow) {
  const double nin = flow / VM;                       // wet gas in [kmol/h]
  const double ywin = *r.used().h2o / 100.0;          // H2O in [mol/mol]
  const double nout = r[Quantity::gas_out_flow] / VM; // wet gas out [kmol/h]
  const double ywout = r[Quantity::gas_out_h2o] / 100.0;
  const double lime = r[Quantity::lime_feed];
  const double wcaoh2 = r.used().lime_percent / 100.0;
  const double utw = r[Quantity::final_moisture] / wcaoh2; // kg water per kg Ca(OH)2
  Balances b{};
  // Water: the slurry's water and the inlet vapour leave as outlet vapour and the product's moisture.
  const double vapourIn = nin * ywin * MH2O, vapourOut = nout * ywout * MH2O;
  b.water = (r[Quantity::slurry_water] + vapourIn - vapourOut - utw * lime) / vapourOut;
  // Sulphur: what comes in leaves with the gas or is removed.
  const double so2Out = r[Quantity::so2_out] * 1.0E-6 * nout * MSO2;
  b.sulphur = (r[Quantity::so2_in] - so2Out - r[Quantity::so2_removed]) / r[Quantity::so2_in];
  // Calcium: the lime fed leaves in the product, a fraction X / SR of it as sulphite: the sulphur
  // removed. The product's dry mass holds the absorbent and per SO2 taken up its mass less water.
  const double caFed = lime / MCAOH2;
  const double caConverted = r[Quantity::so2_removed] / MSO2;
  const double ratio = *r.used().stoichiometric_ratio, x = r[Quantity::so2_removal] / 100.0;
  b.calcium = (caConverted - caFed * x / ratio) / caFed;
  // Energy: the inlet wet gas cools from TGIN to TGOUT and evaporates water at HEVAP.
  const double gasIn = nin * r[Quantity::gas_in_molar_mass];
  const double cooling = gasIn * r[Quantity::gas_in_specific_heat] *
                         (*r.used().inlet_temperature - *r.used().outlet_temperature);
  b.energy = (cooling - r[Quantity::water_evaporated] * *r.used().heat_of_evaporation) / cooling;
  // The water the gas takes up in the gas state (its H2O out) against the water the heat balance
  // evaporates from the droplets.
  b.gasSide = (vapourOut - vapourIn - r[Quantity::water_evaporated]) / r[Quantity::water_evaporated];
  return b;
}

TEST(Plant, TheBalancesCloseOnATableOfPoints) {
  struct Case {
    const char *what;
    Inputs in;
  };
  std::vector<Case> cases = {{"the README's point", typical()}};
  Inputs c = typical();
  c.stoichiometric_ratio = 2.5f, c.recirculated_fraction = 0.5f;
  cases.push_back({"ratio 2.5, half recirculated", c});
  c = typical();
  c.inlet_temperature = 120, c.outlet_temperature = 90, c.h2o = 5, c.so2 = 300;
  cases.push_back({"120/90, 5 vol-%, 300 vol-ppm", c});
  c = typical();
  c.inlet_temperature = 300, c.outlet_temperature = 120, c.h2o = 20, c.so2 = 2500,
  c.stoichiometric_ratio = 2.2f;
  cases.push_back({"300/120, 20 vol-%, 2500 vol-ppm", c});
  for (int meth : {1, 3}) {
    c = typical();
    c.curve = DesorptionCurve::read(std::string(KALVO_FIXTURES) + "/five.dat");
    c.surface_temperature = 65, c.integration_method = static_cast<IntegrationMethod>(meth),
    c.subintervals = 40;
    cases.push_back({meth == 1 ? "hygroscopic, Simpson 40" : "hygroscopic, Winter 40", c});
  }
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    for (float flow : {1000.0f, 500000.0f}) {
      const Report r = computePoint(withFlow(k.in, flow));
      // An inlet of 300 C lies above the usual 120 to 250 C: computed, and flagged; nothing else.
      ASSERT_TRUE(r.ok() || r.state() == "outside_usual_range:tgin") << r.state();
      const Balances b = balances(r, flow);
      // Floats hold 7 digits; the flows are stored ones and the hand formulas above use rounded
      // molar masses, so each balance closes to a few parts in 10^6 ...
      EXPECT_NEAR(b.sulphur, 0.0, 2e-6);
      EXPECT_NEAR(b.calcium, 0.0, 2e-6);
      EXPECT_NEAR(b.energy, 0.0, 2e-6);
      // ... but the water balance does not close: two of the model's steps disagree, and the
      // balance is not forced. Both evaporate Q / HEVAP per kg of inlet wet gas, but the gas
      // state weighs the wet gas by its molar mass as a mass average of dry gas and water
      // (28.291 g/mol at 10 vol-%; by moles it is 0.9 * 29 + 0.1 * 18.02 = 27.902), so its
      // outgoing H2O, and the vapour leaving, hold 1.4 % of a kmol's water more than the drying
      // stage evaporates per kmol: measured, the gas takes up 2.9 % more water than the droplets
      // give (1.8 % at 5 vol-% H2O, 5.5 % at 20 vol-%), and the water balance is out by 1.0 %
      // of the vapour leaving (0.5 % at 5 vol-%, 2.2 % at 20 vol-%). The bounds hold these with
      // room, and would catch a flow off by a factor or a sign.
      EXPECT_LT(std::fabs(b.water), 0.03);
      EXPECT_GT(b.gasSide, 0.0);
      EXPECT_LT(b.gasSide, 0.07);
      std::printf(
          "  %-34s flow %8.0f: water %+.1e  sulphur %+.1e  calcium %+.1e  energy %+.1e  gas side %+.1e\n",
          k.what, static_cast<double>(flow), b.water, b.sulphur, b.calcium, b.energy, b.gasSide);
    }
  }
}

} // namespace
} // namespace kalvo
