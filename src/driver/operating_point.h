#pragma once
// One operating point computed without the dialog: every answer given at once, the same routines
// called in the same order as the dialog calls them, and every printed quantity returned.

#include <optional>
#include <string>

#include "driver/model_state.h"
#include "model/conversion.h"
#include "model/drying.h"
#include "props/flue_gas.h"

namespace kalvo {

/// The answers of one dialog. Defaults are the dialog's own.
struct PointAnswers {
  float TGIN = 0;  ///< inlet flue gas temperature [C]
  float TGOUT = 0; ///< outgoing flue gas temperature [C]
  /// The thirteen physical data. Without them ("Give initial data" answered with Return) the
  /// start-up and derived defaults are used as they are; with them, every value below is used,
  /// and the conductivity and weight fraction pass through their shown units.
  bool physicalData = false;
  float RHOW = 980.0f, RHOPR = 2500.0f, AMPR = 118.0f, RHOABS = 2500.0f;
  float WCAOH2PCT = 94.0f; ///< weight-% Ca(OH)2 in the dry absorbent
  float AMGAS = 29.0f, CPGAS = 1.0f, DIFF = 1.5E-5f, XNU = 2.1f, RATEK = 4.2f, PTOT = 101.3f;
  std::optional<float> XKFILMW; ///< film heat conductivity [W/(m K)]; unset: the shown default
  std::optional<float> HEVAP;   ///< heat of evaporation [kJ/kg]; unset: the default
  std::string DATFIL;           ///< desorption-curve file; empty: the non-hygroscopic case
  std::optional<float> TSFIN;   ///< final droplet surface temperature [C]; unset: TGOUT
  int METH = 3, NSUB = 1000;    ///< integration method and subintervals (hygroscopic case)
  float H2O = 0;                ///< H2O in the inlet flue gas [vol-%]
  float SO2 = 0;                ///< SO2 in the inlet flue gas [vol-ppm]
  float SRTOT = 0;              ///< stoichiometric ratio, Ca total / inlet S
  float FRECIR = 0;             ///< fraction of the reactor powder recirculated
  float DIAM = 0;               ///< initial droplet diameter [micrometres]
  float BSORB = 0;              ///< sorbent reactivity b
  /// A desorption curve already read from DATFIL (its NDES, CDES, UDES and PHIDES), so that many
  /// operating points read the file once; null: DATFIL is read for this point.
  const Model *curve = nullptr;
};

/// Everything the dialog prints for one operating point, in its units as printed.
struct PointReport {
  GasState G;                 ///< with M.CPGIN, M.AMGIN, M.RHOGOUT, M.TWB and L.TDEW of the run
  bool belowDewPoint = false; ///< TGOUT < TDEW: nothing below was computed
  bool recirculationReset = false;
  DryingResult D;
  DiffusionLimit X;
  float TDRY = 0; ///< drying time [s]
  ReactorSlurry S;
};

/// Computes one operating point into R and P. False, with the reason, when the curve file cannot
/// be used (the dialog ends the run there).
bool computeOperatingPoint(const PointAnswers &A, Run &R, PointReport &P, std::string &why);

/// The first part of computeOperatingPoint, up to the gas state and the dew-point test: fills
/// P.G and P.belowDewPoint, and in R everything the dialog knows once its gas lines are printed.
bool computeGasPoint(const PointAnswers &A, Run &R, PointReport &P, std::string &why);

} // namespace kalvo
