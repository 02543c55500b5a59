// The table of keyed inputs, one row each: key, unit, meaning, the names a chart gives it, default,
// the step that reads it, its kind, and its ranges (where it has a physical meaning and where it is
// usual in spray dryer absorbers), with how it is stored in Inputs. kalvo-sweep's options, its
// --help, the Python keywords, kalvo-web's page and the dialog's warnings read it; checkInput is
// the one check of a value.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "api/internal.h"
#include "kalvo/kalvo.h"
#include "model/rules.h"
#include "props/water_steam.h"
#include "text/format.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

/// An input of the table with its place in Inputs.
struct Keyed {
  // The row as written in the table; infoTable copies it and then fills in the default text, the
  // part, and the plant and emission flags, so a row should leave those last two unset (the
  // compile-time check enforces that).
  InputInfo info;
  // Writes a value into this input's field of Inputs; the rows built with KALVO_PHYSICAL also
  // raise physical_data_asked before writing.
  void (*set)(Inputs &, float);
  // Reads the field back. It is empty where the field is an unset optional, and checkInputs and
  // infoTable both treat that as "no value given".
  std::optional<float> (*get)(const Inputs &);
};

// Fills the set and get members of a row whose value lives directly in one field of Inputs; the
// lambdas capture nothing, so they convert to the plain function pointers of Keyed.
#define KALVO_PLAIN(field)                                                                                   \
  .set = [](Inputs &in, float v) { in.field = v; },                                                          \
  .get = [](const Inputs &in) -> std::optional<float> { return in.field; }
// As KALVO_PLAIN, except that setting the value also records in physical_data_asked that a
// physical-data input was written, whatever the value.
#define KALVO_PHYSICAL(field)                                                                                \
  .set =                                                                                                     \
      [](Inputs &in, float v) {                                                                              \
        in.physical_data_asked = true;                                                                       \
        in.field = v;                                                                                        \
      },                                                                                                     \
  .get = [](const Inputs &in) -> std::optional<float> { return in.field; }

// The missing bound of a range open on one side; Range::text takes any non-finite bound as absent,
// so above(0) reads "above 0" with no upper end.
constexpr float INF = std::numeric_limits<float>::infinity();
// The excluded lower bound of every temperature input: a value at or below it is not physical.
constexpr float ABSOLUTE_ZERO = -273.15f; ///< [C]

// Low excluded, no upper end: above(0) reads "above 0 kg/m3" for a density.
constexpr Range above(float low) {
  return {low, INF, false, true};
}
// Low included, no upper end: atLeast(0) accepts an SO2 content of exactly 0 and reads "at least
// 0".
constexpr Range atLeast(float low) {
  return {low, INF, true, true};
}
// Both ends included: from(120, 250) with unit C reads "from 120 to 250 C".
constexpr Range from(float low, float high) {
  return {low, high, true, true};
}
// A value-initialised Range, used as the hard bound of the recirculated fraction.
constexpr Range ANY{};

// One row per keyed input, in the order the dialog asks them. A default that is a value is taken
// from a default Inputs (see infoTable), so that no default is written twice; plant and emission
// follow from the step. The usual ranges are those of the process literature on spray dryer
// absorbers and on the properties of gas, water and lime (flue-gas cleaning handbooks, steam and
// gas property tables); each row says in one line what the figures rest on. The molar mass of the
// reaction product is asked by the dialog but read by no formula: it is no keyed input, so that no
// study varies it in vain.
constexpr Keyed INPUTS[] = {
    {.info = {.key = "tgin",
              .unit = "C",
              .meaning = "inlet flue gas temperature",
              .name = "inlet gas temperature",
              .short_name = "inlet",
              .default_text = "required",
              .step = Step::gas,
              .required = true,
              .hard = above(ABSOLUTE_ZERO),
              .usual = from(120, 250),
              .usual_source = "boiler SDAs take the gas after the air heater at about 120-180 C, waste "
                              "incinerators up to about 250 C",
              .plant_variation = 5,
              .plant_source =
                  "load and air-heater fouling move the inlet by about 5 C over a day (estimate)"},
     KALVO_PLAIN(inlet_temperature)},
    {.info = {.key = "tgout",
              .unit = "C",
              .meaning = "outgoing flue gas temperature (or give approach)",
              .name = "outlet gas temperature",
              .short_name = "outlet",
              .default_text = "required",
              .step = Step::gas,
              .required = true,
              .hard = above(ABSOLUTE_ZERO),
              .usual = from(50, 160),
              .usual_source = "10-30 C above adiabatic saturation (about 45-60 C) in boiler SDAs; semi-dry "
                              "incinerator absorbers up to about 160 C",
              .plant_variation = 2,
              .plant_source = "the outlet temperature control holds it within about 1-2 C"},
     KALVO_PLAIN(outlet_temperature)},
    {.info = {.key = "rhow",
              .unit = "kg/m3",
              .meaning = "density of water",
              .name = "density of water",
              .short_name = "water",
              .step = Step::gas,
              .physical = true,
              .hard = above(0),
              .usual = from(950, 1000),
              .usual_source = "liquid water: 1000 kg/m3 at 4 C, 958 at 100 C"},
     KALVO_PHYSICAL(water_density)},
    {.info = {.key = "rhopr",
              .unit = "kg/m3",
              .meaning = "density of the reaction product",
              .name = "density of the reaction product",
              .short_name = "product",
              .step = Step::gas,
              .physical = true,
              .hard = above(0),
              .usual = from(2000, 3000),
              .usual_source = "CaSO3.1/2H2O about 2500, gypsum 2320, CaCO3 2710 kg/m3"},
     KALVO_PHYSICAL(product_density)},
    {.info = {.key = "rhoabs",
              .unit = "kg/m3",
              .meaning = "density of the dry absorbent",
              .name = "density of the dry absorbent",
              .short_name = "absorbent",
              .step = Step::gas,
              .physical = true,
              .hard = above(0),
              .usual = from(2000, 3000),
              .usual_source = "Ca(OH)2 2240 kg/m3; with inerts and fly ash 2000-3000"},
     KALVO_PHYSICAL(absorbent_density)},
    {.info = {.key = "wcaoh2",
              .unit = "%",
              .meaning = "weight-% Ca(OH)2 in the dry absorbent",
              .name = "Ca(OH)2 in the dry absorbent",
              .short_name = "Ca(OH)2",
              .step = Step::gas,
              .physical = true,
              .hard = {0, 100, false, true},
              .usual = from(80, 100),
              .usual_source =
                  "commercial hydrated lime holds about 90-97 % Ca(OH)2, slaked quicklime somewhat less",
              .plant_variation = 2,
              .plant_source =
                  "hydrated lime from one supplier varies by about 2 weight-% between deliveries"},
     KALVO_PHYSICAL(lime_percent)},
    {.info = {.key = "amgas",
              .unit = "g/mol",
              .meaning = "molar mass of the dry gas",
              .name = "molar mass of the dry gas",
              .short_name = "dry gas",
              .step = Step::gas,
              .physical = true,
              .hard = above(0),
              .usual = from(28, 31),
              .usual_source = "dry air 28.96 g/mol; dry flue gas with 5-16 vol-% CO2 about 29.5-30.5"},
     KALVO_PHYSICAL(dry_gas_molar_mass)},
    {.info = {.key = "cpgas",
              .unit = "kJ/kg/C",
              .meaning = "specific heat of the dry gas",
              .name = "specific heat of the dry gas",
              .short_name = "cp",
              .step = Step::gas,
              .physical = true,
              .hard = above(0),
              .usual = from(0.95f, 1.15f),
              .usual_source =
                  "dry air 1.005-1.03 kJ/kg/C from 0 to 250 C; CO2-rich flue gas up to about 1.1"},
     KALVO_PHYSICAL(dry_gas_specific_heat)},
    {.info = {.key = "diff",
              .unit = "m2/s",
              .meaning = "diffusivity",
              .name = "diffusivity of SO2",
              .short_name = "diffusivity",
              .step = Step::gas,
              .physical = true,
              .hard = above(0),
              .usual = from(1.0e-5f, 3.0e-5f),
              .usual_source =
                  "SO2 in air about 1.2e-5 m2/s at 0-25 C, rising as T^1.75 to about 2.5e-5 at 200 C"},
     KALVO_PHYSICAL(diffusivity)},
    {.info = {.key = "xnu",
              .unit = "-",
              .meaning = "Nusselt number",
              .name = "Nusselt number",
              .short_name = "Nu",
              .step = Step::gas,
              .physical = true,
              .hard = above(0),
              .usual = from(2, 5),
              .usual_source = "a sphere in still gas has 2; droplets carried by the gas move little through "
                              "it (Ranz-Marshall)"},
     KALVO_PHYSICAL(nusselt_number)},
    {.info = {.key = "ratek",
              .unit = "1/s",
              .meaning = "rate constant",
              .name = "rate constant",
              .short_name = "rate constant",
              .step = Step::gas,
              .physical = true,
              .hard = above(0),
              .usual = from(0.4f, 40),
              .usual_source =
                  "no published spread for SDA lime: about a decade either side of the program's 4.2 1/s",
              .plant_variation = 0.3f,
              .plant_relative = true,
              .plant_source =
                  "the dissolution rate of a lime is known to about 30 % (lime quality, slaking)"},
     KALVO_PHYSICAL(rate_constant)},
    {.info = {.key = "ptot",
              .unit = "kPa",
              .meaning = "total pressure",
              .name = "total pressure",
              .short_name = "pressure",
              .step = Step::gas,
              .physical = true,
              .hard = above(0),
              .usual = from(85, 110),
              .usual_source =
                  "absorbers run within a few kPa of the atmosphere; 85 kPa is the air at about 1500 m",
              .plant_variation = 1,
              .plant_source = "weather and the fan move the pressure by about 1 kPa"},
     KALVO_PHYSICAL(total_pressure)},
    {.info = {.key = "xkfilm",
              .unit = "W/m/K",
              .meaning = "heat conductivity of the gas film",
              .name = "heat conductivity of the gas film",
              .short_name = "film conductivity",
              .default_text = "from TGOUT",
              .step = Step::gas,
              .physical = true,
              .hard = above(0),
              .usual = from(0.02f, 0.05f),
              .usual_source = "air 0.024 W/m/K at 0 C to 0.040 at 250 C; water vapour is close to it"},
     KALVO_PHYSICAL(film_conductivity)},
    {.info = {.key = "hevap",
              .unit = "kJ/kg",
              .meaning = "heat of evaporation",
              .name = "heat of evaporation",
              .short_name = "heat of evaporation",
              .default_text = "from TGOUT",
              .step = Step::gas,
              .physical = true,
              .hard = above(0),
              .usual = from(2000, 2501),
              .usual_source = "water: 2501 kJ/kg at 0 C, 2257 at 100 C, 2015 at 180 C"},
     KALVO_PHYSICAL(heat_of_evaporation)},
    {.info = {.key = "tsfin",
              .unit = "C",
              .meaning = "final droplet surface temperature",
              .name = "final droplet surface temperature",
              .short_name = "surface",
              .default_text = "TGOUT",
              .step = Step::gas,
              .hygroscopic = true,
              .hard = above(ABSOLUTE_ZERO),
              .usual = from(40, 160),
              .usual_source = "between the wet bulb of the outgoing gas (about 40-60 C) and its temperature"},
     KALVO_PLAIN(surface_temperature)},
    {.info = {.key = "meth",
              .unit = "-",
              .meaning = "integration method: 1 Simpson, 2 trapezoid, 3 Winter",
              .name = "integration rule",
              .short_name = "integration rule",
              .step = Step::gas,
              .integer = true,
              .hygroscopic = true,
              .hard = from(1, 3),
              .usual = from(1, 3),
              .usual_source = "a numerical choice: any of the three rules"},
     .set = [](Inputs &in,
               float v) { in.integration_method = static_cast<IntegrationMethod>(static_cast<int>(v)); },
     .get = [](const Inputs &in) -> std::optional<float> {
       // The enum's value read back as a float (1, 2 or 3), so studies treat the rule like any
       // other input. Its set casts through int, so a 2.7 that reaches the setter unchecked
       // becomes rule 2.
       return static_cast<float>(in.integration_method);
     }},
    {.info = {.key = "nsub",
              .unit = "-",
              .meaning = "number of subintervals of the integration",
              .name = "subintervals",
              .short_name = "subintervals",
              .step = Step::gas,
              .integer = true,
              .hygroscopic = true,
              .hard = from(1, 1.0e8f),
              .usual = from(1, 1.0e8f),
              .usual_source = "a numerical choice: the count asked is used"},
     .set = [](Inputs &in, float v) { in.subintervals = static_cast<int>(v); },
     .get = [](const Inputs &in) -> std::optional<float> { return static_cast<float>(in.subintervals); }},
    {.info = {.key = "h2o",
              .unit = "vol-%",
              .meaning = "H2O in the inlet flue gas (wet gas)",
              .name = "H2O in the inlet gas",
              .short_name = "H2O",
              .default_text = "required",
              .step = Step::gas,
              .required = true,
              .hard = {0, 100, true, false},
              .usual = from(3, 25),
              .usual_source =
                  "coal and oil flue gas about 5-12 vol-%, waste incinerators 10-20, lignite up to about 25",
              .plant_variation = 1,
              .plant_source = "fuel moisture and load move the gas's water by about 1 vol-% (estimate)"},
     KALVO_PLAIN(h2o)},
    {.info =
         {
             .key = "so2",
             .unit = "vol-ppm",
             .meaning = "SO2 in the inlet flue gas (wet gas)",
             .name = "SO2 in the inlet gas",
             .short_name = "SO2",
             .default_text = "required",
             .step = Step::gas,
             .required = true,
             .hard = atLeast(0),
             .usual = from(50, 4000),
             .usual_source =
                 "incinerators about 50-500 vol-ppm; SDAs serve coal of up to 2-3 % sulphur, about 1500-4000",
             .plant_variation = 0.1f,
             .plant_relative = true,
             .plant_source = "the sulphur of the fuel varies by about 10 % within a day's supply (estimate)"},
     KALVO_PLAIN(so2)},
    {.info = {.key = "sr",
              .unit = "-",
              .meaning = "stoichiometric ratio, Ca total / inlet S",
              .name = "stoichiometric ratio Ca/S",
              .short_name = "Ca/S",
              .default_text = "required",
              .step = Step::drying,
              .required = true,
              .hard = atLeast(0),
              .usual = from(0.5f, 4),
              .usual_source = "Ca/S 1.0-2.0 on coal; up to 3-4 where HCl takes lime too (incinerators)",
              .plant_variation = 0.05f,
              .plant_source = "the lime feed control holds Ca/S within about 0.05"},
     KALVO_PLAIN(stoichiometric_ratio)},
    // A fraction outside 0 to below 1 is the model's own case: it is replaced by 0 and the point
    // says recirculation_reset, so it is no hard bound; the usual range is that domain.
    {.info = {.key = "frecir",
              .unit = "-",
              .meaning = "fraction of the reactor powder recirculated, 0 to below 1",
              .name = "fraction recirculated",
              .short_name = "recirculated",
              .default_text = "required",
              .step = Step::drying,
              .required = true,
              .hard = ANY,
              .usual = {0, 1, true, false},
              .usual_source =
                  "the model's own domain: a fraction outside it is replaced by 0 (recirculation_reset)",
              .plant_variation = 0.05f,
              .plant_source = "recirculation screws hold the fraction within about 0.05 (estimate)"},
     KALVO_PLAIN(recirculated_fraction)},
    {.info = {.key = "diam",
              .unit = "micro m",
              .meaning = "initial droplet diameter",
              .name = "droplet diameter",
              .short_name = "droplets",
              .default_text = "required",
              .step = Step::drying_time,
              .required = true,
              .hard = above(0),
              .usual = from(10, 300),
              .usual_source =
                  "rotary atomisers give mean droplets of about 30-100 micro m, two-fluid nozzles 50-200",
              .plant_variation = 0.1f,
              .plant_relative = true,
              .plant_source = "atomiser wear and slurry solids shift the mean droplet by about 10 %"},
     KALVO_PLAIN(droplet_diameter)},
    {.info =
         {.key = "bsorb",
          .unit =
              "-",
          .meaning = "sorbent reactivity b (0-1.0)",
          .name =
              "sorbent reactivity b",
          .short_name = "b",
          .default_text = "required",
          .step =
              Step::conversion,
          .required = true,
          .hard =
              {0, 1, false, true},
          .usual = {0, 1, false, true},
          .usual_source = "a fitted reactivity defined on 0-1; no narrower range is known",
          .plant_variation = 0.05f,
          .plant_source =
              "a calibration on a plant log gives b to about 0.05 (95 %); a fit file gives the plant's own"},
     KALVO_PLAIN(sorbent_reactivity)},
    {.info = {.key = "approach",
              .unit = "C",
              .meaning = "approach to saturation TGOUT - TWB (instead of tgout)",
              .name = "approach to saturation",
              .short_name = "approach",
              .default_text = "none",
              .step = Step::gas,
              .hard = above(0),
              .usual = from(5, 30),
              .usual_source =
                  "SDAs keep 10-20 C; below about 5 C the walls wet, above 30 C little SO2 is removed",
              .plant_variation = 2,
              .plant_source = "held by the outlet temperature control, within about 1-2 C"},
     KALVO_PLAIN(approach)},
    {.info =
         {
             .key = "flow",
             .unit = "Nm3/h",
             .meaning = "wet flue-gas flow at the inlet (0 C, 101.325 kPa): the plant balance",
             .name = "flue-gas flow",
             .short_name = "flow",
             .default_text = "none",
             .step = Step::plant,
             .hard = above(0),
             .usual = from(1000, 5.0e6f),
             .usual_source =
                 "a small incinerator line takes a few thousand Nm3/h, the largest boiler SDAs a few million",
             .plant_variation = 0.1f,
             .plant_relative = true,
             .plant_source = "the flow follows the boiler's load, about 10 % within a day"},
     KALVO_PLAIN(gas_flow)},
    // 21 vol-% O2 is air: no flue gas is left to refer to.
    {.info = {.key = "o2",
              .unit = "vol-%",
              .meaning = "O2 in the dry outgoing flue gas: the emission at a reference O2 (with o2_ref)",
              .name = "O2 in the dry outgoing gas",
              .short_name = "O2",
              .default_text = "none",
              .step = Step::emission,
              .hard = {0, 21, true, false},
              .usual = from(2, 15),
              .usual_source = "dry flue gas holds about 3-8 vol-% O2 after coal boilers, 7-12 after "
                              "incinerators, more with air leaking in",
              .plant_variation = 0.5f,
              .plant_source = "combustion control holds the O2 within about 0.5 vol-%"},
     KALVO_PLAIN(o2)},
    {.info =
         {
             .key = "o2_ref",
             .unit = "vol-%",
             .meaning = "reference O2 content of the emission so2_out_ref (with o2), e.g. 6 for coal",
             .name = "reference O2 content",
             .short_name = "O2 reference",
             .default_text = "none",
             .step = Step::emission,
             .hard = {0, 21, true, false},
             .usual = from(3, 15),
             .usual_source =
                 "emission limits refer to 3 (gas, oil), 6 (coal), 11 (waste) or 15 vol-% O2 (gas turbines)"},
     KALVO_PLAIN(o2_reference)},
    // A share of 1 would remove every trace of SO2 that reaches the filter.
    {.info = {.key = "filter_removal",
              .unit = "-",
              .meaning = "share of the SO2 leaving the chamber that the filter removes, 0 to below 1: the "
                         "filter stage",
              .name = "filter's share of the SO2 reaching it",
              .short_name = "filter",
              .default_text = "none",
              .step = Step::conversion,
              .hard = {0, 1, true, false},
              .usual = from(0, 0.8f),
              .usual_source =
                  "an empirical share: a filter cake of unreacted lime is credited with a further "
                  "5-20 points of removal, up to about 0.8 of the SO2 reaching it",
              .part = PointPart::filter},
     KALVO_PLAIN(filter_removal)},
    {.info = {.key = "volume",
              .unit = "m3",
              .meaning = "volume of the vessel: the gas residence time (with flow)",
              .name = "volume of the vessel",
              .short_name = "volume",
              .default_text = "none",
              .step = Step::plant,
              .hard = above(0),
              .usual = from(50, 20000),
              .usual_source =
                  "10-12 s of gas at a few thousand to a few million m3/h: from some tens to about "
                  "20000 m3",
              .part = PointPart::vessel},
     KALVO_PLAIN(vessel_volume)},
    {.info = {.key = "spray_d63",
              .unit = "micro m",
              .meaning = "Rosin-Rammler size D63 of the spray, instead of diam (with spray_n)",
              .name = "spray size D63",
              .short_name = "D63",
              .default_text = "none",
              .step = Step::drying_time,
              .hard = above(0),
              .usual = from(10, 300),
              .usual_source = "as diam: rotary atomisers and two-fluid nozzles, 10-300 micro m",
              .part = PointPart::spray},
     KALVO_PLAIN(spray_d63)},
    // N at or below 1 puts so much mass in the finest droplets that the Sauter mean is 0.
    {.info = {.key = "spray_n",
              .unit = "-",
              .meaning = "Rosin-Rammler spread N of the spray, above 1 (with spray_d63)",
              .name = "spread N of the spray",
              .short_name = "N",
              .default_text = "none",
              .step = Step::drying_time,
              .hard = above(1),
              .usual = from(1.5f, 5),
              .usual_source = "rotary atomisers give N of about 2-4, two-fluid nozzles about 1.5-2.5",
              .part = PointPart::spray},
     KALVO_PLAIN(spray_n)},
    {.info = {.key = "spray_d50",
              .unit = "micro m",
              .meaning = "mass median diameter of a log-normal spray, instead of diam (with spray_sigma)",
              .name = "mass median droplet diameter",
              .short_name = "d50",
              .default_text = "none",
              .step = Step::drying_time,
              .hard = above(0),
              .usual = from(10, 300),
              .usual_source = "as diam: rotary atomisers and two-fluid nozzles, 10-300 micro m",
              .part = PointPart::spray},
     KALVO_PLAIN(spray_d50)},
    {.info = {.key = "spray_sigma",
              .unit = "-",
              .meaning = "standard deviation of ln d of a log-normal spray (with spray_d50)",
              .name = "spread sigma of the spray",
              .short_name = "sigma",
              .default_text = "none",
              .step = Step::drying_time,
              .hard = above(0),
              .usual = from(0.2f, 1),
              .usual_source = "atomised sprays spread by a geometric standard deviation of about 1.3-2.5: "
                              "sigma = its ln, 0.25-0.9",
              .part = PointPart::spray},
     KALVO_PLAIN(spray_sigma)},
};

#undef KALVO_PLAIN
#undef KALVO_PHYSICAL

// The number of rows, which sizes every array built from the table here.
constexpr size_t INPUT_COUNT = std::size(INPUTS);
// Ties the table to the count declared for the rest of the program, so a row added or removed
// without updating input_count stops the build.
static_assert(INPUT_COUNT == input_count, "input_count counts the keyed inputs");

/// Whether the table is consistent: keys unique, every step one a point takes, and a row that
/// writes plant or emission (none should: they follow from the step) agreeing with its step.
constexpr bool inputTableConsistent() {
  // Runs at compile time through the static_assert below, so comparing every pair of keys costs
  // nothing when the program runs.
  for (size_t i = 0; i < INPUT_COUNT; ++i) {
    const InputInfo &r = INPUTS[i].info;
    // Rejects an empty key, a step at or past Step::done (a step no point takes), and a row that
    // writes plant or emission, since infoTable derives both flags from the part.
    if (r.key.empty() || r.step >= Step::done || r.plant || r.emission)
      return false;
    // Compares each key only with the rows before it, so every pair is checked once and a
    // duplicate is caught at its second occurrence.
    for (size_t j = 0; j < i; ++j)
      if (INPUTS[j].info.key == r.key)
        return false;
  }
  return true;
}
// A duplicate key or a misplaced step makes the build fail, not a lookup at run time.
static_assert(inputTableConsistent(), "every input has its own key and a step a point takes");

/// The table as every face reads it: each row with the default of an input that has one as text,
/// taken from a default Inputs, and the part and flags that follow from the step.
const std::array<InputInfo, INPUT_COUNT> &infoTable() {
  // Built once, on the first call, as a function-local static. It is kept apart from the table and
  // lives as long as the program, so the texts outlive every reader of the table's default_text.
  static const std::array<std::string, INPUT_COUNT> texts = [] {
    std::array<std::string, INPUT_COUNT> t;
    // A default-constructed Inputs: a field that has a default yields a value, and a required or
    // optional field stays empty.
    const Inputs defaults{};
    for (size_t i = 0; i < INPUT_COUNT; ++i) {
      const std::optional<float> v = INPUTS[i].get(defaults);
      // A default value becomes its shortest float text (a default of 4.2 gives "4.2"); an empty
      // field falls back to the row's own text, such as "required", "none" or "from TGOUT".
      t[i] = v ? shortest(*v) : std::string(INPUTS[i].info.default_text);
    }
    return t;
  }();
  static const std::array<InputInfo, INPUT_COUNT> table = [] {
    // Also a function-local static; its initialiser reads texts, so it is built after texts.
    std::array<InputInfo, INPUT_COUNT> t{};
    for (size_t i = 0; i < INPUT_COUNT; ++i) {
      t[i] = INPUTS[i].info;
      // Replaces the row's written default text with the text computed above, so the Inputs
      // default is the only place a numeric default is written.
      t[i].default_text = texts[i];
      // The flow and the O2 contents are the parts their step computes; an input of another part
      // (the vessel's volume is read by the plant step) says so in its row.
      if (t[i].part == PointPart::core)
        t[i].part = t[i].step == Step::plant      ? PointPart::plant
                    : t[i].step == Step::emission ? PointPart::emission
                                                  : PointPart::core;
      // The flags follow from the part alone. The flow (part core, step plant) becomes part plant
      // with plant true, while the vessel volume keeps part vessel and so has plant false despite
      // its step.
      t[i].plant = t[i].part == PointPart::plant;
      // Likewise, o2 and o2_ref (step emission) become part emission with emission true, and no
      // other row does.
      t[i].emission = t[i].part == PointPart::emission;
    }
    // Returns the finished table; it is not changed after this point.
    return t;
  }();
  // A reference to the static table, valid for the rest of the program.
  return table;
}

// A linear search by exact key over the constant rows; the public lookups below turn a miss into
// an InputError or a null pointer.
const Keyed *findKeyed(std::string_view key) {
  for (const Keyed &k : INPUTS)
    if (k.info.key == key)
      return &k;
  // Null for an unknown key. setInput, checkInput and inputValue throw on it, and findInput passes
  // it on.
  return nullptr;
}

/// A value in a reason: the shortest text that reads back as the same float.
std::string shown(float v) {
  // The same text as shortest. Messages use it for the value itself, while bound is used for a
  // range's ends.
  return shortest(v);
}

/// A bound in a range's text: whole numbers written out, others as their shortest text.
std::string bound(float v) {
  // Whole values below 1e9 in magnitude are written as integers, keeping the cast well inside long
  // long: 1.0e8f reads "100000000" and 5.0e6f "5000000". A fraction such as 0.95f, or a larger
  // whole value, falls to shortest.
  if (std::trunc(v) == v && std::fabs(v) < 1.0e9f)
    return std::to_string(static_cast<long long>(v));
  return shortest(v);
}

} // namespace

// Builds the range as words. from(0, 100) with the last end excluded and unit vol-% gives "from 0
// to below 100 vol-%"; with the low end excluded and the high end included, unit %, it gives
// "above 0 and at most 100 %".
std::string Range::text(std::string_view unit) const {
  std::string u; // " UNIT", or nothing
  // A unit of "-" marks a dimensionless input and adds nothing to the text.
  if (!unit.empty() && unit != "-")
    u.append(" ").append(unit);
  // An infinite or NaN bound counts as absent, which is how above and atLeast become open ranges.
  const bool hasLow = std::isfinite(low), hasHigh = std::isfinite(high);
  if (hasLow && hasHigh) {
    if (low_included)
      return "from " + bound(low) + " to " + (high_included ? "" : "below ") + bound(high) + u;
    return "above " + bound(low) + " and " + (high_included ? "at most " : "below ") + bound(high) + u;
  }
  if (hasLow)
    return (low_included ? "at least " : "above ") + bound(low) + u;
  if (hasHigh)
    return (high_included ? "at most " : "below ") + bound(high) + u;
  // Neither bound is finite, so the range limits nothing.
  return "any number";
}

std::span<const InputInfo> inputs() {
  // A view of the static table, in the same row order as INPUTS, so an index means the same row in
  // both.
  return infoTable();
}

const InputInfo *findInput(std::string_view key) {
  const Keyed *k = findKeyed(key);
  // The row's offset in INPUTS is also its index in infoTable, because infoTable copies the rows
  // in order.
  return k == nullptr ? nullptr : &infoTable()[static_cast<size_t>(k - INPUTS)];
}

void setInput(Inputs &in, std::string_view key, float value) {
  const Keyed *k = findKeyed(key);
  // printable(key) keeps an odd key readable in the message.
  if (k == nullptr)
    throw InputError("no input is called '" + printable(key) + "'");
  // The pointer difference gives the row's index; the check and the write then go through the
  // index overload.
  setInput(in, static_cast<size_t>(k - INPUTS), value);
}

/// The input at `index` of the table; throws InputError past its end.
const Keyed &keyedAt(size_t index) {
  // Keeps every index-based access below within the table, with a message that gives the count of
  // inputs.
  if (index >= INPUT_COUNT)
    throw InputError("no input has the index " + std::to_string(index) + " (there are " +
                     std::to_string(INPUT_COUNT) + ")");
  return INPUTS[index];
}

// Checks before writing. Only a not_physical verdict throws, carrying the key, the value and the
// hard range; an unusual value is written and its warning is dropped here.
void setInput(Inputs &in, size_t index, float value) {
  const Keyed &k = keyedAt(index);
  // checkInput judges the value alone; the outlet-below-inlet rule is checked only by
  // checkTogether, through checkInputs.
  const InputCheck c = checkInput(index, value);
  if (c.standing == Standing::not_physical) {
    const InputInfo &i = inputs()[index];
    throw InputError(std::string(i.key) + ": " + c.message, std::string(i.key), value, i.hard);
  }
  // The write happens only after the value has passed the hard bounds and, for an integer row, the
  // whole-number test.
  k.set(in, value);
}

// The by-key form of the check; like setInput, it throws on an unknown key instead of returning a
// verdict.
InputCheck checkInput(std::string_view key, float value) {
  const Keyed *k = findKeyed(key);
  if (k == nullptr)
    throw InputError("no input is called '" + printable(key) + "'");
  return checkInput(static_cast<size_t>(k - INPUTS), value);
}

InputCheck checkInput(size_t index, float value) {
  // The caller's index is bounds-checked here, so an out-of-range index throws before any range is
  // read.
  const Keyed &k = keyedAt(index);
  // The verdict first, from the constant table; the words only for a value that is not usual
  // (every point of a study passes here for every input).
  if (k.info.usual.contains(value) && k.info.hard.contains(value) &&
      (!k.info.integer || std::trunc(value) == value))
    return {};
  // The finished row is needed only for its name, unit and range texts, so a usual value never
  // touches infoTable.
  const InputInfo &i = infoTable()[static_cast<size_t>(&k - INPUTS)];
  // "name value unit"
  std::string what = std::string(i.name) + " " + shown(value);
  // A dimensionless input gets no unit after its value.
  if (i.unit != "-")
    what.append(" ").append(i.unit);
  // Tested first, so NaN or an infinity is reported as not finite before any range is put into
  // words.
  if (!std::isfinite(value))
    return {Standing::not_physical, std::string(i.name) + " " + shown(value) + " is not a finite number"};
  // For an integer row, a fraction and a value outside the hard range get the same message. For
  // example, meth 2.5 gives "integration rule 2.5 is not a whole number from 1 to 3"; the range
  // text here is written without a unit.
  if (i.integer && (std::trunc(value) != value || !i.hard.contains(value)))
    return {Standing::not_physical, what + " is not a whole number " + i.hard.text()};
  // For example, rhow 0 gives "density of water 0 kg/m3 is not physical (it must be above 0
  // kg/m3)".
  if (!i.hard.contains(value))
    return {Standing::not_physical, what + " is not physical (it must be " + i.hard.text(i.unit) + ")"};
  // Inside the hard bounds but outside the usual ones: still accepted. For example, tgin 300 gives
  // "inlet gas temperature 300 C lies outside the range usual in spray dryer absorbers (from 120
  // to 250 C)".
  return {Standing::unusual,
          what + " lies outside the range usual in spray dryer absorbers (" + i.usual.text(i.unit) + ")"};
}

// Checks the one rule that involves two inputs, and only when both temperatures are given. An
// outlet equal to the inlet, or a NaN in either, also fails, because the test is a negated strict
// less-than.
InputCheck checkTogether(const Inputs &in) {
  // The gas is cooled by the evaporating water: it leaves colder than it came in.
  if (in.inlet_temperature && in.outlet_temperature && !(*in.outlet_temperature < *in.inlet_temperature)) {
    // Both keys are rows of the table, so these lookups cannot return null.
    const InputInfo &tgin = *findInput("tgin"), &tgout = *findInput("tgout");
    std::string unit(" ");
    unit += tgout.unit;
    return {Standing::not_physical, std::string(tgout.name) + " " + shown(*in.outlet_temperature) + unit +
                                        " is not physical (it must be below the " + std::string(tgin.name) +
                                        " " + shown(*in.inlet_temperature) + unit + ")"};
  }
  // An empty InputCheck is returned when either temperature is missing or the outlet is colder.
  return {};
}

// Checks every input that holds a value, then the pair rule. It throws on the first value that is
// not physical and says nothing about unusual ones.
void checkInputs(const Inputs &in) {
  for (size_t k = 0; k < INPUT_COUNT; ++k)
    if (const std::optional<float> v = INPUTS[k].get(in)) {
      const InputCheck c = checkInput(k, *v);
      if (c.standing == Standing::not_physical)
        throw InputError(std::string(INPUTS[k].info.key) + ": " + c.message, std::string(INPUTS[k].info.key),
                         *v, inputs()[k].hard);
    }
  // Runs after the single checks, so an outlet temperature that is not physical on its own is
  // reported as such before this comparison.
  if (const InputCheck c = checkTogether(in); c.standing == Standing::not_physical)
    throw InputError("tgout: " + c.message, "tgout", *in.outlet_temperature,
                     Range{-INF, *in.inlet_temperature, true, false});
}

// Turns a double into the float the inputs are stored as, for the input named key. NaN and values
// past the float range throw; a value just past the largest float is held at it, and any other
// value is cast.
float singlePrecision(double value, std::string_view key) {
  char text[32];
  // Formatted before any test, so each error message shows the value as given ("nan", "inf" or a
  // %g number).
  std::snprintf(text, sizeof text, "%g", value);
  if (std::isnan(value))
    throw InputError(std::string(key) + " " + text + " is not a number", std::string(key));
  // Beyond the largest float by more than half a unit of its last place: no float is nearest.
  constexpr double largest = std::numeric_limits<float>::max();
  // 2^103 is half the spacing of floats at the largest exponent, so a value at or past largest
  // plus 2^103 has no nearest float and is rejected, along with both infinities.
  if (std::isinf(value) || std::fabs(value) >= largest + std::ldexp(1.0, 103))
    throw InputError(std::string(key) + " " + text + " is beyond the single-precision range",
                     std::string(key));
  // In C++ the cast is only defined for values within the float range, so a value between the
  // largest float and the rejection limit is given the largest float, keeping its sign.
  if (std::fabs(value) > largest)
    return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

// Writes with no range check and no bounds check: the index must be below the input count. A
// physical row still raises physical_data_asked.
void setInputUnchecked(Inputs &in, size_t index, float value) {
  INPUTS[index].set(in, value);
}

std::optional<float> inputValue(const Inputs &in, std::string_view key) {
  const Keyed *k = findKeyed(key);
  // An unknown key throws, unlike findInput, which returns null.
  if (k == nullptr)
    throw InputError("no input is called '" + printable(key) + "'");
  return inputValue(in, static_cast<size_t>(k - INPUTS));
}

std::optional<float> inputValue(const Inputs &in, size_t index) {
  const Keyed *k = &keyedAt(index);
  // The hygroscopic rows (tsfin, meth and nsub) read as absent unless in.curve is set, whatever
  // their fields hold; the other rows read their field as it is.
  if (k->info.hygroscopic && !in.curve)
    return std::nullopt; // the surface temperature and the integration belong to the curve
  return k->get(in);
}

// Writes 1 through the row's setter, unchecked and with an index the caller must keep in range; on
// a physical row this also raises physical_data_asked.
void markGiven(Inputs &in, size_t index) {
  INPUTS[index].set(in, 1.0f);
}

// The two defaults the table marks "from TGOUT": the film conductivity, passed through
// shownConductivity, and the heat of evaporation, both at the given outlet temperature.
DerivedDefaults derivedDefaults(float outlet_temperature) {
  return {shownConductivity(filmConductivity(outlet_temperature)), heatOfEvaporation(outlet_temperature)};
}

KALVO_NAMESPACE_END
