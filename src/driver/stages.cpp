#include "driver/stages.h"

#include <string_view>

#include "driver/answers.h"
#include "model/conversion.h"
#include "model/drying.h"
#include "props/flue_gas.h"
#include "props/water_steam.h"
#include "sorption/curve_file.h"

namespace kalvo {

namespace {

/// A physical-data prompt: prefix, the current value in Fw.d, suffix (43 characters together),
/// then one free-form answer into `value`, which keeps the shown value when none is given.
void askValue(Console &C, std::string_view prefix, float &value, int w, int d, std::string_view suffix) {
  C.prompt(std::string(prefix) + formatF(value, w, d) + std::string(suffix));
  C.readReal(value);
}

const std::string_view RULE = "##################################################################";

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

void stageA(Console &C, Run &R, std::string &ANS) {
  Model &M = R.M;
  DriverLocals &L = R.L;
  C.prompt("Inlet    flue gas temperature (C)        : ");
  C.readReal(M.TGIN);
  C.prompt("Outgoing flue gas temperature (C)        : ");
  C.readReal(M.TGOUT);
  C.prompt("Give initial data (<Ret> => Default)     : ");
  ANS = C.readText();
  if (Console::isBlank(ANS))
    return;
  askValue(C, "Density of water          (", M.RHOW, 6, 1, " kg/m3) : ");
  askValue(C, "Density of reaction prod. (", L.RHOPR, 6, 1, " kg/m3) : ");
  askValue(C, "Molar mass of  \"      \"   (", L.AMPR, 6, 1, " g/mol) : ");
  askValue(C, "Density of dry absorbent  (", M.RHOABS, 6, 1, " kg/m3) : ");
  float percent = 94.0f; // the weight fraction is asked in per cent and always shown as 94.0
  askValue(C, "Weight-% CaOH2 in \"    \"  (", percent, 6, 1, " %    ) : ");
  L.WCAOH2 = weightFraction(percent);
  askValue(C, "Molar mass of the dry gas (", L.AMGAS, 6, 1, " g/mol) : ");
  askValue(C, "Specific heat of \" \"  \" (", L.CPGAS, 6, 3, " kJ/kg/C) : ");
  askValue(C, "Diffusivity             (", M.DIFF, 9, 7, " m2/s) : ");
  askValue(C, "Nusselt number            (  ", M.XNU, 4, 1, "      ) : ");
  askValue(C, "Rate constant             (  ", M.RATEK, 5, 2, " s-1 ) : ");
  askValue(C, "Total pressure            ( ", L.PTOT, 5, 1, " kPa  ) : ");
}

void stageA2(Console &C, Run &R, const std::string &ANS) {
  Model &M = R.M;
  derivedDefaults(M);
  if (Console::isBlank(ANS))
    return;
  // The conductivity is shown and asked in W/(m K) and kept in kW/(m K).
  float perMetre = shownConductivity(M.XKFILM);
  askValue(C, "Heat conductivity (film) (", perMetre, 6, 4, "  W/m/K) : ");
  M.XKFILM = storedConductivity(perMetre);
  askValue(C, "Heat of evaporation       (", M.HEVAP, 6, 1, " kJ/kg) : ");
}

void stageB(Console &C, Run &R, std::string &ANS) {
  Model &M = R.M;
  DriverLocals &L = R.L;
  C.prompt("Datafile (<Ret> => Non-hygroscopic case) : ");
  const std::string DATFIL = C.readText();
  nonHygroscopicDefaults(M, L);
  if (Console::isBlank(DATFIL))
    return;
  C.prompt("Final droplet surface temperature    (C) : ");
  C.readReal(M.TSFIN);
  limitSurfaceTemperature(M, L);
  C.prompt("Integration method (<Ret> => Default)    : ");
  ANS = C.readText();
  M.METH = 3;
  M.NSUB = 1000;
  if (!Console::isBlank(ANS)) {
    C.prompt("(1=Simpson, 2=Trapets & 3=Winter) (3)    : ");
    C.readInteger(M.METH);
    C.prompt("Number of subintervals            (1000) : ");
    C.readInteger(M.NSUB);
  }
  L.NONHYG = 0;
  std::string name = DATFIL;
  name.erase(name.find_last_not_of(' ') + 1);
  std::string why;
  if (!readCurveFile(name, M, why))
    throw RunEnded(why);
}

void stageC(Console &C, Run &R) {
  Model &M = R.M;
  float YWIN = 0.0f;
  C.prompt("H2O in inlet flue gas (vol-% in wet gas) : ");
  C.readReal(YWIN);
  C.prompt("SO2 in inlet flue gas (vol-ppm in wet gas) : ");
  C.readReal(M.YSO2);
  GasState G;
  computeGasState(R, YWIN, G);
  C.result("Specific heat of the inlet wet flue gas  =  ", M.CPGIN, " kJ/kg/C");
  C.result("Molar mass     \"  \"    \"    \"    \"   \"   =  ", M.AMGIN, " g/mol");
  C.result("Density        \"  \"    \"    \"    \"   \"   =  ", G.RHOGIN, " kg/m3");
  C.result("Molar mass of the outgoing wet flue gas  =  ", G.AMGOUT, " g/mol");
  C.result("H2O        in  \"      \"     \"    \"   \"   =  ", G.YWOUT, " vol-%");
  C.result("Density    of  \"      \"     \"    \"   \"   =  ", M.RHOGOUT, " kg/m3");
  C.result("Wet bulb temperature  \"     \"    \"   \"   =  ", M.TWB, " C");
  C.result("Dew point             \"     \"    \"   \"   =  ", R.L.TDEW, " C");
  C.result("Relative humidity     \"     \"    \"   \"   =  ", G.RHUM, " %");
  if (belowDewPoint(R))
    C.text("Outlet flue gas temperature below dew point ! ");
}

void surfaceTemperatureLine(Console &C, const Run &R) {
  C.result("Final droplet surface temperature        =  ", R.M.TSFIN, " C");
}

void stageD(Console &C, Run &R) {
  Model &M = R.M;
  C.prompt("Stoichiometric ratio (Ca total/inlet S)  : ");
  C.readReal(M.SRTOT);
  C.prompt("Fraction recirculated reactor powder     : ");
  C.readReal(M.FRECIR);
  if (resetRecirculation(M))
    C.result("Fraction recirculated reactor powder     =  ", M.FRECIR);
  DryingResult D;
  computeDrying(R, D);
  if (!D.settled)
    C.text("u(t=0) did not settle in 1000 passes; the last pass is used");
  const std::string_view perAbsorbent = " kg H2O/kg absorbent";
  C.result("u(tw)                                    =  ", D.UTWABS, perAbsorbent);
  C.result("u(t=0)                                   =  ", D.U0ABS, perAbsorbent);
  C.result("Slurry density      (inlet  lime slurry) =  ", D.RHOIN, " kg/m3");
  C.result("Weight-% lime          \"      \"     \"    =  ", D.LIME, " %");
  C.result("Weight-% lime+inert    \"      \"     \"    =  ", D.LIMEINERT, " %");
  C.result("Correction factor  H                     =  ", M.HCORR);
  C.result("Non-hygroscopic    Y                     =  ", D.YNONH);
  C.result("Shrinking factor   y                     =  ", M.YSHRINK);
  C.result("Correction factor  F                     =  ", M.FCORR);
}

void stageE(Console &C, Run &R) {
  Model &M = R.M;
  DiffusionLimit X;
  diffusionLimit(M, X);
  C.result("SO2-diffusion limited conversion         =  ", X.PCTDIFF, " %");
  C.result(" \"     \"  (non-hygroscopic) conversion   =  ", X.PCTNONH, " %");
  C.result("B                                        =  ", M.BPAR);
  C.result("Teta                                     =  ", M.TETA);
  float DIA0 = 0.0f;
  C.prompt("Initial droplet diameter (micro m)       : ");
  C.readReal(DIA0);
  DIA0 = micrometresToMetres(DIA0);
  float TDRY = 0.0f;
  TORKT(M, TDRY, DIA0);
  C.result("Drying time                              =  ", TDRY, " s");
  float BSORB = 0.0f;
  C.prompt("Parameter b (sorbent reactivity) (0-1.0) : ");
  C.readReal(BSORB);
  ReactorSlurry S;
  totalConversion(R, DIA0, BSORB, S);
  C.result("G                                        =  ", M.GDISS);
  C.result("Total conversion of the SDA-reactor      =  ", S.PCTTOT, " %");
  C.result("Stoichiometric ratio (Ca reactor/S inlet)=  ", M.SRREAC);
  C.result("Stoichiometric ratio (Ca reactor/S conv) =  ", S.SRRCV);
  C.result("Stoichiometric ratio (Ca total  /S conv) =  ", M.SRTOT);
  C.result("Slurry density     (reactor lime slurry) =  ", S.RHORE, " kg/m3");
  C.result("Weight-% lime            \"    \"     \"    =  ", S.LIME, " %");
  C.result("Weight-% lime+prod       \"    \"     \"    =  ", S.LIMEPROD, " %");
  C.result("Weight-% lime+prod+inert \"    \"     \"    =  ", S.LIMEPRODI, " %");
  C.text(RULE);
}

} // namespace kalvo
