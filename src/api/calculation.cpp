// One operating point, step by step: the inputs into the model state, the model's steps in their
// fixed order, and every printed quantity, condition and warning into the report. computePoint
// takes the steps of a Calculation one after another, so the order is written here only.
#include <cmath>
#include <cstdio>
#include <string>

#include "api/internal.h"
#include "kalvo/kalvo.h"
#include "model/conversion.h"
#include "model/drying.h"
#include "model/filter.h"
#include "model/plant.h"
#include "model/rules.h"
#include "model/spray.h"
#include "model/vessel.h"
#include "numerics/bolzan.h"
#include "props/flue_gas.h"
#include "props/water_steam.h"
#include "sorption/curve_file.h"
#include "text/freeform.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

using Q = Quantity;

/// A value in a warning: up to six significant digits.
std::string g6(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

/// The value of a required input; missing, the refusal names it with its meaning.
float need(const std::optional<float> &v, std::string_view key) {
  if (!v)
    throw InputError("missing input " + std::string(key) + " (" + std::string(findInput(key)->meaning) + ")",
                     std::string(key));
  return *v;
}

/// TGOUT is given, or instead the approach that fixes it: one of the two.
void checkOutletTemperature(const Inputs &in) {
  if (in.outlet_temperature && in.approach)
    throw InputError("tgout cannot be given with approach: the approach to saturation fixes TGOUT", "tgout");
  if (!in.outlet_temperature && !in.approach)
    throw InputError("missing input tgout (outgoing flue gas temperature) or approach (approach to "
                     "saturation TGOUT - TWB)",
                     "tgout");
}

/// The model state of a point at outgoing temperature TGOUT [C] up to the gas state: the inputs,
/// the derived defaults, the hygroscopic settings and the curve, then the gas state into G; notes
/// a default heat of evaporation taken outside the range of its correlations.
void gasState(const Inputs &in, float TGOUT, Run &R, GasState &G) {
  R = Run{};
  Model &M = R.M;
  DriverLocals &L = R.L;
  setModelConstants(R);
  M.TGIN = *in.inlet_temperature;
  M.TGOUT = TGOUT;
  M.RHOW = in.water_density;
  L.RHOPR = in.product_density;
  L.AMPR = in.product_molar_mass;
  M.RHOABS = in.absorbent_density;
  L.WCAOH2 = weightFraction(in.lime_percent);
  L.AMGAS = in.dry_gas_molar_mass;
  L.CPGAS = in.dry_gas_specific_heat;
  M.DIFF = in.diffusivity;
  M.XNU = in.nusselt_number;
  M.RATEK = in.rate_constant;
  L.PTOT = in.total_pressure;
  // The defaults that depend on TGOUT; asked, the conductivity passes through its shown unit.
  M.XKFILM = filmConductivity(M.TGOUT);
  int IERR = 0;
  M.HEVAP = heatOfEvaporation(M.TGOUT, IERR);
  if (in.film_conductivity)
    M.XKFILM = storedConductivity(*in.film_conductivity);
  else if (in.physical_data_asked)
    M.XKFILM = storedConductivity(shownConductivity(M.XKFILM));
  if (in.heat_of_evaporation) {
    if (*in.heat_of_evaporation != M.HEVAP)
      IERR = 0; // the default is not used
    M.HEVAP = *in.heat_of_evaporation;
  }
  if (IERR != 0)
    R.N.add({Note::HeatOfEvaporation, IERR, 0.0f, 0.0f, TGOUT});
  nonHygroscopicDefaults(M, L);
  if (in.curve) {
    M.TSFIN = in.surface_temperature.value_or(M.TSFIN);
    limitSurfaceTemperature(M, L);
    M.METH = static_cast<int>(in.integration_method);
    M.NSUB = in.subintervals;
    L.NONHYG = 0;
    M.NDES = in.curve->size();
    M.CDES = in.curve->base();
    std::copy(in.curve->moisture().begin(), in.curve->moisture().end(), M.UDES.begin());
    std::copy(in.curve->humidity().begin(), in.curve->humidity().end(), M.PHIDES.begin());
  }
  float YWIN = *in.h2o;
  M.YSO2 = *in.so2;
  computeGasState(R, YWIN, G);
}

/// Outgoing temperature TGOUT [C] at which TGOUT - TWB equals `approach` [C], the other inputs as
/// in `in`: BOLZAN between the dew point of the inlet gas (not below 0 C, where the water
/// correlations end) and TGIN, to 1.0E-4 C. False when that bracket holds no such temperature.
bool findOutgoingTemperature(const Inputs &in, float approach, float &TGOUT) {
  Run R;
  GasState G;
  // Distance [C] of the approach TGOUT - TWB at the outgoing temperature T [C] from the one wanted.
  auto F = [&](float &T) -> float {
    gasState(in, T, R, G);
    return static_cast<float>(static_cast<double>(T) - R.M.TWB - approach);
  };
  // At T = TGIN nothing evaporates: the approach is the largest one, and the dew point is that of
  // the inlet gas. Any cooler outlet at that dew point is supersaturated, so TWB = T there.
  float upper = *in.inlet_temperature;
  const float FU = F(upper);
  const float lower = std::fmax(R.L.TDEW, 0.0f);
  if (!std::isfinite(FU) || !std::isfinite(R.L.TDEW) || FU < 0.0f)
    return false;
  if (FU == 0.0f) {
    TGOUT = upper;
    return true;
  }
  int N = 200;
  int IER = 0;
  const float EPS = 1.0E-4f;
  float X = lower;
  BOLZAN(lower, upper, X, N, EPS, IER, F);
  if (IER == -1 || !std::isfinite(X))
    return false;
  TGOUT = X;
  return true;
}

/// The warning of a note of the model.
Warning warningOf(const Note &n) {
  if (n.kind == Note::HeatOfEvaporation)
    return {Condition::correlation_out_of_range,
            "the default heat of evaporation at TGOUT = " + g6(n.X) +
                " C uses the water and steam enthalpies outside their range"};
  const char *what = n.kind == Note::WetBulbSearch    ? "the wet-bulb temperature"
                     : n.kind == Note::MoistureSearch ? "u(tw)"
                                                      : "the total conversion";
  // Built piece by piece: a one-character literal before a temporary string makes g++ 12 warn
  // (falsely) of overlapping copies.
  std::string bracket = "[";
  bracket += g6(n.A);
  bracket += ", ";
  bracket += g6(n.B);
  bracket += ']';
  return {Condition::root_search_failed, std::string("the search for ") + what + " found no sign change in " +
                                             bracket + "; the end " + g6(n.X) + " is used"};
}

} // namespace

// Hidden: the shared library exports Calculation, not the working state of its steps.
struct [[gnu::visibility("hidden")]] Calculation::State {
  Run R;
  Step next = Step::gas;
  Report report;
  int notesTaken = 0; ///< notes of R.N already turned into warnings
  /// A step gave a quantity that is not finite: the later steps compute from it, so their
  /// quantities are kept for the dialog's lines but not counted as computed.
  bool unfinished = false;
  GasState G;
  DryingResult D;
  DiffusionLimit X;
  float TDRY = 0;
  float DIA0 = 0;
  ReactorSlurry S;
  std::optional<Spray> spray; ///< the spread of droplet sizes given, or none: one droplet of DIA0
  SprayClasses CL;            ///< its classes; DIA0 and TDRY are those of the largest
  float XOUT = 0; ///< SO2 removal that the emission leaves after: the chamber's, or the system's [-]

  /// The report's layout, which the steps fill.
  Report::Impl &out() {
    return Report::Impl::of(report);
  }
  void set(Q q, float v, bool printed = true) {
    const auto i = static_cast<size_t>(q);
    out().values[i] = v;
    out().computed.set(i, !unfinished);
    out().printed.set(i, printed);
  }
  void warn(Condition c, std::string message) {
    out().warn(c, std::move(message));
  }
  /// The notes the model added during the last step, and the quantities of the step that are not
  /// finite, as warnings.
  void finishStep(Step step) {
    for (; notesTaken < R.N.count; ++notesTaken) {
      const Warning w = warningOf(R.N.items[static_cast<size_t>(notesTaken)]);
      warn(w.condition, w.message);
    }
    std::string names;
    for (const QuantityInfo &q : quantities())
      if (q.step == step && report.computed(q.id) && !std::isfinite(report[q.id]))
        names += (names.empty() ? "" : ", ") + std::string(q.key);
    if (names.empty())
      return;
    warn(Condition::not_finite, "not a finite number: " + names);
    // Which quantity of the step rests on which is the model's business: none of the step is
    // given as computed, nor any of the steps after it.
    for (const QuantityInfo &q : quantities())
      if (q.step == step)
        out().computed.reset(static_cast<size_t>(q.id));
    unfinished = true;
  }

  /// The state of c.
  static State &of(Calculation & c) {
    return *c.s_;
  }
  static const State &of(const Calculation &c) {
    return *c.s_;
  }

  void gas(const Inputs &in);
  void drying(const Inputs &in);
  void diffusion();
  void dryingTime(const Inputs &in);
  void conversion(const Inputs &in);
  void plant(const Inputs &in);
  void emissionStep(const Inputs &in);
  void filter(const Inputs &in);
  void vessel(const Inputs &in, float GASOUTA);
};

void Calculation::State::gas(const Inputs &in) {
  need(in.inlet_temperature, "tgin");
  checkOutletTemperature(in);
  need(in.h2o, "h2o");
  need(in.so2, "so2");
  out().used = in;
  // The curve's warning opens the report of every point that holds the curve, below the dew point
  // too, as the dialog warns of it when it reads the curve, before the first step.
  if (in.curve && !in.curve->warning().empty())
    warn(Condition::curve_not_rising, in.curve->warning());
  float TGOUT = 0;
  if (in.approach) {
    if (!findOutgoingTemperature(in, *in.approach, TGOUT)) {
      warn(Condition::approach_unreachable,
           "no outgoing temperature up to TGIN has the approach to saturation " + g6(*in.approach) + " C");
      next = Step::done;
      return;
    }
  } else {
    TGOUT = *in.outlet_temperature;
  }
  gasState(in, TGOUT, R, G);
  const Model &M = R.M;
  set(Q::gas_in_specific_heat, M.CPGIN);
  set(Q::gas_in_molar_mass, M.AMGIN);
  set(Q::gas_in_density, G.RHOGIN);
  set(Q::gas_out_molar_mass, G.AMGOUT);
  set(Q::gas_out_h2o, G.YWOUT);
  set(Q::gas_out_density, M.RHOGOUT);
  set(Q::wet_bulb_temperature, M.TWB);
  set(Q::dew_point, R.L.TDEW);
  set(Q::relative_humidity, G.RHUM);
  Inputs &used = out().used;
  used.outlet_temperature = M.TGOUT;
  used.approach = in.approach ? *in.approach : static_cast<float>(static_cast<double>(M.TGOUT) - M.TWB);
  used.film_conductivity = shownConductivity(M.XKFILM);
  used.heat_of_evaporation = M.HEVAP;
  if (in.curve)
    used.surface_temperature = M.TSFIN;
  finishStep(Step::gas);
  if (belowDewPoint(R)) {
    out().conditions.set(static_cast<size_t>(Condition::below_dew_point));
    next = Step::done;
  } else {
    // The surface temperature used opens the report block; the dialog shows it only when it was
    // typed above TGOUT, and in the non-hygroscopic case.
    set(Q::surface_temperature, M.TSFIN, R.L.ISHOWTS == 1);
    next = Step::drying;
  }
}

void Calculation::State::drying(const Inputs &in) {
  Model &M = R.M;
  M.SRTOT = need(in.stoichiometric_ratio, "sr");
  M.FRECIR = need(in.recirculated_fraction, "frecir");
  // The staged form gets these answers after the gas step, where the inputs used were taken.
  out().used.stoichiometric_ratio = M.SRTOT;
  out().used.recirculated_fraction = M.FRECIR;
  const float given = M.FRECIR;
  const bool reset = resetRecirculation(M);
  computeDrying(R, D);
  set(Q::frecir_used, M.FRECIR, reset);
  set(Q::final_moisture, D.UTWABS);
  set(Q::initial_moisture, D.U0ABS);
  set(Q::inlet_slurry_density, D.RHOIN);
  set(Q::inlet_slurry_lime, D.LIME);
  set(Q::inlet_slurry_solids, D.LIMEINERT);
  set(Q::correction_h, M.HCORR);
  set(Q::y_nonhygroscopic, D.YNONH);
  set(Q::shrinking_factor, M.YSHRINK);
  set(Q::correction_f, M.FCORR);
  if (reset)
    warn(Condition::recirculation_reset,
         "the recirculated fraction " + g6(given) + " lies outside 0 to below 1; 0 is used");
  if (!D.settled)
    warn(Condition::u0_unsettled,
         "u(t=0) did not settle in " + std::to_string(MAXPASS) + " passes; the last pass is used");
  finishStep(Step::drying);
  next = Step::diffusion;
}

void Calculation::State::diffusion() {
  diffusionLimit(R.M, X);
  set(Q::diffusion_limited_conversion, X.PCTDIFF);
  set(Q::diffusion_limited_conversion_nonhygroscopic, X.PCTNONH);
  set(Q::parameter_b, R.M.BPAR);
  set(Q::teta, R.M.TETA);
  finishStep(Step::diffusion);
  next = Step::drying_time;
}

void Calculation::State::dryingTime(const Inputs &in) {
  spray = sprayOf(in);
  if (!spray) {
    const float diam = need(in.droplet_diameter, "diam");
    out().used.droplet_diameter = diam;
    DIA0 = micrometresToMetres(diam);
    TORKT(R.M, TDRY, DIA0);
    set(Q::drying_time, TDRY);
    finishStep(Step::drying_time);
    next = Step::conversion;
    return;
  }
  // A spray: every class dried as one droplet; the drying time reported is the largest class's,
  // the one that decides whether the spray is dry when the gas leaves.
  sprayClasses(R.M, *spray, CL);
  DIA0 = CL.DCL[NCLASS - 1];
  TDRY = CL.TCL[NCLASS - 1];
  set(Q::drying_time, TDRY, false);
  set(Q::sauter_diameter, sauterDiameter(*spray), false);
  set(Q::spray_d99, d99Diameter(*spray), false);
  if (CL.failed >= 0) {
    const auto k = static_cast<size_t>(CL.failed);
    warn(Condition::spray_class_failed,
         "size class " + std::to_string(CL.failed + 1) + " of " + std::to_string(NCLASS) + " (" +
             g6(static_cast<float>(static_cast<double>(CL.DCL[k]) / 1.0E-6)) + " micro m): drying time " +
             g6(CL.TCL[k]) + " s, G " + g6(CL.GCL[k]) + "; no conversion is formed without it");
    // Nothing after this step stands without the class: none of it is given as computed.
    out().computed.reset(static_cast<size_t>(Q::drying_time));
    unfinished = true;
  }
  finishStep(Step::drying_time);
  next = Step::conversion;
}

void Calculation::State::conversion(const Inputs &in) {
  float BSORB = need(in.sorbent_reactivity, "bsorb");
  out().used.sorbent_reactivity = BSORB;
  if (spray)
    totalConversionMixed(R, CL.GMIX, DIA0, BSORB, S);
  else
    totalConversion(R, DIA0, BSORB, S);
  const Model &M = R.M;
  set(Q::dissolution_factor, M.GDISS);
  set(Q::so2_removal, S.PCTTOT);
  set(Q::sr_reactor_inlet, M.SRREAC);
  set(Q::sr_reactor_converted, S.SRRCV);
  set(Q::sr_total_converted, M.SRTOT);
  set(Q::reactor_slurry_density, S.RHORE);
  set(Q::reactor_slurry_lime, S.LIME);
  set(Q::reactor_slurry_lime_product, S.LIMEPROD);
  set(Q::reactor_slurry_solids, S.LIMEPRODI);
  XOUT = S.XTOT;
  if (in.filter_removal)
    filter(in);
  finishStep(Step::conversion);
  next = in.gas_flow ? Step::plant : in.o2 ? Step::emission : Step::done;
}

void Calculation::State::filter(const Inputs &in) {
  // The calcium fed per inlet sulphur is the ratio as given (SRTOT now holds Ca total / S converted).
  const float SR = *out().used.stoichiometric_ratio;
  FilterStage F;
  filterStage(S.XTOT, *in.filter_removal, SR, F);
  XOUT = F.XSYS;
  set(Q::filter_removal_used, F.XFILT, false);
  set(Q::system_removal, static_cast<float>(F.XSYS * 100.0), false);
  if (F.capped)
    warn(Condition::filter_capped,
         "the filter's share " + g6(*in.filter_removal) + " would remove " +
             g6(static_cast<float>((1.0 - (1.0 - S.XTOT) * (1.0 - *in.filter_removal)) * 100.0)) +
             " % of the SO2, more than the calcium fed (Ca/S " + g6(SR) +
             ") can take up: the system removal is " + g6(static_cast<float>(F.XSYS * 100.0)) +
             " %, the filter's share " + g6(F.XFILT));
}

void Calculation::State::vessel(const Inputs &in, float GASOUTA) {
  Residence V;
  if (spray)
    residence(*in.vessel_volume, GASOUTA, TDRY, DIA0, *spray, V);
  else
    residence(*in.vessel_volume, GASOUTA, TDRY, V);
  set(Q::residence_time, V.TRES, false);
  set(Q::drying_ratio, V.RDRY, false);
  set(Q::wet_share, V.PCTWET, false);
  if (V.RDRY > 1.0f)
    warn(Condition::wet_at_outlet, std::string(spray ? "the largest droplets dry" : "the droplet dries") +
                                       " in " + g6(TDRY) + " s, longer than the gas stays in the vessel (" +
                                       g6(V.TRES) + " s): " + g6(V.PCTWET) +
                                       " % of the slurry's mass is not dry when the gas leaves");
}

void Calculation::State::plant(const Inputs &in) {
  const float FLOW = need(in.gas_flow, "flow");
  PlantFlows P;
  // After a filter stage the SO2 removed (and bound in the product) is the system's.
  plantFlows(R, G, FLOW, *out().used.stoichiometric_ratio, XOUT, D.RHOIN, P);
  // The dialog prints none of these.
  set(Q::so2_in, P.SO2IN, false);
  set(Q::so2_removed, P.SO2REM, false);
  set(Q::so2_out, P.SO2OUT, false);
  set(Q::so2_out_dry, P.SO2MG, false);
  set(Q::lime_feed, P.LIME, false);
  set(Q::absorbent_feed, P.ABSORB, false);
  set(Q::inert_feed, P.INERT, false);
  set(Q::slurry_water, P.SLWAT, false);
  set(Q::water_evaporated, P.EVAP, false);
  set(Q::slurry_feed, P.SLURRY, false);
  set(Q::slurry_feed_volume, P.SLURVOL, false);
  set(Q::recirculated_powder, P.RECIRC, false);
  set(Q::product, P.PRODUCT, false);
  set(Q::gas_out_flow, P.GASOUT, false);
  set(Q::gas_out_flow_actual, P.GASOUTA, false);
  if (in.vessel_volume)
    vessel(in, P.GASOUTA);
  finishStep(Step::plant);
  next = in.o2 ? Step::emission : Step::done;
}

void Calculation::State::emissionStep(const Inputs &in) {
  const float O2 = need(in.o2, "o2");
  const float O2REF = need(in.o2_reference, "o2_ref");
  Emission E;
  emission(R, G, XOUT, O2, O2REF, E);
  set(Q::so2_out_ref, E.SO2REF, false); // the dialog prints none of it
  finishStep(Step::emission);
  next = Step::done;
}

Calculation::Calculation() : s_(std::make_unique<State>()) {}
Calculation::~Calculation() = default;
Calculation::Calculation(Calculation &&) noexcept = default;
Calculation &Calculation::operator=(Calculation &&) noexcept = default;

Step Calculation::next() const {
  return s_->next;
}

const Report &Calculation::report() const {
  return s_->report;
}

void Calculation::advance(const Inputs &in) {
  switch (s_->next) {
  case Step::gas:
    s_->gas(in);
    break;
  case Step::drying:
    s_->drying(in);
    break;
  case Step::diffusion:
    s_->diffusion();
    break;
  case Step::drying_time:
    s_->dryingTime(in);
    break;
  case Step::conversion:
    s_->conversion(in);
    break;
  case Step::plant:
    s_->plant(in);
    break;
  case Step::emission:
    s_->emissionStep(in);
    break;
  case Step::done:
    break;
  }
}

void checkRequired(const Inputs &in) {
  checkOutletTemperature(in);
  checkSpray(in);
  for (size_t k = 0; k < inputs().size(); ++k) {
    const InputInfo &i = inputs()[k];
    if (isRequired(i, in) && i.key != "tgout")
      need(inputValue(in, k), i.key);
  }
  if (in.o2.has_value() != in.o2_reference.has_value())
    throw InputError(in.o2 ? "o2 needs o2_ref, the reference O2 content (e.g. 6 for coal)"
                           : "o2_ref needs o2, the O2 content of the dry outgoing gas");
  if (in.vessel_volume && !in.gas_flow)
    throw InputError("volume needs flow: the residence time is the volume over the outgoing gas flow",
                     "volume");
}

bool isRequired(const InputInfo &i, const Inputs &in) {
  // A spray stands in place of the one diameter.
  return i.required && !(i.key == "diam" && sprayOf(in));
}

std::optional<Spray> sprayOf(const Inputs &in) {
  if (in.spray_d63 && in.spray_n)
    return Spray{SprayForm::rosin_rammler, *in.spray_d63, *in.spray_n};
  if (in.spray_d50 && in.spray_sigma)
    return Spray{SprayForm::log_normal, *in.spray_d50, *in.spray_sigma};
  return std::nullopt;
}

void checkSpray(const Inputs &in) {
  const bool rosin = in.spray_d63 || in.spray_n, normal = in.spray_d50 || in.spray_sigma;
  if (rosin && normal)
    throw InputError("a spray is either Rosin-Rammler (spray_d63, spray_n) or log-normal (spray_d50, "
                     "spray_sigma), not both",
                     rosin && in.spray_d63 ? "spray_d63" : "spray_n");
  if (rosin != (in.spray_d63 && in.spray_n))
    throw InputError(in.spray_d63 ? "spray_d63 needs spray_n, the spread of the Rosin-Rammler spray"
                                  : "spray_n needs spray_d63, the size of the Rosin-Rammler spray",
                     in.spray_d63 ? "spray_d63" : "spray_n");
  if (normal != (in.spray_d50 && in.spray_sigma))
    throw InputError(in.spray_d50 ? "spray_d50 needs spray_sigma, the spread of the log-normal spray"
                                  : "spray_sigma needs spray_d50, the median of the log-normal spray",
                     in.spray_d50 ? "spray_d50" : "spray_sigma");
  if ((rosin || normal) && in.droplet_diameter)
    throw InputError(
        "diam cannot be given with a spray: the spray's sizes stand in place of the one diameter", "diam");
}

void setSpray(Inputs &in, std::string_view text) {
  // "FORM:SIZE:SPREAD"
  const size_t a = text.find(':');
  const size_t b = a == std::string_view::npos ? a : text.find(':', a + 1);
  const std::string_view form = text.substr(0, a);
  const bool rosin = form == "rosin-rammler", normal = form == "log-normal";
  float size = 0, spread = 0;
  std::string why;
  if (!rosin && !normal)
    throw InputError("spray: '" + printable(text) +
                         "' names no form of spray; give rosin-rammler:D63:N or log-normal:D50:SIGMA",
                     "spray");
  if (b == std::string_view::npos || text.find(':', b + 1) != std::string_view::npos ||
      !parseReal(text.substr(a + 1, b - a - 1), size, why) || !parseReal(text.substr(b + 1), spread, why))
    throw InputError("spray: '" + printable(text) + "' is not " +
                         (rosin ? "rosin-rammler:D63:N" : "log-normal:D50:SIGMA") +
                         ", two numbers after the form",
                     "spray");
  Inputs at = in;
  at.spray_d63.reset(), at.spray_n.reset(), at.spray_d50.reset(), at.spray_sigma.reset();
  setInput(at, rosin ? "spray_d63" : "spray_d50", size);
  setInput(at, rosin ? "spray_n" : "spray_sigma", spread);
  in = std::move(at);
}

Report computePoint(const Inputs &in) {
  checkRequired(in);
  checkInputs(in);
  Calculation c;
  while (c.next() != Step::done)
    c.advance(in);
  Report r = std::move(Calculation::State::of(c).report);
  // The inputs given outside their usual range: computed, and said first.
  std::vector<Warning> unusual;
  Report::Impl &out = Report::Impl::of(r);
  for (size_t k = 0; k < input_count; ++k)
    if (const std::optional<float> v = inputValue(in, k)) {
      InputCheck check = checkInput(k, *v);
      if (check.standing == Standing::unusual) {
        out.unusual.set(k);
        unusual.push_back({Condition::outside_usual_range, std::move(check.message)});
      }
    }
  if (!unusual.empty()) {
    out.conditions.set(static_cast<size_t>(Condition::outside_usual_range));
    out.warnings.insert(out.warnings.begin(), unusual.begin(), unusual.end());
  }
  return r;
}

KALVO_NAMESPACE_END

namespace kalvo {

const Run &modelState(const Calculation &c) {
  return Calculation::State::of(c).R;
}

} // namespace kalvo
