// One operating point, then the SO2 removal over two inputs, through the installed library.
#include <cstdio>

#include "kalvo/kalvo.h"

int main() {
  kalvo::Inputs in;
  in.inlet_temperature = 150, in.outlet_temperature = 70, in.h2o = 10, in.so2 = 1000;
  in.stoichiometric_ratio = 1.5f, in.recirculated_fraction = 0.2f, in.droplet_diameter = 50,
  in.sorbent_reactivity = 0.5f;
  const kalvo::Report r = kalvo::computePoint(in);
  std::printf("point: %s, SO2 removal %.3f %%, drying time %.3f s\n", r.state().c_str(),
              r[kalvo::Quantity::so2_removal], r[kalvo::Quantity::drying_time]);

  in.outlet_temperature.reset(); // the approach to saturation instead, varied with the ratio
  const kalvo::Study study(in, {{"approach", {8, 14, 20}}, {"sr", {1.0f, 2.0f}}});
  study.run(0, [](size_t, const kalvo::Report &p) {
    std::printf("approach %g C, sr %g: SO2 removal %.2f %%\n", *kalvo::valueOf(p, "approach"),
                *kalvo::valueOf(p, "sr"), *kalvo::valueOf(p, "so2_removal"));
  });
}
