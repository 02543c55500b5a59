#pragma once
// The vessel: how long the gas stays in it, and whether the droplets dry in that time.

#include "model/spray.h"

namespace kalvo {

/// The gas residence time against the drying of the droplets.
struct Residence {
  float TRES = 0;   ///< gas residence time: volume over the actual outgoing gas flow [s]
  float RDRY = 0;   ///< drying time (of the largest droplets) over the residence time [-]
  float PCTWET = 0; ///< mass share of the slurry whose droplets are not dry when the gas leaves [%]
};

/// Residence time [s] of the gas in a vessel of volume VOL [m3] for the actual outgoing gas flow
/// GASOUTA [m3/h, at TGOUT and the total pressure]: VOL / (GASOUTA / 3600 s/h).
float residenceTime(float VOL, float GASOUTA);

/// The residence time and, for one droplet that dries in TDRY [s], the ratio TDRY / TRES and the
/// wet share: all of the slurry (100 %) when TDRY exceeds TRES, none otherwise.
void residence(float VOL, float GASOUTA, float TDRY, Residence &V);

/// The same for a spray S whose largest class dries in TDRY [s] at diameter DMAX [m]: the drying
/// time grows with the square of the diameter, so the droplets that dry just in TRES have
/// d = DMAX sqrt(TRES / TDRY), and the wet share is the mass above that diameter.
void residence(float VOL, float GASOUTA, float TDRY, float DMAX, const Spray &S, Residence &V);

} // namespace kalvo
