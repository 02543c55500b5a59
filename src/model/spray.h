#pragma once
// A spread of droplet sizes: the slurry split into NCLASS size classes of equal mass, each class
// dried as one droplet of its own diameter, and the classes' dissolution of the lime combined by
// lime mass (the lime is spread evenly through the slurry, so every class holds the same lime).

#include <array>

#include "state/model_state.h"

namespace kalvo {

/// Number of size classes of a spray, each 1/NCLASS of the slurry's mass: 20 classes of 5 %
/// resolve the largest droplets (the last class holds the top 5 % of the mass) at the cost of 20
/// drying times per point.
inline constexpr int NCLASS = 20;

/// How the mass of the spray is spread over the droplet diameter d.
enum class SprayForm : int {
  rosin_rammler = 1, ///< mass above d: exp(-(d/D63)^N); SIZE = D63, SPREAD = N (above 1)
  log_normal = 2,    ///< ln d normal by mass: SIZE = d50 (mass median), SPREAD = sigma of ln d
};

/// A spray: its form, its size [micrometres] and its spread [-].
struct Spray {
  SprayForm form = SprayForm::rosin_rammler;
  float SIZE = 0;
  float SPREAD = 0;
};

/// Diameter [micrometres] below which the share F (0 < F < 1) of the spray's mass lies.
double sprayQuantile(const Spray &S, double F);

/// Share [-] of the spray's mass in droplets larger than d [micrometres].
double sprayShareAbove(const Spray &S, double d);

/// Sauter mean diameter d32 [micrometres]: volume over surface of the whole spray, the harmonic
/// mean of d by mass. Rosin-Rammler: D63 / Gamma(1 - 1/N); log-normal: d50 exp(-sigma^2 / 2).
float sauterDiameter(const Spray &S);

/// Diameter d99 [micrometres] below which 99 % of the spray's mass lies.
float d99Diameter(const Spray &S);

/// The classes of a spray, dried and dissolving.
struct SprayClasses {
  std::array<float, NCLASS> DCL{}; ///< diameter of each class [m]: the quantile at the middle of its mass
  std::array<float, NCLASS> TCL{}; ///< drying time of each class [s] (TORKT)
  std::array<float, NCLASS> GCL{}; ///< dissolution factor G of each class [-], as ETAREK forms it
  float GMIX = 0;                  ///< G of the spray: the mean of the classes', weighted by lime mass [-]
  int failed = -1; ///< the first class (0-based) whose drying time or G is not a finite number; -1: none
};

/// The class diameters of spray S, smallest first, then each class's drying time and dissolution
/// factor at the model state's drying (YSHRINK, FCORR, ...), and their combination by lime mass.
/// GMIX is left 0 when a class fails: no mean is formed over a class that has no value.
void sprayClasses(Model &M, const Spray &S, SprayClasses &C);

} // namespace kalvo
