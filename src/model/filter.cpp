#include "model/filter.h"

namespace kalvo {

void filterStage(float XTOT, float FILT, float SR, FilterStage &F) {
  const double x = XTOT;
  const double wanted = 1.0 - (1.0 - x) * (1.0 - static_cast<double>(FILT));
  F.capped = wanted > static_cast<double>(SR);
  if (!F.capped) {
    F.XFILT = FILT;
    F.XSYS = static_cast<float>(wanted);
    return;
  }
  // The lime fed binds at most SR of the inlet SO2; the chamber's own removal stands as computed.
  const double cap = x < SR ? static_cast<double>(SR) : x;
  F.XSYS = static_cast<float>(cap);
  F.XFILT = cap > x ? static_cast<float>((cap - x) / (1.0 - x)) : 0.0f;
}

} // namespace kalvo
