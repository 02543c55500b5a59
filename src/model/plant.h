#pragma once
// The plant balance: the flows of gas, SO2, lime, water and powder of an absorber that treats a
// given flow of flue gas, from the quantities of one operating point.

#include "props/flue_gas.h"
#include "state/model_state.h"

namespace kalvo {

/// The flows of the absorber, per hour.
struct PlantFlows {
  float SO2IN = 0;   ///< SO2 in the inlet gas [kg/h]
  float SO2REM = 0;  ///< SO2 removed [kg/h]
  float SO2OUT = 0;  ///< SO2 in the outgoing wet gas [vol-ppm]
  float SO2MG = 0;   ///< SO2 in the outgoing gas per dry normal volume [mg/Nm3]
  float LIME = 0;    ///< fresh Ca(OH)2 [kg/h]
  float ABSORB = 0;  ///< fresh dry absorbent, Ca(OH)2 and inert [kg/h]
  float INERT = 0;   ///< inert in the fresh absorbent [kg/h]
  float SLWAT = 0;   ///< water in the fresh slurry [kg/h]
  float EVAP = 0;    ///< water evaporated from the droplets [kg/h]
  float SLURRY = 0;  ///< fresh slurry [kg/h]
  float SLURVOL = 0; ///< fresh slurry [m3/h]
  float RECIRC = 0;  ///< recirculated powder, dry [kg/h]
  float PRODUCT = 0; ///< product leaving, with its residual moisture [kg/h]
  float GASOUT = 0;  ///< outgoing wet gas [Nm3/h]
  float GASOUTA = 0; ///< outgoing wet gas at TGOUT and the total pressure [m3/h]
};

/// The flows for an inlet flow FLOW of wet flue gas [Nm3/h, 0 C and 101.325 kPa], once the
/// operating point is computed: its gas state G, the stoichiometric ratio SR as given (Ca total /
/// inlet S), the total conversion XTOT [-] and the density RHOIN of the inlet slurry [kg/m3].
void plantFlows(const Run &R, const GasState &G, float FLOW, float SR, float XTOT, float RHOIN,
                PlantFlows &P);

/// SO2 in the outgoing gas per normal volume of dry gas [mg/Nm3] (as measured, whatever the
/// flow) and the same at a reference O2 content, once the operating point is computed: its gas
/// state G, the total conversion XTOT [-], O2 in the dry outgoing gas and the reference O2
/// [vol-%], O2 < 21. The gas that carries the O2 measured is diluted to the reference by
/// (21 - O2REF)/(21 - O2).
struct Emission {
  float SO2DRY = 0; ///< [mg/Nm3, dry]
  float SO2REF = 0; ///< [mg/Nm3, dry, at O2REF]
};
void emission(const Run &R, const GasState &G, float XTOT, float O2, float O2REF, Emission &E);

/// A content X of the dry gas [any unit per dry volume] as one of the wet gas holding H2O [vol-%]
/// [the same unit per wet volume]: a volume of dry gas is 1 - YWIN of the wet one.
double wetFromDry(double X, float H2O);

/// SO2 in the inlet wet gas [vol-ppm] from its mass per normal volume CMG [mg/Nm3, 0 C and
/// 101.325 kPa] of the dry gas (DRY) or of the wet gas, the wet gas holding H2O [vol-%]: the molar
/// mass and the molar volume of the emission, so that a content so given and SO2DRY are on one
/// footing.
float so2FromMass(const Run &R, double CMG, float H2O, bool DRY);

} // namespace kalvo
