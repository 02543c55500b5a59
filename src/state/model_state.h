#pragma once
// The model state of one run: every input, default and intermediate result, in one record that
// one calculation owns and hands to every model routine. Every field is zero at the start of a
// run; the calculation then assigns the constants below and the inputs.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kalvo {

/// Capacity of the desorption curve, in points.
inline constexpr int MAXDES = 500;

struct Model {
  std::array<float, MAXDES> UDES{};   ///< curve: moisture content of points 1..NDES [kg H2O/kg Ca(OH)2]
  std::array<float, MAXDES> PHIDES{}; ///< curve: equilibrium relative humidity of points 1..NDES [-]
  int NDES = 0;                       ///< number of curve points read; 0 without a data file
  float CDES = 0;                     ///< curve correction base (second header value of the file)
  float TWB = 0;                      ///< wet-bulb temperature of the outgoing flue gas [C]
  float TGOUT = 0;                    ///< outgoing flue gas temperature [C]
  float U0 = 0;                       ///< initial moisture content u(t=0) [kg H2O/kg Ca(OH)2]
  float UTW = 0;                      ///< final moisture content u(tw) [kg H2O/kg Ca(OH)2]
  float RHOW = 0;                     ///< density of water [kg/m3]
  float RHOABS = 0;                   ///< density of the dry absorbent [kg/m3]
  float TGIN = 0;                     ///< inlet flue gas temperature [C]
  float TSFIN = 0;                    ///< final droplet surface temperature [C]
  float CPGIN = 0;                    ///< specific heat of the inlet wet flue gas [kJ/(kg C)]
  float AMGIN = 0;                    ///< molar mass of the inlet wet flue gas [g/mol]
  float YSO2 = 0;                     ///< SO2 in the inlet wet flue gas [mol/mol]
  float SRREAC = 0;                   ///< stoichiometric ratio, Ca in the reactor / inlet S [-]
  float YSHRINK = 0;                  ///< shrinking factor y, final / initial droplet diameter [-]
  float XKFILM = 0;                   ///< heat conductivity of the gas film [kW/(m K)]
  float RHOGOUT = 0;                  ///< density of the outgoing wet flue gas [kg/m3]
  float DIFF = 0;                     ///< diffusivity [m2/s]
  float ETAD = 0;                     ///< SO2-diffusion limited conversion, for FUNC4 [-]
  float DROPD = 0;                    ///< initial droplet diameter as the conversion stores it [m]
  float BREAC = 0;                    ///< sorbent reactivity b [-]
  float RGAS = 0;                     ///< gas constant [kJ/(kmol K)]
  float XNU = 0;                      ///< Nusselt number [-]
  float RATEK = 0;                    ///< rate constant [1/s]
  float HEVAP = 0;                    ///< heat of evaporation of water [kJ/kg]
  float MCAOH2 = 0;                   ///< molar mass of Ca(OH)2 [g/mol]
  float YHYG = 0;                     ///< hygroscopic counterpart of the factor Y [-]
  float FCORR = 0;                    ///< correction factor F [-]
  float EDRY = 0;                     ///< drying integral E [K^-1 kg H2O/kg Ca(OH)2]
  float RHOSL = 0;                    ///< density of the droplet slurry at t = 0 [kg/m3]
  float BPAR = 0;                     ///< parameter B [-]
  float GDISS = 0;                    ///< dissolution factor G [-]
  float TETA = 0;                     ///< Teta [-]
  float HCORR = 0;                    ///< correction factor H [-]
  float MH2O = 0;                     ///< molar mass of water [g/mol]
  int NSUB = 0;                       ///< number of subintervals of the quadrature
  int METH = 0;                       ///< integration method: 1 Simpson, 2 trapezoid, 3 Winter
  float TOLETA = 0;                   ///< tolerance of the root search of the conversion [-]
  float TOLU = 0;                     ///< tolerance of the root search for u(tw) [kg H2O/kg Ca(OH)2]
  float SRTOT = 0;                    ///< Ca total / inlet S; at the end of the report Ca total / S converted
  float FRECIR = 0;                   ///< fraction of the reactor powder that is recirculated [-]

  /// Values two routines keep from one call to the next within a run (zero at the start):
  float PHI0 = 0; ///< SORPT: curve value of its last call [-]
  float YNUM = 0; ///< BERYOH: integral of FUNC1 from its last call [K^-1 kg H2O/kg Ca(OH)2]
};

/// Parameter block of the wet-bulb root function FUNC99, written by IXTTX before each search.
struct Fun99 {
  float TG9 = 0;  ///< gas temperature [C]
  float FPS9 = 0; ///< factor on the saturation pressure [-]
  float AMD9 = 0; ///< molar mass of the dry gas [g/mol]
  float CPD9 = 0; ///< specific heat of the dry gas [kJ/(kg C)]
  float XG9 = 0;  ///< humidity of the gas [kg H2O/kg dry gas]
  float XEX9 = 0; ///< water above saturation at the last trial temperature [kg H2O/kg dry gas]
  float PT9 = 0;  ///< total pressure [kPa]
};

/// Quantities the run driver keeps outside the model state and hands to the stages.
struct DriverLocals {
  float PTOT = 0;   ///< total pressure of the flue gas [kPa]
  float AMGAS = 0;  ///< molar mass of the dry gas [g/mol]
  float CPGAS = 0;  ///< specific heat of the dry gas [kJ/(kg C)]
  float RHOPR = 0;  ///< density of the reaction product [kg/m3]
  float AMPR = 0;   ///< molar mass of the reaction product [g/mol]; asked, read by nothing
  float WCAOH2 = 0; ///< weight fraction of Ca(OH)2 in the dry absorbent [kg/kg]
  int NONHYG = 0;   ///< 1: no data file (non-hygroscopic case); 0: the desorption curve was read
  int ISHOWTS = 0;  ///< 1: the report block prints the final droplet surface temperature line
  float TDEW = 0;   ///< dew point of the outgoing flue gas [C]
  float RLIME = 0;  ///< lime content of the inlet slurry [kg Ca(OH)2/kg water]
  float RABS = 0;   ///< solids content of the inlet slurry [kg dry absorbent/kg water]
};

/// A numerical step that did not end normally. The routine's caller notes it and the run goes on
/// with the value the step returned; the library turns the notes into the warnings of its report.
/// A root search is noted when its bracket holds no sign change (IER = -1): it returns an end of
/// the bracket, not a root. Its evaluation limit (IER = 1) is not noted: 200 evaluations halve any
/// finite bracket down to two neighbouring floats, so a search ends there only when its tolerance
/// lies below the float spacing at the root (the conversion's 1.0E-8 near 0.5, where floats lie
/// 6.0E-8 apart), and its value is then as close to the root as single precision allows.
struct Note {
  enum Kind : std::uint8_t {
    WetBulbSearch,     ///< BOLZAN for TWB in IXTTX; A, B the bracket [C], X the value used
    MoistureSearch,    ///< BOLZAN for u(tw) in UFINAL [kg H2O/kg Ca(OH)2]
    ConversionSearch,  ///< BOLZAN for the total conversion in ETAREK [-]
    HeatOfEvaporation, ///< HVA or HOA outside their range at the default HEVAP; X = TGOUT [C]
  } kind = WetBulbSearch;
  int status = 0;            ///< IER of BOLZAN (-1 no sign change), IERR of a correlation
  float A = 0, B = 0, X = 0; ///< see the kind
};

/// The notes of one run: each kind once, the first time it happens (the hygroscopic iteration
/// repeats its search up to 1000 times).
struct Notes {
  std::array<Note, 4> items{};
  int count = 0;

  void add(const Note &n) {
    for (int i = 0; i < count; ++i)
      if (items[static_cast<std::size_t>(i)].kind == n.kind)
        return;
    if (count < static_cast<int>(items.size()))
      items[static_cast<std::size_t>(count++)] = n;
  }
};

/// One run's data: the model state, the wet-bulb parameter block, the driver locals and the notes.
struct Run {
  Model M;
  Fun99 B99;
  DriverLocals L;
  Notes N;
};

/// The constants of the model state that no answer changes (each the float nearest its decimal).
inline void setModelConstants(Run &R) {
  R.M.TOLU = 1.0E-6f;   // tolerance of the root search for u(tw)
  R.M.RGAS = 8.314f;    // gas constant, kJ/(kmol K)
  R.M.TOLETA = 1.0E-8f; // tolerance of the root search of the conversion
  R.M.MH2O = 18.02f;    // molar mass of water, g/mol
  R.M.MCAOH2 = 74.09f;  // molar mass of Ca(OH)2, g/mol
}

} // namespace kalvo
