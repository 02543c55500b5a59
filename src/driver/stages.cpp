#include "driver/stages.h"

#include <string_view>

#include "text/format.h"
#include "text/lines.h"

namespace kalvo {

namespace {

/// One line on stderr when the answer `value` of the input called `key` lies outside its hard
/// bounds or its usual range; the run goes on either way, and prints what it computes.
void checkAnswer(Console &C, std::string_view key, float value) {
  const InputCheck c = checkInput(key, value);
  if (c.standing == Standing::not_physical)
    C.warning(c.message + "; the results below mean nothing");
  else if (c.standing == Standing::unusual)
    C.warning(c.message + "; the results below are computed all the same");
}

/// A physical-data prompt: prefix, the current value in Fw.d, suffix (43 characters together),
/// then one free-form answer into `value`, which keeps the shown value when none is given; `key`
/// names the input, whose ranges the answer is checked against (none for an input no formula reads).
void askValue(Console &C, std::string_view prefix, float &value, int w, int d, std::string_view suffix,
              std::string_view key) {
  C.prompt(std::string(prefix) + formatF(value, w, d) + std::string(suffix));
  C.readReal(value);
  if (!key.empty())
    checkAnswer(C, key, value);
}

/// A free-form answer into an input that starts at zero, as every answer of the model state does,
/// checked against the ranges of the input called `key`.
void askInput(Console &C, std::string_view prompt, std::optional<float> &input, std::string_view key) {
  C.prompt(prompt);
  float value = 0.0f;
  C.readReal(value);
  input = value;
  checkAnswer(C, key, value);
}

const std::string_view RULE = "##################################################################";

/// The result line of quantity q.
void line(Console &C, const Report &r, Quantity q) {
  C.result(info(q).label, r[q], info(q).unit);
}

/// The warnings the step added that the dialog's own lines do not show, one line each on stderr.
/// The curve's warning (curve_not_rising) is not among them: stage B prints it once, on reading.
void warnings(Console &C, const Report &r, size_t from) {
  for (size_t i = from; i < r.warnings().size(); ++i) {
    const Condition c = r.warnings()[i].condition;
    if (c == Condition::root_search_failed || c == Condition::correlation_out_of_range ||
        c == Condition::approach_unreachable)
      C.warning(r.warnings()[i].message);
  }
}

/// The prompts of the answers the step needs, asked before it is taken.
void askBefore(Dialog &D, Step step) {
  Console &C = D.C;
  switch (step) {
  case Step::gas: // stage C
    askInput(C, "H2O in inlet flue gas (vol-% in wet gas) : ", D.in.h2o, "h2o");
    askInput(C, "SO2 in inlet flue gas (vol-ppm in wet gas) : ", D.in.so2, "so2");
    break;
  case Step::drying: // stage D; the surface temperature opens the report block
    if (D.calc.report().printed(Quantity::surface_temperature))
      line(C, D.calc.report(), Quantity::surface_temperature);
    askInput(C, "Stoichiometric ratio (Ca total/inlet S)  : ", D.in.stoichiometric_ratio, "sr");
    askInput(C, "Fraction recirculated reactor powder     : ", D.in.recirculated_fraction, "frecir");
    break;
  case Step::diffusion: // stage E
    break;
  case Step::drying_time:
    askInput(C, "Initial droplet diameter (micro m)       : ", D.in.droplet_diameter, "diam");
    break;
  case Step::conversion:
    askInput(C, "Parameter b (sorbent reactivity) (0-1.0) : ", D.in.sorbent_reactivity, "bsorb");
    break;
  case Step::plant: // the dialog asks no flue-gas flow nor O2: its calculation never takes these steps
  case Step::emission:
  case Step::done:
    break;
  }
}

/// The result lines of the step just taken, in the order of the quantity table.
void printAfter(Dialog &D, Step step) {
  Console &C = D.C;
  const Report &r = D.calc.report();
  for (const QuantityInfo &q : quantities()) {
    if (q.step != step || q.id == Quantity::surface_temperature || !r.printed(q.id))
      continue;
    if (q.id == Quantity::final_moisture && r.has(Condition::u0_unsettled))
      for (const Warning &w : r.warnings())
        if (w.condition == Condition::u0_unsettled)
          C.text(w.message);
    line(C, r, q.id);
  }
  if (step == Step::gas && r.has(Condition::below_dew_point))
    C.text("Outlet flue gas temperature below dew point ! ");
  if (step == Step::conversion)
    C.text(RULE);
}

/// What stderr says of a data file answer longer than a text answer; `first` says what its first
/// characters are.
std::string cutAnswer(std::string_view typed, const std::string &first) {
  const std::string n = std::to_string(Console::TEXT_LENGTH);
  return "the data file answer \"" + printable(typed) + "\" is longer than " + n + " characters; its first " +
         n + " " + first;
}

} // namespace

void printBanner(Console &C) {
  C.text(RULE);
  C.text("KALVO a Program for Calculation of the Diffusion- and Dissolution");
  C.text(" Limited Conversion in a SDA-reactor with Hygroscopic Additives");
  C.text("(If Desorption Curve is used, it must be available in a Datafile.)  ");
  C.text("###################### Version 1991-12-15 ########################");
  C.text("      KALVO project team, Spray Drying Laboratory");
  C.text("    Department of Process Engineering, Technical University");
  C.text("             P.O. Box 1234, 00000 Example City");
  C.text("               kalvo-team@example.org");
  C.text(RULE);
}

void stageA(Dialog &D) {
  Console &C = D.C;
  Inputs &in = D.in;
  askInput(C, "Inlet    flue gas temperature (C)        : ", in.inlet_temperature, "tgin");
  askInput(C, "Outgoing flue gas temperature (C)        : ", in.outlet_temperature, "tgout");
  if (const InputCheck c = checkTogether(in); c.standing == Standing::not_physical)
    C.warning(c.message + "; the results below mean nothing");
  C.prompt("Give initial data (<Ret> => Default)     : ");
  D.ANS = C.readText();
  if (Console::isBlank(D.ANS))
    return;
  in.physical_data_asked = true;
  askValue(C, "Density of water          (", in.water_density, 6, 1, " kg/m3) : ", "rhow");
  askValue(C, "Density of reaction prod. (", in.product_density, 6, 1, " kg/m3) : ", "rhopr");
  askValue(C, "Molar mass of  \"      \"   (", in.product_molar_mass, 6, 1, " g/mol) : ", "");
  askValue(C, "Density of dry absorbent  (", in.absorbent_density, 6, 1, " kg/m3) : ", "rhoabs");
  askValue(C, "Weight-% CaOH2 in \"    \"  (", in.lime_percent, 6, 1, " %    ) : ", "wcaoh2");
  askValue(C, "Molar mass of the dry gas (", in.dry_gas_molar_mass, 6, 1, " g/mol) : ", "amgas");
  askValue(C, "Specific heat of \" \"  \" (", in.dry_gas_specific_heat, 6, 3, " kJ/kg/C) : ", "cpgas");
  askValue(C, "Diffusivity             (", in.diffusivity, 9, 7, " m2/s) : ", "diff");
  askValue(C, "Nusselt number            (  ", in.nusselt_number, 4, 1, "      ) : ", "xnu");
  askValue(C, "Rate constant             (  ", in.rate_constant, 5, 2, " s-1 ) : ", "ratek");
  askValue(C, "Total pressure            ( ", in.total_pressure, 5, 1, " kPa  ) : ", "ptot");
}

void stageA2(Dialog &D) {
  if (Console::isBlank(D.ANS))
    return;
  // The conductivity is shown and asked in W/(m K).
  DerivedDefaults d = derivedDefaults(*D.in.outlet_temperature);
  askValue(D.C, "Heat conductivity (film) (", d.film_conductivity, 6, 4, "  W/m/K) : ", "xkfilm");
  D.in.film_conductivity = d.film_conductivity;
  askValue(D.C, "Heat of evaporation       (", d.heat_of_evaporation, 6, 1, " kJ/kg) : ", "hevap");
  D.in.heat_of_evaporation = d.heat_of_evaporation;
}

void stageB(Dialog &D) {
  Console &C = D.C;
  Inputs &in = D.in;
  C.prompt("Datafile (<Ret> => Non-hygroscopic case) : ");
  std::string typed;
  const std::string DATFIL = C.readText(typed);
  // A longer answer is cut to its first 10 characters, as every text answer is; stderr says so,
  // in the report of a file that cannot be used or in a warning of its own.
  const bool cut = Console::isCut(typed);
  if (Console::isBlank(DATFIL)) {
    if (cut)
      C.warning(cutAnswer(typed, "are blank: the non-hygroscopic case"));
    return;
  }
  C.prompt("Final droplet surface temperature    (C) : ");
  float TSFIN = *in.outlet_temperature; // a blank answer keeps the gas temperature
  C.readReal(TSFIN);
  in.surface_temperature = TSFIN;
  checkAnswer(C, "tsfin", TSFIN);
  C.prompt("Integration method (<Ret> => Default)    : ");
  D.ANS = C.readText();
  if (!Console::isBlank(D.ANS)) {
    C.prompt("(1=Simpson, 2=Trapets & 3=Winter) (3)    : ");
    // Any whole number is taken as typed, as the dialog always has: one that names no rule
    // integrates nothing.
    int method = static_cast<int>(in.integration_method);
    C.readInteger(method);
    in.integration_method = static_cast<IntegrationMethod>(method);
    checkAnswer(C, "meth", static_cast<float>(method));
    C.prompt("Number of subintervals            (1000) : ");
    C.readInteger(in.subintervals);
    checkAnswer(C, "nsub", static_cast<float>(in.subintervals));
  }
  std::string name = DATFIL;
  name.erase(name.find_last_not_of(' ') + 1);
  try {
    in.curve = DesorptionCurve::read(name);
  } catch (const Error &e) {
    throw RunEnded(cut ? std::string(e.what()) + " (" + cutAnswer(typed, "name the file") + ")" : e.what());
  }
  if (cut)
    C.warning(cutAnswer(typed, "name the file \"" + printable(name) + "\""));
  if (!in.curve->warning().empty())
    C.warning(in.curve->warning());
}

void stages(Dialog &D) {
  while (D.calc.next() != Step::done) {
    const Step step = D.calc.next();
    askBefore(D, step);
    const size_t before = D.calc.report().warnings().size();
    D.calc.advance(D.in);
    warnings(D.C, D.calc.report(), before);
    printAfter(D, step);
  }
}

} // namespace kalvo
