#pragma once
// Units as plant logs write them: the unit a column's header gives in brackets ("tgin [°C]",
// "so2 [mg/Nm3 dry]"), and how a value in it becomes a value of an input in the input's own unit.
// One table of spellings and factors holds every unit a column may be written in.

#include <cstdint>
#include <string>
#include <string_view>

#include "kalvo/inputs.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// A column's header as a name and the unit in brackets at its end: "tgin [°C]" is "tgin" and
/// "°C", "FGD_TI101.PV[degC]" is "FGD_TI101.PV" and "degC"; each without the blanks (spaces, tabs)
/// around it. A header without brackets at its end has no unit.
struct ColumnHeader {
  std::string_view name; ///< the header without its unit
  std::string_view unit; ///< the text in the brackets; empty without
  bool has_unit = false; ///< the header ends in a unit in brackets (perhaps empty: "sr []")
};

/// `header` split into its name and its unit.
[[nodiscard]] KALVO_API ColumnHeader splitHeader(std::string_view header);

/// The gas a content of a gas refers to: the gas as it is, with its water (wet), or without it
/// (dry), as analysers behind a gas cooler measure it.
enum class GasBasis : std::uint8_t {
  none, ///< not said
  wet,
  dry,
};

/// How the values of a column written in one unit become values of an input in its own unit:
/// own = written * factor + offset, in double, stored as the float nearest; then SO2 given as a
/// mass per normal volume (so2_mass) becomes vol-ppm, and a content of the dry gas (basis dry)
/// becomes one of the wet gas, both with the H2O of the row.
struct UnitConversion {
  std::string unit;                ///< as the column writes it: "°C"
  double factor = 1;               ///< to the input's unit
  double offset = 0;               ///< added after the factor (a temperature scale's zero)
  bool so2_mass = false;           ///< mg of SO2 per Nm3 (0 C, 101.325 kPa) to vol-ppm (see so2Content)
  GasBasis basis = GasBasis::none; ///< of a gas content as written; dry: converted to the wet gas

  /// True when a value passes as it is (the input's own unit, or another spelling of it).
  [[nodiscard]] bool identity() const {
    return factor == 1 && offset == 0 && !so2_mass && basis != GasBasis::dry;
  }
  /// True when the conversion needs the H2O of the wet gas.
  [[nodiscard]] bool needsH2o() const { return so2_mass || basis == GasBasis::dry; }
  /// `value` in the input's unit; `h2o` [vol-%] is H2O in the wet gas, read only where needsH2o().
  [[nodiscard]] KALVO_API float apply(float value, float h2o) const;
  /// In words, for a note on the columns read: "'°F', converted to C", "'mg/Nm3 dry', converted to
  /// vol-ppm of the wet gas at 64 g/mol and 22.41 Nm3/kmol (0 C, 101.325 kPa)".
  [[nodiscard]] KALVO_API std::string text(const InputInfo &input) const;
};

/// The conversion of values written in `unit` (a header's, as written) to the unit of `input`.
/// Spellings are compared without regard to the case of ASCII letters and to blanks; the degree
/// sign, the micro sign and the superscripts may be UTF-8 or single bytes of Latin-1 (a Windows
/// export). A gas content may end in its basis ("ppm dry", "mg/Nm3 wet"): SO2 and H2O are taken in
/// the wet gas, O2 in the dry gas; SO2 as mg/Nm3 needs its basis said. An empty unit ("[]") is the
/// unit of a number without one. Throws InputError with the input's key, naming the unit as written
/// and the spellings the input takes, for a unit that cannot be converted to the input's.
[[nodiscard]] KALVO_API UnitConversion unitConversion(const InputInfo &input, std::string_view unit);

/// The spellings of the units `input` takes, as a refusal lists them: "C, °C, degC, K, °F, degF".
[[nodiscard]] KALVO_API std::string acceptedUnits(const InputInfo &input);

/// SO2 in the inlet wet gas [vol-ppm] from its mass per normal volume [mg/Nm3, 0 C and 101.325 kPa]
/// of the dry gas (basis dry) or of the wet gas (wet), the wet gas holding `h2o` [vol-%]: with the
/// molar mass of SO2 (64 g/mol) and the molar volume (8.314 * 273.15 / 101.325 = 22.41 Nm3/kmol)
/// that the emission so2_out_dry is computed with. Throws InputError for the basis none.
[[nodiscard]] KALVO_API float so2Content(float mg_per_nm3, GasBasis basis, float h2o);

KALVO_NAMESPACE_END
